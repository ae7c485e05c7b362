// How each card's Ethernet is set up (DHCP or a fixed address, custom
// port), and setting it on several cards at once. Every row has its own UDP
// channel that asks the card and carries the set request.
#pragma once

#include <QByteArray>
#include <QDialog>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QStandardItemModel;
class QTableView;
class QTcpSocket;
class QTextBrowser;
class QUdpSocket;
class VDeviceDirectory;

namespace Vl {

class IpAddressWidget;
class VCheckedSpinBox;
class VClock;
class VClockTimer;

// Cards from this player version on answer the status query.
constexpr quint32 FixedIPVersion = 0x01020000;

class SETUPGUI_EXPORT VSetDeviceIP : public QObject {
    Q_OBJECT
public:
    static constexpr int kTickMs = 1000;
    static constexpr int kGiveUpMs = 30000;
    // How long the look at the card's session port may take once the
    // change went unconfirmed.
    static constexpr int kProbeMs = 5000;

    // The card's address is looked up in directory. The clock drives the
    // one-second ticks (the system clock when null).
    explicit VSetDeviceIP(const VDeviceDirectory* directory, Vl::VClock* clock = nullptr);
    ~VSetDeviceIP() override;

    void GetDHCPStatus(const QString& id);
    void SetDHCP(const QString& id);
    // port 0: no custom port.
    void SetStaticAddress(const QString& id, const QString& ip, const QString& mask, const QString& gateway,
                          int port);

    // One received datagram.
    void DisposeReply(const QByteArray& datagram);

    // The two requests as they go on the wire.
    static QByteArray QueryDatagram(const QString& id);
    static QByteArray SetDatagram(const QString& id, bool dhcp, const QString& ip, const QString& mask,
                                  const QString& gateway, int port);

signals:
    void DHCPStatus(bool flag, int port);
    void GetDHCPStatusTimeout();
    void SetFixedIPStatus(bool status);
    // The card answered the repeat of the change: it did not take it, for
    // fault (a Wire::AddressFault).
    void SetFixedIPFailed(int fault);
    // No confirmation within kGiveUpMs; cause says why, as far as the
    // card's session port tells.
    void SetFixedIPTimeout(const QString& cause);

public slots:
    void DHCPStatusTimeout();
    void FixedIPTimeout();
    void readPendingDatagrams();

private:
    bool ForThisCard(const char* field) const;
    void Send(const QByteArray& datagram);
    // Looks whether the card's control server still takes connections,
    // then reports the time-out with what it found.
    void GiveUp();
    void EndProbe(const QString& cause);

    const VDeviceDirectory* directory_;
    QUdpSocket* socket_;
    Vl::VClockTimer* query_timer_;
    Vl::VClockTimer* set_timer_;
    Vl::VClockTimer* probe_timer_;
    QTcpSocket* probe_;
    // Where the card was when the change went out; it may leave the table.
    QString card_ip_;
    quint16 session_port_ = 0;
    QString id_;
    QString ip_, mask_, gateway_;
    int port_ = 0;
    bool dhcp_ = false;
    int elapsed_ = 0;
};

class SETUPGUI_EXPORT SetFixedIP : public QDialog {
    Q_OBJECT
public:
    // Lists the directory's cards.
    SetFixedIP(const VDeviceDirectory* directory, QWidget* center_over, Vl::VClock* clock = nullptr);
    ~SetFixedIP() override;

    struct SelectInfo {
        QCheckBox* select = nullptr;
        QCheckBox* dhcp = nullptr;
        QPointer<VSetDeviceIP> channel;
        Vl::IpAddressWidget* ip = nullptr;
        QLabel* status = nullptr;
        Vl::IpAddressWidget* mask = nullptr;
        Vl::IpAddressWidget* gateway = nullptr;
        Vl::VCheckedSpinBox* port = nullptr;
        QCheckBox* custom_port = nullptr;
        QString id;
        ~SelectInfo();
    };

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void Set();
    void Cancel();
    void Refresh();
    void Translate();
    void DHCP();
    void CustomPort();
    void EditingFinished();
    void DHCPStatus(bool dhcp_on, int port);
    void SetFixedIPStatus(bool status);
    void SetFixedIPFailed(int fault);
    void GetDHCPStatusTimeout();
    void SetFixedIPTimeout(const QString& cause);

private:
    bool CheckIpInfo(SelectInfo* row);
    // The row's change went out: its status says what it waits for.
    void ShowWaiting(SelectInfo* row);
    void SetTips(SelectInfo* row, const QString& text, bool red);
    // Once the statuses of this turn are in: the table as wide as its
    // columns, and the window with it.
    void FitLater();
    bool fit_pending_ = false;
    VSetDeviceIP* CreateSockt();
    SelectInfo* RowOfChannel(QObject* channel) const;
    SelectInfo* RowOfWidget(QObject* widget) const;
    void ApplyControlRule(SelectInfo* row);

    const VDeviceDirectory* directory_;
    QList<SelectInfo*> rows_;
    QList<VDeviceInfo> devices_;
    QStandardItemModel* model_;
    Vl::VClock* clock_;

    QTableView* table_;
    QTextBrowser* tips_;
    QPushButton* refresh_;
    QPushButton* set_;
    QPushButton* cancel_;
};

}  // namespace Vl
