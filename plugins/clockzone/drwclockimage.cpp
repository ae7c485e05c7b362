#include "drwclockimage.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QRandomGenerator>

#include "clockfolders.h"
#include "clockzone.h"
#include "glyphset.h"
#include "vclockwidget.h"
#include "vnode.h"
#include "vl/file/vwholefile.h"

namespace Vl {

using Clockzone::kAnalogClock;
using Clockzone::kDigitalClock;

namespace {

const char* const kMonthNames[12] = {"Jan.", "Feb.", "Mar.", "Apr.", "May",  "Jun.",
                                     "Jul.", "Aug",  "Sep.", "Oct.", "Nov.", "Dec."};

// The characters the card cuts the Chinese date, time and lunar formats
// from. They are what the sign shows, whatever language the editor speaks,
// so they are not translated. Cells of the lunar strip: the numerals one to
// ten, the two-character heading, year (unused), month, day (unused), the
// prefix of days 1 to 10 and the name of the first month.
const char kLunarCells[] = "一二三四五六七八九十农历年月日初正";
const char kDateCells[] = "年月日";  // year, month, day
const char kTimeCells[] = "时分秒";  // hour, minute, second

}  // namespace

DrwClockIMage* DrwClockIMage::instance() {
    static DrwClockIMage* renderer = new DrwClockIMage;
    return renderer;
}

QString DrwClockIMage::Folder() const { return Clockzone::GlyphFolder(); }

void DrwClockIMage::ReadParameters(VNode* node) {
    clock_type_ = node->GetAttributeToInt(QStringLiteral("ClockType"));
    const auto style = [node](const char* font, const char* size, const char* color) {
        Style s;
        s.family = node->GetAttribute(QLatin1String(font));
        s.size = node->GetAttributeToInt(QLatin1String(size));
        s.color = node->GetAttributeToInt(QLatin1String(color));
        return s;
    };
    if (clock_type_ == kAnalogClock) {
        prefix_ = QStringLiteral("analog_");
        top_text_ = node->GetAttribute(QStringLiteral("analogToptext"));
        top_text_style_ = style("analogToptextFont", "analogToptextSize", "analogToptextColor");
        date_style_ = style("analogDateFont", "analogDateSize", "analogDateColor");
        week_style_ = style("analogWeekFont", "analogWeekSize", "analogWeekColor");
        lunar_style_ = style("analogLurnFont", "analogLurnSize", "analogLurnColor");
        hour_style_ = style("hourScaleFont", "hourScaleSize", "hourScaleColor");
    } else if (clock_type_ == kDigitalClock) {
        prefix_ = QStringLiteral("digital_");
        top_text_ = node->GetAttribute(QStringLiteral("digitalToptext"));
        top_text_style_ = style("digitalToptextFont", "digitalToptextSize", "digitalToptextColor");
        week_style_ = style("digitalWeekFont", "digitalWeekSize", "digitalWeekColor");
        lunar_style_ = style("digitalLurnFont", "digitalLurnSize", "digitalLurnColor");
        date_style_ = style("digitalDateFont", "digitalDateSize", "digitalDateColor");
        time_style_ = style("digitalTimeFont", "digitalTimeSize", "digitalTimeColor");
    } else {
        prefix_.clear();
    }
}

QList<DrwClockIMage::Job> DrwClockIMage::Jobs(VNode* node) {
    QList<Job> jobs;
    if (clock_type_ != kAnalogClock && clock_type_ != kDigitalClock)
        return jobs;
    jobs.append({QStringLiteral("_toptext.png"), top_text_, top_text_style_});

    const int index = node->GetAttributeToInt(
        clock_type_ == kAnalogClock ? QStringLiteral("analogWeekType") : QStringLiteral("digitalWeekType"));
    const QList<Clockzone::WeekType>& types = Clockzone::Clockzone::GetWeekType();
    if (index >= 0 && index < types.size()) {
        const QStringList& weeks = Clockzone::Clockzone::GetWeeks();
        for (int i = 0; i < 7; ++i)
            jobs.append({weeks.at(i) + QStringLiteral(".png"), types.at(index).days.value(i), week_style_});
    }
    jobs.append({QStringLiteral("_lunar.png"), QString::fromUtf8(kLunarCells), lunar_style_});
    for (int m = 1; m <= 12; ++m)
        jobs.append(
            {QStringLiteral("_dateEnMonth_%1.png").arg(m), QLatin1String(kMonthNames[m - 1]), date_style_});
    jobs.append({QStringLiteral("_dateCh.png"), QString::fromUtf8(kDateCells), date_style_});
    jobs.append({QStringLiteral("_dateChar.png"), QStringLiteral(",/"), date_style_});
    jobs.append({QStringLiteral("_dateNumber.png"), QString(), date_style_, true});
    if (clock_type_ == kAnalogClock) {
        jobs.append({QStringLiteral("_hourhandNumber.png"), QString(), hour_style_, true});
    } else {
        jobs.append({QStringLiteral("_timeCh.png"), QString::fromUtf8(kTimeCells), time_style_});
        jobs.append({QStringLiteral("_timeChar.png"), QStringLiteral(":"), time_style_});
        jobs.append({QStringLiteral("_timeNumber.png"), QString(), time_style_, true});
        jobs.append({QStringLiteral("_timeAM.png"), QStringLiteral(" AM"), time_style_});
        jobs.append({QStringLiteral("_timePM.png"), QStringLiteral(" PM"), time_style_});
    }
    return jobs;
}

QStringList DrwClockIMage::ExpectedSuffixes(VNode* node) {
    QStringList suffixes;
    if (!node)
        return suffixes;
    ReadParameters(node);
    for (const Job& job : Jobs(node)) {
        if (job.number || !job.text.isEmpty())
            suffixes << job.suffix;
    }
    return suffixes;
}

QString DrwClockIMage::NewImageNo(const QString& previous) const {
    // Numbers are shared by every clock area in the output folder: draw
    // again while any file of the drawn number is there, or while it is the
    // number whose set was just deleted.
    const QString folder = Folder();
    const auto taken = [&folder, &previous](int n) {
        if (QString::number(n) == previous)
            return true;
        for (int type : {kAnalogClock, kDigitalClock}) {
            for (const QString& file : Clockzone::GlyphFiles(folder, type, QString::number(n))) {
                if (QFile::exists(file))
                    return true;
            }
        }
        return false;
    };
    int n = 1000 + int(QRandomGenerator::global()->bounded(1000));
    for (int tries = 0; tries < 64 && taken(n); ++tries)
        n = 1000 + int(QRandomGenerator::global()->bounded(1000));
    for (int k = 0; k < 1000 && taken(n); ++k)
        n = 1000 + (n - 1000 + 1) % 1000;
    return QString::number(n);
}

bool DrwClockIMage::RenderImages(VNode* node) {
    if (!node)
        return true;
    const QString previous = node->GetAttribute(QStringLiteral("ImageNo"));
    RemoveImages(node);
    ReadParameters(node);
    node->SetAttribute(QStringLiteral("OldClockType"), clock_type_, false);
    QDir().mkpath(Folder());
    image_no_ = NewImageNo(previous);
    node->SetAttribute(QStringLiteral("ImageNo"), image_no_, false);
    bool ok = true;
    for (const Job& job : Jobs(node)) {
        if (job.number)
            ok = DrawNumberStrip(image_no_, job.style, job.suffix) && ok;
        else if (!job.text.isEmpty())
            ok = DrawTextImage(job.text, image_no_, job.style, job.suffix) && ok;
    }
    if (!ok)
        qWarning("[%s::%s::%d] clock images of set %s are incomplete in %s", __FILE__, __func__, __LINE__,
                 qPrintable(image_no_), qPrintable(Folder()));
    return ok;
}

void DrwClockIMage::RemoveImages(VNode* node) {
    if (!node)
        return;
    const QStringList files =
        Clockzone::GlyphFiles(Folder(), node->GetAttributeToInt(QStringLiteral("OldClockType")),
                              node->GetAttribute(QStringLiteral("ImageNo")));
    for (const QString& file : files)
        QFile::remove(file);
}

QFont DrwClockIMage::MakeFont(const Style& style) {
    QFont font(style.family, style.size);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

int DrwClockIMage::MaxDigitWidth(const QFontMetrics& metrics) {
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = qMax(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

bool DrwClockIMage::DrawTextImage(const QString& text, const QString& imageNo, const Style& style,
                                  const QString& suffix) {
    const QFont font = MakeFont(style);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    if (width <= 0 || height <= 0)
        return true;  // nothing to show: no file
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    painter_.begin(&image);
    painter_.setFont(font);
    painter_.setPen(Clockzone::Vclockwidget::ReturnQcolor(style.color));
    painter_.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    painter_.end();
    return Vl::VWholeFile::SaveImage(Folder() + prefix_ + imageNo + suffix, image, "PNG");
}

bool DrwClockIMage::DrawNumberStrip(const QString& imageNo, const Style& style, const QString& suffix) {
    const QFont font = MakeFont(style);
    const QFontMetrics metrics(font);
    const int cell = MaxDigitWidth(metrics);
    const int height = metrics.height();
    if (cell <= 0 || height <= 0)
        return false;
    QImage image(10 * cell, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    painter_.begin(&image);
    painter_.setFont(font);
    painter_.setPen(Clockzone::Vclockwidget::ReturnQcolor(style.color));
    for (int d = 0; d <= 9; ++d)
        painter_.drawText(QRect(d * cell, 0, cell, height), Qt::AlignCenter, QString::number(d));
    painter_.end();
    return Vl::VWholeFile::SaveImage(Folder() + prefix_ + imageNo + suffix, image, "PNG");
}

}  // namespace Vl
