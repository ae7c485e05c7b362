// A sanitized build's test runner: a fault in a program the test starts
// fails the test and its report reaches the test's output, even when the
// test never looks at how the program ended.
#include "vltestsupport.h"

#include <QDir>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

class TestSanitizedRun : public QObject {
    Q_OBJECT
private slots:
    void childFault_data();
    void childFault();
};

void TestSanitizedRun::childFault_data() {
    QTest::addColumn<QString>("fault");
    QTest::addColumn<QString>("report");  // empty: the run stays clean
    QTest::newRow("clean child") << "none"
                                 << "";
    if (QByteArray(VL_SANITIZER) == "address") {
        QTest::newRow("use after free") << "use-after-free"
                                        << "heap-use-after-free";
        QTest::newRow("undefined behaviour") << "overflow"
                                             << "signed integer overflow";
        QTest::newRow("leak") << "leak"
                              << "detected memory leaks";
    } else {
        QTest::newRow("data race") << "race"
                                   << "data race";
    }
}

void TestSanitizedRun::childFault() {
    QFETCH(QString, fault);
    QFETCH(QString, report);
    QTemporaryDir reports;
    QVERIFY(reports.isValid());
    QProcess run;
    run.start(QStringLiteral(VL_SOURCE_DIR "/cmake/sanitized-run"),
              {reports.path() + "/probe", VlTest::binary("vl-faultprobe"), "parent", fault});
    QVERIFY(run.waitForFinished(120000));
    const QString out = QString::fromLocal8Bit(run.readAllStandardOutput());
    const QString err = QString::fromLocal8Bit(run.readAllStandardError());
    // The parent itself ends well whatever its child did.
    QVERIFY2(out.contains("parent: child ended with"), qPrintable(out + err));
    if (report.isEmpty()) {
        QCOMPARE(run.exitCode(), 0);
        QVERIFY2(!err.contains("sanitizer report"), qPrintable(err));
        QVERIFY(QDir(reports.path() + "/probe").entryList(QDir::Files).isEmpty());
    } else {
        QVERIFY(run.exitCode() != 0);
        QVERIFY2(err.contains("=== sanitizer report") && err.contains(report), qPrintable(err));
    }
}

QTEST_GUILESS_MAIN(TestSanitizedRun)
#include "tst_sanitizedrun.moc"
