// The screen node plug-in: key set of new screens, the time zone written on
// every export and the boot-logo file "disp.bin".
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "vl/pc/pcnodeplugin.h"
#include "vlist.h"
#include "vnode.h"

namespace {

// For example 0xFF102030 becomes the bytes 30 20 10 FF.
QByteArray Pixel(QRgb argb) {
    // Little-endian 0xAARRGGBB: blue, green, red, alpha.
    const char bytes[4] = {char(qBlue(argb)), char(qGreen(argb)), char(qRed(argb)), char(qAlpha(argb))};
    return QByteArray(bytes, 4);
}

}  // namespace

// Loads the built plug-in and drives it through its interface alone. Qt Test runs initTestCase
// first, so the other tests can rely on plugin_, and each _data slot fills the rows for the test
// of the same name. dir_ lasts for the whole run because VL_APP_DIR points to it.
class TstScreennode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void createKeySet();
    void timeZone_data();
    void timeZone();
    void bootLogo_data();
    void bootLogo();
    void bootLogoFailures_data();
    void bootLogoFailures();

private:
    std::unique_ptr<Vl::VNode> Screen(int w, int h, const QString& logo);
    Vl::IPcNodePlugin* plugin_ = nullptr;
    QTemporaryDir dir_;
};

void TstScreennode::initTestCase() {
    QVERIFY(dir_.isValid());
    // Set before the library is loaded, so that a read of it at load time already gets the
    // temporary folder.
    qputenv("VL_APP_DIR", dir_.path().toLocal8Bit());
    // The loader is local, but destroying it does not unload the library, so plugin_ stays valid
    // for the later tests.
    QPluginLoader loader(qEnvironmentVariable("VL_PC_PLUGIN_DIR") + QStringLiteral("/libscreennode.so"));
    plugin_ = qobject_cast<Vl::IPcNodePlugin*>(loader.instance());
    QVERIFY2(plugin_, qPrintable(loader.errorString()));
}

// A negative size leaves its attribute unset, while 0 is written as a value. The caller owns the
// node.
std::unique_ptr<Vl::VNode> TstScreennode::Screen(int w, int h, const QString& logo) {
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    if (w >= 0)
        node->SetAttribute("width", w);
    if (h >= 0)
        node->SetAttribute("height", h);
    node->SetAttribute("boot_logo", logo);
    return node;
}

void TstScreennode::createKeySet() {
    QCOMPARE(int(plugin_->level()), 1);
    QCOMPARE(plugin_->type(), 0);
    QVERIFY(!plugin_->ShowWidget(nullptr));
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    const QMap<QString, QString> expected{
        {"name", "Screen"},       {"ts_on_1", "06:00:00"},  {"ts_on_2", "13:00:00"},
        {"ts_on_3", "00:00:00"},  {"ts_on_4", "00:00:00"},  {"ts_off_1", "12:00:00"},
        {"ts_off_2", "20:00:00"}, {"ts_off_3", "00:00:00"}, {"ts_off_4", "00:00:00"}};
    // Compares the whole map, so an added key fails the test just as a missing one does.
    QCOMPARE(node->attributes(), expected);
    QCOMPARE(node->lists().keys(), QList<QString>{"communication"});
    QCOMPARE(node->GetList("communication")->items()->size(), 0);
    // This key is not in the set above: an attribute that is absent reads as 0.
    QCOMPARE(node->GetAttributeToInt("en_time_swicht"), 0);
}

// Offsets are in seconds, positive east of UTC: 19800 is five and a half hours.
void TstScreennode::timeZone_data() {
    QTest::addColumn<QString>("tz");
    QTest::addColumn<int>("offset");
    QTest::newRow("utc") << "UTC" << 0;
    QTest::newRow("east") << "Asia/Shanghai" << 8 * 3600;
    QTest::newRow("half-hour") << "Asia/Kolkata" << 19800;
    // With daylight saving the standard offset is written, summer or not.
    QTest::newRow("west-with-dst") << "America/New_York" << -5 * 3600;
    // POSIX rules count hours west as positive, so the 5 here becomes -18000 seconds.
    QTest::newRow("posix-rule-with-dst") << "EST5EDT,M3.2.0,M11.1.0" << -5 * 3600;
    // Summer time covers January here, so taking the January offset as the standard one would give
    // 11 hours and fail.
    QTest::newRow("south-with-dst") << "Australia/Sydney" << 10 * 3600;
}

void TstScreennode::timeZone() {
    QFETCH(QString, tz);
    QFETCH(int, offset);
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", tz.toLatin1());
    std::unique_ptr<Vl::VNode> node = Screen(4, 4, QString());
    // A stale value, to show that the export overwrites the attribute instead of only filling a
    // gap.
    node->SetAttribute("TimeZone", 12345);
    QTemporaryDir out;
    plugin_->Generator(node.get(), out.path() + "/", nullptr);
    // Put back before the checks, since a failing QCOMPARE returns at once and would leave the
    // zone set for later tests.
    qputenv("TZ", saved);
    QCOMPARE(node->GetAttribute("TimeZone"), QString::number(offset));
    // With an empty logo path no logo file may appear.
    QVERIFY(!QFileInfo::exists(out.path() + "/disp.bin"));
}

void TstScreennode::bootLogo_data() {
    const QRgb A = 0xFF102030, B = 0x80405060, C = 0x00708090, D = 0xFFA0B0C0;
    QTest::addColumn<QImage>("picture");
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QByteArray>("expected");

    QImage square(2, 2, QImage::Format_ARGB32);
    square.setPixel(0, 0, A);
    square.setPixel(1, 0, B);
    square.setPixel(0, 1, C);
    square.setPixel(1, 1, D);
    // Pixels run up each column, left column first: C, A, then D, B. C is fully transparent and B
    // half so, yet both must keep their colour bytes unchanged.
    QTest::newRow("worked-example") << square << QSize(2, 2)
                                    << QByteArray::fromHex("6C6F676F0200020010000000") + Pixel(C) + Pixel(A) +
                                           Pixel(D) + Pixel(B);

    // Width and height differ and every pixel has its own colour, so swapped sides or a wrong
    // pixel order cannot pass.
    QImage wide(3, 2, QImage::Format_ARGB32);
    QByteArray wide_pixels;
    for (int x = 0; x < 3; ++x)
        for (int y = 0; y < 2; ++y)
            wide.setPixel(x, y, qRgba(x * 50, y * 100, 7, 255));
    for (int x = 0; x < 3; ++x)
        for (int y = 1; y >= 0; --y)
            wide_pixels += Pixel(qRgba(x * 50, y * 100, 7, 255));
    QTest::newRow("columns-bottom-up")
        << wide << QSize(3, 2) << QByteArray::fromHex("6C6F676F0200030018000000") + wide_pixels;

    // A picture without an alpha channel is written as opaque, and one pixel is stretched over
    // both columns without keeping its proportions.
    QImage opaque(1, 1, QImage::Format_RGB32);
    opaque.fill(QColor(1, 2, 3));
    QTest::newRow("stretched-no-alpha")
        << opaque << QSize(2, 1)
        << QByteArray::fromHex("6C6F676F0100020008000000") + Pixel(0xFF010203) + Pixel(0xFF010203);

    // Scaling 2x2 down to 1x1 must not add opacity: the last four bytes, the only pixel, stay 0.
    QImage clear(2, 2, QImage::Format_ARGB32);
    clear.fill(0);
    QTest::newRow("transparent-stays-transparent")
        << clear << QSize(1, 1) << QByteArray::fromHex("6C6F676F010001000400000000000000");

    // A screen of size 0 still gets a file, which ends after the 12 header bytes.
    QTest::newRow("no-screen-size") << square << QSize(0, 0)
                                    << QByteArray::fromHex("6C6F676F0000000000000000");
}

void TstScreennode::bootLogo() {
    QFETCH(QImage, picture);
    QFETCH(QSize, screen);
    QFETCH(QByteArray, expected);
    QTemporaryDir out;
    const QString logo = out.path() + "/logo.png";
    // PNG is lossless, so the exact pixel values reach the plug-in.
    QVERIFY(picture.save(logo));
    std::unique_ptr<Vl::VNode> node = Screen(screen.width(), screen.height(), logo);
    plugin_->Generator(node.get(), out.path() + "/", nullptr);
    QFile file(out.path() + "/disp.bin");
    QVERIFY(file.open(QIODevice::ReadOnly));
    // Compared as hex so that a mismatch prints readably.
    QCOMPARE(file.readAll().toHex(), expected.toHex());
}

void TstScreennode::bootLogoFailures_data() {
    QTest::addColumn<QString>("logo");  // relative to the test folder
    QTest::addColumn<QSize>("screen");
    QTest::newRow("logo-missing") << "missing.png" << QSize(2, 2);
    QTest::newRow("logo-unreadable") << "broken.png" << QSize(2, 2);
    // The logo itself can be read in this row, so the width of 70000 is what makes the export
    // fail.
    QTest::newRow("screen-too-large-for-file") << "logo.png" << QSize(70000, 2);
}

void TstScreennode::bootLogoFailures() {
    // A failed export leaves the earlier logo file as it was.
    QFETCH(QString, logo);
    QFETCH(QSize, screen);
    QTemporaryDir out;
    QImage(2, 2, QImage::Format_ARGB32).save(out.path() + "/logo.png");
    QFile broken(out.path() + "/broken.png");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("not a picture");
    broken.close();
    // Stands for the result of an earlier export; it is closed so that the plug-in finds complete
    // contents on disk.
    QFile old(out.path() + "/disp.bin");
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old logo");
    old.close();
    std::unique_ptr<Vl::VNode> node = Screen(screen.width(), screen.height(), out.path() + "/" + logo);
    plugin_->Generator(node.get(), out.path() + "/", nullptr);
    // Opens the path afresh, so a file put in its place by the export would be noticed too.
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old logo"));
    // The three are logo.png, broken.png and disp.bin.
    QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 3);  // no temporary file left
}

QTEST_MAIN(TstScreennode)
#include "tst_screennode.moc"
