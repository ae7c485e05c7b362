// Reading a file the user named (a document, a project file beside a
// project) only when it is a regular file. Opening a FIFO waits until a
// writer comes, and reading a device may never end: such a path is refused
// before anything waits on it, with words that say what it is.
#pragma once

#include <QByteArray>
#include <QString>

class QFile;

namespace Vl {

class VRegularFile {
public:
    enum class Status {
        kRead,        // *bytes holds the whole file
        kMissing,     // nothing is there
        kNotRegular,  // a FIFO, a device, a folder, a socket
        kTooLarge,    // longer than the limit; nothing was read
        kRemoved,     // read, but the path names another file now, or none
        kFailed,      // the system refused; *reason says why
    };

    // No limit.
    static constexpr qint64 kAnySize = -1;

    // Reads the whole file at path into *bytes. A file longer than `limit`
    // bytes is refused from its size before a byte is read (and again if
    // it grows while it is read). On anything but kRead, *bytes is empty
    // and *reason (if given) has the words for it, without the path; *size
    // (if given) gets the file's size when it is known.
    static Status Read(const QString& path, qint64 limit, QByteArray* bytes, QString* reason = nullptr,
                       qint64* size = nullptr);

    // Opens the regular file at path for reading into *file (closed first),
    // without waiting on what is none: kRead when it is open, else as Read
    // says (never kTooLarge nor kRemoved).
    static Status Open(const QString& path, QFile* file, QString* reason = nullptr);
};

}  // namespace Vl
