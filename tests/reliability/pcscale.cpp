// vl-pcscale: the editor against hundreds of simulated cards.
//
//   vl-pcscale [--cards N] [--send-cards M] [--send-mib S] [--singles R]
//              [--max-search-ms MS] [--max-stall-ms MS]
//
// Stand-in cards (vl-fakecard processes, a few hundred cards each) listen on
// N loopback addresses of their own. The editor's window runs in this
// process, offscreen, with a timer that records the worst gap of its event
// loop. Phases:
//  search   the device search (its own search-address setting, one per card)
//           until the table holds all N cards;
//  bind     the Device Bind dialog opened from the window fills its table,
//           refreshes it once, M cards are ticked one click at a time, OK;
//  send     vleditor --batch sends a program of S MiB to one card R times,
//           then to the M cards at once; every card must end "Send
//           Success!" and hold the whole program.
// Prints the figures; exit status 1 when a card is missing, a send failed,
// or a bound given on the command line was passed.
#include <signal.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTimer>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <memory>
#include <random>
#include <utility>

#include "batchsend.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "remoteservices.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vrelevance.h"
#include "stallmeter.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

namespace {

constexpr int kCardsPerProcess = 250;
// Six sends at once land on six threads of the stand-ins, not on one.
constexpr int kThreadsPerProcess = 3;
// phase() lets four of these, 20 ms, pass before it reads the stall meter.
constexpr int kTickMs = 5;

// Flushed line by line, so that the figures so far are out even when stdout is a pipe or file and
// a later phase hangs.
void Say(const QString& line) {
    printf("%s\n", qUtf8Printable(line));
    fflush(stdout);
}

using VlTest::StallMeter;

// Runs the event loop until done() holds or ms pass.
bool Spin(int ms, const std::function<bool()>& done) {
    // The condition is tested before the first turn of the loop, so one that already holds costs
    // nothing. The limit is looked at between turns only: a handler that blocks makes the call
    // last longer than ms. With a condition that is always false this is a plain pause that keeps
    // the window alive.
    QElapsedTimer t;
    t.start();
    while (!done()) {
        if (t.elapsed() > ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 5);
    }
    return true;
}

// The size is copied out under the lock, and nothing of the table is touched after it is released.
int TableSize() {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    const int n = pools->GetDeviceTable()->size();
    pools->UnLockDeviceTable();
    return n;
}

// k counts from 0, the ids from 1: CardId(0) is Z8SC00001 and CardId(249) is Z8SC00250. The zero
// padding makes string order equal number order up to 99999, which the row selection in main()
// relies on when it compares ids.
QString CardId(int k) { return QStringLiteral("Z8SC%1").arg(k + 1, 5, 10, QLatin1Char('0')); }

// Addresses as vl-fakecard --count hands them out.
QList<QHostAddress> CardAddresses(quint32 first, int n) {
    QList<QHostAddress> out;
    for (quint32 ip = first; out.size() < n; ++ip)
        if ((ip & 0xFF) != 0 && (ip & 0xFF) != 0xFF)
            out.append(QHostAddress(ip));
    return out;
}

// One log line cut in three; text is everything after the address, with its inner spaces, as in
// "complete 5242880 bytes".
struct CardLine {
    qint64 ms;  // monotonic clock of the stand-in
    QString address;
    QString text;
};

qint64 Now() {
    QElapsedTimer t;
    t.start();
    return t.msecsSinceReference();
}

// The stand-ins' lines from the monotonic time since on ("<ms> <address> <text>").
QList<CardLine> ReadCardLines(const QStringList& logs, qint64 since) {
    QList<CardLine> out;
    for (const QString& path : logs) {
        QFile f(path);
        // A log that cannot be opened adds no lines; the caller then sees its cards as silent.
        if (!f.open(QIODevice::ReadOnly))
            continue;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine()).trimmed();
            const QStringList parts = line.split(QLatin1Char(' '));
            // Lines with fewer than three words are dropped. A first word that is not a number
            // converts to 0 and so falls before any real start time.
            if (parts.size() >= 3 && parts[0].toLongLong() >= since)
                out.append({parts[0].toLongLong(), parts[1], parts.mid(2).join(QLatin1Char(' '))});
        }
    }
    return out;
}

// The screen file: one picture area whose GIF the generator copies as it is,
// so the send folder holds the picture's size.
bool MakeProject(const QString& dir, qint64 bytes) {
    QFile gif(dir + "/big.gif");
    if (!gif.open(QIODevice::WriteOnly))
        return false;
    // The seed is fixed, so each run with the same size writes the same bytes.
    std::mt19937 random(27);
    QByteArray chunk(1 << 16, '\0');
    gif.write("GIF89a");
    // The six bytes of the signature are taken off first, so the file ends up exactly bytes long.
    // For 5 MiB, 5242874 bytes remain: 79 full chunks of 65536 and a last write of 65530. A size
    // of 6 or less leaves the signature alone.
    for (qint64 left = bytes - 6; left > 0; left -= chunk.size()) {
        for (char& c : chunk)
            c = char(random());
        gif.write(chunk.constData(), std::min<qint64>(left, chunk.size()));
    }
    // Closed before the project is written, so the whole picture is on disk by the time anything
    // opens it.
    gif.close();
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Scale");
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 64);
    screen.SetAttribute("DeviceModel", "Z8");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "program");
    screen.AddChild(program);
    auto* picture = new Vl::VNode(Vl::EN_Area, 1);
    picture->SetAttribute("name", "picture");
    picture->SetAttribute("Width", 128);
    picture->SetAttribute("Height", 64);
    auto* list = new Vl::VList("EffectsList");
    // The item refers to the GIF by its path under dir, so the project is usable only while that
    // folder stays where it is.
    list->AddItem()->insert("FileName", dir + "/big.gif");
    list->set_index(0);
    picture->SetList("EffectsList", list);
    program->AddChild(picture);
    return Vl::VXmlDataAccess().Write(&screen, dir + "/scale.qvx");
}

// Adds up file sizes through all subfolders. A folder that does not exist lists nothing and gives
// 0; hidden files are not asked for and do not count.
qint64 FolderBytes(const QString& dir) {
    qint64 total = 0;
    QDir d(dir);
    for (const QFileInfo& f : d.entryInfoList(QDir::Files | QDir::Dirs | QDir::NoDotAndDotDot))
        total += f.isDir() ? FolderBytes(f.filePath()) : f.size();
    return total;
}

// Takes its own copy, so sorting leaves the caller's list in order. An even count gives the upper
// of the two middle values: 10, 20, 30, 40 gives 30. An empty list gives 0.
qint64 Median(QList<qint64> v) {
    if (v.isEmpty())
        return 0;
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

// Keeps the first three fields, the load averages over 1, 5 and 15 minutes, and drops the task
// counts and last pid after them.
QString LoadText() {
    QFile f("/proc/loadavg");
    return f.open(QIODevice::ReadOnly) ? QString::fromLatin1(f.readAll()).section(' ', 0, 2) : QString();
}

// User and system time of a process so far.
qint64 CpuMs(qint64 pid) {
    QFile stat(QStringLiteral("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return 0;
    // The program name stands in parentheses and may itself hold spaces or brackets, so fields are
    // counted from behind the last ')'. The first one there is the state, field 3 of the file,
    // which puts user and system time, fields 14 and 15, at indexes 11 and 12. Both are in clock
    // ticks: at 100 ticks a second, 250 ticks are 2500 ms.
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return fields.size() > 12
               ? (fields[11].toLongLong() + fields[12].toLongLong()) * 1000 / sysconf(_SC_CLK_TCK)
               : 0;
}

// cards[k] is the address of the card named CardId(k); the whole program uses this one index. All
// cards share the two ports and differ by address alone.
struct Network {
    QHostAddress pc;
    QList<QHostAddress> cards;
    quint16 card_port = 0;
    quint16 session_port = 0;
};

// One run of vleditor --batch: its exit, its output, its peak resident memory.
struct BatchRun {
    // Stays -1 when vleditor does not start or crashes, so that neither can pass for exit code 0.
    int status = -1;
    QString out;
    qint64 hwm_kb = 0;
    qint64 wall_ms = 0;
    qint64 cpu_ms = 0;  // user and system time of all its threads
};

BatchRun RunBatch(const Network& net, const QString& project, const QString& app_dir,
                  const QList<int>& cards) {
    QStringList args{"--batch",
                     "--project",
                     project,
                     "--output",
                     app_dir,
                     "--search-ms",
                     "60000",
                     "--timeout-ms",
                     "600000",
                     "--adapters",
                     net.pc.toString() + "/255.0.0.0",
                     "--broadcast",
                     net.pc.toString(),
                     "--search-port",
                     QString::number(VlTest::freePort(net.pc)),
                     "--card-port",
                     QString::number(net.card_port),
                     "--session-port",
                     QString::number(net.session_port)};
    QStringList ids;
    // Each card goes in twice, its id into the --cards list and its address as a --search-address,
    // both from the same index.
    for (int k : cards) {
        ids << CardId(k);
        args << "--search-address" << QStringLiteral("%1:%2").arg(net.cards[k].toString()).arg(net.card_port);
    }
    args << "--cards" << ids.join(',');
    BatchRun run;
    QProcess editor;
    editor.setProcessChannelMode(QProcess::SeparateChannels);
    // Standard error goes to a file beside app_dir, not inside it, since that folder need not
    // exist yet. It also keeps those messages out of run.out, whose lines main() counts.
    editor.setStandardErrorFile(app_dir + ".stderr");
    QElapsedTimer wall;
    wall.start();
    editor.start(VlTest::binary("vleditor"), args);
    if (!editor.waitForStarted(10000))
        return run;
    const QString proc = QStringLiteral("/proc/%1/").arg(editor.processId());
    // The figures under /proc are gone once the process has ended, so they are sampled while it
    // runs. CPU time spent after the last sample is not counted.
    QTimer peak;
    QObject::connect(&peak, &QTimer::timeout, [&] {
        // CpuMs() gives 0 once the process is gone; taking the maximum keeps the last real
        // reading.
        run.cpu_ms = std::max(run.cpu_ms, CpuMs(editor.processId()));
        QFile f(proc + "status");
        if (!f.open(QIODevice::ReadOnly))
            return;
        // VmHWM is the kernel's own high-water mark of resident memory, so a peak between two
        // samples is still seen by the next one.
        const QRegularExpressionMatch m =
            QRegularExpression(QStringLiteral("VmHWM:\\s+(\\d+)")).match(QString::fromLatin1(f.readAll()));
        if (m.hasMatch())
            run.hwm_kb = std::max(run.hwm_kb, m.captured(1).toLongLong());
    });
    peak.start(20);
    QObject::connect(&editor, &QProcess::readyReadStandardOutput,
                     [&] { run.out += QString::fromUtf8(editor.readAllStandardOutput()); });
    // The sampling timer and the output handler run only inside this call. The two limits handed
    // to vleditor add up to 660 s, less than the 900 s allowed here.
    Spin(900000, [&] { return editor.state() == QProcess::NotRunning; });
    run.wall_ms = wall.elapsed();
    // Picks up output that arrived after the last readyRead was handled; without it the closing
    // result lines could be missing.
    run.out += QString::fromUtf8(editor.readAllStandardOutput());
    if (editor.exitStatus() == QProcess::NormalExit)
        run.status = editor.exitCode();
    return run;
}

}  // namespace

int main(int argc, char** argv) {
    // Has to come before QApplication is constructed, which is when Qt picks its platform plugin.
    // A platform set in the environment is kept.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption cards_option("cards", "Simulated cards.", "N", "500");
    const QCommandLineOption send_option("send-cards", "Cards bound and sent to.", "M", "200");
    const QCommandLineOption mib_option("send-mib", "Program size.", "MiB", "5");
    const QCommandLineOption singles_option("singles", "Single sends timed.", "R", "3");
    const QCommandLineOption search_limit("max-search-ms", "Fail when the search takes longer.", "ms");
    const QCommandLineOption stall_limit("max-stall-ms", "Fail when the event loop stalls longer.", "ms");
    parser.addOptions({cards_option, send_option, mib_option, singles_option, search_limit, stall_limit});
    parser.addHelpOption();
    parser.process(app);
    // Text that is not a number converts to 0 and is raised to 1. The cards sent to never
    // outnumber the cards simulated: --cards 100 with the default 200 for --send-cards gives m =
    // 100.
    const int n = std::max(1, parser.value(cards_option).toInt());
    const int m = std::min(n, std::max(1, parser.value(send_option).toInt()));
    // Read as a fraction, so --send-mib 0.5 gives 524288 bytes.
    const qint64 program_bytes = qint64(parser.value(mib_option).toDouble() * 1048576);
    const int singles = std::max(1, parser.value(singles_option).toInt());
    int failures = 0;
    // Counts a failure and lets the run go on, so one run can report several. Where nothing
    // further can work, the caller returns by itself.
    auto fail = [&failures](const QString& why) {
        Say(QStringLiteral("FAIL %1").arg(why));
        ++failures;
    };

    QTemporaryDir work;
    // Setting the variable is enough, whatever its value; the logs, projects and vleditor output
    // then stay on disk.
    if (qEnvironmentVariableIsSet("VL_SCALE_KEEP"))
        work.setAutoRemove(false);
    if (!MakeProject(work.path(), program_bytes)) {
        fail(QStringLiteral("cannot write the project"));
        return 1;
    }
    const QString project = work.path() + "/scale.qvx";

    // 127.X.0.0/16, X from 200 up: apart from the single addresses that
    // other tests take (127.a.b.c with a small a) and from 127.0.x.y.
    Network net;
    const quint32 base = (127u << 24) | ((200u + quint32(getpid()) % 50u) << 16);
    net.pc = QHostAddress(base | 250u);
    net.cards = CardAddresses(base | (1u << 8) | 1u, n);
    // Both ports are looked up on the first card's address and then used on all the others.
    net.card_port = VlTest::freePort(net.cards.first());
    net.session_port = VlTest::freePort(net.cards.first());

    // The stand-ins, their lines into files: nothing of theirs runs in this
    // process's event loop.
    QStringList logs;
    std::vector<std::unique_ptr<QProcess>> standins;
    // Each process gets only its first address, its first id and a count. For 600 cards the rounds
    // are 0 with 250, 250 with 250 and 500 with 100.
    for (int first = 0; first < n; first += kCardsPerProcess) {
        const int count = std::min(kCardsPerProcess, n - first);
        logs << work.path() + QStringLiteral("/cards%1.log").arg(first);
        auto p = std::make_unique<QProcess>();
        p->setStandardOutputFile(logs.last());
        p->setStandardErrorFile(logs.last() + ".err");
        p->start(VlTest::binary("vl-fakecard"),
                 {"--address", net.cards[first].toString(), "--count", QString::number(count), "--udp-port",
                  QString::number(net.card_port), "--tcp-port", QString::number(net.session_port), "--id",
                  CardId(first), "--name", "card", "--threads", QString::number(kThreadsPerProcess)});
        standins.push_back(std::move(p));
    }
    // Holds only when every process has written "ready"; a log not there yet counts as not ready,
    // and the next turn of Spin() looks again.
    auto ready = [&logs] {
        for (const QString& path : logs) {
            QFile f(path);
            if (!f.open(QIODevice::ReadOnly) || !f.readAll().contains("ready"))
                return false;
        }
        return true;
    };
    const bool started = Spin(30000, ready);
    auto stop_standins = [&standins] {
        for (auto& p : standins) {
            // A process that has ended is passed over: its processId() is 0, and kill() with 0
            // would signal this program's whole process group.
            if (p->state() != QProcess::NotRunning) {
                ::kill(pid_t(p->processId()), SIGTERM);
                p->waitForFinished(5000);
            }
        }
    };
    if (!started) {
        fail(QStringLiteral("stand-ins did not start"));
        stop_standins();
        return 1;
    }
    Say(QStringLiteral("cards %1 on %2..%3, load %4")
            .arg(n)
            .arg(net.cards.first().toString(), net.cards.last().toString(), LoadText()));

    // The editor, with its search aimed at every card's address.
    qputenv("VL_APP_DIR", QFile::encodeName(work.path() + "/app"));
    // Set before any of the editor's objects are built. The vleditor runs further down inherit
    // these variables too and get their own addresses and ports as options.
    qputenv("VL_LINK_ADAPTERS", (net.pc.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", net.pc.toString().toLatin1());
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(net.card_port));
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(net.pc)));
    qputenv("VL_LINK_SESSION_PORT", QByteArray::number(net.session_port));
    QDir().mkpath(work.path() + "/app");
    // A question nobody answers takes its default, as in the batch send.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    QStringList search_addresses;
    for (const QHostAddress& a : net.cards)
        search_addresses << QStringLiteral("%1:%2").arg(a.toString()).arg(net.card_port);

    StallMeter meter;
    // -1 stands for no bound, so that 0 can be given as a real one.
    const qint64 stall_bound = parser.isSet(stall_limit) ? parser.value(stall_limit).toLongLong() : -1;
    auto phase = [&](const QString& name) {
        // The tick after the last piece of work tells its gap.
        Spin(4 * kTickMs, [] { return false; });
        const StallMeter::Stall s = meter.Take();
        Say(QStringLiteral("stall %1: worst %2 ms (main thread on CPU %3 ms of it), %4 over 50 ms, load %5")
                .arg(name)
                .arg(s.worst_ms)
                .arg(s.busy_ms)
                .arg(s.over)
                .arg(LoadText()));
        // Compared per phase, so each phase over the bound adds a failure of its own; a gap equal
        // to the bound passes.
        if (stall_bound >= 0 && s.worst_ms > stall_bound)
            fail(QStringLiteral("%1: the event loop stalled %2 ms").arg(name).arg(s.worst_ms));
    };
    {
        // These three live in a block of their own. They are destroyed in reverse order, the
        // window before the registry and directory it was given pointers to, and all before the
        // shutdown calls after the block.
        VDeviceDirectory directory;
        VPluginRegistry registry(&directory);
        const QString plugin_dir = qEnvironmentVariableIsSet("VL_PC_PLUGIN_DIR")
                                       ? qEnvironmentVariable("VL_PC_PLUGIN_DIR")
                                       : QCoreApplication::applicationDirPath() + "/../plugins/pc";
        registry.Load(plugin_dir);
        // The addresses must be in place before the search is started below.
        AddSearchAddresses(&directory, search_addresses);
        VMainWindow window(&registry, &directory);
        if (!window.OpenFile(project))
            fail(QStringLiteral("the editor cannot open the project"));
        window.show();
        Spin(500, [] { return false; });
        // Started only once the window is built, shown and has had half a second, so start-up is
        // not charged to the search phase.
        meter.Start();
        meter.Take();

        // Search.
        QElapsedTimer search_clock;
        search_clock.start();
        VSearchPools::GetInstance()->start();
        // Stays -1 if the table does not fill within 60 s. Otherwise the clock is read as soon as
        // the last card is listed, before the extra wait for queued notices.
        qint64 listed_ms = -1;
        if (Spin(60000, [n] { return TableSize() >= n; }))
            listed_ms = search_clock.elapsed();
        // The window hears of each card through queued notices: let them in.
        Spin(1500, [] { return false; });
        Say(QStringLiteral("search: %1 of %2 cards listed in %3 ms, load %4")
                .arg(TableSize())
                .arg(n)
                .arg(listed_ms)
                .arg(LoadText()));
        // Tested before the limit, because -1 would pass as a very quick search.
        if (listed_ms < 0)
            fail(QStringLiteral("the search did not list every card"));
        else if (parser.isSet(search_limit) && listed_ms > parser.value(search_limit).toLongLong())
            fail(QStringLiteral("the search took %1 ms").arg(listed_ms));
        phase("search");

        // The binding dialog: fill, one refresh of its table, m clicks, OK;
        // then opened again on the bound cards and closed.
        auto open_dialog = [&window, n](qint64* call_ms) -> VRelevance* {
            // Bind() runs from a timer, inside the event loop, so the time it takes shows up as a
            // gap in that loop. call_ms is written when it returns, so what it points to must
            // outlive the timer.
            QTimer::singleShot(0, &window, [&window, call_ms] {
                QElapsedTimer t;
                t.start();
                window.Bind();
                *call_ms = t.elapsed();
            });
            VRelevance* found = nullptr;
            // The dialog is found by its type among all top-level widgets. An earlier one must
            // therefore be gone before the next is opened, or the search could return the old one.
            Spin(10000, [&found] {
                for (QWidget* w : QApplication::topLevelWidgets())
                    if (auto* d = qobject_cast<VRelevance*>(w))
                        found = d;
                return found != nullptr;
            });
            // Its rows may come over a few turns of the event loop.
            if (found && !Spin(10000, [found, n] { return found->device_table()->rowCount() == n; }))
                found = nullptr;
            // Null means either that no dialog appeared or that its rows did not reach n in time.
            return found;
        };
        qint64 bind_ms = -1;
        VRelevance* dialog = open_dialog(&bind_ms);
        if (!dialog) {
            fail(QStringLiteral("the binding dialog does not list every card"));
        } else {
            Say(QStringLiteral("binding dialog: %1 rows, Bind() took %2 ms").arg(n).arg(bind_ms));
            phase("bind-open");
            // The dialog refreshes its table from the device table every 4 s.
            Spin(4600, [] { return false; });
            phase("bind-refresh");
            // The rows of cards 0 to m - 1 are looked up by id, since the table need not be in id
            // order. For m = 200 these are Z8SC00001 to Z8SC00200, the same cards the cluster send
            // goes to.
            QList<int> rows;
            for (int r = 0; r < dialog->device_table()->rowCount() && rows.size() < m; ++r)
                if (dialog->row_id(r) >= CardId(0) && dialog->row_id(r) <= CardId(m - 1))
                    rows << r;
            int clicked = 0;
            // Each call clicks one box and books the next, so the event loop turns between clicks
            // and the meter sees single clicks instead of one long block. The function captures
            // itself and the counters by reference, so all of them must stay in scope until the
            // last click.
            std::function<void()> click_next = [&] {
                if (clicked < rows.size())
                    dialog->row_box(rows[clicked++])->click();
                if (clicked < rows.size())
                    QTimer::singleShot(1, click_next);
            };
            QTimer::singleShot(0, click_next);
            Spin(60000, [&] { return clicked == rows.size(); });
            phase("bind-clicks");
            // Becomes null when the dialog is destroyed, so the wait below ends at its deletion
            // and not merely when it is hidden.
            QPointer<VRelevance> alive(dialog);
            QTimer::singleShot(0, dialog->findChild<QPushButton*>("ok"), &QPushButton::click);
            Spin(10000, [&alive] { return alive.isNull(); });
            Spin(200, [] { return false; });
            phase("bind-ok");
            Vl::VList* list = window.screens().first()->GetList("communication");
            // A screen without the list counts as no card bound.
            const int bound = list ? list->items()->size() : 0;
            Say(QStringLiteral("bound %1 of %2 cards").arg(bound).arg(m));
            if (bound != m)
                fail(QStringLiteral("%1 cards bound, not %2").arg(bound).arg(m));
            QPointer<VRelevance> again(open_dialog(&bind_ms));
            if (!again) {
                fail(QStringLiteral("the binding dialog opened again does not list every card"));
            } else {
                Say(QStringLiteral("binding dialog again: Bind() took %1 ms").arg(bind_ms));
                // Cancelled, so this second opening only measures how long the dialog takes with
                // cards already bound.
                QTimer::singleShot(0, again->findChild<QPushButton*>("cancel"), &QPushButton::click);
                Spin(10000, [&again] { return again.isNull(); });
                phase("bind-reopen");
            }
        }
        window.close();
    }
    RemoteServices::Shutdown();
    VSearchPools::Shutdown();

    // Sends, by the editor program itself.
    QList<qint64> single_ms;
    qint64 single_hwm = 0, folder_bytes = 0;
    QList<qint64> single_cpu;
    for (int r = 0; r < singles; ++r) {
        // Goes backwards from the last of the M cards and wraps round: with m = 200 three sends go
        // to cards 199, 198 and 197, with m = 2 to 1, 0 and 1.
        const int k = m - 1 - (r % m);
        const QString app_dir = work.path() + QStringLiteral("/single%1").arg(r);
        // Taken just before the run, so that lines of earlier sends to the same card are left out.
        const qint64 since = Now();
        const BatchRun run = RunBatch(net, project, app_dir, {k});
        single_hwm = std::max(single_hwm, run.hwm_kb);
        single_cpu << run.cpu_ms;
        folder_bytes = FolderBytes(app_dir + "/outputpath/send/0");
        // A failed send gives no time to the median, though its memory and CPU figures are already
        // taken in.
        if (run.status != 0) {
            fail(QStringLiteral("single send to %1: %2").arg(CardId(k), run.out.trimmed()));
            continue;
        }
        qint64 login = -1, done = -1;
        for (const CardLine& l : ReadCardLines(logs, since))
            if (l.address == net.cards[k].toString()) {
                if (l.text == QLatin1String("login"))
                    login = l.ms;
                else if (l.text.startsWith(QLatin1String("complete")))
                    done = l.ms;
            }
        // Timed at the card, from login to completion, so vleditor's start, its search and the
        // building of the send folder are not in it. A run without both lines adds no sample,
        // which shows in the printed count.
        if (login >= 0 && done >= login)
            single_ms << done - login;
    }
    const qint64 single = Median(single_ms);
    Say(QStringLiteral(
            "single send of %1 bytes: median %2 ms of %3, vleditor peak %4 KiB, cpu %5 ms, load %6")
            .arg(folder_bytes)
            .arg(single)
            .arg(single_ms.size())
            .arg(single_hwm)
            .arg(Median(single_cpu))
            .arg(LoadText()));

    const qint64 since = Now();
    QList<int> targets;
    for (int k = 0; k < m; ++k)
        targets << k;
    const QString cluster_dir = work.path() + "/cluster";
    // The counters are subtracted before the send and added after it, which leaves the difference:
    // 400 ms before and 1900 ms after give 1500.
    qint64 standin_cpu = 0;
    for (auto& p : standins)
        standin_cpu -= CpuMs(p->processId());
    const BatchRun run = RunBatch(net, project, cluster_dir, targets);
    const QStringList out = run.out.split('\n', Qt::SkipEmptyParts);
    const int success = int(
        std::count_if(out.begin(), out.end(), [](const QString& l) { return l.endsWith("Send Success!"); }));
    // Exit code and line count are both required, so neither a clean exit with a card missing nor
    // a full count with an error exit passes.
    if (run.status != 0 || success != m)
        fail(QStringLiteral("cluster send: %1 of %2 ended \"Send Success!\" (exit %3)")
                 .arg(success)
                 .arg(m)
                 .arg(run.status));
    qint64 first_login = -1, last_done = -1;
    int whole = 0;
    // What a card must log to count as whole: the exact size of the send folder vleditor built for
    // this run. Any other "complete" line still moves last_done but is not counted.
    const QString expect =
        QStringLiteral("complete %1 bytes").arg(FolderBytes(cluster_dir + "/outputpath/send/0"));
    for (const CardLine& l : ReadCardLines(logs, since)) {
        if (l.text == QLatin1String("login") && (first_login < 0 || l.ms < first_login))
            first_login = l.ms;
        if (l.text.startsWith(QLatin1String("complete"))) {
            last_done = std::max(last_done, l.ms);
            if (l.text == expect)
                ++whole;
        }
    }
    // Must come before stop_standins(): an ended process reads as 0 and would turn the difference
    // negative.
    for (auto& p : standins)
        standin_cpu += CpuMs(p->processId());
    if (whole != m)
        fail(QStringLiteral("%1 of %2 cards received the whole program").arg(whole).arg(m));
    const qint64 total = last_done - first_login;
    // The time if six single sends always ran side by side with no loss. With a median of 300 ms
    // and 200 cards that is 10000 ms; a measured 12500 ms then gives a ratio of 0.80.
    const double ideal = double(single) * m / 6.0;
    // arg() fills the lowest number left, not the next place in the text. The load is %7 and so
    // comes seventh in the chain, although it is printed last.
    Say(QStringLiteral("cluster send to %1: %2 ms at the cards (vleditor %3 ms), ideal %4 ms, ratio %5, "
                       "vleditor peak %6 KiB, cpu %8 ms (stand-ins %9 ms), load %7")
            .arg(m)
            .arg(total)
            .arg(run.wall_ms)
            .arg(qint64(ideal))
            .arg(total > 0 ? ideal / double(total) : 0.0, 0, 'f', 2)
            .arg(run.hwm_kb)
            .arg(LoadText())
            .arg(run.cpu_ms)
            .arg(standin_cpu));

    stop_standins();
    Say(QStringLiteral("failures %1").arg(failures));
    return failures == 0 ? 0 : 1;
}
