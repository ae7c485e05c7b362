#include "glyphwriter.h"

#include <QFileInfo>

#include "vcorefunctions.h"
#include "vl/file/vwholefile.h"

namespace Vl {
namespace Area {

bool GlyphWriter::Save(const QString& path, const QImage& image, const char* format, QString* reason) {
    QString why;
    if (VWholeFile::SaveImage(path, image, format, &why)) {
        Forget(path);
        return true;
    }
    Fail(path, why);
    if (reason)
        *reason = why;
    return false;
}

bool GlyphWriter::Copy(const QString& source, const QString& target, QString* error) {
    return !QFileInfo::exists(source) || QFileInfo::exists(target) || CopyWhole(source, target, error);
}

}  // namespace Area
}  // namespace Vl
