/*
 * Reads video files through MediaInfo and stores the findings on playlist items. The library's
 * functions are looked up once into a table that each Handle shares; a Handle opens one file and
 * answers with text, which the parsers turn into sizes, bit rate and sound. Probe gathers
 * everything from a single open file, and ApplyProbe writes such a result to an area's playlist,
 * so probing and storing can happen at different times. Failure is never reported as an error: it
 * shows as empty text, zero or false.
 */
#include "videoprobe.h"

#include <QDir>
#include <QFileInfo>
#include <QLibrary>
#include <QRegularExpression>
#include <QStringList>

#include <cmath>
#include <cwchar>
#include <string>

#include "videomodel.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace Videozone {

namespace {

// The library's C entry points (wide-character build).
using NewFn = void* (*)();
using DeleteFn = void (*)(void*);
using OpenFn = size_t (*)(void*, const wchar_t*);
using CloseFn = void (*)(void*);
using InformFn = const wchar_t* (*)(void*, size_t);
using GetFn = const wchar_t* (*)(void*, int, size_t, const wchar_t*, int, int);

// These are the library's own numbers for stream and info kinds. They travel as plain int through
// GetFn, so the compiler cannot notice a wrong one.
constexpr int kStreamGeneral = 0;
constexpr int kStreamVideo = 1;
constexpr int kInfoText = 1;
constexpr int kInfoName = 0;

// The function pointers may be called only when ok is true, which needs all six to be found; a
// library lacking one of them is not used at all.
struct MediaInfoLib {
    bool ok = false;
    NewFn create = nullptr;
    DeleteFn destroy = nullptr;
    OpenFn open = nullptr;
    CloseFn close = nullptr;
    InformFn inform = nullptr;
    GetFn get = nullptr;
};

// The static is filled once, even when several threads ask at the same time. A failed load is
// remembered too, so a library installed later is found only after a restart.
const MediaInfoLib& Library() {
    static const MediaInfoLib lib = [] {
        MediaInfoLib l;
        static QLibrary file(QStringLiteral("libmediainfo.so.0"));
        if (!file.load())
            return l;
        l.create = reinterpret_cast<NewFn>(file.resolve("MediaInfo_New"));
        l.destroy = reinterpret_cast<DeleteFn>(file.resolve("MediaInfo_Delete"));
        l.open = reinterpret_cast<OpenFn>(file.resolve("MediaInfo_Open"));
        l.close = reinterpret_cast<CloseFn>(file.resolve("MediaInfo_Close"));
        l.inform = reinterpret_cast<InformFn>(file.resolve("MediaInfo_Inform"));
        l.get = reinterpret_cast<GetFn>(file.resolve("MediaInfo_Get"));
        l.ok = l.create && l.destroy && l.open && l.close && l.inform && l.get;
        return l;
    }();
    return lib;
}

// The text is copied, so the result stays valid after the handle that produced it is gone.
QString FromWide(const wchar_t* text) { return text ? QString::fromWCharArray(text) : QString(); }

// One open file of the library, closed and released once.
class Handle {
public:
    // Leaves one of three states: no handle, a handle whose file did not open, or an open file.
    // The getters ask only for open_, so the first two both answer with empty text.
    explicit Handle(const QString& path) {
        const MediaInfoLib& lib = Library();
        // Only plain local files: the library would also follow URLs.
        if (!lib.ok || !QFileInfo(path).isFile())
            return;
        handle_ = lib.create();
        if (!handle_)
            return;
        const std::wstring wide = QDir::toNativeSeparators(QFileInfo(path).absoluteFilePath()).toStdWString();
        open_ = lib.open(handle_, wide.c_str()) != 0;
    }
    ~Handle() {
        if (!handle_)
            return;
        // A file that failed to open is not closed, but its handle must still be destroyed.
        if (open_)
            Library().close(handle_);
        Library().destroy(handle_);
    }
    // A copy would close and destroy the same library handle a second time.
    Handle(const Handle&) = delete;
    Handle& operator=(const Handle&) = delete;

    QString Report() const { return open_ ? FromWide(Library().inform(handle_, 0)) : QString(); }
    QString Video(const wchar_t* parameter) const { return Get(kStreamVideo, parameter); }
    QString General(const wchar_t* parameter) const { return Get(kStreamGeneral, parameter); }

    // The stream number is fixed at 0, so with several streams of a kind only the first one is
    // asked.
    QString Get(int kind, const wchar_t* parameter) const {
        return open_ ? FromWide(Library().get(handle_, kind, 0, parameter, kInfoText, kInfoName)) : QString();
    }

private:
    void* handle_ = nullptr;
    bool open_ = false;
};

ProbeResult ReadSize(const Handle& handle) {
    ProbeResult r;
    r.width = ParseDimension(handle.Video(L"Width/String"));
    r.height = ParseDimension(handle.Video(L"Height/String"));
    return r;
}

QStringList Lines(const QString& report) {
    // The pair "\r\n" is tried first, so such a line end splits once and leaves no empty line
    // between.
    static const QRegularExpression breaks(QStringLiteral("\r\n|\n|\r"));
    return report.split(breaks);
}

// Number and unit of a value such as "1 411.2 kb/s", "15.0 Mbps", "800Kbps".
const QRegularExpression& RateExpression() {
    static const QRegularExpression re(
        QStringLiteral("^([0-9][0-9 ]*(?:[.,][0-9]+)?)\\s*([kKmM])?(?:b/s|bps)"));
    return re;
}

}  // namespace

// "Width : 1 920 pixels" loses everything up to the colon, is cut at the "p" and ends as "1920"
// once the spaces are gone. Without a colon indexOf gives -1, so the text is read from position 0.
// That what remains is a number is not checked.
QString ParseDimension(const QString& text) {
    QString value = text.mid(text.indexOf(QLatin1Char(':')) + 1).left(100);
    const int p = value.indexOf(QLatin1Char('p'));
    if (p >= 0)
        value.truncate(p);
    value.remove(QLatin1Char(' '));
    return value;
}

// The first matching line decides, even when its value cannot be read: the result is then 0 and
// later lines are not tried. "1 411.2 kb/s" gives 1411, "15.0 Mbps" gives 15000, and "800 000
// bps", having no prefix, is divided by 1000 and gives 800.
int ParseBitRate(const QString& report) {
    const QStringList lines = Lines(report);
    for (const QString& line : lines) {
        const bool rate =
            line.startsWith(QLatin1String("Bit rate")) && !line.startsWith(QLatin1String("Bit rate mode"));
        if (!rate && !line.startsWith(QLatin1String("Nominal bit rate")))
            continue;
        const int colon = line.indexOf(QLatin1Char(':'));
        if (colon < 0)
            return 0;
        const QString value = line.mid(colon + 1).trimmed().left(100);
        const QRegularExpressionMatch m = RateExpression().match(value);
        if (!m.hasMatch())
            return 0;
        QString number = m.captured(1);
        number.remove(QLatin1Char(' '));
        number.replace(QLatin1Char(','), QLatin1Char('.'));
        double v = number.toDouble();
        const QString unit = m.captured(2).toLower();
        if (unit == QLatin1String("m"))
            v *= 1000;
        else if (unit.isEmpty())
            v /= 1000;
        // The upper limit keeps the rounded value within the range of int.
        if (!std::isfinite(v) || v < 0 || v > 1e9)
            return 0;
        return int(std::lround(v));
    }
    return 0;
}

bool HasAudioSection(const QString& report) {
    const QStringList lines = Lines(report);
    for (const QString& line : lines)
        if (line.startsWith(QLatin1String("Audio")))
            return true;
    return false;
}

QString MediaReport(const QString& path) { return Handle(path).Report(); }

ProbeResult ProbeSize(const QString& path) { return ReadSize(Handle(path)); }

ProbeResult Probe(const QString& path) {
    const Handle handle(path);
    ProbeResult r = ReadSize(handle);
    const QString report = handle.Report();
    r.kbps = ParseBitRate(report);
    r.audio = HasAudioSection(report);
    // Milliseconds, at times with a fraction.
    const double ms = handle.General(L"Duration").toDouble();
    // The fraction is cut off: "12345.678" becomes 12345. An empty or unreadable answer converts
    // to 0 and so counts as unknown.
    r.duration_ms = std::isfinite(ms) && ms > 0 ? qint64(ms) : 0;
    // "Yes" once for each part of the file that ends early.
    r.truncated = handle.General(L"IsTruncated").startsWith(QLatin1String("Yes"));
    return r;
}

void ProbeVideoSize(QHash<QString, QString>* item, const QString& path) {
    if (!item)
        return;
    const ProbeResult r = ProbeSize(path);
    item->insert(QStringLiteral("SouWidth"), r.width);
    item->insert(QStringLiteral("SouHeight"), r.height);
}

int ProbeForTranscode(Vl::VNode* area, int row, const QString& path, float* ratio) {
    return ApplyProbe(area, row, path, Probe(path), ratio);
}

// The ratio is handed out even when the area has no playlist; only the storing is skipped then. A
// null area counts as 0 by 0 when the ratio is worked out.
int ApplyProbe(Vl::VNode* area, int row, const QString& path, const ProbeResult& r, float* ratio) {
    const float value =
        SourceRatio(r.width, r.height, area ? area->GetAttributeToInt(QStringLiteral("width")) : 0,
                    area ? area->GetAttributeToInt(QStringLiteral("height")) : 0);
    if (ratio)
        *ratio = value;
    Vl::VList* list = Playlist(area);
    if (!list)
        return r.kbps;
    // The item keeps the ratio as text with six significant digits, while the caller's float is
    // not rounded that way.
    list->SetItemAttribute(row, QStringLiteral("videoRatio"), QString::number(double(value), 'g', 6));
    list->SetItemAttribute(row, QStringLiteral("SouWidth"), r.width);
    list->SetItemAttribute(row, QStringLiteral("SouHeight"), r.height);
    if (r.audio) {
        const QFileInfo source(path);
        // The clip may stand in the list several times, so every item is compared by folder and
        // file name. Links are not followed: two links to one clip count as different files.
        for (int i = 0; i < list->items()->size(); ++i) {
            const QFileInfo other(list->items()->at(i)->value(QStringLiteral("FileName")));
            if (other.absolutePath() == source.absolutePath() && other.fileName() == source.fileName())
                list->SetItemAttribute(i, QStringLiteral("Audio"), QStringLiteral("false"));
        }
    }
    return r.kbps;
}

}  // namespace Videozone
}  // namespace Vl
