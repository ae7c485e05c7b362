// An area's preview on the editor's canvas and the area's stored geometry,
// kept in step the same way for every kind:
// - the preview takes the area's four values together, whichever key
//   changed, so it never stands at a new place with an old size;
// - it writes back only what the user did to it (moved or resized it with
//   the selection frame): not a place or size it took from the node, not a
//   size its own limits forced while following, and nothing while a rescale
//   writes the area;
// - it does not react to its own writes, but follows what a listener made
//   of them.
#pragma once

#include <QPointer>
#include <QRect>
#include <QString>

#include <functional>

class QWidget;

namespace Vl {
class VData;

namespace Area {

class PreviewGeometry {
public:
    // The geometry a kind stores for a widget the user gave `given`; it may
    // also move the area (to keep a rounded size on the screen).
    using Fit = std::function<QRect(const QRect& given)>;
    // Whether the user's size is written back at all now.
    using Allowed = std::function<bool()>;

    // preview shows area and owns this object.
    PreviewGeometry(QWidget* preview, Vl::VData* area);

    // Places notify every listener even when unchanged (force), sizes only
    // when changed, unless set otherwise.
    void set_force(bool place, bool size) {
        force_place_ = place;
        force_size_ = size;
    }
    void set_fit(Fit fit) { fit_ = std::move(fit); }
    void set_allowed(Allowed allowed) { allowed_ = std::move(allowed); }

    // Places the preview at the area's stored geometry; nothing of it is
    // written back.
    void Follow();
    enum Change {
        kOther,     // not a geometry key
        kIgnored,   // the preview's own write, or a size left for later
        kFollowed,  // the preview stands where the area says now
    };
    // Takes a change of the area's key. A geometry key makes the preview
    // follow the area, except a size key while the selection frame holds
    // the preview: then `later` runs (a kind settles the size once the
    // user's drag rests).
    Change TakeChange(const QString& key, const std::function<void()>& later);
    // True while the preview writes its own geometry.
    bool writing() const { return writing_; }
    // The host's selection frame holds the preview and is shown.
    bool InFrame() const;

    // From the preview's moveEvent and resizeEvent (or the timer a kind
    // runs the size write-back from).
    void Moved();
    void Resized();

    // Keeps sizes at least kMinimumSize (a fit for kinds that want it).
    static QRect AtLeastMinimum(const QRect& given);

private:
    // The widget's geometry differs from the node's in a way the user made.
    bool FromUser() const;
    void Write(const QRect& geometry, bool place, bool size);

    QWidget* preview_;
    QPointer<Vl::VData> area_;
    Fit fit_;
    Allowed allowed_;
    bool force_place_ = true;
    bool force_size_ = false;
    bool following_ = false;
    bool writing_ = false;
};

}  // namespace Area
}  // namespace Vl
