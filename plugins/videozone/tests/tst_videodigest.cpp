// File digests against the system's md5sum around the read-block edges,
// files that cannot be read, the worker thread's order and cache, and
// quitting while a large file is digested.
#include <QtTest>

#include <QDir>
#include <QElapsedTimer>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>

#include "vappconfig.h"
#include "vfilemd5.h"
#include "videodigests.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranscoder.h"

using namespace Vl::Videozone;

class VideoDigestTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void matchesMd5sum_data();
    void matchesMd5sum();
    void unreadable_data();
    void unreadable();
    void threadReportsInOrder();
    void threadWithNoPaths();
    void quitStopsDigest();

private:
    QString MakeFile(const QString& name, int size);

    QTemporaryDir app_;
};

void VideoDigestTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toUtf8());
}

QString VideoDigestTest::MakeFile(const QString& name, int size) {
    QByteArray bytes(size, '\0');
    QRandomGenerator generator(size);
    for (char& b : bytes)
        b = char(generator.generate());
    QFile f(app_.filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
    return f.fileName();
}

void VideoDigestTest::matchesMd5sum_data() {
    QTest::addColumn<int>("size");
    for (int size : {0, 1, 64, 1023, 1024, 1025, 3 * 1024 + 7})
        QTest::newRow(qPrintable(QString::number(size))) << size;
}

void VideoDigestTest::matchesMd5sum() {
    QFETCH(int, size);
    const QString path = MakeFile(QString("f%1.bin").arg(size), size);
    QProcess md5sum;
    md5sum.start("md5sum", {path});
    QVERIFY(md5sum.waitForFinished(10000));
    const QString expected = QString::fromLatin1(md5sum.readAllStandardOutput().left(32));
    QCOMPARE(VFileMd5().DigestFile(path), expected);
}

void VideoDigestTest::unreadable_data() {
    QTest::addColumn<QString>("path");
    QTest::newRow("missing") << "/nonexistent/clip.avi";
    QTest::newRow("folder") << "FOLDER";
    QTest::newRow("empty path") << "";
}

void VideoDigestTest::unreadable() {
    QFETCH(QString, path);
    if (path == "FOLDER")
        path = app_.path();
    VFileMd5 md5;
    // A digest of an earlier file must not linger.
    md5.DigestFile(MakeFile("before.bin", 10));
    QCOMPARE(md5.DigestFile(path), QString("ero"));
}

void VideoDigestTest::threadReportsInOrder() {
    const QString a = MakeFile("a.bin", 2000);
    const QString b = MakeFile("b.bin", 5);
    vvideomd5thread thread;
    QSignalSpy ends(&thread, &vvideomd5thread::ThreadEnd);
    QSignalSpy done(&thread, &vvideomd5thread::runend);
    thread.OnVideoMd5FileNameS({a, "/nonexistent/x.avi", b, a});
    thread.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(ends.size(), 4);
    const QString da = VFileMd5().DigestFile(a);
    QCOMPARE(ends[0], (QList<QVariant>{a, da}));
    QCOMPARE(ends[1], (QList<QVariant>{"/nonexistent/x.avi", "ero"}));
    QCOMPARE(ends[2][1].toString(), VFileMd5().DigestFile(b));
    QCOMPARE(ends[3], ends[0]);
    QSettings cache(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat);
    QCOMPARE(cache.value("VIDEOFILEMD5VALUE/" + a).toString(), da);
    QCOMPARE(cache.value("VIDEOFILEMD5VALUE//nonexistent/x.avi").toString(), QString("ero"));
}

void VideoDigestTest::threadWithNoPaths() {
    vvideomd5thread thread;
    QSignalSpy ends(&thread, &vvideomd5thread::ThreadEnd);
    QSignalSpy done(&thread, &vvideomd5thread::runend);
    thread.start();
    QVERIFY(done.wait(10000));
    QCOMPARE(ends.size(), 0);
    QCOMPARE(done.size(), 1);
}

namespace {

// True while this process holds path open (the digest is reading it).
bool OpenHere(const QString& path) {
    const QDir fds(QStringLiteral("/proc/self/fd"));
    for (const QFileInfo& fd : fds.entryInfoList(QDir::AllEntries | QDir::System | QDir::NoDotAndDotDot))
        if (fd.symLinkTarget() == path)
            return true;
    return false;
}

// Bytes this process has read so far, from files and elsewhere.
qint64 BytesRead() {
    QFile io(QStringLiteral("/proc/self/io"));
    if (!io.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : io.readAll().split('\n'))
        if (line.startsWith("rchar:"))
            return line.mid(6).trimmed().toLongLong();
    return -1;
}

}  // namespace

void VideoDigestTest::quitStopsDigest() {
    // A sparse file: seconds of digest, no disk. The file as a user adds it.
    const QString big = QFileInfo(app_.filePath("big.avi")).absoluteFilePath();
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::WriteOnly));
        QVERIFY(f.resize(qint64(3) << 30));
    }
    Vl::Videozone::Videozone plugin;
    std::unique_ptr<Vl::VNode> area(plugin.Create());
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", big);
    plugin.transcoder()->digests()->StartMissing(area.get());
    QTRY_VERIFY_WITH_TIMEOUT(OpenHere(big), 10000);

    // Quit: the host shuts its plug-ins down. The digest stops where it
    // is, far from the file's end, however slowly a loaded machine reads.
    QElapsedTimer quit;
    quit.start();
    const qint64 read_before = BytesRead();
    plugin.Shutdown();
    const qint64 read = BytesRead() - read_before;
    qInfo("quit while digesting a 3 GiB file: %lld ms, %lld MiB read meanwhile", quit.elapsed(), read >> 20);
    QVERIFY2(read < qint64(1) << 30, qPrintable(QString("%1 MiB read while quitting").arg(read >> 20)));
    QVERIFY(!OpenHere(big));
    // Cut short: no digest anywhere.
    QCOMPARE(item->value("md5Value"), QString());
    QSettings cache(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat);
    QVERIFY(!cache.contains("VIDEOFILEMD5VALUE/" + big));

    // Asked again (a send does), the digest is made.
    {
        QFile f(big);
        QVERIFY(f.open(QIODevice::ReadWrite));
        QVERIFY(f.resize(3000));
    }
    plugin.Start(nullptr);
    qRegisterMetaType<Vl::VNode*>();
    QSignalSpy done(plugin.transcoder()->digests(), &Vl::Videozone::VDigests::Done);
    plugin.transcoder()->digests()->StartMissing(area.get());
    QVERIFY(done.wait(10000));
    QCOMPARE(item->value("md5Value"), VFileMd5().DigestFile(big));
    cache.sync();
    QCOMPARE(cache.value("VIDEOFILEMD5VALUE/" + big).toString(), item->value("md5Value"));
}

QTEST_MAIN(VideoDigestTest)
#include "tst_videodigest.moc"
