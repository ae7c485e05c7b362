// The cluster-send dialog with a card only the relay reaches: the card's
// real control server and the relay stand-in on loopback. A large program is
// cut off by the relay, the old program stays, and the next send resumes.
// With VL_SHOT_DIR set, the dialog is saved as PNGs during and after a send.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <memory>

#include "relaystandin.h"
#include "remoteservices.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vsearchpools.h"
#include "vsendqueue.h"
#include "vxmldataaccess.h"

namespace {

const char kId[] = "Z6-0000000041";

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// Runs the event loop until pred() holds or ms pass. The relay stand-in
// lives in this thread: it forwards only while the loop runs, so this waits
// in the loop rather than between polls.
template <typename Pred>
bool Await(Pred pred, int ms) {
    if (pred())
        return true;
    QEventLoop loop;
    QTimer check;
    QObject::connect(&check, &QTimer::timeout, &loop, [&] {
        if (pred())
            loop.quit();
    });
    QTimer::singleShot(ms, &loop, &QEventLoop::quit);
    check.start(20);
    loop.exec();
    return pred();
}

void Shot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
    if (!dir.isEmpty())
        w->grab().save(dir + QLatin1Char('/') + name);
}

}  // namespace

// Stands in for the editor host: the screen file, a text page and the
// background music of the program.
class RelayHost : public QObject {
    Q_OBJECT
public:
    QTemporaryDir root;
    QByteArray music;
public slots:
    void Prepare(QList<Vl::VNode*>& screens) {
        for (Vl::VNode* screen : screens) {
            const QString folder = root.path() + QStringLiteral("/send");
            QDir().mkpath(folder + QStringLiteral("/sub"));
            Vl::VXmlDataAccess().Write(screen, folder + QStringLiteral("/config.qvx"));
            // Closed before the dialog hears of it: it reads the folder at once.
            QFile page(folder + QStringLiteral("/sub/image.png"));
            page.open(QIODevice::WriteOnly);
            page.write(QByteArray(5000, 'p'));
            page.close();
            QFile mp3(folder + QStringLiteral("/music.mp3"));
            mp3.open(QIODevice::WriteOnly);
            mp3.write(music);
            mp3.close();
            emit Ready(screen, folder);
        }
    }
signals:
    void Ready(Vl::VNode* screen, const QString& folder);
};

class TstLinkuiRelay : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void relayedRowCutAndResumed();

private:
    std::unique_ptr<VlTest::TempCardRoot> root_;
    VlTest::PtyPair pty_;
    VlTest::Child server_;
    std::unique_ptr<VlTest::RelayStandIn> relay_;
    QTemporaryDir app_;
};

void TstLinkuiRelay::initTestCase() {
    if (!QFile::exists(VlTest::binary(QStringLiteral("server"))))
        QSKIP("the control server is not built");
    const QHostAddress pc = VlTest::uniqueLoopbackAddress();
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    qputenv("VL_LINK_ADAPTERS", (pc.toString() + "/255.255.255.255").toLatin1());
    qputenv("VL_LINK_BROADCAST", pc.toString().toLatin1());
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(pc)));
    relay_.reset(new VlTest::RelayStandIn);
    relay_->setUsers({{QStringLiteral("carol"), QCryptographicHash::hash("pw", QCryptographicHash::Md5)}});
    QVERIFY(relay_->listen(pc));

    // The card: reachable only through the relay (it hears no search).
    root_.reset(new VlTest::TempCardRoot(QString::fromLatin1(kId)));
    root_->setSetting("net_interface", "lo");
    root_->setSetting("bind_address", pc.toString());
    root_->setSetting("tcp_port", QString::number(VlTest::freePort(pc)));
    root_->setSetting("udp_port", QString::number(VlTest::freePort(pc)));
    root_->setSetting("watchdog_address", pc.toString());
    root_->setSetting("watchdog_port", QString::number(VlTest::freePort(pc)));
    root_->setSetting("relay_retry_seconds", "1");
    QFile address(root_->cardPath("/home/root/dravo_data/remote_server"));
    QVERIFY(address.open(QIODevice::WriteOnly));
    address.write(
        QStringLiteral("ip=%1\nport=%2\nusername=carol\n").arg(pc.toString()).arg(relay_->port()).toUtf8());
    address.close();
    QVERIFY(pty_.linkAs(root_->cardPath("/dev/ttyO0")));
    QVERIFY(server_.start(VlTest::binary("server"), {}, VlTest::cardEnvironment(root_->path())));
    QVERIFY(server_.waitForOutput("Wait for Accept Client."));

    VSearchPools::GetInstance()->start();
    QString error;
    QFile pw(app_.path() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("pw\n");
    pw.close();
    QVERIFY(StartRelayClient(pc.toString() + ":" + QString::number(relay_->port()), "carol", pw.fileName(),
                             &error));
}

void TstLinkuiRelay::cleanupTestCase() {
    RemoteServices::Shutdown();
    VSearchPools::Shutdown();
}

void TstLinkuiRelay::relayedRowCutAndResumed() {
    const auto relayed = [] {
        VSearchPools* pools = VSearchPools::GetInstance();
        pools->LockDeviceTable();
        bool found = false;
        for (const VDeviceInfo* e : *pools->GetDeviceTable())
            found = found || (e->id == QLatin1String(kId) && e->remote);
        pools->UnLockDeviceTable();
        return found;
    };
    QVERIFY(Await(relayed, 10000));

    QList<Vl::VNode*> screens;
    auto* screen = new Vl::VNode(Vl::EN_Screen, 0);
    screen->SetAttribute("name", "lobby");
    screen->SetAttribute("DeviceModel", "Z6");
    screen->SetAttribute("width", "64");
    screen->SetAttribute("height", "32");
    auto* list = new Vl::VList("communication");
    Vl::VList::Item* item = list->AddItem();
    item->insert("id", kId);
    item->insert("name", "roof sign");
    screen->SetList("communication", list);
    screens << screen;
    RelayHost host;
    host.music = QByteArray(100 << 20, Qt::Uninitialized);
    for (int i = 0; i < host.music.size(); i += 4096)
        host.music[i] = char(i >> 12);

    VDeviceDirectory directory;
    VClusterSend dialog(&directory);
    dialog.setAttribute(Qt::WA_DeleteOnClose, false);
    dialog.set_nodes(&screens);
    connect(&dialog, &VClusterSend::AskSendReady, &host, &RelayHost::Prepare);
    connect(&host, &RelayHost::Ready, dialog.queue(), [&dialog](Vl::VNode* screen, const QString& folder) {
        dialog.queue()->ScreenReady(0, folder, screen->GetAttribute("DeviceModel"));
    });
    dialog.show();
    // The binding dialog lists the relayed card like any other.
    auto* bind = dialog.findChild<QPushButton*>(QStringLiteral("bind_devices"));
    QVERIFY(bind);
    bind->click();
    QVERIFY(VlTest::waitUntil([&] { return dialog.binding_dialog() != nullptr; }, 5000));
    QCoreApplication::processEvents();
    Shot(dialog.binding_dialog(), "binding-dialog.png");
    dialog.binding_dialog()->close();

    // More than 8916 blocks of the music reach the card, then its link is cut.
    relay_->cutCardAfter(9100);
    dialog.SelectAll();
    dialog.Send();
    QVERIFY(Await([&] { return dialog.RowStatus().value(0).progress >= 40; }, 60000));
    Shot(&dialog, "cluster-send-during.png");
    QVERIFY(Await([&] { return dialog.running_count() == 0; }, 120000));
    // The row gives the result's own text, then why the send gave up, once.
    QCOMPARE(dialog.RowStatus().value(0).message,
             QStringLiteral("Device Disconnect: Recv Data Fail! The card left the relay server."));
    const QString factory = root_->cardPath("/home/root/dravo_data/factory");
    QVERIFY(!QFile::exists(factory + "/music.mp3"));
    QVERIFY(Await(relayed, 10000));
    const int from = relay_->log().size();
    dialog.Send();
    QVERIFY(Await([&] { return dialog.running_count() == 0 && dialog.pending_count() == 0; }, 120000));
    QCOMPARE(dialog.RowStatus().value(0).message, QStringLiteral("Send Success!"));
    Shot(&dialog, "cluster-send-after.png");
    // Only the blocks the card lacked went out again.
    // One copy of the log: indexing a fresh copy each time copies it whole.
    const QStringList log = relay_->log();
    int blocks = 0;
    for (int i = from; i < log.size(); ++i)
        blocks += log[i].contains(QLatin1String(" block "));
    QVERIFY2(blocks < (100 << 20) / 8192 - 8916, qPrintable(QString::number(blocks)));
    const QString send = host.root.path() + "/send";
    for (const char* f : {"config.qvx", "music.mp3", "sub/image.png"})
        QVERIFY2(Read(factory + "/" + f) == Read(send + "/" + f), f);
    QCOMPARE(QDir(factory).entryList(QDir::Files | QDir::NoDotAndDotDot).size(), 2);
    qDeleteAll(screens);
}

QTEST_MAIN(TstLinkuiRelay)
#include "tst_linkui_relay.moc"
