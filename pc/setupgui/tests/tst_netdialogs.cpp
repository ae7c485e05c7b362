// The network-information and relay-server dialogs against a card played by
// the test on loopback: the datagrams they send, byte for byte, and what
// they make of the answers.
#include "ipaddresswidget.h"
#include "serversetting.h"
#include "vcheckedspinbox.h"
#include "setfixedip.h"
#include "vdialogs.h"
#include "dialogtestutil.h"
#include "vdialogs.h"
#include "spintyping.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"

#include <vl/time/vclock.h>
#include <vl/wire/search.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QDir>
#include <QDomDocument>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPointer>
#include <QLayout>
#include <QPushButton>
#include <QScopeGuard>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStyleOptionViewItem>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBrowser>
#include <QTimer>
#include <QUdpSocket>

#include <cstring>
#include <functional>
#include <memory>

using namespace DialogTest;
using namespace LinkTest;

namespace {

// A card's search service as a script: keeps every datagram and answers
// through `answer` when one is set.
class UdpCard : public QObject {
public:
    // Opens the socket on the card's address and port and wires up the recording. A constructor
    // cannot return the outcome of bind, so it is kept in listening_ and init() checks it before a
    // test runs.
    UdpCard(const QHostAddress& address, quint16 port) {
        listening_ = socket_.bind(address, port);
        connect(&socket_, &QUdpSocket::readyRead, this, [this] {
            // One readyRead can stand for several datagrams, so the queue is emptied in a loop.
            // Reading one per signal would leave the rest unseen, and the exact counts in the
            // tests would be too low.
            while (socket_.hasPendingDatagrams()) {
                const QNetworkDatagram d = socket_.receiveDatagram();
                // The datagram is recorded before the script runs, so `received` already holds it
                // while `answer` is at work.
                received << d;
                if (answer)
                    answer(d);
            }
        });
    }
    // False means the port could not be bound; the tests would then wait for datagrams that cannot
    // arrive.
    bool listening() const { return listening_; }
    // Sends back to the address and port the datagram came from, through the socket bound to the
    // card's address. The dialog therefore sees an answer from the card itself.
    void Reply(const QNetworkDatagram& to, const QByteArray& data) {
        socket_.writeDatagram(data, to.senderAddress(), quint16(to.senderPort()));
    }
    // In order of arrival. Tests index into it: after OpenFixedRow() entry 0 is the status query,
    // so the first change request is entry 1.
    QList<QNetworkDatagram> received;
    // Empty after construction: the card then records and stays silent, which is what the time-out
    // tests need. A test sets it before the dialog's queries go out, or calls Reply() by hand.
    std::function<void(const QNetworkDatagram&)> answer;

private:
    QUdpSocket socket_;
    bool listening_ = false;
};

// Copies the bytes, so the result stays valid when the vector is a temporary, as in
// Bytes(s.Encode(header)).
QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// Exactly 14 bytes: a shorter id is filled up with NULs, a longer one is cut. "Z6-0000000001" has
// 13 characters and gets one NUL; "Z6-000000000123" has 15 and loses its last digit.
QByteArray Id14(const QString& id) { return id.toLatin1().leftJustified(14, '\0', true); }

// The header as the PC writes it, for a datagram of n bytes.
QByteArray Header(int n) {
    // The header is 15 bytes: 4 + 1 + 1 + 1 + 8. The field after it therefore starts at offset 15,
    // which the tests use in mid(15). The length 4 is given because the literal holds a NUL, where
    // a plain C string would end. The total n sits in one byte; the largest used here is 53.
    return QByteArray("\x66\x74\x00\x01", 4) + char(n) + QByteArray(1, '\0') + '\x01' + QByteArray(8, '\0');
}

// Builds the card's answer to a status query. The header is decoded from the query and handed to
// Encode, so the answer is made from what the dialog really sent and not from a header invented
// here. A port of 0 stands for no custom port.
QByteArray StatusAnswer(const QNetworkDatagram& query, quint32 dhcp, quint32 port, const QString& id) {
    Vl::Wire::VProtocolHeader header;
    Vl::Wire::VProtocolHeader::Decode(reinterpret_cast<const uint8_t*>(query.data().constData()),
                                      size_t(query.data().size()), &header);
    Vl::Wire::VDeviceStatus s;
    s.status = dhcp;
    s.port = port;
    // Id14 yields exactly the 14 bytes copied here, so the id needs no terminator of its own.
    std::memcpy(s.id, Id14(id).constData(), 14);
    return Bytes(s.Encode(header));
}

// The cell editors open in the table.
QList<QWidget*> Editors(QTableView* table) {
    // Direct children alone, because a spin box editor has a line edit inside it that would count
    // as a second editor. Visible ones alone, because a closed editor is hidden first and deleted
    // later by the event loop, so it can still be a child of the viewport for a while.
    QList<QWidget*> open;
    for (QWidget* w : table->viewport()->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        if (w->isVisible())
            open << w;
    return open;
}

// Ids of 13 characters. Comparisons such as mid(19, 13) rely on this length: they take the id
// without its padding NUL.
const QString kCard = QStringLiteral("Z6-0000000001");
const QString kOther = QStringLiteral("Z6-0000000002");

// A relay-server setting the dialog sent, as the card decodes it.
bool DecodeRemoteAddr(const QNetworkDatagram& datagram, Vl::Wire::VSetRemoteAddr* got) {
    // Held in a local because data() returns by value; the pointer passed to Decode has to stay
    // valid during the call. The result is false when the datagram does not decode, and `got` is
    // then of no use.
    const QByteArray d = datagram.data();
    return Vl::Wire::VSetRemoteAddr::Decode(reinterpret_cast<const uint8_t*>(d.constData()), size_t(d.size()),
                                            got);
}

}  // namespace

// One object serves the whole run, while init() and cleanup() go round every test and every data
// row. A slot named with _data supplies the rows that the slot of the same name fetches with
// QFETCH, so column names and types must agree in both.
class NetDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void networkRows_data();
    void networkRows();
    void networkSetFixed();
    void networkSetDhcp();
    void networkSetFailed_data();
    void networkSetFailed();
    void networkSetRefusedByCard();
    void networkSetServerDies();
    void networkChecks_data();
    void networkChecks();
    void networkGoodBesideBad();
    void networkTypedValues();
    void networkNothingSelected();
    void networkQueryGivesUp();
    void networkTipsEscaped();
    void disposeReply_data();
    void disposeReply();
    void serverRowsFilled();
    void serverFillSame_data();
    void serverFillSame();
    void serverSend();
    void serverPortTyped_data();
    void serverPortTyped();
    void serverClearing_data();
    void serverClearing();
    void serverExport_data();
    void serverExport();
    void serverEditors();
    void serverPortCell_data();
    void serverPortCell();

private:
    // A card in the table (heard by the PC at pc_) and the dialog once its
    // query went out.
    Vl::SetFixedIP* OpenNetwork();
    // One card on a fixed address with the gateway it reports, its row
    // usable (null when it did not get so).
    Vl::SetFixedIP* OpenFixedRow(quint32 gateway = 0);
    // The widget set on a cell of the network dialog's table, or null when the cell has none.
    // Callers use the result unchecked, so the row has to exist before they ask.
    QWidget* Cell(QWidget* dialog, int row, int column);
    // Lets 30 s pass without an echo to the change of the first row: true
    // when its status then says, in red, that no control server listens.
    bool TimesOutUnanswered(QWidget* dialog) {
        // The time passes in steps of 1 s, the spacing of the repeats, and not in one jump.
        // networkSetFixed counts the copies sent meanwhile.
        for (int i = 0; i < 30; ++i)
            clock_->Advance(1000);
        const QString said = QStringLiteral(
            "Set Timeout! The card refused the connection: its control server is not running. "
            "The card may have taken the settings before it stopped answering.");
        // The manual clock ends the 30 s, but the refused connection comes from the real network
        // and needs the event loop, hence the wait for the text. The colour is looked at once the
        // text is there.
        return VlTest::waitUntil([&] { return Status(dialog, 0)->text() == said; }) &&
               Drawn(Status(dialog, 0)) == QColor(255, 0, 0);
    }
    // For columns 4, 5 and 6: address, netmask and gateway. Another column gives null, since its
    // widget is of a different type.
    Vl::IpAddressWidget* Editor(QWidget* dialog, int row, int column) {
        return qobject_cast<Vl::IpAddressWidget*>(Cell(dialog, row, column));
    }
    // A check box is looked up among the descendants of the cell's widget. Column 0 selects the
    // row, 3 is DHCP and 7 the custom port.
    QCheckBox* Box(QWidget* dialog, int row, int column, int which = 0) {
        return Cell(dialog, row, column)->findChildren<QCheckBox*>().value(which);
    }
    // A row's address, netmask and gateway, typed in.
    void Fill(QWidget* dialog, int row, const QString& ip, const QString& mask, const QString& gateway) {
        // setText works on a disabled editor too, so this shows nothing about whether the row may
        // be edited. Tests that care ask isEnabled().
        Editor(dialog, row, 4)->setText(ip);
        Editor(dialog, row, 5)->setText(mask);
        Editor(dialog, row, 6)->setText(gateway);
    }
    // Column 8 holds the row's status text, the place where most of these tests read the outcome.
    QLabel* Status(QWidget* dialog, int row) { return qobject_cast<QLabel*>(Cell(dialog, row, 8)); }
    // The colour a label's text is drawn in: a label inside a table paints
    // with the text role, not the window-text one.
    static QColor Drawn(QLabel* label) { return label->palette().color(label->foregroundRole()); }
    // The spin box shares column 7 with the custom port check box, so it is searched for inside
    // the cell's widget.
    QSpinBox* Port(QWidget* dialog, int row) { return Cell(dialog, row, 7)->findChild<QSpinBox*>(); }
    // The relay-server dialog over one card whose port cell holds port,
    // shown and active; null when it did not get so.
    ServerSetting* OpenServerRow(const QVariant& port);

    // Serves as the application directory during the run and is removed together with the test
    // object.
    QTemporaryDir app_;
    // Parent of the network dialog. It belongs to the test object and outlives the dialogs, so
    // cleanup() leaves it out.
    QWidget host_;
    // Shared by all tests although each expects its own cards: networkNothingSelected counts on
    // zero rows. Cards come in through the search pools, which cleanup() shuts down after each
    // test.
    VDeviceDirectory directory_;
    // Two different loopback addresses, so that a check of the sender's address can tell the PC
    // from the card.
    QHostAddress pc_, card_;
    // Chosen once for the whole run, because the settings and the environment are told about it
    // once. Whoever plays the card has to bind this very port.
    quint16 port_ = 0;
    // Null while a LoopbackCard plays the card, since both want port_.
    std::unique_ptr<UdpCard> udp_;
    // The dialogs get the raw pointer, so the clock must outlive them. It does: cleanup() deletes
    // the dialogs before the next init() replaces the clock.
    std::unique_ptr<Vl::VManualClock> clock_;
};

// Prepares what stays the same for the run: directory, addresses, port and settings. The two
// environment variables are set before this function first calls VLinkSettings::Get(), so it does
// not matter here when their readers look at them.
void NetDialogsTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    host_.setGeometry(100, 100, 800, 600);
    pc_ = Address(0);
    card_ = Address(1);
    // Asks for a port free on the card's own address, as that is where UdpCard binds. It is not
    // held in between; init() finds out for each test whether the bind worked.
    port_ = VlTest::freePort(card_);
    qputenv("VL_UDP_PORT", QByteArray::number(port_));
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = port_;
    // The broadcast goes to the card played here.
    s.broadcast = card_.toString();
}

// Gives each test an empty record, no script and a clock at a fixed time. A failed check here
// keeps the test function from running.
void NetDialogsTest::init() {
    // reset() builds the new card before it destroys an old one. The bind succeeds because
    // cleanup() has already closed the previous socket on the same port.
    udp_.reset(new UdpCard(card_, port_));
    QVERIFY(udp_->listening());
    // A fixed start, so no result depends on the time of day; the time moves when a test calls
    // Advance().
    clock_.reset(new Vl::VManualClock(QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
}

// Runs after a failed test as well, so a dialog left behind by an early return does not reach the
// next one. The order counts: first the dialogs, then the card's socket, then the search pools.
void NetDialogsTest::cleanup() {
    // Deleting one window also deletes its children, which may be in this list themselves. A
    // QPointer turns null then, and deleting null does nothing; plain pointers would be deleted
    // twice.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &host_ && qobject_cast<QDialog*>(w))
            windows << w;
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    udp_.reset();
    VSearchPools::Shutdown();
}

// Looks for "tableView", the table of the network dialog. The relay-server dialog calls its table
// "DevTab", so its tests read the model instead.
QWidget* NetDialogsTest::Cell(QWidget* dialog, int row, int column) {
    auto* table = Find<QTableView>(dialog, "tableView");
    return table->indexWidget(table->model()->index(row, column));
}

// Without a script the card stays silent, so no answer overwrites the port put into the cell. The
// dialog has no parent: the test deletes it, or cleanup() does.
ServerSetting* NetDialogsTest::OpenServerRow(const QVariant& port) {
    AddCard(kCard, pc_, card_, port_);
    auto* dialog = new ServerSetting(&directory_, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    // Column 4 is the port. An invalid QVariant leaves the cell without a value, the state of a
    // card that did not answer.
    model->item(0, 4)->setData(port, Qt::EditRole);
    dialog->show();
    // Key presses and focus need an active window, so a dialog that does not become active is no
    // use to the typing tests.
    return QTest::qWaitForWindowActive(dialog) ? dialog : nullptr;
}

// After this the rows exist, but the query may still be on its way: callers wait for it in
// `received` or for the row to be enabled.
Vl::SetFixedIP* NetDialogsTest::OpenNetwork() {
    auto* dialog = new Vl::SetFixedIP(&directory_, &host_, clock_.get());
    dialog->show();
    QCoreApplication::processEvents();  // the first refresh
    return dialog;
}

// Feeds the search answer to the pool directly because the gateway the card reports has to be
// chosen. Then it waits for the status query and answers "fixed address, no custom port". On
// success `received` holds exactly that one query, which the counts in the callers build on.
Vl::SetFixedIP* NetDialogsTest::OpenFixedRow(quint32 gateway) {
    Vl::Wire::VAnswerIpAddress answer;
    answer.device.setID(kCard.toLatin1().constData());
    answer.device.setVersionNO(0x01020000, 0);
    answer.device.setGateway(gateway);
    VSearchPools::GetInstance()->RecvPacket(Bytes(answer.Encode()), pc_.toString(), card_.toString(),
                                            QStringLiteral("8878"));
    Vl::SetFixedIP* dialog = OpenNetwork();
    // The query must have arrived before received.at(0) may be read.
    if (!VlTest::waitUntil([this] { return udp_->received.size() == 1; }))
        return nullptr;
    udp_->Reply(udp_->received.at(0), StatusAnswer(udp_->received.at(0), 0, 0, kCard));
    // The enabled check box is the sign that the dialog has taken the answer. Filling in and
    // sending before that would work on a locked row.
    if (!VlTest::waitUntil([&] { return Box(dialog, 0, 0)->isEnabled(); }))
        return nullptr;
    return dialog;
}

// The port is what the card answers, 0 for none. The last two columns say what may be edited
// afterwards: under DHCP a custom port is shown but locked, and on a fixed address without one the
// check box is free while the spin box stays locked.
void NetDialogsTest::networkRows_data() {
    QTest::addColumn<quint32>("version");
    QTest::addColumn<bool>("dhcp");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("editors");  // enabled afterwards
    QTest::addColumn<bool>("port_box");
    QTest::newRow("DHCP, custom port 12000") << 0x01020000u << true << 12000 << false << false;
    QTest::newRow("fixed, no custom port") << 0x01020305u << false << 0 << true << false;
    QTest::newRow("fixed, custom port 20000") << 0x02000000u << false << 20000 << true << true;
}

// Follows a row from the query to the answer: what is locked before, what the query looks like,
// and what the answer unlocks.
void NetDialogsTest::networkRows() {
    QFETCH(quint32, version);
    QFETCH(bool, dhcp);
    QFETCH(int, port);
    QFETCH(bool, editors);
    QFETCH(bool, port_box);
    AddCard(kCard, pc_, card_, 8878, version);
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    // The datagram needs the event loop to travel. The checks below describe the row while the
    // card has been asked and has not answered.
    QTRY_COMPARE(udp_->received.size(), 1);
    // Until the answer: the table's port 8878 is no custom port, all locked.
    QCOMPARE(Status(dialog, 0)->text(), QStringLiteral("Retrieving DHCP information..."));
    auto* model = Find<QTableView>(dialog, "tableView")->model();
    QCOMPARE(model->columnCount(), 9);
    QCOMPARE(model->headerData(8, Qt::Horizontal).toString(), QString());
    QVERIFY(!Box(dialog, 0, 7)->isChecked());
    // 10000 is the lowest custom port, so the box shows it when there is none.
    QCOMPARE(Port(dialog, 0)->value(), 10000);
    // The casts give the widgets one common type, which a braced list in a range loop needs.
    for (QWidget* w : {static_cast<QWidget*>(Box(dialog, 0, 0)), static_cast<QWidget*>(Box(dialog, 0, 3)),
                       static_cast<QWidget*>(Box(dialog, 0, 7)), static_cast<QWidget*>(Port(dialog, 0)),
                       static_cast<QWidget*>(Editor(dialog, 0, 4))})
        QVERIFY(!w->isEnabled());

    const QNetworkDatagram query = udp_->received.at(0);
    // 33 bytes: header 15, command 4, id 14. The id thus starts at offset 19, where other tests
    // read it.
    QCOMPARE(query.data(), Header(33) + U32(1) + Id14(kCard));
    QCOMPARE(query.senderAddress(), pc_);
    QVERIFY(query.senderPort() > 60000);  // from the top of the port range down
    udp_->Reply(query, StatusAnswer(query, dhcp ? 1 : 0, quint32(port), kCard));
    // The status text is waited for; the widgets below are compared once, as they are set by the
    // same answer.
    QTRY_COMPARE(Status(dialog, 0)->text(), QStringLiteral("Get DHCP information success!"));
    QVERIFY(Box(dialog, 0, 0)->isEnabled());
    QCOMPARE(Box(dialog, 0, 3)->isChecked(), dhcp);
    QCOMPARE(Box(dialog, 0, 7)->isChecked(), port >= 10000);
    QCOMPARE(Box(dialog, 0, 7)->isEnabled(), editors);
    // An answer of 0 gives max(0, 10000) = 10000, while 12000 and 20000 are shown as they are.
    QCOMPARE(Port(dialog, 0)->value(), qMax(port, 10000));
    QCOMPARE(Port(dialog, 0)->isEnabled(), port_box);
    for (int column : {4, 5, 6})
        QCOMPARE(Editor(dialog, 0, column)->isEnabled(), editors);
    // Answered: no more queries.
    clock_->Advance(3000);
    // Real time for a datagram that should not have been sent to get here; without the pause the
    // count would be right too early.
    QTest::qWait(50);
    QCOMPARE(udp_->received.size(), 1);
    // The log keeps each status with the card's id in front, so exactly two lines also show that
    // neither text was reported twice.
    QCOMPARE(Find<QTextBrowser>(dialog, "Tips")->toPlainText(),
             kCard + ":Retrieving DHCP information...\n" + kCard + ":Get DHCP information success!");
}

// A change is repeated every second until the card echoes it. This test sees one round ended by
// the echo and a second round that runs into the time-out.
void NetDialogsTest::networkSetFixed() {
    QPointer<Vl::SetFixedIP> dialog = OpenFixedRow();
    QVERIFY(dialog && Box(dialog, 0, 0)->isEnabled());
    Box(dialog, 0, 0)->setChecked(true);
    Fill(dialog, 0, "10.1.2.10", "255.255.255.0", "10.1.2.1");
    // click() acts as the user does and has no effect on a disabled box, so the check after it
    // also proves that the row was unlocked.
    Box(dialog, 0, 7)->click();
    QVERIFY(Port(dialog, 0)->isEnabled());
    Port(dialog, 0)->setValue(12000);
    Find<QPushButton>(dialog, "Set")->click();
    // 49 bytes: header 15, then address, netmask and gateway with 4 each, the DHCP flag, the port
    // and 14 for the id. The 12 is given because the last netmask byte is a NUL, which would end a
    // C string.
    const QByteArray request = Header(49) +
                               QByteArray("\x0a\x01\x02\x0a\xff\xff\xff\x00\x0a\x01\x02\x01", 12) + U32(0) +
                               U32(12000) + Id14(kCard);
    // Two, because entry 0 is the status query from OpenFixedRow().
    QTRY_COMPARE(udp_->received.size(), 2);
    QCOMPARE(udp_->received.at(1).data(), request);
    // The card applies the first copy and echoes the second, a second later.
    clock_->Advance(1000);
    QTRY_COMPARE(udp_->received.size(), 3);
    QCOMPARE(udp_->received.at(2).data(), request);
    // The echo is the request itself, unchanged. That alone counts as success.
    udp_->Reply(udp_->received.at(2), request);
    QTRY_COMPARE(Status(dialog, 0)->text(), QStringLiteral("Set Success!"));
    QCOMPARE(Drawn(Status(dialog, 0)), QColor(0, 0, 255));
    // Two more repeats would fall due in these 2 s, so an unchanged count shows that the echo
    // stopped them.
    clock_->Advance(2000);
    QTest::qWait(50);
    QCOMPARE(udp_->received.size(), 3);

    // Without the custom port the request carries port 0.
    Box(dialog, 0, 7)->click();
    Find<QPushButton>(dialog, "Set")->click();
    QTRY_COMPARE(udp_->received.size(), 4);
    // Offset 31 is the port field: header 15, addresses 12, DHCP flag 4. Unticking the box is
    // enough to send 0, whatever the spin box held before.
    QCOMPARE(udp_->received.at(3).data().mid(31, 4), U32(0));
    // No echo in 30 s: a time-out, with what the card's session port says
    // (nothing listens there on this card).
    QVERIFY(TimesOutUnanswered(dialog));
    // One copy at once and one a second for 29 seconds more.
    QTRY_COMPARE(udp_->received.size(), 3 + 30);
}

// Ticking DHCP locks the address fields and the custom port. The row is sent although the test
// typed no address, so the address checks do not apply to it.
void NetDialogsTest::networkSetDhcp() {
    QPointer<Vl::SetFixedIP> dialog = OpenFixedRow();
    QVERIFY(dialog && Box(dialog, 0, 0)->isEnabled());
    Box(dialog, 0, 0)->setChecked(true);
    Box(dialog, 0, 3)->click();
    QVERIFY(!Editor(dialog, 0, 4)->isEnabled());
    QVERIFY(!Box(dialog, 0, 7)->isEnabled());
    Find<QPushButton>(dialog, "Set")->click();
    QTRY_COMPARE(udp_->received.size(), 2);
    // The three addresses go out as 12 zero bytes, then DHCP as 1 and port 0. The length is the
    // same 49 bytes as for a fixed address.
    QCOMPARE(udp_->received.at(1).data(), Header(49) + QByteArray(12, '\0') + U32(1) + U32(0) + Id14(kCard));
}

// The card did not take the change: its answer to the repeat says why,
// and the row says so at once, in red; the request is not sent again.
void NetDialogsTest::networkSetFailed_data() {
    QTest::addColumn<quint32>("fault");
    QTest::addColumn<QString>("text");
    // A fault the PC knows has a sentence of its own; the next row uses a number without one,
    // which is then shown as it is, so that the user can still report it.
    QTest::newRow("not saved") << quint32(Vl::Wire::kAddressFileUnsaved)
                               << "Set Failed! The card could not save its network settings; it keeps its "
                                  "earlier settings.";
    QTest::newRow("a fault this PC does not know")
        << 7u << "Set Failed! The card did not take the change (fault 7).";
}

// Plays the refusal as the card gives it: silence to the first copy, the reason in answer to the
// second.
void NetDialogsTest::networkSetFailed() {
    QFETCH(quint32, fault);
    QFETCH(QString, text);
    QPointer<Vl::SetFixedIP> dialog = OpenFixedRow();
    QVERIFY(dialog && Box(dialog, 0, 0)->isEnabled());
    Box(dialog, 0, 0)->setChecked(true);
    Fill(dialog, 0, "10.1.2.10", "255.255.255.0", "10.1.2.1");
    Find<QPushButton>(dialog, "Set")->click();
    QTRY_COMPARE(udp_->received.size(), 2);
    clock_->Advance(1000);
    QTRY_COMPARE(udp_->received.size(), 3);
    const QByteArray repeat = udp_->received.at(2).data();
    // The refusal is the request's content under a new header with the fault added: 15 + 34 + 4 =
    // 53 bytes. The 34 are what mid(15) leaves of the 49.
    udp_->Reply(udp_->received.at(2), Header(53) + repeat.mid(15) + U32(fault));
    QTRY_COMPARE(Status(dialog, 0)->text(), text);
    QCOMPARE(Drawn(Status(dialog, 0)), QColor(255, 0, 0));
    // The log already holds the lines of the status query and the sending, so its end is compared.
    QVERIFY(Find<QTextBrowser>(dialog, "Tips")->toPlainText().endsWith(kCard + ':' + text));
    // The next repeat would be due now; the count must stay at query, first copy and one repeat.
    clock_->Advance(1000);
    QTest::qWait(50);
    QCOMPARE(udp_->received.size(), 3);
}

// The whole road against the card's server, whose interface refuses the
// address: the card goes back to DHCP and the dialog says why.
void NetDialogsTest::networkSetRefusedByCard() {
    // The socket has to give up port_ first, or the card's server could not bind it.
    udp_.reset();  // the card's own port now
    LoopbackCard card(kCard, QSize(64, 32), card_, pc_, VlTest::freePort(card_), port_);
    // The same version as 0x01020000 in the other tests. A card with too old a version is not
    // asked for its status, and its row would stay locked.
    QVERIFY(VlTest::writeFile(card.root.cardPath("/home/root/dravo/version"), "1.2.0.0\n"));
    // The card starts on DHCP. The file is compared again at the end to show that the refused
    // address was not left in it.
    QVERIFY(VlTest::writeFile(card.root.cardPath("/etc/network/interfaces"),
                              "auto eth0\niface eth0 inet dhcp\n"));
    // Makes the card's ifconfig fail with status 1, which stands for an interface that refuses the
    // address.
    QVERIFY(VlTest::writeFile(card.root.cardPath("/var/lib/vlcard/scripted/ifconfig.rc"), "1\n"));
    QVERIFY(card.start());
    // The PC has to know the card before the dialog opens, or the table would have no row for it.
    QVERIFY(card.Hear(pc_));
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    // Here the card's own server answers the status query; the test sends nothing itself.
    QTRY_VERIFY(Box(dialog, 0, 0)->isEnabled());
    QVERIFY(Box(dialog, 0, 3)->isChecked());
    Box(dialog, 0, 0)->setChecked(true);
    Box(dialog, 0, 3)->click();
    Fill(dialog, 0, "10.1.2.10", "255.255.255.0", "10.1.2.1");
    const QString udhcpc = QStringLiteral("udhcpc -R -b -p /var/run/udhcpc.eth0.pid -i eth0");
    // Reads the record afresh on each call, so QTRY_VERIFY sees commands that were run while it
    // waits.
    auto ran = [&card] {
        QStringList lines;
        for (const QStringList& c : card.root.recordedCommands())
            lines << c.join(' ');
        return lines;
    };
    // Commands run while the card started are left out of the comparison below.
    const int before = ran().size();
    Find<QPushButton>(dialog, "Set")->click();
    QTRY_VERIFY(ran().contains(udhcpc));  // the first copy, taken back
    clock_->Advance(1000);                // the repeat
    QTRY_COMPARE(Status(dialog, 0)->text(),
                 QStringLiteral("Set Failed! The card's network interface refused this address or netmask; "
                                "the card keeps its earlier settings."));
    // The list is exact: stop the DHCP client, try the address, start the client again. It holds
    // one round, although the request was sent twice, so the repeat brought back the stored
    // outcome and did not try the address again.
    QCOMPARE(ran().mid(before),
             (QStringList{"killall -9 udhcpc", "ifconfig eth0 10.1.2.10 netmask 255.255.255.0", udhcpc}));
    QCOMPARE(card.file("/etc/network/interfaces"), QByteArray("auto eth0\niface eth0 inet dhcp\n"));
}

// The card's server takes the change and dies before it confirms: while
// the dialog waits its row says for how long, and at the end why no
// confirmation came.
void NetDialogsTest::networkSetServerDies() {
    udp_.reset();  // the card's own port now
    // Kept in a variable because the server must listen on the same port the PC will try when no
    // confirmation comes.
    const quint16 tcp = VlTest::freePort(card_);
    LoopbackCard card(kCard, QSize(64, 32), card_, pc_, tcp, port_);
    const quint16 session_port = VLinkSettings::Get().session_port;
    VLinkSettings::Get().session_port = tcp;
    // The settings object is shared by all tests and a failed check returns early, so the old port
    // is put back by a guard. It holds the value as a copy.
    const auto ports = qScopeGuard([session_port] { VLinkSettings::Get().session_port = session_port; });
    QVERIFY(VlTest::writeFile(card.root.cardPath("/home/root/dravo/version"), "1.2.0.0\n"));
    QVERIFY(VlTest::writeFile(card.root.cardPath("/etc/network/interfaces"),
                              "auto eth0\niface eth0 inet dhcp\n"));
    QVERIFY(card.start());
    QVERIFY(card.Hear(pc_));
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    QTRY_VERIFY(Box(dialog, 0, 0)->isEnabled());
    Box(dialog, 0, 0)->setChecked(true);
    Box(dialog, 0, 3)->click();
    Fill(dialog, 0, "10.1.2.10", "255.255.255.0", "10.1.2.1");
    Find<QPushButton>(dialog, "Set")->click();
    // Compared without waiting: the row has to say this as soon as the click returns.
    QCOMPARE(Status(dialog, 0)->text(),
             QStringLiteral("Setting... waiting up to 30 s for the card to confirm."));
    // The first copy is written; then the server is gone.
    QTRY_VERIFY(card.file("/etc/network/interfaces").contains("10.1.2.10"));
    // The manual clock stands still up to here, so no repeat has gone out that the server could
    // have confirmed. Killing it after the write gives exactly the case "taken but not confirmed".
    card.server.process().kill();
    // The process must be gone before the time-out is played. While it lived, its session port
    // would still accept a connection and the row would give another reason.
    QVERIFY(card.server.process().waitForFinished(5000));
    QVERIFY(TimesOutUnanswered(dialog));
}

// `reported` is the gateway the card itself announced; 0x0A010201 is 10.1.2.1. It matters when the
// typed gateway is zero, as the last two rows show.
void NetDialogsTest::networkChecks_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::addColumn<QString>("gateway");
    QTest::addColumn<QString>("fault");     // "" passes and is sent
    QTest::addColumn<quint32>("reported");  // the card's own gateway
    QTest::newRow("gateway elsewhere")
        << "10.1.2.10"
        << "255.255.255.0"
        << "10.1.3.1"
        << "IP address, the gateway must be on the same network segment!" << 0x0A010201u;
    QTest::newRow("gateway beside") << "10.1.2.10"
                                    << "255.255.255.0"
                                    << "10.1.2.1"
                                    << "" << 0x0A010201u;
    // Both ends of the address range are refused, all zeros here and all ones in the next row,
    // before the netmask or gateway is looked at.
    QTest::newRow("address zero") << "0.0.0.0"
                                  << "255.255.255.0"
                                  << "10.1.2.1"
                                  << "Incorrect IP address!" << 0x0A010201u;
    QTest::newRow("address all ones") << "255.255.255.255"
                                      << "255.255.255.0"
                                      << "10.1.2.1"
                                      << "Incorrect IP address!" << 0x0A010201u;
    // A netmask of zero has the short text; the longer one with an example is for masks whose ones
    // are not in one run from the left.
    QTest::newRow("netmask zero") << "10.1.2.10"
                                  << "0.0.0.0"
                                  << "10.1.2.1"
                                  << "Incorrect subnet mask!" << 0x0A010201u;
    // The card's interface refuses it, and the card would be left without
    // its address.
    QTest::newRow("netmask with a gap") << "10.1.2.10"
                                        << "255.0.255.0"
                                        << "10.1.2.1"
                                        << "Incorrect subnet mask! A netmask is a run of ones from the left, "
                                           "such as 255.255.255.0."
                                        << 0x0A010201u;
    // The ones are in a single run here, but it does not begin at the left, so looking for gaps
    // alone would let this mask through.
    QTest::newRow("netmask zeros first")
        << "10.1.2.10"
        << "0.255.255.255"
        << "10.1.2.1"
        << "Incorrect subnet mask! A netmask is a run of ones from the left, "
           "such as 255.255.255.0."
        << 0x0A010201u;
    QTest::newRow("netmask all ones passes") << "10.1.2.10"
                                             << "255.255.255.255"
                                             << "10.1.2.10"
                                             << "" << 0x0A010201u;
    QTest::newRow("gateway all ones") << "10.1.2.10"
                                      << "255.255.255.0"
                                      << "255.255.255.255"
                                      << "Incorrect gateway!" << 0x0A010201u;
    // All three fields are wrong and one text is expected, which fixes the order of the checks:
    // the address comes first.
    QTest::newRow("first fault only") << "0.0.0.0"
                                      << "0.0.0.0"
                                      << "0.0.0.0"
                                      << "Incorrect IP address!" << 0x0A010201u;
    // Zero means no gateway. It passes because the card reports none either; the next row has the
    // same input and is refused because the card reported 10.1.2.1.
    QTest::newRow("no gateway, as the card reports") << "10.1.2.10"
                                                     << "255.255.255.0"
                                                     << "0.0.0.0"
                                                     << "" << 0u;
    QTest::newRow("no gateway where the card has one") << "10.1.2.10"
                                                       << "255.255.255.0"
                                                       << "0.0.0.0"
                                                       << "Incorrect gateway!" << 0x0A010201u;
}

// Each row is judged twice by the same rules, on leaving an editor and on Set, and both must give
// the same fault.
void NetDialogsTest::networkChecks() {
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    QFETCH(QString, gateway);
    QFETCH(QString, fault);
    QFETCH(quint32, reported);
    QPointer<Vl::SetFixedIP> dialog = OpenFixedRow(reported);
    QVERIFY(dialog && Box(dialog, 0, 0)->isEnabled());
    Box(dialog, 0, 0)->setChecked(true);
    Fill(dialog, 0, ip, mask, gateway);
    // Leaving an editor shows the verdict at once.
    emit Editor(dialog, 0, 6)->editingFinished();
    // A row that passes shows an empty text here, as nothing has been sent yet.
    QCOMPARE(Status(dialog, 0)->text(), fault);
    Find<QPushButton>(dialog, "Set")->click();
    // A good row went out and says what it waits for.
    QCOMPARE(
        Status(dialog, 0)->text(),
        fault.isEmpty() ? QStringLiteral("Setting... waiting up to 30 s for the card to confirm.") : fault);
    // The count has to be taken after a real pause, or a request sent despite the fault would be
    // missed.
    QTest::qWait(100);
    // 2 is the query and one copy of the request, 1 the query alone. The clock is not moved, so no
    // repeat can add to it.
    QCOMPARE(udp_->received.size(), fault.isEmpty() ? 2 : 1);
}

// What is typed is what is checked: an address or port out of range is
// refused with its reason and nothing goes to the card, where the editors
// used to drop a digit and send another address.
void NetDialogsTest::networkTypedValues() {
    QStringList refusals;
    // The handler takes the place of the message box: it notes the text and answers at once, where
    // an open box would block the test.
    Vl::VDialogs::SetHandler([&refusals](const Vl::VDialogs::Request& r) {
        refusals << r.text;
        return Vl::VDialogs::Answer();
    });
    // The handler refers to a local list, so it has to be gone before the list is. The guard is
    // declared after the list and therefore runs first, also on an early return.
    const auto restore = qScopeGuard([] { Vl::VDialogs::SetHandler(nullptr); });
    QPointer<Vl::SetFixedIP> dialog = OpenFixedRow();
    QVERIFY(dialog && Box(dialog, 0, 0)->isEnabled());
    dialog->show();
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    Box(dialog, 0, 0)->setChecked(true);
    Editor(dialog, 0, 5)->setText(QStringLiteral("255.255.255.0"));
    // Keys go to the line edit inside the address widget, which is where the user types.
    auto* ip = Editor(dialog, 0, 4)->findChild<QLineEdit*>();
    ip->setFocus();
    // Selecting the old text makes the typed keys replace it instead of being added to it.
    ip->selectAll();
    QTest::keyClicks(ip, QStringLiteral("999.1.1.1"));
    QCOMPARE(ip->text(), QStringLiteral("999.1.1.1"));
    // Return ends the edit and brings the verdict. The pressing of Set after it must not find the
    // address any better.
    QTest::keyClick(ip, Qt::Key_Return);
    QCOMPARE(Status(dialog, 0)->text(), QStringLiteral("Incorrect IP address!"));
    Find<QPushButton>(dialog, "Set")->click();
    QCOMPARE(Status(dialog, 0)->text(), QStringLiteral("Incorrect IP address!"));

    // A port above the range is kept as typed and refused when the edit ends.
    Editor(dialog, 0, 4)->setText(QStringLiteral("10.1.2.10"));
    Editor(dialog, 0, 6)->setText(QStringLiteral("10.1.2.1"));
    Box(dialog, 0, 7)->click();
    QSpinBox* port = Port(dialog, 0);
    port->setFocus();
    port->selectAll();
    // 70000 is above 65535. The text must still hold all five digits when the edit ends, because
    // the refusal quotes what was typed.
    QTest::keyClicks(port, QStringLiteral("70000"));
    QCOMPARE(port->text(), QStringLiteral("70000"));
    QTest::keyClick(port, Qt::Key_Return);
    QCOMPARE(refusals,
             QStringList{"Custom port: 70000 is not allowed; enter a whole number from 10000 to 65535."});
    // The box goes back to the value it had before the edit, not to the nearest limit, which would
    // be 65535.
    QCOMPARE(port->value(), 10000);
    QTest::qWait(100);
    QCOMPARE(udp_->received.size(), 1);  // the query alone
}

// A faulty row must not hold back the others: two cards are selected, row 0 has a gateway outside
// its segment, and row 1 is still sent.
void NetDialogsTest::networkGoodBesideBad() {
    BoxWatcher boxes;
    AddCard(kCard, pc_, card_, 8878, 0x01020000);
    AddCard(kOther, pc_, card_, 8878, 0x01020000);
    // Answers status queries, known by their 33 bytes, with the id taken from the query at offset
    // 15 + 4 = 19, so each row gets its own answer. Change requests are 49 bytes long and stay
    // unanswered.
    udp_->answer = [this](const QNetworkDatagram& d) {
        if (d.data().size() == 33)
            udp_->Reply(d, StatusAnswer(d, 0, 0, QString::fromLatin1(d.data().mid(19, 13))));
    };
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    QTRY_VERIFY(Box(dialog, 0, 0)->isEnabled() && Box(dialog, 1, 0)->isEnabled());
    for (int row : {0, 1}) {
        Box(dialog, row, 0)->setChecked(true);
        Editor(dialog, row, 4)->setText(QStringLiteral("10.1.2.1%1").arg(row));
        Editor(dialog, row, 5)->setText(QStringLiteral("255.255.255.0"));
    }
    Editor(dialog, 0, 6)->setText(QStringLiteral("10.9.9.9"));
    Editor(dialog, 1, 6)->setText(QStringLiteral("10.1.2.1"));
    const int before = udp_->received.size();
    Find<QPushButton>(dialog, "Set")->click();
    QTRY_COMPARE(udp_->received.size(), before + 1);
    // The id follows header 15, addresses 12, flag 4 and port 4, so it starts at 35. It tells
    // which of the two cards was written to.
    QCOMPARE(udp_->received.last().data().mid(35), Id14(kOther));
    QCOMPARE(Status(dialog, 0)->text(),
             QStringLiteral("IP address, the gateway must be on the same network segment!"));
    // A fault of a single row is told in that row; a box would interrupt the sending of the good
    // ones.
    QVERIFY(boxes.texts.isEmpty());
}

// With no card in the table Set has nothing to send and says so in a box, while the log stays
// empty.
void NetDialogsTest::networkNothingSelected() {
    BoxWatcher boxes;
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    QTest::qWait(20);
    QCOMPARE(Find<QTableView>(dialog, "tableView")->model()->rowCount(), 0);
    QCOMPARE(Find<QTextBrowser>(dialog, "Tips")->toPlainText(), QString());
    Find<QPushButton>(dialog, "Set")->click();
    QCOMPARE(boxes.texts, QStringList{"Warning: Control card is not selected, please choose."});
    QTest::keyClick(dialog, Qt::Key_Escape);
    QVERIFY(!dialog->isVisible());
}

// The query goes out once at the start and once a second after that, 30 times in all, before the
// row gives up.
void NetDialogsTest::networkQueryGivesUp() {
    AddCard(kCard, pc_, card_, 8878, 0x01020000);
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    QTRY_COMPARE(udp_->received.size(), 1);
    for (int i = 1; i < 30; ++i) {
        clock_->Advance(1000);
        // Each query is awaited before the clock moves on, so a missing or doubled one fails at
        // its own second and not in the sum.
        QTRY_COMPARE(udp_->received.size(), i + 1);
    }
    // The thirtieth second brings the time-out and no further query; the row stays locked because
    // its settings are unknown.
    clock_->Advance(1000);
    QTRY_COMPARE(Status(dialog, 0)->text(), QStringLiteral("Get DHCP Info Timeout!"));
    QCOMPARE(udp_->received.size(), 30);
    QVERIFY(!Box(dialog, 0, 0)->isEnabled());
}

void NetDialogsTest::networkTipsEscaped() {
    // An id with markup in it. The log is a rich text view and would swallow the tags, so
    // toPlainText() gives the id back in full only when it was escaped. The status label avoids
    // this by being plain text.
    const QString id = QStringLiteral("Z6<b>x</b>&");
    AddCard(id, pc_, card_, 8878, 0x01010007);  // too old: never asked
    QPointer<Vl::SetFixedIP> dialog = OpenNetwork();
    const QString text = QStringLiteral("Firmware version is too old, please upgrade firmware!");
    QTRY_COMPARE(Status(dialog, 0)->text(), text);
    QCOMPARE(Status(dialog, 0)->textFormat(), Qt::PlainText);
    QCOMPARE(Find<QTextBrowser>(dialog, "Tips")->toPlainText(), id + ':' + text);
    QVERIFY(!Box(dialog, 0, 0)->isEnabled() && !Box(dialog, 0, 3)->isEnabled());
    QTest::qWait(50);
    // Read after a pause: the version alone decides, and the card is not asked.
    QVERIFY(udp_->received.isEmpty());
}

// Datagrams handed to the reply parser directly. `signal` is the expected signal with its
// arguments as text, in the form the slots of disposeReply() write it.
void NetDialogsTest::disposeReply_data() {
    QTest::addColumn<QString>("id");  // the channel's card
    QTest::addColumn<QByteArray>("datagram");
    QTest::addColumn<QString>("signal");  // "" none
    // Without the id this is 15 + 3 * 4 = 27 bytes; the id makes it the 41 its header states. It
    // is left off so that rows can add the right card or another.
    const QByteArray status = Header(41) + U32(1) + U32(1) + U32(12000);
    // 15 + 12 + 4 + 4 = 35 bytes, and 49 with the id.
    const QByteArray echo = Header(49) + QByteArray(12, '\x05') + U32(0) + U32(0);
    QTest::newRow("status") << kCard << status + Id14(kCard) << "DHCPStatus 1 12000";
    QTest::newRow("status, fixed") << kCard << Header(41) + U32(1) + U32(0) + U32(0) + Id14(kCard)
                                   << "DHCPStatus 0 0";
    QTest::newRow("status, command word not examined")
        << kCard << Header(41) + U32(9) + U32(0) + U32(0) + Id14(kCard) << "DHCPStatus 0 0";
    QTest::newRow("status of another card") << kCard << status + Id14(kOther) << "";
    // 40 of 41 bytes. The last byte is only the id's padding, yet the datagram is dropped because
    // its length must fit.
    QTest::newRow("status one byte short") << kCard << (status + Id14(kCard)).left(40) << "";
    QTest::newRow("echo") << kCard << echo + Id14(kCard) << "SetFixedIPStatus";
    QTest::newRow("echo of another card") << kCard << echo + Id14(kOther) << "";
    // 50 bytes where 49 are expected: a datagram that is too long is dropped just like a short
    // one.
    QTest::newRow("echo with a byte more") << kCard << echo + Id14(kCard) + 'x' << "";
    // The echo's content without its header is 20 bytes; with header 15, id 14 and fault 4 that is
    // 53. The 1 at the end comes out as the signal's argument.
    QTest::newRow("not taken") << kCard << Header(53) + echo.mid(15) + Id14(kCard) + U32(1)
                               << "SetFixedIPFailed 1";
    QTest::newRow("not taken, another card")
        << kCard << Header(53) + echo.mid(15) + Id14(kOther) + U32(1) << "";
    QTest::newRow("not taken, a byte short")
        << kCard << (Header(53) + echo.mid(15) + Id14(kCard) + U32(1)).left(52) << "";
    // The channel's id has 15 characters and the datagram can carry 14, so the comparison is made
    // on the first 14: "Z6-00000000012" in both.
    QTest::newRow("long id: first 14 characters")
        << "Z6-000000000123" << status + Id14("Z6-00000000012") << "DHCPStatus 1 12000";
    QTest::newRow("empty") << kCard << QByteArray() << "";
}

// Works on the channel without a dialog or a socket, so that parsing is tested apart from the
// sending.
void NetDialogsTest::disposeReply() {
    QFETCH(QString, id);
    QFETCH(QByteArray, datagram);
    QFETCH(QString, signal);
    Vl::VSetDeviceIP channel(&directory_, clock_.get());
    QStringList got;
    connect(&channel, &Vl::VSetDeviceIP::DHCPStatus, this,
            [&got](bool on, int port) { got << QStringLiteral("DHCPStatus %1 %2").arg(on).arg(port); });
    connect(&channel, &Vl::VSetDeviceIP::SetFixedIPStatus, this, [&got](bool) { got << "SetFixedIPStatus"; });
    connect(&channel, &Vl::VSetDeviceIP::SetFixedIPFailed, this,
            [&got](int fault) { got << QStringLiteral("SetFixedIPFailed %1").arg(fault); });
    // Tells the channel whose answers to accept. Without this call it would have no id to compare
    // the datagram with.
    channel.GetDHCPStatus(id);  // not in the table: nothing goes out
    channel.DisposeReply(datagram);
    // The whole list is compared, so a second or a wrong signal fails the row as well as a missing
    // one.
    QCOMPARE(got, signal.isEmpty() ? QStringList() : QStringList{signal});
    QVERIFY(udp_->received.isEmpty());
}

// The table has its rows at once and fills in user, server and port as the cards answer.
void NetDialogsTest::serverRowsFilled() {
    AddCard(kCard, pc_, card_, port_);
    AddCard(kOther, pc_, card_, port_);
    udp_->answer = [this](const QNetworkDatagram& d) {
        // Answers the relay-server query alone: 33 bytes with command 6 at offset 15. Other
        // datagrams are recorded and left.
        if (d.data().size() != 33 || d.data().mid(15, 4) != U32(6))
            return;
        Vl::Wire::VSetRemoteAddr a;
        a.cmd = 6;
        // The id is taken from the query as its 14 raw bytes, so each answer names the card that
        // was asked.
        std::memcpy(a.id, d.data().constData() + 19, 14);
        const bool first = d.data().mid(19, 13) == kCard.toLatin1();
        std::strcpy(a.addr, first ? "relay.example" : "10.0.0.5");
        std::strcpy(a.username, first ? "anna" : "bert");
        // The field is signed 16 bits: 60000 - 65536 = -5536. The dialog has to turn it back, or
        // the table would show a negative port.
        a.port = first ? 9000 : -5536;  // 60000 as the card's 16 bits hold it
        udp_->Reply(d, Bytes(a.Encode(Vl::Wire::SearchHeader(315))));
    };
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    // Both rows are there before any answer, so a silent card is listed too.
    QCOMPARE(model->rowCount(), 2);
    // "Fill Same" sits above the table, in the row of the fields it copies.
    dialog->layout()->activate();
    // The dialog is not shown in this test; activate() above gives the widgets their places, and
    // y() would mean nothing without it.
    QVERIFY(Find<QPushButton>(dialog, "UseSame")->y() < Find<QTableView>(dialog, "DevTab")->y());
    QCOMPARE(model->item(0, 2)->text(), QString());  // nothing before the event loop runs
    QTRY_COMPARE(model->item(1, 4)->data(Qt::EditRole).toInt(), 60000);
    QTRY_COMPARE(model->item(0, 2)->text(), QStringLiteral("anna"));
    QCOMPARE(model->item(0, 3)->text(), QStringLiteral("relay.example"));
    QCOMPARE(model->item(0, 4)->data(Qt::EditRole).toInt(), 9000);
    QCOMPARE(model->item(1, 1)->text(), kOther);
    QCOMPARE(model->item(1, 2)->text(), QStringLiteral("bert"));
    // Ids are shown whole.
    auto* table = Find<QTableView>(dialog, "DevTab");
    QStyleOptionViewItem option;
    option.initFrom(table);
    // The width the delegate asks for to draw the id must fit into the column, or the id would be
    // cut off.
    QVERIFY(table->columnWidth(1) >= table->itemDelegate()->sizeHint(option, model->index(1, 1)).width());
    QTest::keyClick(dialog, Qt::Key_Escape);
    // Escape not only hides this dialog but deletes it; the QPointer turns null once the event
    // loop has done so.
    QTRY_VERIFY(dialog.isNull());
}

// The rows start as "u0 s0 1", "u1 s1 2" and "u2 s2 3". An empty field or port 0 means "leave as
// it is", and an unusable server stops the whole fill, its user name and port included.
void NetDialogsTest::serverFillSame_data() {
    QTest::addColumn<QList<int>>("selected");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<QStringList>("rows");  // "user server port" per row afterwards
    const QStringList before{"u0 s0 1", "u1 s1 2", "u2 s2 3"};
    QTest::newRow("no selection: every row")
        << QList<int>{} << "n"
        << "10.0.0.1" << 7 << QStringList{"n 10.0.0.1 7", "n 10.0.0.1 7", "n 10.0.0.1 7"};
    QTest::newRow("two selected rows")
        << QList<int>{0, 2} << "n"
        << "host.example" << 7 << QStringList{"n host.example 7", "u1 s1 2", "n host.example 7"};
    QTest::newRow("empty fields and port 0 keep the cells") << QList<int>{} << ""
                                                            << "" << 0 << before;
    QTest::newRow("user name alone") << QList<int>{1} << "n"
                                     << "" << 0 << QStringList{"u0 s0 1", "n s1 2", "u2 s2 3"};
    QTest::newRow("unusable server: nothing filled") << QList<int>{} << "n"
                                                     << "bad server!" << 7 << before;
}

// The card has no script, so no answer changes the cells while the test compares them.
void NetDialogsTest::serverFillSame() {
    QFETCH(QList<int>, selected);
    QFETCH(QString, user);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(QStringList, rows);
    for (const QString& id : {kCard, kOther, QStringLiteral("Z6-0000000003")})
        AddCard(id, pc_, card_, port_);
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    auto* table = Find<QTableView>(dialog, "DevTab");
    auto* model = qobject_cast<QStandardItemModel*>(table->model());
    for (int row = 0; row < 3; ++row) {
        model->item(row, 2)->setText(QStringLiteral("u%1").arg(row));
        model->item(row, 3)->setText(QStringLiteral("s%1").arg(row));
        model->item(row, 4)->setData(row + 1, Qt::EditRole);
    }
    // Several rows have to be selected one after the other. With multi-selection each selectRow()
    // adds its row, where a single selection would keep just the last.
    table->setSelectionBehavior(QAbstractItemView::SelectRows);
    table->setSelectionMode(QAbstractItemView::MultiSelection);
    for (int row : selected)
        table->selectRow(row);
    Find<QLineEdit>(dialog, "Username")->setText(user);
    Find<QLineEdit>(dialog, "ServerIP")->setText(server);
    Find<QSpinBox>(dialog, "Serverport")->setValue(port);
    Find<QPushButton>(dialog, "UseSame")->click();
    QStringList got;
    for (int row = 0; row < 3; ++row)
        got << model->item(row, 2)->text() + ' ' + model->item(row, 3)->text() + ' ' +
                   QString::number(model->item(row, 4)->data(Qt::EditRole).toInt());
    QCOMPARE(got, rows);
    const QColor text = Find<QLineEdit>(dialog, "ServerIP")->palette().color(QPalette::Text);
    // The field turns red exactly when its server is unusable; a good or empty one must not be
    // red.
    QCOMPARE(text == QColor(255, 0, 0), server == QLatin1String("bad server!"));
}

// A port typed into the field above the table (then Fill Same) or into a
// row's cell: taken as typed, or refused with the reason and the row kept.
void NetDialogsTest::serverPortTyped_data() {
    // `cell` chooses between the two ways in. Their ranges differ: the field above the table
    // allows 0, which means "keep", while a row's cell starts at 1.
    QTest::addColumn<bool>("cell");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("port");  // the row's port afterwards
    QTest::newRow("field in range") << false << "8080"
                                    << "" << 8080;
    // It became 7000.
    QTest::newRow("field 70000") << false << "70000"
                                 << "Port: 70000 is not allowed; enter a whole number from 0 to 65535." << 1;
    QTest::newRow("cell in range") << true << "9000"
                                   << "" << 9000;
    QTest::newRow("cell 70000") << true << "70000"
                                << "Port: 70000 is not allowed; enter a whole number from 1 to 65535." << 1;
}

void NetDialogsTest::serverPortTyped() {
    QFETCH(bool, cell);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(int, port);
    // The row begins with port 1, a value none of the typed texts gives, so a refused port shows
    // as an unchanged 1.
    QPointer<ServerSetting> dialog = OpenServerRow(1);
    QVERIFY(dialog);
    auto* table = Find<QTableView>(dialog, "DevTab");
    auto* model = qobject_cast<QStandardItemModel*>(table->model());
    VlTest::SpinTyping user;
    if (cell) {
        // Opens the editor directly, because the table has no edit triggers of its own.
        table->edit(model->index(0, 4));
        auto* editor = table->viewport()->findChild<QSpinBox*>();
        QVERIFY(editor);
        user.Type(editor, typed);
    } else {
        user.Type(Find<QSpinBox>(dialog, "Serverport"), typed, false);
        // No row is selected, so the fill goes to every row, here the single one.
        Find<QPushButton>(dialog, "UseSame")->click();
    }
    // The table takes a cell's edit on the next turn of the event loop.
    QTRY_COMPARE(model->item(0, 4)->data(Qt::EditRole).toInt(), port);
    QCOMPARE(user.said(), said.isEmpty() ? QStringList() : QStringList{said});
    delete dialog.data();
}

// Rows with a usable server and port are sent; the others are marked and
// named in one warning, and nothing reaches their cards.
void NetDialogsTest::serverSend() {
    const QString third = QStringLiteral("Z6-0000000003"), fourth = QStringLiteral("Z6-0000000004");
    for (const QString& id : {kCard, kOther, third, fourth})
        AddCard(id, pc_, card_, port_);
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    // Two good rows and two with one fault each. The third has a bad server with a good port, the
    // fourth the reverse, so each fault can be told apart in the warning and in the marking.
    const struct {
        const char* user;
        const char* server;
        int port;  // 0: the cell is empty, as for a card that did not answer
    } rows[] = {{"anna", "10.0.0.5", 9000},
                {"bert", "relay.example", 9001},
                {"carl", "bad server!", 9002},
                {"dora", "10.0.0.6", 0}};
    for (int row = 0; row < 4; ++row) {
        model->item(row, 2)->setText(QString::fromLatin1(rows[row].user));
        model->item(row, 3)->setText(QString::fromLatin1(rows[row].server));
        if (rows[row].port)
            model->item(row, 4)->setData(rows[row].port, Qt::EditRole);
    }
    const int queries = 4;
    // One query per card. They are awaited first, so that everything after index 4 belongs to
    // Send.
    QTRY_COMPARE(udp_->received.size(), queries);
    BoxWatcher boxes;
    Find<QPushButton>(dialog, "Send")->click();
    // One warning for both cards, with the id and the reason on a line each. It comes in table
    // order, and the good rows are not mentioned.
    QCOMPARE(boxes.texts,
             QStringList{"Warning: Not sent to these cards:\n" + third +
                         ": the server address is incorrect\n" + fourth + ": the server has no port"});
    QTRY_COMPARE(udp_->received.size(), queries + 2);
    // Per row: server cell marked, port cell marked. Just the cell at fault is coloured.
    const bool marked[][2] = {{false, false}, {false, false}, {true, false}, {false, true}};
    for (int row = 0; row < 4; ++row) {
        // A cell without a mark must carry a fully transparent background, so the alpha value
        // alone decides here; the colour is compared for one cell below.
        QCOMPARE(model->item(row, 3)->background().color().alpha() != 0, marked[row][0]);
        QCOMPARE(model->item(row, 4)->background().color().alpha() != 0, marked[row][1]);
    }
    QCOMPARE(model->item(2, 3)->background().color(), QColor(255, 0, 0, 255));
    for (int i = 0; i < 2; ++i) {
        Vl::Wire::VSetRemoteAddr got;
        QVERIFY(DecodeRemoteAddr(udp_->received.at(queries + i), &got));
        // The settings go out in table order, which is why the index of the datagram also picks
        // the row.
        QCOMPARE(QByteArray(got.id, 13), (i == 0 ? kCard : kOther).toLatin1());
        QCOMPARE(QString::fromLatin1(got.username), QString::fromLatin1(rows[i].user));
        QCOMPARE(got.domainFlag, qint16(i == 0 ? 0 : 1));  // 0 dotted, 1 a host name
        QCOMPARE(got.port, rows[i].port);
    }
    // A late datagram to one of the refused cards would show up in this pause.
    QTest::qWait(100);
    QCOMPARE(udp_->received.size(), queries + 2);
}

// Emptying a card's server clears its relay server once the user agrees,
// asked once for every such card; a card that never told its relay server
// gets no empty one.
void NetDialogsTest::serverClearing_data() {
    QTest::addColumn<bool>("agree");
    QTest::newRow("agreed: both cleared") << true;
    QTest::newRow("declined: nothing sent") << false;
}

// Two cards tell their relay server and one keeps silent. All three server cells are empty when
// Send is pressed, yet the third must be treated differently, because its empty cell means "not
// known" and not "remove".
void NetDialogsTest::serverClearing() {
    QFETCH(bool, agree);
    const QString silent = QStringLiteral("Z6-0000000003");
    for (const QString& id : {kCard, kOther, silent})
        AddCard(id, pc_, card_, port_);
    udp_->answer = [this](const QNetworkDatagram& d) {
        // The ids are compared on 13 characters, without the padding NUL. The third card gets no
        // answer.
        const bool told =
            d.data().mid(19, 13) == kCard.toLatin1() || d.data().mid(19, 13) == kOther.toLatin1();
        if (d.data().size() != 33 || d.data().mid(15, 4) != U32(6) || !told)
            return;
        Vl::Wire::VSetRemoteAddr a;
        a.cmd = 6;
        std::memcpy(a.id, d.data().constData() + 19, 14);
        std::strcpy(a.addr, "relay.example");
        std::strcpy(a.username, "anna");
        a.port = 9000;
        udp_->Reply(d, Bytes(a.Encode(Vl::Wire::SearchHeader(315))));
    };
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    QTRY_COMPARE(model->item(1, 3)->text(), QStringLiteral("relay.example"));
    QTRY_COMPARE(model->item(0, 3)->text(), QStringLiteral("relay.example"));
    QTest::qWait(100);  // the silent card stays silent
    QCOMPARE(model->item(2, 3)->text(), QString());
    // Counted once the answers are in, so the datagrams sent by Send start at this index.
    const int queries = udp_->received.size();
    model->item(0, 3)->setText(QString());
    model->item(1, 3)->setText(QString());

    BoxWatcher boxes;  // a box shown past the handler would hold the test
    QStringList asked;
    // The question and the warning both pass through this handler, which notes them in order.
    // SetHandler returns the earlier handler, which is put back before the first comparison, as
    // that may leave the function.
    const Vl::VDialogs::Handler previous = Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& r) {
        asked << r.title + ": " + r.text;
        Vl::VDialogs::Answer a;
        // A box that offers Yes is the question and gets the row's answer; the warning has no Yes
        // and is acknowledged with Ok.
        a.button =
            (r.buttons & QMessageBox::Yes) ? (agree ? QMessageBox::Yes : QMessageBox::No) : QMessageBox::Ok;
        return a;
    });
    Find<QPushButton>(dialog, "Send")->click();
    Vl::VDialogs::SetHandler(previous);
    QCOMPARE(boxes.texts, QStringList());
    // One question names both cards, and the warning about the silent card follows. The list is
    // the same when the user declines: the warning does not depend on the answer.
    QCOMPARE(asked, (QStringList{"Server Setting: Clear the relay server of these cards? They will no "
                                 "longer log in to one.\n" +
                                     kCard + ", " + kOther,
                                 "Warning: Not sent to these cards:\n" + silent +
                                     ": the card did not tell its relay server"}));
    // An emptied server is a choice and not a mistake, so no cell is marked, not even that of the
    // card left out.
    for (int row = 0; row < 3; ++row)
        QCOMPARE(model->item(row, 3)->background().color().alpha(), 0);
    if (!agree) {
        QTest::qWait(100);
        QCOMPARE(udp_->received.size(), queries);
        return;
    }
    QTRY_COMPARE(udp_->received.size(), queries + 2);
    for (int i = 0; i < 2; ++i) {
        Vl::Wire::VSetRemoteAddr got;
        QVERIFY(DecodeRemoteAddr(udp_->received.at(queries + i), &got));
        QCOMPARE(QByteArray(got.id, 13), (i == 0 ? kCard : kOther).toLatin1());
        // Clearing means an empty address under the same command; the user name "anna" is sent
        // along unchanged.
        QCOMPARE(QByteArray(got.addr), QByteArray());
        QCOMPARE(QByteArray(got.username), QByteArray("anna"));
    }
}

// The expected file is given byte for byte, with its indentation and final line feed. An empty
// user name still gets its element, so every ID is followed by a Username.
void NetDialogsTest::serverExport_data() {
    QTest::addColumn<int>("cards");
    QTest::addColumn<bool>("sort");
    QTest::addColumn<QByteArray>("file");
    QTest::newRow("no cards: the empty document") << 0 << false << QByteArray("<ServerSetting/>\n");
    // In the value &, < and the double quote are escaped, while the apostrophe and > stay as they
    // are.
    QTest::newRow("escaped user names, table order")
        << 2 << false
        << QByteArray(
               "<ServerSetting>\n <ID Value=\"Z6-0000000001\"/>\n <Username "
               "Value=\"a&amp;b&lt;c&quot;d'e>\"/>\n"
               " <ID Value=\"Z6-0000000002\"/>\n <Username Value=\"\"/>\n</ServerSetting>\n");
    // Sorting by the server column puts a.example before z.example, so the second card comes
    // first: the file follows the order on screen.
    QTest::newRow("sorted by server")
        << 2 << true
        << QByteArray(
               "<ServerSetting>\n <ID Value=\"Z6-0000000002\"/>\n <Username Value=\"\"/>\n"
               " <ID Value=\"Z6-0000000001\"/>\n <Username "
               "Value=\"a&amp;b&lt;c&quot;d'e>\"/>\n</ServerSetting>\n");
}

void NetDialogsTest::serverExport() {
    QFETCH(int, cards);
    QFETCH(bool, sort);
    QFETCH(QByteArray, file);
    // The export goes to a relative file name, so the test moves into a directory of its own to
    // leave no file elsewhere.
    QTemporaryDir here;
    const QString was = QDir::currentPath();
    QVERIFY(QDir::setCurrent(here.path()));
    if (cards > 0)
        AddCard(kCard, pc_, card_, port_);
    if (cards > 1)
        AddCard(kOther, pc_, card_, port_);
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    auto* table = Find<QTableView>(dialog, "DevTab");
    auto* model = qobject_cast<QStandardItemModel*>(table->model());
    if (cards > 1) {
        model->item(0, 2)->setText(QStringLiteral("a&b<c\"d'e>"));
        model->item(0, 3)->setText(QStringLiteral("z.example"));
        model->item(1, 3)->setText(QStringLiteral("a.example"));
    }
    if (sort)
        table->sortByColumn(3, Qt::AscendingOrder);
    Find<QPushButton>(dialog, "Export")->click();
    QFile out(QStringLiteral("ServerExport.xml"));
    QVERIFY(out.open(QIODevice::ReadOnly));
    QCOMPARE(out.readAll(), file);
    // Closed here because the same QFile object is opened again below.
    out.close();
    if (cards > 1) {  // the escaped name reads back as it was
        QDomDocument document;
        QVERIFY(out.open(QIODevice::ReadOnly) && document.setContent(&out));
        const QDomNodeList users = document.elementsByTagName(QStringLiteral("Username"));
        // After sorting, the card with the special characters is the second one in the file, hence
        // index 1.
        QCOMPARE(users.at(sort ? 1 : 0).toElement().attribute(QStringLiteral("Value")),
                 QStringLiteral("a&b<c\"d'e>"));
        out.close();
    }

    // A file that cannot be replaced is reported.
    BoxWatcher boxes;
    out.remove();
    // A directory with the file's name makes the writing fail for every user. Taking away
    // permissions would not stop an administrator account.
    QVERIFY(QDir().mkdir(QStringLiteral("ServerExport.xml")));
    Find<QPushButton>(dialog, "Export")->click();
    QCOMPARE(boxes.texts.size(), 1);
    QVERIFY(boxes.texts[0].startsWith(QLatin1String("Warning: Cannot write ServerExport.xml")));
    // Goes back before `here` is destroyed at the end of the function, as some platforms refuse to
    // remove the current directory.
    QVERIFY(QDir::setCurrent(was));
}

// Editing starts from the dialog's reaction to a double click and not from the table itself, so
// the signal is emitted here in place of real clicks. serverPortCell uses the mouse.
void NetDialogsTest::serverEditors() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<ServerSetting> dialog = new ServerSetting(&directory_, nullptr);
    dialog->show();
    auto* table = Find<QTableView>(dialog, "DevTab");
    QCOMPARE(table->editTriggers(), QAbstractItemView::NoEditTriggers);
    // The first two columns stay closed to editing; column 1 is the card's id.
    for (int column : {0, 1}) {
        emit table->doubleClicked(table->model()->index(0, column));
        QVERIFY(Editors(table).isEmpty());
    }
    emit table->doubleClicked(table->model()->index(0, 4));
    QCOMPARE(Editors(table).size(), 1);
    auto* editor = table->findChild<QSpinBox*>();
    QVERIFY(editor);
    // It shows a held 0; a typed port is one of 1-65535.
    QCOMPARE(editor->minimum(), 0);
    QCOMPARE(editor->maximum(), 65535);
    auto* checked = qobject_cast<Vl::VCheckedSpinBox*>(editor);
    QVERIFY(checked);
    // Reason() gives the refusal for a text without typing it. The range it names starts at 1
    // although the spin box's minimum is 0.
    QCOMPARE(checked->Reason(QStringLiteral("65536")),
             QStringLiteral("Port: 65536 is not allowed; enter a whole number from 1 to 65535."));
    QCOMPARE(editor->buttonSymbols(), QAbstractSpinBox::NoButtons);
    // Set in the inner line edit, so the value is still text when Return is pressed and has to be
    // taken over by the editor.
    editor->findChild<QLineEdit*>()->setText(QStringLiteral("4321"));
    QTest::keyClick(editor, Qt::Key_Return);
    // The value reaches the model through the event loop, so it is waited for.
    QTRY_COMPARE(table->model()->index(0, 4).data(Qt::EditRole).toInt(), 4321);
    emit table->doubleClicked(table->model()->index(0, 2));
    // The port editor may still be closing; waiting for exactly one open editor makes sure that
    // at(0) is the new one.
    QTRY_COMPARE(Editors(table).size(), 1);
    QVERIFY(qobject_cast<QLineEdit*>(Editors(table).at(0)));
}

// The port cell's editor under the real delegate, with the real refusal:
// it shows what the cell holds, writes only what was typed, and a refusal
// (while the table closes the editor behind it) leaves the cell as it was.
void NetDialogsTest::serverPortCell_data() {
    QTest::addColumn<QVariant>("stored");  // invalid: the card did not answer
    QTest::addColumn<QString>("shown");
    QTest::addColumn<QString>("typed");  // empty: nothing
    QTest::addColumn<QVariant>("after");
    QTest::addColumn<QString>("said");
    // The common end of the refusals. It names 1 as the lowest port even for a cell that shows 0.
    const QString range = "; enter a whole number from 1 to 65535.";
    QTest::newRow("stored 0, left alone") << QVariant(0) << "0"
                                          << "" << QVariant(0) << "";
    // The editor shows 0 for an empty cell, but leaving it must not write that 0: the cell stays
    // without a value, so Send still knows the port is missing.
    QTest::newRow("empty, left alone") << QVariant() << "0"
                                       << "" << QVariant() << "";
    QTest::newRow("stored 8080, 9000 typed") << QVariant(8080) << "8080"
                                             << "9000" << QVariant(9000) << "";
    // 0 may be shown when it is stored, but it may not be typed; the cell keeps 8080.
    QTest::newRow("stored 8080, 0 typed")
        << QVariant(8080) << "8080"
        << "0" << QVariant(8080) << "Warning: Port: 0 is not allowed" + range;
    // It aborted the editor.
    QTest::newRow("stored 0, 70000 typed")
        << QVariant(0) << "0"
        << "70000" << QVariant(0) << "Warning: Port: 70000 is not allowed" + range;
}

// Goes the user's way from the double click to the message box, so the delegate, the table and the
// refusal work together as in the program.
void NetDialogsTest::serverPortCell() {
    QFETCH(QVariant, stored);
    QFETCH(QString, shown);
    QFETCH(QString, typed);
    QFETCH(QVariant, after);
    QFETCH(QString, said);
    QPointer<ServerSetting> dialog = OpenServerRow(stored);
    QVERIFY(dialog);
    auto* table = Find<QTableView>(dialog, "DevTab");
    auto* model = qobject_cast<QStandardItemModel*>(table->model());
    const QModelIndex cell = model->index(0, 4);
    // A double click: a press and release, then the second press.
    const QPoint at = table->visualRect(cell).center();
    // visualRect() is in viewport coordinates, so the clicks go to the viewport and not to the
    // table around it.
    QTest::mouseClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTest::mouseDClick(table->viewport(), Qt::LeftButton, Qt::NoModifier, at);
    QTRY_COMPARE(Editors(table).size(), 1);
    auto* editor = qobject_cast<QSpinBox*>(Editors(table).at(0));
    QVERIFY(editor);
    // What is shown before any typing: 0 for an empty cell as well as for a stored 0.
    QCOMPARE(editor->text(), shown);

    BoxWatcher boxes;
    // Without a text, Return is pressed on an untouched editor; nothing may then be written.
    if (!typed.isEmpty()) {
        editor->selectAll();
        QTest::keyClicks(editor, typed);
    }
    QTest::keyClick(editor, Qt::Key_Return);
    // The editor must close in every case, after a refusal too, before the cell is read.
    QTRY_VERIFY(Editors(table).isEmpty());
    QTRY_COMPARE(boxes.texts, said.isEmpty() ? QStringList() : QStringList{said});
    // Compared as a QVariant, so a cell without a value differs from one that holds 0.
    QCOMPARE(model->item(0, 4)->data(Qt::EditRole), after);
    // The refusal opens a box while the editor is closing; the dialog has to be alive after that.
    QVERIFY(dialog);
    delete dialog.data();
}

// Creates the QApplication the widgets need and runs the slots. The moc file is included below
// because a class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(NetDialogsTest)
#include "tst_netdialogs.moc"
