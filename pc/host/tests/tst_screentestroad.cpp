// Screen tests on a simulated card (control server, player, display ticks)
// from the editor's Device menu and from the remote: colour band, grid and
// solid gray from the dialog, the remote's colour key, self test and number
// entry. Each composed screen is compared with a picture drawn here from
// the drawing rules; when the test ends the program plays again.
//
// VL_SCREENTEST_SHOTS=DIR keeps the composed screens and the dialog's tabs
// as PNGs in DIR.
#include "cardroad.h"
#include "cardscreen.h"
#include "dialogtestutil.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "pluginregistry.h"
#include "screenfixture.h"
#include "serverkit.h"
#include "tcplinktestutil.h"
#include "tipart.h"
#include "vdevicedirectory.h"
#include "vlinksettings.h"
#include "vsearchpools.h"
#include "vtestcard.h"

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QDir>
#include <QElapsedTimer>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTransform>
#include <QtTest>
#include <QtEndian>

#include <sys/socket.h>

#include <functional>
#include <memory>

namespace {

// Pictures of the card's screen, upright. The player's window, and with it
// the LED screen, starts at x 128.
constexpr int kWindowX = 128;

QImage Filled(const QSize& fb, QRgb colour) {
    QImage img(fb, QImage::Format_ARGB32);
    img.fill(colour);
    return img;
}

void Plot(QImage* img, int x, int y, QRgb colour) {
    if (img->rect().contains(x, y))
        img->setPixel(x, y, colour);
}

// The screen as fb0's memory holds it (a quarter turn clockwise), where the
// grid is made line by line.
QImage Memory(const QImage& screen) { return screen.transformed(QTransform().rotate(90)); }

// Bands a quarter of the height each (red, green, blue, white) rising over
// width columns from rotated x 128; nothing else drawn.
QImage BandPicture(const QSize& fb, int width, int height) {
    QImage img = Filled(fb, qRgb(0, 0, 0));
    if (width < 1)
        return img;
    const float step = 256.0f / float(width);
    const int q = height / 4;
    for (int x = 128; x < 128 + width; ++x) {
        const int v = int(unsigned(float(x - 128) * step) & 0xFF);
        for (int y = 0; y < height; ++y) {
            const QRgb c = y < q       ? qRgb(v, 0, 0)
                           : y < 2 * q ? qRgb(0, v, 0)
                           : y < 3 * q ? qRgb(0, 0, v)
                                       : qRgb(v, v, v);
            Plot(&img, x, y, c);
        }
    }
    return img;
}

// The grid's pattern store: three colour blocks of 2s + 1 lines, each line
// twice a frame line wide, in memory coordinates (fb is fb0's memory size).
class GridRule {
public:
    GridRule(const QSize& fb, int red, int green, int blue, int space, int flags)
        : fb_(fb), s_(space), flags_(flags) {
        const int n = fb.width() + s_;
        lines_ = 6 * s_ + 3;
        buffer_.fill(0, lines_ * 2 * fb_.width());
        const QRgb colours[3] = {qRgb(red, 0, 0), qRgb(0, green, 0), qRgb(0, 0, blue)};
        auto put = [&](int x, int r) {
            for (int b = 0; b < 3; ++b) {
                const int line = r + b * (2 * s_ + 1);
                if (x >= 0 && x < 2 * fb_.width() && line < fb_.height())
                    buffer_[line * 2 * fb_.width() + x] = colours[b];
            }
        };
        if (flags & 0x04)
            for (int r : {0, s_})
                for (int x = 0; x < n; ++x)
                    put(x, r);
        if (flags & 0x02)
            for (int x = 0; x < n; x += s_)
                for (int r = 0; r < 2 * s_; ++r)
                    put(x, r);
        if (flags & 0x10)
            for (int r = 0, d = s_; r <= 2 * s_; ++r, d = d == 0 ? s_ - 1 : d - 1)
                for (int k = 0; k * s_ < n; ++k)
                    put(d + k * s_, r);
        if (flags & 0x08)
            for (int r = 0, e = 0; r <= 2 * s_; ++r, e = e == s_ ? 1 : e + 1)
                for (int k = 0; k * s_ < n; ++k)
                    put(e + k * s_, r);
    }

    // First block line of each colour block.
    QList<int> Offsets(int mode) const {
        QList<int> all{0, 2 * s_ + 1, 4 * s_ + 2};
        return all.mid(0, mode);
    }

    // The frame for colour block offset and scroll position p.
    bool Matches(const QImage& screen, int offset, int p) const {
        for (int i = 0; i < fb_.height(); ++i) {
            const int m = i % s_;
            int row = offset + m, column = p;
            if (flags_ & 0x04) {
                if (!(flags_ & 0x10)) {
                    row = offset + p + (s_ - 1 - m);
                    column = s_ - p;
                } else {
                    row = offset + p + m;
                    column = (flags_ & 0x08) ? 0 : p;
                }
            }
            const QRgb* line = reinterpret_cast<const QRgb*>(screen.constScanLine(i));
            const QRgb* from = buffer_.constData() + row * 2 * fb_.width() + column;
            for (int x = 0; x < fb_.width(); ++x)
                if ((line[x] & 0xFFFFFF) != (from[x] & 0xFFFFFF))
                    return false;
        }
        return true;
    }

    // Any scroll position of any block the mode shows.
    bool MatchesAny(const QImage& screen, int mode) const {
        for (int offset : Offsets(mode))
            for (int p = 0; p <= s_; ++p)
                if (Matches(screen, offset, p))
                    return true;
        return false;
    }

private:
    QSize fb_;
    int s_, flags_, lines_;
    QVector<QRgb> buffer_;
};

// Every channel of every pixel within tolerance.
bool Near(const QImage& a, const QImage& b, int tolerance) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y)
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y), q = b.pixel(x, y);
            if (qAbs(qRed(p) - qRed(q)) > tolerance || qAbs(qGreen(p) - qGreen(q)) > tolerance ||
                qAbs(qBlue(p) - qBlue(q)) > tolerance)
                return false;
        }
    return true;
}

bool SameRgb(const QImage& a, const QImage& b) {
    if (a.size() != b.size())
        return false;
    for (int y = 0; y < a.height(); ++y) {
        const QRgb* la = reinterpret_cast<const QRgb*>(a.constScanLine(y));
        const QRgb* lb = reinterpret_cast<const QRgb*>(b.constScanLine(y));
        for (int x = 0; x < a.width(); ++x)
            if ((la[x] & 0xFFFFFF) != (lb[x] & 0xFFFFFF))
                return false;
    }
    return true;
}

}  // namespace

class ScreenTestRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void dialogBandGridGray();
    void remoteKeys();

private:
    // Presses a remote key through the card's sensor tool.
    bool Key(int code);
    // The LED screen's size for the tips: the settings file's screen-size
    // record (128 x 128 without one).
    QSize TipScreen();
    // The LED screen while the page plays with the tips of a one-digit
    // number over it, drawn from the tip rules with the card's own digits.
    QImage NumberTips(const QImage& page, int digit);
    QImage Screen() {
        return Vl::Card::ComposeScreen(kit_->root().path()).convertToFormat(QImage::Format_ARGB32);
    }
    // Waits until the composed screen passes check; keeps it as name.png
    // when shots are asked for.
    bool WaitForScreen(const QString& name, const std::function<bool(const QImage&)>& check,
                       int timeout_ms = 15000);
    bool WaitForPicture(const QString& name, const QImage& golden) {
        return WaitForScreen(name, [&](const QImage& s) { return SameRgb(s, golden); });
    }
    // A program plays: its page in the LED screen's area at (32, 16).
    bool WaitForProgram(const QString& name, const QList<QImage>& pages);
    bool WaitForAnyProgram(const QString& name) { return WaitForProgram(name, {page1_, page2_}); }
    QString MakeProgram(const QString& name, const QList<QImage>& pages);
    void Shot(const QString& name, const QImage& img);

    QTemporaryDir app_, work_;
    std::unique_ptr<ServerKit> kit_;
    VlTest::Child ticks_, dravo_;
    QString shots_;
    QImage page1_, page2_;
    int width_ = 0, height_ = 0;  // the screen in the card's search answer
    QSize fb_;
};

void ScreenTestRoadTest::initTestCase() {
    QVERIFY(app_.isValid() && work_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    shots_ = qEnvironmentVariable("VL_SCREENTEST_SHOTS");
    if (!shots_.isEmpty())
        QDir().mkpath(shots_);
    kit_.reset(new ServerKit);
    kit_->root().setSetting("server_address", kit_->address().toString());
    kit_->root().setSetting("device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    const quint16 test_port = VlTest::freePort(kit_->address());
    kit_->root().setSetting("screen_test_port", QString::number(test_port));
    QVERIFY(kit_->start());
    const QProcessEnvironment env = VlTest::cardEnvironment(kit_->root().path());
    QVERIFY(
        ticks_.start(VlTest::binary("vl-ticksim"), {"--card-root", kit_->root().path(), "--hz", "30"}, env));
    QVERIFY(Vl::Card::WriteTipPictures(kit_->cardPath("/home/root/dravo/image")));
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, env));
    QVERIFY(dravo_.waitForOutput("Login server success", 10000));

    // Two programs, each a page of its own.
    page1_ = DravoTest::Page(Qt::blue, Qt::yellow);
    page2_ = DravoTest::Page(Qt::darkGreen, Qt::magenta);
    const int fd = kit_->pcSession();
    QVERIFY2(fd >= 0, qPrintable(kit_->trouble()));
    ProgramSender pc(fd);
    QVERIFY2(pc.sendFolder(MakeProgram("programs", {page1_, page2_})),
             kit_->output().right(2000).constData());
    ::shutdown(fd, SHUT_RDWR);
    QVERIFY2(WaitForProgram("program", {page1_}), dravo_.output().right(3000).constData());
    fb_ = Screen().size();

    // The PC hears the card's own search answer.
    VLinkSettings::Get().test_port = test_port;
    CardRoad::HearCard(kit_.get());
    const QList<VDeviceInfo> cards = VDeviceDirectory().Cards();
    QCOMPARE(cards.size(), 1);
    width_ = int(cards[0].width);
    height_ = int(cards[0].height);
    QVERIFY(width_ > 0 && height_ > 0);
}

void ScreenTestRoadTest::cleanup() { LinkTest::CloseDialogsAndLinks(); }

void ScreenTestRoadTest::cleanupTestCase() {
    dravo_.stop();
    ticks_.stop();
    kit_.reset();
    VSearchPools::Shutdown();
}

QString ScreenTestRoadTest::MakeProgram(const QString& name, const QList<QImage>& pages) {
    const QString folder = work_.path() + "/" + name;
    QDir().mkpath(folder + "/sub");
    auto screen = DravoTest::MakeScreen({{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}});
    for (int i = 0; i < pages.size(); ++i) {
        Vl::VNode* program = DravoTest::AddProgram(screen.get(), {}, 1, 2);
        Vl::VNode* area = program->children().at(0);
        area->SetAttribute("X", "32");
        area->SetAttribute("Y", "16");
        area->SetAttribute("Width", "64");
        area->SetAttribute("Height", "32");
        const QString file = QStringLiteral("sub/page%1.png").arg(i);
        DravoTest::AddPage(area, folder, file, pages[i], 600);
        area->GetList("EffectsList")->items()->first()->insert("FileName", "/" + file);
    }
    DravoTest::WriteScreen(screen.get(), folder + "/config.qvx");
    return folder;
}

void ScreenTestRoadTest::Shot(const QString& name, const QImage& img) {
    if (!shots_.isEmpty())
        img.save(shots_ + "/" + name + ".png", "PNG");
}

bool ScreenTestRoadTest::WaitForScreen(const QString& name, const std::function<bool(const QImage&)>& check,
                                       int timeout_ms) {
    QImage last;
    const bool ok = VlTest::waitUntil(
        [&] {
            last = Screen();
            return !last.isNull() && check(last);
        },
        timeout_ms);
    Shot(ok ? name : name + "-failed", last);
    return ok;
}

bool ScreenTestRoadTest::Key(int code) {
    return QProcess::execute(VlTest::binary("vl-sensor"),
                             {"--card-root", kit_->root().path(), "key", QString::number(code)}) == 0;
}

QSize ScreenTestRoadTest::TipScreen() {
    const QByteArray file = kit_->readCardFile("/boot/setting.ss");
    if (file.size() < 40 || qFromLittleEndian<quint32>(file.constData() + 4) <= 40)
        return QSize(128, 128);
    const quint32 size = qFromLittleEndian<quint32>(file.constData() + 36);
    return QSize(int(size & 0xFFFF), int(size >> 16));
}

QImage ScreenTestRoadTest::NumberTips(const QImage& page, int digit) {
    const QString images = kit_->cardPath("/home/root/dravo/image/");
    QImage big(32, 32, QImage::Format_ARGB32_Premultiplied);
    big.fill(QColor(0, 0, 0, 200));
    QPainter(&big).drawImage(QRect(8, 0, 16, 32), QImage(images + QStringLiteral("%1.png").arg(digit)));
    QImage small(16, 16, QImage::Format_ARGB32_Premultiplied);
    small.fill(QColor(0, 0, 0, 200));
    {
        QPainter p(&small);
        p.setPen(Qt::white);
        p.drawRect(0, 0, small.width() - 2, small.height() - 2);
        p.drawImage(QRect(4, 0, 8, 16), QImage(images + QStringLiteral("%1_small.png").arg(digit)));
    }
    const QSize led = TipScreen();
    QImage screen(led, QImage::Format_ARGB32);
    screen.fill(Qt::black);
    QPainter p(&screen);
    p.drawImage(32, 16, page);
    p.drawImage((led.width() - big.width()) / 2, (led.height() - big.height()) / 2, big);
    p.drawImage(led.width() - small.width(), 0, small);
    return screen;
}

bool ScreenTestRoadTest::WaitForProgram(const QString& name, const QList<QImage>& pages) {
    const QRect area(kWindowX + 32, 16, 64, 32);
    return WaitForScreen(name, [&](const QImage& s) {
        for (const QImage& page : pages)
            if (DravoTest::Differences(s.copy(area), page) == 0)
                return true;
        return false;
    });
}

void ScreenTestRoadTest::dialogBandGridGray() {
    DialogTest::BoxWatcher boxes;
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    QPointer<Vl::VTestcard> dialog = OpenDialog<Vl::VTestcard>(&window, "screen_test_action");
    QVERIFY(dialog);
    auto* tabs = Find<QTabWidget>(dialog, "tabWidget");
    QCOMPARE(Find<QComboBox>(dialog, "ExistingDevice")->count(), 1);
    if (!shots_.isEmpty())
        for (int i = 0; i < tabs->count(); ++i) {
            tabs->setCurrentIndex(i);
            Shot(QStringLiteral("dialog-tab%1").arg(i), dialog->grab().toImage());
        }

    // The band first, on a screen the test has just cleared.
    tabs->setCurrentIndex(Vl::VTestcard::kBandTab);
    Find<QPushButton>(dialog, "Begin")->click();
    QVERIFY2(WaitForPicture("band", BandPicture(fb_, width_, height_)),
             qPrintable(boxes.texts.join('\n') + dravo_.output().right(3000)));

    // The grid as the dialog opens with it: red block, spacing 16, both biases.
    tabs->setCurrentIndex(Vl::VTestcard::kGridTab);
    const GridRule grid(fb_.transposed(), 255, 255, 255, 16, 0x18);
    QVERIFY(WaitForScreen("grid", [&](const QImage& s) { return grid.MatchesAny(Memory(s), 1); }));

    // Solid gray, set by hand.
    Find<QAbstractButton>(dialog, "BySetting")->click();
    for (const char* name : {"GrayRSp", "GrayGSp", "GrayBSp"})
        Find<QSpinBox>(dialog, name)->setValue(128);
    tabs->setCurrentIndex(Vl::VTestcard::kGrayTab);
    QVERIFY(WaitForPicture("gray", Filled(fb_, qRgb(128, 128, 128))));

    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    QCOMPARE(boxes.texts, QStringList());
    QVERIFY2(WaitForAnyProgram("after-dialog"), dravo_.output().right(3000).constData());
}

void ScreenTestRoadTest::remoteKeys() {
    QVERIFY(Key(21));
    QVERIFY(WaitForPicture("key21-red", Filled(fb_, qRgb(255, 0, 0))));
    QVERIFY(Key(19));
    QVERIFY(WaitForAnyProgram("key19-program"));

    // The self test, one step a press: four colours, four grids, the end.
    const QRgb colours[4] = {qRgb(255, 255, 255), qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255)};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(Key(20));
        QVERIFY2(WaitForPicture(QStringLiteral("self-test-%1").arg(i + 1), Filled(fb_, colours[i])),
                 dravo_.output().right(2000).constData());
    }
    const int flags[4] = {0x02, 0x04, 0x08, 0x10};
    for (int i = 0; i < 4; ++i) {
        QVERIFY(Key(20));
        const GridRule grid(fb_.transposed(), 255, 255, 255, 16, flags[i]);
        QVERIFY2(WaitForScreen(QStringLiteral("self-test-%1").arg(i + 5),
                               [&](const QImage& s) { return grid.MatchesAny(Memory(s), 3); }),
                 dravo_.output().right(2000).constData());
    }
    QVERIFY(Key(20));
    QVERIFY(WaitForAnyProgram("self-test-end"));

    // Digits 0 then 2: the second program at once, the number as tips over
    // it. Blending the tips' alpha may round a level either way.
    QVERIFY(Key(8));
    QVERIFY(Key(10));
    const QImage tips = NumberTips(page2_, 2);
    QVERIFY(WaitForScreen("digits-0-2", [&](const QImage& s) {
        return Near(s.copy(QRect(QPoint(kWindowX, 0), tips.size())), tips, 2);
    }));
}

QTEST_MAIN(ScreenTestRoadTest)
#include "tst_screentestroad.moc"
