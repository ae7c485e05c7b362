// The simulated card as a user meets it: scripts it plays instead of
// running them here, a boot logo that a send carries, a folder that
// vl-send sends and leaves as it was, and a card made by vl-mkcardroot as
// the network information dialog lists it.
#include <QtTest>
#include <QtWidgets>

#include "bootedcard.h"
#include "cardscreen.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "ipaddresswidget.h"
#include "scriptplay.h"
#include "setfixedip.h"
#include "vdevicedirectory.h"
#include "vl/card/cardroot.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"

using VlTest::readFile;
using VlTest::writeFile;

class TstCardSim : public QObject {
    Q_OBJECT
private slots:
    void scriptPlay_data();
    void scriptPlay();
    void bootLogoFromSend();
    void sendLeavesTheFolderAsItWas();
    void madeCardInNetworkInformation_data();
    void madeCardInNetworkInformation();
};

// Paths: "/x" in the card, "$/x" in a folder of this machine beside it
// ("$$" its name); "path=content" where the content counts.
void TstCardSim::scriptPlay_data() {
    QTest::addColumn<QString>("script");
    QTest::addColumn<bool>("played");
    QTest::addColumn<int>("status");
    QTest::addColumn<bool>("rebooted");
    QTest::addColumn<QStringList>("present");
    QTest::addColumn<QStringList>("absent");
    QTest::addColumn<QString>("recorded");  // a command the card's log must hold ("@": the root)
    QTest::newRow("files land, the rest is recorded")
        << "#!/bin/sh\n"
           "cd /tmp/VL_Firmware/bin 2>/dev/null || cd /tmp/VL_Firmware || exit 1\n"
           "killall -9 dravo  # only recorded\n"
           "mkdir -p '/home/root/dravo' && \\\n"
           "    cp -f files/new.txt \"/home/root/dravo/new.txt\" && \\\n"
           "    echo 1.2.0.6 > /home/root/dravo/version\n"
           "sync\n"
           "reboot\n"
           "echo never > /never\n"
        << true << 0 << true
        << QStringList{"/home/root/dravo/new.txt=new\n", "/home/root/dravo/version=1.2.0.6\n"}
        << QStringList{"/never"} << "killall -9 dravo";
    QTest::newRow("&& and || as a shell takes them")
        << "false && echo a > /a\ntrue || echo b > /b\nfalse || echo c > /c\ntrue && false || echo d >> /d\n"
        << true << 0 << false << QStringList{"/c=c\n", "/d=d\n"} << QStringList{"/a", "/b"} << "";
    QTest::newRow("exit ends it with its status")
        << "echo -n one > /one; exit 3; echo two > /two" << true << 3 << false << QStringList{"/one=one"}
        << QStringList{"/two"} << "";
    QTest::newRow("nothing outside the root")
        << "cp files/new.txt /../$$/escaped.txt\ncp files/new.txt /out/linked.txt\n"
           "echo x > /out/written.txt\nrm -f /out/keep.txt\n"
        << true << 0 << false << QStringList{"$/keep.txt=keep"}
        << QStringList{"$/escaped.txt", "$/linked.txt", "$/written.txt"} << "rm -f @/out/keep.txt";
    const QStringList refused{"/home/root/dravo/new.txt"};
    const QString first = "cp files/new.txt /home/root/dravo/new.txt\n";
    QTest::newRow("refused: a variable") << first + "cp \"$HOME/x\" /y\n"
                                         << false << 0 << false << QStringList{} << refused << "";
    QTest::newRow("refused: a control structure") << first + "if true; then echo a > /a; fi\n"
                                                  << false << 0 << false << QStringList{} << refused << "";
    QTest::newRow("refused: a pipe") << first + "ls | sh\n"
                                     << false << 0 << false << QStringList{} << refused << "";
    QTest::newRow("refused: another command's output into a file")
        << first + "cat files/new.txt > /z\n"
        << false << 0 << false << QStringList{} << refused << "";
}

void TstCardSim::scriptPlay() {
    QFETCH(QString, script);
    QFETCH(bool, played);
    QFETCH(int, status);
    QFETCH(bool, rebooted);
    QFETCH(QStringList, present);
    QFETCH(QStringList, absent);
    QFETCH(QString, recorded);
    VlTest::TempCardRoot card;
    card.activate();
    QTemporaryDir outside;
    QVERIFY(writeFile(outside.path() + "/keep.txt", "keep"));
    QVERIFY(QFile::link(outside.path(), card.path() + "/out"));
    const auto place = [&](QString p) {
        p.replace("$$", QFileInfo(outside.path()).fileName());
        return p.startsWith('$') ? p.replace(0, 1, outside.path()) : card.cardPath(p);
    };
    const QString bin = "/tmp/VL_Firmware/bin";
    QVERIFY(writeFile(card.cardPath(bin + "/files/new.txt"), "new\n"));
    QVERIFY(writeFile(card.cardPath(bin + "/update.sh"),
                      script.replace("$$", QFileInfo(outside.path()).fileName()).toUtf8()));

    const Vl::Card::VScriptRun run = Vl::Card::PlayCardScript((bin + "/update.sh").toStdString());
    QVERIFY2(run.played == played, run.why.c_str());
    QCOMPARE(run.status, status);
    QCOMPARE(run.rebooted, rebooted);
    for (const QString& p : present) {
        const QString path = p.section('=', 0, 0);
        QVERIFY2(QFileInfo::exists(place(path)), qPrintable(path));
        if (p.contains('='))
            QCOMPARE(readFile(place(path)), p.section('=', 1).toUtf8());
    }
    for (const QString& p : absent)
        QVERIFY2(!QFileInfo::exists(place(p)), qPrintable(p));
    if (!recorded.isEmpty()) {
        QStringList lines;
        for (const QStringList& c : card.recordedCommands())
            lines << c.join(' ');
        QVERIFY(lines.contains(QString(recorded).replace("@", card.path())));
    }
}

// A send that carries a boot logo leaves it as the card's boot logo: the
// player puts it in /boot when it loads the new program.
void TstCardSim::bootLogoFromSend() {
    BootedCard card(QStringLiteral("Z6-0000000031"), 96, 32);
    QVERIFY(card.start());
    QTemporaryDir pc;
    const QString folder = pc.path() + "/send";
    QByteArray logo("logo");
    for (int v : {32, 96})
        logo.append(char(v & 0xFF)).append(char(v >> 8));
    const QByteArray pixels(96 * 32 * 2, '\x5a');
    const quint32 n = quint32(pixels.size());
    for (int i = 0; i < 4; ++i)
        logo.append(char((n >> (8 * i)) & 0xFF));
    logo += pixels;
    QVERIFY(writeFile(folder + "/config.qvx", VlTest::programScreenFile(96, 32)));
    QVERIFY(writeFile(folder + "/disp.bin", logo));

    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", folder, &output) == 0,
             (output + card.log("server.log").right(2000)).constData());
    QTRY_COMPARE_WITH_TIMEOUT(readFile(card.cardPath("/boot/disp.bin")), logo, 15000);
    QTRY_VERIFY(!QFileInfo::exists(card.cardPath("/home/root/dravo_data/factory/disp.bin")));
}

// A folder of the user's own, sent as it is: a screen file with a long
// comment and without the program's size (which the sender adds to what
// it sends), a page in a subfolder, a hidden file of notes. The sign shows
// the program, and the folder is as it was: the same entries, each file
// the same to the byte.
void TstCardSim::sendLeavesTheFolderAsItWas() {
    BootedCard card(QStringLiteral("Z6-0000000032"), 128, 64);
    QVERIFY(card.start());
    QTemporaryDir pc;
    const QString folder = pc.path() + "/mine";
    const QImage page = DravoTest::Page(Qt::green, Qt::black);
    QVERIFY(DravoTest::WritePageProgram(folder, page));
    QByteArray screen = readFile(folder + "/config.qvx");
    QVERIFY(!screen.contains("send_file_attr_file_size"));
    screen.insert(screen.indexOf("<Node"), "<!-- " + QByteArray(1 << 20, 'n') + " -->\n");
    QVERIFY(writeFile(folder + "/config.qvx", screen));
    QVERIFY(writeFile(folder + "/.notes", "mine\n"));
    const QMap<QString, QByteArray> before = FolderContents(folder);
    const QStringList entries = EntryNames(folder) + EntryNames(folder + "/sub");

    QByteArray output;
    QVERIFY2(card.send(pc.path() + "/app", folder, &output) == 0,
             (output + card.log("server.log").right(2000)).constData());
    const QRect area(128 + 32, 16, 64, 32);
    QVERIFY2(VlTest::waitUntil(
                 [&] {
                     return DravoTest::Differences(Vl::Card::ComposeScreen(card.root().path(), area), page) ==
                            0;
                 },
                 10000),
             card.log("dravo.log").right(2000).constData());
    QCOMPARE(EntryNames(folder) + EntryNames(folder + "/sub"), entries);
    QCOMPARE(FolderContents(folder), before);
}

// A card made by vl-mkcardroot is a current one unless asked to be old: the
// network information dialog asks it for its addressing, and shows the
// netmask it was made with.
void TstCardSim::madeCardInNetworkInformation_data() {
    QTest::addColumn<QStringList>("options");
    QTest::addColumn<QString>("status");
    QTest::newRow("current player by default") << QStringList{} << "Get DHCP information success!";
    QTest::newRow("an old player asked for")
        << QStringList{"--version", "1.0.3.10"} << "Firmware version is too old, please upgrade firmware!";
}

void TstCardSim::madeCardInNetworkInformation() {
    QFETCH(QStringList, options);
    QFETCH(QString, status);
    const QHostAddress pc = VlTest::uniqueLoopbackAddress();
    const QHostAddress card(pc.toIPv4Address() + 2);
    const quint16 tcp = VlTest::freePort(card), udp = VlTest::freePort(card);
    QTemporaryDir work;
    const QString root = work.path() + "/card";
    QProcess make;
    make.start(VlTest::binary("vl-mkcardroot"),
               QStringList{root, "--id", "Z6-0000000041", "--set", "bind_address=" + card.toString(), "--set",
                           "broadcast_address=" + card.toString(), "--set",
                           "tcp_port=" + QString::number(tcp), "--set", "udp_port=" + QString::number(udp),
                           "--set", "watchdog_port=" + QString::number(VlTest::freePort(card)), "--set",
                           "watchdog_address=" + card.toString()} +
                   options);
    QVERIFY(make.waitForFinished(30000));
    QCOMPARE(make.exitCode(), 0);
    VlTest::PtyPair pty;
    QVERIFY(pty.linkAs(root + "/dev/ttyO0"));
    VlTest::Child server;
    QVERIFY(server.start(VlTest::binary("server"), {}, VlTest::cardEnvironment(root)));
    QVERIFY(server.waitForOutput("Wait for Accept Client."));

    qputenv("VL_LINK_ADAPTERS", (pc.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", card.toString().toLatin1());
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(pc)));
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(udp));
    VLinkSettings::Reload();
    VSearchPools* pools = VSearchPools::GetInstance();
    const auto searchEnds = qScopeGuard([] { VSearchPools::Shutdown(); });
    pools->AddSpecifyIPAndPort(card.toString(), QString::number(udp));
    pools->start();
    QVERIFY(VlTest::waitUntil(
        [pools] {
            pools->LockDeviceTable();
            const int n = pools->GetDeviceTable()->size();
            pools->UnLockDeviceTable();
            return n == 1;
        },
        15000));

    VDeviceDirectory directory;
    Vl::SetFixedIP dialog(&directory, nullptr);
    dialog.show();
    auto* table = dialog.findChild<QTableView*>("tableView");
    QVERIFY(table);
    const auto cell = [table](int column) { return table->indexWidget(table->model()->index(0, column)); };
    // The rows are made once the dialog's loop runs.
    const auto shown = [&cell] {
        auto* label = qobject_cast<QLabel*>(cell(8));
        return label ? label->text() : QString();
    };
    QTRY_COMPARE_WITH_TIMEOUT(shown(), status, 15000);
    // The netmask the card was made with, not one of this machine.
    QCOMPARE(qobject_cast<Vl::IpAddressWidget*>(cell(5))->text(), QString("255.0.0.0"));
}

QTEST_MAIN(TstCardSim)
#include "tst_cardsim.moc"
