// The build's hardening: a write past a stack array, or a copy longer than
// the array it goes into, ends the program in the function that did it,
// with the C library's report, instead of running on with a smashed frame.
#include "vltestsupport.h"

#include <QProcess>
#include <QtTest>

class TestHardening : public QObject {
    Q_OBJECT
private slots:
    void outOfBoundsWriteStops_data();
    void outOfBoundsWriteStops();
};

void TestHardening::outOfBoundsWriteStops_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<int>("bytes");
    QTest::addColumn<QByteArray>("report");  // empty: the program runs to its end
    QTest::newRow("stack: within the array") << "stack" << 8 << QByteArray();
    QTest::newRow("stack: past the array") << "stack" << 64 << QByteArray("*** stack smashing detected ***");
    QTest::newRow("copy: within the array") << "copy" << 8 << QByteArray();
    // A copy of a size known only when it runs: the fortified memcpy checks it.
    QTest::newRow("copy: past the array") << "copy" << 24 << QByteArray("*** buffer overflow detected ***");
}

void TestHardening::outOfBoundsWriteStops() {
    QFETCH(QString, fault);
    QFETCH(int, bytes);
    QFETCH(QByteArray, report);
#if !defined(VL_HARDENED_CALLS)
    if (fault == "copy" && !report.isEmpty())
        QSKIP("the fortified calls need an optimising build");
#endif
    QProcess probe;
    probe.start(VlTest::binary("vl-hardenprobe"), {fault, QString::number(bytes)});
    QVERIFY(probe.waitForFinished(10000));
    const QByteArray err = probe.readAllStandardError();
    if (report.isEmpty()) {
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QVERIFY2(probe.readAllStandardOutput().startsWith("survived"), err.constData());
        return;
    }
    QVERIFY2(err.contains(report), err.constData());
    QCOMPARE(probe.exitStatus(), QProcess::CrashExit);
}

QTEST_GUILESS_MAIN(TestHardening)
#include "tst_hardening.moc"
