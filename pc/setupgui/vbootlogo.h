// Sets or clears the boot logo on the ticked cards: the picture becomes each
// card's boot-logo file at the card's screen size and goes over the card's
// settings session, one link per card.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPixmap>
#include <QPointer>
#include <QStringList>
#include <QVariant>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;
class Tcplink;
class TcplinkCauses;
class VDeviceDirectory;

namespace Vl {

class VNode;

class SETUPGUI_EXPORT VBootLogo : public QDialog {
    Q_OBJECT
public:
    // A card's screen larger than this gets no logo (the file would not fit
    // the card's memory budget for it).
    static constexpr int kMaxWidth = 1024;
    static constexpr int kMaxHeight = 512;

    // Lists the directory's cards.
    VBootLogo(const VDeviceDirectory* directory, Vl::VNode* node, QWidget* center_over);
    ~VBootLogo() override;

public slots:
    void SendBootScreenSuccess(QString id);
    void SendBootScreenFailure(QString id, int error_id);
    void CleanBootScreenSuccess(QString id);
    void CleanBootScreenFailure(QString id, int error_id);

protected:
    void closeEvent(QCloseEvent* event) override;

private slots:
    void Choose();
    void Set();
    void Clear();
    void Refresh();
    void SelectAll();
    void InvertSelection();
    void Clicked(const QModelIndex& index);
    void Cancel();

private:
    struct LogoRow {
        QCheckBox* check = nullptr;
        QLabel* icon = nullptr;
        QLabel* status = nullptr;
        QPointer<Tcplink> link;
    };

    void BuildForm();
    // False when nothing was sent for the row.
    bool Send(int row);
    // Says so and returns true when the card is reached only through the relay.
    bool RelayOnly(int row);
    void Clear(int row);
    void CreateSocket(int row);
    void ShowFlag(const QString& id, bool set);
    void Awaited(const QString& id);
    // A failure box: what failed for card id, and why where the link said.
    void FailureBox(const char* what, const QString& id);

    const VDeviceDirectory* directory_;
    QList<VDeviceInfo> devices_;
    QList<LogoRow*> rows_;
    Vl::VNode* node_;
    QStandardItemModel* model_;
    QHash<QString, QVariant> sent_;
    QPixmap tag_on_, tag_off_;
    QStringList awaited_;
    TcplinkCauses* causes_;

    QTableView* table_;
    QLineEdit* path_;
    QPushButton* choose_;
    QPushButton* invert_;
    QPushButton* select_all_;
    QPushButton* refresh_;
    QPushButton* clear_;
    QPushButton* set_;
    QPushButton* cancel_;
};

}  // namespace Vl
