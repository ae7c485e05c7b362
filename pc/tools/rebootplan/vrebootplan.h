// The dialog for a card's planned restarts: the card's plan is read back into
// the form when the card is chosen, and OK sends what the form holds.
#pragma once

#include <QDialog>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

#include <memory>

#include "rebootplan_global.h"
#include "vl/wire/setting.h"

class QCheckBox;
class QTimer;
class VDeviceDirectory;
class VNetSetting;
namespace Ui {
class VRebootplan;
}

class REBOOTPLAN_EXPORT VRebootplan : public QDialog {
    Q_OBJECT
public:
    static const int loadingDelay_;  // ms between steps of the busy line
    static const int kZoneRows = 95;

    // Plans the directory's cards. Centred over center_over, which is not
    // its parent.
    VRebootplan(const VDeviceDirectory* directory, QWidget* center_over);
    ~VRebootplan() override;

    // Minutes east of UTC of a zone row; 0 outside the table.
    static short GetTimeZoneCorrection(int index);
    // The zone text of a standard offset (seconds east of UTC), as the rows
    // spell it ("+08:00"; UTC is "-00:00").
    static QString ZoneText(int standardOffsetSeconds);
    // The first row containing text; 0 when none does or text is empty.
    static int GetFirstMatchTimeZone(const QString& text);
    static QString ZoneRow(int index);

    void ResetRebootSession(Vl::Wire::VRebootSession* s);
    void UIToMemory(Vl::Wire::VRebootSession* s);
    // Repairs values out of range, then shows the record.
    void MemoryToUI(Vl::Wire::VRebootSession* s);
    VNetSetting* net_setting() const { return net_; }

public slots:
    void SelectDeviceName(int index);
    void DevNameHighlighted(int index);
    void RefreshDeviceList();
    void TimingEnableClicked();
    void SelectTimeZone(int index);
    void PloyListChange(int index);
    void DayValueByChange(int value);
    void OKClicked();
    void CancelClicked();
    void RebootPloy(Vl::Wire::VRebootSession* session);
    void Result(bool result, QString info);
    void Loading();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void InitUI(QWidget* center_over);
    void BuildForm();
    void AddDevice();
    QString GetSystemTimeZone() const;
    void SetPloyKind(int kind);
    void SetPloyLabelStyle();
    void MouseClicked(int x, int y);
    void OperatorBegin(bool readBack);
    void OperatorEnd();
    void ShowInfo(const QString& text, const char* colour);

    const VDeviceDirectory* directory_;
    std::unique_ptr<Vl::Wire::VRebootSession> session_;
    VNetSetting* net_ = nullptr;
    QList<QPair<QString, QString>> devices_;  // name, id; row 0 the placeholder
    QSet<QString> relay_only_;                // ids of the cards known only through the relay server
    bool updating_ = false;
    int ploy_kind_ = 0;          // 0 none yet, 1 every N days, 2 weekdays
    bool reading_back_ = false;  // what the operation under way is
    QTimer* loading_timer_ = nullptr;
    QString loading_text_;
    static int loading_step_;

    Ui::VRebootplan* ui_ = nullptr;  // the controls (vrebootplan.ui)
    QCheckBox* week_[7] = {};        // Monday first
};
