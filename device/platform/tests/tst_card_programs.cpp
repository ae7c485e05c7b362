// Every program the build makes from device/ (the card's programs and the
// simulated card's tools; the build hands the list over in
// VL_CARD_PROGRAMS) asked for its usage, and given an option it does not
// know: it prints the usage and ends, and on its card root nothing is
// recorded, written or left running. Without that, asking a card program
// on a PC how it is used ran the card's commands on the PC.
#include "vltestsupport.h"

#include "vl/card/commandline.h"

#include <QDateTime>
#include <QDir>
#include <QDirIterator>
#include <QFileInfo>
#include <QtTest>

#include <csignal>
#include <sys/prctl.h>
#include <unistd.h>

namespace {

QStringList Programs() {
    return QString::fromLocal8Bit(qgetenv("VL_CARD_PROGRAMS")).split(QLatin1Char(':'), Qt::SkipEmptyParts);
}

// Every file and folder below dir with its size and time, in a stable order.
QStringList Snapshot(const QString& dir) {
    QStringList entries;
    QDirIterator it(dir, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
        it.next();
        const QFileInfo info = it.fileInfo();
        entries << QStringLiteral("%1 %2 %3")
                       .arg(info.filePath().mid(dir.size()))
                       .arg(info.isDir() ? -1 : info.size())
                       .arg(info.lastModified().toMSecsSinceEpoch());
    }
    entries.sort();
    return entries;
}

// Processes whose parent is this one: once a program ends, whatever it
// started and left behind (this process takes its orphans in).
QList<pid_t> Children() {
    QList<pid_t> found;
    const QString self = QString::number(getpid());
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = pid_t(entry.toInt(&number));
        if (!number)
            continue;
        QFile status(QStringLiteral("/proc/%1/status").arg(entry));
        if (!status.open(QIODevice::ReadOnly))
            continue;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("PPid:") && line.mid(5).trimmed() == self.toLatin1())
                found << pid;
    }
    return found;
}

}  // namespace

class TestCardPrograms : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void usageOnly_data();
    void usageOnly();
    void commandLine_data();
    void commandLine();
};

void TestCardPrograms::initTestCase() {
    // Left-behind grandchildren come to this process, where they are seen.
    QCOMPARE(prctl(PR_SET_CHILD_SUBREAPER, 1), 0);
    const QStringList programs = Programs();
    QStringList names;
    for (const QString& p : programs)
        names << QFileInfo(p).fileName();
    // The list is the build's: the card's programs are in it.
    for (const char* name :
         {"server", "dravo", "vl-testcard", "modemd", "atconsole", "vl-cardboot", "vl-ticksim"})
        QVERIFY2(names.contains(QLatin1String(name)), qPrintable(names.join(' ')));
}

void TestCardPrograms::usageOnly_data() {
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("status");
    for (const QString& program : Programs()) {
        const QByteArray name = QFileInfo(program).fileName().toLocal8Bit();
        QTest::newRow(name + " --help") << program << QStringList{"--help"} << 0;
        QTest::newRow(name + " unknown option") << program << QStringList{"--no-such-option"} << 2;
    }
}

void TestCardPrograms::usageOnly() {
    QFETCH(QString, program);
    QFETCH(QStringList, args);
    QFETCH(int, status);
    VlTest::TempCardRoot root;
    QVERIFY(root.isValid());
    // Were it to run as a card after all, it would stay on its own address.
    const QHostAddress address = VlTest::uniqueLoopbackAddress();
    for (const char* key : {"bind_address", "server_address", "watchdog_address", "broadcast_address"})
        root.setSetting(QLatin1String(key), address.toString());
    root.setSetting(QStringLiteral("tcp_port"), QString::number(VlTest::freePort(address)));
    root.setSetting(QStringLiteral("udp_port"), QString::number(VlTest::freePort(address)));
    QTemporaryDir work;
    const QStringList before = Snapshot(root.path());

    QProcess p;
    p.setProcessEnvironment(VlTest::cardEnvironment(root.path()));
    p.setWorkingDirectory(work.path());
    p.start(program, args);
    QVERIFY(p.waitForStarted());
    const bool ended = p.waitForFinished(VlTest::kSanitized ? 30000 : 10000);
    if (!ended) {
        p.kill();
        p.waitForFinished();
    }
    const QList<pid_t> left = Children();
    for (pid_t pid : left)
        kill(pid, SIGKILL);  // started by the program under test
    QVERIFY2(ended, "it went on as a card");
    QVERIFY2(left.isEmpty(), "it left a process running");

    const QString name = QFileInfo(program).fileName();
    const QByteArray out = p.readAllStandardOutput(), err = p.readAllStandardError();
    QCOMPARE(p.exitStatus(), QProcess::NormalExit);
    QCOMPARE(p.exitCode(), status);
    if (status == 0) {
        QVERIFY2(out.startsWith("usage: " + name.toLocal8Bit() + ' '), out.constData());
        QCOMPARE(err, QByteArray());
    } else {
        QVERIFY2(err.contains("unknown option '--no-such-option'") &&
                     err.contains("usage: " + name.toLocal8Bit() + ' '),
                 err.constData());
        QCOMPARE(out, QByteArray());
    }
    QCOMPARE(root.recordedCommands(), QList<QStringList>());
    QCOMPARE(Snapshot(root.path()), before);
    QCOMPARE(Snapshot(work.path()), QStringList());
}

// The first look at a command line, where the program's own parser would
// read it otherwise.
void TestCardPrograms::commandLine_data() {
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<bool>("qt_gui");
    QTest::addColumn<int>("status");  // -1: the program goes on
    // getopt_long would take it for --card-root; the root parser does not,
    // and the program would run as the real card.
    QTest::newRow("abbreviated card root") << QStringList{"--card", "/tmp/x"} << false << 2;
    QTest::newRow("card root and help") << QStringList{"--card-root=/tmp/x", "--help"} << false << 0;
    QTest::newRow("card root without its value") << QStringList{"--card-root"} << false << 2;
    QTest::newRow("a value is no option")
        << QStringList{"--card-root", "-h", "--hz", "5", "up"} << false << -1;
    QTest::newRow("value to a flag") << QStringList{"--stamp=1"} << false << 2;
    QTest::newRow("after --") << QStringList{"--", "--help"} << false << -1;
    QTest::newRow("Qt's options, to a Qt program")
        << QStringList{"-platform", "offscreen", "--reverse"} << true << -1;
    QTest::newRow("Qt's options, to another") << QStringList{"-platform", "offscreen"} << false << 2;
}

void TestCardPrograms::commandLine() {
    QFETCH(QStringList, args);
    QFETCH(bool, qt_gui);
    QFETCH(int, status);
    static const option kOptions[] = {{"hz", required_argument, nullptr, 'h'},
                                      {"stamp", no_argument, nullptr, 's'},
                                      {nullptr, 0, nullptr, 0}};
    QList<QByteArray> words{"program"};
    for (const QString& a : args)
        words << a.toLocal8Bit();
    std::vector<char*> argv;
    for (QByteArray& w : words)
        argv.push_back(w.data());
    argv.push_back(nullptr);
    Vl::Card::VCommandLine line;
    line.usage = "usage: program\n";
    line.options = kOptions;
    line.card_root = true;
    line.qt_gui = qt_gui;
    const std::optional<int> end = Vl::Card::CheckCommandLine(int(words.size()), argv.data(), line);
    QCOMPARE(end.value_or(-1), status);
}

QTEST_GUILESS_MAIN(TestCardPrograms)
#include "tst_card_programs.moc"
