// The whole-file writer on a file system that really fails: every failure
// leaves the old file as it was, no temporary file behind, and the system's
// reason.
#include <sys/mount.h>
#include <sys/stat.h>
#include <errno.h>
#include <limits.h>
#include <string.h>
#include <unistd.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include "leftovers.h"
#include "smallfs.h"
#include "stoppedatrename.h"
#include "vl/file/vwholefile.h"

namespace {

const QByteArray kOld = "the file as it was\n";

QByteArray ReadAll(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// The paths below `top` that a second run of this program, doing the saves
// of `probe` there, synced, in order, as many times as it synced them. The
// calls are seen through the sync-logging library, preloaded into it.
QStringList Synced(const QString& probe, const QString& top) {
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("sync.log"));
    QProcess saves;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("LD_PRELOAD"),
               qEnvironmentVariable("VL_LIB_DIR") + QStringLiteral("/libvlfsynclog.so"));
    env.insert(QStringLiteral("VL_FSYNC_LOG"), log);
    saves.setProcessEnvironment(env);
    saves.start(QCoreApplication::applicationFilePath(), {probe, top});
    if (!saves.waitForFinished(30000) || saves.exitStatus() != QProcess::NormalExit || saves.exitCode() != 0)
        return {QStringLiteral("<the saves failed>")};
    QFile file(log);
    if (!file.open(QIODevice::ReadOnly))
        return {QStringLiteral("<no log>")};
    QStringList synced;
    for (const QByteArray& line : file.readAll().split('\n')) {
        const QList<QByteArray> f = line.split('\t');
        if (f.size() >= 4 && f[2] == "fsync")
            synced << QDir(top).relativeFilePath(QString::fromLocal8Bit(f[3]));
    }
    return synced;
}

// Makes the records in `records` that name the file at path name it by
// the inode number the file there has now: what they hold once the file
// system has given a freed number to the next file made.
bool GiveInode(const QString& records, const QString& path) {
    struct stat st {};
    if (::stat(QFile::encodeName(path).constData(), &st) != 0)
        return false;
    bool given = false;
    for (const QString& name : QDir(records).entryList(QDir::Files | QDir::Hidden)) {
        QFile record(QDir(records).filePath(name));
        if (!record.open(QIODevice::ReadOnly))
            return false;
        QList<QByteArray> lines = record.readAll().split('\n');
        record.close();
        for (QByteArray& line : lines) {
            QList<QByteArray> f = line.split(' ');
            if (f.size() < 5 || f[0] != "f" ||
                QByteArray::fromPercentEncoding(f.last()) != QFile::encodeName(path))
                continue;
            f[2] = QByteArray::number(quint64(st.st_ino));
            line = f.join(' ');
            given = true;
        }
        if (!record.open(QIODevice::WriteOnly | QIODevice::Truncate) || record.write(lines.join('\n')) < 0)
            return false;
    }
    return given;
}

}  // namespace

class TstVWholeFile : public QObject {
    Q_OBJECT

private slots:
    void cleanup() { fs_.Unmount(); }
    void replacesTheFileWhole_data();
    void replacesTheFileWhole();
    void failureLeavesTheOldFile_data();
    void failureLeavesTheOldFile();
    void makeFoldersSaysWhichFailed_data();
    void makeFoldersSaysWhichFailed();
    void scratchFolderIsNotSynced();
    void oneSaveSyncsItsFileOnce();
    void leftoversOnlyWhatTheWriterMade_data();
    void leftoversOnlyWhatTheWriterMade();
    void recordCutAsItIsRewritten();
    void folderRemovalCutShort();
    void probeLeavesWhatItFinds_data();
    void probeLeavesWhatItFinds();
    void modeAndOwner_data();
    void modeAndOwner();
    void namesUpToTheLimit_data();
    void namesUpToTheLimit();

private:
    // The small file system with the old file on it; false, with why, when
    // it cannot be had.
    bool MountWithOld(QString* why);
    bool Prepare(const QString& how);

    QTemporaryDir top_;
    VlTest::SmallFs fs_;
    QString path_;
};

bool TstVWholeFile::MountWithOld(QString* why) {
    if (!fs_.Mount(top_.filePath(QStringLiteral("fs")), 256 * 1024, why))
        return false;
    path_ = fs_.dir() + QStringLiteral("/demo.qvx");
    QFile old(path_);
    if (!old.open(QIODevice::WriteOnly) || old.write(kOld) != kOld.size() || !old.flush() ||
        !old.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ReadGroup)) {
        *why = QStringLiteral("cannot write %1: %2").arg(path_, old.errorString());
        return false;
    }
    return true;
}

void TstVWholeFile::replacesTheFileWhole_data() {
    QTest::addColumn<bool>("scratch");
    QTest::newRow("synced") << false;
    QTest::newRow("scratch") << true;
}

void TstVWholeFile::replacesTheFileWhole() {
    QFETCH(bool, scratch);
    QString why;
    if (!MountWithOld(&why))
        QSKIP(qPrintable(why));
    std::unique_ptr<Vl::VWholeFile::ScratchFolder> scope;
    if (scratch)
        scope.reset(new Vl::VWholeFile::ScratchFolder(fs_.dir()));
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
    QTest::addColumn<bool>("scratch");  // in a scratch folder: not synced, but as whole
    const QString full = QStringLiteral("No space left on device");
    const QString readOnly = QStringLiteral("Read-only file system");
    const struct {
        const char* name;
        const char* how;
        int size;
        const char* kind;
        QString reason;
    } rows[] = {
        // No inode left: the temporary file cannot be made.
        {"full at open", "inodes", 100, "bytes", full},
        // More than the device buffers: the write itself fails.
        {"full at write", "fill", 64 * 1024, "bytes", full},
        // Small enough to sit in the buffer until the end.
        {"full at close", "fill", 100, "bytes", full},
        // The disk takes part of the buffer at the end, without an error.
        {"full at close, part fits", "fill, a page left", 12 * 1024, "bytes", full},
        // Many small writes, as a stream writer on Device() makes them.
        {"full, streamed", "fill", 40 * 1024, "stream", full},
        // A small PNG, as previews and page images are.
        {"full, picture", "fill", 16, "picture", full},
        // Room for part of the file: the disk takes a short write first, which
        // comes without a reason of its own.
        {"partly full, one write", "part", 64 * 1024, "bytes", full},
        {"partly full, streamed", "part", 40 * 1024, "stream", full},
        {"read-only", "readonly", 100, "bytes", readOnly},
        {"no folder", "nofolder", 100, "bytes", QStringLiteral("No such file or directory")},
    };
    for (const bool scratch : {false, true})
        for (const auto& row : rows)
            QTest::newRow(qPrintable(QString::fromLatin1(row.name) + (scratch ? ", scratch" : "")))
                << row.how << row.size << row.kind << row.reason << scratch;
}

bool TstVWholeFile::Prepare(const QString& how) {
    if (how == QLatin1String("fill"))
        return fs_.Fill();
    if (how == QLatin1String("fill, a page left"))
        return fs_.Fill(4096);
    if (how == QLatin1String("part"))
        return fs_.Fill(10 * 1024);
    if (how == QLatin1String("readonly"))
        return fs_.ReadOnly();
    if (how == QLatin1String("nofolder")) {
        path_ = fs_.dir() + QStringLiteral("/gone/demo.qvx");
        return true;
    }
    if (how.isEmpty())
        return true;
    if (how == QLatin1String("one inode left"))
        return ::mount(nullptr, QFile::encodeName(fs_.dir()).constData(), nullptr, MS_REMOUNT,
                       "nr_inodes=3") == 0;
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
    QFETCH(bool, scratch);
    QString mounted;
    if (!MountWithOld(&mounted))
        QSKIP(qPrintable(mounted));
    QVERIFY(Prepare(how));
    std::unique_ptr<Vl::VWholeFile::ScratchFolder> scope;
    if (scratch)
        scope.reset(new Vl::VWholeFile::ScratchFolder(QFileInfo(path_).path()));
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

// The folders a writer makes, outermost first, each noted once it is there;
// a failure names the folder that could not be made.
void TstVWholeFile::makeFoldersSaysWhichFailed_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("dir");  // below the small file system
    QTest::addColumn<QStringList>("made");
    QTest::addColumn<QString>("failed");
    QTest::addColumn<QString>("reason");
    const QStringList none;
    const QString not_dir = QStringLiteral("Not a directory");
    QTest::newRow("there") << QString() << QString() << none << QString() << QString();
    QTest::newRow("two missing") << QString() << "a/b" << QStringList{"a", "a/b"} << QString() << QString();
    QTest::newRow("read-only") << "readonly"
                               << "a/b" << none << "a"
                               << "Read-only file system";
    QTest::newRow("room for one") << "one inode left"
                                  << "a/b" << QStringList{"a"} << "a/b"
                                  << "No space left on device";
    QTest::newRow("under a file") << QString() << "demo.qvx/a" << none << "demo.qvx/a" << not_dir;
    QTest::newRow("a file") << QString() << "demo.qvx" << none << "demo.qvx" << not_dir;
}

void TstVWholeFile::makeFoldersSaysWhichFailed() {
    QFETCH(QString, how);
    QFETCH(QString, dir);
    QFETCH(QStringList, made);
    QFETCH(QString, failed);
    QFETCH(QString, reason);
    QString mounted;
    if (!MountWithOld(&mounted))
        QSKIP(qPrintable(mounted));
    QVERIFY(Prepare(how));
    const QDir top(fs_.dir());
    QStringList were_made;
    QString why, where;
    const bool ok = Vl::MakeFolders(top.filePath(dir), &were_made, &why, &where);
    for (QString& folder : were_made)
        folder = top.relativeFilePath(folder);
    QCOMPARE(were_made, made);
    QCOMPARE(ok, failed.isEmpty());
    QCOMPARE(why, reason);
    QCOMPARE(where.isEmpty() ? QString() : top.relativeFilePath(where), failed);
    for (const QString& folder : made)
        QVERIFY(QFileInfo(top.filePath(folder)).isDir());
}

// Files in a scratch folder skip both syncs; one beside it (whose name only
// starts like it) and one saved after the scope keep theirs.
void TstVWholeFile::scratchFolderIsNotSynced() {
    QTemporaryDir dir;
    QStringList synced = Synced(QStringLiteral("--scratch-probe"), dir.path());
    synced.removeDuplicates();
    synced.sort();
    // The temporary files are synced under names of their own: only the
    // folders say which saves synced.
    const QStringList folders = synced.filter(QRegularExpression(QStringLiteral("^[^/]*$")));
    QCOMPARE(folders, (QStringList{QStringLiteral("after"), QStringLiteral("send2")}));
    QVERIFY2(synced.filter(QStringLiteral("send/")).isEmpty(), qPrintable(synced.join(QLatin1Char(' '))));
    for (const char* name : {"send/a.png", "send2/b.png", "after/c.png"})
        QCOMPARE(ReadAll(dir.filePath(QLatin1String(name))), QByteArray(name));
}

// A save syncs its file once, where a failure is seen, and then its folder:
// each sync costs a save or a send a good part of its time.
void TstVWholeFile::oneSaveSyncsItsFileOnce() {
    QTemporaryDir dir;
    const QStringList synced = Synced(QStringLiteral("--two-saves"), dir.path());
    // Each save writes a temporary file of its own (named or not yet).
    const QStringList files = synced.filter(QRegularExpression(QStringLiteral("^one/.")));
    QCOMPARE(files.size(), 2);
    QCOMPARE(QSet<QString>(files.begin(), files.end()).size(), 2);
    QCOMPARE(synced.count(QStringLiteral("one")), 2);
    QCOMPARE(ReadAll(dir.filePath(QStringLiteral("one/a.qvx"))), QByteArray("second"));
}

void TstVWholeFile::leftoversOnlyWhatTheWriterMade_data() {
    QTest::addColumn<bool>("folder");    // a VTempFolder's, or a save's file
    QTest::addColumn<QString>("after");  // what became of the writer and of what it left
    QTest::addColumn<bool>("removed");
    for (const bool folder : {false, true}) {
        const QString kind = folder ? QStringLiteral("work folder, ") : QStringLiteral("save, ");
        QTest::newRow(qPrintable(kind + QStringLiteral("killed"))) << folder << "killed" << true;
        QTest::newRow(qPrintable(kind + QStringLiteral("at work"))) << folder << "at work" << false;
        QTest::newRow(qPrintable(kind + QStringLiteral("killed, then another in its place")))
            << folder << "replaced" << false;
    }
    // The user removed it and saved a file of their own under its name,
    // which the file system gave the freed inode number (ext4 does).
    QTest::newRow("save, killed, then the user's file with its inode number") << false << "reused" << false;
    QTest::newRow("work folder, killed, its mark gone") << true << "unmarked" << false;
    // Its removal was cut short after the mark, the last of its files.
    QTest::newRow("work folder, killed, emptied") << true << "emptied" << true;
}

// A writer killed before its rename: what its record names goes, as long
// as it is still the file or folder it made, and no one holds it. Files and
// folders of the user's own stay whatever their names.
void TstVWholeFile::leftoversOnlyWhatTheWriterMade() {
    QFETCH(bool, folder);
    QFETCH(QString, after);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString records = dir.filePath(QStringLiteral("records"));
    const QString work = dir.filePath(QStringLiteral("work"));
    QVERIFY(QDir().mkpath(work));
    const QStringList users{QStringLiteral("report.vltmp-final1"),
                            QStringLiteral("photos.vltmp-2024ab/photo.jpg"),
                            QStringLiteral("demo.qvx.vltmp-Ab12Cd"),
                            QStringLiteral("usb.vltmp-AbCd12/") + QLatin1String(Vl::VTempFolder::kMark),
                            QStringLiteral("usb.vltmp-AbCd12/config.qvx")};
    for (const QString& name : users) {
        QVERIFY(QDir(work).mkpath(QFileInfo(name).path()));
        QVERIFY(Vl::VWholeFile::Save(QDir(work).filePath(name), name.toUtf8()));
    }
    QVERIFY(Vl::VWholeFile::Save(QDir(work).filePath(QStringLiteral("demo.qvx")), kOld));
    QStringList before = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);

    VlTest::StoppedAtRename writer;
    QString why;
    const QString target = QDir(work).filePath(folder ? QStringLiteral("usb") : QStringLiteral("demo.qvx"));
    QVERIFY2(
        writer.Start(
            QCoreApplication::applicationFilePath(),
            {folder ? QStringLiteral("--killed-folder") : QStringLiteral("--killed-save"), records, target},
            [](const QString& name) {
                return name.endsWith(QLatin1String("demo.qvx")) || name.endsWith(QLatin1String("config.qvx"));
            },
            &why),
        qPrintable(why));
    QStringList left = QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    for (const QString& name : before)
        left.removeOne(name);
    QCOMPARE(left.size(), 1);
    const QString leftover = QDir(work).filePath(left.first());
    if (after != QLatin1String("at work"))
        writer.Kill();
    if (after == QLatin1String("replaced")) {
        // Moved away by the user, and something else put in its place.
        QVERIFY(QFile::rename(leftover, leftover + QStringLiteral(".kept")));
        if (folder)
            QVERIFY(QDir().mkpath(leftover));
        else
            QVERIFY(Vl::VWholeFile::Save(leftover, "the user's own"));
        before << left.first() + QStringLiteral(".kept");
    }
    if (after == QLatin1String("unmarked"))
        QVERIFY(QFile::remove(QDir(leftover).filePath(QLatin1String(Vl::VTempFolder::kMark))));
    if (after == QLatin1String("emptied"))
        for (const QString& name : QDir(leftover).entryList(QDir::Files | QDir::Hidden))
            QVERIFY(QFile::remove(QDir(leftover).filePath(name)));
    if (after == QLatin1String("reused")) {
        QVERIFY(QFile::remove(leftover));
        QFile own(leftover);
        QVERIFY(own.open(QIODevice::WriteOnly) && own.write("the user's own") == 14);
        own.close();
        QVERIFY(GiveInode(records, leftover));
    }

    QVERIFY(Vl::VWholeFile::KeepRecordIn(records));
    const QStringList gone = Vl::VWholeFile::RemoveLeftovers();
    if (removed)
        QCOMPARE(gone, QStringList{leftover});
    // In a folder that stays, its own save's temporary file may still go.
    for (const QString& path : gone)
        QVERIFY2(removed || path.startsWith(leftover + QStringLiteral("/config.qvx") +
                                            QLatin1String(Vl::VWholeFile::kTempMark)),
                 qPrintable(path));
    QCOMPARE(gone.isEmpty(), !removed && after != QLatin1String("unmarked"));
    if (!removed)
        before << left.first();
    before.sort();
    QCOMPARE(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDir::Name),
             before);
    for (const QString& name : users)
        QCOMPARE(ReadAll(QDir(work).filePath(name)), name.toUtf8());
    QCOMPARE(ReadAll(QDir(work).filePath(QStringLiteral("demo.qvx"))), kOld);
    if (after == QLatin1String("reused"))
        QCOMPARE(ReadAll(leftover), QByteArray("the user's own"));
    // A dead writer's record goes once nothing it names is left to remove.
    writer.Kill();
    Vl::VWholeFile::RemoveLeftovers();
    QCOMPARE(QDir(records).entryList(QDir::Files | QDir::Hidden).size(), 1);
}

using Call = VlTest::StoppedAtRename::Call;

// Runs this program as a writer (`role`, keeping its record in records/,
// making work/usb), kills it before the at-th call that `counted` takes,
// from 'first' on, until it ends before it; after each kill, the next
// sweep must leave work/ empty.
static void KilledAtEachCall(const QString& role, int first,
                             const std::function<bool(const Call&)>& counted) {
    for (int at = first;; ++at) {
        QTemporaryDir dir;
        const QString records = dir.filePath(QStringLiteral("records"));
        const QString work = dir.filePath(QStringLiteral("work"));
        QVERIFY(QDir().mkpath(work));
        int seen = 0;
        VlTest::StoppedAtRename writer;
        QString why;
        if (!writer.Start(
                QCoreApplication::applicationFilePath(),
                {role, records, QDir(work).filePath(QStringLiteral("usb"))},
                [&](const Call& call) { return counted(call) && ++seen == at; }, &why)) {
            QVERIFY2(why.contains(QLatin1String("ended (0)")) && at > first + 1, qPrintable(why));
            break;
        }
        writer.Kill();
        QVERIFY(Vl::VWholeFile::KeepRecordIn(records));
        Vl::VWholeFile::RemoveLeftovers();
        QVERIFY2(QDir(work).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot).isEmpty(),
                 qPrintable(QStringLiteral("call %1").arg(at)));
    }
}

// A writer that makes a work folder and saves a file in it, killed before
// each write of its record after the first (which names the folder): the
// record still names the folder, which the next sweep removes.
void TstVWholeFile::recordCutAsItIsRewritten() {
    KilledAtEachCall(QStringLiteral("--killed-folder"), 2, [](const Call& call) {
        return call.kind == Call::kWrite && call.path.contains(QLatin1String("/records/"));
    });
}

// A writer that removes its work folder of many files itself, killed
// before each of its removals: the next sweep removes what is left.
void TstVWholeFile::folderRemovalCutShort() {
    KilledAtEachCall(QStringLiteral("--removed-folder"), 1, [](const Call& call) {
        return (call.kind == Call::kUnlink || call.kind == Call::kRmdir) &&
               call.path.contains(QLatin1String("/work/usb"));
    });
}

void TstVWholeFile::probeLeavesWhatItFinds_data() {
    QTest::addColumn<QString>("there");  // what lies at the probed path before
    QTest::newRow("nothing") << QString();
    QTest::newRow("a file of the user's") << QStringLiteral("the user's own\n");
}

// A probe writes as a save would, but only files of its own: whatever lies
// at the path it is given stays as it was.
void TstVWholeFile::probeLeavesWhatItFinds() {
    QFETCH(QString, there);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral(".vl-write-probe"));
    if (!there.isEmpty()) {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write(there.toUtf8()) == there.size());
    }
    QString why;
    QVERIFY2(Vl::VWholeFile::Probe(path, 4096, &why), qPrintable(why));
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             there.isEmpty() ? QStringList() : QStringList{QStringLiteral(".vl-write-probe")});
    if (!there.isEmpty())
        QCOMPARE(ReadAll(path), there.toUtf8());
}

void TstVWholeFile::modeAndOwner_data() {
    QTest::addColumn<int>("mask");  // the process's umask
    QTest::addColumn<int>("old");   // the replaced file's mode; -1: a new file
    QTest::addColumn<int>("mode");
    QTest::newRow("new, umask 077") << 077 << -1 << 0600;
    QTest::newRow("new, umask 022") << 022 << -1 << 0644;
    QTest::newRow("new, umask 002") << 002 << -1 << 0664;
    QTest::newRow("replaced 0600, umask 022") << 022 << 0600 << 0600;
    QTest::newRow("replaced 0664, umask 077") << 077 << 0664 << 0664;
    QTest::newRow("replaced 0755, umask 022") << 022 << 0755 << 0755;
}

// A new file gets what the umask leaves of read and write for all; a
// replaced one keeps its mode, and its owner where the saver may give it.
void TstVWholeFile::modeAndOwner() {
    QFETCH(int, mask);
    QFETCH(int, old);
    QFETCH(int, mode);
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("demo.qvx"));
    const QByteArray name = QFile::encodeName(path);
    bool chowned = false;
    if (old >= 0) {
        QVERIFY(QFile(path).open(QIODevice::WriteOnly));
        QCOMPARE(::chmod(name.constData(), mode_t(old)), 0);
        // Root gives the file away, and the save must keep that owner; in a
        // user namespace of an unprivileged user, root maps no other ids.
        if (::geteuid() == 0) {
            chowned = ::chown(name.constData(), 4321, 4322) == 0;
            QVERIFY2(chowned || errno == EINVAL, strerror(errno));
        }
    }
    const mode_t before = ::umask(mode_t(mask));
    QString why;
    const bool saved = Vl::VWholeFile::Save(path, "new", &why);
    ::umask(before);
    QVERIFY2(saved, qPrintable(why));
    struct stat st {};
    QCOMPARE(::stat(name.constData(), &st), 0);
    QCOMPARE(int(st.st_mode & 07777), mode);
    if (chowned) {
        QCOMPARE(int(st.st_uid), 4321);
        QCOMPARE(int(st.st_gid), 4322);
    }
    QCOMPARE(ReadAll(path), QByteArray("new"));
}

void TstVWholeFile::namesUpToTheLimit_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");  // empty: it is saved
    const QString longest = qt_error_string(ENAMETOOLONG);
    for (const int n : {1, 242, 243, 248, 255})
        QTest::newRow(qPrintable(QStringLiteral("%1 bytes").arg(n)))
            << QString(n, QLatin1Char('a')) << QString();
    // Two bytes a letter: a temporary name cut short stays whole letters.
    QTest::newRow("255 bytes, two a letter") << QString(127, QChar(0xe9)) + QLatin1Char('a') << QString();
    QTest::newRow("254 bytes, two a letter") << QString(127, QChar(0xe9)) << QString();
    QTest::newRow("256 bytes") << QString(256, QLatin1Char('a')) << longest;
}

// Every name the file system takes can be saved, and one it refuses says
// why in its own words.
void TstVWholeFile::namesUpToTheLimit() {
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QTemporaryDir dir;
    if (::pathconf(QFile::encodeName(dir.path()).constData(), _PC_NAME_MAX) != 255)
        QSKIP("the rows assume names of at most 255 bytes");
    QCOMPARE(QFile::encodeName(name).size() > 255, !reason.isEmpty());
    const QString path = dir.filePath(name);
    QString why;
    for (const char* bytes : {"first", "second"}) {
        const bool saved = Vl::VWholeFile::Save(path, bytes, &why);
        QCOMPARE(saved, reason.isEmpty());
        QCOMPARE(why, reason);
        if (saved)
            QCOMPARE(ReadAll(path), QByteArray(bytes));
    }
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden),
             reason.isEmpty() ? QStringList{name} : QStringList());
}

int main(int argc, char** argv) {
    if (argc == 3 && qstrcmp(argv[1], "--scratch-probe") == 0) {
        const QDir top(QString::fromLocal8Bit(argv[2]));
        for (const char* sub : {"send", "send2", "after"})
            top.mkpath(QLatin1String(sub));
        bool ok = true;
        {
            const Vl::VWholeFile::ScratchFolder scratch(top.filePath(QStringLiteral("send")));
            ok = Vl::VWholeFile::Save(top.filePath(QStringLiteral("send/a.png")), "send/a.png") &&
                 Vl::VWholeFile::Save(top.filePath(QStringLiteral("send2/b.png")), "send2/b.png");
        }
        ok = ok && Vl::VWholeFile::Save(top.filePath(QStringLiteral("after/c.png")), "after/c.png");
        return ok ? 0 : 1;
    }
    // A writer to be killed: a save, or a work folder with a file saved in it.
    if (argc == 4 && (qstrcmp(argv[1], "--killed-save") == 0 || qstrcmp(argv[1], "--killed-folder") == 0)) {
        if (!Vl::VWholeFile::KeepRecordIn(QString::fromLocal8Bit(argv[2])))
            return 2;
        const QString target = QString::fromLocal8Bit(argv[3]);
        if (qstrcmp(argv[1], "--killed-save") == 0)
            return Vl::VWholeFile::Save(target, "new") ? 0 : 1;
        const QFileInfo info(target);
        const Vl::VTempFolder made(info.path(), info.fileName());
        return made.isValid() && Vl::VWholeFile::Save(made.filePath(QStringLiteral("config.qvx")), "new") ? 0
                                                                                                          : 1;
    }
    if (argc == 4 && qstrcmp(argv[1], "--removed-folder") == 0) {
        if (!Vl::VWholeFile::KeepRecordIn(QString::fromLocal8Bit(argv[2])))
            return 2;
        const QFileInfo info(QString::fromLocal8Bit(argv[3]));
        Vl::VTempFolder made(info.path(), info.fileName());
        for (int file = 0; file < 20; ++file)
            if (!made.isValid() || !QDir(made.path()).mkpath(QStringLiteral("sub")) ||
                !Vl::VWholeFile::Save(made.filePath(QStringLiteral("sub/page%1.png").arg(file)), "page"))
                return 1;
        return made.Remove() ? 0 : 1;
    }
    if (argc == 3 && qstrcmp(argv[1], "--two-saves") == 0) {
        const QDir top(QString::fromLocal8Bit(argv[2]));
        top.mkpath(QStringLiteral("one"));
        const QString path = top.filePath(QStringLiteral("one/a.qvx"));
        return Vl::VWholeFile::Save(path, "first") && Vl::VWholeFile::Save(path, "second") ? 0 : 1;
    }
    QCoreApplication app(argc, argv);
    TstVWholeFile test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_vwholefile.moc"
