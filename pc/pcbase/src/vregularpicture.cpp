#include "vregularpicture.h"

#include <QFileInfo>

#include "vl/file/vregularfile.h"

namespace Vl {

VRegularPicture::VRegularPicture(const QString& path) {
    if (VRegularFile::Open(path, &file_) != VRegularFile::Status::kRead)
        return;
    reader_.setDevice(&file_);
    // By its content, as a reader of the path falls back to (a PNG named
    // .jpg reads); a format its content does not tell, by the name's suffix.
    if (reader_.canRead())
        return;
    file_.seek(0);
    reader_.setDevice(&file_);
    reader_.setFormat(QFileInfo(path).suffix().toLatin1());
}

QImage VRegularPicture::Read(const QString& path) { return VRegularPicture(path).reader().read(); }

QSize VRegularPicture::Size(const QString& path) { return VRegularPicture(path).reader().size(); }

}  // namespace Vl
