// The device search and the device table, with answers made up by the test.
#include "linktestutil.h"
#include "vsearchthread.h"

#include <vappconfig.h>
#include <vl/wire/search.h>

#include <QMutex>
#include <QNetworkDatagram>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QUdpSocket>

using namespace LinkTest;

namespace {

// One DeviceStatusInfo report held as a value. The equality operator is what lets QCOMPARE and
// QList::contains match whole reports at once.
struct Status {
    QString id, name;
    int status;
    bool operator==(const Status& o) const { return id == o.id && name == o.name && status == o.status; }
};

// Builds a complete, well-formed answer that tests then alter in one place. The fields get
// differing values, so a field copied to the wrong spot in the table shows up as a mismatch in
// answerFillsEntry.
Vl::Wire::VAnswerIpAddress Answer(const char* id, const char* name) {
    Vl::Wire::VAnswerIpAddress a;
    a.header = Vl::Wire::SearchHeader(uint16_t(Vl::Wire::kSearchAnswerLength));
    a.device.setID(id);
    a.device.setDeviceName(name);
    a.device.setMac("00:1a:2b:3c:4d:5e");
    a.device.setMask(0xFFFFFF00);
    a.device.setGateway(0xC0A80101);
    a.device.setVersionNO(0x0100030A, 0x030201);
    a.device.setScreenSize(256, 128);
    a.device.light = 40;
    a.device.setModelType(1);
    a.device.setBootScreenFlag(1);
    a.device.setUDiskSize(4096);
    return a;
}

// The QByteArray constructor copies the bytes, so the result stays valid after the local vector is
// gone.
QByteArray Bytes(const Vl::Wire::VAnswerIpAddress& a) {
    const std::vector<uint8_t> v = a.Encode();
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// A card's UDP socket: answers are sent from it to the PC's search port.
struct Card {
    QUdpSocket socket;
    // The bound address and port become the sender the search sees. The port matters: an answer
    // from the card port and one from any other port are counted differently in the table.
    Card(int offset, quint16 port) { socket.bind(Address(offset), port); }
    // The destination port is read from the settings at each send, so a test that runs its own
    // searcher must store that searcher's port in search_port before sending.
    void Send(const QByteArray& d) { socket.writeDatagram(d, Address(0), VLinkSettings::Get().search_port); }
};

// Adapters the test changes while the search runs.
class MutableAdapters : public VNetworkAdapters {
public:
    // Guards list, which the test edits while a running search may be reading it. Take it around
    // each change made after the search has started.
    QMutex mutex;
    QList<VAdapterInfo> list;
    // Copies the list under the lock, so the caller works on a snapshot that later edits don't
    // touch. An empty list is still reported as a successful read.
    bool Read(QList<VAdapterInfo>* out) override {
        QMutexLocker l(&mutex);
        *out = list;
        return true;
    }
    static VAdapterInfo Adapter(char last, const QHostAddress& ip) {
        VAdapterInfo a;
        a.description = QStringLiteral("test");
        // The explicit length 5 is needed because the literal contains zero bytes and would
        // otherwise end after the first byte. Adapter(1, ...) gives 02 00 00 00 00 01, so last is
        // what tells two adapters apart.
        a.hardware = QByteArray("\x02\x00\x00\x00\x00", 5) + last;
        a.ipv4 << qMakePair(ip.toString(), QStringLiteral("255.255.255.0"));
        return a;
    }
};

}  // namespace

// Qt Test runs the private slots in the order declared, and a slot ending in _data supplies the
// rows for its namesake. The tests share the process-wide VLinkSettings, so one that drives a
// searcher directly and depends on timing or ports first resets them to defaults.
class SearchTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void answerFillsEntry();
    void models_data();
    void models();
    void refreshInPlace();
    void portOfSpecifiedAddressWins();
    void dropsBadAnswers_data();
    void dropsBadAnswers();
    void agesOutOnSchedule_data();
    void agesOutOnSchedule();
    void relayEntries();
    void vanishedAdapterTakesItsEntries();
    void specifiedAddressesAreKeptOnce();
    void searcherInertOnUnusableAddress_data();
    void searcherInertOnUnusableAddress();
    void searcherPeriodsAndRefresh();
    void searcherSilentWhileAutoLogin();
    void searcherBindsOnceItsPortIsFree();
    void searcherHandsOverQueuedAnswersInOrder();
    void searcherKeepsABurstOfAnswers();
    void threeCardsAppearAndAgeOut();

private:
    QList<Status> statuses_;
    QTemporaryDir tmp_;
    // Starts recording the reports of pools, dropping what an earlier test left. The queued
    // connection with this as context runs the lambda in the test's thread, so statuses_ needs no
    // lock, but a report arrives only once events are processed. Tests therefore wait for reports
    // before reading them.
    void Collect(VSearchPools* pools) {
        statuses_.clear();
        connect(
            pools, &VSearchPools::DeviceStatusInfo, this,
            [this](QString id, QString name, int status) {
                statuses_ << Status{id, name, status};
            },
            Qt::QueuedConnection);
    }
};

// Runs once before the other slots, so both variables point into the temporary directory before a
// search or the application settings are first used here.
void SearchTest::initTestCase() {
    qputenv("VL_SETTINGS_FILE", (tmp_.path() + QStringLiteral("/setting.ini")).toLocal8Bit());
    qputenv("VL_APP_DIR", tmp_.path().toLocal8Bit());
}

void SearchTest::answerFillsEntry() {
    // The list does not age while the entry is read, however slow the run.
    Vl::VManualClock clock;
    // The first ageing tick is due at 2000 ms and the manual clock is not moved, so the live
    // counts below can be compared exactly.
    Search search(2000, 6000, &clock);
    Collect(search.pools());
    Card card(1, search.card_port);
    card.Send(Bytes(Answer("Z6-1234567890", "Hall")));
    QVERIFY(search.WaitFor(QStringLiteral("Z6-1234567890")));
    const VDeviceInfo e = search.Entry(QStringLiteral("Z6-1234567890"));
    QCOMPARE(e.name, QStringLiteral("Hall"));
    QCOMPARE(e.ip, Address(1).toString());
    QCOMPARE(e.port, QString::number(search.card_port));
    QCOMPARE(e.local_ip, Address(0).toString());
    QCOMPARE(e.mask, QStringLiteral("255.255.255.0"));
    QCOMPARE(e.gateway, QStringLiteral("192.168.1.1"));
    QCOMPARE(e.mac, QStringLiteral("00:1a:2b:3c:4d:5e"));
    // The raw field is compared by length, 17 characters of text, so the check does not depend on
    // a terminating zero.
    QCOMPARE(QByteArray(e.mac_raw, 17), QByteArray("00:1a:2b:3c:4d:5e"));
    // The answer came from the card port, so it sets live_count and leaves port_live_count at
    // zero. portOfSpecifiedAddressWins covers the opposite case.
    QCOMPARE(e.live_count, 5u);
    QCOMPARE(e.port_live_count, 0u);
    QCOMPARE(e.width, 256u);
    QCOMPARE(e.height, 128u);
    QCOMPARE(e.light, 40u);
    QCOMPARE(e.DravoVersion(), 0x0100030Au);
    // The entry keeps the version's bytes highest first, 01 00 03 0a, whatever the byte order of
    // the machine, while DravoVersion() puts them together as the number 0x0100030A.
    QCOMPARE(QByteArray(reinterpret_cast<const char*>(&e.dravo), 4), QByteArray("\x01\x00\x03\x0a", 4));
    QCOMPARE(e.fpga, 0x030201u);
    QCOMPARE(e.model, QStringLiteral("Z6"));
    QCOMPARE(e.color, QStringLiteral("Full Color"));
    QCOMPARE(e.boot_screen_flag, 1u);
    QCOMPARE(e.usb_size, 4096u);
    QVERIFY(!e.remote);
    // The entry can be in the table before its queued report has been delivered, so the report
    // needs a wait of its own.
    QVERIFY(VlTest::waitUntil([&] { return !statuses_.isEmpty(); }));
    QCOMPARE(statuses_.first(), (Status{QStringLiteral("Z6-1234567890"), QStringLiteral("Hall"), 1}));
}

// type decides the model and colour the colour text, independently. Types 0 and 4 both give Z8;
// colour 0 gives the single and double text, while 1 and 7 both give full colour.
void SearchTest::models_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("colour");
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("color");
    QTest::newRow("0") << 0 << 1 << "Z8"
                       << "Full Color";
    QTest::newRow("1") << 1 << 1 << "Z6"
                       << "Full Color";
    QTest::newRow("2") << 2 << 1 << "J8"
                       << "Full Color";
    QTest::newRow("3") << 3 << 0 << "G8"
                       << "Single & Double Color";
    QTest::newRow("4") << 4 << 7 << "Z8"
                       << "Full Color";
}

void SearchTest::models() {
    QFETCH(int, type);
    QFETCH(int, colour);
    QFETCH(QString, model);
    QFETCH(QString, color);
    Search search;
    Card card(1, search.card_port);
    // The id begins with none of the expected model names, so the model compared below cannot have
    // been taken from it.
    Vl::Wire::VAnswerIpAddress a = Answer("XX-1", "m");
    // The setter names cross over: the model text follows setDeviceType, and the colour text
    // follows setModelType.
    a.device.setDeviceType(type);
    a.device.setModelType(colour);
    card.Send(Bytes(a));
    QVERIFY(search.WaitFor(QStringLiteral("XX-1")));
    QCOMPARE(search.Entry(QStringLiteral("XX-1")).model, model);
    QCOMPARE(search.Entry(QStringLiteral("XX-1")).color, color);
}

// A repeated id updates the existing entry instead of adding one. Name and screen size are taken
// from the new answer, while light and MAC keep the values of the first.
void SearchTest::refreshInPlace() {
    Search search;
    Collect(search.pools());
    Card card(1, search.card_port);
    card.Send(Bytes(Answer("Z8-A", "first")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-A")));
    card.Send(Bytes(Answer("Z8-B", "other")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-B")));
    Vl::Wire::VAnswerIpAddress again = Answer("Z8-A", "first");
    again.device.light = 99;
    again.device.setMac("11:11:11:11:11:11");
    again.device.setScreenSize(64, 32);
    // This answer changes the size but keeps the name, and the one after it changes the name too.
    // The new name marks the point where both have been handled.
    card.Send(Bytes(again));
    again.device.setDeviceName("renamed");
    card.Send(Bytes(again));
    QVERIFY(VlTest::waitUntil(
        [&] { return search.Entry(QStringLiteral("Z8-A")).name == QLatin1String("renamed"); }));
    const VDeviceInfo e = search.Entry(QStringLiteral("Z8-A"));
    QCOMPARE(e.width, 64u);
    QCOMPARE(e.light, 40u);
    QCOMPARE(e.mac, QStringLiteral("00:1a:2b:3c:4d:5e"));
    // The search's thread changes the table, so it stays locked while the entry pointer is in use.
    // Z8-A must still come first: a refresh does not move it behind Z8-B.
    search.pools()->LockDeviceTable();
    QCOMPARE(search.pools()->GetDeviceTable()->first()->id, QStringLiteral("Z8-A"));
    search.pools()->UnLockDeviceTable();
    // The reports come from the search's thread, after the table changed.
    QVERIFY(VlTest::waitUntil([&] { return statuses_.size() >= 3; }));
    // Four answers give three reports. The refresh of Z8-A that kept the name "first" brings none;
    // the rename does.
    QCOMPARE(statuses_, (QList<Status>{{"Z8-A", "first", 1}, {"Z8-B", "other", 1}, {"Z8-A", "renamed", 1}}));
}

// One card answers from two ports. The answer from the other port sets the entry's port and
// port_live_count; the later one from the card port raises live_count but must not replace the
// port.
void SearchTest::portOfSpecifiedAddressWins() {
    Search search;
    // Bound before the second port is looked up, so the free port found on the same address cannot
    // be the card port.
    Card standard(1, search.card_port);
    const quint16 other_port = VlTest::freePort(Address(1));
    Card other(1, other_port);
    other.Send(Bytes(Answer("Z8-P", "p")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-P")));
    VDeviceInfo e = search.Entry(QStringLiteral("Z8-P"));
    QCOMPARE(e.port, QString::number(other_port));
    QCOMPARE(e.live_count, 0u);
    QCOMPARE(e.port_live_count, 50u);
    standard.Send(Bytes(Answer("Z8-P", "p")));
    // The id is already listed, so waiting for it would prove nothing; the changed counter shows
    // that the second answer was handled.
    QVERIFY(VlTest::waitUntil([&] { return search.Entry(QStringLiteral("Z8-P")).live_count == 5; }));
    QCOMPARE(search.Entry(QStringLiteral("Z8-P")).port, QString::number(other_port));
}

// Each row spoils a good answer in one respect, so a row that fails points to the check that let
// it through.
void SearchTest::dropsBadAnswers_data() {
    QTest::addColumn<QByteArray>("datagram");
    const QByteArray good = Bytes(Answer("Z8-BAD", "b"));
    QTest::newRow("shorter than the record") << good.left(408);
    QByteArray disagree = good;
    // Changes the low byte alone. The length word is little-endian and its high byte is already 1,
    // so it now reads 0x0190, which is 400, while the datagram keeps its full size.
    disagree[4] = char(0x90);  // length word 400
    QTest::newRow("length word disagrees") << disagree;
    QTest::newRow("longer than its length word") << good + QByteArray(20, 0);
    QByteArray command = good;
    command[15] = 14;
    QTest::newRow("not an answer") << command;
    QByteArray magic = good;
    magic[0] = 'x';
    QTest::newRow("bad magic") << magic;
    QByteArray type = good;
    type[6] = 2;
    QTest::newRow("bad type") << type;
    QTest::newRow("header only") << good.left(16);
}

// The good answer follows the bad one from the same socket and serves as a marker: once it is
// listed, the bad one has been dealt with. A count of 1 then means that it left no entry.
void SearchTest::dropsBadAnswers() {
    QFETCH(QByteArray, datagram);
    Search search;
    Card card(1, search.card_port);
    card.Send(datagram);
    card.Send(Bytes(Answer("Z8-GOOD", "g")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-GOOD")));
    QCOMPARE(search.Count(), 1);
}

// An answer to the card port keeps an entry for five ageing ticks, one from
// another port for fifty; ticks come 300 ms after the start, then every 400 ms.
void SearchTest::agesOutOnSchedule_data() {
    QTest::addColumn<bool>("card_port");
    QTest::addColumn<int>("gone_at");
    // The fifth tick: 300 + 4 * 400 = 1900 ms.
    QTest::newRow("card port") << true << 300 + 4 * 400;
    // The fiftieth tick: 300 + 49 * 400 = 19900 ms.
    QTest::newRow("other port") << false << 300 + 49 * 400;
}

void SearchTest::agesOutOnSchedule() {
    QFETCH(bool, card_port);
    QFETCH(int, gone_at);
    Vl::VManualClock clock;
    Search search(300, 400, &clock);
    Collect(search.pools());
    Card card(1, card_port ? search.card_port : VlTest::freePort(Address(1)));
    card.Send(Bytes(Answer("Z8-AGE", "a")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-AGE")));
    // Stops 1 ms short of the last tick. For the card port that is 1899 ms, with ticks at 300,
    // 700, 1100 and 1500 behind it, so one of the five lives is left.
    search.Advance(gone_at - 1);
    QCOMPARE(search.Count(), 1);
    search.Advance(1);
    QCOMPARE(search.Count(), 0);
    QVERIFY(VlTest::waitUntil([&] { return statuses_.size() >= 3; }));
    // Index 0 is the report of the arrival. The removal then gives two: status 2 with the entry's
    // id and name, followed by status 0 with both empty.
    QCOMPARE(statuses_.at(1), (Status{"Z8-AGE", "a", 2}));
    QCOMPARE(statuses_.at(2), (Status{"", "", 0}));
}

// An announced entry takes over a searched one with the same id: it becomes remote and loses its
// address. A later answer from the card restores the address but leaves it remote, and it stays
// until it is deleted by id.
void SearchTest::relayEntries() {
    Vl::VManualClock clock;
    Search search(100, 100, &clock);
    Card card(1, search.card_port);
    card.Send(Bytes(Answer("Z8-R", "lan")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-R")));
    const QByteArray announced = Bytes(Answer("Z8-R", "relay"));
    // The call gets a bare pointer with no length, so the buffer must hold a whole answer. The
    // null call after it must leave the table as it is.
    search.pools()->InsertToDeviceList(announced.constData());
    search.pools()->InsertToDeviceList(nullptr);
    VDeviceInfo e = search.Entry(QStringLiteral("Z8-R"));
    QVERIFY(e.remote);
    QCOMPARE(e.ip, QString());
    QCOMPARE(e.port, QString());
    QCOMPARE(e.local_ip, QString());
    QCOMPARE(e.name, QStringLiteral("relay"));
    card.Send(Bytes(Answer("Z8-R", "relay")));
    QVERIFY(VlTest::waitUntil([&] { return !search.Entry(QStringLiteral("Z8-R")).ip.isEmpty(); }));
    QVERIFY(search.Entry(QStringLiteral("Z8-R")).remote);
    // Relay entries are never aged: ten ticks, twice what a searched one lives.
    search.Advance(1000);
    QVERIFY(!search.Entry(QStringLiteral("Z8-R")).id.isEmpty());
    // Neither a null id nor an unknown one may remove anything; the count of 1 checks both calls.
    search.pools()->DeleteFromDeviceList(nullptr);
    search.pools()->DeleteFromDeviceList("Z8-UNKNOWN");
    QCOMPARE(search.Count(), 1);
    search.pools()->DeleteFromDeviceList("Z8-R");
    QCOMPARE(search.Count(), 0);
}

void SearchTest::vanishedAdapterTakesItsEntries() {
    Vl::VManualClock clock;
    Search search(2000, 6000, &clock);  // its own adapter is replaced below before the scan
    // The search is stopped first, then given the new adapters, scan period and clock, and only
    // then started again, so that it begins with all of them in place.
    VSearchPools::Shutdown();
    auto* adapters = new MutableAdapters;
    adapters->list << MutableAdapters::Adapter(1, Address(0)) << MutableAdapters::Adapter(2, Address(5));
    VSearchPools::SetAdapters(adapters);
    // One Advance(200) below therefore brings one scan of the adapters. The clock moves 400 ms in
    // all, too little for an entry to age out, so Z8-TWO goes because its adapter did.
    VLinkSettings::Get().scan_ms = 200;
    Collect(search.pools());
    search.pools()->SetClock(&clock);
    search.pools()->start();
    search.WaitBound();
    // Each adapter's address listens on a socket of its own.
    const auto bound = [] { return UdpBound(Address(5), VLinkSettings::Get().search_port); };
    // A datagram sent to a port nobody has bound is lost, so the socket on Address(5) must be open
    // before the answer goes there.
    QVERIFY(VlTest::waitUntil(bound, 3000));
    Card card(1, search.card_port);
    card.Send(Bytes(Answer("Z8-ONE", "1")));
    // Card::Send goes to Address(0), so this answer is written out by hand to reach the second
    // adapter. The entry's local_ip then names the adapter that heard it.
    card.socket.writeDatagram(Bytes(Answer("Z8-TWO", "2")), Address(5), VLinkSettings::Get().search_port);
    QVERIFY(search.WaitFor(QStringLiteral("Z8-ONE")));
    QVERIFY(search.WaitFor(QStringLiteral("Z8-TWO")));
    QCOMPARE(search.Entry(QStringLiteral("Z8-TWO")).local_ip, Address(5).toString());
    {
        // The inner block releases the mutex before the clock moves. The scan calls Read, which
        // takes the same mutex and would otherwise be left waiting.
        QMutexLocker l(&adapters->mutex);
        adapters->list.removeLast();
    }
    search.Advance(200);
    QCOMPARE(search.Count(), 1);
    QVERIFY(!search.Entry(QStringLiteral("Z8-ONE")).id.isEmpty());
    QVERIFY(VlTest::waitUntil([&] { return statuses_.contains(Status{"Z8-TWO", "2", 2}); }));
    QVERIFY(VlTest::waitUntil([&] { return !bound(); }, 3000));
    // The adapter comes back: its address is searched from again.
    {
        QMutexLocker l(&adapters->mutex);
        adapters->list << MutableAdapters::Adapter(2, Address(5));
    }
    search.Advance(200);
    QVERIFY(VlTest::waitUntil(bound, 3000));
    card.socket.writeDatagram(Bytes(Answer("Z8-TWO", "2")), Address(5), VLinkSettings::Get().search_port);
    QVERIFY(search.WaitFor(QStringLiteral("Z8-TWO")));
}

// Adding the same address and port twice must not double the searches sent there, and a single
// delete must end them.
void SearchTest::specifiedAddressesAreKeptOnce() {
    Vl::VManualClock clock;
    Search search(2000, 6000, &clock);
    const int tick = VLinkSettings::Get().fast_ms;
    QSignalSpy added(search.pools(), &VSearchPools::AddSpecifyAddress);
    Card card(1, search.card_port);
    const QString ip = Address(1).toString(), port = QString::number(search.card_port);
    search.pools()->AddSpecifyIPAndPort(ip, port);
    search.pools()->AddSpecifyIPAndPort(ip, port);
    // The signal is emitted for both calls, so the duplicate is dropped further on, where the
    // addresses are kept.
    QCOMPARE(added.count(), 2);
    // One search per tick reaches the card, not two.
    search.Advance(5 * tick);
    int n = 0;
    while (card.socket.hasPendingDatagrams()) {
        card.socket.receiveDatagram();
        ++n;
    }
    // Five ticks with one datagram each; an address kept twice would give 10.
    QCOMPARE(n, 5);
    search.pools()->DeleteSpecifyIPAndPort(ip, port);
    search.Advance(5 * tick);
    QVERIFY(!card.socket.hasPendingDatagrams());
}

// The first three rows pair an unusable address with a good mask, the last a usable address with
// no mask, so each row has one reason to be refused.
void SearchTest::searcherInertOnUnusableAddress_data() {
    QTest::addColumn<QString>("ip");
    QTest::addColumn<QString>("mask");
    QTest::newRow("loopback") << "127.0.0.1"
                              << "255.0.0.0";
    QTest::newRow("any") << "0.0.0.0"
                         << "255.0.0.0";
    QTest::newRow("empty") << ""
                           << "255.0.0.0";
    QTest::newRow("no mask") << "10.0.0.1"
                             << "";
}

void SearchTest::searcherInertOnUnusableAddress() {
    QFETCH(QString, ip);
    QFETCH(QString, mask);
    VSearchThread t;
    t.SetPorts(VlTest::freePort(Address(0)), 8878);
    t.SetAddress(ip, mask);
    QVERIFY(!t.IsStarted());
    QCOMPARE(t.Period(), 0);
}

// A searcher on its own: fast sends, then slow ones, and one fast phase again.
void SearchTest::searcherPeriodsAndRefresh() {
    VLinkSettings& s = VLinkSettings::Get();
    // The settings object is shared and keeps what earlier tests wrote, so it goes back to
    // defaults before this test sets its own periods.
    s = VLinkSettings();
    s.fast_ms = 10;
    s.slow_ms = 5000;
    // The loopback network's broadcast address, so the searches stay on this machine.
    s.broadcast = QStringLiteral("127.255.255.255");
    Card card(1, VlTest::freePort(Address(1)));
    Vl::VManualClock clock;
    VSearchThread t(&clock);
    t.SetPorts(VlTest::freePort(Address(0)), 8878);
    t.SetAddress(Address(0).toString(), QStringLiteral("255.255.255.0"));
    t.AddSpecifyAddress(Address(1).toString(), QString::number(card.socket.localPort()));
    QCOMPARE(t.Period(), 10);
    // The fast phase lasts 21 sends. After 20 of them, at 200 ms, the period is still 10; the next
    // one, at 210 ms, switches it to 5000.
    clock.Advance(20 * 10);
    QCOMPARE(int(t.SendCount()), 20);
    QCOMPARE(t.Period(), 10);
    clock.Advance(10);
    QCOMPARE(int(t.SendCount()), 21);
    QCOMPARE(t.Period(), 5000);
    clock.Advance(4999);
    QCOMPARE(int(t.SendCount()), 21);
    // Refresh restarts the fast phase and the send count with it, which is why 21 further ticks
    // give 21 again and not 42.
    t.Refresh();
    QCOMPARE(t.Period(), 10);
    clock.Advance(21 * 10);
    QCOMPARE(int(t.SendCount()), 21);
    QCOMPARE(t.Period(), 5000);
    // A second Refresh changes nothing: the extra fast phase has been used and the period stays
    // slow.
    t.Refresh();
    QCOMPARE(t.Period(), 5000);
    int n = 0;
    while (card.socket.hasPendingDatagrams()) {
        QCOMPARE(card.socket.receiveDatagram().data(), t.SearchPacket());
        ++n;
    }
    // The card sees both phases, 21 + 21 datagrams, although SendCount started over in between.
    QCOMPARE(n, 42);
}

void SearchTest::searcherSilentWhileAutoLogin() {
    VLinkSettings& s = VLinkSettings::Get();
    s = VLinkSettings();
    s.fast_ms = 10;
    s.broadcast = QStringLiteral("127.255.255.255");
    // Called ahead of the direct use of s_setting on the next line; the returned instance itself
    // is not needed.
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("AutoLogin"), true);
    Card card(1, VlTest::freePort(Address(1)));
    Vl::VManualClock clock;
    VSearchThread t(&clock);
    t.SetPorts(VlTest::freePort(Address(0)), 8878);
    t.SetAddress(Address(0).toString(), QStringLiteral("255.255.255.0"));
    t.AddSpecifyAddress(Address(1).toString(), QString::number(card.socket.localPort()));
    clock.Advance(20 * 10);
    // The 20 ticks that passed while AutoLogin was set are not counted as sends.
    QCOMPARE(int(t.SendCount()), 0);
    QVERIFY(!card.socket.hasPendingDatagrams());
    // The setting is looked at on each tick, so clearing it lets the very next one send, with no
    // restart. It is also shared by the whole process, and later tests need it off for their
    // searches to go out.
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("AutoLogin"), false);
    clock.Advance(10);
    QCOMPARE(int(t.SendCount()), 1);
    QVERIFY(card.socket.hasPendingDatagrams());
}

// A port taken at start: slow ticks that only retry the bind, then the fast
// phase once the port is free.
void SearchTest::searcherBindsOnceItsPortIsFree() {
    VLinkSettings& s = VLinkSettings::Get();
    s = VLinkSettings();
    s.fast_ms = 10;
    s.slow_ms = 50;
    s.broadcast = QStringLiteral("127.255.255.255");
    const quint16 port = VlTest::freePort(Address(0));
    // On the heap so that it can be deleted halfway through the test, which closes the socket and
    // frees the port.
    auto* taken = new QUdpSocket;
    QVERIFY(taken->bind(Address(0), port));
    Card card(1, VlTest::freePort(Address(1)));
    Vl::VManualClock clock;
    VSearchThread t(&clock);
    t.SetPorts(port, 8878);
    t.SetAddress(Address(0).toString(), QStringLiteral("255.255.255.0"));
    t.AddSpecifyAddress(Address(1).toString(), QString::number(card.socket.localPort()));
    // A failed bind still counts as started: the searcher goes on ticking at the slow period,
    // whereas an unusable address leaves it with period 0.
    QVERIFY(t.IsStarted());
    QCOMPARE(t.Period(), 50);
    clock.Advance(4 * 50);
    QCOMPARE(int(t.SendCount()), 0);
    QVERIFY(!card.socket.hasPendingDatagrams());
    delete taken;
    // The next slow tick, at 250 ms, binds the port, sends the first search in the same step and
    // changes to the fast period. The four ticks before it sent nothing.
    clock.Advance(50);
    QCOMPARE(int(t.SendCount()), 1);
    QCOMPARE(t.Period(), 10);
    QVERIFY(card.socket.hasPendingDatagrams());
    clock.Advance(20 * 10);
    QCOMPARE(int(t.SendCount()), 21);
}

void SearchTest::searcherHandsOverQueuedAnswersInOrder() {
    VLinkSettings::Get() = VLinkSettings();
    const quint16 port = VlTest::freePort(Address(0));
    VLinkSettings::Get().search_port = port;
    Vl::VManualClock clock;  // never moved: the searcher sends nothing
    VSearchThread t(&clock);
    t.SetPorts(port, 8878);
    t.SetAddress(Address(0).toString(), QStringLiteral("255.255.255.0"));
    QStringList ids;
    // A QCOMPARE that fails in here returns from the lambda alone. The id is then not recorded, so
    // the wait below fails as well.
    connect(&t, &VSearchThread::OnRecvPacket, [&](QByteArray answer, QString local, QString, QString) {
        QCOMPARE(local, Address(0).toString());
        // The id text starts at byte 28 of the answer and is read up to its zero byte.
        ids << QString::fromLatin1(answer.constData() + 28);
    });
    Card card(1, VlTest::freePort(Address(1)));
    for (const char* id : {"Z8-1", "Z8-2", "Z8-3"})
        card.Send(Bytes(Answer(id, "q")));
    QVERIFY(VlTest::waitUntil([&] { return ids.size() == 3; }));
    QCOMPARE(ids, (QStringList{"Z8-1", "Z8-2", "Z8-3"}));
}

// Answers of a few hundred cards that arrive before the searcher reads any.
void SearchTest::searcherKeepsABurstOfAnswers() {
    VLinkSettings::Get() = VLinkSettings();
    const quint16 port = VlTest::freePort(Address(0));
    VLinkSettings::Get().search_port = port;
    Vl::VManualClock clock;
    VSearchThread t(&clock);
    t.SetPorts(port, 8878);
    t.SetAddress(Address(0).toString(), QStringLiteral("255.255.255.0"));
    int heard = 0;
    connect(&t, &VSearchThread::OnRecvPacket, [&heard] { ++heard; });
    Card card(1, VlTest::freePort(Address(1)));
    const int burst = 300;
    // No events are processed inside the loop, so all 300 answers pile up in the socket's receive
    // buffer. At more than 408 bytes each that is over 120 kB, which the buffer has to hold,
    // because UDP does not resend what is dropped.
    for (int i = 0; i < burst; ++i)
        card.Send(Bytes(Answer(qPrintable(QStringLiteral("Z8-%1").arg(i)), "q")));
    QVERIFY(VlTest::waitUntil([&] { return heard == burst; }, 3000));
}

// Three simulated cards found by the first search, gone on schedule once stopped.
void SearchTest::threeCardsAppearAndAgeOut() {
    Vl::VManualClock clock;
    Search search(300, 300, &clock);
    // Declared before the cards, so it is destroyed after them and their directories outlast them.
    QTemporaryDir roots;
    FakeCard cards[3];
    for (int i = 0; i < 3; ++i)
        QVERIFY(cards[i].Launch(search, 1 + i, QStringLiteral("Z8-SIM-%1").arg(i),
                                roots.path() + QStringLiteral("/%1").arg(i)));
    for (FakeCard& c : cards)
        search.pools()->AddSpecifyIPAndPort(c.address.toString(), QString::number(search.card_port));
    // Moves the clock to the first search. The cards answer in real time, so the wait that follows
    // leaves the clock where it is.
    search.Advance(VLinkSettings::Get().fast_ms);
    QVERIFY(VlTest::waitUntil([&] { return search.Count() == 3; }, 3000));
    // The searches go on as the clock moves, and a card still running would answer them and renew
    // its entry.
    for (FakeCard& c : cards)
        c.child.stop();
    // Answered at 100 ms: the fifth ageing tick, at 1500 ms, removes them.
    search.Advance(1399);
    // At 100 + 1399 = 1499 ms the ticks at 300, 600, 900 and 1200 have passed, four of the five an
    // entry survives on.
    QCOMPARE(search.Count(), 3);
    search.Advance(1);
    QCOMPARE(search.Count(), 0);
}

// Supplies a main with a QCoreApplication, which the sockets and queued reports need for event
// handling, but without any GUI.
QTEST_GUILESS_MAIN(SearchTest)
#include "tst_search.moc"
