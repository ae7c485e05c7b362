// The stopped writer of the tests of killed writers leaves the test's other
// children alone: a program the test started beside it still reports how
// it ended. It stops at each call asked for in turn, lets the program's
// other threads run while one waits, and takes away the exchange of names
// as a file system without it does.
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <thread>

#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "leftovers.h"
#include "stoppedatrename.h"

class TstStoppedAtRename : public QObject {
    Q_OBJECT

private slots:
    void otherChildrenStillEnd();
    void stopsAtEachCall_data();
    void stopsAtEachCall();
    void othersRunWhileOneWaits();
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

void TstStoppedAtRename::stopsAtEachCall_data() {
    QTest::addColumn<bool>("no_exchange");
    QTest::newRow("exchange") << false;
    QTest::newRow("no exchange") << true;
}

// The program exchanges two folders, then removes a file: it stops at the
// one and then the other, and ends as the exchange went.
void TstStoppedAtRename::stopsAtEachCall() {
    QFETCH(bool, no_exchange);
    QTemporaryDir dir;
    const QString a = dir.filePath(QStringLiteral("a")), b = dir.filePath(QStringLiteral("b"));
    const QString f = dir.filePath(QStringLiteral("f"));
    VlTest::StoppedAtRename program;
    VlTest::StoppedAtRename::Options options;
    options.no_exchange = no_exchange;
    QString why;
    using Call = VlTest::StoppedAtRename::Call;
    QVERIFY2(
        program.Start(
            QCoreApplication::applicationFilePath(), {QStringLiteral("--exchange-then-remove"), dir.path()},
            [](const Call& call) { return call.kind == Call::kExchange; }, &why, options),
        qPrintable(why));
    QCOMPARE(program.call().from, a);
    QCOMPARE(program.call().path, b);
    QVERIFY2(
        program.Resume([&](const Call& call) { return call.kind == Call::kUnlink && call.path == f; }, &why),
        qPrintable(why));
    QVERIFY(QFileInfo::exists(f));
    QCOMPARE(program.RunToEnd(), no_exchange ? EINVAL : 0);
    QVERIFY(!QFileInfo::exists(f));
}

// One thread waits at its removal; the other goes on and says so.
void TstStoppedAtRename::othersRunWhileOneWaits() {
    QTemporaryDir dir;
    const QString done = dir.filePath(QStringLiteral("done"));
    VlTest::StoppedAtRename program;
    QString why;
    using Call = VlTest::StoppedAtRename::Call;
    QVERIFY2(program.Start(
                 QCoreApplication::applicationFilePath(), {QStringLiteral("--remove-beside"), dir.path()},
                 [](const Call& call) { return call.kind == Call::kUnlink; }, &why),
             qPrintable(why));
    QVERIFY(program.RunOthersUntil([&] { return QFileInfo::exists(done); }, 30000));
    QVERIFY(QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
    QCOMPARE(program.RunToEnd(), 0);
    QVERIFY(!QFileInfo::exists(dir.filePath(QStringLiteral("x"))));
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--exchange-then-remove") == 0) {
        const QByteArray dir(argv[2]);
        ::mkdir(dir + "/a", 0700);
        ::mkdir(dir + "/b", 0700);
        ::close(::open(dir + "/f", O_WRONLY | O_CREAT, 0600));
        const int exchanged =
            ::renameat2(AT_FDCWD, dir + "/a", AT_FDCWD, dir + "/b", RENAME_EXCHANGE) == 0 ? 0 : errno;
        return ::unlink(dir + "/f") == 0 ? exchanged : 100;
    }
    if (argc == 3 && qstrcmp(argv[1], "--remove-beside") == 0) {
        const QByteArray dir(argv[2]);
        ::close(::open(dir + "/x", O_WRONLY | O_CREAT, 0600));
        std::thread remover([&dir] { ::unlink(dir + "/x"); });
        ::usleep(10000);
        ::close(::open(dir + "/done", O_WRONLY | O_CREAT, 0600));
        remover.join();
        return 0;
    }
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
