// The whole road on this machine: the editor host, without a window, sends
// the sample project to two simulated cards on loopback; both players load it
// and the LED screens show the text page and a running clock. Then a page
// that moves in and a scrolling strip, sampled off the screen as it plays.
// Then a project edited through the editor window's panels, and a
// spreadsheet area whose pages the editor makes before the send,
// pictures beside a temperature area, and a word-processor document
// imported into a text area in the editor window. Last,
// planned restarts on the second card: one from the Device menu's reboot
// plan, one at the end of a screen's time switch.
#include "cardscreen.h"
#include "ctiming.h"
#include "documentwait.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "pluginregistry.h"
#include "project.h"
#include "sampleareas.h"
#include "sametree.h"
#include "tcplinktestutil.h"
#include "vcorefunctions.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vnetworkadapters.h"
#include "vnode.h"
#include "vofficeconverter.h"
#include "vrebootplan.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QAbstractButton>
#include <QApplication>
#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QTimeEdit>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QQueue>
#include <QRegularExpression>
#include <QScopeGuard>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QTimer>
#include <QTest>

#include <algorithm>
#include <memory>

namespace {

const char kProjectFolder[] = VL_SOURCE_DIR "/samples/demo";
const int kScreenWidth = 192;
const int kScreenHeight = 64;
// Where the demo card places the player's window on its display.
const QPoint kWindowOrigin(128, 0);
// Areas of the sample's first program, in screen coordinates.
const QRect kTextArea(0, 0, 96, 64);
const QRect kClockArea(96, 0, 96, 64);

// Another loopback address of this test process, in a range that
// uniqueLoopbackAddress() itself never hands out (its second octet stays
// small for every process id the kernel gives).
QHostAddress SiblingAddress(int n) {
    const quint32 base = VlTest::uniqueLoopbackAddress().toIPv4Address();
    const quint32 a = (base >> 16) & 0xFF;
    return QHostAddress((base & 0xFF00FFFFu) | ((255u - quint32(n) - a) << 16));
}

QString Hex(const QByteArray& bytes) { return QString::fromLatin1(bytes.toHex(' ')); }

// One simulated card: its root and the programs of the card.
struct Card {
    QString id;
    QHostAddress address;
    std::unique_ptr<VlTest::TempCardRoot> root;
    VlTest::Child sink, watchdog, tick, server, dravo;

    QString serialLog() const { return root->path() + "/serial.log"; }
    QByteArray serialFrames() const {
        QFile f(serialLog());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    QImage screen() const {
        return Vl::Card::ComposeScreen(root->path(),
                                       QRect(kWindowOrigin, QSize(kScreenWidth, kScreenHeight)));
    }
};

// Whether two pixels differ by more than rounding in the card's scaling.
bool PixelDiffers(QRgb a, QRgb e) {
    return qAbs(qRed(a) - qRed(e)) > 2 || qAbs(qGreen(a) - qGreen(e)) > 2 || qAbs(qBlue(a) - qBlue(e)) > 2;
}

// Pixels of region that differ from expected (both the same size).
int DifferentPixels(const QImage& actual, const QImage& expected) {
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            differing += PixelDiffers(actual.pixel(x, y), expected.pixel(x, y));
    return differing;
}

// Bright pixels of either image with nothing lit in the other within one
// pixel: two drawings of the same text, one with smoothed glyphs placed at
// fractions of a pixel and one without, differ only at the glyph edges.
int DifferentShapes(const QImage& a, const QImage& b) {
    const auto unmatched = [](const QImage& from, const QImage& in) {
        int count = 0;
        for (int y = 0; y < from.height(); ++y)
            for (int x = 0; x < from.width(); ++x) {
                if (qGray(from.pixel(x, y)) <= 127)
                    continue;
                bool near = false;
                for (int dy = -1; dy <= 1 && !near; ++dy)
                    for (int dx = -1; dx <= 1 && !near; ++dx)
                        near = in.valid(x + dx, y + dy) && qGray(in.pixel(x + dx, y + dy)) > 64;
                count += !near;
            }
        return count;
    };
    return unmatched(a, b) + unmatched(b, a);
}

int LitPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return lit;
}

// The frames of a move-left entrance of page into area, as the card shows
// them over its black window.
QList<QImage> MoveLeftFrames(const QImage& page, QSize area) {
    Vl::VDynamicImage engine;
    engine.set_alpha(1);
    QImage scaled = page.scaled(area, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const int n = engine.Init(scaled, Vl::VDynamicImage::EN_MoveLeft, QSize());
    QList<QImage> frames;
    for (int i = 0; i <= n; ++i) {
        QImage shown(area, QImage::Format_ARGB32);
        shown.fill(Qt::black);
        QPainter p(&shown);
        p.drawPixmap(0, 0, engine.GetFrame(i));
        frames << shown;
    }
    return frames;
}

// Samples an area of a card's screen on a timer while the event loop runs,
// keeping each change in order, so what played while the test was busy
// elsewhere (a send, reading the card's files) can still be looked at.
class ScreenRecorder {
public:
    ScreenRecorder(const Card* card, const QRect& area) {
        QObject::connect(&timer_, &QTimer::timeout, [this, card, area] {
            const QImage shown = card->screen().copy(area);
            if (!shown.isNull() && shown != last_) {
                last_ = shown;
                samples_.enqueue(shown);
            }
        });
        timer_.start(5);
    }
    void stop() { timer_.stop(); }
    // The oldest sample not taken yet; null when there is none.
    QImage take() { return samples_.isEmpty() ? QImage() : samples_.dequeue(); }

private:
    QTimer timer_;
    QImage last_;
    QQueue<QImage> samples_;
};

// The frame that sample shows, or -1. Gives up on a frame at its first
// differing pixel: it runs between the recorder's samples, so stays quick.
int ShownFrame(const QImage& sample, const QList<QImage>& frames) {
    for (int i = 0; i < frames.size(); ++i) {
        const QImage& frame = frames.at(i);
        bool same = sample.size() == frame.size();
        for (int y = 0; same && y < frame.height(); ++y)
            for (int x = 0; same && x < frame.width(); ++x)
                same = !PixelDiffers(sample.pixel(x, y), frame.pixel(x, y));
        if (same)
            return i;
    }
    return -1;
}

// How far later has moved left against earlier (1 .. limit), or 0 when it
// is not earlier shifted.
int LeftShift(const QImage& earlier, const QImage& later, int limit) {
    for (int d = 1; d <= limit; ++d) {
        const QImage overlap = earlier.copy(d, 0, earlier.width() - d, earlier.height());
        if (LitPixels(overlap) > 50 &&
            DifferentPixels(later.copy(0, 0, overlap.width(), overlap.height()), overlap) == 0)
            return d;
    }
    return 0;
}

// Where picture (laid over black) appears in image, or (-1, -1). Up to half
// of the picture may lie above the image's top edge (a clock whose lines
// are taller than its area).
QPoint FindPicture(const QImage& image, const QImage& picture) {
    QImage over(picture.size(), QImage::Format_ARGB32);
    over.fill(Qt::black);
    {
        QPainter p(&over);
        p.drawImage(0, 0, picture);
    }
    for (int y = -over.height() / 2; y + over.height() <= image.height(); ++y) {
        const int cut = qMax(0, -y);
        const QImage visible = over.copy(0, cut, over.width(), over.height() - cut);
        for (int x = 0; x + over.width() <= image.width(); ++x)
            if (DifferentPixels(image.copy(x, y + cut, visible.width(), visible.height()), visible) == 0)
                return QPoint(x, y);
    }
    return QPoint(-1, -1);
}

// Index just past the first "sync" directly followed by "reboot" at or
// after from, or -1.
int RebootAfter(const QList<QStringList>& commands, int from) {
    for (int i = qMax(0, from); i + 1 < commands.size(); ++i)
        if (commands[i] == QStringList{"sync"} && commands[i + 1] == QStringList{"reboot"})
            return i + 2;
    return -1;
}

QByteArray PlanBytes(const Vl::Wire::VRebootSession& s) {
    const auto b = s.Encode();
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

}  // namespace

class SystemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sendPlaysOnBothCards();
    void pagesMoveInAndStripsScroll();
    void panelEditsReachTheCard();
    void sheetPagesReachTheCard();
    void importedDocumentReachesTheCard();
    void picturesBesideTemperature();
    void videoConvertedBeforeSend();
    void duplicatedProgramSendsItsFilesTwice();
    void exportedScreenSendsTheSameFiles();
    void stickExportPlaysOnTheCard();
    void plannedRestarts();
    void relayedSendResumesAfterCut();
    void cleanup();
    void cleanupTestCase();

private:
    // A card on relay_port logs in to the relay server there and hears
    // searches on a port of its own, so only the relay brings it to the PC.
    bool StartCard(Card* card, int n, quint16 relay_port = 0);
    // Runs the editor host's batch send of project_file to the cards; its
    // exit code (-1 when it did not end), standard output in *out, both
    // streams in *report.
    int Batch(const QString& project_file, const QStringList& card_ids, const QStringList& extra,
              QString* out, QString* report);
    // Sends project_file with the editor host to the cards; the host's
    // standard output, or a null string after a failure (in *report).
    QString Send(const QString& project_file, const QStringList& card_ids, QString* report,
                 const QStringList& extra = {});
    // Waits until the card's screen shows, in the text area, the first page
    // of the program in its folder; saved as shot_name (in the work folder,
    // and in VL_SHOT_DIR when set) either way.
    bool ShowsItsPage(Card* card, const QString& shot_name, QString* why);
    QString CopyProject(const QString& name);
    // The project's demo screen cut to its first program, with no areas
    // left in it (*program); null when it cannot be read.
    std::unique_ptr<Vl::VNode> EmptyProgram(const QString& project, Vl::VNode** program);
    // Writes screen to file, sends it to card and waits until its player
    // has loaded it; what went wrong in *report.
    bool SendAndLoad(Card* card, Vl::VNode* screen, const QString& file, QString* report);
    // Sends the saved project file to card and waits until its player has
    // loaded it.
    bool SendFileAndLoad(Card* card, const QString& file, QString* report);
    // An editor application folder of its own under the work folder, made
    // the one the editor window of this process uses.
    QString WindowAppDir(const QString& name);
    // Waits until something is drawn in the clock's area; the screen saved
    // as shot_name, as ShowsItsPage does.
    bool ShowsAClock(Card* card, const QString& shot_name);

    QTemporaryDir work_;
    QList<std::shared_ptr<Card>> cards_;
    quint16 tcp_port_ = 0, udp_port_ = 0, search_port_ = 0;
    QHostAddress pc_address_;
};

bool SystemTest::StartCard(Card* card, int n, quint16 relay_port) {
    card->id = QStringLiteral("Z6-SIM-00000%1").arg(n + 1);
    card->address = n == 0 ? VlTest::uniqueLoopbackAddress() : SiblingAddress(n);
    card->root.reset(new VlTest::TempCardRoot(card->id, kScreenWidth, kScreenHeight));
    if (!card->root->isValid())
        return false;
    const QString address = card->address.toString();
    // Free now, and not one the card's server is about to take.
    quint16 watchdog_port = 0;
    for (int attempt = 0; attempt < 20 && (!watchdog_port || watchdog_port == tcp_port_); ++attempt)
        watchdog_port = VlTest::freePort(card->address);
    card->root->setSetting("bind_address", address);
    card->root->setSetting("server_address", address);
    card->root->setSetting("tcp_port", QString::number(tcp_port_));
    card->root->setSetting("udp_port", QString::number(udp_port_));
    card->root->setSetting("broadcast_address", pc_address_.toString());
    card->root->setSetting("watchdog_address", address);
    card->root->setSetting("watchdog_port", QString::number(watchdog_port));
    if (relay_port) {
        card->root->setSetting("udp_port", QString::number(VlTest::freePort(card->address)));
        card->root->setSetting("relay_retry_seconds", "1");
        QFile address(card->root->cardPath("/home/root/dravo_data/remote_server"));
        if (!address.open(QIODevice::WriteOnly))
            return false;
        address.write(QStringLiteral("ip=%1\nport=%2\nusername=road\n")
                          .arg(pc_address_.toString())
                          .arg(relay_port)
                          .toUtf8());
    }

    const QString root = card->root->path();
    const QProcessEnvironment env = VlTest::cardEnvironment(root);
    if (!card->sink.start(VlTest::binary("vl-serialsink"),
                          {"--link", root + "/dev/ttyO0", "--log", card->serialLog()}, env) ||
        !card->sink.waitForOutput("->"))
        return false;
    if (!card->watchdog.start(
            VlTest::binary("vl-watchdog"),
            {"--address", address, "--port", QString::number(watchdog_port), "--log", root + "/watchdog.log"},
            env) ||
        !card->tick.start(VlTest::binary("vl-ticksim"), {"--card-root", root, "--hz", "30"}, env) ||
        !card->server.start(VlTest::binary("server"), {"--card-root", root}, env) ||
        !card->dravo.start(VlTest::binary("dravo"), {"--card-root", root}, env))
        return false;
    // Up once the player has logged in to its server: a player that starts
    // before its server is listening tries again on its next 1 s tick, and
    // only a logged-in player hears that a send has ended.
    return card->dravo.waitForOutput("GUI thread ID", 10000) &&
           card->dravo.waitForOutput("Login server success", 10000);
}

void SystemTest::initTestCase() {
    QVERIFY(work_.isValid());
    pc_address_ = SiblingAddress(1 + 8);
    const QHostAddress first = VlTest::uniqueLoopbackAddress();
    // Both cards listen on the same ports, each on its own address.
    tcp_port_ = VlTest::freePort(first);
    udp_port_ = VlTest::freePort(first);
    search_port_ = VlTest::freePort(pc_address_);
    QVERIFY(tcp_port_ && udp_port_ && search_port_);
    for (int n = 0; n < 2; ++n) {
        auto card = std::make_shared<Card>();
        cards_.append(card);
        QVERIFY2(StartCard(card.get(), n),
                 qPrintable(QStringLiteral("card %1 did not start: %2 %3")
                                .arg(n + 1)
                                .arg(QString::fromUtf8(card->server.output().right(800)))
                                .arg(QString::fromUtf8(card->dravo.output().right(800)))));
    }
}

QString SystemTest::CopyProject(const QString& name) {
    // The project names its text documents relative to its own folder.
    const QString project = work_.path() + "/" + name;
    QDir().mkpath(project);
    for (const QString& file : QDir(kProjectFolder).entryList(QDir::Files))
        QFile::copy(QString(kProjectFolder) + "/" + file, project + "/" + file);
    return project;
}

std::unique_ptr<Vl::VNode> SystemTest::EmptyProgram(const QString& project, Vl::VNode** program) {
    std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(project + "/demo.qvx", nullptr));
    if (!screen || screen->children().isEmpty())
        return nullptr;
    while (screen->children().size() > 1) {
        Vl::VNode* last = screen->children().last();
        screen->RemoveChild(last);
        delete last;
    }
    *program = screen->children().first();
    while (!(*program)->children().isEmpty()) {
        Vl::VNode* area = (*program)->children().first();
        (*program)->RemoveChild(area);
        delete area;
    }
    return screen;
}

bool SystemTest::SendAndLoad(Card* card, Vl::VNode* screen, const QString& file, QString* report) {
    if (!Vl::VXmlDataAccess().Write(screen, file)) {
        *report = "cannot write " + file;
        return false;
    }
    return SendFileAndLoad(card, file, report);
}

bool SystemTest::SendFileAndLoad(Card* card, const QString& file, QString* report) {
    const QByteArray load = "screen::width = [192], height = [64]";
    const int loads_before = card->dravo.output().count(load);
    if (Send(file, {card->id}, report).isNull())
        return false;
    if (!VlTest::waitUntil([&] { return card->dravo.output().count(load) > loads_before; }, 15000)) {
        *report += "\n--- player ---\n" + QString::fromUtf8(card->dravo.output().right(1500));
        return false;
    }
    return true;
}

int SystemTest::Batch(const QString& project_file, const QStringList& card_ids, const QStringList& extra,
                      QString* out, QString* report) {
    // The editor's application folder, with the clock's week-type names.
    QDir().mkpath(work_.path() + "/pc");
    QFile::copy(VlTest::binary("WeekType.xml"), work_.path() + "/pc/WeekType.xml");
    QProcess editor;
    editor.setWorkingDirectory(QFileInfo(project_file).path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", work_.path());
    env.insert("VL_SETTINGS_FILE", work_.path() + "/pc/settings.ini");
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{"--batch",
                     "--project",
                     project_file,
                     "--output",
                     work_.path() + "/pc/",
                     "--cards",
                     card_ids.join(','),
                     "--search-ms",
                     "15000",
                     "--timeout-ms",
                     "240000",
                     "--plugins",
                     qEnvironmentVariable("VL_PC_PLUGIN_DIR"),
                     "--adapters",
                     pc_address_.toString() + "/255.0.0.0",
                     "--broadcast",
                     "127.255.255.255",
                     "--search-port",
                     QString::number(search_port_),
                     "--card-port",
                     QString::number(udp_port_),
                     "--session-port",
                     QString::number(tcp_port_)};
    // On loopback the search asks each card's address directly.
    for (const auto& card : cards_)
        if (card_ids.contains(card->id))
            args << "--search-address"
                 << QStringLiteral("%1:%2").arg(card->address.toString()).arg(udp_port_);
    editor.start(VlTest::binary("vleditor"), args + extra);
    // A spreadsheet area starts the office suite before the send. The event
    // loop runs meanwhile, so a test's screen recorder keeps sampling.
    const bool finished = VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 300000);
    *out = QString::fromUtf8(editor.readAllStandardOutput());
    const QString err = QString::fromUtf8(editor.readAllStandardError());
    *report = *out + "\n--- errors ---\n" + err.right(3000);
    return finished && editor.exitStatus() == QProcess::NormalExit ? editor.exitCode() : -1;
}

QString SystemTest::Send(const QString& project_file, const QStringList& card_ids, QString* report,
                         const QStringList& extra) {
    QString out;
    if (Batch(project_file, card_ids, extra, &out, report) != 0)
        return QString();
    // One result per card: "<screen> <id> (<name>): <result>"; a card's
    // name may hold a line break.
    for (const QString& id : card_ids) {
        const QRegularExpression result(QRegularExpression::escape(id) + "[^:]*: ([^\n]*)");
        const QRegularExpressionMatch m = result.match(out);
        if (!m.hasMatch() || m.captured(1) != "Send Success!")
            return QString();
    }
    return out;
}

void SystemTest::sendPlaysOnBothCards() {
    const QString project = CopyProject("project");
    QList<QByteArray> serial_before;
    for (const auto& card : cards_)
        serial_before << card->serialFrames();
    QElapsedTimer clock;
    clock.start();
    QString report;
    QVERIFY2(!Send(project + "/demo.qvx", {"Z6-SIM-000001", "Z6-SIM-000002"}, &report).isNull(),
             qPrintable(report));
    // Each player loads the new screen and tells the display hardware its size.
    const QByteArray size_frame = QByteArray::fromHex("a503c0004000a5");
    for (int i = 0; i < cards_.size(); ++i) {
        Card* card = cards_[i].get();
        const QByteArray load = QByteArray("screen::width = [192], height = [64]");
        QVERIFY2(card->dravo.waitForOutput(load, 15000), card->dravo.output().right(1500).constData());
        const QByteArray frame_line = Hex(size_frame).toLatin1();
        QVERIFY2(
            VlTest::waitUntil(
                [&] { return card->serialFrames().mid(serial_before[i].size()).contains(frame_line); }, 5000),
            card->serialFrames().constData());
    }
    qInfo("send to both cards loaded: %lld ms", qint64(clock.elapsed()));

    // The page the card received is the page the PC generated, and it is on
    // the screen in the text area's rectangle.
    for (const auto& card : cards_) {
        const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
        Vl::VXmlDataAccess reader;
        std::unique_ptr<Vl::VNode> screen(reader.Read(factory + "config.qvx", nullptr));
        QVERIFY(screen);
        QCOMPARE(screen->children().size(), 2);
        // The screen file the card plays carries what the player schedules by:
        // the exporting PC's time zone and the second program's weekdays.
        QVERIFY(!screen->GetAttribute("TimeZone").isEmpty());
        Vl::VNode* weekdays = screen->children().at(1);
        QCOMPARE(weekdays->GetAttribute("DateMode"), QString("by_week"));
        QCOMPARE(weekdays->GetAttribute("Saturday") + weekdays->GetAttribute("Sunday"), QString("00"));
        QCOMPARE(weekdays->GetAttribute("Monday"), QString("1"));
        Vl::VNode* text = screen->children().first()->children().value(0);
        QVERIFY(text && text->type() == 2);
        Vl::VList* pages = text->GetList("EffectsList");
        QVERIFY(pages && !pages->items()->isEmpty());
        const QString page_name = pages->items()->first()->value("FileName");
        const QString received_page = factory + page_name;
        QFile received(received_page);
        QVERIFY2(received.open(QIODevice::ReadOnly), qPrintable(received_page));
        const QByteArray received_bytes = received.readAll();
        bool generated_here = false;
        QDirIterator generated(work_.path() + "/pc", {QFileInfo(page_name).fileName()}, QDir::Files,
                               QDirIterator::Subdirectories);
        while (generated.hasNext()) {
            QFile f(generated.next());
            generated_here = generated_here || (f.open(QIODevice::ReadOnly) && f.readAll() == received_bytes);
        }
        QVERIFY2(generated_here, qPrintable(page_name + " is not a page the PC generated"));

        QImage expected(kTextArea.size(), QImage::Format_ARGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.drawImage(QRect(QPoint(0, 0), kTextArea.size()), QImage(received_page));
        }
        QImage shown;
        const bool page_shown = VlTest::waitUntil(
            [&] {
                shown = card->screen().copy(kTextArea);
                return DifferentPixels(shown, expected) == 0;
            },
            5000);
        if (!page_shown) {
            shown.save(work_.path() + "/" + card->id + "-text.png");
            expected.save(work_.path() + "/" + card->id + "-expected.png");
        }
        QVERIFY2(page_shown, qPrintable(QStringLiteral("%1: %2 pixels differ from the page")
                                            .arg(card->id)
                                            .arg(DifferentPixels(shown, expected))));
        QVERIFY(LitPixels(expected) > 100);

        // A clock: something drawn in its rectangle that changes as the
        // seconds go by.
        QImage first;
        QVERIFY2(VlTest::waitUntil(
                     [&] {
                         first = card->screen().copy(kClockArea);
                         return LitPixels(first) > 50;
                     },
                     5000),
                 qPrintable(card->id + ": no clock on the screen"));
        QImage later;
        QVERIFY2(VlTest::waitUntil(
                     [&] {
                         later = card->screen().copy(kClockArea);
                         return later != first && LitPixels(later) > 50;
                     },
                     3000),
                 qPrintable(card->id + ": the clock does not move"));
    }
}

// A page that moves in from the right over 2 s, held, then a program whose
// text scrolls through as one strip: what the card's screen shows on the
// way matches the effect engine's frames.
void SystemTest::pagesMoveInAndStripsScroll() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("effects");
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> screen(access.Read(project + "/demo.qvx", nullptr));
    QVERIFY(screen && screen->children().size() == 2);
    Vl::VNode* moving = screen->children().at(0);
    moving->SetAttribute("play_model", "1");
    moving->SetAttribute("play_time", "00:00:06");
    Vl::VNode* page = moving->children().value(0);
    QVERIFY(page && page->type() == 2);
    page->SetAttribute("DisplayEffects", "2");    // "Move Left"
    page->SetAttribute("DisplayInterval", "20");  // 2 s
    page->SetAttribute("RemainInterval", "30");
    page->SetAttribute("ClearSreenEffects", "41");
    Vl::VNode* scrolling = screen->children().at(1);
    scrolling->SetAttribute("DateMode", "unlimit");  // on any day of the week
    Vl::VNode* strip = scrolling->children().value(0);
    QVERIFY(strip && strip->type() == 2);
    strip->SetAttribute("DisplayEffects", "43");  // scrolls left
    strip->SetAttribute("Speed", "4");            // a pixel per step
    QVERIFY(access.Write(screen.get(), project + "/effects.qvx"));

    // The player says so each time it loads a screen file.
    const QByteArray load = "screen::width = [192], height = [64]";
    const int loads_before = card->dravo.output().count(load);
    // Recorded from before the send: the page may be in before the load
    // message and the card's files have been read here.
    ScreenRecorder recorder(card, kTextArea);
    QString report;
    QVERIFY2(!Send(project + "/effects.qvx", {card->id}, &report).isNull(), qPrintable(report));
    QVERIFY2(VlTest::waitUntil([&] { return card->dravo.output().count(load) > loads_before; }, 15000),
             card->dravo.output().right(1500).constData());

    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    std::unique_ptr<Vl::VNode> received(access.Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 2);
    const Vl::VList* pages = received->children().first()->children().value(0)->GetList("EffectsList");
    QVERIFY(pages && !pages->items()->isEmpty());
    const QImage page_image(factory + pages->items()->first()->value("FileName"));
    QVERIFY(!page_image.isNull());
    const QList<QImage> frames = MoveLeftFrames(page_image, kTextArea.size());
    const int n = frames.size() - 1;

    // Samples while the page comes in: its left columns at the area's
    // right edge (a frame between the first and the last), then all of it.
    // Samples caught while the mirror copies match no frame and are left out.
    QStringList seen;
    bool entering = false;
    // One sample per turn, so the recorder goes on between them.
    const bool whole = VlTest::waitUntil(
        [&] {
            const QImage sample = recorder.take();
            if (sample.isNull())
                return false;
            const int frame = ShownFrame(sample, frames);
            if (frame < 0)
                return false;
            seen << QString::number(frame);
            entering = entering || (frame > 0 && frame < n);
            return entering && frame == n;
        },
        30000);
    recorder.stop();
    QVERIFY2(whole, qPrintable("frames seen: " + seen.join(' ')));
    qInfo("entrance frames matched on the screen: %s", qPrintable(seen.join(' ')));

    // The next program: the notice scrolls through the whole screen; two
    // samples a little apart are one picture shifted left.
    const QRect screen_rect(0, 0, kScreenWidth, kScreenHeight);
    QImage earlier = card->screen().copy(screen_rect);
    int shift = 0;
    const bool scrolled = VlTest::waitUntil(
        [&] {
            const QImage later = card->screen().copy(screen_rect);
            shift = LeftShift(earlier, later, 30);
            earlier = later;
            return shift > 0;
        },
        15000);
    QVERIFY2(scrolled, "no strip scrolled on the screen");
    qInfo("strip moved %d pixels between two samples", shift);
}

// A user's edits through the editor's panels, saved and sent: the card's
// screen file carries them, the card holds the clock's new glyph set only,
// and the screen shows the clock's new top text.
void SystemTest::panelEditsReachTheCard() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("panels");
    const QString file = project + "/demo.qvx";
    const QString app_dir = work_.path() + "/pc-window";
    QDir().mkpath(app_dir);
    QFile::copy(VlTest::binary("WeekType.xml"), app_dir + "/WeekType.xml");
    qputenv("VL_APP_DIR", app_dir.toUtf8());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.color = Qt::red;
        return answer;
    });
    // The screen is on from an hour ago to an hour on (local time, within
    // today); the text program's window lies ahead, so only the clock plays.
    const QTime now = QTime::currentTime();
    const QTime on = now.hour() >= 1 ? now.addSecs(-3600) : QTime(0, 0);
    const QTime off = now.hour() <= 22 ? now.addSecs(3600) : QTime(23, 59, 59);
    const QTime window_start = now.addSecs(2 * 3600), window_end = now.addSecs(3 * 3600);
    {
        VDeviceDirectory directory;
        VPluginRegistry plugins(&directory);
        plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
        VMainWindow window(&plugins, &directory);
        QVERIFY(window.OpenFile(file));
        Vl::VNode* screen = window.screens().first();
        QCOMPARE(screen->children().size(), 2);
        Vl::VNode* clock_program = screen->children().at(0);
        Vl::VNode* text_program = screen->children().at(1);
        Vl::VNode* clock = nullptr;
        for (Vl::VNode* area : clock_program->children())
            clock = area->type() == 3 ? area : clock;
        QVERIFY(clock);
        auto find = [&window](const char* name) {
            QWidget* widget = window.findChild<QWidget*>(QLatin1String(name));
            if (!widget)
                qWarning("no control %s", name);
            return widget;
        };
        auto set_checked = [](QWidget* box, bool on) {
            auto* button = qobject_cast<QAbstractButton*>(box);
            if (button && button->isChecked() != on)
                button->click();
        };

        window.Select(text_program);
        set_checked(find("byWeek"), true);
        for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday"})
            set_checked(find(day), true);
        for (const char* day : {"Saturday", "Sunday"})
            set_checked(find(day), false);
        set_checked(find("specifiedTime"), true);
        qobject_cast<QTimeEdit*>(find("startTime"))->setTime(window_start);
        qobject_cast<QTimeEdit*>(find("endTime"))->setTime(window_end);

        window.Select(clock_program);
        set_checked(find("colorMode"), true);
        qobject_cast<QAbstractButton*>(find("colorButton"))->click();
        auto* alpha = qobject_cast<QSpinBox*>(find("alphaBox"));
        alpha->setValue(100);
        emit alpha->editingFinished();

        window.Select(screen);
        set_checked(find("en_time_swicht"), true);
        const QList<QPair<const char*, QTime>> group{{"ts_on_1", on}, {"ts_off_1", off}};
        for (const auto& edit : group) {
            auto* time = qobject_cast<QTimeEdit*>(find(edit.first));
            time->setTime(edit.second);
            emit time->editingFinished();
        }
        set_checked(find("ts_en_1"), true);

        window.Select(clock);
        set_checked(find("radioButton_digital_clock"), true);
        set_checked(find("checkBox_digi_toptext"), true);
        qobject_cast<QLineEdit*>(find("digital_lienEdt_toptext"))->setText("PANELS");
        window.Save();
    }
    Vl::VDialogs::SetHandler(nullptr);

    QString report;
    QVERIFY2(SendFileAndLoad(card, file, &report), qPrintable(report));

    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> received(access.Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 2);
    QCOMPARE(received->GetAttribute("en_time_swicht"), QStringLiteral("1"));
    QCOMPARE(received->GetAttribute("ts_en_1"), QStringLiteral("1"));
    QCOMPARE(received->GetAttribute("ts_on_1"), Vl::Local2UTC(on).toString("hh:mm:ss"));
    QCOMPARE(received->GetAttribute("ts_off_1"), Vl::Local2UTC(off).toString("hh:mm:ss"));
    Vl::VNode* clock_program = received->children().at(0);
    QCOMPARE(clock_program->GetAttribute("bg_model"), QStringLiteral("0"));
    QCOMPARE(clock_program->GetAttribute("bg_color"), QStringLiteral("-65536"));
    QCOMPARE(clock_program->GetAttribute("bg_alpha"), QStringLiteral("100"));
    Vl::VNode* text_program = received->children().at(1);
    QCOMPARE(text_program->GetAttribute("DateMode"), QStringLiteral("by_week"));
    QString week;
    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        week += text_program->GetAttribute(QLatin1String(day));
    QCOMPARE(week, QStringLiteral("1111100"));
    QCOMPARE(text_program->GetAttribute("specified_time_period"), QStringLiteral("1"));
    QCOMPARE(text_program->GetAttribute("start_time_period"), window_start.toString("hh:mm:ss"));
    QCOMPARE(text_program->GetAttribute("end_time_period"), window_end.toString("hh:mm:ss"));
    Vl::VNode* clock = nullptr;
    for (Vl::VNode* area : clock_program->children())
        clock = area->type() == 3 ? area : clock;
    QVERIFY(clock);
    QCOMPARE(clock->GetAttribute("ClockType"), QStringLiteral("1"));
    QCOMPARE(clock->GetAttribute("digitalToptext"), QStringLiteral("PANELS"));

    // One glyph set on the card: the one the send rendered.
    const QString image_no = clock->GetAttribute("ImageNo");
    QVERIFY(!image_no.isEmpty());
    QSet<QString> sets;
    const QRegularExpression glyph("^(analog|digital)_(\\d+)_");
    for (const QString& name : QDir(factory).entryList(QDir::Files)) {
        const QRegularExpressionMatch m = glyph.match(name);
        if (m.hasMatch())
            sets.insert(m.captured(1) + m.captured(2));
    }
    QCOMPARE(sets, QSet<QString>{"digital" + image_no});

    // The new top text on the LED screen, in the clock's area.
    const QImage top_text(factory + "digital_" + image_no + "_toptext.png");
    QVERIFY(!top_text.isNull());
    QPoint at;
    const bool shown = VlTest::waitUntil(
        [&] {
            at = FindPicture(card->screen().copy(kClockArea), top_text);
            return at.x() >= 0;
        },
        10000);
    if (!shown)
        card->screen().save(work_.path() + "/panels-screen.png");
    QVERIFY2(shown, qPrintable("no top text on the screen; see " + work_.path() + "/panels-screen.png"));
}

// A spreadsheet area: the editor converts the sheet before the send; the
// card gets the pages the PC made and shows page 0 in the area.
void SystemTest::sheetPagesReachTheCard() {
    if (Vl::VOfficeConverter().Resolved().isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QSKIP("LibreOffice Calc (libreoffice-calc-nogui) or pdftoppm (poppler-utils) is not installed");
    Card* card = cards_.first().get();
    const QString project = CopyProject("sheet");

    // Four coloured rows, about 30 px each: two rows a page at 64 high.
    QFile fods(project + "/rows.fods");
    QVERIFY(fods.open(QIODevice::WriteOnly));
    fods.write(VlTest::ColouredRowsSheet());
    fods.close();
    const auto made = Vl::VOfficeConverter(Vl::VOfficeConverter::Program(), 300000)
                          .Convert(project + "/rows.fods", "xlsx", project);
    QVERIFY2(made.status == Vl::VOfficeConverter::Status::Converted, qPrintable(made.log));

    // The demo screen with one program that holds the spreadsheet area alone.
    Vl::VNode* program = nullptr;
    std::unique_ptr<Vl::VNode> screen = EmptyProgram(project, &program);
    QVERIFY(screen);
    program->AddChild(VlTest::SheetArea("Rows", made.output));
    QString report;
    QVERIFY2(SendAndLoad(card, screen.get(), project + "/sheet.qvx", &report), qPrintable(report));

    // The screen file lists the pages; each page file on the card is the
    // one the PC made.
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    std::unique_ptr<Vl::VNode> received(Vl::VXmlDataAccess().Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 1);
    Vl::VNode* area = received->children().first()->children().value(0);
    QVERIFY(area && area->type() == 8);
    QVERIFY2(area->GetAttribute("Talready") == QLatin1String("1"), qPrintable(report));
    const Vl::VList* list = area->GetList("FileList");
    QVERIFY(list);
    QCOMPARE(list->items()->size(), 2);
    QCOMPARE(area->GetAttribute("pagcout"), QStringLiteral("2"));
    const QString pc_pages = work_.path() + "/pc/work/excelimage/";
    for (const auto* item : *list->items()) {
        const QString name = item->value("FileName");
        QFile pc(pc_pages + name), sent(factory + name);
        QVERIFY2(pc.open(QIODevice::ReadOnly) && sent.open(QIODevice::ReadOnly), qPrintable(name));
        QCOMPARE(sent.readAll(), pc.readAll());
    }

    // Page 0 (red and green rows) fills the area's top left.
    const QImage page0(factory + list->items()->first()->value("FileName"));
    QCOMPARE(page0.size(), QSize(96, 64));
    const QImage expected = VlTest::OnBlack(page0);
    QImage shown;
    const bool matches = VlTest::waitUntil(
        [&] {
            shown = card->screen().copy(QRect(0, 0, 96, 64));
            return DifferentPixels(shown, expected) == 0;
        },
        10000);
    if (!matches) {
        shown.save(work_.path() + "/sheet-screen.png");
        expected.save(work_.path() + "/sheet-expected.png");
    }
    QVERIFY2(matches, qPrintable("page 0 not on the screen; see " + work_.path() + "/sheet-screen.png"));
    QVERIFY(qRed(expected.pixel(10, 10)) > 200 && qGreen(expected.pixel(10, 10)) < 60);
}

// A .docx imported into a text area through the editor window's panel: the
// editor's own preview picture of the page is what the card then shows in
// the area (the card's pages are drawn without antialiasing, the editor's
// with it: glyph edges may differ).
void SystemTest::importedDocumentReachesTheCard() {
    const Vl::VOfficeConverter converter(Vl::VOfficeConverter::Program(), 300000);
    if (converter.Resolved().isEmpty())
        QSKIP("LibreOffice Writer (libreoffice-writer-nogui) is not installed");
    Card* card = cards_.first().get();
    const QString project = CopyProject("imported");
    {
        QFile html(project + "/notice.html");
        QVERIFY(html.open(QIODevice::WriteOnly));
        html.write("<html><body><p style=\"font-size:14pt; color:#ffffff\">Gleis 7</p></body></html>");
    }
    const auto docx = converter.Convert(project + "/notice.html", "docx:MS Word 2007 XML", project);
    QVERIFY2(docx.status == Vl::VOfficeConverter::Status::Converted, qPrintable(docx.log));

    const QString app_dir = work_.path() + "/pc-import";
    QDir().mkpath(app_dir);
    qputenv("VL_APP_DIR", app_dir.toUtf8());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::IPcNodePlugin* text_plugin = plugins.Find(3, 2);
    QVERIFY(text_plugin);
    Vl::VNode* program = nullptr;
    std::unique_ptr<Vl::VNode> screen = EmptyProgram(project, &program);
    QVERIFY(screen);
    Vl::VNode* made = text_plugin->Create();
    for (const auto& key : QList<QPair<const char*, int>>{{"X", kTextArea.x()},
                                                          {"Y", kTextArea.y()},
                                                          {"Width", kTextArea.width()},
                                                          {"Height", kTextArea.height()},
                                                          {"DisplayEffects", 1},
                                                          {"ClearSreenEffects", 41},
                                                          {"RemainInterval", 6000}})
        made->SetAttribute(QLatin1String(key.first), key.second, false);
    program->AddChild(made);
    const QString file = project + "/imported.qvx";
    QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), file));

    Vl::VDialogs::SetHandler([&docx](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kOpenFile)
            answer.path = docx.output;
        return answer;
    });
    QString preview;
    {
        VMainWindow window(&plugins, &directory);
        QVERIFY(window.OpenFile(file));
        Vl::VNode* area = window.screens().first()->children().first()->children().first();
        window.Select(area);
        // Its document is read beside the window; an import waits for it.
        QVERIFY(VlTest::DocumentsIn(&window));
        QWidget* editor = window.findChild<QWidget*>("Editer");
        QVERIFY(editor);
        QVERIFY(QMetaObject::invokeMethod(editor, "Import"));
        preview = area->GetAttribute("PreviewImage");
        QTRY_VERIFY_WITH_TIMEOUT(QImage(preview).size() == kTextArea.size(), 10000);
        bool saved = false;
        QVERIFY(QMetaObject::invokeMethod(editor, "fileSave", Q_RETURN_ARG(bool, saved)));
        QVERIFY(saved);
        window.Save();
    }
    Vl::VDialogs::SetHandler(nullptr);

    QString report;
    QVERIFY2(SendFileAndLoad(card, file, &report), qPrintable(report));

    QImage expected(kTextArea.size(), QImage::Format_ARGB32);
    expected.fill(Qt::black);
    {
        QPainter p(&expected);
        p.drawImage(0, 0, QImage(preview));
    }
    int bright = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x)
            bright += qGray(expected.pixel(x, y)) > 127;
    QVERIFY2(bright > 40, "the editor's preview shows no text");
    QImage shown;
    const bool matches = VlTest::waitUntil(
        [&] {
            shown = card->screen().copy(kTextArea);
            return DifferentShapes(shown, expected) <= bright / 20;
        },
        10000);
    if (!matches) {
        shown.save(work_.path() + "/imported-screen.png");
        expected.save(work_.path() + "/imported-expected.png");
    }
    QVERIFY2(
        matches,
        qPrintable(QStringLiteral("the area differs from the editor's preview in %1 of %2 pixels; see %3")
                       .arg(DifferentShapes(shown, expected))
                       .arg(bright)
                       .arg(work_.path() + "/imported-screen.png")));
}

// A picture area with two pictures that move up, beside a temperature
// area: the card gets the pictures and the glyph files the PC made, shows
// each picture in its area in turn, and nothing in the temperature area
// (the card has no sensor).
void SystemTest::picturesBesideTemperature() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("pictures");
    const QSize area_size(96, 64);
    const QStringList sources = VlTest::WritePictures(project);
    QVERIFY(!sources.isEmpty());

    Vl::VNode* program = nullptr;
    std::unique_ptr<Vl::VNode> screen = EmptyProgram(project, &program);
    QVERIFY(screen);
    program->AddChild(VlTest::PictureArea("Pictures", sources, "4", "0", "10"));  // "Move Up"
    program->AddChild(VlTest::TemperatureArea("Current temperature"));
    QString report;
    QVERIFY2(SendAndLoad(card, screen.get(), project + "/pictures.qvx", &report), qPrintable(report));

    // The screen file carries both areas; the pictures and glyphs on the
    // card are the PC's files.
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    std::unique_ptr<Vl::VNode> received(Vl::VXmlDataAccess().Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 1);
    const QList<Vl::VNode*> areas = received->children().first()->children();
    QCOMPARE(areas.size(), 2);
    QCOMPARE(areas.at(0)->type(), 1);
    QCOMPARE(areas.at(1)->type(), 4);
    const Vl::VList* list = areas.at(0)->GetList("EffectsList");
    QVERIFY(list);
    QCOMPARE(list->items()->size(), 2);
    QStringList names;
    for (const auto* item : *list->items())
        names << item->value("FileName");
    QCOMPARE(names, QStringList({"Photo0.png", "Photo1.png"}));
    QStringList glyphs;
    for (const char* key :
         {"UnitIMageS", "UnitIMageH", "PointImage", "ToptextImage", "NumberImage", "SymbolIMage"})
        glyphs << areas.at(1)->GetAttribute(QLatin1String(key));
    const auto same_as_pc = [&](const QString& name) {
        QFile sent(factory + name);
        if (!sent.open(QIODevice::ReadOnly))
            return false;
        const QByteArray bytes = sent.readAll();
        QDirIterator made(work_.path() + "/pc", {name}, QDir::Files, QDirIterator::Subdirectories);
        while (made.hasNext()) {
            QFile f(made.next());
            if (f.open(QIODevice::ReadOnly) && f.readAll() == bytes)
                return true;
        }
        return false;
    };
    for (const QString& name : names + glyphs)
        QVERIFY2(same_as_pc(name), qPrintable(name + " on the card is not a file the PC made"));

    // Each picture, once it has moved in, fills the area; the temperature
    // area stays black; then the next picture comes.
    const QRect temperature_area(96, 0, 96, 64);
    for (int round = 0; round < 3; ++round) {
        const QString name = names.at(round % 2);
        const QImage picture(factory + name);
        QCOMPARE(picture.size(), area_size);
        QImage expected(area_size, QImage::Format_ARGB32);
        expected.fill(Qt::black);
        {
            QPainter p(&expected);
            p.drawImage(0, 0, picture);
        }
        QImage shown, whole;
        const bool matches = VlTest::waitUntil(
            [&] {
                whole = card->screen();
                shown = whole.copy(QRect(QPoint(0, 0), area_size));
                return DifferentPixels(shown, expected) == 0;
            },
            10000);
        if (!matches)
            whole.save(work_.path() + "/pictures-screen.png");
        QVERIFY2(matches, qPrintable(QStringLiteral("%1 not on the screen (round %2); see %3")
                                         .arg(name)
                                         .arg(round)
                                         .arg(work_.path() + "/pictures-screen.png")));
        QCOMPARE(LitPixels(whole.copy(temperature_area)), 0);
    }
}

// A video area beside a picture area, the clip added through the editor's
// panel and the editor closed mid-conversion: the batch send converts it
// first (its output says it waits), the card gets the converted file under
// the digest's name, byte for byte, with the area's names and placement;
// a second send does not carry the video again; the player still shows
// the picture area.
void SystemTest::videoConvertedBeforeSend() {
    const QString ffmpeg = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg.isEmpty() || QStandardPaths::findExecutable("mencoder").isEmpty())
        QSKIP("needs the packages ffmpeg and mencoder");
    Card* card = cards_.first().get();
    const QString project = CopyProject("video");
    const QString clip = project + "/clip.avi";
    QProcess make;
    make.start(ffmpeg, {"-v", "error", "-f", "lavfi", "-i", "testsrc=size=640x360:rate=25", "-f", "lavfi",
                        "-i", "sine=frequency=440:sample_rate=44100", "-t", "4", "-c:v", "mpeg4", "-c:a",
                        "mp3", "-shortest", clip});
    QVERIFY(make.waitForFinished(60000) && make.exitCode() == 0);
    QFile clip_file(clip);
    QVERIFY(clip_file.open(QIODevice::ReadOnly));
    QCryptographicHash md5(QCryptographicHash::Md5);
    QVERIFY(md5.addData(&clip_file));
    const QString digest = QString::fromLatin1(md5.result().toHex());
    QImage picture(160, 100, QImage::Format_RGB32);
    picture.fill(QColor(200, 40, 40));
    QVERIFY(picture.save(project + "/red.png"));

    Vl::VNode* program = nullptr;
    std::unique_ptr<Vl::VNode> screen = EmptyProgram(project, &program);
    QVERIFY(screen);
    // Shown at once and never cleared.
    program->AddChild(VlTest::PictureArea("Picture", {project + "/red.png"}, "1", "41", "600"));
    auto* video = new Vl::VNode(Vl::EN_Area, 0);
    for (const auto& key : QList<QPair<const char*, QString>>{{"name", "Clip"},
                                                              {"x", "96"},
                                                              {"y", "0"},
                                                              {"width", "96"},
                                                              {"height", "64"},
                                                              {"KeepProportions", "0"},
                                                              {"transcoding", "0"}})
        video->SetAttribute(QLatin1String(key.first), key.second, false);
    // The panel fills the playlist; the area starts with an empty one.
    video->SetList("tempList", new Vl::VList("tempList"));
    program->AddChild(video);
    const QString file = project + "/video.qvx";
    QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), file));

    // The editor adds the clip through the panel, on the batch's own
    // application folder, and quits while its converter still runs.
    const QString app_dir = work_.path() + "/pc";
    QDir().mkpath(app_dir);
    qputenv("VL_APP_DIR", app_dir.toUtf8());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QStringList asked;
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kOpenFiles)
            answer.paths = QStringList{clip};
        asked << request.title;
        return answer;
    });
    bool warned = false;
    {
        VDeviceDirectory directory;
        VPluginRegistry plugins(&directory);
        plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
        std::unique_ptr<VMainWindow> window_owner(new VMainWindow(&plugins, &directory));
        VMainWindow& window = *window_owner;
        QVERIFY(window.OpenFile(file));
        Vl::VNode* area = window.screens().value(0)->children().value(0)->children().value(1);
        QVERIFY(area && area->type() == 0);
        window.Select(area);
        auto* add = window.findChild<QAbstractButton*>(QStringLiteral("toolButton_addfile"));
        QVERIFY(add);
        // The first file added to an empty area warns once, modally: answered
        // from inside its own event loop.
        QMetaObject::invokeMethod(
            &window,
            [&warned] {
                QWidget* dialog = QApplication::activeModalWidget();
                auto* never =
                    dialog ? dialog->findChild<QCheckBox*>(QStringLiteral("checkBoxNotPrompt")) : nullptr;
                auto* ok = dialog ? dialog->findChild<QPushButton*>(QStringLiteral("pushButtonOk")) : nullptr;
                if (!never || !ok)
                    return;
                warned = true;
                never->click();
                ok->click();
            },
            Qt::QueuedConnection);
        add->click();
        QVERIFY(warned);
        QCOMPARE(asked, QStringList{"Choose Video File"});
        const Vl::VList* list = area->GetList("tempList");
        QVERIFY(list && list->items()->size() == 1);
        // Saved once the digest is in and the conversion has begun; quitting
        // before its end is handled leaves the batch to convert the clip.
        QTimer wake;
        wake.start(100);
        QElapsedTimer waited;
        waited.start();
        while (!(list->items()->at(0)->value("md5Value") == digest &&
                 area->GetAttributeToInt("transcoding") == 1) &&
               waited.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        QCOMPARE(list->items()->at(0)->value("md5Value"), digest);
        QCOMPARE(area->GetAttributeToInt("transcoding"), 1);
        window.Save();
        window_owner.reset();
        // Quitting the editor shuts its plug-ins down, and the video one
        // stops the conversion.
        plugins.Shutdown();
    }
    Vl::VDialogs::SetHandler(nullptr);
    std::unique_ptr<Vl::VNode> saved(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(saved);
    const Vl::VNode* saved_area = saved->children().value(0)->children().value(1);
    QVERIFY(saved_area && saved_area->GetList("tempList"));
    QCOMPARE(saved_area->GetAttribute("waringSymbol"), QString("1"));
    const Vl::VList::Item* saved_item = saved_area->GetList("tempList")->items()->value(0);
    QVERIFY(saved_item);
    QCOMPARE(saved_item->value("FileName"), clip);
    QCOMPARE(saved_item->value("md5Value"), digest);
    QVERIFY(!QFile::exists(app_dir + "/outputpath/" + digest + "R96_64.mp4"));

    QString report;
    QVERIFY2(SendAndLoad(card, saved.get(), file, &report), qPrintable(report));
    QVERIFY2(report.contains("Waiting for the video conversion of Clip"), qPrintable(report));

    const QString name = digest + "R96_64.mp4";
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    QFile pc(work_.path() + "/pc/outputpath/" + name), sent(factory + name);
    QVERIFY2(pc.open(QIODevice::ReadOnly), qPrintable(pc.fileName()));
    QVERIFY2(sent.open(QIODevice::ReadOnly), qPrintable(sent.fileName()));
    QVERIFY(pc.size() > 0);
    QVERIFY(pc.readAll() == sent.readAll());
    std::unique_ptr<Vl::VNode> received(Vl::VXmlDataAccess().Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 1);
    const Vl::VNode* sent_area = received->children().first()->children().value(1);
    QVERIFY(sent_area && sent_area->type() == 0);
    const Vl::VList::Item* sent_item = sent_area->GetList("tempList")->items()->value(0);
    QVERIFY(sent_item);
    QCOMPARE(sent_item->value("AbsoluteathName"), name);
    QCOMPARE(sent_item->value("tdisp_x"), QString("448"));
    QCOMPARE(sent_item->value("tdisp_y"), QString("96"));
    QCOMPARE(sent_item->value("disp_x"), QString("448"));
    QCOMPARE(sent_item->value("disp_y"), QString("224"));

    // The other area plays.
    QImage shown;
    const bool red = VlTest::waitUntil(
        [&] {
            shown = card->screen();
            const QColor c = shown.pixelColor(48, 32);
            return c.red() > 150 && c.green() < 90 && c.blue() < 90;
        },
        10000);
    if (!red)
        shown.save(work_.path() + "/video-screen.png");
    QVERIFY2(red, qPrintable("picture area not shown; see " + work_.path() + "/video-screen.png"));

    // Sent again: already converted, and the card keeps its copy.
    const QDateTime written = QFileInfo(factory + name).lastModified();
    QVERIFY2(SendAndLoad(card, saved.get(), file, &report), qPrintable(report));
    QVERIFY2(!report.contains("Waiting for the video conversion"), qPrintable(report));
    QCOMPARE(QFileInfo(factory + name).lastModified(), written);
}

bool SystemTest::ShowsAClock(Card* card, const QString& shot_name) {
    QImage shown;
    const bool ok = VlTest::waitUntil(
        [&] {
            shown = card->screen();
            return LitPixels(shown.copy(kClockArea)) > 50;
        },
        5000);
    shown.save(work_.path() + "/" + shot_name);
    if (qEnvironmentVariableIsSet("VL_SHOT_DIR"))
        shown.save(qEnvironmentVariable("VL_SHOT_DIR") + "/" + shot_name);
    return ok;
}

QString SystemTest::WindowAppDir(const QString& name) {
    const QString app_dir = work_.path() + "/" + name;
    QDir().mkpath(app_dir);
    QFile::copy(VlTest::binary("WeekType.xml"), app_dir + "/WeekType.xml");
    qputenv("VL_APP_DIR", app_dir.toUtf8());
    return app_dir;
}

namespace {

// Every file of the card's program folder by its name there.
QMap<QString, QByteArray> ProgramFiles(const Card& card) {
    const QString factory = card.root->cardPath("/home/root/dravo_data/factory");
    QMap<QString, QByteArray> files;
    QDirIterator it(factory, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        QFile f(it.next());
        f.open(QIODevice::ReadOnly);
        files.insert(QDir(factory).relativeFilePath(f.fileName()), f.readAll());
    }
    return files;
}

// The sample's documents are named relative to its folder: the editor runs
// there, as the README has it.
class InFolder {
public:
    explicit InFolder(const QString& folder) : old_(QDir::currentPath()) { QDir::setCurrent(folder); }
    ~InFolder() { QDir::setCurrent(old_); }

private:
    QString old_;
};

QAction* MenuAction(VMainWindow* window, const char* name) {
    return window->findChild<QAction*>(QLatin1String(name));
}

}  // namespace

// The sample's first program duplicated in the editor window (Edit >
// Duplicate): the card gets its text page and clock glyphs twice, under
// names of their own, and plays the first program.
void SystemTest::duplicatedProgramSendsItsFilesTwice() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("duplicate");
    const QString file = project + "/demo.qvx";
    WindowAppDir("pc-duplicate");
    {
        InFolder here(project);
        VDeviceDirectory directory;
        VPluginRegistry plugins(&directory);
        plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
        VMainWindow window(&plugins, &directory);
        QVERIFY(window.OpenFile(file));
        Vl::VNode* screen = window.screens().first();
        window.Select(screen->children().first());
        QAction* duplicate = MenuAction(&window, "duplicate_action");
        QVERIFY(duplicate);
        duplicate->trigger();
        QCOMPARE(screen->children().size(), 3);
        window.Save();
    }
    QString report;
    QVERIFY2(SendFileAndLoad(card, file, &report), qPrintable(report));

    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    std::unique_ptr<Vl::VNode> received(Vl::VXmlDataAccess().Read(factory + "config.qvx", nullptr));
    QVERIFY(received && received->children().size() == 3);
    const Vl::VNode* original = received->children().at(0);
    const Vl::VNode* copy = received->children().at(1);
    QCOMPARE(copy->GetAttribute("name"), original->GetAttribute("name"));
    QCOMPARE(copy->children().size(), original->children().size());
    QStringList names, copied_names;
    for (int i = 0; i < original->children().size(); ++i) {
        const Vl::VNode* a = original->children().at(i);
        const Vl::VNode* b = copy->children().at(i);
        QCOMPARE(b->type(), a->type());
        if (a->type() == 2) {
            const Vl::VList* pages = a->GetList("EffectsList");
            const Vl::VList* copied = b->GetList("EffectsList");
            QVERIFY(pages && copied && pages->items()->size() == copied->items()->size());
            for (int k = 0; k < pages->items()->size(); ++k) {
                names << pages->items()->at(k)->value("FileName");
                copied_names << copied->items()->at(k)->value("FileName");
            }
        } else if (a->type() == 3) {
            // A clock's glyphs: one set per area, named by its number.
            const QString set = a->GetAttribute("ImageNo"), copied_set = b->GetAttribute("ImageNo");
            QVERIFY(!set.isEmpty() && set != copied_set);
            for (const QString& glyph : QDir(factory).entryList({"*_" + set + "_*"}, QDir::Files)) {
                names << glyph;
                copied_names << QString(glyph).replace("_" + set + "_", "_" + copied_set + "_");
            }
        }
    }
    QVERIFY(names.size() > 3);
    for (int i = 0; i < names.size(); ++i) {
        QVERIFY2(names[i] != copied_names[i], qPrintable(names[i]));
        QFile a(factory + names[i]), b(factory + copied_names[i]);
        QVERIFY2(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly), qPrintable(copied_names[i]));
        QVERIFY2(a.readAll() == b.readAll(), qPrintable(names[i] + " and " + copied_names[i] + " differ"));
    }
    QString why;
    QVERIFY2(ShowsItsPage(card, "duplicate-screen.png", &why), qPrintable(why));
    QVERIFY2(ShowsAClock(card, "duplicate-clock.png"), "no clock on the screen");
}

// The sample with pictures in place of its clock (whose glyphs are named
// anew at each send), saved and exported from the editor window and sent;
// the export carried off without the project, imported into an empty
// editor on another application folder, saved and sent: the card holds the same files, byte
// for byte, and a screen file alike but for where the text documents lie on
// the PC; and it shows the page.
void SystemTest::exportedScreenSendsTheSameFiles() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("exported");
    const QStringList pictures = VlTest::WritePictures(project);
    QVERIFY(!pictures.isEmpty());
    {
        Vl::VXmlDataAccess access;
        std::unique_ptr<Vl::VNode> screen(access.Read(project + "/demo.qvx", nullptr));
        QVERIFY(screen && !screen->children().isEmpty());
        Vl::VNode* first = screen->children().first();
        for (Vl::VNode* area : QList<Vl::VNode*>(first->children()))
            if (area->type() == 3) {
                first->RemoveChild(area);
                delete area;
            }
        first->AddChild(VlTest::PictureArea("Pictures", pictures, "1", "41", "50", kClockArea));
        QVERIFY(access.Write(screen.get(), project + "/moving.qvx"));
    }
    const QString exported = work_.path() + "/export-out/moving.qvx";
    const QString carried = work_.path() + "/carried";
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kSaveFile)
            answer.path = exported;
        else if (request.kind == Vl::VDialogs::Request::kOpenFile)
            answer.path = carried + "/moving.qvx";
        return answer;
    });
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    WindowAppDir("pc-export");
    {
        InFolder here(project);
        VMainWindow window(&plugins, &directory);
        QVERIFY(window.OpenFile(project + "/moving.qvx"));
        window.Save();
        window.Select(window.screens().first());
        MenuAction(&window, "export_action")->trigger();
    }
    QVERIFY(QFileInfo::exists(exported));
    QString report;
    QVERIFY2(SendFileAndLoad(card, project + "/moving.qvx", &report), qPrintable(report));
    const QMap<QString, QByteArray> sent = ProgramFiles(*card);
    QVERIFY(QDir().rename(QFileInfo(exported).path(), carried));
    QVERIFY(QDir(project).removeRecursively());
    WindowAppDir("pc-other");
    const QString imported = carried + "/imported.qvx";
    {
        VMainWindow window(&plugins, &directory);
        MenuAction(&window, "import_action")->trigger();
        QCOMPARE(window.screens().size(), 1);
        QString error;
        QVERIFY2(VProjectFile::Save(window.screens().first(), imported, &error), qPrintable(error));
    }
    Vl::VDialogs::SetHandler(nullptr);
    QVERIFY2(SendFileAndLoad(card, imported, &report), qPrintable(report));
    const QMap<QString, QByteArray> again = ProgramFiles(*card);

    QCOMPARE(again.keys(), sent.keys());
    for (auto it = sent.begin(); it != sent.end(); ++it)
        if (it.key() != QLatin1String("config.qvx"))
            QVERIFY2(again.value(it.key()) == it.value(), qPrintable(it.key() + " differs"));
    QByteArray first_screen = sent.value("config.qvx"), second_screen = again.value("config.qvx");
    std::unique_ptr<Vl::VNode> a(Vl::VXmlDataAccess().ReadNode(first_screen, nullptr));
    std::unique_ptr<Vl::VNode> b(Vl::VXmlDataAccess().ReadNode(second_screen, nullptr));
    QVERIFY(a && b);
    // The text areas' documents lie elsewhere on the PC, and the size of
    // the send counts the screen file itself.
    QString why;
    QVERIFY2(
        VlTest::SameTree(a.get(), b.get(), {"FileName", "PreviewImage", "send_file_attr_file_size"}, &why),
        qPrintable(why));
    QVERIFY2(ShowsItsPage(card, "imported-screen.png", &why), qPrintable(why));
}

// File > Export to USB Stick... from the editor window, the stick put into
// the first card (vl-stick): the card copies the program into its memory,
// loads it and shows its page; pulled out, the stick's folder comes back.
void SystemTest::stickExportPlaysOnTheCard() {
    Card* card = cards_.first().get();
    const QString project = CopyProject("stick");
    const QString stick = work_.path() + "/stick";
    QDir().mkpath(stick);
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kFolder)
            answer.path = stick;
        return answer;
    });
    WindowAppDir("pc-stick");
    {
        InFolder here(project);
        VDeviceDirectory directory;
        VPluginRegistry plugins(&directory);
        plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
        VMainWindow window(&plugins, &directory);
        QVERIFY(window.OpenFile(project + "/demo.qvx"));
        window.Select(window.screens().first());
        MenuAction(&window, "export_usb_action")->trigger();
    }
    Vl::VDialogs::SetHandler(nullptr);
    QFile stick_screen(stick + "/vorel/config.qvx");
    QVERIFY(stick_screen.open(QIODevice::ReadOnly));
    const QByteArray exported_screen = stick_screen.readAll();
    stick_screen.close();
    QVERIFY(QFileInfo::exists(stick + "/vorel/tips/OfflinePlay.flag"));

    const auto vl_stick = [&card](const QStringList& args) {
        QProcess p;
        p.start(VlTest::binary("vl-stick"), QStringList{"--card-root", card->root->path()} + args);
        return p.waitForFinished(10000) && p.exitCode() == 0;
    };
    const QByteArray load = "screen::width = [192], height = [64]";
    const int loads_before = card->dravo.output().count(load);
    QVERIFY(vl_stick({"insert", "--node", "sda1", "--blocks", "1000", "--size", "0", "--free", "0", stick}));
    // While a stick is in, the card's server would take sends onto it.
    auto pull = qScopeGuard([&] { vl_stick({"remove", "--node", "sda1"}); });
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    const bool copied = VlTest::waitUntil(
        [&] {
            QFile f(factory + "config.qvx");
            return card->dravo.output().count(load) > loads_before && f.open(QIODevice::ReadOnly) &&
                   f.readAll() == exported_screen;
        },
        30000);
    QVERIFY2(copied, card->dravo.output().right(2000).constData());
    QString why;
    QVERIFY2(ShowsItsPage(card, "stick-screen.png", &why), qPrintable(why));
    QVERIFY2(ShowsAClock(card, "stick-clock.png"), "no clock on the screen");
    pull.dismiss();
    QVERIFY(vl_stick({"remove", "--node", "sda1"}));
    QVERIFY(VlTest::waitUntil([&] { return QFileInfo::exists(stick + "/vorel/config.qvx"); }, 15000));
}

// The second card restarts twice: at 03:00 on a Monday, the plan set through
// the editor's Device menu (its clock set there first), and when the only
// period of a sent screen's time switch ends. A simulated card's restart is
// the recorded "sync" then "reboot"; the server goes on.
void SystemTest::plannedRestarts() {
    Card* card = cards_.at(1).get();
    // The dialogs find this card alone: the search asks its address.
    VLinkSettings& link = VLinkSettings::Get();
    link.search_port = search_port_;
    link.card_port = udp_port_;
    link.session_port = tcp_port_;
    link.broadcast = card->address.toString();
    VSearchPools::SetAdapters(new VFixedAdapters(pc_address_.toString() + "/255.0.0.0"));
    VSearchPools::GetInstance()->start();
    auto found = [&] {
        VSearchPools* pools = VSearchPools::GetInstance();
        pools->LockDeviceTable();
        bool there = false;
        for (const VDeviceInfo* d : *pools->GetDeviceTable())
            there = there || (d && d->id == card->id);
        pools->UnLockDeviceTable();
        return there;
    };
    QVERIFY2(VlTest::waitUntil(found, 10000), "the search did not find the card");

    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    const QDateTime monday(QDate(2031, 1, 6), QTime(2, 59, 50), Qt::UTC);
    QCOMPARE(monday.date().dayOfWeek(), 1);
    QPointer<CTiming> timing = OpenDialog<CTiming>(&window, "time_correction_action");
    QVERIFY(timing);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Get Success!"), 10000);
    Find<QRadioButton>(timing, "ManuallyAdjust")->click();
    Find<QDateTimeEdit>(timing, "SettingTime")->setDateTime(monday.toLocalTime());
    const int commands_before = card->root->recordedCommands().size();
    QElapsedTimer since_clock_set;
    since_clock_set.start();
    Find<QPushButton>(timing, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(timing, "Tips")->text(), QStringLiteral("Time Correct Success!"),
                              10000);
    delete timing.data();

    // No plan on the card yet: the form shows the defaults.
    QPointer<VRebootplan> plan = OpenDialog<VRebootplan>(&window, "reboot_plan_action");
    QVERIFY(plan);
    QCOMPARE(Find<QLineEdit>(plan, "DevIDValue")->text(), card->id);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(plan, "Info")->text(), QStringLiteral("Readback Success!"), 10000);
    Vl::Wire::VRebootSession shown, defaults;
    plan->UIToMemory(&shown);
    plan->ResetRebootSession(&defaults);
    QCOMPARE(PlanBytes(shown).toHex(' '), PlanBytes(defaults).toHex(' '));

    // Every Monday at 03:00:00 UTC.
    Find<QCheckBox>(plan, "TimingEnable")->click();
    const int utc_row = VRebootplan::GetFirstMatchTimeZone(VRebootplan::ZoneText(0));
    QCOMPARE(VRebootplan::GetTimeZoneCorrection(utc_row), short(0));
    Find<QComboBox>(plan, "TimeZoneValue")->setCurrentIndex(utc_row);
    Find<QTimeEdit>(plan, "TimeValue")->setTime(QTime(3, 0));
    Find<QComboBox>(plan, "PloyList")->setCurrentIndex(1);
    Find<QCheckBox>(plan, "Mon")->click();
    Vl::Wire::VRebootSession sent;
    plan->UIToMemory(&sent);
    QCOMPARE(sent.week_mask, 1u << 1);
    Find<QPushButton>(plan, "OK")->click();
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(plan, "Info")->text(), QStringLiteral("Successfully Set!"), 10000);
    QFile stored(card->root->cardPath("/home/root/dravo_data/reboot_ploy"));
    QVERIFY(stored.open(QIODevice::ReadOnly));
    QCOMPARE(stored.readAll().toHex(' '), PlanBytes(sent).toHex(' '));

    // The card's clock, as its server keeps it: ours and its offset.
    auto card_clock = [&] {
        QFile offset(card->root->cardPath("/var/lib/vlcard/clock_offset"));
        return offset.open(QIODevice::ReadOnly)
                   ? QDateTime::currentDateTimeUtc().addMSecs(offset.readAll().trimmed().toLongLong())
                   : QDateTime();
    };
    // The restart is recorded at 03:00 on the card's clock, not before: each
    // look notes that clock after it, so a restart seen by a look that ended
    // before 03:00 came early. The wait is generous for a loaded machine; the
    // restart comes some 10 s on.
    int after_first = -1;
    QDateTime looked;
    QVERIFY2(VlTest::waitUntil(
                 [&] {
                     after_first = RebootAfter(card->root->recordedCommands(), commands_before);
                     looked = card_clock();
                     return after_first > 0;
                 },
                 60000),
             card->server.output().right(1500).constData());
    qInfo("planned restart %lld ms after the clock was set to 02:59:50, seen at %s on the card's clock",
          since_clock_set.elapsed(), qPrintable(looked.toString("hh:mm:ss.zzz")));
    QVERIFY2(
        looked >= QDateTime(monday.date(), QTime(3, 0), Qt::UTC),
        qPrintable("restarted by " + looked.toString("hh:mm:ss.zzz") + " on the card's clock, before 03:00"));

    // Read back again: the form shows the plan.
    delete plan.data();
    plan = OpenDialog<VRebootplan>(&window, "reboot_plan_action");
    QVERIFY(plan);
    QTRY_COMPARE_WITH_TIMEOUT(Find<QLabel>(plan, "Info")->text(), QStringLiteral("Readback Success!"), 10000);
    plan->UIToMemory(&shown);
    QCOMPARE(PlanBytes(shown).toHex(' '), PlanBytes(sent).toHex(' '));
    // The dialog's settings session ends with it; the send needs the card free.
    const int ends = card->server.output().count("cmd: end.");
    delete plan.data();
    QVERIFY(VlTest::waitUntil([&] { return card->server.output().count("cmd: end.") > ends; }, 5000));
    VSearchPools::Shutdown();

    // A screen whose one period ends 20 s ahead on the card's clock.
    const QString project = CopyProject("timeswitch");
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> screen(access.Read(project + "/demo.qvx", nullptr));
    QVERIFY(screen);
    QFile offset_file(card->root->cardPath("/var/lib/vlcard/clock_offset"));
    QVERIFY(offset_file.open(QIODevice::ReadOnly));
    const qint64 offset_ms = offset_file.readAll().trimmed().toLongLong();
    const QDateTime card_now = QDateTime::currentDateTimeUtc().addMSecs(offset_ms);
    QCOMPARE(card_now.date(), monday.date());
    // Whole seconds, as the file holds it: the player may close up to a
    // second before that.
    const QTime ahead = card_now.time().addSecs(20);
    const QTime off(ahead.hour(), ahead.minute(), ahead.second());
    screen->SetAttribute("en_time_swicht", "1");
    for (int i = 1; i <= 4; ++i)
        screen->SetAttribute(QStringLiteral("ts_en_%1").arg(i), i == 1 ? "1" : "0");
    screen->SetAttribute("ts_on_1", "00:00:00");
    screen->SetAttribute("ts_off_1", off.toString("hh:mm:ss"));
    QVERIFY(access.Write(screen.get(), project + "/timeswitch.qvx"));
    const QByteArray load = "screen::width = [192], height = [64]";
    const int loads_before = card->dravo.output().count(load);
    const int commands_at_send = card->root->recordedCommands().size();
    const QByteArray stop = "Time To Stop Play!!!";
    const int stops_before = card->dravo.output().count(stop);
    QString report;
    QVERIFY2(!Send(project + "/timeswitch.qvx", {card->id}, &report).isNull(), qPrintable(report));
    QVERIFY2(VlTest::waitUntil([&] { return card->dravo.output().count(load) > loads_before; }, 15000),
             card->dravo.output().right(1500).constData());
    QVERIFY2(VlTest::waitUntil([&] { return LitPixels(card->screen()) > 100; }, 10000), "nothing plays");
    QVERIFY2(QDateTime::currentDateTimeUtc().addMSecs(offset_ms).time() < off.addSecs(-2),
             "the send took longer than the period had left");

    QVERIFY2(VlTest::waitUntil([&] { return card->dravo.output().count(stop) > stops_before; }, 30000),
             card->dravo.output().right(1500).constData());
    const QTime stopped_at = QDateTime::currentDateTimeUtc().addMSecs(offset_ms).time();
    QVERIFY2(stopped_at >= off.addSecs(-1), qPrintable("stopped at " + stopped_at.toString("hh:mm:ss.zzz")));
    QVERIFY2(VlTest::waitUntil(
                 [&] { return RebootAfter(card->root->recordedCommands(), commands_at_send) > 0; }, 5000),
             card->server.output().right(1500).constData());
    QVERIFY2(VlTest::waitUntil([&] { return LitPixels(card->screen()) == 0; }, 5000),
             "the screen is not black after the period");
}

bool SystemTest::ShowsItsPage(Card* card, const QString& shot_name, QString* why) {
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");
    Vl::VXmlDataAccess reader;
    std::unique_ptr<Vl::VNode> screen(reader.Read(factory + "config.qvx", nullptr));
    Vl::VNode* text =
        screen && !screen->children().isEmpty() ? screen->children().first()->children().value(0) : nullptr;
    Vl::VList* pages = text ? text->GetList("EffectsList") : nullptr;
    if (!pages || pages->items()->isEmpty()) {
        *why = "no text page in " + factory;
        return false;
    }
    QImage expected(kTextArea.size(), QImage::Format_ARGB32);
    expected.fill(Qt::black);
    {
        QPainter p(&expected);
        p.drawImage(QRect(QPoint(0, 0), kTextArea.size()),
                    QImage(factory + pages->items()->first()->value("FileName")));
    }
    QImage shown;
    const bool ok = VlTest::waitUntil(
        [&] {
            shown = card->screen();
            return DifferentPixels(shown.copy(kTextArea), expected) == 0 && LitPixels(expected) > 100;
        },
        15000);
    shown.save(work_.path() + "/" + shot_name);
    if (qEnvironmentVariableIsSet("VL_SHOT_DIR"))
        shown.save(qEnvironmentVariable("VL_SHOT_DIR") + "/" + shot_name);
    *why = QStringLiteral("%1 pixels of the text area differ from the page; see %2/%3")
               .arg(DifferentPixels(shown.copy(kTextArea), expected))
               .arg(work_.path(), shot_name);
    return ok;
}

// A third card that only the relay stand-in reaches. A program with a text
// page, the clock and 100 MiB of background music goes to it through the
// relay, which is killed once more than 8916 blocks (two progress answers'
// worth) have passed: the send fails, the old program plays on. With the
// relay started again, the next send (its files generated anew) carries
// only the blocks the card lacks, and the card then plays it.
void SystemTest::relayedSendResumesAfterCut() {
    QFile users(work_.path() + "/relay.users"), password(work_.path() + "/relay.pw");
    QVERIFY(users.open(QIODevice::WriteOnly) && password.open(QIODevice::WriteOnly));
    users.write("road " + QCryptographicHash::hash("road-pw", QCryptographicHash::Md5).toHex() + "\n");
    password.write("road-pw\n");
    users.close();
    password.close();
    const QString relay_log = work_.path() + "/relay.log";
    VlTest::Child relay;
    QVERIFY(relay.start(VlTest::binary("vl-relay"), {"--address", pc_address_.toString(), "--port", "0",
                                                     "--users", users.fileName(), "--log", relay_log}));
    QVERIFY(relay.waitForOutput("ready "));
    const QRegularExpressionMatch ready = QRegularExpression("ready (\\d+)").match(relay.output());
    const quint16 relay_port = quint16(ready.captured(1).toUInt());
    QVERIFY(relay_port);
    const QStringList relay_args{"--relay",
                                 QStringLiteral("%1:%2").arg(pc_address_.toString()).arg(relay_port),
                                 "--relay-user",
                                 "road",
                                 "--relay-password-file",
                                 password.fileName(),
                                 "--timeout-ms",
                                 "150000"};

    auto card = std::make_shared<Card>();
    cards_.append(card);
    QVERIFY2(StartCard(card.get(), 2, relay_port), card->server.output().right(800).constData());
    const QString factory = card->root->cardPath("/home/root/dravo_data/factory/");

    // The sample project first: the old program.
    QString report, why;
    QVERIFY2(!Send(CopyProject("relay-old") + "/demo.qvx", {card->id}, &report, relay_args).isNull(),
             qPrintable(report));
    QVERIFY2(ShowsItsPage(card.get(), "relayed-old.png", &why), qPrintable(why));
    QFile old_config(factory + "config.qvx");
    QVERIFY(old_config.open(QIODevice::ReadOnly));
    const QByteArray old_bytes = old_config.readAll();

    // The new program: another text, and music.
    const QString project = CopyProject("relay-new");
    {
        QFile page(project + "/welcome.html");
        QVERIFY(page.open(QIODevice::ReadWrite));
        const QByteArray html = page.readAll().replace("Welcome", "Hello again");
        QVERIFY(page.resize(0) && page.write(html) == html.size());
        QFile music(project + "/music.mp3");
        QVERIFY(music.open(QIODevice::WriteOnly));
        QByteArray chunk(1 << 20, Qt::Uninitialized);
        for (int mib = 0; mib < 100; ++mib) {
            for (int i = 0; i < chunk.size(); i += 4096)
                chunk[i] = char(mib * 256 + i / 4096);
            QVERIFY(music.write(chunk) == chunk.size());
        }
        Vl::VXmlDataAccess access;
        std::unique_ptr<Vl::VNode> screen(access.Read(project + "/demo.qvx", nullptr));
        QVERIFY(screen && !screen->children().isEmpty());
        Vl::VNode* program = screen->children().first();
        program->SetAttribute("playmusic", 1);
        program->SetAttribute("checkstate", 1);
        program->SetAttribute("musicpath", project + "/music.mp3");
        QVERIFY(access.Write(screen.get(), project + "/demo.qvx"));
    }
    const auto blocks_since = [&relay_log](int from, int* lines) {
        QFile log(relay_log);
        QList<int> blocks;
        if (!log.open(QIODevice::ReadOnly))
            return blocks;
        const QList<QByteArray> all = log.readAll().split('\n');
        *lines = all.size();
        const QRegularExpression block(" block (\\d+)$");
        for (int i = from; i < all.size(); ++i) {
            const QRegularExpressionMatch m = block.match(QString::fromLatin1(all[i]));
            if (m.hasMatch())
                blocks << m.captured(1).toInt();
        }
        return blocks;
    };

    // The relay server dies in the middle of the music.
    int lines = 0;
    blocks_since(0, &lines);
    const int first_line = lines - 1;
    bool killed = false;
    QTimer watch;
    connect(&watch, &QTimer::timeout, this, [&] {
        int now = 0;
        const QList<int> blocks = blocks_since(first_line, &now);
        if (!killed && !blocks.isEmpty() && *std::max_element(blocks.begin(), blocks.end()) > 9100) {
            relay.process().kill();
            killed = true;
        }
    });
    watch.start(10);
    QString out;
    const int cut_status = Batch(project + "/demo.qvx", {card->id}, relay_args, &out, &report);
    watch.stop();
    QVERIFY2(killed, qPrintable(report));
    QVERIFY2(cut_status != 0 && out.contains(card->id + " (") && !out.contains("Send Success!"),
             qPrintable(report));
    QVERIFY(old_config.seek(0));
    QCOMPARE(old_config.readAll(), old_bytes);
    QVERIFY2(ShowsItsPage(card.get(), "relayed-cut.png", &why), qPrintable(why));

    // Started again on its port; the card logs in anew.
    relay.process().waitForFinished(5000);
    const QString resumed_log = work_.path() + "/relay-again.log";
    VlTest::Child relay_again;
    QVERIFY(relay_again.start(VlTest::binary("vl-relay"),
                              {"--address", pc_address_.toString(), "--port", QString::number(relay_port),
                               "--users", users.fileName(), "--log", resumed_log}));
    QVERIFY(relay_again.waitForOutput("ready "));
    QVERIFY2(!Send(project + "/demo.qvx", {card->id}, &report, relay_args).isNull(), qPrintable(report));
    QFile again_log(resumed_log);
    QVERIFY(again_log.open(QIODevice::ReadOnly));
    QList<int> resumed;
    const QRegularExpression block(" block (\\d+)$");
    for (const QByteArray& line : again_log.readAll().split('\n')) {
        const QRegularExpressionMatch m = block.match(QString::fromLatin1(line));
        if (m.hasMatch())
            resumed << m.captured(1).toInt();
    }
    // Only what the card lacked went out again: the music from where the
    // cut left it (the new page is small and went out whole before it).
    const int music_blocks = (100 << 20) / 8192;
    QVERIFY2(resumed.size() < music_blocks - 8916, qPrintable(QString::number(resumed.size())));
    QVERIFY(resumed.contains(music_blocks - 1));

    // The card's folder is the send folder, byte for byte.
    const QString sent = work_.path() + "/pc/outputpath/send/0/";
    QStringList names;
    QDirIterator it(sent, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext())
        names << it.next().mid(sent.size());
    QVERIFY(names.contains("config.qvx"));
    QStringList card_names;
    QDirIterator card_it(factory, QDir::Files, QDirIterator::Subdirectories);
    while (card_it.hasNext())
        card_names << card_it.next().mid(factory.size());
    names.sort();
    card_names.sort();
    QCOMPARE(card_names, names);
    for (const QString& name : names) {
        QFile a(sent + name), b(factory + name);
        QVERIFY(a.open(QIODevice::ReadOnly) && b.open(QIODevice::ReadOnly));
        QVERIFY2(a.size() == b.size() && a.readAll() == b.readAll(), qPrintable(name));
    }
    QVERIFY2(ShowsItsPage(card.get(), "relayed-new.png", &why), qPrintable(why));
}

// The settings dialogs' links end in their thread before the next case.
void SystemTest::cleanup() { LinkTest::FinishLinkWork(); }

void SystemTest::cleanupTestCase() {
    for (const auto& card : cards_) {
        card->dravo.stop();
        card->server.stop();
        card->tick.stop();
        card->watchdog.stop();
        card->sink.stop();
    }
    cards_.clear();
}

QTEST_MAIN(SystemTest)
#include "tst_system.moc"
