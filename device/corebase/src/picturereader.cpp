#include "vl/card/picturereader.h"

#include <QImageReader>

namespace Vl {
namespace Card {

QImage ReadPicture(const QString& path, const PictureBounds& bounds, bool* said) {
    QImageReader reader(path);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return QImage();
    if (qint64(stored.width()) * stored.height() > bounds.most_pixels) {
        if (!said || !*said)
            qWarning("picture \"%s\" of %d x %d is more than the card decodes: not shown",
                     qUtf8Printable(path), stored.width(), stored.height());
        if (said)
            *said = true;
        return QImage();
    }
    if (bounds.fit.isValid() &&
        (stored.width() > bounds.fit.width() || stored.height() > bounds.fit.height())) {
        if (bounds.fit.isEmpty())
            return QImage();
        reader.setScaledSize(bounds.fit);
    }
    return reader.read();
}

}  // namespace Card
}  // namespace Vl
