// The 3G dialog: asks one card's modem for its SIM, signal and network,
// its own number and its text messages, and sends text messages, over the
// card's 3G session. Everything the card answers is appended to a log as
// plain text.
#pragma once

#include <QAbstractSocket>
#include <QByteArray>
#include <QDialog>
#include <QList>

#include "setupgui_global.h"
#include "vdeviceinfo.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QTcpSocket;
class QTextBrowser;
class VDeviceDirectory;

namespace Vl {

class VClock;
class VClockTimer;

class SETUPGUI_EXPORT ThirdGeneration : public QDialog {
    Q_OBJECT
public:
    // Lists the directory's cards. Centred over parent, which does not own
    // it; deleted when closed. The clock times the wait for the card's
    // answers (the system clock when null).
    explicit ThirdGeneration(const VDeviceDirectory* directory, QWidget* parent = nullptr,
                             VClock* clock = nullptr);
    ~ThirdGeneration() override;

    // Request kinds; answer kinds are those of the card's answer records.
    enum T3GCMDTYPE {
        kStatus = 1,
        kOperatorQuery = 2,
        kSendSms = 3,
        kReadSms = 4,
        kOwnNumber = 5,
        kDeleteSms = 6
    };

    // A kind-12 text: a message header ("+CMGR") as sender and time, any
    // other text as UCS-2 in hexadecimal.
    static QString AnalyticalMessageBuffer(const QString& text);
    // The log line of an answer record; empty for kinds the log ignores.
    static QString AnswerLine(quint32 kind, const QString& text);

    // How long the log waits for the card: for its log-in answer, and for
    // the first answer record after a request.
    static constexpr int kAnswerTimeoutMs = 20000;

public slots:
    void ONDeviceChanged(int row);
    void ONCustomChanged();
    void ONInquiry();
    void ONCleanLogInfo();
    void RefreshEquipmentList();
    void ONSendInquiryCMD();
    void ONReadMessage();
    void ONDisplayError(QAbstractSocket::SocketError error);
    void ONConnected();
    void ONReadSIMMsg();
    void ONDeleteMsg();
    void ONGetSIMNumber();

private:
    void BuildForm();
    void CreatConnect();
    void InitNetWork();
    void SendCommand(T3GCMDTYPE kind);
    void AppendLog(const QString& text);
    // A request went out: the card has kAnswerTimeoutMs to answer it.
    void AwaitAnswer();
    void NoAnswer();
    static QString T(const char* text);

    QComboBox* dev_ = nullptr;
    QLabel* dev_id_ = nullptr;
    QPushButton* fresh_dev_ = nullptr;
    QTextBrowser* info_log_ = nullptr;
    QComboBox* operators_ = nullptr;
    QCheckBox* custom_ = nullptr;
    QLineEdit* number_ = nullptr;
    QLineEdit* content_ = nullptr;
    QPushButton* readMSG_ = nullptr;
    QPushButton* send_ = nullptr;
    QPushButton* simNumber_ = nullptr;
    QPushButton* deleteMsg_ = nullptr;
    QPushButton* inquiry_ = nullptr;
    QPushButton* clean_ = nullptr;

    const VDeviceDirectory* directory_;
    QList<VDeviceInfo> devices_;
    QTcpSocket* socket_ = nullptr;
    bool connected_ = false;
    bool loggedInSeen_ = false;  // the log-in answer of this connection has been read
    QByteArray buffer_;
    VClockTimer* answer_timer_ = nullptr;
};

}  // namespace Vl
