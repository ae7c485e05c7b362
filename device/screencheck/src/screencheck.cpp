/*
 * Judges a program folder's config.qvx in one streaming pass and lets a staged program replace the
 * live one only on a good verdict. CheckScreenFile settles what it can from the open and the byte
 * size, then has VNodeStream feed a ScreenJudge, which holds the few values needed and notes the
 * first area fault. The verdict is chosen in a fixed order, read damage before screen size before
 * area fault, so a file that breaks off counts as damaged whatever values it gave.
 * PutProgramInPlace runs this check on the staging folder before it drops or swaps it.
 */
#include "vl/card/screencheck.h"

#include "vl/card/log.h"
#include "vl/card/staging.h"
#include "vl/wire/setting.h"

#include "vnodestream.h"

#include <QFile>

#include <cerrno>
#include <cstring>

namespace Vl {
namespace Card {

namespace {

// Area kinds whose place and size are stored capitalised: text and picture.
bool Capitalised(int type) { return type == 1 || type == 2; }

// What the card makes of a screen file's values, judged as the reader
// hands them over: the screen's size and model as the tree holds them (a
// key given twice holds its last value), each area's place and size as the
// player's widgets read them, and how many areas each program holds and how
// much they cover. Only the area and the program under way are held.
class ScreenJudge : public VNodeSink {
public:
    // The screen's own values sit at depth 1, its programs at depth 2 and their areas at depth 3.
    // Both counters go up before use, so they count from 1, and each program starts its area count
    // and cover afresh. Without clearing geometry_, an area that lacks a key would be judged by
    // the value of the area before it.
    void BeginNode(int, int type, int depth) override {
        depth_ = depth;
        if (depth == 2) {
            ++program_;
            area_ = 0;
            covered_ = 0;
        } else if (depth == 3) {
            ++area_;
            area_type_ = type;
            for (QString& value : geometry_)
                value.clear();
        }
    }

    // An area can be judged only at its end, when its attributes are all in. Stepping depth_ back
    // makes it the parent's depth again: after a child of an area ends it goes from 4 to 3, so the
    // area's own end is still recognised.
    void EndNode() override {
        if (depth_ == 3)
            JudgeArea();
        --depth_;
    }

    // Attributes at depth 2 and below depth 3 are passed over, so a "width" on a node inside an
    // area cannot overwrite the area's width.
    void Attribute(const QString& name, const QString& value) override {
        if (depth_ == 1) {
            QString* keep = name == QLatin1String("width")         ? &width_
                            : name == QLatin1String("height")      ? &height_
                            : name == QLatin1String("DeviceModel") ? &model_
                                                                   : nullptr;
            if (keep)
                *keep = value;
        } else if (depth_ == 3) {
            static const QString lower[] = {QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("width"),
                                            QStringLiteral("height")};
            static const QString upper[] = {QStringLiteral("X"), QStringLiteral("Y"), QStringLiteral("Width"),
                                            QStringLiteral("Height")};
            // Names are matched with their case: a text area (type 1) that gives "x" instead of
            // "X" leaves that slot empty.
            const QString* keys = Capitalised(area_type_) ? upper : lower;
            for (int i = 0; i < 4; ++i)
                if (name == keys[i])
                    geometry_[i] = value;
        }
    }

    void BeginList(const QString&, int) override {}
    void ListItem(const QXmlStreamAttributes&) override {}
    void EndList() override {}

    int width() const { return VNodeStream::ToInt(width_); }
    int height() const { return VNodeStream::ToInt(height_); }
    const QString& model() const { return model_; }
    // The first area past the largest screen, or the first program of more
    // areas than the player shows, for a log line; empty when none.
    const QString& area_fault() const { return area_fault_; }

private:
    // Once a fault is noted, later areas are neither checked nor added up, so the program and area
    // numbers in the message stay those of the first bad area.
    void JudgeArea() {
        if (!area_fault_.isEmpty())
            return;
        int v[4];
        for (int i = 0; i < 4; ++i)
            v[i] = VNodeStream::ToInt(geometry_[i]);
        if (!Wire::AreaWithinLargestScreen(v[0], v[1], v[2], v[3])) {
            area_fault_ = QStringLiteral(
                              "holds an area of %1 x %2 at (%3, %4) (program %5, area %6); no card drives "
                              "more than %7 x %8")
                              .arg(v[2])
                              .arg(v[3])
                              .arg(v[0])
                              .arg(v[1])
                              .arg(program_)
                              .arg(area_)
                              .arg(Wire::kLargestScreenWidth)
                              .arg(Wire::kLargestScreenHeight);
            return;
        }
        // Overlap is not taken off: two areas of 100 x 50 at the same place add 10000 pixels, not
        // 5000. The cast comes before the product so that it is worked out in 64 bits.
        covered_ += qint64(v[2]) * v[3];
        // An area count equal to the limit still passes; the next area is the fault.
        if (area_ > Wire::kMostAreasInProgram)
            area_fault_ = QStringLiteral("holds more than %1 areas in program %2, more than a program shows")
                              .arg(Wire::kMostAreasInProgram)
                              .arg(program_);
        else if (covered_ > Wire::kMostAreaPixelsInProgram)
            area_fault_ = QStringLiteral(
                              "holds areas covering more than %1 pixels in program %2 (area %3), more than a "
                              "program shows")
                              .arg(Wire::kMostAreaPixelsInProgram)
                              .arg(program_)
                              .arg(area_);
    }

    int depth_ = 0;
    int program_ = 0;
    int area_ = 0;
    int area_type_ = 0;
    qint64 covered_ = 0;  // pixels of the program's areas so far
    QString geometry_[4];
    QString width_;
    QString height_;
    QString model_;
    QString area_fault_;
};

// Both ends are included. A file that gives no width or height has 0 there and fails.
bool ShowableSize(int width, int height) {
    return width >= 1 && width <= Wire::kLargestScreenWidth && height >= 1 &&
           height <= Wire::kLargestScreenHeight;
}

// For a status other than kReadOk. kNoNode covers two cases that only the error text tells apart,
// so the literal must match the reader's wording exactly; otherwise the text falls through to the
// general "is damaged".
QString Damage(VNodeStream::Status status, const QString& error) {
    if (status == VNodeStream::kNoNode && error.isEmpty())
        return QStringLiteral("is not a screen file: its first node has no level and type");
    if (status == VNodeStream::kNoNode && error == QLatin1String("no node in the document"))
        return QStringLiteral("is not a screen file: no node in it");
    return QStringLiteral("is damaged: ") + error;
}

}  // namespace

VScreenVerdict CheckScreenFile(const std::string& folder, VNodeSink* also) {
    VScreenVerdict v;
    QString why;
    QFile file(QString::fromStdString(folder) + QStringLiteral("/config.qvx"));
    if (!file.open(QIODevice::ReadOnly)) {
        // The difference decides what happens to a received program: TakesProgram lets a missing
        // file through but not a damaged one.
        v.kind = file.exists() ? VScreenVerdict::kDamaged : VScreenVerdict::kMissing;
        why = QStringLiteral("cannot be read: ") + file.errorString();
    } else if (file.size() > kMostScreenFileBytes) {
        // Judged by its size alone: none of it is read.
        v.kind = VScreenVerdict::kTooLarge;
        why = QStringLiteral("has %1 bytes, more than the %2 the card reads")
                  .arg(file.size())
                  .arg(kMostScreenFileBytes);
    } else {
        ScreenJudge judge;
        // The tee is used only when also is given, as it may be null. That sink is fed before the
        // verdict is known, so a caller must look at the verdict before it uses what the sink
        // built.
        VNodeTee both(&judge, also);
        VNodeStream stream;
        const VNodeStream::Status status = stream.Read(&file, also ? static_cast<VNodeSink*>(&both) : &judge);
        // Copied before the status is looked at, so a damaged verdict still carries the size and
        // model read up to the break.
        v.width = judge.width();
        v.height = judge.height();
        v.model = judge.model().toStdString();
        if (status != VNodeStream::kReadOk) {
            v.kind = VScreenVerdict::kDamaged;
            why = Damage(status, stream.error());
        } else if (!ShowableSize(v.width, v.height)) {
            v.kind = VScreenVerdict::kUnshowable;
            why = QStringLiteral("is for a screen of %1 x %2; no card drives more than %3 x %4")
                      .arg(v.width)
                      .arg(v.height)
                      .arg(Wire::kLargestScreenWidth)
                      .arg(Wire::kLargestScreenHeight);
        } else if (!judge.area_fault().isEmpty()) {
            v.kind = VScreenVerdict::kUnshowable;
            why = QStringLiteral("is for a screen of %1 x %2 and %3")
                      .arg(v.width)
                      .arg(v.height)
                      .arg(judge.area_fault());
        } else {
            v.kind = VScreenVerdict::kPlayable;
        }
    }
    v.why = why.toStdString();
    return v;
}

bool PutProgramInPlace(VStagedFolder& folder) {
    const VScreenVerdict verdict = CheckScreenFile(folder.staging());
    if (!TakesProgram(verdict)) {
        VL_LOG("program refused, %s kept: its config.qvx %s.\n", folder.live().c_str(), verdict.why.c_str());
        folder.Drop();
        return false;
    }
    if (!folder.Swap()) {
        // errno is still the one Swap left; a call put in between could change it.
        VL_LOG("swap in %s: %s, errno: %d.\n", folder.live().c_str(), strerror(errno), errno);
        return false;
    }
    return true;
}

}  // namespace Card
}  // namespace Vl
