// A file that is replaced whole or not at all. The bytes go to a temporary
// file beside it, which is flushed and synced and only then renamed over the
// old one, whose folder is synced last; a write that fails anywhere on the
// road to the rename (open, write, the flush at the end, the file's sync)
// leaves the old file as it was and keeps the system's reason ("No space
// left on device", "Read-only file system"). A link is followed: the file
// it names is replaced.
//
// QSaveFile is not enough: it reports success when the buffered bytes fail
// to reach the disk at its close, renames the short file over the old one,
// and does not say when its sync fails. Nor do its temporary files
// ("demo.qvx.AbC123") say whose they are, so what a killed writer left could
// not be told from a user's "demo.qvx.backup". Nor can a name of our own:
// a user may pick it too. What the writer makes is noted in a record of its
// own (KeepRecordIn), and only what a record names goes as a leftover.
//
// A new file gets the mode the umask leaves of read and write for all; a
// replaced one keeps its mode, and its owner where the saver may give it.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QIODevice>
#include <QString>
#include <QFile>
#include <QStringList>

#include <functional>
#include <memory>

namespace Vl {

class VWholeFile {
public:
    explicit VWholeFile(const QString& path);
    // A file not committed is dropped; the old one stays.
    ~VWholeFile();
    VWholeFile(const VWholeFile&) = delete;
    VWholeFile& operator=(const VWholeFile&) = delete;

    // Opens the temporary file for writing; `mode` may add QIODevice::Text.
    bool Open(QIODevice::OpenMode mode = QIODevice::WriteOnly);
    // Where the bytes go between Open and Commit.
    QIODevice* Device();
    bool Write(const QByteArray& bytes);
    // Puts the file in place when every byte reached the disk. False when
    // a write or the file's sync failed: the old file is untouched then.
    // Also false when only the folder's sync after the rename failed: the
    // new file is in place then and read back as it was written, but a
    // power cut may still bring the old one back.
    bool Commit();

    const QString& Path() const { return path_; }
    // Why the write failed: the system's words, without the path.
    const QString& Reason() const { return reason_; }

    // Open, Write and Commit in one; `reason` gets Reason() on failure.
    static bool Save(const QString& path, const QByteArray& bytes, QString* reason = nullptr);
    // A picture in `format` ("PNG"; null: after the file name's suffix),
    // at the image writer's `quality`.
    static bool SaveImage(const QString& path, const QImage& image, const char* format = nullptr,
                          QString* reason = nullptr, int quality = -1);
    // Why a save of `bytes` bytes at path would fail: a temporary file is
    // written beside path as a save writes it, but not synced, and removed
    // again; path itself is never touched. False, with the reason, when it
    // could not be written.
    static bool Probe(const QString& path, qint64 bytes, QString* reason = nullptr);

    // The mark in the names of the writer's temporary files and of
    // VTempFolder's folders, before six random letters or digits:
    // "demo.qvx.vltmp-Ab12Cd" (the name before it cut short where the whole
    // would be too long). Their maker holds a lock on each while it writes
    // there; the lock ends with the process, however it ends.
    static const char kTempMark[];
    // From now on, notes each temporary file and VTempFolder of this
    // process, while it lives, in a record file of its own in `folder`,
    // locked while the process lives. Without a record nothing this
    // process leaves behind can be told for a leftover. Again with another
    // folder: the record moves there. False, with the system's reason,
    // when no record can be made there; an earlier one is kept then.
    static bool KeepRecordIn(const QString& folder, QString* reason = nullptr);
    // Removes what the dead processes' records in the record folder name,
    // where it is still the very file (or marked folder) made and no one
    // holds it; a folder that was to replace another is first finished or
    // taken back (VTempFolder::Replace). Returns the paths removed. One
    // sweep at a time in the process; stop, asked between files, ends it
    // early, and the next sweep takes the rest. Slow where a killed writer
    // left thousands of files: off the window's thread.
    static QStringList RemoveLeftovers(const std::function<bool()>& stop = {});

    // While one lives, files under `folder` are still replaced whole, with
    // every failure seen, but neither they nor their folder are synced:
    // they are made anew for each use (a
    // send's files), so a power cut costs only that use again, while the
    // syncs cost every send a good part of its time.
    class ScratchFolder {
    public:
        explicit ScratchFolder(const QString& folder);
        ~ScratchFolder();
        ScratchFolder(const ScratchFolder&) = delete;
        ScratchFolder& operator=(const ScratchFolder&) = delete;

    private:
        QString folder_;
    };

private:
    QFileDevice& Out();
    // Why the temporary file failed, in the system's words.
    QString DeviceReason();
    bool Fail(const QString& reason);
    // Removes the temporary file, if any, and forgets it.
    void Drop();

    QString path_;
    // The file that is replaced: path_, its links followed.
    QString target_;
    std::unique_ptr<QFile> temp_;
    // Empty once renamed into place or dropped.
    QByteArray temp_name_;
    quint64 noted_ = 0;
    bool scratch_ = false;
    bool probe_ = false;
    QString reason_;
};

// A folder for work in progress, `parent`/`name`.vltmp-XXXXXX, removed with
// all in it when this goes. Held under the writer's lock while it lives, and
// noted in the writer's record, with kMark inside it, so that a sweep knows
// it for its own.
class VTempFolder {
public:
    // The file in the folder that says whose it is: not part of the work.
    static const char kMark[];

    VTempFolder(const QString& parent, const QString& name);
    // A folder whose work, made in it under the file name of `replaces`,
    // is to take the place of the folder `replaces` on the same disk
    // (Replace). Until then, and once it has, the folder that is there
    // stays whole: a cut at any moment leaves it or the new one, and what
    // a killed writer left is settled so by the next sweep.
    VTempFolder(const QString& parent, const QString& name, const QString& replaces);
    // Removes the folder with all in it, the one replaced too; not one
    // that still holds the only copy of that (Replace failed halfway), nor
    // one that cannot be removed now: those the next sweep takes.
    ~VTempFolder();
    VTempFolder(const VTempFolder&) = delete;
    VTempFolder& operator=(const VTempFolder&) = delete;

    bool isValid() const { return !path_.isEmpty(); }
    // The system's reason when it could not be made.
    const QString& errorString() const { return reason_; }
    const QString& path() const { return path_; }
    QString filePath(const QString& name) const;
    // Removes the folder now, from any thread, its mark last: a removal
    // cut short leaves it known for this one's, for the next sweep.
    bool Remove();

    // Puts the folder made in this one in the place of the one it
    // replaces, whose files then lie in this one until it goes. What was
    // written in this folder is synced first (its files need not be, one
    // by one), and the swap after. One exchange where the file system can;
    // where it cannot, two renames, and a failure between them puts the
    // earlier folder back. False, with the system's reason, when the new
    // one is not in place (the disk failed a write, or a rename): the
    // earlier one is, unless stranded().
    bool Replace(QString* why);
    // Replace failed between its two renames and could not put the earlier
    // folder back (the disk gone or read-only): it lies in this folder,
    // and the next sweep that finds the disk puts it back.
    bool stranded() const { return stranded_; }

private:
    QString path_;
    QString reason_;
    QByteArray target_;  // the folder replaced, when one is
    int lock_ = -1;
    quint64 noted_ = 0;
    bool stranded_ = false;
};

// Makes dir and every missing folder above it, outermost first, so that a
// writer can say which folder failed and take back what it made. Each
// folder made is appended to `made` (clean absolute paths) once it is
// there, also when a later one fails. False when dir is no folder at the
// end: `failed` gets the folder that could not be made (dir itself when it
// is there but no folder), `reason` the system's words without the path.
bool MakeFolders(const QString& dir, QStringList* made = nullptr, QString* reason = nullptr,
                 QString* failed = nullptr);

}  // namespace Vl
