/*
 * Asks a card's 3G modem for its state and sends text messages through it over one TCP session,
 * and logs the replies. Choosing a card opens the session and logs in; once 3G is granted, the
 * status is requested without a click. Incoming bytes gather in buffer_, are cut into records of
 * fixed length and become lines of the log. connected_ means logged in, not merely connected, and
 * no request goes out without it. One single-shot timer watches both the log-in and the answers,
 * and connected_ decides which message it logs.
 */
#include "thirdgeneration.h"

#include <QCheckBox>
#include <QComboBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTextCursor>
#include <QMessageBox>
#include <QtDebug>

#include <vl/time/vclock.h>

#include "vtranslation.h"
#include "vwindowfit.h"
#include "vl/wire/modem.h"
#include "vl/wire/session.h"
#include "vlinksettings.h"
#include "vdeviceinfo.h"
#include "vsetupdialog.h"

namespace Vl {

namespace {

// Texts of the form are looked up under PPPOE, those of T() under Vl::ThirdGeneration; a string
// moved from one to the other no longer finds its translation.
QString FormText(const char* text) { return VTranslation::instance()->translate("PPPOE", text); }

}  // namespace

QString ThirdGeneration::T(const char* text) {
    return VTranslation::instance()->translate("Vl::ThirdGeneration", text);
}

// The steps build on each other: CreatConnect() needs the widgets, the socket and the timer, and
// RefreshEquipmentList() needs the connections, because selecting a lone card is what opens the
// session. A null clock means the system clock. directory is kept as a pointer and must outlive
// the dialog.
ThirdGeneration::ThirdGeneration(const VDeviceDirectory* directory, QWidget* parent, VClock* clock)
    : directory_(directory) {
    BuildForm();
    VlSetup::MakeDialogWindow(this, parent);
    setModal(true);
    socket_ = new QTcpSocket(this);
    answer_timer_ = (clock ? clock : VClock::System())->NewTimer(this);
    answer_timer_->SetSingleShot(true);
    connect(answer_timer_, &VClockTimer::Timeout, this, &ThirdGeneration::NoAnswer);
    CreatConnect();
    RefreshEquipmentList();
}

ThirdGeneration::~ThirdGeneration() { socket_->abort(); }

void ThirdGeneration::BuildForm() {
    setObjectName(QStringLiteral("PPPOE"));
    resize(547, 507);
    setWindowTitle(FormText("3G Information Query"));
    auto* grid = new QGridLayout(this);
    auto* label = new QLabel(FormText("Device"), this);
    dev_ = new QComboBox(this);
    dev_->setObjectName(QStringLiteral("dev"));
    dev_->setMinimumWidth(100);
    // The card names whole, as the list changes with Refurbish.
    dev_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    dev_id_ = new QLabel(QStringLiteral("ID:"), this);
    dev_id_->setObjectName(QStringLiteral("dev_id"));
    dev_id_->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255);"));
    // Wide enough for a whole card id: a cut id cannot be told from another.
    dev_id_->setMinimumWidth(dev_id_->fontMetrics().horizontalAdvance(QStringLiteral("ID:WW-WWW-WWWWWW")));
    fresh_dev_ = new QPushButton(FormText("Refurbish"), this);
    fresh_dev_->setObjectName(QStringLiteral("fresh_dev"));
    info_log_ = new QTextBrowser(this);
    info_log_->setObjectName(QStringLiteral("info_log"));
    grid->addWidget(label, 0, 0);
    grid->addWidget(dev_, 0, 1);
    grid->addWidget(dev_id_, 0, 2);
    grid->addWidget(fresh_dev_, 0, 3);
    grid->addWidget(info_log_, 1, 0, 1, 4);

    auto* box = new QGroupBox(FormText("Message"), this);
    box->setObjectName(QStringLiteral("groupBox"));
    auto* inner = new QGridLayout(box);
    operators_ = new QComboBox(box);
    operators_->setObjectName(QStringLiteral("operators"));
    // The row number goes out as the second digit of the request: 20, 21 and 22 in this order.
    // Reordering the list changes what the card is asked.
    operators_->addItems({FormText("China Mobile"), FormText("China Unicom"), FormText("China Telecom")});
    custom_ = new QCheckBox(FormText("Custom"), box);
    custom_->setObjectName(QStringLiteral("Custom"));
    number_ = new QLineEdit(box);
    number_->setObjectName(QStringLiteral("number"));
    number_->setEnabled(false);
    content_ = new QLineEdit(box);
    content_->setObjectName(QStringLiteral("Content"));
    content_->setEnabled(false);
    readMSG_ = new QPushButton(FormText("Read SMS"), box);
    readMSG_->setObjectName(QStringLiteral("readMSG"));
    readMSG_->setEnabled(false);
    send_ = new QPushButton(FormText("Send SMS"), box);
    send_->setObjectName(QStringLiteral("send"));
    simNumber_ = new QPushButton(FormText("SIM Number"), box);
    simNumber_->setObjectName(QStringLiteral("simNumber"));
    deleteMsg_ = new QPushButton(FormText("Delete SMS"), box);
    deleteMsg_->setObjectName(QStringLiteral("deleteMsg"));
    inner->addWidget(new QLabel(FormText("Operators"), box), 0, 0);
    inner->addWidget(operators_, 0, 1);
    inner->addWidget(custom_, 1, 0, 1, 2);
    inner->addWidget(new QLabel(FormText("Number"), box), 2, 0);
    inner->addWidget(number_, 2, 1);
    inner->addWidget(new QLabel(FormText("Content"), box), 3, 0);
    inner->addWidget(content_, 3, 1);
    inner->addWidget(readMSG_, 4, 0);
    inner->addWidget(send_, 4, 1);
    inner->addWidget(simNumber_, 5, 0);
    inner->addWidget(deleteMsg_, 5, 1);
    inner->setRowStretch(6, 1);
    grid->addWidget(box, 1, 4);

    inquiry_ = new QPushButton(FormText("Inquiry"), this);
    inquiry_->setObjectName(QStringLiteral("inquiry"));
    clean_ = new QPushButton(FormText("Clean"), this);
    clean_->setObjectName(QStringLiteral("clean"));
    grid->addWidget(inquiry_, 2, 2);
    grid->addWidget(clean_, 2, 3);
}

void ThirdGeneration::CreatConnect() {
    connect(dev_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ThirdGeneration::ONDeviceChanged);
    connect(fresh_dev_, &QPushButton::clicked, this, &ThirdGeneration::RefreshEquipmentList);
    connect(custom_, &QCheckBox::toggled, this, &ThirdGeneration::ONCustomChanged);
    connect(readMSG_, &QPushButton::clicked, this, &ThirdGeneration::ONReadSIMMsg);
    connect(send_, &QPushButton::clicked, this, &ThirdGeneration::ONSendInquiryCMD);
    connect(simNumber_, &QPushButton::clicked, this, &ThirdGeneration::ONGetSIMNumber);
    connect(deleteMsg_, &QPushButton::clicked, this, &ThirdGeneration::ONDeleteMsg);
    connect(inquiry_, &QPushButton::clicked, this, &ThirdGeneration::ONInquiry);
    connect(clean_, &QPushButton::clicked, this, &ThirdGeneration::ONCleanLogInfo);
    connect(socket_, &QTcpSocket::readyRead, this, &ThirdGeneration::ONReadMessage);
    connect(socket_, &QTcpSocket::connected, this, &ThirdGeneration::ONConnected);
    connect(socket_, &QAbstractSocket::errorOccurred, this, &ThirdGeneration::ONDisplayError);
}

// Refilling ends a logged-in session: the first addItem() into the empty box makes row 0 current,
// and ONDeviceChanged() then disconnects. devices_ has no entry for the heading, so row n is
// devices_[n - 1]. With exactly one card row 1 is selected, which connects; with none or several
// the heading stays.
void ThirdGeneration::RefreshEquipmentList() {
    dev_->clear();
    devices_.clear();
    dev_->addItem(T("device"));
    devices_ = VlSetup::FillDeviceList(directory_, dev_);
    if (devices_.size() == 1)
        dev_->setCurrentIndex(1);
    Vl::GrowToContents(this, QSize(547, 507));
}

void ThirdGeneration::ONDeviceChanged(int row) {
    // clear() reports row -1; the heading added next comes in as row 0 and does the work.
    if (row < 0)
        return;
    dev_id_->setText(QStringLiteral("ID:") +
                     (row > 0 && row <= devices_.size() ? devices_[row - 1].id : QString()));
    if (connected_) {
        socket_->abort();
        connected_ = false;
    }
    // Otherwise the wait begun for the card just left would log its message under the new one.
    answer_timer_->Stop();
    if (row <= 0 || row > devices_.size())
        return;
    if (!devices_[row - 1].OnLocalNetwork()) {
        socket_->abort();
        AppendLog(T("Reached only through the relay server: its 3G modem cannot be asked from here."));
        return;
    }
    InitNetWork();
}

// Also called from ONDisplayError(), hence its own check of the row. abort() comes before the
// reset, so that no byte of the old session stays in buffer_; loggedInSeen_ false makes the first
// record of the new one count as the log-in reply. The timer then covers connecting and log-in
// together.
void ThirdGeneration::InitNetWork() {
    const int row = dev_->currentIndex();
    if (row <= 0 || row > devices_.size())
        return;
    connected_ = false;
    socket_->abort();
    buffer_.clear();
    loggedInSeen_ = false;
    socket_->connectToHost(devices_[row - 1].ip, VLinkSettings::Get().session_port);
    AwaitAnswer();
}

// A wait already running is left alone, so the limit counts from the oldest open request. With a
// second click halfway through, the message still comes kAnswerTimeoutMs after the first.
void ThirdGeneration::AwaitAnswer() {
    if (!answer_timer_->IsActive())
        answer_timer_->Start(kAnswerTimeoutMs);
}

// A card without a modem takes the requests and never answers them; one
// that cannot be reached never logs in. Either way the log says so.
void ThirdGeneration::NoAnswer() {
    // connected_ turns true only with a granted log-in, so a card that accepts the connection but
    // refuses 3G gets the second text. The session is left as it is: a late answer still appears.
    AppendLog(connected_ ? T("No answer from the card's 3G modem: the card may have none.")
                         : T("No connection to the card's 3G service."));
}

void ThirdGeneration::ONConnected() {
    const auto login = Wire::EncodeSessionLogIn(Wire::kSubType3G);
    socket_->write(reinterpret_cast<const char*>(login.data()), int(login.size()));
}

// TCP keeps no record borders, so one call may bring half a record or several. The loop takes
// whole ones off the front of buffer_ and returns when too few bytes remain; these wait for the
// next call.
void ThirdGeneration::ONReadMessage() {
    buffer_ += socket_->readAll();
    for (;;) {
        if (!loggedInSeen_) {
            if (buffer_.size() < int(Wire::kSessionLogInLength))
                return;
            uint8_t status = 0;
            Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(buffer_.constData()),
                                         Wire::kSessionLogInLength, &status);
            buffer_.remove(0, int(Wire::kSessionLogInLength));
            // Set whatever the status, as the reply is expected once per session. Without a grant
            // the timer keeps running and NoAnswer() reports it.
            loggedInSeen_ = true;
            if (status == Wire::kLogIn3G) {
                // Order matters: AwaitAnswer() does not restart a running timer, so without Stop()
                // the modem would get only what is left of the log-in wait, and ONInquiry()
                // returns unless connected_ is set.
                answer_timer_->Stop();
                connected_ = true;
                ONInquiry();
            }
            continue;
        }
        if (buffer_.size() < int(Wire::kModemAnswerLength))
            return;
        Wire::ModemAnswer answer;
        Wire::ModemAnswer::Decode(reinterpret_cast<const uint8_t*>(buffer_.constData()),
                                  Wire::kModemAnswerLength, &answer);
        buffer_.remove(0, int(Wire::kModemAnswerLength));
        answer_timer_->Stop();
        const QString text = QString::fromLatin1(answer.text.data(), int(answer.text.size()));
        qDebug() << "revStr =" << text;
        const QString line = AnswerLine(answer.kind, text);
        if (!line.isEmpty())
            AppendLog(line);
    }
}

QString ThirdGeneration::AnswerLine(quint32 kind, const QString& text) {
    switch (kind) {
    case Wire::k3GSimStatus:
    case Wire::k3GSignal:
    case Wire::k3GRegistration: {
        // Indexed by the distance from k3GSimStatus, so the three kinds must stay consecutive and
        // in this order.
        static const char* const kLabels[] = {"SIM CARD Status:", "Signal strength:", "Registered Network:"};
        const int colon = text.indexOf(':');
        return T(kLabels[kind - Wire::k3GSimStatus]) + (colon >= 0 ? text.mid(colon, 20) : text.left(19)) +
               "\n";
    }
    case Wire::k3GSimNumber: {
        // The number is the second field: +CNUM: ,"+86138",145 gives "+86138" with its quotes.
        // Without a comma the label stands alone.
        const int comma = text.indexOf(',');
        QString part = comma >= 0 ? text.mid(comma + 1, 50) : QString();
        const int second = part.indexOf(',');
        if (second >= 0)
            part = part.left(second);
        return T("SIM CARD number:") + part + "\n";
    }
    case Wire::k3GMessage:
        return AnalyticalMessageBuffer(text);
    case Wire::k3GFailed:
        return T("The operation failed...");
    case Wire::k3GSucceeded:
        return T("The success of the operation...");
    default:
        return QString();
    }
}

// Each answer is a paragraph of its own, taken as plain text: a message
// that holds markup shows its characters, not their rendering.
void ThirdGeneration::AppendLog(const QString& text) {
    QTextCursor cursor(info_log_->document());
    cursor.movePosition(QTextCursor::End);
    // No break before the first line. Breaks inside the text open paragraphs too, so an answer
    // that ends in \n leaves an empty line before the next.
    if (!info_log_->document()->isEmpty())
        cursor.insertBlock();
    cursor.insertText(text);
}

QString ThirdGeneration::AnalyticalMessageBuffer(const QString& text) {
    if (text.contains(QLatin1String("+CMGR"))) {
        const QString p = text.mid(text.indexOf(',') + 1, 50);
        const int comma = p.indexOf(',');
        const QString sender = comma >= 0 ? p.left(comma) : p;
        const int plus = p.indexOf('+');
        // A plus sign after the comma ends the time: "12345",,"26/12/14,21:00:00+32" leaves
        // ,"26/12/14,21:00:00 without the +32. When the sender has a leading plus of its own, that
        // one is found first, and the rest stays whole.
        const QString time =
            comma < 0 ? QString() : (plus > comma ? p.mid(comma + 1, plus - comma - 1) : p.mid(comma + 1));
        return T("A new message from ") + sender + T(" Time:") + time;
    }
    QString out;
    // Each four digits are one UTF-16 unit: "00480069" gives Hi. A rest of fewer than four is
    // dropped, and a group that is not hex becomes a null character.
    for (int i = 0; i + 4 <= text.size(); i += 4) {
        bool ok = false;
        const ushort code = text.mid(i, 4).toUShort(&ok, 16);
        out += QChar(ok ? code : 0);
    }
    return out + "\n";
}

void ThirdGeneration::ONInquiry() {
    if (!connected_) {
        qDebug("not connect to server!");
        return;
    }
    SendCommand(kStatus);
}

// The value of kind is sent as decimal text, so the enum's numbers are part of the protocol: the
// delete request goes out as "6".
void ThirdGeneration::SendCommand(T3GCMDTYPE kind) {
    if (!connected_) {
        qDebug("not connect to server!");
        return;
    }
    const auto message = Wire::EncodeModemRequest(std::to_string(int(kind)));
    socket_->write(reinterpret_cast<const char*>(message.data()), int(message.size()));
    AwaitAnswer();
}

void ThirdGeneration::ONSendInquiryCMD() {
    if (!connected_)
        return;
    std::vector<uint8_t> message;
    if (custom_->isChecked()) {
        const std::string number = number_->text().toLatin1().toStdString();
        const std::string text = content_->text().toLatin1().toStdString();
        // The card writes both into a modem command: what could break the
        // command is stopped here already.
        if (Wire::IsSafeSmsNumber(number) && Wire::IsSafeSmsText(text))
            message = Wire::EncodeModemSmsRequest(number, text);
        // Empty stands for both refusals, a failed check and an encoder that returns nothing, so
        // nothing is written in either case.
        if (message.empty()) {
            AppendLog(
                T("Not sent: the number takes digits with an optional leading +, the message plain "
                  "characters without quotes, 511 characters in all."));
            return;
        }
    } else {
        message = Wire::EncodeModemRequest("2" + std::to_string(operators_->currentIndex()));
    }
    socket_->write(reinterpret_cast<const char*>(message.data()), int(message.size()));
    AwaitAnswer();
}

void ThirdGeneration::ONCustomChanged() {
    const bool custom = custom_->isChecked();
    number_->setEnabled(custom);
    content_->setEnabled(custom);
    operators_->setEnabled(!custom);
}

void ThirdGeneration::ONCleanLogInfo() { info_log_->clear(); }

void ThirdGeneration::ONReadSIMMsg() { SendCommand(kReadSms); }
void ThirdGeneration::ONGetSIMNumber() { SendCommand(kOwnNumber); }
void ThirdGeneration::ONDeleteMsg() { SendCommand(kDeleteSms); }

// Only a close by the card is shown and followed by a new attempt. A refused connection passes
// quietly here and ends in the NoAnswer() message when the timer runs out. The warning blocks, so
// the reconnect waits until it is dismissed; a granted log-in then asks for the status again.
void ThirdGeneration::ONDisplayError(QAbstractSocket::SocketError error) {
    if (error != QAbstractSocket::RemoteHostClosedError)
        return;
    QMessageBox::warning(this, T("Wrning"), T("The network disconnected!"));
    InitNetWork();
}

}  // namespace Vl
