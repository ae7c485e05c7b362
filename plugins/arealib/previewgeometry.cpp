#include "previewgeometry.h"

#include <QWidget>

#include "areageometry.h"
#include "vnode.h"
#include "vproxywidget.h"

namespace Vl {
namespace Area {

PreviewGeometry::PreviewGeometry(QWidget* preview, Vl::VData* area) : preview_(preview), area_(area) {}

QRect PreviewGeometry::AtLeastMinimum(const QRect& given) {
    return QRect(given.topLeft(), given.size().expandedTo(QSize(kMinimumSize, kMinimumSize)));
}

void PreviewGeometry::Follow() {
    if (!area_)
        return;
    following_ = true;
    preview_->setGeometry(GeometryOf(area_));
    following_ = false;
}

bool PreviewGeometry::InFrame() const {
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    return frame && frame->widget() == preview_ && !frame->isHidden();
}

PreviewGeometry::Change PreviewGeometry::TakeChange(const QString& key, const std::function<void()>& later) {
    if (!area_)
        return kOther;
    const GeometryKeys& keys = KeysOf(area_->type());
    const bool size = key == keys.width || key == keys.height;
    if (!size && key != keys.x && key != keys.y)
        return kOther;
    if (writing_)
        return kIgnored;
    if (size && later && InFrame()) {
        later();
        return kIgnored;
    }
    Follow();
    return kFollowed;
}

bool PreviewGeometry::FromUser() const {
    // The size a rescale gives is the rule's; the preview's limits and
    // rounding must not change it. A widget that stands where the node
    // says (as when first shown) has nothing to write back.
    return area_ && !following_ && !writing_ && !Rescaling() && preview_->geometry() != GeometryOf(area_);
}

void PreviewGeometry::Moved() {
    if (!FromUser())
        return;
    QRect geometry = GeometryOf(area_);
    geometry.moveTopLeft(preview_->pos());
    Write(geometry, true, false);
    // A listener may have put the area elsewhere (the screen's edge).
    const QRect stored = GeometryOf(area_);
    if (stored.topLeft() != preview_->pos()) {
        following_ = true;
        preview_->move(stored.topLeft());
        following_ = false;
    }
}

void PreviewGeometry::Resized() {
    if (!FromUser() || (allowed_ && !allowed_()))
        return;
    const QRect given = preview_->geometry();
    const QRect fitted = fit_ ? fit_(given) : given;
    Write(fitted, fitted.topLeft() != GeometryOf(area_).topLeft(), true);
    if (area_ && GeometryOf(area_) != given)
        Follow();
}

void PreviewGeometry::Write(const QRect& geometry, bool place, bool size) {
    const GeometryKeys& keys = KeysOf(area_->type());
    QList<KeyValue> values;
    if (place)
        values << KeyValue{keys.x, geometry.x(), force_place_}
               << KeyValue{keys.y, geometry.y(), force_place_};
    if (size)
        values << KeyValue{keys.width, geometry.width(), force_size_}
               << KeyValue{keys.height, geometry.height(), force_size_};
    writing_ = true;
    WriteAtOnce(area_, values);
    writing_ = false;
}

}  // namespace Area
}  // namespace Vl
