#include "vl/card/screencheck.h"

#include "vl/card/log.h"
#include "vl/card/staging.h"
#include "vl/wire/setting.h"

#include "vxmldataaccess.h"

#include <QFile>
#include <QFileInfo>
#include <QVector>
#include <QXmlStreamReader>

#include <cerrno>
#include <cstring>

namespace Vl {
namespace Card {

namespace {

const QString kNode = QStringLiteral("Node");
const QString kAttribute = QStringLiteral("Attribute");

bool IsInt(const QXmlStreamAttributes& attributes, const QString& name) {
    bool ok = false;
    attributes.value(name).toInt(&ok, 10);
    return ok;
}

int ToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

// What the tree reader would make of a screen file, without the tree: it
// takes the same first node, stops where that node ends, fails where the
// document breaks off, stops being XML or nests nodes too deep, and gives
// the screen's size and model as the tree would hold them. The reader
// pulls the file in small blocks, so memory stays flat whatever its size.
class ScreenScan {
public:
    explicit ScreenScan(QIODevice* file) : reader_(file) {}

    // False when the file holds no whole screen; why() says what is wrong.
    bool Run() {
        while (!reader_.atEnd()) {
            reader_.readNext();
            if (!reader_.isStartElement())
                continue;
            if (reader_.name() != kNode) {
                reader_.skipCurrentElement();
                continue;
            }
            const QXmlStreamAttributes attributes = reader_.attributes();
            if (!IsInt(attributes, QStringLiteral("Level")) || !IsInt(attributes, QStringLiteral("Type")))
                return Fail(QStringLiteral("is not a screen file: its first node has no level and type"));
            return ScreenNode() && !reader_.hasError() ? true : Fail(QString());
        }
        return Fail(reader_.hasError() ? QString() : QStringLiteral("is not a screen file: no node in it"));
    }

    const QString& why() const { return why_; }
    int width() const { return ToInt(width_); }
    int height() const { return ToInt(height_); }
    const QString& model() const { return model_; }

private:
    // Entered on the screen node's start tag; leaves on its end tag. Each
    // open element below it is on the stack with its node depth, 0 for an
    // element that is no node of the tree (the reader passes over what
    // lies inside those).
    bool ScreenNode() {
        QVector<int> open{1};
        while (!reader_.atEnd() && !open.isEmpty()) {
            reader_.readNext();
            if (reader_.isEndElement()) {
                open.removeLast();
                continue;
            }
            if (!reader_.isStartElement())
                continue;
            const int parent = open.last();
            const QStringRef name = reader_.name();
            if (parent == 1 && name == kAttribute) {
                const QString key = reader_.attributes().value(QStringLiteral("Name")).toString();
                QString* keep = key == QLatin1String("width")         ? &width_
                                : key == QLatin1String("height")      ? &height_
                                : key == QLatin1String("DeviceModel") ? &model_
                                                                      : nullptr;
                if (keep) {
                    const QString text = reader_.readElementText(QXmlStreamReader::SkipChildElements);
                    if (!reader_.hasError())
                        *keep = text;
                    continue;
                }
            }
            int depth = 0;
            if (parent > 0 && name == kNode) {
                const QXmlStreamAttributes attributes = reader_.attributes();
                if (IsInt(attributes, QStringLiteral("Level")) && IsInt(attributes, QStringLiteral("Type")))
                    depth = parent + 1;
            }
            if (depth > VXmlDataAccess::kMaxNodeDepth) {
                reader_.raiseError(
                    QStringLiteral("nodes nested deeper than %1 levels").arg(VXmlDataAccess::kMaxNodeDepth));
                return false;
            }
            open.append(depth);
        }
        return open.isEmpty();
    }

    bool Fail(const QString& why) {
        why_ = why;
        if (why_.isEmpty())
            why_ = reader_.hasError() ? QStringLiteral("is damaged: line %1, column %2: %3")
                                            .arg(reader_.lineNumber())
                                            .arg(reader_.columnNumber())
                                            .arg(reader_.errorString())
                                      : QStringLiteral("is damaged: it breaks off");
        return false;
    }

    QXmlStreamReader reader_;
    QString why_;
    QString width_;
    QString height_;
    QString model_;
};

bool ShowableSize(int width, int height) {
    return width >= 1 && width <= Wire::kLargestScreenWidth && height >= 1 &&
           height <= Wire::kLargestScreenHeight;
}

}  // namespace

VScreenVerdict CheckScreenFile(const std::string& folder) {
    VScreenVerdict v;
    QString why;
    QFile file(QString::fromStdString(folder) + QStringLiteral("/config.qvx"));
    if (!file.open(QIODevice::ReadOnly)) {
        v.kind = file.exists() ? VScreenVerdict::kDamaged : VScreenVerdict::kMissing;
        why = QStringLiteral("cannot be read: ") + file.errorString();
    } else if (file.size() > kMostScreenFileBytes) {
        // Judged by its size alone: none of it is read.
        v.kind = VScreenVerdict::kTooLarge;
        why = QStringLiteral("has %1 bytes, more than the %2 the card reads")
                  .arg(file.size())
                  .arg(kMostScreenFileBytes);
    } else {
        ScreenScan scan(&file);
        const bool whole = scan.Run();
        v.width = scan.width();
        v.height = scan.height();
        v.model = scan.model().toStdString();
        if (!whole) {
            v.kind = VScreenVerdict::kDamaged;
            why = scan.why();
        } else if (!ShowableSize(v.width, v.height)) {
            v.kind = VScreenVerdict::kUnshowable;
            why = QStringLiteral("is for a screen of %1 x %2; no card drives more than %3 x %4")
                      .arg(v.width)
                      .arg(v.height)
                      .arg(Wire::kLargestScreenWidth)
                      .arg(Wire::kLargestScreenHeight);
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
        VL_LOG("swap in %s: %s, errno: %d.\n", folder.live().c_str(), strerror(errno), errno);
        return false;
    }
    return true;
}

}  // namespace Card
}  // namespace Vl
