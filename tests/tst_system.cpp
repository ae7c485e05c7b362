// The whole road on this machine: the editor host, without a window, sends
// the sample project to two simulated cards on loopback; both players load it
// and the LED screens show the text page and a running clock.
#include "cardscreen.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QPainter>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

namespace {

const char kProjectFolder[] = VL_SOURCE_DIR "/samples/demo";
const int kScreenWidth = 192;
const int kScreenHeight = 64;
// The player's window stands at (128, 0) of the card's display.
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

// Pixels of region that differ from expected (both the same size).
int DifferentPixels(const QImage& actual, const QImage& expected) {
    int differing = 0;
    for (int y = 0; y < expected.height(); ++y)
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb a = actual.pixel(x, y), e = expected.pixel(x, y);
            if (qAbs(qRed(a) - qRed(e)) > 2 || qAbs(qGreen(a) - qGreen(e)) > 2 ||
                qAbs(qBlue(a) - qBlue(e)) > 2)
                ++differing;
        }
    return differing;
}

int LitPixels(const QImage& image) {
    int lit = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            lit += (image.pixel(x, y) & 0xFFFFFF) != 0;
    return lit;
}

}  // namespace

class SystemTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sendPlaysOnBothCards();
    void cleanupTestCase();

private:
    bool StartCard(Card* card, int n);

    QTemporaryDir work_;
    QList<std::shared_ptr<Card>> cards_;
    quint16 tcp_port_ = 0, udp_port_ = 0, search_port_ = 0;
    QHostAddress pc_address_;
};

bool SystemTest::StartCard(Card* card, int n) {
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
    card->root->setSetting("search_reply_port", QString::number(search_port_));
    card->root->setSetting("broadcast_address", pc_address_.toString());
    card->root->setSetting("watchdog_address", address);
    card->root->setSetting("watchdog_port", QString::number(watchdog_port));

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

void SystemTest::sendPlaysOnBothCards() {
    // The project names its text documents relative to its own folder.
    const QString project = work_.path() + "/project";
    QVERIFY(QDir().mkpath(project));
    for (const QString& name : QDir(kProjectFolder).entryList(QDir::Files))
        QVERIFY(QFile::copy(QString(kProjectFolder) + "/" + name, project + "/" + name));

    // The editor's application folder, with the clock's week-type names.
    QVERIFY(QDir().mkpath(work_.path() + "/pc"));
    QVERIFY(QFile::copy(VlTest::binary("WeekType.xml"), work_.path() + "/pc/WeekType.xml"));
    QProcess editor;
    editor.setWorkingDirectory(project);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("HOME", work_.path());
    env.insert("VL_SETTINGS_FILE", work_.path() + "/pc/settings.ini");
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::SeparateChannels);
    QStringList args{"--batch",
                     "--project",
                     project + "/demo.qvx",
                     "--output",
                     work_.path() + "/pc/",
                     "--cards",
                     "Z6-SIM-000001,Z6-SIM-000002",
                     "--search-ms",
                     "15000",
                     "--timeout-ms",
                     "30000",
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
        args << "--search-address" << QStringLiteral("%1:%2").arg(card->address.toString()).arg(udp_port_);
    QList<QByteArray> serial_before;
    for (const auto& card : cards_)
        serial_before << card->serialFrames();
    QElapsedTimer clock;
    clock.start();
    editor.start(VlTest::binary("vleditor"), args);
    QVERIFY(editor.waitForFinished(50000));
    const QString out = QString::fromUtf8(editor.readAllStandardOutput());
    const QString err = QString::fromUtf8(editor.readAllStandardError());
    const QString report = out + "\n--- errors ---\n" + err.right(3000);
    QVERIFY2(editor.exitStatus() == QProcess::NormalExit && editor.exitCode() == 0, qPrintable(report));
    // One result per card: "<screen> <id> (<name>): <result>"; a card's
    // name may hold a line break.
    for (const auto& card : cards_) {
        const QRegularExpression result(QRegularExpression::escape(card->id) + "[^:]*: ([^\n]*)");
        const QRegularExpressionMatch m = result.match(out);
        QVERIFY2(m.hasMatch() && m.captured(1) == "Send Success!", qPrintable(report));
    }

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
