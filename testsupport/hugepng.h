// A PNG of one colour far larger than any screen that stays small on disk
// and is made at once: every row is the same, so one row is compressed on
// its own (a block that needs nothing before it) and its bytes are written
// once for each row. Links zlib.
#pragma once

#include <QByteArray>
#include <QColor>
#include <QFile>
#include <QString>
#include <QtEndian>

#include <zlib.h>

namespace VlTest {

inline bool WriteHugePng(const QString& path, int width, int height, QColor colour) {
    const auto big_endian = [](quint32 value) {
        QByteArray bytes(4, '\0');
        qToBigEndian<quint32>(value, bytes.data());
        return bytes;
    };
    const auto chunk = [&big_endian](const char* type, const QByteArray& data) {
        const QByteArray body = QByteArray(type, 4) + data;
        return big_endian(quint32(data.size())) + body +
               big_endian(
                   quint32(crc32(0, reinterpret_cast<const Bytef*>(body.constData()), uInt(body.size()))));
    };
    QByteArray header = big_endian(quint32(width)) + big_endian(quint32(height));
    header += char(8);  // bits per sample
    header += char(2);  // RGB
    header += QByteArray(3, '\0');

    // Filter 1: each byte told as its difference to the pixel on its left.
    QByteArray row(1 + 3 * width, '\0');
    row[0] = 1;
    row[1] = char(colour.red());
    row[2] = char(colour.green());
    row[3] = char(colour.blue());
    z_stream z{};
    if (deflateInit2(&z, Z_BEST_COMPRESSION, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
        return false;
    QByteArray block(int(deflateBound(&z, uLong(row.size()))) + 64, '\0');
    z.next_in = reinterpret_cast<Bytef*>(row.data());
    z.avail_in = uInt(row.size());
    z.next_out = reinterpret_cast<Bytef*>(block.data());
    z.avail_out = uInt(block.size());
    // A full flush ends on a byte and keeps nothing for what follows.
    const bool flushed = deflate(&z, Z_FULL_FLUSH) == Z_OK && z.avail_in == 0;
    block.truncate(block.size() - int(z.avail_out));
    deflateEnd(&z);
    if (!flushed)
        return false;
    const uLong one =
        adler32(adler32(0, nullptr, 0), reinterpret_cast<const Bytef*>(row.constData()), uInt(row.size()));
    uLong all = adler32(0, nullptr, 0);
    for (int y = 0; y < height; ++y)
        all = adler32_combine(all, one, row.size());
    // zlib's header, the rows, an empty last block and the rows' checksum.
    const QByteArray data = QByteArray("\x78\x01", 2) + block.repeated(height) + QByteArray("\x03\x00", 2) +
                            big_endian(quint32(all));
    const QByteArray bytes = QByteArray("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                             chunk("IDAT", data) + chunk("IEND", QByteArray());
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

}  // namespace VlTest
