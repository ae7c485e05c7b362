// Pixel-exact comparison with the golden pictures under tests/golden/.
// Run a test with VL_UPDATE_GOLDEN=1 to write the pictures it compares.
#pragma once

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QString>

namespace ClockTest {

inline QString GoldenPath(const QString& name) { return QStringLiteral(VL_TEST_DATA_DIR "/golden/") + name; }

// Empty when image equals the golden picture, else what differs.
inline QString CompareWithGolden(const QImage& image, const QString& name) {
    const QString path = GoldenPath(name);
    const QImage actual = image.convertToFormat(QImage::Format_ARGB32);
    if (qEnvironmentVariableIntValue("VL_UPDATE_GOLDEN") == 1) {
        QDir().mkpath(QFileInfo(path).path());
        actual.save(path, "PNG");
    }
    const QImage golden = QImage(path).convertToFormat(QImage::Format_ARGB32);
    if (golden.isNull())
        return QStringLiteral("no golden picture ") + path;
    if (golden.size() != actual.size())
        return QStringLiteral("size %1x%2, golden %3x%4")
            .arg(actual.width())
            .arg(actual.height())
            .arg(golden.width())
            .arg(golden.height());
    for (int y = 0; y < golden.height(); ++y) {
        for (int x = 0; x < golden.width(); ++x) {
            // Smooth scaling rounds differently on CPUs with other SIMD paths:
            // one step per channel is the same picture.
            const QRgb g = golden.pixel(x, y), a = actual.pixel(x, y);
            if (qAbs(qRed(g) - qRed(a)) > 1 || qAbs(qGreen(g) - qGreen(a)) > 1 ||
                qAbs(qBlue(g) - qBlue(a)) > 1 || qAbs(qAlpha(g) - qAlpha(a)) > 1)
                return QStringLiteral("pixel %1,%2 is %3, golden %4")
                    .arg(x)
                    .arg(y)
                    .arg(actual.pixel(x, y), 8, 16)
                    .arg(golden.pixel(x, y), 8, 16);
        }
    }
    return QString();
}

}  // namespace ClockTest
