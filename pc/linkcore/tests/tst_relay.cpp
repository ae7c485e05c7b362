// Sending through the relay: the card's real control server and the PC's
// relay client meet at the relay stand-in on loopback.
#include "linktestutil.h"
#include "relaystandin.h"
#include "remoteservices.h"
#include "vfilelockvector.h"
#include "vappconfig.h"
#include "vicom.h"

#include <QCryptographicHash>
#include <QSettings>
#include <QSignalSpy>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QScopeGuard>

#include <algorithm>

#include <signal.h>

#include "vl/wire/bytes.h"
#include "vl/wire/relay.h"
#include "vl/wire/search.h"
#include "vl/wire/transfer.h"

using namespace LinkTest;

namespace {

const char kUser[] = "alice";
const QByteArray kPassword("secret");

QByteArray Digest(const QByteArray& password) {
    return QCryptographicHash::hash(password, QCryptographicHash::Md5);
}

// A card whose control server logs in to the relay at relayPort.
struct RelayedCard {
    std::unique_ptr<VlTest::TempCardRoot> root;
    VlTest::PtyPair pty;
    VlTest::Child child;

    bool Launch(int offset, const QString& id, quint16 relayPort) {
        root.reset(new VlTest::TempCardRoot(id));
        const QHostAddress address = Address(offset);
        const QString a = address.toString();
        root->setSetting(QStringLiteral("net_interface"), QStringLiteral("lo"));
        root->setSetting(QStringLiteral("bind_address"), a);
        root->setSetting(QStringLiteral("tcp_port"), QString::number(VlTest::freePort(address)));
        root->setSetting(QStringLiteral("udp_port"), QString::number(VlTest::freePort(address)));
        root->setSetting(QStringLiteral("watchdog_address"), a);
        root->setSetting(QStringLiteral("watchdog_port"), QString::number(VlTest::freePort(address)));
        root->setSetting(QStringLiteral("relay_retry_seconds"), QStringLiteral("1"));
        WriteFile(root->cardPath(QStringLiteral("/home/root/dravo_data/remote_server")),
                  QStringLiteral("ip=%1\nport=%2\nusername=%3\n")
                      .arg(Address(0).toString())
                      .arg(relayPort)
                      .arg(kUser)
                      .toUtf8());
        return pty.linkAs(root->cardPath(QStringLiteral("/dev/ttyO0"))) &&
               child.start(VlTest::binary(QStringLiteral("server")), {},
                           VlTest::cardEnvironment(root->path())) &&
               child.waitForOutput("Wait for Accept Client.", 5000);
    }
    QString Factory(const QString& name) const {
        return root->cardPath(QStringLiteral("/home/root/dravo_data/factory/") + name);
    }
};

// What one send reported besides its code.
struct Reports {
    QList<int> progress;
    QStringList faults;
};

int Send(VICom& com, const QString& folder, int timeout_ms = 60000, Reports* reports = nullptr) {
    int code = -1;
    QList<QMetaObject::Connection> c;
    c << QObject::connect(&com, &VICom::OnSendStatus, [&](VICom* self, int r) {
        code = r;
        self->Reset();
    });
    if (reports) {
        c << QObject::connect(&com, qOverload<VICom*, int>(&VICom::SetProcess),
                              [reports](VICom*, int p) { reports->progress << p; });
        c << QObject::connect(&com, &VICom::Fault,
                              [reports](VICom*, const QString& f) { reports->faults << f; });
    }
    com.SendFile(folder, QString());
    VlTest::waitUntil([&] { return code != -1; }, timeout_ms);
    for (const auto& one : c)
        QObject::disconnect(one);
    return code;
}

// The blocks of the data requests in the relay's log since line from.
QList<int> Blocks(const QStringList& log, int from) {
    QList<int> blocks;
    for (int i = from; i < log.size(); ++i) {
        const int at = log[i].indexOf(QLatin1String(" block "));
        if (log[i].startsWith(QLatin1String("tunnel to")) && at > 0)
            blocks << log[i].mid(at + 7).toInt();
    }
    return blocks;
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

QByteArray Pattern(int size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 13 + (i >> 11));
    return b;
}

}  // namespace

class RelayTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void logInResults_data();
    void logInResults();
    void storedLogIn_data();
    void storedLogIn();
    void cutSendResumes();
    void commandToCardGoneFailsAtOnce();
    void staleAnswerIsNotTakenForTheNext();
    void stoppedCardIsNotLeftLocked();
    void cardHeldByAnotherSendSaysSo();
    void folderUnlikeItsRecord_data();
    void folderUnlikeItsRecord();

private:
    bool StartClient(const QByteArray& digest, QList<int>* codes = nullptr);

    std::unique_ptr<QTemporaryDir> tmp_;
    std::unique_ptr<VlTest::RelayStandIn> relay_;
    std::unique_ptr<Search> search_;
    QString folder_;
    VLinkSettings kept_;  // as each test found them
};

void RelayTest::initTestCase() {
    if (!QFile::exists(VlTest::binary(QStringLiteral("server"))))
        QSKIP("the control server is not built");
}

void RelayTest::init() {
    tmp_.reset(new QTemporaryDir);
    const QString app = tmp_->path() + QStringLiteral("/app/");
    folder_ = tmp_->path() + QStringLiteral("/send");
    QDir().mkpath(app + QStringLiteral("outputpath"));
    qputenv("VL_APP_DIR", app.toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (tmp_->path() + QStringLiteral("/setting.ini")).toLocal8Bit());
    search_.reset(new Search);
    kept_ = VLinkSettings::Get();
    relay_.reset(new VlTest::RelayStandIn);
    relay_->setUsers({{QString::fromLatin1(kUser), Digest(kPassword)}});
    QVERIFY(relay_->listen(Address(0)));
}

void RelayTest::cleanup() {
    RemoteServices::Shutdown();
    relay_.reset();
    search_.reset();
    // A wait shortened for one test would cut the next one's sends short.
    QCOMPARE(VLinkSettings::Get().relay_timeout_ms, kept_.relay_timeout_ms);
    QCOMPARE(VLinkSettings::Get().timeout_ms, kept_.timeout_ms);
}

bool RelayTest::StartClient(const QByteArray& digest, QList<int>* codes) {
    RemoteServices* rs = RemoteServices::GetInstance();
    if (codes)
        connect(rs, &RemoteServices::ConnectBack, this,
                [codes](RemoteServices::ErrorCode c) { codes->append(c); });
    rs->start();
    rs->SetServerIPAddr(Address(0).toString(), relay_->port());
    rs->SetUserParam(QString::fromLatin1(kUser), digest);
    rs->ConnectToServered();
    return true;
}

void RelayTest::logInResults_data() {
    QTest::addColumn<QByteArray>("digest");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("accepted") << Digest(kPassword) << QList<int>{0};
    QTest::newRow("wrong digest") << Digest("guess") << QList<int>{7, 6};
    QTest::newRow("no digest") << QByteArray() << QList<int>{6};
}

void RelayTest::logInResults() {
    QFETCH(QByteArray, digest);
    QFETCH(QList<int>, codes);
    QList<int> got;
    StartClient(digest, &got);
    QVERIFY(VlTest::waitUntil([&] { return got.size() >= codes.size(); }, 5000));
    QCOMPARE(got, codes);
    // The digest stands for the password: it appears in no log line.
    for (const QString& line : relay_->log())
        QVERIFY(!line.contains(QString::fromLatin1(digest.toHex())));
}

void RelayTest::storedLogIn_data() {
    QTest::addColumn<bool>("automatic");
    QTest::addColumn<bool>("withServer");
    QTest::addColumn<QList<int>>("codes");
    QTest::newRow("automatic log-in") << true << true << QList<int>{0};
    QTest::newRow("off") << false << true << QList<int>{};
    QTest::newRow("no server stored") << true << false << QList<int>{3};
}

void RelayTest::storedLogIn() {
    // The keys the editor's system settings write.
    QFETCH(bool, automatic);
    QFETCH(bool, withServer);
    QFETCH(QList<int>, codes);
    Vl::VAppConfig::instance();
    QSettings* s = Vl::VAppConfig::s_setting;
    s->setValue(QStringLiteral("AutoLogin"), automatic);
    s->setValue(QStringLiteral("UserName"), QString::fromLatin1(kUser));
    s->setValue(QStringLiteral("Password"), Digest(kPassword));
    s->setValue(QStringLiteral("Server"), withServer ? Address(0).toString() : QString());
    s->setValue(QStringLiteral("ServerPort"), relay_->port());
    QList<int> got;
    connect(RemoteServices::GetInstance(), &RemoteServices::ConnectBack, this,
            [&got](RemoteServices::ErrorCode c) { got.append(c); });
    QCOMPARE(StartRelayFromSettings(), automatic);
    if (codes.isEmpty()) {
        QVERIFY(!RemoteServices::GetInstance()->isRunning());
        return;
    }
    QVERIFY(VlTest::waitUntil([&] { return got.size() >= codes.size(); }, 5000));
    QCOMPARE(got, codes);
}

void RelayTest::cutSendResumes() {
    const QString id = QStringLiteral("Z6-0000000031");
    RelayedCard card;
    QVERIFY(card.Launch(1, id, relay_->port()));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));
    QVERIFY(search_->Entry(id).remote);

    // A first program plays.
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(30000, 1));
    VICom com;
    com.set_id(id);
    QCOMPARE(Send(com, folder_), 10);
    const QByteArray oldConfig = Read(card.Factory(QStringLiteral("config.qvx")));
    QCOMPARE(Read(card.Factory(QStringLiteral("page.png"))), Read(folder_ + QStringLiteral("/page.png")));

    // A new one with a large file; the relay cuts the card off in its middle.
    QDir(folder_).removeRecursively();
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/sub/big.bin"), Pattern(300 * 8192 + 100, 5));
    const int from = relay_->log().size();
    relay_->cutCardAfter(120);
    QCOMPARE(Send(com, folder_), 6);
    QCOMPARE(Read(card.Factory(QStringLiteral("config.qvx"))), oldConfig);
    QVERIFY(!QFile::exists(card.Factory(QStringLiteral("sub/big.bin"))));
    const QList<int> before = Blocks(relay_->log(), from);
    QVERIFY(!before.isEmpty());

    // The card comes back; the next send goes on where both sides agree.
    QVERIFY(search_->WaitFor(id, 10000));
    const int resumeFrom = relay_->log().size();
    QCOMPARE(Send(com, folder_), 10);
    const QList<int> after = Blocks(relay_->log(), resumeFrom);
    QVERIFY(!after.isEmpty());
    // The resumed file goes on with the first block the card lacks: the cut
    // one again at most, never one it had.
    QVERIFY2(after.first() == before.last() || after.first() == before.last() + 1,
             qPrintable(QStringLiteral("%1 after %2").arg(after.first()).arg(before.last())));
    QCOMPARE(after.last(), 300);
    for (int i = 1; i < after.size(); ++i)
        QCOMPARE(after[i], after[i - 1] + 1);
    QCOMPARE(Read(card.Factory(QStringLiteral("sub/big.bin"))),
             Read(folder_ + QStringLiteral("/sub/big.bin")));
    QCOMPARE(Read(card.Factory(QStringLiteral("config.qvx"))), Read(folder_ + QStringLiteral("/config.qvx")));
    if (QFile::exists(card.Factory(QStringLiteral("page.png"))))
        qWarning().noquote() << card.child.output() << relay_->log().join('\n');
    QVERIFY(!QFile::exists(card.Factory(QStringLiteral("page.png"))));
}

void RelayTest::commandToCardGoneFailsAtOnce() {
    // A send can be between two commands when its card logs off; its next
    // command must fail then, not wait the whole command timeout for an
    // answer the relay never forwards.
    const QString id = QStringLiteral("Z6-0000000032");
    RelayedCard card;
    QVERIFY(card.Launch(2, id, relay_->port()));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));
    card.child.stop();
    QVERIFY(VlTest::waitUntil([&] { return search_->Entry(id).id.isEmpty(); }, 10000));

    auto* session = new RemoteSession(id.toLatin1());
    session->Ref();  // the command's own reference
    qint32 length = 0;
    bool answered = false;
    RemoteServices* rs = RemoteServices::GetInstance();
    connect(rs, &RemoteServices::RecvPacket, this, [&](RemoteSession* s) {
        if (s == session) {
            answered = true;
            length = s->receive_length;
        }
    });
    const int from = relay_->log().size();
    const std::vector<uint8_t> command =
        Vl::Wire::EncodeTunnelRequest(id.toStdString(), Vl::Wire::kTunAskLock);
    rs->PostRemoteSession(session,
                          QByteArray(reinterpret_cast<const char*>(command.data()), int(command.size())));
    QVERIFY(VlTest::waitUntil([&] { return answered; }, 5000));
    QCOMPARE(length, -1);
    QCOMPARE(relay_->log().mid(from).filter(id), QStringList());
    RemoteSession::Release(session);
}

void RelayTest::staleAnswerIsNotTakenForTheNext() {
    // A command written just before its card's link dropped can reach the
    // card on its next link, and the card answers it there. That answer must
    // not be taken for the answer to the next send's first command. The card
    // here is a bare link that answers as the test says.
    using namespace Vl::Wire;
    const QString id = QStringLiteral("Z6-0000000033");
    QTcpSocket card;
    card.connectToHost(Address(0), relay_->port());
    QVERIFY(card.waitForConnected(5000));
    card.write(QByteArray(1, char(kRelayMarkCard)));
    card.write(Bytes(EncodeDeviceLogIn(kUser, id.toStdString())));
    QVERIFY(VlTest::waitUntil([&] { return card.bytesAvailable() > 0; }, 5000));
    card.readAll();
    VAnswerIpAddress a;
    a.device.setID(id.toLatin1().constData());
    std::vector<uint8_t> answer = a.Encode();
    std::fill(answer.begin(), answer.begin() + kProtocolHeaderLength, 0);
    PutU16(answer.data() + 4, uint16_t(kSearchAnswerLength));
    card.write(Bytes(EncodeDeviceParam(id.toStdString(), answer)));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));

    auto* session = new RemoteSession(id.toLatin1());
    session->Ref();  // the command's own reference
    QList<QByteArray> received;
    connect(RemoteServices::GetInstance(), &RemoteServices::RecvPacket, this, [&](RemoteSession* s) {
        if (s == session)
            received << s->receive.left(s->receive_length);
    });
    RemoteServices::GetInstance()->PostRemoteSession(
        session, Bytes(EncodeTunnelRequest(id.toStdString(), kTunAskLock)));
    QVERIFY(VlTest::waitUntil(
        [&] { return card.bytesAvailable() >= qint64(kTunnelHeaderLength + kPacketHeaderLength); }, 5000));
    card.readAll();
    card.write(Bytes(EncodeTunnelStatus(id.toStdString(), kTunCleanProgramBack, 2)));  // the earlier send's
    card.write(Bytes(EncodeTunnelStatus(id.toStdString(), kTunAskLockBack, 1)));
    QVERIFY(VlTest::waitUntil([&] { return !received.isEmpty(); }, 5000));
    QCOMPARE(received.size(), 1);
    const QByteArray& got = received.first();
    QVERIFY(got.size() >= int(kTunnelHeaderLength + 8));
    QCOMPARE(GetU32(reinterpret_cast<const uint8_t*>(got.constData()) + kTunnelHeaderLength + 4),
             uint32_t(kTunAskLockBack));
    RemoteSession::Release(session);
}

void RelayTest::stoppedCardIsNotLeftLocked() {
    // The card's server stops past the time the PC waits for an answer, with
    // the send's lock request on its way; the PC gives up. When the card
    // goes on, it takes that request: the PC has released the lock it may
    // get, and the next send goes through.
    const QString id = QStringLiteral("Z6-0000000034");
    RelayedCard card;
    QVERIFY(card.Launch(4, id, relay_->port()));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));
    // Short for the stopped card only: the next send waits as long as usual.
    int& timeout = VLinkSettings::Get().relay_timeout_ms;
    const int wait = timeout;
    timeout = 1500;
    const auto restore = qScopeGuard([&timeout, wait] { timeout = wait; });
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(20000, 2));
    const qint64 pid = card.child.process().processId();
    QVERIFY(kill(pid_t(pid), SIGSTOP) == 0);
    auto resume = qScopeGuard([pid] { kill(pid_t(pid), SIGCONT); });
    VICom com;
    com.set_id(id);
    Reports first;
    QCOMPARE(Send(com, folder_, 20000, &first), 6);
    timeout = wait;
    resume.dismiss();
    QVERIFY(kill(pid_t(pid), SIGCONT) == 0);
    // The card has taken the request, and its answer has come back.
    QVERIFY(card.child.waitForOutput("deviceContext->lockFlag: 0", 10000));
    const QString answer = QStringLiteral("tunnel from %1 command 15").arg(id);
    QVERIFY(VlTest::waitUntil([&] { return !relay_->log().filter(answer).isEmpty(); }, 10000));
    QCOMPARE(Send(com, folder_), 10);
    QCOMPARE(first.faults, QStringList{QStringLiteral("No answer from the card within 1.5 s.")});
    QCOMPARE(Read(card.Factory(QStringLiteral("page.png"))), Read(folder_ + QStringLiteral("/page.png")));
    // The card took the stale request, and the release behind it.
    const QByteArray log = card.child.output();
    const int stale = log.indexOf("deviceContext->lockFlag: 0");
    QVERIFY(stale >= 0);
    QVERIFY(log.indexOf("unlock device", stale) > stale);
}

// Another send holds the card's lock (taken here by a bare request that is
// never released, as a PC that died mid-send leaves it): the send is told
// the card is occupied, and why, and when such a lock goes.
void RelayTest::cardHeldByAnotherSendSaysSo() {
    using namespace Vl::Wire;
    const QString id = QStringLiteral("Z6-0000000036");
    RelayedCard card;
    QVERIFY(card.Launch(6, id, relay_->port()));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));
    auto* session = new RemoteSession(id.toLatin1());
    session->Ref();  // the command's own reference
    int status = -1;
    RemoteServices* rs = RemoteServices::GetInstance();
    connect(rs, &RemoteServices::RecvPacket, this, [&](RemoteSession* s) {
        VTunnelView answer;
        if (s == session && s->receive_length > 0 &&
            DecodeTunnel(reinterpret_cast<const uint8_t*>(s->receive.constData()), size_t(s->receive_length),
                         &answer)) {
            uint32_t v = 0;
            status = answer.command == kTunAskLockBack && DecodeTunnelStatus(answer, &v) ? int(v) : 0;
        }
    });
    rs->PostRemoteSession(session, Bytes(EncodeTunnelRequest(id.toStdString(), kTunAskLock)));
    QVERIFY(VlTest::waitUntil([&] { return status != -1; }, 10000));
    QCOMPARE(status, 1);

    WriteScreen(folder_);
    VICom com;
    com.set_id(id);
    Reports reports;
    QCOMPARE(Send(com, folder_, 20000, &reports), 3);
    QCOMPARE(reports.faults, QStringList{QStringLiteral("Another send holds the card; if that PC went away, "
                                                        "the card frees itself within 120 s.")});
    RemoteSession::Release(session);
}

// The folder gained a file after its total was recorded, and may name a
// video this PC does not hold: the progress never passes 100, and a file
// missing here is named.
void RelayTest::folderUnlikeItsRecord_data() {
    QTest::addColumn<QString>("video");  // a video the program names, missing here ("" none)
    QTest::addColumn<int>("code");
    QTest::newRow("a file more than recorded") << "" << 10;
    QTest::newRow("a video missing on this PC") << "gone.mp4" << 9;
}

void RelayTest::folderUnlikeItsRecord() {
    QFETCH(QString, video);
    QFETCH(int, code);
    const QString id = QStringLiteral("Z6-0000000035");
    RelayedCard card;
    QVERIFY(card.Launch(5, id, relay_->port()));
    StartClient(Digest(kPassword));
    QVERIFY(search_->WaitFor(id, 10000));
    WriteScreen(folder_, video.isEmpty() ? QList<QStringList>{} : QList<QStringList>{{video}},
                QStringLiteral("100"));
    WriteFile(folder_ + QStringLiteral("/added.bin"), Pattern(50000, 3));
    VICom com;
    com.set_id(id);
    Reports reports;
    QCOMPARE(Send(com, folder_, 60000, &reports), code);
    if (!reports.progress.isEmpty())
        QVERIFY(*std::max_element(reports.progress.begin(), reports.progress.end()) <= 100);
    if (video.isEmpty()) {
        QCOMPARE(reports.progress.last(), 100);
        QCOMPARE(reports.faults, QStringList());
    } else {
        const QString path =
            QDir::cleanPath(Vl::VAppConfig::AppDir() + QStringLiteral("/outputpath/") + video);
        QCOMPARE(reports.faults,
                 QStringList{QStringLiteral("The video %1 that the program names is missing on "
                                            "this PC.")
                                 .arg(QDir::toNativeSeparators(path))});
    }
}

QTEST_GUILESS_MAIN(RelayTest)
#include "tst_relay.moc"
