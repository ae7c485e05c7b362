/*
 * Turns the font, colour and text attributes of a clock node into a set of PNG glyph files and
 * picks the number that names them. RenderImages drives it: ReadParameters copies the node's
 * attributes into members, Jobs lists the pictures from them, DrawSet paints these in memory, and
 * only then is the result compared with the disk, numbered and written. The parsed parameters, the
 * painter and the table of number holders belong to the one shared renderer, so Jobs, DrawSet,
 * NewImageNo and SetOnDiskIs are right only after ReadParameters has run for the same node.
 */
#include "drwclockimage.h"

#include <QDir>
#include <QFile>
#include <QFontMetrics>
#include <QImage>
#include <QCryptographicHash>
#include <QHash>

#include "areadeleting.h"
#include "clockfolders.h"
#include "clockzone.h"
#include "glyphset.h"
#include "vl/file/vwholefile.h"
#include "vclockwidget.h"
#include "vnode.h"

namespace Vl {

using Clockzone::kAnalogClock;
using Clockzone::kDigitalClock;

namespace {

// Drawn exactly as spelled, so any edit here changes the pixels and with them the number
// NewImageNo derives for the set.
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

// Created on the first call and never deleted, so the holder table lasts as long as the process.
DrwClockIMage* DrwClockIMage::instance() {
    static DrwClockIMage* renderer = new DrwClockIMage;
    return renderer;
}

QString DrwClockIMage::Folder() const { return Clockzone::GlyphFolder(); }

// Overwrites what the previous node left in the members. For a type that is neither analog nor
// digital only the prefix is cleared; the old styles and top text stay, which does no harm because
// Jobs returns an empty list for such a type.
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

// Works from the members ReadParameters filled, plus the week type read from the node. The order
// of the jobs is part of the digest in NewImageNo: moving an entry gives an unchanged clock
// another starting number.
QList<DrwClockIMage::Job> DrwClockIMage::Jobs(VNode* node) {
    QList<Job> jobs;
    if (clock_type_ != kAnalogClock && clock_type_ != kDigitalClock)
        return jobs;
    jobs.append({QStringLiteral("_toptext.png"), top_text_, top_text_style_});

    // An index outside the list of week types adds no weekday jobs at all. A type that lists fewer
    // than seven days yields empty texts through value(i), and those are passed over when drawing.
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
    // A number job carries no text, which is why DrawSet and ExpectedSuffixes test the number flag
    // before they skip empty texts.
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

// Applies the same filter as DrawSet but draws nothing. It also replaces the parameters held in
// the members with those of this node.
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

// The holder is a QPointer, which turns null when its node is destroyed, so a deleted clock frees
// its number without any clean-up. An unknown number gives null as well and counts as not held.
bool DrwClockIMage::HeldByOther(const QString& image_no, VNode* node) const {
    const QPointer<VNode> holder = holders_.value(image_no);
    return holder && holder != node;
}

QString DrwClockIMage::NewImageNo(VNode* node, const QList<Image>& images, const QString& avoid) const {
    // Numbers are shared by every clock area in the output folder.
    const QString folder = Folder();
    // Looks at both clock types because they share the numbers and differ only in the prefix. The
    // first file found decides: one of the other type rules the number out, one of this type
    // passes only if the whole set matches.
    const auto usable = [&](int n) {
        const QString number = QString::number(n);
        if (number == avoid || HeldByOther(number, node))
            return false;
        for (int type : {kAnalogClock, kDigitalClock}) {
            for (const QString& file : Clockzone::GlyphFiles(folder, type, number)) {
                if (QFile::exists(file))
                    return type == clock_type_ && SetOnDiskIs(number, images);
            }
        }
        return true;
    };
    // Prefix, suffixes, sizes and pixels all go in, so equal settings lead to the same starting
    // number in every run.
    QCryptographicHash digest(QCryptographicHash::Md5);
    digest.addData(prefix_.toUtf8());
    for (const Image& image : images) {
        const QImage& pixels = image.second;
        digest.addData(image.first.toUtf8());
        // The dimensions keep apart pictures with equal bytes but another shape, such as 2 by 6
        // and 3 by 4 blank pixels.
        const qint32 size[2] = {pixels.width(), pixels.height()};
        digest.addData(reinterpret_cast<const char*>(size), sizeof size);
        // Four bytes a pixel holds because both drawing methods create Format_ARGB32 images;
        // another format there would need another row length here.
        for (int y = 0; y < pixels.height(); ++y)
            digest.addData(reinterpret_cast<const char*>(pixels.constScanLine(y)), 4 * pixels.width());
    }
    const QByteArray sum = digest.result();
    // The casts to quint8 stop a signed char from spreading its sign: byte 0xF0 must count as 240,
    // not fill the upper bits.
    const quint32 head = (quint32(quint8(sum[0])) << 24) | (quint32(quint8(sum[1])) << 16) |
                         (quint32(quint8(sum[2])) << 8) | quint32(quint8(sum[3]));
    // Gives 1000 to 1999: a head of 123456789 leaves 789 and starts at 1789.
    int n = 1000 + int(head % 1000);
    // Steps to the next number and wraps inside the range: after 1999 comes 1000 + 1000 % 1000 =
    // 1000. Each number is tested at most once.
    for (int k = 0; k < 1000 && !usable(n); ++k)
        n = 1000 + (n - 1000 + 1) % 1000;
    return QString::number(n);
}

// A failed digit strip makes the result false for good, yet the remaining pictures are still
// drawn. A text that gives no image is left out and is no failure.
bool DrwClockIMage::DrawSet(VNode* node, QList<Image>* images) {
    bool ok = true;
    for (const Job& job : Jobs(node)) {
        if (job.number) {
            const QImage strip = DrawNumberStrip(job.style);
            ok = !strip.isNull() && ok;
            if (!strip.isNull())
                images->append({job.suffix, strip});
        } else if (!job.text.isEmpty()) {
            const QImage image = DrawTextImage(job.text, job.style);
            if (!image.isNull())
                images->append({job.suffix, image});
        }
    }
    return ok;
}

// Compares by full path, using the folder, prefix and clock type now in the members. If the type
// has no files to name, there is nothing to differ and the answer is true.
bool DrwClockIMage::SetOnDiskIs(const QString& image_no, const QList<Image>& images) const {
    if (!Clockzone::IsValidImageNo(image_no))
        return false;
    QHash<QString, QImage> wanted;
    for (const Image& image : images)
        wanted.insert(Folder() + prefix_ + image_no + image.first, image.second);
    const QStringList files = Clockzone::GlyphFiles(Folder(), clock_type_, image_no);
    if (files.isEmpty())
        return true;
    for (const QString& file : files) {
        const auto it = wanted.constFind(file);
        // A file the new set has no picture for must not exist, for example the top text picture
        // after that text was emptied.
        if (it == wanted.constEnd()) {
            if (QFile::exists(file))
                return false;
            continue;
        }
        // A missing or unreadable file loads as a null image and counts as different. The
        // conversion is needed because a PNG may load in another pixel format than the one drawn.
        const QImage held(file);
        if (held.isNull() || held.convertToFormat(QImage::Format_ARGB32) != *it)
            return false;
    }
    return true;
}

bool DrwClockIMage::RenderImages(VNode* node) {
    failure_.clear();
    if (!node)
        return true;
    // The old number and type are read first, since both attributes are overwritten further down.
    const QString previous = node->GetAttribute(QStringLiteral("ImageNo"));
    const int previous_type = node->GetAttributeToInt(QStringLiteral("OldClockType"));
    // A duplicated area names a set its original may hold; it then counts as having none, so it
    // neither keeps nor gives up the other's files.
    const bool had_set = node->HaveAttribute(QStringLiteral("OldClockType")) &&
                         Clockzone::IsValidImageNo(previous) && !HeldByOther(previous, node);
    ReadParameters(node);
    QList<Image> images;
    bool ok = DrawSet(node, &images);
    // Files the card holds already stay as they are when they show the
    // same: a send then finds nothing new in them.
    if (ok && had_set && previous_type == clock_type_ && SetOnDiskIs(previous, images)) {
        image_no_ = previous;
        holders_.insert(previous, node);
        ForgetFailures(previous);
        return true;
    }
    // A set that is there but shows something else never lends its number
    // to the new one: the card would keep playing its old glyphs.
    bool previous_shown = false;
    // Looks under the previous type, not the current one, and before RemoveImages gives the files
    // up.
    if (had_set)
        for (const QString& file : Clockzone::GlyphFiles(Folder(), previous_type, previous))
            previous_shown = previous_shown || QFile::exists(file);
    // Has to come before the two attributes are set: it finds the old files through the number and
    // type still stored in the node.
    RemoveImages(node);
    node->SetAttribute(QStringLiteral("OldClockType"), clock_type_, false);
    if (!ok)
        failure_ = QStringLiteral("the clock's digits cannot be drawn");
    QString reason;
    const bool folder = Vl::MakeFolders(Folder(), nullptr, &reason);
    image_no_ = NewImageNo(node, images, previous_shown ? previous : QString());
    node->SetAttribute(QStringLiteral("ImageNo"), image_no_, false);
    holders_.insert(image_no_, node);
    // The number follows what the set shows: a set an earlier run left
    // under it (a project that stores no number) is this one, and stays.
    if (ok && folder && SetOnDiskIs(image_no_, images)) {
        ForgetFailures(image_no_);
        return true;
    }
    // Goes through every picture even after a failure, so each path gets its own result. The
    // reason kept is the first one: once written is false, later failures no longer replace it.
    bool written = folder;
    for (const Image& image : images) {
        const QString path = Folder() + prefix_ + image_no_ + image.first;
        QString why = reason;
        if (!folder)
            glyphs_.Fail(path, why);
        else if (glyphs_.Save(path, image.second, "PNG", &why))
            continue;
        if (written)
            reason = why;
        written = false;
    }
    // Takes the place of the message about the digits when both went wrong.
    if (!written) {
        // The folder's own reason ("Read-only file system"), not the
        // missing folder's that a write into it would give.
        failure_ = QStringLiteral("%1: the clock's pictures cannot be written to %2")
                       .arg(reason, QDir::toNativeSeparators(Folder()));
        qWarning("[%s::%s::%d] clock images of set %s are incomplete: %s", __FILE__, __func__, __LINE__,
                 qPrintable(image_no_), qPrintable(failure_));
    }
    return ok && written;
}

// Clears every file name of the current type, including those for which this set has no picture.
void DrwClockIMage::ForgetFailures(const QString& image_no) {
    for (const QString& file : Clockzone::GlyphFiles(Folder(), clock_type_, image_no))
        glyphs_.Forget(file);
}

// Uses the type the set was drawn for, because the node's ClockType may have changed since the
// last render.
QStringList DrwClockIMage::ImageFiles(VNode* node) const {
    if (!node)
        return {};
    return Clockzone::GlyphFiles(Folder(), node->GetAttributeToInt(QStringLiteral("OldClockType")),
                                 node->GetAttribute(QStringLiteral("ImageNo")));
}

void DrwClockIMage::RemoveImages(VNode* node) {
    if (!node)
        return;
    // When another area holds the number, nothing is released and the files stay. Otherwise the
    // number becomes free for NewImageNo, while the node's attribute keeps its value.
    const QString image_no = node->GetAttribute(QStringLiteral("ImageNo"));
    if (HeldByOther(image_no, node))
        return;
    holders_.remove(image_no);
    // A saved project may still name the set: the host decides.
    Vl::Area::LeaveUnused(node, ImageFiles(node), Vl::Area::Files::kMadeAgain);
}

// Without antialiasing the glyph edges are not blended with the transparent background. Measuring
// and painting both use this font, so the sizes fit what is drawn.
QFont DrwClockIMage::MakeFont(const Style& style) {
    QFont font(style.family, style.size);
    font.setStyleStrategy(QFont::NoAntialias);
    return font;
}

// Digits may differ in width; the widest sets the cell, so with widths from 5 to 8 each cell is 8.
int DrwClockIMage::MaxDigitWidth(const QFontMetrics& metrics) {
    int widest = 0;
    for (char d = '0'; d <= '9'; ++d)
        widest = qMax(widest, metrics.horizontalAdvance(QLatin1Char(d)));
    return widest;
}

// The picture is as wide as the text's advance, so a strip of three characters of 12 pixels each
// is 36 wide with cells at 0, 12 and 24.
QImage DrwClockIMage::DrawTextImage(const QString& text, const Style& style) {
    const QFont font = MakeFont(style);
    const QFontMetrics metrics(font);
    const int width = metrics.horizontalAdvance(text);
    const int height = metrics.height();
    if (width <= 0 || height <= 0)
        return QImage();  // nothing to show: no file
    QImage image(width, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    // The painter is a member used for every picture, so each begin needs its end before the image
    // is returned and the next one started.
    painter_.begin(&image);
    painter_.setFont(font);
    painter_.setPen(Clockzone::Vclockwidget::ReturnQcolor(style.color));
    painter_.drawText(QRect(0, 0, width, height), Qt::AlignCenter, text);
    painter_.end();
    return image;
}

// Each digit is centred in a cell of its own, so its place follows from its value: with cells of 8
// the strip is 80 wide and digit 7 fills columns 56 to 63.
QImage DrwClockIMage::DrawNumberStrip(const Style& style) {
    const QFont font = MakeFont(style);
    const QFontMetrics metrics(font);
    const int cell = MaxDigitWidth(metrics);
    const int height = metrics.height();
    if (cell <= 0 || height <= 0)
        return QImage();
    QImage image(10 * cell, height, QImage::Format_ARGB32);
    image.fill(Qt::transparent);
    painter_.begin(&image);
    painter_.setFont(font);
    painter_.setPen(Clockzone::Vclockwidget::ReturnQcolor(style.color));
    for (int d = 0; d <= 9; ++d)
        painter_.drawText(QRect(d * cell, 0, cell, height), Qt::AlignCenter, QString::number(d));
    painter_.end();
    return image;
}

}  // namespace Vl
