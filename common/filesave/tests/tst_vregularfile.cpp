// Reading only regular files: what else a path may name is refused at once
// with words for it, and a file past the limit is refused from its size.
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <sys/types.h>
#include <unistd.h>

#include "vl/file/vregularfile.h"

// Runs a table of paths through the reader: each row gives a kind of path, a size limit, and the
// status and reason expected. For each row the test builds that path in a fresh temporary folder,
// calls Read with the limit, then Open without one, and holds both to the same row. What Read
// answered decides which checks follow, as only a file refused for its size is expected to fare
// differently in Open.
class TstVRegularFile : public QObject {
    Q_OBJECT

private slots:
    void reads_data();
    void reads();
};

void TstVRegularFile::reads_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<qint64>("limit");
    QTest::addColumn<int>("status");
    QTest::addColumn<QString>("reason");
    using S = Vl::VRegularFile::Status;
    const qint64 any = Vl::VRegularFile::kAnySize;
    QTest::newRow("a file") << "file" << any << int(S::kRead) << "";
    QTest::newRow("a file at the limit") << "file" << qint64(10) << int(S::kRead) << "";
    QTest::newRow("a file past the limit")
        << "file" << qint64(9) << int(S::kTooLarge) << "10 bytes, more than the 9 allowed";
    QTest::newRow("an empty file") << "empty" << qint64(0) << int(S::kRead) << "";
    // No branch in reads() makes this kind, so path stays at "doc", which was never created.
    QTest::newRow("nothing") << "missing" << any << int(S::kMissing) << "No such file or directory";
    QTest::newRow("a FIFO") << "fifo" << any << int(S::kNotRegular) << "not a regular file (a FIFO)";
    QTest::newRow("a folder") << "folder" << any << int(S::kNotRegular) << "not a regular file (a folder)";
    // The path is /dev/zero, which never comes to an end: reading until the end would not return,
    // so the refusal has to come from its type.
    QTest::newRow("a device") << "device" << any << int(S::kNotRegular) << "not a regular file (a device)";
    QTest::newRow("a link to a file") << "link" << any << int(S::kRead) << "";
    QTest::newRow("a link to a FIFO")
        << "fifolink" << any << int(S::kNotRegular) << "not a regular file (a FIFO)";
}

void TstVRegularFile::reads() {
    QFETCH(QString, kind);
    QFETCH(qint64, limit);
    QFETCH(int, status);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // The empty file, the folder and both links are made under this name; the other kinds that
    // exist point path elsewhere below.
    QString path = dir.filePath("doc");
    const QByteArray text = "0123456789";
    auto write = [](const QString& to, const QByteArray& bytes) {
        QFile file(to);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    // A link needs its target too, so both kinds write the ten bytes, but only "file" moves path
    // to them.
    if (kind == "file" || kind == "link")
        QVERIFY(write(dir.filePath("file"), text));
    if (kind == "file")
        path = dir.filePath("file");
    else if (kind == "empty")
        QVERIFY(write(path, QByteArray()));
    else if (kind == "fifo" || kind == "fifolink")
        // No writer ever comes: a reader that waited for one would hang here.
        QCOMPARE(::mkfifo(QFile::encodeName(dir.filePath("fifo")).constData(), 0600), 0);
    else if (kind == "folder")
        QVERIFY(QDir(dir.path()).mkdir("doc"));
    else if (kind == "device")
        path = "/dev/zero";
    if (kind == "fifo")
        path = dir.filePath("fifo");
    if (kind == "link")
        QVERIFY(QFile::link(dir.filePath("file"), path));
    if (kind == "fifolink")
        QVERIFY(QFile::link(dir.filePath("fifo"), path));

    // Filled beforehand, so the isEmpty() check on a refusal shows that Read cleared it; likewise
    // size starts at -1, which no file has.
    QByteArray bytes = "left over";
    QString why;
    qint64 size = -1;
    const Vl::VRegularFile::Status got = Vl::VRegularFile::Read(path, limit, &bytes, &why, &size);
    QCOMPARE(int(got), status);
    if (got == Vl::VRegularFile::Status::kRead) {
        QCOMPARE(bytes, kind == "empty" ? QByteArray() : text);
        QCOMPARE(size, qint64(bytes.size()));
    } else {
        QVERIFY(bytes.isEmpty());
        QCOMPARE(why, reason);
    }
    // The refusal still reports the real size: 10, though the limit was 9.
    if (got == Vl::VRegularFile::Status::kTooLarge)
        QCOMPARE(size, qint64(text.size()));

    // Opened for a reader of its own (a picture's): the same refusals, at
    // once; a regular file of any size opens and reads whole.
    QFile opened;
    // Read's words must not linger here, or they would pass for Open's in the comparison below.
    why.clear();
    const Vl::VRegularFile::Status open = Vl::VRegularFile::Open(path, &opened, &why);
    // Open takes no limit, so the ten-byte file that Read refused at 9 opens here.
    if (got == Vl::VRegularFile::Status::kTooLarge) {
        QCOMPARE(int(open), int(Vl::VRegularFile::Status::kRead));
    } else {
        QCOMPARE(int(open), status);
        QCOMPARE(why, reason);
    }
    QCOMPARE(opened.isOpen(), open == Vl::VRegularFile::Status::kRead);
    // Reading from where Open left the file must give all its bytes, so Open may not leave it part
    // way in.
    if (opened.isOpen())
        QCOMPARE(opened.readAll(), kind == "empty" ? QByteArray() : text);
}

QTEST_GUILESS_MAIN(TstVRegularFile)
#include "tst_vregularfile.moc"
