// The firmware tool against cards on loopback addresses of this test: one
// session's packets, progress and failures against a scripted card, the
// run's header strip and its five places, and the window upgrading
// simulated cards that play their own restart.
#include <QtTest>
#include <QtWidgets>

#include "bootedcard.h"
#include "fakeupgradecard.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vdevicedirectory.h"
#include "vfwupdate.h"
#include "vl/wire/bytes.h"
#include "vl/wire/search.h"
#include "vl/wire/upgrade.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"
#include "vupdate.h"
#include "vupdateui.h"

using Script = FakeUpgradeCard::Script;
Q_DECLARE_METATYPE(Script)

namespace {

QByteArray Noise(int n) {
    QByteArray b(n, Qt::Uninitialized);
    for (int i = 0; i < n; ++i)
        b[i] = char((i * 131 + 7) ^ (i >> 8));
    return b;
}

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(data) == data.size();
}

// A package whose script does nothing, written to bin; dir holds its parts.
bool WritePackage(const QString& dir, const QString& bin) {
    return QDir().mkpath(dir + "/p") && WriteFile(dir + "/p/update.sh", "exit 0\n") &&
           WriteFile(bin, VlTest::firmwarePackage(0, 0x01020006, VlTest::tarGz(dir + "/p", {"update.sh"})));
}

// The search hears a card of this id; with no address it is known only
// through the relay server.
void HearCard(const char* id, const QString& address, const QString& port) {
    Vl::Wire::VAnswerIpAddress answer;
    answer.device.setID(id);
    answer.device.setVersionNO(MultiplexVersion, 0);
    const std::vector<uint8_t> bytes = answer.Encode();
    VSearchPools::GetInstance()->RecvPacket(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), address, address, port);
}

}  // namespace

class TstFwupdate : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void upload_data();
    void upload();
    void testConnection();
    void packageHeader_data();
    void packageHeader();
    void headerStrip_data();
    void headerStrip();
    void fivePlaces();
    void restartWaitKeepsCounting();
    void windowUpgradesCards_data();
    void windowUpgradesCards();
    void relayOnlyCardNotUpgraded();
    void restartFaults_data();
    void restartFaults();

private:
    QHostAddress address_;
    QTemporaryDir appDir_;
    VDeviceDirectory directory_;
};

void TstFwupdate::initTestCase() {
    address_ = VlTest::uniqueLoopbackAddress();
    qputenv("VL_APP_DIR", appDir_.path().toLocal8Bit());
    qputenv("VL_LINK_ADAPTERS", (address_.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", address_.toString().toLatin1());
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(address_)));
    VLinkSettings::Reload();
}

void TstFwupdate::upload_data() {
    QTest::addColumn<int>("size");
    QTest::addColumn<Script>("script");
    // 0: the card's own; 1: the search port; 2: the direct port; 3: one where nothing listens
    QTest::addColumn<int>("port");
    QTest::addColumn<QString>("result");
    QTest::addColumn<QList<int>>("progress");
    QTest::addColumn<QList<int>>("packets");
    QTest::addColumn<QString>("why");  // the reason the window shows for a failure
    const Script good;
    Script direct;
    direct.multiplex = false;
    Script refused, notFull, silent, occupied, busy, mute;
    refused.ready = false;
    notFull.complete = 0;
    silent.answerVersions = false;
    occupied.logInStatus = 0;
    busy.logInStatus = 2;
    mute.hold = true;
    QTest::newRow("1025 bytes") << 1025 << good << 0 << "OK." << QList<int>{1, 5, 99, 100, 99}
                                << QList<int>{25, 273, 1033, 10, 17} << "";
    QTest::newRow("empty package") << 0 << good << 0 << "OK." << QList<int>{1, 5, 99}
                                   << QList<int>{25, 273, 17} << "";
    QTest::newRow("3000 bytes: first report repeats 5")
        << 3000 << good << 0 << "OK." << QList<int>{1, 5, 34, 68, 100, 99}
        << QList<int>{25, 273, 1033, 1033, 961, 17} << "";
    QTest::newRow("search port stands for the session port")
        << 10 << good << 1 << "OK." << QList<int>{1, 5, 100, 99} << QList<int>{25, 273, 19, 17} << "";
    QTest::newRow("old card: direct port, no log-in")
        << 10 << direct << 2 << "OK." << QList<int>{1, 5, 100, 99} << QList<int>{25, 273, 19, 17} << "";
    QTest::newRow("refused") << 10 << refused << 0 << "Device refused to upgrade." << QList<int>{1}
                             << QList<int>{25, 273}
                             << "The card refused to take the package of 10 bytes; its log says why.";
    QTest::newRow("received not full")
        << 10 << notFull << 0 << "Received not full." << QList<int>{1, 5, 100, 99}
        << QList<int>{25, 273, 19, 17} << "The card refused the package; its log says why.";
    QTest::newRow("card stops answering") << 10 << silent << 0 << "Recv data fail." << QList<int>{1}
                                          << QList<int>{25} << "No answer from the card within 0.5 s.";
    QTest::newRow("card takes the connection and never answers")
        << 10 << mute << 0 << "Recv data fail." << QList<int>{} << QList<int>{}
        << "No answer from the card within 0.5 s.";
    QTest::newRow("nothing listens") << 10 << good << 3 << "Upgrade version init fail." << QList<int>{}
                                     << QList<int>{}
                                     << "The card refused the connection: its control server is not running.";
    QTest::newRow("log-in 0: occupied") << 10 << occupied << 0 << "" << QList<int>{} << QList<int>{} << "";
    QTest::newRow("log-in 2: occupied") << 10 << busy << 0 << "" << QList<int>{} << QList<int>{} << "";
}

void TstFwupdate::upload() {
    QFETCH(int, size);
    QFETCH(Script, script);
    QFETCH(int, port);
    QFETCH(QString, result);
    QFETCH(QList<int>, progress);
    QFETCH(QList<int>, packets);
    QFETCH(QString, why);
    const quint16 listen = port == 2 ? 8877 : VlTest::freePort(address_);
    FakeUpgradeCard card(address_, listen, script);
    QVERIFY(card.isListening());
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(VlTest::freePort(address_)));
    qputenv("VL_LINK_SESSION_PORT", QByteArray::number(listen));
    VLinkSettings::Reload();

    const QByteArray package = Noise(size);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.path() + "/p.tar.gz", package));
    auto* s = new VFwupdate;
    s->SetDeviceId("Z6-SIM-000001");
    s->SetMultiplex(script.multiplex, script.multiplex);
    s->SetDeviceAddress(address_.toString(), address_.toString(),
                        port == 1   ? VLinkSettings::Get().card_port
                        : port == 3 ? VlTest::freePort(address_)
                                    : listen);
    s->SetPackagePath(dir.path() + "/p.tar.gz");
    s->SetWaits(500, 500, 3);
    QSignalSpy results(s, &VFwupdate::Result), steps(s, &VFwupdate::SetProcess),
        status(s, &VFwupdate::SetUpdateStatus), done(s, &QThread::finished), reasons(s, &VFwupdate::Failed);
    s->start();
    if (result.isEmpty()) {
        QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 10000);
        QCOMPARE(results.size(), 0);
        QCOMPARE(status.size(), 1);
        QCOMPARE(status[0][0].toInt(), 0);
        QCOMPARE(status[0][2].toString(), QString("The Device is Occupied!"));
        QCOMPARE(status[0][3].toString(), QString("The Device is Occupied!"));
        return;
    }
    QVERIFY(results.wait(10000));
    QCOMPARE(results[0][2].toString(), result);
    QCOMPARE(results[0][1].toBool(), result == "OK.");
    QCOMPARE(reasons.isEmpty() ? QString() : reasons[0][1].toString(), why);
    const auto got = [&steps] {
        QList<int> values;
        for (const auto& step : steps)
            values << step[1].toInt();
        return values;
    };
    QTRY_COMPARE(got(), progress);
    QTRY_COMPARE(card.packetLengths, packets);
    if (packets.size() > 2) {
        // The announcement carries zlib's CRC-32 and the size; the data is the package.
        const int at = script.multiplex ? 8 + 8 + 25 + 8 : 25;
        const auto* p = reinterpret_cast<const uint8_t*>(card.received.constData()) + at;
        QCOMPARE(Vl::Wire::GetU32(p + 13),
                 Vl::Wire::Crc32(0, reinterpret_cast<const uint8_t*>(package.constData()),
                                 size_t(package.size())));
        QCOMPARE(int(Vl::Wire::GetU32(p + 17)), size);
        QCOMPARE(card.fileBytes, package);
    }
    // The card reached logs in first; the one beside it hears nothing.
    QCOMPARE(card.received.startsWith(QByteArray::fromHex("0800000002000000")),
             script.multiplex && port != 3);
    s->quit();
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 5000);
}

void TstFwupdate::testConnection() {
    const quint16 listen = VlTest::freePort(address_);
    FakeUpgradeCard card(address_, listen, Script());
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.path() + "/p.tar.gz", "x"));
    auto* s = new VFwupdate;
    s->SetDeviceId("Z6-SIM-000001");
    s->SetMultiplex(true, true);
    s->SetDeviceAddress(address_.toString(), address_.toString(), listen);
    s->SetPackagePath(dir.path() + "/p.tar.gz");
    s->SetWaits(5000, 1000, 5);  // bounds only: this card answers at once
    QSignalSpy results(s, &VFwupdate::Result), status(s, &VFwupdate::SetUpdateStatus),
        done(s, &QThread::finished);
    s->start();
    QVERIFY(results.wait(10000));
    QVERIFY(results[0][1].toBool());
    s->StartTest();
    QVERIFY(status.wait(10000));
    QCOMPARE(status[0][0].toInt(), 1);
    QCOMPARE(status[0][2].toString(), QString("1.0.3.10"));
    QCOMPARE(status[0][3].toString(), QString("3.2.0.0"));
    QTRY_VERIFY_WITH_TIMEOUT(!done.isEmpty(), 5000);
}

void TstFwupdate::packageHeader_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("version");
    QTest::addColumn<QString>("type");
    QTest::newRow("both, 1.0.3.10") << QByteArray::fromHex("020000000a030001") << "1.0.3.10"
                                    << "Dravo && FPGA";
    QTest::newRow("FPGA") << QByteArray::fromHex("0100000004030201") << "1.2.3.4"
                          << "FPGA";
    QTest::newRow("type 3") << QByteArray::fromHex("030000000a030001") << "0.0.0.0"
                            << "";
    QTest::newRow("shorter than the header") << QByteArray::fromHex("000000000a") << "0.0.0.10"
                                             << "Dravo";
    // No path: the file is not read, the type of the last header stays.
    QTest::newRow("no file") << QByteArray() << "0.0.0.0"
                             << "Dravo";
}

void TstFwupdate::packageHeader() {
    QFETCH(QByteArray, file);
    QTemporaryDir dir;
    const QString path = file.isEmpty() ? QString() : dir.path() + "/p.bin";
    if (!path.isEmpty())
        QVERIFY(WriteFile(path, file));
    VUpdateUI window(&directory_);
    VUpdate* run = window.run();
    run->SetUpdateFile(path);
    QTEST(run->GetFileVersion(), "version");
    QTEST(run->GetFileType(), "type");
}

void TstFwupdate::headerStrip_data() {
    QTest::addColumn<int>("size");
    // The application folder: "" as it is, or on a small file system that
    // is "full", "read-only", or read-only without the copy folder.
    QTest::addColumn<QString>("disk");
    QTest::addColumn<QString>("result");  // what each queued card is told, "" for none; <app>: the folder
    const int size = 8 + 2 * 4096 + 5;
    const QString copy = "copy file fail. <app>/version/new_version.tar.gz: ";
    QTest::newRow("8 + 2 x 4096 + 5") << size << QString() << QString();
    QTest::newRow("header only") << 8 << QString() << QString();
    QTest::newRow("7 bytes") << 7 << QString() << "copy file fail.";
    QTest::newRow("full disk") << size << QString("full") << copy + "No space left on device";
    QTest::newRow("read-only disk") << size << QString("read-only") << copy + "Read-only file system";
    QTest::newRow("read-only disk, no copy folder")
        << size << QString("no folder") << "make dir fail. <app>/version: Read-only file system";
}

void TstFwupdate::headerStrip() {
    QFETCH(int, size);
    QFETCH(QString, disk);
    QFETCH(QString, result);
    QTemporaryDir dir;
    const QByteArray package = Noise(size);
    QVERIFY(WriteFile(dir.path() + "/p.bin", package));
    VlTest::SmallFs fs;
    QString app = appDir_.path();
    if (!disk.isEmpty()) {
        QString why;
        if (!fs.Mount(dir.path() + "/app", 256 * 1024, &why))
            QSKIP(qPrintable(why));
        app = fs.dir();
    }
    qputenv("VL_APP_DIR", app.toLocal8Bit());
    const auto appBack = qScopeGuard([this] { qputenv("VL_APP_DIR", appDir_.path().toLocal8Bit()); });
    // An older copy folder with a read-only file is replaced.
    const QString old = app + "/version/new_version.tar.gz";
    if (disk != "no folder") {
        QDir().mkpath(app + "/version");
        QVERIFY(WriteFile(old, "old"));
        QFile::setPermissions(old, QFileDevice::ReadOwner);
    }
    if (disk == "full")
        QVERIFY(fs.Fill());
    else if (!disk.isEmpty())
        QVERIFY(fs.ReadOnly());
    VUpdateUI window(&directory_);
    VUpdate* run = window.run();
    QSignalSpy told(run, &VUpdate::SendResult);
    run->SetUpdateFile(dir.path() + "/p.bin");
    // A card nobody answers for: its session fails at once.
    window.InsertOnDeviceInfoToTable("Z6-SIM-000009", "card", "1.0.3.10", "3.2.0.0");
    run->AddDevice(new VUpgradeTarget{"Z6-SIM-000009", address_.toString(), address_.toString(),
                                      VlTest::freePort(address_), 1, 1});
    run->StartUpdate();
    if (!result.isEmpty()) {
        result.replace("<app>", app);
        QCOMPARE(told.size(), 1);
        QCOMPARE(told[0][2].toString(), result);
        QCOMPARE(run->Running(), 0);
        // The card's row says why.
        auto* table = window.findChild<QTableWidget*>("device_table");
        QCOMPARE(table->cellWidget(0, 5)->findChild<QLabel*>("reason")->text(), result);
        // No short copy for a session to send; a copy the disk kept stays as it was.
        const QStringList left = QDir(app + "/version").entryList(QDir::Files | QDir::Hidden);
        if (disk == "read-only") {
            QCOMPARE(left, QStringList{"new_version.tar.gz"});
            QCOMPARE(VlTest::readFile(old), QByteArray("old"));
        } else if (!disk.isEmpty()) {
            QCOMPARE(left, QStringList());
        }
        QCOMPARE(VlTest::readFile(dir.path() + "/p.bin"), package);
        return;
    }
    QCOMPARE(told.size(), 0);
    QFile copy(run->CopyPath());
    QVERIFY(copy.open(QIODevice::ReadOnly));
    QCOMPARE(copy.readAll(), package.mid(8));
    QTRY_COMPARE(run->Running(), 0);
}

void TstFwupdate::fivePlaces() {
    Script hold;
    hold.hold = true;
    const quint16 listen = VlTest::freePort(address_);
    FakeUpgradeCard card(address_, listen, hold);
    QTemporaryDir dir;
    QVERIFY(WriteFile(dir.path() + "/p.bin", QByteArray::fromHex("000000000a030001") + "x"));
    VUpdateUI window(&directory_);
    VUpdate* run = window.run();
    run->SetUpdateFile(dir.path() + "/p.bin");
    run->SetSessionWaits(30000, 500, 3);
    for (int i = 1; i <= 7; ++i)
        run->AddDevice(new VUpgradeTarget{QString("Z6-SIM-00000%1").arg(i), address_.toString(),
                                          address_.toString(), listen, 1, 1});
    run->StartUpdate();
    QCOMPARE(run->Running(), 5);
    QTRY_COMPARE(card.connections(), 5);
    // A failed upload gives its place back at once.
    card.dropOne();
    QTRY_COMPARE(card.connections(), 5);
    QCOMPARE(run->Running(), 5);
    card.dropOne();
    QTRY_COMPARE(card.connections(), 5);
    for (int i = 0; i < 5; ++i)
        card.dropOne();
    QTRY_COMPARE(run->Running(), 0);
    QCOMPARE(card.connections(), 0);
}

void TstFwupdate::restartWaitKeepsCounting() {
    VUpdateUI window(&directory_);
    window.InsertOnDeviceInfoToTable("Z6-SIM-000001", "waits", "1.0.3.10", "3.2.0.0");
    window.InsertOnDeviceInfoToTable("Z6-SIM-000002", "ends", "1.0.3.10", "3.2.0.0");
    const QList<QTimer*> timers = window.findChildren<QTimer*>(QString(), Qt::FindDirectChildrenOnly);
    QCOMPARE(timers.size(), 1);
    QTimer* timer = timers[0];
    // The first card's upload went through: it waits for its restart, its
    // label counting the seconds.
    window.SetSendStatus("Z6-SIM-000001", 1);
    QVERIFY(timer->isActive());
    QTRY_VERIFY(timer->remainingTime() < 500);
    // Another card ends meanwhile: the first card's second is not started over.
    QVERIFY(QMetaObject::invokeMethod(&window, "SetUpdateStatus", Q_ARG(int, 1),
                                      Q_ARG(QString, "Z6-SIM-000002"), Q_ARG(QString, QString()),
                                      Q_ARG(QString, QString())));
    QVERIFY(timer->isActive());
    QVERIFY(timer->remainingTime() < 500);
    auto* table = window.findChild<QTableWidget*>("device_table");
    QTRY_COMPARE(table->cellWidget(0, 5)->findChild<QLabel*>("label")->text(), QString("Restart 1 s"));
    // The upload went through: its bar stays full while the card restarts.
    QCOMPARE(table->cellWidget(0, 5)->findChild<QProgressBar*>("progress")->value(), 100);
}

// The window upgrades simulated cards as a user sees it: each card takes the
// package, its server hands over to the package's update.sh, the card plays
// it and restarts (vl-cardboot), and the window ends with the card's answer.
// Where an upgrade fails, the row says why, and its bar how far the upload
// went. A card the user unticked is not touched: its bar stays empty, and
// "AllSelect" is unticked while a row is.
void TstFwupdate::windowUpgradesCards_data() {
    QTest::addColumn<QString>("package");  // how the package is made
    QTest::addColumn<bool>("restarts");    // the cards run under vl-cardboot
    QTest::addColumn<QString>("label");
    // null: any, as long as there is one; %1: the size of the package's archive
    QTest::addColumn<QString>("reason");
    QTest::addColumn<int>("progress");  // the bar at the end; -1: part of the way
    QTest::newRow("two cards upgraded") << "good" << true << "Success"
                                        << "" << 100;
    // The card's memory for the package (its /tmp) is full: the card says
    // no, without a reason on the wire.
    QTest::newRow("the card's memory is full")
        << "full" << true << "SendFail..."
        << "The card refused to take the package of %1 bytes; its log says why." << -1;
    QTest::newRow("the package's script marks a failure") << "fails" << true << "Update Fail"
                                                          << "The card reports the upgrade failed." << 100;
    // The script restarts the card without putting anything in place and
    // marks no failure: the card comes back on the version it had.
    QTest::newRow("the cards come back on their old version")
        << "stale" << true << "Update Fail"
        << "The upgrade did not take: the card restarted on 1.0.3.10, the package is 1.2.0.6." << 100;
    // All of it reached the card, whose check then refused it.
    QTest::newRow("a package without update.sh is refused")
        << "noscript" << true << "SendFail..."
        << "The card refused the package; its log says why." << 99;
    QTest::newRow("nothing restarts the card")
        << "good" << false << "Update Fail"
        << "The card refused the connection: its control server is not running." << 100;
    // The card's firmware folder fills while the package comes in.
    QTest::newRow("the card's disk fills during the upload")
        << "large" << true << "SendFail..." << QString() << -1;
}

void TstFwupdate::windowUpgradesCards() {
    QFETCH(QString, package);
    QFETCH(bool, restarts);
    QFETCH(QString, label);
    QFETCH(QString, reason);
    QFETCH(int, progress);
    const int cards = (package == "good" || package == "stale") && restarts ? 2 : 1;
    QTemporaryDir pkgDir;
    const QString bin = pkgDir.path() + "/dravo.bin";
    if (package == "good" || package == "full") {
        QVERIFY(WriteFile(pkgDir.path() + "/notes.txt", "release notes 1.2.0.6\n"));
        QProcess make;
        make.start(
            VlTest::binary("vl-mkfirmware"),
            {"--version", "1.2.0.6", bin, "/home/root/dravo/notes.txt=" + pkgDir.path() + "/notes.txt"});
        QVERIFY(make.waitForFinished(30000));
        QCOMPARE(make.exitCode(), 0);
    } else {
        QVERIFY(QDir().mkpath(pkgDir.path() + "/p"));
        QVERIFY(WriteFile(pkgDir.path() + "/p/update.sh",
                          package == "stale" ? "sync\nreboot\n"
                                             : "echo 0 > /usr/share/info/server_upgrade_state\nreboot\n"));
        QByteArray a("a");
        if (package == "large") {
            // More than the card's folder takes and the connection holds on
            // its way, not to be squeezed.
            QRandomGenerator noise(7);
            a.resize(16 << 20);
            noise.fillRange(reinterpret_cast<quint32*>(a.data()), a.size() / 4);
        }
        QVERIFY(WriteFile(pkgDir.path() + "/p/a", a));
        const QByteArray archive = VlTest::tarGz(
            pkgDir.path() + "/p", package == "noscript" ? QStringList{"a"} : QStringList{"update.sh", "a"});
        QVERIFY(WriteFile(bin, VlTest::firmwarePackage(0, 0x01020006, archive)));
    }

    if (reason.contains("%1"))
        reason = reason.arg(QFileInfo(bin).size() - qint64(Vl::Wire::kFirmwareHeaderLength));
    std::vector<std::unique_ptr<BootedCard>> booted;
    std::vector<std::unique_ptr<ServerKit>> kits;
    std::vector<std::unique_ptr<VlTest::SmallFs>> disks;
    VSearchPools* pools = VSearchPools::GetInstance();
    // The next row starts with an empty device table.
    const auto searchEnds = qScopeGuard([] { VSearchPools::Shutdown(); });
    for (int i = 0; i < cards; ++i) {
        const QString id = QStringLiteral("Z6-00000000%1").arg(21 + i);
        if (restarts) {
            booted.emplace_back(new BootedCard(id));
            // One port number for the search and the session, so that the
            // table's port leads to the session service.
            booted.back()->useOnePort();
            if (package == "large") {
                // The card's own check of its free room looks at /tmp.
                disks.emplace_back(new VlTest::SmallFs);
                QString why;
                QVERIFY2(disks.back()->Mount(booted.back()->cardPath("/tmp/VL_Firmware"), 256 << 10, &why),
                         qPrintable(why));
            } else if (package == "full") {
                disks.emplace_back(new VlTest::SmallFs);
                QString why;
                QVERIFY2(disks.back()->MountOver(booted.back()->cardPath("/tmp"), 256 * 1024, &why),
                         qPrintable(why));
            }
            QVERIFY(booted.back()->start());
            if (package == "full")
                QVERIFY(disks.back()->Fill());
            pools->AddSpecifyIPAndPort(booted.back()->address().toString(),
                                       QString::number(booted.back()->tcpPort()));
        } else {
            kits.emplace_back(new ServerKit);
            ServerKit& kit = *kits.back();
            kit.root().setSetting("udp_port", QString::number(kit.tcpPort()));
            QVERIFY(WriteFile(kit.cardPath("/usr/share/id/config"), id.toLatin1()));
            QVERIFY(kit.start());
            pools->AddSpecifyIPAndPort(kit.address().toString(), QString::number(kit.tcpPort()));
        }
    }
    // A card the user leaves out.
    const QString bystander = QStringLiteral("Z6-0000000029");
    HearCard("Z6-0000000029", address_.toString(), QStringLiteral("1"));
    if (!pools->isRunning())
        pools->start();
    QVERIFY(VlTest::waitUntil(
        [pools, cards] {
            pools->LockDeviceTable();
            const int n = pools->GetDeviceTable()->size();
            pools->UnLockDeviceTable();
            return n == cards + 1;
        },
        15000));

    // Made after the guard: it goes before the search does.
    auto window = std::make_unique<VUpdateUI>(&directory_);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    // A card that does not come back is given up after a few short tries.
    window->run()->SetSessionWaits(5000, 200, restarts ? 600 : 5);
    window->SetDefaultFile(bin);
    auto* table = window->findChild<QTableWidget*>("device_table");
    QCOMPARE(table->rowCount(), cards + 1);
    int left_out = -1;
    for (int r = 0; r < table->rowCount(); ++r)
        if (table->item(r, 2)->text() == bystander)
            left_out = r;
    QVERIFY(left_out >= 0);
    const auto bar = [table](int r) { return table->cellWidget(r, 5)->findChild<QProgressBar*>("progress"); };
    // Nothing was done to any card yet.
    for (int r = 0; r < table->rowCount(); ++r)
        QCOMPARE(bar(r)->value(), 0);
    auto* all = window->findChild<QCheckBox*>("select");
    QVERIFY(all->isChecked());
    auto* box = qobject_cast<QCheckBox*>(table->cellWidget(left_out, 0));
    QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(box->width() / 2, box->height() / 2));
    QVERIFY(!box->isChecked());
    QVERIFY(!all->isChecked());
    QTest::mouseClick(window->findChild<QPushButton*>("update"), Qt::LeftButton);
    QCOMPARE(window->ActiveCount(), cards);
    const QString shot = qEnvironmentVariable("VL_FWUPDATE_SHOT");
    if (!shot.isEmpty() && package == "good" && restarts) {
        QTRY_VERIFY_WITH_TIMEOUT(table->cellWidget(left_out == 0 ? 1 : 0, 5)
                                     ->findChild<QLabel*>("label")
                                     ->text()
                                     .startsWith(QLatin1String("Restart")),
                                 20000);
        window->grab().save(shot + "-during.png");
    }
    QTRY_COMPARE_WITH_TIMEOUT(window->ActiveCount(), 0, 60000);
    for (int r = 0; r < table->rowCount(); ++r) {
        QWidget* cell = table->cellWidget(r, 5);
        if (r == left_out) {
            QCOMPARE(cell->findChild<QLabel*>("label")->text(), QString("Searched"));
            QCOMPARE(bar(r)->value(), 0);
            continue;
        }
        QCOMPARE(cell->findChild<QLabel*>("label")->text(), label);
        if (reason.isNull())
            QVERIFY(!cell->findChild<QLabel*>("reason")->text().isEmpty());
        else
            QCOMPARE(cell->findChild<QLabel*>("reason")->text(), reason);
        if (progress >= 0)
            QCOMPARE(bar(r)->value(), progress);
        else
            QVERIFY2(bar(r)->value() > 0 && bar(r)->value() < 100,
                     qPrintable(QString::number(bar(r)->value())));
        if (label == "Success")
            QCOMPARE(table->item(r, 3)->text(), QString("1.2.0.6"));
        // What the card runs, beside the package's version in the reason.
        if (package == "stale")
            QCOMPARE(table->item(r, 3)->text(), QString("1.0.3.10"));
    }
    if (package == "good" && restarts) {
        // The package's files are where its script put them, and the card's
        // programs started again.
        for (const auto& card : booted) {
            QCOMPARE(VlTest::readFile(card->cardPath("/home/root/dravo/notes.txt")),
                     QByteArray("release notes 1.2.0.6\n"));
            QCOMPARE(VlTest::readFile(card->cardPath("/home/root/dravo/version")), QByteArray("1.2.0.6\n"));
            QVERIFY(card->logSays("dravo.log", "Login server success", 2));
        }
    }
    if (!shot.isEmpty())
        window->grab().save(shot + "-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png");
    window->close();
}

// Relay-only cards are skipped: no upgrade session crosses the relay, so the
// row gives that reason rather than a lost connection.
void TstFwupdate::relayOnlyCardNotUpgraded() {
    QTemporaryDir pkgDir;
    const QString bin = pkgDir.path() + "/dravo.bin";
    QVERIFY(WritePackage(pkgDir.path(), bin));
    const auto searchEnds = qScopeGuard([] { VSearchPools::Shutdown(); });
    HearCard("Z6-0000000031", QString(), QString());

    auto window = std::make_unique<VUpdateUI>(&directory_);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->SetDefaultFile(bin);
    auto* table = window->findChild<QTableWidget*>("device_table");
    QCOMPARE(table->rowCount(), 1);
    QTest::mouseClick(window->findChild<QPushButton*>("update"), Qt::LeftButton);
    QCOMPARE(window->ActiveCount(), 0);
    QWidget* cell = table->cellWidget(0, 5);
    QCOMPARE(cell->findChild<QLabel*>("label")->text(), QString("Update Fail"));
    QCOMPARE(cell->findChild<QLabel*>("reason")->text(),
             QString("Reached only through the relay server: it cannot be upgraded from here."));
    window->close();
}

// A card that took the package and then does not come back as it should:
// the window names what it found instead of a lost connection.
void TstFwupdate::restartFaults_data() {
    QTest::addColumn<int>("restart");  // FakeUpgradeCard::Script::Restart
    QTest::addColumn<QString>("reason");
    QTest::newRow("takes the connection and never answers")
        << int(Script::Restart::Silent) << "No answer from the card within 0.5 s.";
    QTest::newRow("no longer listens")
        << int(Script::Restart::Gone)
        << "The card refused the connection: its control server is not running.";
}

void TstFwupdate::restartFaults() {
    QFETCH(int, restart);
    QFETCH(QString, reason);
    Script script;
    script.restart = Script::Restart(restart);
    const quint16 listen = VlTest::freePort(address_);
    FakeUpgradeCard card(address_, listen, script);
    QVERIFY(card.isListening());
    QTemporaryDir pkgDir;
    const QString bin = pkgDir.path() + "/dravo.bin";
    QVERIFY(WritePackage(pkgDir.path(), bin));
    const auto searchEnds = qScopeGuard([] { VSearchPools::Shutdown(); });
    HearCard("Z6-0000000041", address_.toString(), QString::number(listen));

    auto window = std::make_unique<VUpdateUI>(&directory_);
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->show();
    window->run()->SetSessionWaits(500, 200, 3);
    window->SetDefaultFile(bin);
    auto* table = window->findChild<QTableWidget*>("device_table");
    QCOMPARE(table->rowCount(), 1);
    QTest::mouseClick(window->findChild<QPushButton*>("update"), Qt::LeftButton);
    QTRY_COMPARE_WITH_TIMEOUT(window->ActiveCount(), 0, 20000);
    QWidget* cell = table->cellWidget(0, 5);
    QCOMPARE(cell->findChild<QLabel*>("label")->text(), QString("Update Fail"));
    QCOMPARE(cell->findChild<QLabel*>("reason")->text(), reason);
    const QString shot = qEnvironmentVariable("VL_FWUPDATE_SHOT");
    if (!shot.isEmpty())
        window->grab().save(shot + "-" + QString(QTest::currentDataTag()).replace(' ', '-') + ".png");
    window->close();
}

QTEST_MAIN(TstFwupdate)
#include "tst_fwupdate.moc"
