/*
 * Checks the configuration singleton's folders, its choice of luminance file and its file
 * comparison, and the MD5 helper, against a temporary card root. initTestCase() switches to that
 * root before the singleton is first used. The later tests share the one instance, so a test that
 * changes the program folder has to change it back. Digests are compared with those of the
 * system's md5sum program, and failures are recognised by a null result and captured output.
 */
#include "capture.h"
#include "vappconfig.h"
#include "vltestsupport.h"
#include "vmd5.h"

#include <QAtomicInt>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QThread>
#include <QtTest>

using Vl::VAppConfig;

namespace {

// Paths as the card names them. set_factory_dir() takes this form, while FactoryDir() and
// BrightFile() answer with the path under the card root, so expected values go through cardPath()
// first.
const QString kFlashFactory = QStringLiteral("/home/root/dravo_data/factory/");
const QString kStickFactory = QStringLiteral("/home/root/usb_dev/vorel/");
const QString kStickBright = QStringLiteral("/home/root/usb_dev/vorel/luminance_file");
const QString kFlashBright = QStringLiteral("/home/root/dravo_data/luminance_file");

bool WriteFile(const QString& path, const QByteArray& data) {
    QFile f(path);
    // A short write counts as failure. Empty data still makes an empty file, since write() then
    // returns 0, which equals the size.
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(data) == data.size();
}

QByteArray Md5sum(const QString& path) {
    QProcess p;
    p.start(QStringLiteral("/usr/bin/md5sum"), {path});
    // A program that cannot start also ends here, as waitForFinished() then returns false. The
    // empty result fails the caller's length check.
    if (!p.waitForFinished(30000) || p.exitCode() != 0)
        return QByteArray();
    return p.readAllStandardOutput().left(32);
}

}  // namespace

class TestAppConfig : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void appAndWorkDir();
    void factoryDirFollowsTheStick();
    void factoryDirReadsWholeValuesAcrossThreads();
    void brightFile_data();
    void brightFile();
    void digestEqualsMd5sum_data();
    void digestEqualsMd5sum();
    void digestOfMissingFile();
    void digestFailsOnReadError();
    void isSameFile_data();
    void isSameFile();

private:
    VlTest::TempCardRoot card_;
    QTemporaryDir files_;
};

void TestAppConfig::initTestCase() {
    QVERIFY(card_.isValid());
    QVERIFY(files_.isValid());
    // Has to come before the first instance() call, which makes the folder under the root active
    // at that time.
    card_.activate();
    // The first use makes the flash program folder when it is missing.
    QVERIFY(QDir(card_.cardPath(kFlashFactory)).removeRecursively());
    VAppConfig::instance();
    QVERIFY(QFileInfo(card_.cardPath(kFlashFactory)).isDir());
    QVERIFY(QFileInfo(VAppConfig::WorkDir()).isDir());
}

void TestAppConfig::appAndWorkDir() {
    const QString app = VAppConfig::AppDir();
    QCOMPARE(app, QCoreApplication::applicationDirPath() + "/");
    QVERIFY(!app.endsWith("//"));
    QCOMPARE(VAppConfig::WorkDir(), app + "work/");
}

void TestAppConfig::factoryDirFollowsTheStick() {
    VAppConfig* config = VAppConfig::instance();
    QCOMPARE(config->FactoryDir(), card_.cardPath(kFlashFactory));
    QVERIFY(!config->PlayUSBFile());

    config->set_factory_dir(kStickFactory);
    QCOMPARE(config->FactoryDir(), card_.cardPath(kStickFactory));
    QVERIFY(config->PlayUSBFile());

    config->set_factory_dir(QString());
    QCOMPARE(config->FactoryDir(), card_.cardPath(kFlashFactory));
    QVERIFY(!config->PlayUSBFile());
}

// The stick monitor's thread switches the folder while the GUI thread reads
// it: every read must be one of the whole values.
void TestAppConfig::factoryDirReadsWholeValuesAcrossThreads() {
    VAppConfig* config = VAppConfig::instance();
    const QString flash = card_.cardPath(kFlashFactory), stick = card_.cardPath(kStickFactory);
    QAtomicInt done(0);
    // The lambda uses this function's locals by reference, so the function must not return before
    // wait() has seen the thread end.
    QThread* writer = QThread::create([&] {
        MessageCapture quiet;
        for (int i = 0; i < 20000; ++i)
            config->set_factory_dir(i % 2 ? kStickFactory : QString());
        // The last pass of the loop, i = 19999, is odd and leaves the stick's folder set. This
        // puts the flash folder back, as the final comparison expects.
        config->set_factory_dir(QString());
        done.storeRelease(1);
    });
    writer->start();
    // Counted instead of checked inside the loop: a failing QVERIFY returns at once, while the
    // writer still uses the locals.
    int bad = 0;
    while (!done.loadAcquire()) {
        const QString dir = config->FactoryDir();
        if (dir != flash && dir != stick)
            ++bad;
    }
    writer->wait();
    delete writer;
    QCOMPARE(bad, 0);
    QCOMPARE(config->FactoryDir(), flash);
}

void TestAppConfig::brightFile_data() {
    QTest::addColumn<bool>("stick_has_file");
    QTest::addColumn<bool>("flash_has_file");
    QTest::addColumn<QString>("expected");
    QTest::newRow("stick and flash") << true << true << kStickBright;
    QTest::newRow("stick only") << true << false << kStickBright;
    QTest::newRow("flash only") << false << true << kFlashBright;
    QTest::newRow("neither") << false << false << kFlashBright;
}

void TestAppConfig::brightFile() {
    QFETCH(bool, stick_has_file);
    QFETCH(bool, flash_has_file);
    QFETCH(QString, expected);
    // WriteFile() makes no folders, and the rows share one card root, so files left by the row
    // before are removed first.
    QDir().mkpath(card_.cardPath(kStickFactory));
    QFile::remove(card_.cardPath(kStickBright));
    QFile::remove(card_.cardPath(kFlashBright));
    if (stick_has_file)
        QVERIFY(WriteFile(card_.cardPath(kStickBright), "stick"));
    if (flash_has_file)
        QVERIFY(WriteFile(card_.cardPath(kFlashBright), "flash"));
    // The instance is the same for all rows, so the answer must follow the files present now and
    // not a remembered choice.
    QCOMPARE(VAppConfig::instance()->BrightFile(), card_.cardPath(expected));
}

void TestAppConfig::digestEqualsMd5sum_data() {
    QTest::addColumn<int>("size");
    // 64 bytes is one MD5 block, and the last size, 5242897 bytes, leaves 17 over a whole number
    // of blocks. The sizes next to 1024 and 8192 would show slips at the edge of a read buffer.
    for (int size : {0, 1, 64, 1024, 1025, 8191, 8192, 8193, 5 * 1024 * 1024 + 17})
        QTest::addRow("%d bytes", size) << size;
}

void TestAppConfig::digestEqualsMd5sum() {
    QFETCH(int, size);
    QByteArray data(size, Qt::Uninitialized);
    QRandomGenerator rng(quint32(size) + 1);
    for (char& c : data)
        c = char(rng.bounded(256));
    const QString path = files_.filePath(QStringLiteral("random-%1").arg(size));
    QVERIFY(WriteFile(path, data));

    const QByteArray expected = Md5sum(path);
    // Md5sum() returns an empty array on failure; this stops the test there instead of blaming the
    // digest.
    QCOMPARE(expected.size(), 32);
    VMD5 md5;
    const char* digest = md5.digestFile(QFile::encodeName(path).constData());
    QVERIFY(digest);
    QCOMPARE(QByteArray(digest), expected);
    if (size == 0)
        QCOMPARE(QByteArray(digest), QByteArray("d41d8cd98f00b204e9800998ecf8427e"));
}

void TestAppConfig::digestOfMissingFile() {
    const QByteArray path = QFile::encodeName(files_.filePath("missing"));
    VMD5 md5;
    // Both captures start before the call, because a missing file is reported on standard output
    // and as a Qt message.
    MessageCapture messages;
    StdoutCapture out;
    QVERIFY(!md5.digestFile(path.constData()));
    QCOMPARE(out.take(), "[" + path + "] can't be opened\n");
    QVERIFY(messages.contains("not exists file = [" + QString::fromUtf8(path) + "]"));
}

// A read that fails part-way is a failure, not the digest of what was read
// (a folder opens but every read of it fails).
void TestAppConfig::digestFailsOnReadError() {
    VMD5 md5;
    QVERIFY(!md5.digestFile(QFile::encodeName(files_.path()).constData()));
}

void TestAppConfig::isSameFile_data() {
    QTest::addColumn<QByteArray>("a");
    QTest::addColumn<QByteArray>("b");  // "=" names the same file as a, empty: missing
    QTest::addColumn<bool>("same");
    QTest::addColumn<bool>("logs_digests");
    const QByteArray page(3000, 'x');
    // The write below detaches this copy, so page keeps its bytes. Both stay 3000 bytes long, so
    // the sizes cannot tell them apart.
    QByteArray other = page;
    other[1500] = 'y';
    QTest::newRow("itself") << page << QByteArray("=") << true << false;
    QTest::newRow("equal copies") << page << page << true << false;
    QTest::newRow("one byte differs") << page << other << false << true;
    QTest::newRow("second missing") << page << QByteArray() << false << false;
    // QByteArray("") is empty but not null, so isSameFile() writes a file for it; the null array
    // in the row above leaves the second file out.
    QTest::newRow("empty files") << QByteArray("") << QByteArray("") << true << false;
}

void TestAppConfig::isSameFile() {
    QFETCH(QByteArray, a);
    QFETCH(QByteArray, b);
    QFETCH(bool, same);
    QFETCH(bool, logs_digests);
    QTemporaryDir dir;
    const QString path_a = dir.filePath("a");
    QString path_b = dir.filePath("b");
    QVERIFY(WriteFile(path_a, a));
    if (b == "=")
        path_b = path_a;
    else if (!b.isNull())
        QVERIFY(WriteFile(path_b, b));

    MessageCapture messages;
    QCOMPARE(VAppConfig::instance()->IsSameFile(path_a, path_b), same);
    if (logs_digests) {
        QVERIFY(messages.contains(QStringLiteral("f1 = [%1], md51 = [").arg(path_a)));
        QVERIFY(messages.contains(QStringLiteral("f2 = [%1], md52 = [").arg(path_b)));
    } else {
        // digestFile() logs a missing file, so silence in the "second missing" row shows that
        // IsSameFile() decided without asking it for that file.
        QVERIFY2(messages.messages().isEmpty(), qPrintable(messages.messages().join('\n')));
    }
}

QTEST_GUILESS_MAIN(TestAppConfig)
#include "tst_appconfig.moc"
