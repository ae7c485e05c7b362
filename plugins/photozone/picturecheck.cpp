#include "picturecheck.h"

#include <QBuffer>
#include <QFile>
#include <QFileInfo>
#include <QHash>
#include <QImageReader>

#include "scaledpictures.h"
#include "vtranslation.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodePhoto {

namespace {

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("VNodePhoto", text); }

// Whether a JPEG file holds its end-of-image marker: its segments, and the
// data of its scans between them, are walked to it. The marker of a
// thumbnail lies inside a segment and is passed over with it.
bool JpegHasItsEnd(const QByteArray& data) {
    const auto at = [&data](int i) { return uchar(data.at(i)); };
    const int size = data.size();
    if (size < 2 || at(0) != 0xFF || at(1) != 0xD8)
        return false;
    int i = 2;
    while (i < size) {
        // Scan data: everything up to the next marker.
        if (at(i) != 0xFF) {
            ++i;
            continue;
        }
        while (i < size && at(i) == 0xFF)
            ++i;
        if (i >= size)
            return false;
        const uchar marker = at(i++);
        if (marker == 0xD9)
            return true;
        // A stuffed 0xFF of scan data, a restart marker, or TEM: no segment.
        if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD7))
            continue;
        if (i + 2 > size)
            return false;
        const int length = (at(i) << 8) | at(i + 1);
        if (length < 2)
            return false;
        i += length;
    }
    return false;
}

// Whether a PNG file holds its end chunk: its chunks are walked to it by
// their lengths.
bool PngHasItsEnd(const QByteArray& data) {
    const auto at = [&data](qint64 i) { return quint32(uchar(data.at(int(i)))); };
    if (!data.startsWith(QByteArray("\x89PNG\r\n\x1a\n", 8)))
        return false;
    qint64 i = 8;
    while (i + 8 <= data.size()) {
        const quint32 length = at(i) << 24 | at(i + 1) << 16 | at(i + 2) << 8 | at(i + 3);
        const bool end = data.mid(int(i) + 4, 4) == "IEND";
        // Length, type, data and check sum.
        i += 12 + qint64(length);
        if (i > data.size())
            return false;
        if (end)
            return true;
    }
    return false;
}

// Pictures of other kinds up to this size are decoded to see whether they
// are whole; larger ones would hold up the window.
constexpr qint64 kDecodedPixels = 1 << 20;

// What becomes of a picture on the card: no reason when it is whole.
struct Damage {
    QString reason;
    // The decoder gives what it read, the rest grey; else nothing.
    bool partly = false;
};

// The two kinds a picture mostly comes in are checked by their structure:
// a JPEG cut off decodes without a word, and both would take a whole
// decoding on the window's thread.
Damage DamageOf(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return {file.errorString(), false};
    QByteArray data = file.readAll();
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QString cut = Tr("the file ends before the picture does");
    if (reader.format() == "jpeg")
        return JpegHasItsEnd(data) ? Damage() : Damage{cut, true};
    if (reader.format() == "png")
        return PngHasItsEnd(data) ? Damage() : Damage{cut, false};
    const QSize size = reader.size();
    if (qint64(size.width()) * size.height() <= kDecodedPixels && reader.read().isNull())
        return {reader.errorString(), false};
    return {};
}

}  // namespace

QString PictureProblem(const QString& path, const QString& name) {
    const QString shown = name.isEmpty() ? path : name;
    const QFileInfo info(path);
    if (!info.isFile())
        return Tr("the picture %1 is missing: its slot stays black").arg(shown);
    VRegularPicture picture(path);
    QImageReader& header = picture.reader();
    if (!header.canRead())
        return Tr("%1 is not a picture: its slot stays black").arg(shown);
    if (header.format() == "gif")
        return QString();
    // Asked again at each selection and send: a file is read once as long
    // as it stays the same.
    static QHash<QString, Damage> known;
    const QString key = ScaledPictures::Key(path);
    auto found = known.constFind(key);
    if (found == known.constEnd())
        found = known.insert(key, DamageOf(path));
    const Damage& damage = found.value();
    if (damage.reason.isEmpty())
        return QString();
    return (damage.partly ? Tr("%1 is damaged (%2): the sign shows its missing part grey")
                          : Tr("%1 is damaged (%2): its slot stays black"))
        .arg(shown, damage.reason);
}

}  // namespace VNodePhoto
}  // namespace Vl
