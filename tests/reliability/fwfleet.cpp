// vl-fwfleet: the firmware upgrade window upgrading many cards at once,
// offscreen, the way a user runs it: the cards found by the search, every row
// checked, one click on "Update".
//
//   vl-fwfleet [--cards N] [--package-kib K] [--restart-ms MS] [--faults] [--lost]
//
// The cards are upgrade stand-ins (FleetUpgradeCard) in a child process of
// this program, one per loopback address of a /24 of its own, so that this
// process holds the PC's side alone. At the end it prints the run's
// figures and exits 1 unless every card ended "Success" with its new
// version, every archive arrived whole, and no more than five cards were in
// an upgrade at any moment (five when there are at least five). With
// --faults, half the cards let the upgrade down in four ways; each of those
// rows must end in its own failure, the others as above, and the run must
// give back every place. With --lost the first card never comes back: the
// window must give its place up after its wait of about 100 s.
#include <QApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>
#include <QLabel>
#include <QPushButton>
#include <QRegularExpression>
#include <QSocketNotifier>
#include <QTableWidget>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <unistd.h>

#include "fleetfigures.h"
#include "fleetupgradecard.h"
#include "standincard.h"
#include "vdevicedirectory.h"
#include "vl/wire/upgrade.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"
#include "vupdate.h"
#include "vupdateui.h"

namespace {

constexpr quint32 kOldVersion = 0x0100030A;
constexpr quint32 kNewVersion = 0x01000402;

QString CardAddress(const QString& net, int i) { return net + QLatin1Char('.') + QString::number(i + 1); }
using Fault = VlTest::FleetUpgradeCard::Fault;

// Every other card fails, in turn in each of the four ways; with lost, the
// first card never comes back.
bool g_faults = false, g_lost = false;
Fault FaultOf(int i) {
    static const Fault plan[] = {Fault::None, Fault::Drop,        Fault::None, Fault::Refuse,
                                 Fault::None, Fault::ScriptFails, Fault::None, Fault::Busy};
    if (g_lost && i == 0)
        return Fault::Lost;
    return g_faults ? plan[i % 8] : Fault::None;
}

// The row's last words for a card of that fault.
QString Expected(Fault f) {
    switch (f) {
    case Fault::None:
        return QStringLiteral("Success");
    case Fault::Drop:
    case Fault::Refuse:
        return QStringLiteral("SendFail...");
    case Fault::ScriptFails:
    case Fault::Lost:
        return QStringLiteral("Update Fail");
    case Fault::Busy:
        return QStringLiteral("Occupied");
    }
    return QString();
}

QString CardId(int i) { return QStringLiteral("Z6-%1").arg(i + 1, 10, 10, QLatin1Char('0')); }

// The cards' side: search answers and upgrade services, one card per address.
int Serve(const QString& net, int cards, quint16 cardPort, quint16 sessionPort, int restartMs) {
    VlTest::UpgradeTally tally;
    std::vector<std::unique_ptr<QObject>> keep;
    for (int i = 0; i < cards; ++i) {
        VlTest::StandInCard::Settings s;
        s.address = QHostAddress(CardAddress(net, i));
        s.search_port = cardPort;
        s.version = QString::fromStdString(Vl::Wire::VersionWordText(kOldVersion));
        auto* search = new VlTest::StandInCard(s);
        search->add({CardId(i), QStringLiteral("fleet %1").arg(i + 1)});
        keep.emplace_back(search);
        auto* card = new VlTest::FleetUpgradeCard(
            {CardId(i), s.address, sessionPort, kOldVersion, kNewVersion, restartMs, FaultOf(i)}, &tally);
        keep.emplace_back(card);
        if (!search->isValid() || !card->isListening()) {
            printf("cannot listen on %s\n", qPrintable(s.address.toString()));
            return 1;
        }
        QObject::connect(card, &VlTest::FleetUpgradeCard::upgraded,
                         [](const QString& id, qint64 upload, qint64 total, bool ok) {
                             printf("upgraded %s %lld %lld %s\n", qPrintable(id), upload, total,
                                    ok ? "whole" : "damaged");
                             fflush(stdout);
                         });
    }
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, [&] {
        char line[64];
        if (read(STDIN_FILENO, line, sizeof line) <= 0) {
            qApp->quit();
            return;
        }
        printf("tally %d %d %d\n", tally.maxUploads, tally.maxUpgrades, tally.refusedBusy);
        fflush(stdout);
    });
    printf("ready\n");
    fflush(stdout);
    return qApp->exec();
}

int TableSize() {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    const int n = pools->GetDeviceTable()->size();
    pools->UnLockDeviceTable();
    return n;
}

int Drive(int cards, int packageKib, int restartMs) {
    const VlTest::LoadSample loadBefore = VlTest::LoadSample::Now();
    const QString net = VlTest::FleetNetwork();
    const QHostAddress pc(net + QStringLiteral(".250"));
    const quint16 cardPort = VlTest::freePort(QHostAddress(CardAddress(net, 0)));
    const quint16 sessionPort = VlTest::freePort(QHostAddress(CardAddress(net, 0)));
    QTemporaryDir work;
    qputenv("VL_APP_DIR", work.path().toLocal8Bit() + "/app");
    qputenv("VL_SETTINGS_FILE", work.path().toLocal8Bit() + "/app/setting.ini");
    qputenv("VL_LINK_ADAPTERS", (pc.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", pc.toString().toLatin1());
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(pc)));
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(cardPort));
    qputenv("VL_LINK_SESSION_PORT", QByteArray::number(sessionPort));
    VLinkSettings::Reload();

    VlTest::Child cardsProcess;
    QStringList args{"--serve",        net,
                     "--cards",        QString::number(cards),
                     "--card-port",    QString::number(cardPort),
                     "--session-port", QString::number(sessionPort),
                     "--restart-ms",   QString::number(restartMs)};
    if (g_faults)
        args << "--faults";
    if (g_lost)
        args << "--lost";
    if (!cardsProcess.start(QCoreApplication::applicationFilePath(), args) ||
        !cardsProcess.waitForOutput("ready\n", 30000)) {
        printf("the stand-in cards did not start: %s\n", cardsProcess.output().constData());
        return 1;
    }

    QFile package(work.path() + "/dravo.bin");
    QByteArray archive(packageKib * 1024, Qt::Uninitialized);
    for (int i = 0; i < archive.size(); ++i)
        archive[i] = char((i * 131 + 7) ^ (i >> 9));
    if (!package.open(QIODevice::WriteOnly) ||
        package.write(VlTest::firmwarePackage(0, kNewVersion, archive)) <= 0)
        return 1;
    package.close();

    QElapsedTimer clock;
    clock.start();
    VSearchPools* pools = VSearchPools::GetInstance();
    for (int i = 0; i < cards; ++i)
        pools->AddSpecifyIPAndPort(CardAddress(net, i), QString::number(cardPort));
    pools->start();
    if (!VlTest::waitUntil([&] { return TableSize() >= cards; }, 60000)) {
        printf("the device table holds %d of %d cards\n", TableSize(), cards);
        return 1;
    }
    const qint64 listMs = clock.elapsed();

    VDeviceDirectory directory;
    auto window = std::make_unique<VUpdateUI>(&directory);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    window->SetDefaultFile(package.fileName());
    auto* table = window->findChild<QTableWidget*>("device_table");
    clock.restart();
    window->findChild<QPushButton*>("update")->click();
    const int started = window->ActiveCount();
    // Five cards at a time, each a few seconds: a generous bound.
    // The lost card's row: when its wait for the restart began and ended.
    qint64 lostWaitFrom = -1, lostWaitTo = -1;
    const auto watchLost = [&] {
        for (int row = 0; g_lost && lostWaitTo < 0 && row < table->rowCount(); ++row)
            if (table->item(row, 2)->text() == CardId(0)) {
                const QString label = table->cellWidget(row, 5)->findChild<QLabel*>("label")->text();
                if (label == QLatin1String("Restart") && lostWaitFrom < 0)
                    lostWaitFrom = clock.elapsed();
                if (label == QLatin1String("Update Fail") && lostWaitFrom >= 0)
                    lostWaitTo = clock.elapsed();
            }
    };
    const bool ended = VlTest::waitUntil(
        [&] {
            watchLost();
            return window->ActiveCount() == 0;
        },
        300000 + cards * 20000);
    const qint64 runMs = clock.elapsed();

    // Rows follow the search's order: each is judged by its own id.
    int success = 0, newVersion = 0, asExpected = 0, good = 0, completing = 0;
    for (int i = 0; i < cards; ++i) {
        good += FaultOf(i) == Fault::None;
        completing += FaultOf(i) == Fault::None || FaultOf(i) == Fault::ScriptFails;
    }
    for (int r = 0; r < table->rowCount(); ++r) {
        const QString id = table->item(r, 2)->text();
        const Fault fault = FaultOf(id.mid(3).toInt() - 1);
        const QString label = table->cellWidget(r, 5)->findChild<QLabel*>("label")->text();
        const bool shown =
            table->item(r, 3)->text() == QString::fromStdString(Vl::Wire::VersionWordText(kNewVersion));
        success += label == QLatin1String("Success");
        newVersion += shown;
        const bool right = label == Expected(fault) && shown == (fault == Fault::None);
        if (!right)
            printf("  %s: \"%s\", version %s\n", qPrintable(id), qPrintable(label),
                   qPrintable(table->item(r, 3)->text()));
        asExpected += right;
    }
    const int places = window->run()->Running();
    cardsProcess.process().write("report\n");
    cardsProcess.waitForOutput("tally ", 10000);
    const QString out = QString::fromLocal8Bit(cardsProcess.output());
    QList<double> uploads, totals;
    int whole = 0;
    for (const auto& m : VlTest::AllMatches("upgraded \\S+ (\\d+) (\\d+) (\\w+)", out)) {
        uploads << m.captured(1).toDouble() / 1000;
        totals << m.captured(2).toDouble() / 1000;
        whole += m.captured(3) == QLatin1String("whole");
    }
    const auto tally = QRegularExpression("tally (\\d+) (\\d+) (\\d+)").match(out);
    const int maxUploads = tally.captured(1).toInt(), maxUpgrades = tally.captured(2).toInt();
    const int busy = tally.captured(3).toInt();

    printf("cards %d, rows %d, started %d, ended %s\n", cards, table->rowCount(), started,
           ended ? "yes" : "no");
    printf("time to list %.2f s; upgrade run %.2f s (package %d KiB, card restart %d ms)\n", listMs / 1000.0,
           runMs / 1000.0, packageKib, restartMs);
    printf("per card: upload median %.3f s max %.3f s; log-in to result median %.2f s max %.2f s\n",
           VlTest::Median(uploads), VlTest::Max(uploads), VlTest::Median(totals), VlTest::Max(totals));
    printf("at the cards: at most %d uploads and %d upgrades at once; busy refusals %d\n", maxUploads,
           maxUpgrades, busy);
    printf(
        "success %d, new version shown %d, archives whole %d of %d; rows as expected %d; places held at the "
        "end %d\n",
        success, newVersion, whole, cards, asExpected, places);
    if (g_lost)
        printf("the lost card's place was held %.1f s after its upload\n",
               (lostWaitTo - lostWaitFrom) / 1000.0);
    printf("PC side peak RSS %lld KiB\n", VlTest::PeakRssKib());
    printf("load %s -> %s\n", qPrintable(loadBefore.text), qPrintable(VlTest::LoadSample::Now().text));
    window->close();
    window.reset();
    VSearchPools::Shutdown();
    // Busy cards are refused at the log-in, the only refusals expected.
    const bool passed =
        ended && started == cards && asExpected == cards && success == good && newVersion == good &&
        whole == completing && places == 0 && maxUpgrades <= VUpdate::kMaxSessions &&
        (g_faults || maxUpgrades == std::min(cards, int(VUpdate::kMaxSessions))) && (g_faults || busy == 0);
    printf("%s\n", passed ? "fleet upgrade ok" : "fleet upgrade FAILED");
    return passed ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption cards("cards", "Number of cards.", "N", "100");
    const QCommandLineOption kib("package-kib", "Size of the archive.", "KIB", "256");
    const QCommandLineOption restart("restart-ms", "How long a card takes to start again.", "MS", "1000");
    const QCommandLineOption serve("serve", "Run the cards of network NET (internal).", "NET");
    const QCommandLineOption cardPort("card-port", "(internal)", "P");
    const QCommandLineOption sessionPort("session-port", "(internal)", "P");
    const QCommandLineOption faults("faults", "Every other card lets the upgrade down.");
    const QCommandLineOption lost("lost", "The first card never comes back from its upgrade.");
    parser.addOptions({cards, kib, restart, serve, cardPort, sessionPort, faults, lost});
    if (!parser.parse(app.arguments())) {
        fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    const int n = parser.value(cards).toInt();
    if (n < 1 || n > 240) {
        fprintf(stderr, "1 to 240 cards\n");
        return 2;
    }
    g_faults = parser.isSet(faults);
    g_lost = parser.isSet(lost);
    if (parser.isSet(serve))
        return Serve(parser.value(serve), n, quint16(parser.value(cardPort).toUInt()),
                     quint16(parser.value(sessionPort).toUInt()), parser.value(restart).toInt());
    return Drive(n, parser.value(kib).toInt(), parser.value(restart).toInt());
}
