// The order in which the card's write helpers reach the disk, judged from
// the fsynclog library's log: first the judge itself on small logs, then
// each helper run in a probe process under the library.
#include "fsynccheck.h"
#include "vltestsupport.h"

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

// Tests the order of syncs, renames and answers in two stages. First, judge feeds short
// hand-written logs to VlTest::FsyncCheck and compares the fault of its one verdict with the row's
// text, where an empty text means a correct order. Then helpers runs vl-writeorderprobe with
// libvlfsynclog.so preloaded and gives the log of that run to the same checker. Qt Test calls each
// _data slot first and then runs the matching test once per row.
class TestWriteOrder : public QObject {
    Q_OBJECT
private slots:
    void judge_data();
    void judge();
    void helpers_data();
    void helpers();
};

void TestWriteOrder::judge_data() {
    QTest::addColumn<QStringList>("log");
    QTest::addColumn<QString>("fault");
    // Fields are split by tabs: process, thread, operation, then its paths. The exe line carries
    // the program name that judge passes to the checker, and paths are judged relative to the root
    // line, so /r/a is reported as /a.
    const QString head = "7\t7\texe\t/bin/server\n7\t7\troot\t/r\n";
    auto rows = [&](const QString& body) { return (head + body).split('\n', Qt::SkipEmptyParts); };
    QTest::newRow("file synced, folder synced, answered")
        << rows(
               "7\t7\tdirty\t/r/a.tmp\n7\t7\tfsync\t/r/a.tmp\n7\t7\trename\t/r/a.tmp\t/r/a\n"
               "7\t7\tfsync\t/r\n7\t7\ttell\t\n")
        << "";
    // The later fsync of the folder doesn't make up for the file's missing one.
    QTest::newRow("renamed unsynced")
        << rows("7\t7\tdirty\t/r/a.tmp\n7\t7\trename\t/r/a.tmp\t/r/a\n7\t7\tfsync\t/r\n")
        << "renamed before its data was synced";
    // The second dirty cancels the earlier fsync: the sync must follow the last write before the
    // rename.
    QTest::newRow("written again after its fsync")
        << rows(
               "7\t7\tdirty\t/r/a.tmp\n7\t7\tfsync\t/r/a.tmp\n7\t7\tdirty\t/r/a.tmp\n"
               "7\t7\trename\t/r/a.tmp\t/r/a\n7\t7\tfsync\t/r\n")
        << "renamed before its data was synced";
    QTest::newRow("answered before the folder")
        << rows(
               "7\t7\tdirty\t/r/a.tmp\n7\t7\tfsync\t/r/a.tmp\n7\t7\trename\t/r/a.tmp\t/r/a\n"
               "7\t7\ttell\t\n7\t7\tfsync\t/r\n")
        << "reported before its folder was synced";
    // Thread 8 answers before the folder is synced, but the rename was thread 7's, whose own tell
    // comes after it.
    QTest::newRow("another thread's message does not count")
        << rows(
               "7\t7\tdirty\t/r/a.tmp\n7\t7\tfsync\t/r/a.tmp\n7\t7\trename\t/r/a.tmp\t/r/a\n"
               "7\t8\ttell\t\n7\t7\tfsync\t/r\n7\t7\ttell\t\n")
        << "";
    // With no tell in the log, the missing folder sync is still a fault.
    QTest::newRow("folder never synced")
        << rows("7\t7\tdirty\t/r/a.tmp\n7\t7\tfsync\t/r/a.tmp\n7\t7\trename\t/r/a.tmp\t/r/a\n")
        << "folder never synced";
    // A sync names no path: the first stands in for the file's fsync, the second for the folder's.
    QTest::newRow("sync covers everything before it")
        << rows(
               "7\t7\tdirty\t/r/a.tmp\n7\t7\tsync\t\n7\t7\trename\t/r/a.tmp\t/r/"
               "a\n7\t7\tsync\t\n7\t7\ttell\t\n")
        << "";
    // Syncing f.recv covers its entries, not the data of p inside it.
    QTest::newRow("folder with an unsynced file")
        << rows(
               "7\t7\tmkdir\t/r/f.recv\n7\t7\tdirty\t/r/f.recv/p\n7\t7\tfsync\t/r/f.recv\n"
               "7\t7\texchange\t/r/f.recv\t/r/f\n7\t7\tfsync\t/r\n")
        << "renamed before its data was synced";
    // The reverse case: the data of p is synced, but not its entry in f.recv.
    QTest::newRow("folder whose new entry is not synced")
        << rows(
               "7\t7\tmkdir\t/r/f.recv\n7\t7\tdirty\t/r/f.recv/p\n7\t7\tfsync\t/r/f.recv/p\n"
               "7\t7\texchange\t/r/f.recv\t/r/f\n7\t7\tfsync\t/r\n")
        << "renamed before its data was synced";
    QTest::newRow("whole folder synced")
        << rows(
               "7\t7\tmkdir\t/r/f.recv\n7\t7\tdirty\t/r/f.recv/p\n7\t7\tfsync\t/r/f.recv/p\n"
               "7\t7\tfsync\t/r/f.recv\n7\t7\texchange\t/r/f.recv\t/r/f\n7\t7\tfsync\t/r\n7\t7\ttell\t\n")
        << "";
}

void TestWriteOrder::judge() {
    QFETCH(QStringList, log);
    QFETCH(QString, fault);
    VlTest::FsyncCheck check({"server"});
    for (const QString& line : log)
        check.Feed(line.toStdString());
    const auto verdicts = check.Finish();
    // Each log replaces one name, so a faultless one also gives a verdict. A mismatch returns
    // here, before verdicts[0] is read.
    QCOMPARE(int(verdicts.size()), 1);
    QCOMPARE(QString::fromStdString(verdicts[0].fault), fault);
    QVERIFY(verdicts[0].target == "/a" || verdicts[0].target == "/f");
}

void TestWriteOrder::helpers_data() {
    QTest::addColumn<QString>("helper");
    QTest::addColumn<QStringList>("targets");
    QTest::newRow("atomic file") << "atomic" << QStringList{"name"};
    // The probe writes source atomically before copying it, so both names are judged.
    QTest::newRow("copy over a file") << "copy" << QStringList{"copy", "source"};
    QTest::newRow("staged folder") << "folder" << QStringList{"live", "live/old"};
    QTest::newRow("xml file") << "xml" << QStringList{"luminance_file"};
}

void TestWriteOrder::helpers() {
    QFETCH(QString, helper);
    QFETCH(QStringList, targets);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString log = dir.path() + "/fsync.log";
    QProcess probe;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Set for the child alone, so this test's own file calls stay out of the log.
    env.insert("LD_PRELOAD", QString::fromLocal8Bit(qgetenv("VL_LIB_DIR")) + "/libvlfsynclog.so");
    env.insert("VL_FSYNC_LOG", log);
    env.insert("VL_CARD_ROOT", dir.path());
    probe.setProcessEnvironment(env);
    probe.setProcessChannelMode(QProcess::MergedChannels);
    probe.start(VlTest::binary("vl-writeorderprobe"), {helper, dir.path()});
    QVERIFY(probe.waitForFinished(10000));
    // Zero means that the write succeeded and the probe then sent its byte, the answer that the
    // folder sync must precede.
    QCOMPARE(probe.exitCode(), 0);
    VlTest::FsyncCheck check({"vl-writeorderprobe"});
    QVERIFY(check.FeedFile(log.toStdString()));
    QStringList seen;
    for (const auto& v : check.Finish()) {
        QVERIFY2(v.fault.empty(), (v.target + ": " + v.fault).c_str());
        // Drops the leading slash: "/live/old" becomes "live/old", as the rows spell it.
        seen << QString::fromStdString(v.target).section('/', 1);
    }
    // Every card file the helper replaced was judged.
    QCOMPARE(seen.filter(QRegularExpression("^(" + targets.join('|') + ")$")).size(), targets.size());
}

QTEST_GUILESS_MAIN(TestWriteOrder)
#include "tst_writeorder.moc"
