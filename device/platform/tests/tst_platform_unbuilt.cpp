// A process that never built a platform object: it knows no backend, so it
// must not act like either card. The tests of the simulated card build
// theirs (TempCardRoot::activate); this one never does.
#include "vl/card/cardclock.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/tickchannel.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

using namespace Vl::Card;

class TestPlatformUnbuilt : public QObject {
    Q_OBJECT

private slots:
    void nothingRunsAndNothingIsChosen();
};

void TestPlatformUnbuilt::nothingRunsAndNothingIsChosen() {
    QTemporaryDir root;
    QVERIFY(root.isValid());
    VCardRoot::SetRoot(root.path().toStdString());
    QVERIFY(QDir().mkpath(root.path() + "/var/log"));
    QVERIFY(QDir().mkpath(root.path() + "/var/lib/vlcard"));
    QFile src(root.path() + "/src.txt");
    QVERIFY(src.open(QIODevice::WriteOnly));
    src.close();
    QFile offset(root.path() + "/var/lib/vlcard/clock_offset");
    QVERIFY(offset.open(QIODevice::WriteOnly));
    offset.write("3600000\n");
    offset.close();

    VCommandRunner& runner = VCommandRunner::instance();
    QCOMPARE(runner.reach(), VCommandRunner::Reach::kNothing);
    runner.SetMode(VCommandRunner::Mode::Real);
    QCOMPARE(runner.mode(), VCommandRunner::Mode::Record);
    // Even a file operation inside the root is only recorded.
    const std::string dst = (root.path() + "/dst.txt").toStdString();
    QCOMPARE(runner.Run({"cp", (root.path() + "/src.txt").toStdString(), dst}), 0);
    QVERIFY(!QFile::exists(QString::fromStdString(dst)));
    QCOMPARE(runner.WriteToFile("/written", "1\n"), -1);
    QVERIFY(!QFile::exists(root.path() + "/written"));
    QCOMPARE(int(runner.Recorded().size()), 2);

    // The clock is the system clock; a simulated card's offset is not read.
    QCOMPARE(VCardClock::OffsetMs(), qint64(0));
    // No tick source: nothing to open, nobody reached.
    QCOMPARE(OpenTickSocket(), -1);
    QCOMPARE(SendTickMessage(kTickCodeDisplay, 1), 0);
}

QTEST_GUILESS_MAIN(TestPlatformUnbuilt)
#include "tst_platform_unbuilt.moc"
