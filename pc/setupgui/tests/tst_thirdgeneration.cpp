// The 3G dialog, offscreen. First against a card played by the test (the
// records arrive exactly as the test cuts them), then on the road with the
// real server and vl-fakemodem: status logged without a click, a text
// message reaching the modem byte for byte, a new message read and shown.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTextBrowser>

#include "serverkit.h"
#include "standincard.h"
#include "thirdgeneration.h"
#include "vdevicedirectory.h"
#include "vl/time/vclock.h"
#include "vl/wire/modem.h"
#include "vl/wire/search.h"
#include "vl/wire/session.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"

using namespace Vl::Wire;

namespace {

// Copies size() elements as that many bytes, so it holds only for containers of one-byte elements.
template <class C>
QByteArray Bytes(const C& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// Builds one whole answer record. Records carry no separator: the dialog cuts its input every
// kModemAnswerLength bytes, so two of these joined are two answers arriving in one read.
QByteArray Record(uint32_t kind, const QByteArray& text) {
    ModemAnswer a;
    a.kind = kind;
    a.text = text.toStdString();
    return Bytes(a.Encode());
}

// Paragraphs of the log come back joined by \n, so an expected string shows both the breaks inside
// an answer and those AppendLog() puts between answers.
QString Log(Vl::ThirdGeneration* d) { return d->findChild<QTextBrowser*>("info_log")->toPlainText(); }

// Searches on address only, and waits until the table holds n cards.
bool StartSearch(const QHostAddress& address, quint16 cardPort, quint16 sessionPort, int n) {
    // The mask is the one of the loopback network. All five variables are set before Reload(), and
    // the pools start after it, so that the search runs with these values and not with those of an
    // earlier test.
    qputenv("VL_LINK_ADAPTERS", (address.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", address.toString().toLatin1());
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(cardPort));
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(address)));
    qputenv("VL_LINK_SESSION_PORT", QByteArray::number(sessionPort));
    VLinkSettings::Reload();
    VSearchPools::GetInstance()->start();
    return VlTest::waitUntil(
        [n] {
            VSearchPools* pools = VSearchPools::GetInstance();
            pools->LockDeviceTable();
            const int size = pools->GetDeviceTable()->size();
            pools->UnLockDeviceTable();
            return size == n;
        },
        10000);
}

}  // namespace

// Qt Test runs the slots in the order declared here. The tests up to relayOnlyCard() share the one
// card found in initTestCase(), and the dialog picks it unasked because it is the only one. road()
// replaces that search with its own, so it has to stay last.
class TestThirdGeneration : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void connectsAndAsksWithoutClick();
    void records_data();
    void records();
    void requests_data();
    void requests();
    void refusedTexts_data();
    void refusedTexts();
    void silentCard_data();
    void silentCard();
    void relayOnlyCard();
    void road_data();
    void road();

private:
    // The card the test plays: its connection, once the dialog has logged in.
    QTcpSocket* openDialog(Vl::ThirdGeneration** dialog);

    QHostAddress address_;
    std::unique_ptr<VlTest::StandInCard> searchCard_;
    QTcpServer card_;
    VDeviceDirectory directory_;
};

void TestThirdGeneration::initTestCase() {
    address_ = VlTest::uniqueLoopbackAddress();
    const quint16 searchPort = VlTest::freePort(address_);
    searchCard_.reset(new VlTest::StandInCard(address_, searchPort, VlTest::freePort(address_)));
    searchCard_->add({"Z6SIM3G0001", "3g card", 128, 64, 0});
    // Listening comes before the search, since the port the system picks here becomes the session
    // port the dialog connects to.
    QVERIFY(card_.listen(address_, 0));
    QVERIFY(StartSearch(address_, searchPort, card_.serverPort(), 1));
}

void TestThirdGeneration::cleanupTestCase() { VSearchPools::Shutdown(); }

// Opens a dialog and plays the card up to the point where the tests take over: connection, log-in,
// log-in reply, first status request. These bytes are read off here, so what a test later finds on
// the socket comes from its own clicks. Null means that a step did not come or had the wrong
// bytes.
QTcpSocket* TestThirdGeneration::openDialog(Vl::ThirdGeneration** dialog) {
    *dialog = new Vl::ThirdGeneration(&directory_);
    (*dialog)->setAttribute(Qt::WA_DeleteOnClose, false);
    (*dialog)->show();
    if (!card_.waitForNewConnection(5000))
        return nullptr;
    QTcpSocket* s = card_.nextPendingConnection();
    // The server would own this socket; as a child of the dialog it goes with it, so that delete
    // dialog ends both sides and the next test starts with a fresh connection.
    s->setParent(*dialog);
    if (!VlTest::waitUntil([s] { return s->bytesAvailable() >= 8; }) ||
        s->read(8) != Bytes(EncodeSessionLogIn(kSubType3G)))
        return nullptr;
    s->write(Bytes(EncodeSessionLogInBack(kLogIn3G)));
    // Logged in, the dialog asks for the status at once.
    if (!VlTest::waitUntil([s] { return s->bytesAvailable() >= 5; }) ||
        s->read(5) != Bytes(EncodeModemRequest("1")))
        return nullptr;
    return s;
}

void TestThirdGeneration::connectsAndAsksWithoutClick() {
    Vl::ThirdGeneration* dialog = nullptr;
    QTcpSocket* card = openDialog(&dialog);
    QVERIFY(card);
    QCOMPARE(dialog->findChild<QComboBox*>("dev")->currentIndex(), 1);
    QLabel* id = dialog->findChild<QLabel*>("dev_id");
    QCOMPARE(id->text(), QString("ID:Z6SIM3G0001"));
    // The whole id shows at the dialog's smallest size.
    dialog->resize(dialog->minimumSizeHint());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QVERIFY(id->width() >= id->fontMetrics().horizontalAdvance(id->text()));
    delete dialog;
}

void TestThirdGeneration::records_data() {
    QTest::addColumn<QList<QByteArray>>("reads");  // what each read of the dialog gets
    QTest::addColumn<QString>("log");
    // From the colon on there are 13 characters, fewer than the 20 taken, so the whole rest
    // appears. The label ends in a colon and the text starts with one, hence the two in the log;
    // each \r\n becomes one break.
    const QByteArray signal = Record(9, "+CSQ: 20,99\r\n\r\nOK");
    QTest::newRow("signal: 20 characters from the colon")
        << QList<QByteArray>{signal} << "Signal strength:: 20,99\n\nOK\n";
    // Three times "READY " is 18 characters, and the 19th is the R that ends the line.
    QTest::newRow("no colon: 19 characters")
        << QList<QByteArray>{Record(8, "READY READY READY READY")} << "SIM CARD Status:READY READY READY R\n";
    QTest::newRow("own number: second field")
        << QList<QByteArray>{Record(11, "+CNUM: ,\"+8613800000000\",145")}
        << "SIM CARD number:\"+8613800000000\"\n";
    QTest::newRow("UCS-2 body") << QList<QByteArray>{Record(12, "00480069")} << "Hi\n";
    // The first plus sign belongs to the number and comes before the comma that ends it, so the
    // time is not cut at a plus sign: all that follows the comma is kept, with the second comma in
    // front and +32 at the end.
    QTest::newRow("message header")
        << QList<QByteArray>{Record(12, "+CMGR: \"REC UNREAD\",\"+8613912345678\",,\"26/12/14,21:00:00+32\"")}
        << "A new message from \"+8613912345678\" Time:,\"26/12/14,21:00:00+32\"";  // "+" before the comma
    QTest::newRow("markup stays text")
        << QList<QByteArray>{Record(12, "003C0062003E0078003C002F0062003E")} << "<b>x</b>\n";
    QTest::newRow("failed and succeeded") << QList<QByteArray>{Record(13, "ERROR") + Record(14, "OK")}
                                          << "The operation failed...\nThe success of the operation...";
    // The unknown record adds no line, but its bytes must still be taken from the buffer, or the
    // next one would be cut at the wrong place.
    QTest::newRow("kind outside 8 to 14 ignored")
        << QList<QByteArray>{Record(7, "x") + Record(14, "OK")} << "The success of the operation...";
    QTest::newRow("record split over two reads")
        << QList<QByteArray>{signal.left(300), signal.mid(300)} << "Signal strength:: 20,99\n\nOK\n";
}

void TestThirdGeneration::records() {
    QFETCH(QList<QByteArray>, reads);
    QFETCH(QString, log);
    Vl::ThirdGeneration* dialog = nullptr;
    QTcpSocket* card = openDialog(&dialog);
    QVERIFY(card);
    for (int i = 0; i < reads.size(); ++i) {
        card->write(reads[i]);
        card->flush();
        if (i + 1 < reads.size()) {
            // The first part alone logs nothing.
            QVERIFY(VlTest::waitUntil([card] { return card->bytesToWrite() == 0; }));
            // One pass of the event loop gives the dialog the chance to read the part; without it
            // an empty log would prove nothing.
            QTest::qWait(0);
            QCOMPARE(Log(dialog), QString());
        }
    }
    QTRY_COMPARE(Log(dialog), log);
    delete dialog;
}

// In the fixed expected bytes a four-byte length, low byte first and counting itself, precedes the
// text. For China Telecom that is 6 and then "22": request 2 with operator row 2. The single-digit
// requests have length 5.
void TestThirdGeneration::requests_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<bool>("custom");
    QTest::addColumn<int>("operatorRow");
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("content");
    QTest::addColumn<QByteArray>("sent");
    QTest::newRow("China Telecom") << "send" << false << 2 << ""
                                   << "" << QByteArray::fromHex("060000003232");
    QTest::newRow("read") << "readMSG" << false << 0 << ""
                          << "" << QByteArray::fromHex("0500000034");
    QTest::newRow("own number") << "simNumber" << false << 0 << ""
                                << "" << QByteArray::fromHex("0500000035");
    QTest::newRow("delete") << "deleteMsg" << false << 0 << ""
                            << "" << QByteArray::fromHex("0500000036");
    QTest::newRow("inquiry") << "inquiry" << false << 0 << ""
                             << "" << QByteArray::fromHex("0500000031");
    QTest::newRow("custom") << "send" << true << 0 << "+8613912345678"
                            << "Hello" << Bytes(EncodeModemSmsRequest("+8613912345678", "Hello"));
}

void TestThirdGeneration::requests() {
    QFETCH(QString, button);
    QFETCH(bool, custom);
    QFETCH(int, operatorRow);
    QFETCH(QString, number);
    QFETCH(QString, content);
    QFETCH(QByteArray, sent);
    Vl::ThirdGeneration* dialog = nullptr;
    QTcpSocket* card = openDialog(&dialog);
    QVERIFY(card);
    // setChecked() fires toggled, which swaps the enabled inputs at once. setText() below works on
    // disabled fields too, so the fixed requests run through the same lines.
    dialog->findChild<QCheckBox*>("Custom")->setChecked(custom);
    QCOMPARE(dialog->findChild<QComboBox*>("operators")->isEnabled(), !custom);
    dialog->findChild<QComboBox*>("operators")->setCurrentIndex(operatorRow);
    dialog->findChild<QLineEdit*>("number")->setText(number);
    dialog->findChild<QLineEdit*>("Content")->setText(content);
    QPushButton* b = dialog->findChild<QPushButton*>(button);
    b->setEnabled(true);  // "Read SMS" starts disabled
    b->click();
    QVERIFY(VlTest::waitUntil([&] { return card->bytesAvailable() >= sent.size(); }));
    QCOMPARE(card->readAll(), sent);
    delete dialog;
}

void TestThirdGeneration::refusedTexts_data() {
    QTest::addColumn<QString>("number");
    QTest::addColumn<QString>("content");
    QTest::newRow("quote") << "123"
                           << "a\"b";
    // 0x1A ends a message in the modem's text entry and 0x1B cancels it, so either inside the text
    // would cut the command short.
    QTest::newRow("ctrl-z") << "123" << QString("a") + QChar(0x1A);
    QTest::newRow("esc") << "123" << QString("a") + QChar(0x1B);
    QTest::newRow("letters in number") << "12a"
                                       << "hello";
    QTest::newRow("over the field") << "123" << QString(508, 'x');
}

void TestThirdGeneration::refusedTexts() {
    QFETCH(QString, number);
    QFETCH(QString, content);
    Vl::ThirdGeneration* dialog = nullptr;
    QTcpSocket* card = openDialog(&dialog);
    QVERIFY(card);
    dialog->findChild<QCheckBox*>("Custom")->setChecked(true);
    dialog->findChild<QLineEdit*>("number")->setText(number);
    dialog->findChild<QLineEdit*>("Content")->setText(content);
    dialog->findChild<QPushButton*>("send")->click();
    QVERIFY(Log(dialog).startsWith("Not sent"));
    // The next request is the first thing the card gets.
    dialog->findChild<QPushButton*>("inquiry")->click();
    QVERIFY(VlTest::waitUntil([&] { return card->bytesAvailable() >= 5; }));
    // Had the refused text gone out, its bytes would stand before the inquiry's here, as TCP keeps
    // the order.
    QCOMPARE(card->readAll(), QByteArray::fromHex("0500000031"));
    delete dialog;
}

// A card without a modem takes the log-in and the requests and never
// answers them; one that cannot be reached never logs in. After the wait the
// log says which; an answer in time is all the log shows.
void TestThirdGeneration::silentCard_data() {
    QTest::addColumn<bool>("logIn");         // the card answers the log-in
    QTest::addColumn<QByteArray>("answer");  // and then the status inquiry
    QTest::addColumn<QString>("log");
    QTest::newRow("no modem") << true << QByteArray()
                              << "No answer from the card's 3G modem: the card may have none.";
    QTest::newRow("no log-in answer") << false << QByteArray() << "No connection to the card's 3G service.";
    QTest::newRow("answered in time") << true << Record(14, "OK") << "The success of the operation...";
}

void TestThirdGeneration::silentCard() {
    QFETCH(bool, logIn);
    QFETCH(QByteArray, answer);
    QFETCH(QString, log);
    // Time moves only through Advance(), so the timeout is tested without waiting for it. The
    // dialog's timer comes from this clock, which therefore must outlive the dialog.
    Vl::VManualClock clock;
    auto* dialog = new Vl::ThirdGeneration(&directory_, nullptr, &clock);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    QVERIFY(card_.waitForNewConnection(5000));
    QTcpSocket* s = card_.nextPendingConnection();
    s->setParent(dialog);
    QVERIFY(VlTest::waitUntil([s] { return s->bytesAvailable() >= 8; }));
    s->read(8);
    if (logIn) {
        s->write(Bytes(EncodeSessionLogInBack(kLogIn3G)));
        // The status request shows that the dialog has seen the log-in and started its wait for
        // the modem anew. Advancing earlier could hit the wait for the log-in instead.
        QVERIFY(VlTest::waitUntil([s] { return s->bytesAvailable() >= 5; }));
        s->read(5);
    }
    if (!answer.isEmpty()) {
        s->write(answer);
        QTRY_COMPARE(Log(dialog), log);
    }
    // One millisecond short of the limit nothing is added; the next one fires the timer. In the
    // answered row the log stays the same through both steps.
    clock.Advance(Vl::ThirdGeneration::kAnswerTimeoutMs - 1);
    QCOMPARE(Log(dialog), answer.isEmpty() ? QString() : log);
    clock.Advance(1);
    QCOMPARE(Log(dialog), log);
    delete dialog;
}

// The relay server carries no 3G session: the dialog says so at once.
void TestThirdGeneration::relayOnlyCard() {
    Vl::Wire::VAnswerIpAddress relayed;
    relayed.device.setID("Z6SIMRELAY01");
    relayed.device.setDeviceName("relayed");
    const QByteArray answer = Bytes(relayed.Encode());
    VSearchPools::GetInstance()->InsertToDeviceList(answer.constData());
    auto* dialog = new Vl::ThirdGeneration(&directory_);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    auto* list = dialog->findChild<QComboBox*>("dev");
    // The heading, the card of initTestCase() and this one. With two cards the dialog selects
    // none, so the test picks the row.
    QCOMPARE(list->count(), 3);
    list->setCurrentIndex(2);
    QCOMPARE(dialog->findChild<QLabel*>("dev_id")->text(), QString("ID:Z6SIMRELAY01"));
    QCOMPARE(Log(dialog),
             QString("Reached only through the relay server: its 3G modem cannot be asked from here."));
    delete dialog;
    // Leaves the table with one card, the number on which the automatic selection rests.
    VSearchPools::GetInstance()->DeleteFromDeviceList("Z6SIMRELAY01");
}

// The modem's replies come one read each on a line the card keeps up with,
// or several in one read when the card reads late: the dialog shows the
// same either way.
void TestThirdGeneration::road_data() {
    QTest::addColumn<QStringList>("modemArgs");
    QTest::newRow("paced line") << QStringList();
    QTest::newRow("replies read together") << QStringList{"--gap-ms", "0", "--delay-ms", "50"};
}

void TestThirdGeneration::road() {
    QFETCH(QStringList, modemArgs);
    // Without this the card found by initTestCase() could satisfy the count of 1 in StartSearch().
    VSearchPools::Shutdown();
    ServerKit kit;
    VlTest::Child modem;
    // The modem has reported ready before the server starts, so its device link is in place by
    // then. The body is "<i>Hi" in groups of four hex digits; shown as markup, its tag would
    // vanish from the log.
    QVERIFY(modem.start(VlTest::binary("vl-fakemodem"),
                        QStringList{"--card-root", kit.root().path(), "--link", "/dev/ttyUSB3", "--sms-body",
                                    "003C0069003E00480069"} +
                            modemArgs));
    QVERIFY(modem.waitForOutput("modem ready"));
    QVERIFY(kit.start());
    QVERIFY(StartSearch(kit.address(), kit.udpPort(), kit.tcpPort(), 1));

    auto* dialog = new Vl::ThirdGeneration(&directory_);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->show();
    // Only the registration line is waited for. The two checks after it run at once and so rely on
    // the other answers having been logged before it.
    QTRY_VERIFY_WITH_TIMEOUT(Log(dialog).contains("Registered Network:"), 10000);
    QVERIFY(Log(dialog).contains("SIM CARD Status:: READY"));
    QVERIFY(Log(dialog).contains("Signal strength:: 20,99"));

    dialog->findChild<QCheckBox*>("Custom")->setChecked(true);
    dialog->findChild<QLineEdit*>("number")->setText("+8613912345678");
    dialog->findChild<QLineEdit*>("Content")->setText("Hello");
    dialog->findChild<QPushButton*>("send")->click();
    auto modemLog = [&] {
        QFile f(kit.cardPath("/var/log/fakemodem.log"));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    };
    // Text mode is set first, then the command with the quoted number ends in \r, and 0x1A closes
    // the message text.
    QTRY_VERIFY_WITH_TIMEOUT(modemLog().contains("\r\nAT+CMGF=1\r\nAT+CMGS=\"+8613912345678\"\rHello\x1a"),
                             5000);

    // A new message: the card fetches it and the dialog shows it as text.
    modem.process().write("+CMTI: \"SM\",2\n");
    QTRY_VERIFY_WITH_TIMEOUT(Log(dialog).contains("<i>Hi"), 5000);
    QVERIFY(modemLog().contains("AT+CMGR=2\r\n"));
    QVERIFY(Log(dialog).contains("A new message from \"+8613912345678\""));
    if (!qEnvironmentVariableIsEmpty("VL_SCREENSHOT"))
        dialog->grab().save(qEnvironmentVariable("VL_SCREENSHOT"));
    delete dialog;
    VSearchPools::Shutdown();
}

QTEST_MAIN(TestThirdGeneration)
#include "tst_thirdgeneration.moc"
