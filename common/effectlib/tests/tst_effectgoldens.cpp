// Frames 0, n/2 and n of every effect, compared with stored pictures that
// were looked at once. Run with VL_UPDATE_GOLDEN=1 to write the pictures
// and a contact sheet of all of them (effect_sheet.png next to the test).
#include "vdynamicimage.h"

#include <QPainter>
#include <QtTest>

using Vl::VDynamicImage;

namespace {

// Sample() draws at fixed coordinates inside these 48 by 24 pixels, and FrameSizeOf() crops
// relative to them, so a new size means new pictures for every effect.
const QSize kPicture(48, 24);

// Something with a direction in both axes, so a mirrored or shifted frame
// looks wrong at a glance.
QImage Sample() {
    QImage image(kPicture, QImage::Format_ARGB32);
    QPainter p(&image);
    QLinearGradient ramp(0, 0, kPicture.width(), 0);
    ramp.setColorAt(0, QColor(20, 40, 200));
    ramp.setColorAt(1, QColor(230, 200, 30));
    p.fillRect(image.rect(), ramp);
    p.fillRect(0, 0, kPicture.width(), 3, Qt::white);
    p.fillRect(0, 0, 3, kPicture.height(), Qt::red);
    p.setPen(Qt::NoPen);
    p.setBrush(Qt::darkGreen);
    p.drawEllipse(QRect(28, 8, 12, 12));
    p.fillRect(6, 12, 14, 4, Qt::black);
    return image;
}

// Effects 43 and 44 get a frame narrower than the picture and 45 a lower one. The rest pass an
// invalid QSize, which names no frame size of its own.
QSize FrameSizeOf(int effect) {
    if (effect == 43 || effect == 44)
        return QSize(32, kPicture.height());
    if (effect == 45)
        return QSize(kPicture.width(), 16);
    return QSize();
}

// The three frames side by side.
QImage Strip(int effect) {
    VDynamicImage engine;
    engine.set_alpha(1);
    QImage picture = Sample();
    // Init() returns the index of the last frame, not a count, so n itself is a valid index below.
    // The middle one rounds down: n = 25 gives 0, 12 and 25.
    const int n = engine.Init(picture, VDynamicImage::VEffect(effect), FrameSizeOf(effect));
    QImage strip;
    const int indices[] = {0, n / 2, n};
    for (int k = 0; k < 3; ++k) {
        const QImage frame = engine.GetFrame(indices[k]).toImage().convertToFormat(QImage::Format_ARGB32);
        // The frame size is known only once a frame exists, so the first one sets the layout: a 48
        // by 24 frame gives a strip of 144 by 24. New QImage memory is uninitialised, hence the
        // fill.
        if (strip.isNull()) {
            strip = QImage(frame.width() * 3, frame.height(), QImage::Format_ARGB32);
            strip.fill(Qt::transparent);
        }
        QPainter p(&strip);
        // Source mode replaces pixels together with their alpha instead of blending, so the strip
        // keeps the transparency of the frame.
        p.setCompositionMode(QPainter::CompositionMode_Source);
        p.drawImage(k * frame.width(), 0, frame);
    }
    return strip;
}

// The number is padded to two digits, so effect 7 becomes effect_07.png. VL_TEST_DATA_DIR has to
// be a string literal, as it is joined at compile time.
QString GoldenPath(int effect) {
    return QStringLiteral(VL_TEST_DATA_DIR "/golden/effect_%1.png").arg(effect, 2, 10, QLatin1Char('0'));
}

QString OutputPath(const QString& name) {
    const QString dir = QCoreApplication::applicationDirPath() + QStringLiteral("/effect-goldens/");
    QDir().mkpath(dir);
    return dir + name;
}

// Antialiased edges and smooth scaling may round differently on other
// CPUs; everything else must match exactly.
int ToleranceOf(int effect) {
    // The limit applies to each channel separately: effect 24 may be off by 2, effect 25 by
    // nothing.
    return (effect >= 20 && effect <= 24) || (effect >= 33 && effect <= 40) ? 2 : 0;
}

// The first pass finds the widest strip and the total height, because the sheet must be allocated
// before drawing. A strip of 144 by 24 takes 432 by 72 pixels plus a gap of 6.
void SaveSheet(const QList<QImage>& strips) {
    const int scale = 3, label = 28, gap = 6;
    int width = 0, height = 0;
    for (const QImage& s : strips) {
        width = qMax(width, s.width() * scale);
        height += s.height() * scale + gap;
    }
    QImage sheet(width + label, height, QImage::Format_ARGB32);
    sheet.fill(QColor(90, 90, 90));
    QPainter p(&sheet);
    int y = 0;
    for (int k = 0; k < strips.size(); ++k) {
        const QImage& s = strips.at(k);
        // A checkerboard under each strip shows what is transparent.
        for (int cy = 0; cy < s.height() * scale; cy += 6)
            for (int cx = 0; cx < s.width() * scale; cx += 6)
                p.fillRect(label + cx, y + cy, 6, 6,
                           ((cx + cy) / 6) % 2 ? QColor(150, 150, 150) : QColor(200, 200, 200));
        p.drawImage(QRect(label, y, s.width() * scale, s.height() * scale), s);
        p.setPen(Qt::white);
        // The label is the list position plus one, so the strips must arrive in order and start
        // with effect 1.
        p.drawText(QRect(0, y, label - 2, s.height() * scale), Qt::AlignRight | Qt::AlignVCenter,
                   QString::number(k + 1));
        y += s.height() * scale + gap;
    }
    sheet.save(OutputPath(QStringLiteral("effect_sheet.png")));
}

}  // namespace

// Qt Test calls initTestCase() first, then frames() once for each row of frames_data(). In an
// update run the comparison therefore reads the pictures just written.
class TestEffectGoldens : public QObject {
    Q_OBJECT

private slots:
    void initTestCase() {
        // An unset or non-numeric variable reads as 0, so an ordinary run leaves the stored
        // pictures alone.
        if (qEnvironmentVariableIntValue("VL_UPDATE_GOLDEN") != 1)
            return;
        QList<QImage> strips;
        for (int effect = 1; effect <= 45; ++effect) {
            strips << Strip(effect);
            // QImage::save() does not create directories, so the path has to exist first.
            QDir().mkpath(QFileInfo(GoldenPath(effect)).path());
            QVERIFY(strips.last().save(GoldenPath(effect)));
        }
        SaveSheet(strips);
    }

    void frames_data() {
        QTest::addColumn<int>("effect");
        // This range must stay equal to the one in initTestCase(), or a row would have no stored
        // picture.
        for (int effect = 1; effect <= 45; ++effect)
            QTest::addRow("%d", effect) << effect;
    }

    void frames() {
        QFETCH(int, effect);
        const QImage actual = Strip(effect);
        // Converting a null image gives a null image, so a missing file is still caught by the
        // next check.
        const QImage golden = QImage(GoldenPath(effect)).convertToFormat(QImage::Format_ARGB32);
        QVERIFY2(!golden.isNull(), qPrintable(GoldenPath(effect)));
        // Sizes must agree before the loops, which read both images at the same coordinates.
        QCOMPARE(actual.size(), golden.size());
        const int tolerance = ToleranceOf(effect);
        QImage diff(actual.size(), QImage::Format_ARGB32);
        diff.fill(Qt::black);
        int wrong = 0;
        for (int y = 0; y < actual.height(); ++y) {
            for (int x = 0; x < actual.width(); ++x) {
                const QRgb a = actual.pixel(x, y), g = golden.pixel(x, y);
                // The largest difference of the four channels decides. For example, (10, 20, 30,
                // 255) against (12, 20, 29, 255) gives 2. Colours are not premultiplied, so even
                // fully transparent pixels must agree in colour.
                const int d = qMax(qMax(qAbs(qRed(a) - qRed(g)), qAbs(qGreen(a) - qGreen(g))),
                                   qMax(qAbs(qBlue(a) - qBlue(g)), qAbs(qAlpha(a) - qAlpha(g))));
                if (d > tolerance) {
                    ++wrong;
                    diff.setPixel(x, y, qRgb(255, 0, 0));
                } else {
                    // Matching pixels become a grey of at most 85, against which the red ones
                    // stand out.
                    diff.setPixel(x, y, qRgb(qGray(g) / 3, qGray(g) / 3, qGray(g) / 3));
                }
            }
        }
        if (wrong) {
            const QString name = QStringLiteral("effect_%1").arg(effect, 2, 10, QLatin1Char('0'));
            // Both pictures are saved before QFAIL, which returns from the function.
            actual.save(OutputPath(name + QStringLiteral(".actual.png")));
            diff.save(OutputPath(name + QStringLiteral(".diff.png")));
            QFAIL(qPrintable(QStringLiteral("%1 pixels differ; see %2")
                                 .arg(wrong)
                                 .arg(OutputPath(name + QStringLiteral(".diff.png")))));
        }
    }
};

QTEST_MAIN(TestEffectGoldens)
#include "tst_effectgoldens.moc"
