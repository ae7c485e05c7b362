// The stopped writer of the tests of killed writers leaves the test's other
// children alone: a program the test started beside it still reports how
// it ended.
#include <stdio.h>
#include <unistd.h>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "leftovers.h"
#include "stoppedatrename.h"

class TstStoppedAtRename : public QObject {
    Q_OBJECT

private slots:
    void otherChildrenStillEnd();
};

void TstStoppedAtRename::otherChildrenStillEnd() {
    QTemporaryDir dir;
    QProcess other;
    other.start(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("exit 3")});
    QVERIFY(other.waitForStarted());
    const QString to = dir.filePath(QStringLiteral("b"));
    VlTest::StoppedAtRename writer;
    QString why;
    // The writer renames once the other program has ended: it is followed
    // while that one waits to be reaped.
    QVERIFY2(writer.Start(
                 QCoreApplication::applicationFilePath(),
                 {QStringLiteral("--rename-after"), QString::number(other.processId()),
                  dir.filePath(QStringLiteral("a")), to},
                 [&](const QString& target) { return target == to; }, &why),
             qPrintable(why));
    writer.Kill();
    QVERIFY(other.waitForFinished(10000));
    QCOMPARE(other.exitStatus(), QProcess::NormalExit);
    QCOMPARE(other.exitCode(), 3);
}

int main(int argc, char** argv) {
    if (argc == 5 && qstrcmp(argv[1], "--rename-after") == 0) {
        while (VlTest::ProcessRuns(QByteArray(argv[2]).toLongLong()))
            ::usleep(1000);
        QFile(QString::fromLocal8Bit(argv[3])).open(QIODevice::WriteOnly);
        return ::rename(argv[3], argv[4]) == 0 ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TstStoppedAtRename test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_stoppedatrename.moc"
