#include "vl/card/screencheck.h"
#include "vl/card/screenfileread.h"

#include "vl/card/log.h"
#include "vl/card/staging.h"

#include "vnode.h"
#include "vxmldataaccess.h"

#include <QFileInfo>

#include <cerrno>
#include <cstring>

namespace Vl {
namespace Card {

namespace {

// The screen size of a tree, and whether the display hardware can take it.
bool ShowableSize(const VNode* screen, int* width, int* height) {
    *width = screen->GetAttributeToInt(QStringLiteral("width"));
    *height = screen->GetAttributeToInt(QStringLiteral("height"));
    return *width >= 1 && *width <= kMostScreenPixels && *height >= 1 && *height <= kMostScreenPixels;
}

}  // namespace

std::unique_ptr<VNode> ReadScreenFile(const QString& folder, VScreenVerdict* verdict) {
    VScreenVerdict v;
    QString why;
    VXmlDataAccess reader;
    const QString path = folder + QStringLiteral("/config.qvx");
    std::unique_ptr<VNode> tree(reader.Read(path, nullptr));
    if (!tree) {
        v.kind = QFileInfo::exists(path) ? VScreenVerdict::kDamaged : VScreenVerdict::kMissing;
        why =
            (reader.ReadStatus() == VXmlDataAccess::kOpenFailed ? QStringLiteral("cannot be read: ")
                                                                : QStringLiteral("is not a screen file: ")) +
            reader.ErrorString();
    } else if (!reader.ReadComplete()) {
        // A cut-off or damaged file would play half a screen.
        v.kind = VScreenVerdict::kDamaged;
        why = QStringLiteral("is damaged: ") + reader.ErrorString();
        tree.reset();
    } else if (!ShowableSize(tree.get(), &v.width, &v.height)) {
        v.kind = VScreenVerdict::kUnshowable;
        why = QStringLiteral("is for a screen of %1 x %2, which cannot be shown").arg(v.width).arg(v.height);
    } else {
        v.kind = VScreenVerdict::kPlayable;
    }
    v.why = why.toStdString();
    if (verdict)
        *verdict = v;
    return tree;
}

VScreenVerdict CheckScreenFile(const std::string& folder) {
    VScreenVerdict v;
    ReadScreenFile(QString::fromStdString(folder), &v);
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
