// "Update": the firmware window. Cards and their versions, the package
// and the cards picked for it, then per card the upload, the restart and
// how it ended.
#pragma once

#include <QHash>
#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include "fwupdate_global.h"

class QAbstractButton;
class QCheckBox;
class QCloseEvent;
class QLabel;
class QModelIndex;
class QProgressBar;
class QTableWidgetItem;
class QTimer;
class VDeviceDirectory;
class VUpdate;

namespace Ui {
class VUpdateUI;
}

class FWUPDATE_EXPORT VUpdateUI : public QWidget {
    Q_OBJECT
public:
    // Upgrades the directory's cards; centred over parent, which does not
    // own it.
    explicit VUpdateUI(const VDeviceDirectory* directory, QWidget* parent = nullptr);
    ~VUpdateUI() override;

    void CleanDeviceTable();
    void InsertOnDeviceInfoToTable(const QString& id, const QString& name, const QString& dravoVersion,
                                   const QString& fpgaVersion);
    void OnSendFileFinish(const QString& id);
    void SetDefaultFile(const QString& path);
    void SetSendStatus(const QString& id, int status);

    // For tests: the run behind the window, and whether a run is on.
    VUpdate* run() const { return run_; }
    int ActiveCount() const { return active_; }

public slots:
    void SetSendProgress(QString id, int value);
    void SetUpdateStatus(int status, QString id, QString dravo, QString fpga);
    // Shows beside a card's status why its upgrade failed.
    void SetFailReason(QString id, QString why);

private slots:
    void on_refresh_clicked();
    void on_open_file_clicked();
    void on_select_clicked();
    void on_update_clicked();
    void on_check_box_clicked();
    void TimeOut();
    void TestConnectTimeOut();
    void DeviceTableCellChecked(int r, int c);
    void SelectDeviceRow(const QModelIndex& index);
    void RunFailed(QString id, bool ok, QString info);

protected:
    void closeEvent(QCloseEvent* event) override;

private:
    void Init();
    void UiInit();
    void FillTable(bool refresh);
    void CheckHere(QAbstractButton* widget, int kind);
    void DeleteTableRow(int row);
    void TestConnectToServer(const QString& id);
    void ShowPackage(const QString& version);
    void ColourVersions();
    void SetHeaders();
    void SwitchTimer(void (VUpdateUI::*slot)());
    void EnableRunButtons(bool on);
    // "AllSelect" ticked while every row is.
    void ShowAllSelected();
    int RowOf(const QString& id) const;
    QLabel* ReasonLabel(const QString& id) const;
    QString Tr(const char* text, const char* context = "VUpdateUI") const;

    const VDeviceDirectory* directory_;
    Ui::VUpdateUI* ui_;
    VUpdate* run_ = nullptr;
    QString path_;
    QString version_;
    QString type_;
    int active_ = 0;
    QAbstractButton* flashButton_ = nullptr;
    QAbstractButton* flashBox_ = nullptr;
    QList<QCheckBox*> boxes_;
    QList<QTableWidgetItem*> items_;
    QList<QWidget*> cells_;
    QHash<QProgressBar*, int> waits_;
    QTimer* timer_ = nullptr;
    QString savedText_;
    QHash<QString, QPair<QProgressBar*, QLabel*>> status_;
};
