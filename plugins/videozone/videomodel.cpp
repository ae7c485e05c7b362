/*
 * Computes names, sizes and placement numbers of converted videos from area attributes and item
 * texts, and changes neither. IsDigest guards OutputName, and OutputPath passes an empty name on
 * as empty, because the bare folder would look like a path. Both Compute functions divide by the
 * ratio when proportions are kept, so they rely on the finite, positive value that SourceRatio
 * returns.
 */
#include "videomodel.h"

#include <QtMath>

#include <cmath>

#include "areakind.h"
#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace Videozone {

bool IsDigest(const QString& text) {
    if (text.size() != 32)
        return false;
    for (const QChar c : text) {
        // Plain ranges are used because QChar::isDigit() also accepts digits of other scripts.
        const bool digit = c >= QLatin1Char('0') && c <= QLatin1Char('9');
        const bool lower = c >= QLatin1Char('a') && c <= QLatin1Char('f');
        if (!digit && !lower)
            return false;
    }
    return true;
}

QString OutputSuffix(const Vl::VNode* area) {
    return area && area->GetAttributeToInt(QStringLiteral("KeepProportions")) == 1 ? QStringLiteral("MR")
                                                                                   : QStringLiteral("R");
}

QString OutputName(const QString& digest, const QString& suffix, int width, int height) {
    if (!IsDigest(digest))
        return QString();
    return digest + suffix + QString::number(width) + QLatin1Char('_') + QString::number(height) +
           QStringLiteral(".mp4");
}

bool IsVideoArea(const Vl::VNode* node) {
    return node && node->level() == Vl::EN_Area && node->type() == Vl::Area::kVideo &&
           node->children().isEmpty();
}

Vl::VList* Playlist(const Vl::VNode* area) {
    return area ? area->GetList(QStringLiteral("tempList")) : nullptr;
}

QString OutputPath(const Vl::VNode* area, int row) {
    Vl::VList* list = Playlist(area);
    if (!list || row < 0 || row >= list->items()->size())
        return QString();
    const QString name = OutputName(list->items()->at(row)->value(QStringLiteral("md5Value")),
                                    OutputSuffix(area), area->GetAttributeToInt(QStringLiteral("width")),
                                    area->GetAttributeToInt(QStringLiteral("height")));
    return name.isEmpty() ? QString() : Vl::VAppConfig::OutputDir() + name;
}

float SourceRatio(const QString& source_width, const QString& source_height, int area_width,
                  int area_height) {
    bool ok_w = false;
    bool ok_h = false;
    const float w = source_width.toFloat(&ok_w);
    const float h = source_height.toFloat(&ok_h);
    // The quotient is tested as well, since two positive floats can still overflow or vanish: 1e30
    // over 1e-30 is infinite as a float.
    if (ok_w && ok_h && w > 0 && h > 0 && std::isfinite(h / w) && h / w > 0)
        return h / w;
    // Without a usable source size the video fills the area.
    if (area_width > 0 && area_height > 0)
        return float(area_height) / float(area_width);
    return 1.0f;
}

Placement ComputePlacement(int h, int x, int y, int width, int height, bool keep, float ratio,
                           const QString& resolution) {
    Placement p;
    p.tdisp_x = 512 - h - y;
    p.tdisp_y = x;
    if (!keep) {
        p.disp_x = 512 - h - y;
        p.disp_y = x + 128;
        return p;
    }
    const double r = ratio;
    // The width the video takes at height h, capped by the area; a huge
    // quotient (very flat source) simply hits the cap.
    const double a_exact = std::trunc(h / r);
    int a = width;
    if (a_exact < width) {
        a = int(a_exact);
        if (a % 2 != 0)
            ++a;
        if (a > width)
            a = width;
    }
    int b = int(std::trunc(r * a));
    // Rounds up to a multiple of four, 338 to 340, so an h that is no such multiple never equals
    // b.
    if (b % 4 != 0)
        b += 4 - b % 4;
    // The video fills the width but not h, so half the spare height is added. With width 640, h
    // 480, ratio 0.5625 and y 0, b is 360, the margin 60 and disp_x 94.
    if (b != h && a == width) {
        // Here width * r <= h, so the margin fits an int.
        const int margin = (h - int(std::trunc(width * r))) / 2;
        p.disp_x = margin - h - y + 514;
    } else {
        p.disp_x = 513 - h - y;
    }
    bool ok = false;
    int r_width = resolution.section(QLatin1Char(':'), 0, 0).toInt(&ok);
    if (!ok)
        r_width = 0;
    // Centres the scaled width in the area: 640 in an area 800 wide adds 80 to x + 128.
    p.disp_y = (width - r_width) / 2 + x + 128;
    // These two tests come last because they replace the centred values with those used when
    // proportions are not kept.
    if (width <= 64)
        p.disp_x = 512 - h - y;
    if (height <= 64)
        p.disp_y = x + 128;
    return p;
}

ScaledSize ComputeScaledSize(int width, int height, bool keep, float ratio) {
    int out_w = width;
    int out_h = height;
    if (keep) {
        const double r = ratio;
        const double t = std::trunc(width * r);
        // The limiting side decides. In 640 x 480, ratio 0.5625 gives t = 360 and the output 640 x
        // 360; ratio 1.5 gives t = 960, so the height stays and the width becomes 320.
        if (t < height) {
            out_h = int(t);
        } else {
            out_w = int(std::trunc(height / r));
            if (out_w % 2 != 0)
                --out_w;
        }
        // Rounding goes down here, 482 to 480, so the output stays within the area's height.
        out_h -= out_h % 4;
    }
    ScaledSize s;
    s.output = QSize(out_w, out_h);
    // Only the text is raised to the minimum: a 64 x 48 area at ratio 0.5625 has output 64 x 36
    // but scale 64:64. In this branch the second number comes from the area's height, not from
    // out_h.
    if (out_w <= 64 || height <= 64)
        s.scale = QString::number(qMax(out_w, 64)) + QLatin1Char(':') + QString::number(qMax(height, 64));
    else
        s.scale = QString::number(out_w) + QLatin1Char(':') + QString::number(out_h);
    return s;
}

}  // namespace Videozone
}  // namespace Vl
