// The relay server each card on the LAN logs in to: read from the cards,
// edited in the table or filled into many rows at once, sent back, and the
// ids with their user names exported as "ServerExport.xml".
#pragma once

#include <QDialog>
#include <QItemDelegate>
#include <QList>
#include <QVariant>

#include "setupgui_global.h"
#include "vcheckedspinbox.h"
#include "vdeviceinfo.h"

class QLineEdit;
class QModelIndex;
class QPushButton;
class QStandardItemModel;
class QTableView;
class ServerSettingSocket;
class VDeviceDirectory;

// The port column's editor: a spin box without step buttons that shows the
// cell's port and takes a typed one of 1-65535; it writes only a port the
// user chose.
class SETUPGUI_EXPORT PortDelegate : public QItemDelegate {
    Q_OBJECT
public:
    QWidget* createEditor(QWidget* parent, const QStyleOptionViewItem& option,
                          const QModelIndex& index) const override;
    void setEditorData(QWidget* editor, const QModelIndex& index) const override;
    void setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const override;
    void updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                              const QModelIndex& index) const override;
};

class SETUPGUI_EXPORT ServerSetting : public QDialog {
    Q_OBJECT
public:
    // Asks the directory's cards on the local network.
    ServerSetting(const VDeviceDirectory* directory, QWidget* parent);
    ~ServerSetting() override;

    // The export text of the table's rows in their current order.
    QByteArray ExportText() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void ON_Cancel();
    void ON_Refresh();
    void ON_Edit(const QModelIndex& index);
    void ON_GotServerInfo(const QString& user, const QString& ip, int port, int status);
    void ON_ServerIpEditingFinished();
    void ON_UseSame();
    void ON_Send();
    void ON_Export();

private:
    struct Record {
        VDeviceInfo device;
        ServerSettingSocket* socket = nullptr;
        bool answered = false;  // the card told its relay server
        QString told_server;    // the server it told
    };

    void BuildForm();
    static bool CheckIP(const QVariant& value);
    ServerSettingSocket* CreatSocket(const VDeviceInfo& device);
    static void AddXml(QByteArray& out, const QString& name, const QString& value);
    void ClearRecords();
    void Colour(const QColor& colour);
    // Columns as wide as their captions and cells, the window with them.
    void FitColumns();

    const VDeviceDirectory* directory_;
    QStandardItemModel* model_;
    QList<Record*> records_;
    PortDelegate* delegate_;

    QLineEdit* user_;
    QLineEdit* server_;
    Vl::VCheckedSpinBox* port_;
    QPushButton* use_same_;
    QTableView* table_;
    QPushButton* export_;
    QPushButton* refresh_;
    QPushButton* send_;
    QPushButton* cancel_;
};
