// vl-soak: two simulated cards and one editor left running together: the
// editor sends to both cards every few seconds, two projects in turn, and
// changes the cards' settings now and then; the resident memory and open
// file descriptors of both cards' server and player and of the editor are
// sampled all along.
//
//   vl-soak [--minutes M] [--warmup-s W] [--sample-s S] [--send-s T]
//           [--settings-s U] [--max-growth PCT] [--csv FILE] [--work DIR]
//           [--cards N] [--all-dialogs]
//
// --cards N: N cards (2 or 3). --all-dialogs: the settings rounds go through
// every device dialog in turn (Brightness, Time Correction, Remote Server,
// Network Information, Screen Test, Reboot Plan) instead of the first two.
// A player or server that ends during the run is a failure: its end is
// printed ("died: ...") and it is started again, so the run goes on.
//
// Each card (server, player, tick, watchdog, serial sink) runs on a loopback
// address of its own; the editor is vl-soakeditor, the editor's window
// worked through its menus. Every send must end "Send Success!" on both
// cards and be loaded by both players; every settings round must succeed.
// Samples are taken just before a send, always one that follows the same
// project, so the players show the same program at each. Against the first
// sample at or after the warm-up, the last one may have grown by less than
// PCT percent (not judged in a sanitized build), and the last two may not
// both hold more descriptors (those of a job pool's threads, which end on
// their own, not counted). Prints a table and "verdict PASS" or
// "verdict FAIL"; exit status 0 only on PASS.
#include "sampleareas.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vofficeconverter.h"
#include "vxmldataaccess.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTextStream>

#include <cstdio>
#include <memory>
#include <vector>

namespace {

const int kWidth = 192, kHeight = 64;
const QByteArray kLoaded = "screen::width = [192], height = [64]";
const QByteArray kLoggedIn = "Login server success";

void Say(const QString& line) {
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

// Counts lines of a growing log file that hold given texts.
class LogWatch {
public:
    // A new file is read from its start; the counts go on.
    void setFile(const QString& path) {
        path_ = path;
        offset_ = 0;
        partial_.clear();
    }
    int count(const QByteArray& text) {
        Poll();
        return lines_.value(text);
    }
    QByteArray tail(int bytes) {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly))
            return QByteArray();
        f.seek(qMax<qint64>(0, f.size() - bytes));
        return f.readAll();
    }

private:
    void Poll() {
        QFile f(path_);
        if (!f.open(QIODevice::ReadOnly) || !f.seek(offset_))
            return;
        const QByteArray data = f.readAll();
        offset_ += data.size();
        partial_ += data;
        const int end = partial_.lastIndexOf('\n');
        if (end < 0)
            return;
        for (const QByteArray& text : {kLoaded, kLoggedIn, QByteArray("Wait for Accept Client.")})
            lines_[text] += partial_.left(end + 1).count(text);
        partial_.remove(0, end + 1);
    }

    QString path_;
    qint64 offset_ = 0;
    QByteArray partial_;
    QHash<QByteArray, int> lines_;
};

// A program whose output goes to a log file in the work folder.
struct Program {
    QString name;
    std::unique_ptr<QProcess> process;
    LogWatch log;

    bool start(const QString& log_file, const QString& binary, const QStringList& args,
               const QProcessEnvironment& env) {
        process.reset(new QProcess);
        process->setProcessEnvironment(env);
        process->setProcessChannelMode(QProcess::MergedChannels);
        process->setStandardOutputFile(log_file);
        log.setFile(log_file);
        process->start(binary, args);
        return process->waitForStarted(10000);
    }
    bool running() const { return process && process->state() == QProcess::Running; }
    qint64 pid() const { return process ? process->processId() : 0; }
    ~Program() {
        if (running()) {
            process->terminate();
            if (!process->waitForFinished(5000)) {
                process->kill();
                process->waitForFinished(5000);
            }
        }
    }
};

struct Card {
    QString id;
    QString logs;
    QHostAddress address;
    std::unique_ptr<VlTest::TempCardRoot> root;
    Program sink, watchdog, tick, server, dravo;
};

// Another loopback address of this process, apart from the ones
// uniqueLoopbackAddress() hands out to any process.
QHostAddress SiblingAddress(int n) {
    const quint32 base = VlTest::uniqueLoopbackAddress().toIPv4Address();
    const quint32 a = (base >> 16) & 0xFF;
    return QHostAddress((base & 0xFF00FFFFu) | ((255u - quint32(n) - a) << 16));
}

struct Usage {
    qint64 rss_kb = -1;
    int fds = -1;
    // The idle threads of a thread pool end 30 s after their last job and
    // hold an event descriptor each meanwhile: a send that found the
    // editor's job pool busy leaves one more for a while, which two samples
    // 20 s apart may both see. Those descriptors are not counted as held.
    int pooled = 0;
    QStringList targets;  // what the descriptors name, to say what a leak holds
    int held() const { return fds - pooled; }
};

Usage Sample(qint64 pid) {
    Usage u;
    QFile status(QStringLiteral("/proc/%1/status").arg(pid));
    if (status.open(QIODevice::ReadOnly)) {
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith("VmRSS:"))
                u.rss_kb = line.mid(6).trimmed().split(' ').value(0).toLongLong();
    }
    const QDir fds(QStringLiteral("/proc/%1/fd").arg(pid));
    if (fds.exists()) {
        const QStringList names = fds.entryList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot);
        u.fds = int(names.size());
        for (const QString& n : names)
            u.targets << QFile::symLinkTarget(fds.filePath(n));
    }
    // Qt names a pool's threads so; the system keeps the first 15 characters.
    const QDir tasks(QStringLiteral("/proc/%1/task").arg(pid));
    for (const QString& t : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(tasks.filePath(t + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "Thread (pooled)")
            ++u.pooled;
    }
    return u;
}

// A small spreadsheet made by the office suite; empty when it is not here.
QString MakeSheet(const QString& folder) {
    Vl::VOfficeConverter office(Vl::VOfficeConverter::Program(), 300000);
    if (office.Resolved().isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
        return QString();
    QFile fods(folder + "/table.fods");
    if (!fods.open(QIODevice::WriteOnly))
        return QString();
    fods.write(
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
        "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
        "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
        "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" office:version=\"1.2\" "
        "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:body>"
        "<office:spreadsheet><table:table table:name=\"T\">"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>Line</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>Due</text:p>"
        "</table:table-cell></table:table-row>"
        "<table:table-row><table:table-cell office:value-type=\"string\"><text:p>12</text:p>"
        "</table:table-cell><table:table-cell office:value-type=\"string\"><text:p>08:15</text:p>"
        "</table:table-cell></table:table-row>"
        "</table:table></office:spreadsheet></office:body></office:document>");
    fods.close();
    const auto made = office.Convert(fods.fileName(), "xlsx", folder);
    return made.status == Vl::VOfficeConverter::Status::Converted ? made.output : QString();
}

// A two-second clip and its MD5; empty when the video tools are not here.
QPair<QString, QString> MakeClip(const QString& folder) {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty() || QStandardPaths::findExecutable("mencoder").isEmpty())
        return {};
    const QString clip = folder + "/clip.avi";
    QProcess make;
    make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=160x120:rate=25", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=44100", "-t", "2", "-c:v", "mpeg4", "-c:a",
                        "mp3", "-shortest", clip});
    QFile f(clip);
    if (!make.waitForFinished(60000) || make.exitCode() != 0 || !f.open(QIODevice::ReadOnly))
        return {};
    QCryptographicHash md5(QCryptographicHash::Md5);
    md5.addData(&f);
    return {clip, QString::fromLatin1(md5.result().toHex())};
}

// Project A is the sample (text and clock); B is the sample's screen with
// one program: pictures beside a temperature reading, and under them a
// spreadsheet beside a video when the office suite and the video tools are
// here (the editor makes their pages and converts the clip before B's
// first send). One program, so the players always play the same thing
// when B is sampled.
bool MakeProjects(const QString& folder, QStringList* files, QString* why) {
    const QString sample = QStringLiteral(VL_SOURCE_DIR "/samples/demo");
    QDir().mkpath(folder);
    for (const QString& file : QDir(sample).entryList(QDir::Files))
        QFile::copy(sample + "/" + file, folder + "/" + file);
    const QString a = folder + "/demo.qvx";
    std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(a, nullptr));
    if (!screen || screen->children().isEmpty()) {
        *why = "cannot read the sample project";
        return false;
    }
    while (screen->children().size() > 1) {
        Vl::VNode* last = screen->children().last();
        screen->RemoveChild(last);
        delete last;
    }
    Vl::VNode* program = screen->children().first();
    while (!program->children().isEmpty()) {
        Vl::VNode* area = program->children().first();
        program->RemoveChild(area);
        delete area;
    }
    screen->SetAttribute("name", "Mixed", false);
    program->SetAttribute("name", "Pictures, temperature, sheet and video", false);
    const QStringList sources = VlTest::WritePictures(folder);
    if (sources.isEmpty()) {
        *why = "cannot write the pictures";
        return false;
    }
    const QString sheet = MakeSheet(folder);
    const QPair<QString, QString> clip = MakeClip(folder);
    const bool lower = !sheet.isEmpty() || !clip.first.isEmpty();
    const int h = lower ? 32 : 64;
    program->AddChild(
        VlTest::PictureArea("Pictures", sources, "4", "0", "10", QRect(0, 0, 96, h)));  // "Move Up"
    program->AddChild(VlTest::TemperatureArea("Temperature", QRect(96, 0, 96, h)));
    if (!sheet.isEmpty())
        program->AddChild(VlTest::SheetArea("Table", sheet, QRect(0, 32, 96, 32)));
    else
        Say("no spreadsheet area: the office suite (libreoffice-calc-nogui) or pdftoppm is not installed");
    if (!clip.first.isEmpty())
        program->AddChild(
            VlTest::VideoArea("Clip", clip.first, clip.second, QSize(160, 120), QRect(96, 32, 96, 32)));
    else
        Say("no video area: ffmpeg or mencoder is not installed");
    const QString b = folder + "/mixed.qvx";
    if (!Vl::VXmlDataAccess().Write(screen.get(), b)) {
        *why = "cannot write " + b;
        return false;
    }
    *files = QStringList{a, b};
    return true;
}

class Soak {
public:
    struct Options {
        int minutes = 60, warmup_s = 300, sample_s = 60, send_s = 5, settings_s = 60, cards = 2;
        double max_growth = 1.0;
        bool all_dialogs = false;
        QString csv, work;
    };
    explicit Soak(const Options& o) : o_(o) {}
    bool Setup(QString* why);
    // Runs the whole time; false when any send, settings round or the
    // growth check failed.
    bool Run();

private:
    bool StartCard(Card* card, int n, QString* why);
    bool StartEditor(const QStringList& projects, QString* why);
    // Writes a command to the editor and waits for its "done" line; the
    // lines before it in *rows.
    bool Command(const QString& command, QStringList* rows, int timeout_ms);
    void TakeSample(qint64 t_ms);
    // A card program that ended is told of and started again.
    void CheckAlive(qint64 t_ms);
    bool Verdict();

    Options o_;
    QString work_;
    quint16 tcp_port_ = 0, udp_port_ = 0;
    QHostAddress pc_address_;
    std::vector<std::unique_ptr<Card>> cards_;
    int deaths_ = 0;
    QMap<QString, int> dialog_rounds_;
    std::unique_ptr<QProcess> editor_;
    QByteArray editor_out_;
    int sends_ = 0, sent_ = 0, settings_ = 0, settings_ok_ = 0, failures_ = 0;
    std::unique_ptr<QFile> csv_;
    struct Row {
        qint64 t_ms;
        QString process;
        Usage usage;
    };
    QList<Row> samples_;
};

bool Soak::StartCard(Card* card, int n, QString* why) {
    card->id = QStringLiteral("Z6-SIM-00000%1").arg(n + 1);
    card->address = n == 0 ? VlTest::uniqueLoopbackAddress() : SiblingAddress(n);
    card->root.reset(new VlTest::TempCardRoot(card->id, kWidth, kHeight));
    if (!card->root->isValid()) {
        *why = "no card root";
        return false;
    }
    const QString address = card->address.toString();
    quint16 watchdog_port = 0;
    for (int i = 0; i < 20 && (!watchdog_port || watchdog_port == tcp_port_ || watchdog_port == udp_port_);
         ++i)
        watchdog_port = VlTest::freePort(card->address);
    VlTest::TempCardRoot& root = *card->root;
    root.setSetting("bind_address", address);
    root.setSetting("server_address", address);
    root.setSetting("tcp_port", QString::number(tcp_port_));
    root.setSetting("udp_port", QString::number(udp_port_));
    root.setSetting("broadcast_address", pc_address_.toString());
    root.setSetting("watchdog_address", address);
    root.setSetting("watchdog_port", QString::number(watchdog_port));
    // The players show the areas through the card's plug-ins.
    if (qEnvironmentVariableIsSet("VL_DEVICE_PLUGIN_DIR"))
        root.setSetting("device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    const QString logs = QStringLiteral("%1/card%2").arg(work_).arg(n + 1);
    QDir().mkpath(logs);
    card->logs = logs;
    const QString r = root.path();
    const QProcessEnvironment env = VlTest::cardEnvironment(r);
    if (!card->sink.start(logs + "/serialsink.log", VlTest::binary("vl-serialsink"),
                          {"--link", r + "/dev/ttyO0", "--log", logs + "/serial.log"}, env) ||
        !VlTest::waitUntil([&] { return QFileInfo(r + "/dev/ttyO0").exists(); }, 10000) ||
        !card->watchdog.start(
            logs + "/watchdog.out", VlTest::binary("vl-watchdog"),
            {"--address", address, "--port", QString::number(watchdog_port), "--log", logs + "/watchdog.log"},
            env) ||
        !card->tick.start(logs + "/ticksim.log", VlTest::binary("vl-ticksim"),
                          {"--card-root", r, "--hz", "30"}, env) ||
        !card->server.start(logs + "/server.log", VlTest::binary("server"), {"--card-root", r}, env) ||
        !card->dravo.start(logs + "/dravo.log", VlTest::binary("dravo"), {"--card-root", r}, env)) {
        *why = QStringLiteral("card %1: a program did not start").arg(n + 1);
        return false;
    }
    // Up once its player has logged in to its server.
    if (!VlTest::waitUntil([&] { return card->dravo.log.count(kLoggedIn) > 0; }, 20000)) {
        *why = QStringLiteral("card %1: player not logged in: %2")
                   .arg(n + 1)
                   .arg(QString::fromUtf8(card->server.log.tail(600) + card->dravo.log.tail(600)));
        return false;
    }
    return true;
}

bool Soak::StartEditor(const QStringList& projects, QString* why) {
    const QString pc = work_ + "/pc";
    QDir().mkpath(pc + "/home");
    // The clock's week-type names live in the editor's folder.
    QFile::copy(VlTest::binary("WeekType.xml"), pc + "/WeekType.xml");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", pc + "/home");
    env.insert("VL_APP_DIR", pc);
    env.insert("VL_SETTINGS_FILE", pc + "/settings.ini");
    env.insert("VL_LINK_ADAPTERS", pc_address_.toString() + "/255.0.0.0");
    env.insert("VL_LINK_BROADCAST", "127.255.255.255");
    env.insert("VL_LINK_SEARCH_PORT", QString::number(VlTest::freePort(pc_address_)));
    env.insert("VL_LINK_CARD_PORT", QString::number(udp_port_));
    // The Remote Server dialog asks the cards at this one.
    env.insert("VL_UDP_PORT", QString::number(udp_port_));
    env.insert("VL_LINK_SESSION_PORT", QString::number(tcp_port_));
    env.insert("VL_AUDIO_OUTPUT", "adummy");
    env.insert("QT_QPA_PLATFORM", "offscreen");
    QStringList ids;
    for (const auto& card : cards_)
        ids << card->id;
    QStringList args{"--cards", ids.join(',')};
    for (const auto& card : cards_)
        args << "--search-address" << QStringLiteral("%1:%2").arg(card->address.toString()).arg(udp_port_);
    editor_.reset(new QProcess);
    editor_->setProcessEnvironment(env);
    // The sample names its text document relative to its own folder.
    editor_->setWorkingDirectory(QFileInfo(projects.first()).path());
    editor_->setStandardErrorFile(work_ + "/editor.log");
    QObject::connect(editor_.get(), &QProcess::readyReadStandardOutput,
                     [this] { editor_out_ += editor_->readAllStandardOutput(); });
    editor_->start(VlTest::binary("vl-soakeditor"), args + projects);
    QStringList lines;
    if (!editor_->waitForStarted(10000) || !Command(QString(), &lines, 60000)) {
        *why = "editor not ready: " + lines.join(" | ");
        return false;
    }
    return true;
}

bool Soak::Command(const QString& command, QStringList* rows, int timeout_ms) {
    if (!command.isEmpty())
        editor_->write(command.toUtf8() + "\n");
    const QByteArray end = command.isEmpty() ? "ready" : "done ";
    bool done = false, ok = false;
    VlTest::waitUntil(
        [&] {
            int nl;
            while (!done && (nl = editor_out_.indexOf('\n')) >= 0) {
                const QString line = QString::fromUtf8(editor_out_.left(nl));
                editor_out_.remove(0, nl + 1);
                if (line.startsWith(QLatin1String(end))) {
                    done = true;
                    ok = command.isEmpty() || line.endsWith(QLatin1String(" ok"));
                } else {
                    rows->append(line);
                }
            }
            return done || editor_->state() != QProcess::Running;
        },
        timeout_ms);
    return ok;
}

bool Soak::Setup(QString* why) {
    work_ = o_.work;
    pc_address_ = SiblingAddress(1 + 8);
    const QHostAddress first = VlTest::uniqueLoopbackAddress();
    // Both cards listen on the same ports, each on its own address.
    tcp_port_ = VlTest::freePort(first);
    udp_port_ = VlTest::freePort(first);
    QStringList projects;
    if (!MakeProjects(work_ + "/project", &projects, why))
        return false;
    for (int n = 0; n < o_.cards; ++n) {
        cards_.emplace_back(new Card);
        if (!StartCard(cards_.back().get(), n, why))
            return false;
    }
    if (!StartEditor(projects, why))
        return false;
    if (!o_.csv.isEmpty()) {
        csv_.reset(new QFile(o_.csv));
        if (!csv_->open(QIODevice::WriteOnly | QIODevice::Truncate)) {
            *why = "cannot write " + o_.csv;
            return false;
        }
        csv_->write("t_s,sends,succeeded,settings,process,pid,rss_kb,fds\n");
        csv_->flush();
    }
    return true;
}

void Soak::TakeSample(qint64 t_ms) {
    QList<QPair<QString, qint64>> processes;
    for (size_t n = 0; n < cards_.size(); ++n)
        processes << qMakePair(QStringLiteral("server%1").arg(n + 1), cards_[n]->server.pid())
                  << qMakePair(QStringLiteral("dravo%1").arg(n + 1), cards_[n]->dravo.pid());
    processes << qMakePair(QStringLiteral("editor"), editor_->processId());
    for (const auto& p : processes) {
        const Usage u = Sample(p.second);
        samples_.append({t_ms, p.first, u});
        if (csv_) {
            csv_->write(QStringLiteral("%1,%2,%3,%4,%5,%6,%7,%8\n")
                            .arg(t_ms / 1000)
                            .arg(sends_)
                            .arg(sent_)
                            .arg(settings_ok_)
                            .arg(p.first)
                            .arg(p.second)
                            .arg(u.rss_kb)
                            .arg(u.fds)
                            .toUtf8());
            csv_->flush();
        }
    }
}

void Soak::CheckAlive(qint64 t_ms) {
    for (size_t n = 0; n < cards_.size(); ++n) {
        Card& card = *cards_[n];
        const QString r = card.root->path();
        const QProcessEnvironment env = VlTest::cardEnvironment(r);
        for (Program* p : {&card.server, &card.dravo}) {
            if (p->running())
                continue;
            const bool crashed = p->process->exitStatus() == QProcess::CrashExit;
            const QString name = p == &card.server ? QStringLiteral("server") : QStringLiteral("dravo");
            ++deaths_;
            ++failures_;
            Say(QStringLiteral("died: card %1's %2 at %3 s, %4 %5; its log ends: %6")
                    .arg(n + 1)
                    .arg(name)
                    .arg(t_ms / 1000)
                    .arg(crashed ? "signal" : "exit status")
                    .arg(p->process->exitCode())
                    .arg(QString::fromUtf8(p->log.tail(400)).simplified()));
            const QString log = QStringLiteral("%1/%2-%3.log").arg(card.logs, name).arg(deaths_);
            if (!p->start(log, VlTest::binary(name), {"--card-root", r}, env))
                Say(QStringLiteral("card %1's %2 did not start again").arg(n + 1).arg(name));
        }
    }
}

bool Soak::Run() {
    const int turns = o_.minutes * 60 / o_.send_s;
    const int sample_every = qMax(1, o_.sample_s / o_.send_s);
    const int settings_every = qMax(1, o_.settings_s / o_.send_s);
    QElapsedTimer clock;
    clock.start();
    bool round_failed = false;
    for (int k = 0; k <= turns; ++k) {
        // Sends start on a fixed schedule; one that ran late is followed at once.
        VlTest::waitUntil([&] { return clock.elapsed() >= qint64(k) * o_.send_s * 1000; },
                          o_.send_s * 1000 + 1000);
        if (editor_->state() != QProcess::Running) {
            Say("editor ended");
            ++failures_;
            break;
        }
        CheckAlive(clock.elapsed());
        if (k % sample_every == 0)
            TakeSample(clock.elapsed());
        if (k == turns)
            break;
        const int project = k % 2;
        std::vector<int> loads;
        for (const auto& card : cards_)
            loads.push_back(card->dravo.log.count(kLoaded));
        QStringList rows;
        ++sends_;
        bool ok = Command(QStringLiteral("send %1").arg(project), &rows, 330000);
        for (size_t n = 0; ok && n < cards_.size(); ++n)
            ok = VlTest::waitUntil([&] { return cards_[n]->dravo.log.count(kLoaded) > loads[n]; }, 20000);
        if (ok) {
            ++sent_;
        } else {
            ++failures_;
            Say(QStringLiteral("send %1 (project %2) failed at %3 s: %4")
                    .arg(k)
                    .arg(project)
                    .arg(clock.elapsed() / 1000)
                    .arg(rows.join(" | ")));
        }
        // The two dialogs of a round a send apart, as a user works.
        const int phase = k % settings_every - settings_every / 2;
        if (phase == 0 || (phase == 1 && settings_every > 1)) {
            rows.clear();
            if (phase == 0)
                ++settings_;
            // A level of its own each round, so each upload changes the file.
            const int level = 20 + (settings_ * 7) % 80;
            QString command = phase == 0 ? QStringLiteral("brightness %1").arg(level) : "time";
            // Every dialog in turn: the two of a round are the next two.
            static const QStringList kOthers{"remote", "netinfo", "screentest", "rebootplan"};
            const int slot = (2 * (settings_ - 1) + phase) % (2 + kOthers.size());
            if (o_.all_dialogs && slot >= 2)
                command = kOthers.at(slot - 2);
            dialog_rounds_[command.section(' ', 0, 0)]++;
            bool set = Command(command, &rows, 180000);
            const QByteArray stored = QStringLiteral("\"bs_default_brightness\">%1<").arg(level).toUtf8();
            for (size_t n = 0; set && command.startsWith("brightness") && n < cards_.size(); ++n) {
                QFile f(cards_[n]->root->cardPath("/home/root/dravo_data/luminance_file"));
                set = f.open(QIODevice::ReadOnly) && f.readAll().contains(stored);
            }
            if (!set) {
                round_failed = true;
                ++failures_;
                Say(QStringLiteral("settings round %1 (%2) failed at %3 s: %4")
                        .arg(settings_)
                        .arg(command)
                        .arg(clock.elapsed() / 1000)
                        .arg(rows.join(" | ")));
            }
            if (phase == 1 || settings_every == 1) {
                settings_ok_ += !round_failed;
                round_failed = false;
            }
        }
    }
    CheckAlive(clock.elapsed());
    editor_->write("quit\n");
    editor_->closeWriteChannel();
    editor_->waitForFinished(10000);
    return Verdict();
}

bool Soak::Verdict() {
    bool pass = failures_ == 0;
    Say(QStringLiteral("sends %1 succeeded %2; settings rounds %3 succeeded %4")
            .arg(sends_)
            .arg(sent_)
            .arg(settings_)
            .arg(settings_ok_));
    QStringList dialogs;
    for (auto it = dialog_rounds_.cbegin(); it != dialog_rounds_.cend(); ++it)
        dialogs << QStringLiteral("%1 %2").arg(it.key()).arg(it.value());
    Say(QStringLiteral("dialogs: %1; card programs that died: %2").arg(dialogs.join(", ")).arg(deaths_));
    Say(QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
            .arg("process", -8)
            .arg("rss@warm kB", 12)
            .arg("rss@end kB", 11)
            .arg("growth %", 9)
            .arg("fds@warm", 9)
            .arg("fds@end", 8)
            .arg("verdict"));
    const qint64 end_ms = samples_.isEmpty() ? 0 : samples_.last().t_ms;
    QStringList names;
    for (size_t n = 1; n <= cards_.size(); ++n)
        names << QStringLiteral("server%1").arg(n) << QStringLiteral("dravo%1").arg(n);
    names << QStringLiteral("editor");
    for (const QString& name : names) {
        const Row* warm = nullptr;
        const Row* before = nullptr;
        const Row* last = nullptr;
        for (const Row& r : samples_) {
            if (r.process != name)
                continue;
            if (!warm && r.t_ms >= qint64(o_.warmup_s) * 1000)
                warm = &r;
            before = last;
            last = &r;
        }
        if (!warm || !last || warm == last || last->t_ms != end_ms || warm->usage.rss_kb <= 0 ||
            last->usage.rss_kb <= 0) {
            Say(QStringLiteral("%1 too few samples after the warm-up").arg(name, -8));
            pass = false;
            continue;
        }
        const double growth =
            100.0 * double(last->usage.rss_kb - warm->usage.rss_kb) / double(warm->usage.rss_kb);
        // A descriptor open for a moment (a file being read) is in one
        // sample; a leaked one stays in the last two. Under a sanitizer the
        // resident memory holds its quarantine of freed blocks: the growth
        // measures the sanitizer, and only the descriptors are judged.
        const bool memory_ok = VlTest::kSanitized || growth < o_.max_growth;
        const bool ok = memory_ok && qMin(before->usage.held(), last->usage.held()) <= warm->usage.held();
        pass = pass && ok;
        Say(QStringLiteral("%1 %2 %3 %4 %5 %6  %7")
                .arg(name, -8)
                .arg(warm->usage.rss_kb, 12)
                .arg(last->usage.rss_kb, 11)
                .arg(growth, 9, 'f', 2)
                .arg(warm->usage.held(), 9)
                .arg(last->usage.held(), 8)
                .arg(ok ? "ok" : "LEAK"));
        if (!ok) {
            QStringList held = last->usage.targets;
            for (const QString& t : warm->usage.targets)
                held.removeOne(t);
            Say(QStringLiteral("%1 holds since the warm-up: %2 (%3 job pool threads then, %4 now)")
                    .arg(name, -8)
                    .arg(held.join(", "))
                    .arg(warm->usage.pooled)
                    .arg(last->usage.pooled));
        }
    }
    if (VlTest::kSanitized)
        Say("memory growth not judged: a sanitized build");
    Say(QStringLiteral("verdict %1").arg(pass ? "PASS" : "FAIL"));
    return pass;
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption minutes("minutes", "How long the editor sends.", "M", "60");
    const QCommandLineOption warmup("warmup-s", "Growth counts from the first sample after this.", "s",
                                    "300");
    const QCommandLineOption sample("sample-s", "Seconds between samples.", "s", "60");
    const QCommandLineOption send("send-s", "Seconds between sends.", "s", "5");
    const QCommandLineOption settings("settings-s", "Seconds between settings rounds.", "s", "60");
    const QCommandLineOption growth("max-growth", "Resident memory growth allowed, percent.", "pct", "1");
    const QCommandLineOption csv("csv", "Write the samples here.", "file");
    const QCommandLineOption work("work", "Keep the logs and projects in this folder.", "dir");
    const QCommandLineOption cards("cards", "How many cards (2 or 3).", "N", "2");
    const QCommandLineOption all_dialogs("all-dialogs", "Every device dialog in the settings rounds.");
    parser.addOptions({minutes, warmup, sample, send, settings, growth, csv, work, cards, all_dialogs});
    parser.process(app);
    Soak::Options o;
    o.minutes = parser.value(minutes).toInt();
    o.warmup_s = parser.value(warmup).toInt();
    o.sample_s = parser.value(sample).toInt();
    o.send_s = qMax(1, parser.value(send).toInt());
    o.settings_s = parser.value(settings).toInt();
    o.max_growth = parser.value(growth).toDouble();
    o.csv = parser.value(csv);
    o.cards = parser.value(cards).toInt();
    o.all_dialogs = parser.isSet(all_dialogs);
    if (o.cards < 2 || o.cards > 3) {
        Say("--cards takes 2 or 3");
        return 2;
    }
    // Samples always follow the same project: an even number of sends apart.
    if ((o.sample_s / o.send_s) % 2 != 0 || o.sample_s % o.send_s != 0 || o.minutes * 60 % o.sample_s != 0) {
        Say("--sample-s must be an even number of sends and divide the run");
        return 2;
    }
    QTemporaryDir temporary;
    o.work = parser.isSet(work) ? parser.value(work) : temporary.path();
    QDir().mkpath(o.work);
    Say("work folder " + o.work);
    Soak soak(o);
    QString why;
    if (!soak.Setup(&why)) {
        Say("setup failed: " + why);
        return 2;
    }
    return soak.Run() ? 0 : 1;
}
