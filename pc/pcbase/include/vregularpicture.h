// Pictures from files a project or the user names, read only from regular
// files: a project that names a FIFO as a picture would otherwise hold
// whoever opens it (the window's thread, for good) until a writer comes.
#pragma once

#include <QFile>
#include <QImage>
#include <QImageReader>
#include <QSize>
#include <QString>

#include "pcbase_global.h"

namespace Vl {

// A reader of the picture at path; a path that names no regular file reads
// as no picture (canRead() false, read() null, size() invalid). The format
// is told by the content, else by the name's suffix.
class VL_PCBASE_EXPORT VRegularPicture {
public:
    explicit VRegularPicture(const QString& path);
    VRegularPicture(const VRegularPicture&) = delete;
    VRegularPicture& operator=(const VRegularPicture&) = delete;
    QImageReader& reader() { return reader_; }

    // The picture whole (null as above), and its size from its header.
    static QImage Read(const QString& path);
    static QSize Size(const QString& path);

private:
    QFile file_;
    QImageReader reader_;
};

}  // namespace Vl
