// vl-relayfleet: many cards behind the relay stand-in, one PC reaching them
// all through it: the device table fills from the relay's announcements,
// then the relay cuts every card's link and the table must list them all
// again once they are back, then every card gets a program of its own, six
// sends at a time as the cluster send runs them.
//
//   vl-relayfleet [--cards N] [--program-kib K] [--cut-during]
//
// The cards are real control servers on temporary card roots, in a child
// process of this program (which starts them and keeps their serial ports),
// the relay stand-in is vl-relay, so this process holds the PC's side
// alone. Prints the figures and exits 1 unless the table listed every card,
// every send ended "Send Success!" and every card's folder holds its own
// program byte for byte. With --cut-during every card's link is also cut
// while sends are under way: the sends cut must fail, not hang or claim
// success, and each succeeds when sent once more.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QRegularExpression>
#include <QSet>
#include <QSocketNotifier>
#include <QTemporaryDir>

#include <cstdio>
#include <functional>
#include <memory>
#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <unistd.h>

#include "fleetfigures.h"
#include "remoteservices.h"
#include "serverkit.h"
#include "vicom.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"

namespace {

constexpr char kUser[] = "fleet";
constexpr int kAtOnce = 6;  // the cluster send's limit
constexpr char kFactory[] = "/home/root/dravo_data/factory/";

QString CardId(int i) { return QStringLiteral("Z6-%1").arg(i + 1, 10, 10, QLatin1Char('0')); }

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The cards' side: one control server per card, logged in to the relay.
int g_stopPipe[2] = {-1, -1};

// A stop asked for by signal ends the event loop, so that every server is
// stopped on the way out instead of being left behind.
void AskStop(int) {
    const char c = 0;
    (void)!write(g_stopPipe[1], &c, 1);
}

int Serve(int cards, const QString& relayAddress, quint16 relayPort) {
    if (pipe2(g_stopPipe, O_CLOEXEC) != 0)
        return 1;
    signal(SIGTERM, AskStop);
    signal(SIGINT, AskStop);
    // Also when the driver dies without a word.
    prctl(PR_SET_PDEATHSIG, SIGTERM);
    if (qEnvironmentVariableIsEmpty("VL_BIN_DIR"))
        qputenv("VL_BIN_DIR", QCoreApplication::applicationDirPath().toLocal8Bit());
    std::vector<std::unique_ptr<ServerKit>> kits;
    for (int i = 0; i < cards; ++i) {
        auto kit = std::make_unique<ServerKit>();
        kit->root().setSetting("relay_retry_seconds", "1");
        const QByteArray remote = QStringLiteral("ip=%1\nport=%2\nusername=%3\n")
                                      .arg(relayAddress)
                                      .arg(relayPort)
                                      .arg(kUser)
                                      .toLatin1();
        if (!WriteFile(kit->cardPath("/usr/share/id/config"), CardId(i).toLatin1()) ||
            !WriteFile(kit->cardPath("/home/root/dravo_data/remote_server"), remote) || !kit->start()) {
            printf("card %d did not start: %s\n", i + 1, kit->output().constData());
            return 1;
        }
        printf("card %s %s\n", qPrintable(CardId(i)), qPrintable(kit->root().path()));
        kits.push_back(std::move(kit));
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read), stop(g_stopPipe[0], QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&input] {
        char line[64];
        if (read(STDIN_FILENO, line, sizeof line) <= 0) {
            input.setEnabled(false);
            qApp->quit();
        }
    });
    QObject::connect(&stop, &QSocketNotifier::activated, qApp, &QCoreApplication::quit);
    printf("ready\n");
    fflush(stdout);
    return qApp->exec();
}

// A program of its own for card i: its screen file names the card.
QByteArray ScreenFile(int i) {
    return QStringLiteral(
               "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Node Level=\"1\" Type=\"0\">\n"
               " <Attribute Name=\"DeviceModel\">Z6</Attribute>\n"
               " <Attribute Name=\"width\">64</Attribute>\n <Attribute Name=\"height\">32</Attribute>\n"
               " <Attribute Name=\"fleet\">%1</Attribute>\n</Node>\n")
        .arg(CardId(i))
        .toUtf8();
}
QByteArray Picture(int i, int kib) {
    QByteArray b(kib * 1024, Qt::Uninitialized);
    for (int k = 0; k < b.size(); ++k)
        b[k] = char((k * 131 + i * 7919) ^ (k >> 8));
    return b;
}

bool Listed(const QString& id) {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    bool found = false;
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        found = found || (e->remote && e->id == id);
    pools->UnLockDeviceTable();
    return found;
}

int RelayEntries() {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    int n = 0;
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        n += e->remote;
    pools->UnLockDeviceTable();
    return n;
}

int Drive(int cards, int kib, bool cutDuring) {
    const VlTest::LoadSample loadBefore = VlTest::LoadSample::Now();
    const QString net = VlTest::FleetNetwork();
    const QHostAddress pc(net + QStringLiteral(".250"));
    QTemporaryDir work;
    const QString w = work.path();
    qputenv("VL_APP_DIR", (w + "/app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (w + "/app/setting.ini").toLocal8Bit());
    qputenv("VL_LINK_ADAPTERS", (pc.toString() + "/255.255.255.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", pc.toString().toLatin1());
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(pc)));
    VLinkSettings::Reload();
    QDir().mkpath(w + "/app/outputpath");
    if (!WriteFile(w + "/users", QByteArray(kUser) + ' ' +
                                     QCryptographicHash::hash(kUser, QCryptographicHash::Md5).toHex() +
                                     '\n') ||
        !WriteFile(w + "/password", QByteArray(kUser) + '\n'))
        return 1;

    const QString bin = QCoreApplication::applicationDirPath();
    VlTest::Child relay, cardsProcess;
    if (!relay.start(bin + "/vl-relay", {"--address", pc.toString(), "--port", "0", "--users", w + "/users",
                                         "--log", w + "/relay.log"}) ||
        !relay.waitForOutput("ready ", 10000)) {
        printf("the relay stand-in did not start: %s\n", relay.output().constData());
        return 1;
    }
    const QString relayPort = QRegularExpression("ready (\\d+)").match(relay.output()).captured(1);
    if (!cardsProcess.start(
            QCoreApplication::applicationFilePath(),
            {"--serve", pc.toString() + ':' + relayPort, "--cards", QString::number(cards)}) ||
        !cardsProcess.waitForOutput("ready\n", 30000 + cards * 1000)) {
        printf("the cards did not start: %s\n", cardsProcess.output().constData());
        return 1;
    }
    QHash<QString, QString> roots;
    for (const auto& m :
         VlTest::AllMatches("card (\\S+) (\\S+)\n", QString::fromLocal8Bit(cardsProcess.output())))
        roots.insert(m.captured(1), m.captured(2));
    // Every card logged in and announced before the PC comes.
    const auto announced = [&] {
        QSet<QString> ids;
        for (const auto& m : VlTest::AllMatches("card (\\S+) param", ReadFile(w + "/relay.log")))
            ids.insert(m.captured(1));
        return ids.size();
    };
    if (!VlTest::waitUntil([&] { return announced() >= cards; }, 30000 + cards * 500)) {
        printf("%d of %d cards announced at the relay\n", announced(), cards);
        return 1;
    }

    for (int i = 0; i < cards; ++i) {
        const QString dir = QStringLiteral("%1/program-%2").arg(w).arg(i + 1);
        if (!QDir().mkpath(dir) || !WriteFile(dir + "/config.qvx", ScreenFile(i)) ||
            !WriteFile(dir + "/picture.bin", Picture(i, kib)))
            return 1;
    }

    VSearchPools::GetInstance()->start();
    QElapsedTimer clock;
    clock.start();
    QString error;
    if (!StartRelayClient(pc.toString() + ':' + relayPort, QString::fromLatin1(kUser), w + "/password",
                          &error)) {
        printf("%s\n", qPrintable(error));
        return 1;
    }
    const bool listed = VlTest::waitUntil([&] { return RelayEntries() >= cards; }, 30000);
    const qint64 listMs = clock.elapsed();

    // Every card's link cut at once: each card must leave the table and come
    // back to it once it has logged in again (the cards retry after 1 s).
    QSet<QString> gone, back;
    QObject::connect(VSearchPools::GetInstance(), &VSearchPools::DeviceStatusInfo, qApp,
                     [&](const QString& id, const QString&, int status) {
                         if (status == 2)
                             gone.insert(id);
                         else if (status == 1 && gone.contains(id))
                             back.insert(id);
                     });
    clock.restart();
    relay.process().write("cut\n");
    const bool relisted =
        listed && VlTest::waitUntil([&] { return back.size() >= cards && RelayEntries() == cards; },
                                    30000 + cards * 200);
    const qint64 relistMs = clock.elapsed();

    // Six at a time; each send's own time from its start to its result.
    // With cutDuring, every card's link is cut once a quarter of the sends
    // have ended, at the next file block the relay forwards (a cut at once
    // can miss every send on a fast machine): the sends in flight must fail,
    // and are sent once more (they resume) when their card is back.
    QList<double> sendTimes;
    QMap<int, int> codes;  // card -> its last result
    QList<int> queue;
    for (int i = 0; i < cards; ++i)
        queue << i;
    QSet<int> sentAgain;
    QMap<QString, int> cutResults;  // what the sends cut said
    int running = 0, done = 0;
    bool cut = false;
    std::function<void()> startNext = [&] {
        for (int k = 0; running < kAtOnce && k < queue.size();) {
            const int i = queue[k];
            if (!Listed(CardId(i))) {
                ++k;
                continue;
            }
            queue.removeAt(k);
            codes.remove(i);
            auto* com = new VICom(8870);
            com->set_id(CardId(i));
            auto* started = new QElapsedTimer;
            started->start();
            QObject::connect(com, &VICom::OnSendStatus, com, [&, i, started](VICom* c, int code) {
                if (codes.contains(i))
                    return;
                sendTimes << started->elapsed() / 1000.0;
                delete started;
                codes[i] = code;
                c->Reset();
                c->deleteLater();
                --running;
                ++done;
                if (code != 10 && cut && !sentAgain.contains(i)) {
                    ++cutResults[QString::fromLatin1(VICom::ResultText(code))];
                    sentAgain.insert(i);
                    queue << i;
                }
                if (cutDuring && !cut && done >= qMax(1, cards / 4)) {
                    cut = true;
                    relay.process().write("cut-on-data\n");
                }
                startNext();
            });
            ++running;
            com->SendFile(QStringLiteral("%1/program-%2").arg(w).arg(i + 1), QString());
        }
    };
    clock.restart();
    const bool ended = relisted && VlTest::waitUntil(
                                       [&] {
                                           startNext();  // cards come back meanwhile
                                           return queue.isEmpty() && running == 0;
                                       },
                                       60000 + cards * 10000);
    const qint64 sendMs = clock.elapsed();

    int success = 0, own = 0;
    for (int i = 0; i < cards; ++i) {
        success += codes.value(i, -1) == 10;
        const QString factory = roots.value(CardId(i)) + kFactory;
        // The send writes the program's size into its screen file first:
        // the card must hold the folder as it is now.
        const QString local = QStringLiteral("%1/program-%2/").arg(w).arg(i + 1);
        const bool mine = ReadFile(factory + "config.qvx") == ReadFile(local + "config.qvx") &&
                          ReadFile(factory + "config.qvx").contains(CardId(i).toLatin1()) &&
                          ReadFile(factory + "picture.bin") == Picture(i, kib);
        if (!mine)
            printf("  %s: folder %s holds %s\n", qPrintable(CardId(i)), qPrintable(factory),
                   qPrintable(QDir(factory).entryList(QDir::Files).join(' ')));
        own += mine;
    }
    printf(
        "cards %d; relay entries in the table %d, listed in %.3f s; after every link was cut: %d gone, "
        "%d back, all listed again in %.3f s\n",
        cards, RelayEntries(), listMs / 1000.0, gone.size(), back.size(), relistMs / 1000.0);
    printf("sends (%d at a time, program %d KiB): %.2f s in all; per send median %.3f s max %.3f s\n",
           kAtOnce, kib, sendMs / 1000.0, VlTest::Median(sendTimes), VlTest::Max(sendTimes));
    printf("Send Success! %d of %d; cards holding their own program %d\n", success, cards, own);
    if (cutDuring)
        printf("links cut after %d sends: %d sends failed and were sent again\n", qMax(1, cards / 4),
               sentAgain.size());
    for (auto it = cutResults.begin(); it != cutResults.end(); ++it)
        printf("  cut send ended \"%s\": %d\n", qPrintable(it.key()), it.value());
    for (auto it = codes.begin(); it != codes.end(); ++it)
        if (it.value() != 10)
            printf("  %s: %s\n", qPrintable(CardId(it.key())), VICom::ResultText(it.value()));
    printf("PC side peak RSS %lld KiB\n", VlTest::PeakRssKib());
    printf("load %s -> %s\n", qPrintable(loadBefore.text), qPrintable(VlTest::LoadSample::Now().text));
    RemoteServices::Shutdown();
    VSearchPools::Shutdown();
    cardsProcess.process().closeWriteChannel();
    cardsProcess.process().waitForFinished(60000);
    // A cut that ends no send in flight proves nothing. A send that waited
    // out the command timeout (a minute) hung instead of failing.
    const bool hung = VlTest::Max(sendTimes) >= 30.0;
    if (hung)
        printf("a send took %.1f s: it waited for an answer that could not come\n", VlTest::Max(sendTimes));
    const bool good = listed && relisted && ended && (!cutDuring || (cut && !sentAgain.isEmpty())) && !hung &&
                      success == cards && own == cards;
    printf("%s\n", good ? "relay fleet ok" : "relay fleet FAILED");
    return good ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption cards("cards", "Number of cards.", "N", "100");
    const QCommandLineOption kib("program-kib", "Size of each card's picture.", "KIB", "64");
    const QCommandLineOption cutDuring("cut-during", "Cut every card's link while sends are under way.");
    const QCommandLineOption serve("serve", "Run the cards, logged in to this relay (internal).",
                                   "HOST:PORT");
    parser.addOptions({cards, kib, cutDuring, serve});
    if (!parser.parse(app.arguments())) {
        fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    const int n = parser.value(cards).toInt();
    if (n < 1 || n > 500) {
        fprintf(stderr, "1 to 500 cards\n");
        return 2;
    }
    if (parser.isSet(serve)) {
        const QString relay = parser.value(serve);
        return Serve(n, relay.section(QLatin1Char(':'), 0, 0),
                     quint16(relay.section(QLatin1Char(':'), 1).toUInt()));
    }
    return Drive(n, parser.value(kib).toInt(), parser.isSet(cutDuring));
}
