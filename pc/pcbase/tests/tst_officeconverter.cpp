// The office converter runner against stand-in programs: how it calls the
// program, and what each way of failing comes back as.
#include <QTemporaryDir>
#include <QtConcurrent>
#include <QtTest>

#include "leftovers.h"
#include "vappconfig.h"
#include "vofficeconverter.h"

using Vl::VOfficeConverter;
using Status = VOfficeConverter::Status;

namespace {

// A stand-in converter: records its arguments one per line, then runs `body`
// with $out the output path it was asked for.
QString WriteProgram(const QTemporaryDir& dir, const QString& name, const QByteArray& body) {
    const QString path = dir.filePath(name);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return QString();
    // The first loop leaves the last argument, the source, in $last; the second takes the argument
    // after --outdir. ${base%.*} drops the last suffix, so book.xlsx gives $outdir/book.pdf, the
    // same name Convert() expects for a pdf filter.
    file.write(
        "#!/bin/sh\n"
        "printf '%s\\n' \"$@\" > \"$0.args\"\n"
        "for last; do :; done\n"
        "outdir=\"\"; prev=\"\"\n"
        "for a; do [ \"$prev\" = --outdir ] && outdir=\"$a\"; prev=\"$a\"; done\n"
        "base=$(basename \"$last\"); out=\"$outdir/${base%.*}.pdf\"\n");
    file.write(body);
    file.close();
    // Resolved() accepts a path only if the file is executable.
    file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    return path;
}

// Gives back the arguments of the program's latest run, or an empty list if it never ran. Empty
// arguments are dropped, and one holding a line break would count as two.
QStringList ReadArgs(const QString& program) {
    QFile file(program + QStringLiteral(".args"));
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromLocal8Bit(file.readAll()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

}  // namespace

// Each test writes its own shell script into dir_, passes its path to VOfficeConverter and checks
// the Result. Qt Test calls initTestCase() first and runs a test once for each row of its _data()
// slot.
class TestOfficeConverter : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void callsTheProgramWithoutAShell();
    void outcomes_data();
    void outcomes();
    void nothingOfARunOutlivesIt_data();
    void nothingOfARunOutlivesIt();
    void programComesFromTheSettings();

private:
    QTemporaryDir dir_;
};

// Points the settings at the temporary directory before the first use of VAppConfig here, in
// programComesFromTheSettings().
void TestOfficeConverter::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", dir_.filePath(QStringLiteral("test.ini")).toUtf8());
}

void TestOfficeConverter::callsTheProgramWithoutAShell() {
    const QString program = WriteProgram(dir_, QStringLiteral("conv-args"), "echo page > \"$out\"\n");
    // A name that a shell or an option parser would take for something else.
    const QString source = dir_.filePath(QStringLiteral("-x $(touch pwned) 'a b'.xlsx"));
    // An empty file is enough: Convert() only checks that the source is a file, and the script
    // never reads it.
    QFile(source).open(QIODevice::WriteOnly);
    const QString out = dir_.filePath(QStringLiteral("out"));

    // Lets the source be given by its bare name, which begins with a dash, and makes this the
    // directory where a shell would have created "pwned".
    QDir::setCurrent(dir_.path());
    // The filter is passed on whole, but only the part before the colon, "pdf", becomes the
    // output's suffix.
    const auto result = VOfficeConverter(program).Convert(QStringLiteral("-x $(touch pwned) 'a b'.xlsx"),
                                                          QStringLiteral("pdf:calc_pdf_Export"), out);
    QCOMPARE(result.status, Status::Converted);
    QCOMPARE(result.output, out + QStringLiteral("/-x $(touch pwned) 'a b'.pdf"));
    QVERIFY(!QFile::exists(dir_.filePath(QStringLiteral("pwned"))));

    const QStringList args = ReadArgs(program);
    // Two flags, the profile, two option and value pairs, and the source; a shell would have split
    // the name at its spaces and changed the count.
    QCOMPARE(args.size(), 8);
    QCOMPARE(args.mid(0, 2), QStringList({QStringLiteral("--headless"), QStringLiteral("--norestore")}));
    QVERIFY(args.at(2).startsWith(QStringLiteral("-env:UserInstallation=file:///")));
    // The profile is a private one, not the user's own under .config.
    QVERIFY(!args.at(2).contains(QDir::homePath() + QStringLiteral("/.config")));
    QCOMPARE(args.mid(3, 4),
             QStringList({QStringLiteral("--convert-to"), QStringLiteral("pdf:calc_pdf_Export"),
                          QStringLiteral("--outdir"), out}));
    QCOMPARE(args.at(7), source);  // absolute, one argument, last
}

void TestOfficeConverter::outcomes_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("sourceExists");
    QTest::addColumn<int>("status");

    QTest::newRow("converted") << QByteArray("echo page > \"$out\"\n") << true << int(Status::Converted);
    // This script exits with 0, so the message in its log alone decides the status.
    QTest::newRow("cannot load") << QByteArray("echo 'Error: source file could not be loaded'\n") << true
                                 << int(Status::OpenFailed);
    QTest::newRow("wrote nothing") << QByteArray("exit 0\n") << true << int(Status::NoOutput);
    // $$ is the script's own shell, so the process Convert() started dies by the signal and
    // reports a crash exit.
    QTest::newRow("crashed") << QByteArray("kill -SEGV $$\n") << true << int(Status::Ended);
    // The suite's launcher reports its program's end by signal N as 128 + N.
    QTest::newRow("its program killed") << QByteArray("exit 137\n") << true << int(Status::Ended);
    // The output is written before the hang, so this row also checks that Convert() removes it on
    // a timeout. exec turns the shell itself into the sleep.
    QTest::newRow("hangs") << QByteArray("echo page > \"$out\"; exec sleep 60\n") << true
                           << int(Status::TimedOut);
    // Convert() returns its untouched Result before starting anything, so this expects the default
    // status.
    QTest::newRow("source missing") << QByteArray("echo page > \"$out\"\n") << false << int(Status::NoOutput);
}

void TestOfficeConverter::outcomes() {
    QFETCH(QByteArray, body);
    QFETCH(bool, sourceExists);
    QFETCH(int, status);

    const QString program =
        WriteProgram(dir_, QStringLiteral("conv-%1").arg(QTest::currentDataTag()).replace(' ', '_'), body);
    const QString source = dir_.filePath(QStringLiteral("book.xlsx"));
    // The rows share this path; a file left by an earlier row would spoil "source missing".
    QFile::remove(source);
    if (sourceExists)
        QFile(source).open(QIODevice::WriteOnly);
    // A directory for each row keeps one row's book.pdf out of another's check.
    const QString out = dir_.filePath(QStringLiteral("out-%1").arg(QTest::currentDataTag()));

    // A hung one is ended at its 1.5 s: it would end converted a minute on.
    const auto result = VOfficeConverter(program, 1500).Convert(source, QStringLiteral("pdf"), out);
    QCOMPARE(int(result.status), status);
    // Only a finished conversion leaves a file behind.
    QCOMPARE(QFile::exists(out + QStringLiteral("/book.pdf")), result.status == Status::Converted);
    QVERIFY(QFile::exists(source) == sourceExists);
}

// The suite's launcher starts the real program and waits for it. However
// the launcher ends, what it started must not run on: it would hold the
// profile the next conversion needs.
void TestOfficeConverter::nothingOfARunOutlivesIt_data() {
    QTest::addColumn<QByteArray>("body");
    QTest::addColumn<bool>("cancel");
    QTest::addColumn<int>("status");

    // Each body runs after the lines that start a background sleep and record its pid, so that
    // child is already running when the launcher ends.
    QTest::newRow("launcher killed") << QByteArray("kill -KILL $$\n") << false << int(Status::Ended);
    QTest::newRow("launcher crashed") << QByteArray("kill -SEGV $$\n") << false << int(Status::Ended);
    QTest::newRow("launcher passes a kill on") << QByteArray("exit 137\n") << false << int(Status::Ended);
    QTest::newRow("launcher ends without output") << QByteArray("exit 0\n") << false << int(Status::NoOutput);
    // Success must clear up too: the output decides the status, yet the sleep still has to go.
    QTest::newRow("converted, a helper left running")
        << QByteArray("echo page > \"$out\"\n") << false << int(Status::Converted);
    QTest::newRow("launcher hangs") << QByteArray("exec sleep 60\n") << false << int(Status::TimedOut);
    QTest::newRow("cancelled") << QByteArray("exec sleep 60\n") << true << int(Status::Cancelled);
}

void TestOfficeConverter::nothingOfARunOutlivesIt() {
    QFETCH(QByteArray, body);
    QFETCH(bool, cancel);
    QFETCH(int, status);

    // The real program: started in the background, it outlives a launcher
    // that is killed.
    const QString program =
        WriteProgram(dir_, QStringLiteral("launcher-%1").arg(QTest::currentDataTag()).replace(' ', '_'),
                     "sleep 300 &\necho $! > \"$0.child\"\n" + body);
    const QString source = dir_.filePath(QStringLiteral("kept.xlsx"));
    QFile(source).open(QIODevice::WriteOnly);
    std::atomic_bool cancelled{false};

    // Convert() blocks until the run ends, so it works on another thread while this one sets the
    // cancel flag.
    QFuture<VOfficeConverter::Result> run = QtConcurrent::run([&] {
        return VOfficeConverter(program, 1500)
            .Convert(source, QStringLiteral("pdf"), dir_.filePath(QStringLiteral("kept-out")), &cancelled);
    });
    const QString child_file = program + QStringLiteral(".child");
    if (cancel) {
        // Waits for content, not just for the file, because the shell creates the file before echo
        // writes the pid. Cancelling earlier could stop Convert() before it starts the program,
        // and there would be no child to check.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(child_file).size() > 0, 10000);
        cancelled = true;
    }
    run.waitForFinished();
    QCOMPARE(int(run.result().status), status);
    QFile child(child_file);
    QVERIFY(child.open(QIODevice::ReadOnly));
    const qint64 pid = child.readAll().trimmed().toLongLong();
    QVERIFY(pid > 0);
    // Runs on a failed check as well, so a child that did outlive its run is not left sleeping for
    // 300 seconds.
    const auto cleanup = qScopeGuard([pid] { VlTest::KillLeftover(pid, VlTest::SleeperCmdline()); });
    // Polls because a killed process may take a moment to disappear.
    QTRY_VERIFY2_WITH_TIMEOUT(!VlTest::ProcessRuns(pid),
                              qPrintable(QStringLiteral("pid %1 still runs").arg(pid)), 5000);
}

void TestOfficeConverter::programComesFromTheSettings() {
    Vl::VAppConfig::instance();
    // Nothing has set the key yet, so this is the built-in default.
    QCOMPARE(VOfficeConverter::Program(), QStringLiteral("soffice"));
    // A value with a slash is checked as a file path, while the bare name further down is searched
    // for in PATH; both must come back as Missing.
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("OfficeProgram"),
                                        dir_.filePath(QStringLiteral("nothing-here")));
    QCOMPARE(VOfficeConverter::Program(), dir_.filePath(QStringLiteral("nothing-here")));
    // Any existing file serves as the source, since the program is looked up first.
    const auto result = VOfficeConverter().Convert(dir_.filePath(QStringLiteral("test.ini")),
                                                   QStringLiteral("pdf"), dir_.filePath(QStringLiteral("o")));
    QCOMPARE(result.status, Status::Missing);
    Vl::VAppConfig::s_setting->remove(QStringLiteral("OfficeProgram"));
    QCOMPARE(VOfficeConverter(QStringLiteral("no-such-converter-program"))
                 .Convert(dir_.filePath(QStringLiteral("test.ini")), QStringLiteral("pdf"), dir_.path())
                 .status,
             Status::Missing);
}

// Runs without a GUI application, so no display is needed.
QTEST_GUILESS_MAIN(TestOfficeConverter)
#include "tst_officeconverter.moc"
