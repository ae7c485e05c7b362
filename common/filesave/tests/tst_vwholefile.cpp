// The whole-file writer on a file system that really fails: every failure
// leaves the old file as it was, no temporary file behind, and the system's
// reason.
#include <sys/mount.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QTemporaryDir>
#include <QtTest>

#include "smallfs.h"
#include "vl/file/vwholefile.h"

namespace {

const QByteArray kOld = "the file as it was\n";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

}  // namespace

class TstVWholeFile : public QObject {
    Q_OBJECT

private slots:
    void init();
    void cleanup() { fs_.Unmount(); }
    void replacesTheFileWhole();
    void failureLeavesTheOldFile_data();
    void failureLeavesTheOldFile();

private:
    bool Prepare(const QString& how);

    QTemporaryDir top_;
    VlTest::SmallFs fs_;
    QString path_;
};

void TstVWholeFile::init() {
    QString why;
    if (!fs_.Mount(top_.filePath(QStringLiteral("fs")), 256 * 1024, &why))
        QSKIP(qPrintable(why));
    path_ = fs_.dir() + QStringLiteral("/demo.qvx");
    QFile old(path_);
    QVERIFY(old.open(QIODevice::WriteOnly) && old.write(kOld) == kOld.size());
    old.close();
    QVERIFY(old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup));
}

void TstVWholeFile::replacesTheFileWhole() {
    const QByteArray bytes(100 * 1024, 'x');
    QString reason;
    QVERIFY2(Vl::VWholeFile::Save(path_, bytes, &reason), qPrintable(reason));
    QCOMPARE(ReadAll(path_), bytes);
    // The new file keeps the old one's mode.
    QCOMPARE(QFile(path_).permissions() & (QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup |
                                           QFile::WriteGroup | QFile::ReadOther),
             QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup);
    QCOMPARE(QDir(fs_.dir()).entryList(QDir::Files | QDir::Hidden), QStringList{QStringLiteral("demo.qvx")});
}

void TstVWholeFile::failureLeavesTheOldFile_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<int>("size");
    QTest::addColumn<QString>("kind");  // bytes in one write, a stream of small ones, a picture
    QTest::addColumn<QString>("reason");
    const QString full = QStringLiteral("No space left on device");
    const QString readOnly = QStringLiteral("Read-only file system");
    // No inode left: the temporary file cannot be made.
    QTest::newRow("full at open") << "inodes" << 100 << "bytes" << full;
    // More than the device buffers: the write itself fails.
    QTest::newRow("full at write") << "fill" << 64 * 1024 << "bytes" << full;
    // Small enough to sit in the buffer until the end.
    QTest::newRow("full at close") << "fill" << 100 << "bytes" << full;
    // The disk takes part of the buffer at the end, without an error.
    QTest::newRow("full at close, part fits") << "fill, a page left" << 12 * 1024 << "bytes" << full;
    // Many small writes, as a stream writer on Device() makes them.
    QTest::newRow("full, streamed") << "fill" << 40 * 1024 << "stream" << full;
    // A small PNG, as previews and page images are.
    QTest::newRow("full, picture") << "fill" << 16 << "picture" << full;
    QTest::newRow("read-only") << "readonly" << 100 << "bytes" << readOnly;
    QTest::newRow("no folder") << "nofolder" << 100 << "bytes" << QStringLiteral("No such file or directory");
}

bool TstVWholeFile::Prepare(const QString& how) {
    if (how == QLatin1String("fill"))
        return fs_.Fill();
    if (how == QLatin1String("fill, a page left"))
        return fs_.Fill(4096);
    if (how == QLatin1String("readonly"))
        return fs_.ReadOnly();
    if (how == QLatin1String("nofolder")) {
        path_ = fs_.dir() + QStringLiteral("/gone/demo.qvx");
        return true;
    }
    // tmpfs takes a lower inode count as long as it is not below what is
    // used; the root folder and the old file use two.
    if (::mount(nullptr, QFile::encodeName(fs_.dir()).constData(), nullptr, MS_REMOUNT, "nr_inodes=2") != 0)
        return false;
    QFile probe(fs_.dir() + QStringLiteral("/probe"));
    return !probe.open(QIODevice::WriteOnly);
}

void TstVWholeFile::failureLeavesTheOldFile() {
    QFETCH(QString, how);
    QFETCH(int, size);
    QFETCH(QString, kind);
    QFETCH(QString, reason);
    QVERIFY(Prepare(how));
    const QStringList before = QDir(fs_.dir()).entryList(QDir::Files | QDir::Hidden);

    const QByteArray bytes(size, 'n');
    bool ok = false;
    QString why;
    if (kind == QLatin1String("picture")) {
        QImage picture(size, size, QImage::Format_RGB32);
        picture.fill(Qt::red);
        ok = Vl::VWholeFile::SaveImage(path_, picture, "PNG", &why);
    } else if (kind == QLatin1String("stream")) {
        Vl::VWholeFile file(path_);
        ok = file.Open(QIODevice::WriteOnly | QIODevice::Text);
        for (int at = 0; ok && at < bytes.size(); at += 10)
            file.Device()->write(bytes.mid(at, 10));
        ok = ok && file.Commit();
        why = file.Reason();
    } else {
        ok = Vl::VWholeFile::Save(path_, bytes, &why);
    }

    QVERIFY(!ok);
    QCOMPARE(why, reason);
    QCOMPARE(ReadAll(fs_.dir() + QStringLiteral("/demo.qvx")), kOld);
    QCOMPARE(QDir(fs_.dir()).entryList(QDir::Files | QDir::Hidden), before);
}

QTEST_GUILESS_MAIN(TstVWholeFile)
#include "tst_vwholefile.moc"
