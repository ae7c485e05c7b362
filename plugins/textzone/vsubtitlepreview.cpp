#include "vsubtitlepreview.h"

#include <QFileInfo>
#include <QImage>
#include <QTimer>
#include <climits>
#include <cmath>

#include "vdynamicimage.h"
#include "vlist.h"
#include "vpagepreview.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

constexpr int kTickMs = 33;
constexpr double kSpeeds[] = {0.2, 0.25, 1.0 / 3, 0.5, 1, 2, 3, 4, 5};

// Positions add up fractions such as 0.2, whose sums fall a hair short of
// the whole frame they reach; the margin keeps that frame from coming late.
int FrameAt(double position) { return int(position + 1e-6); }

bool IsContinuous(int effect) {
    return effect == Vl::VDynamicImage::EN_ContinuousMoveLeft ||
           effect == Vl::VDynamicImage::EN_ContinuousMoveRight ||
           effect == Vl::VDynamicImage::EN_ContinuousMoveUp;
}

// The immediate clear is stored as its list index 1 but played as effect 42.
int ClearEffectOf(int stored) { return stored == 1 ? int(Vl::VDynamicImage::EN_ImmediatelyClear) : stored; }

}  // namespace

int VShowWidget::TenthsToMs(const QString& tenths) {
    // Read as the panel and the card read a time: "50.0" is 5 s, not none.
    const double ms = std::trunc(tenths.trimmed().toDouble()) * 100;
    return std::isfinite(ms) ? int(qBound<double>(0, ms, INT_MAX)) : 0;
}

VShowWidget::VShowWidget(Vl::VData* node, QWidget* parent)
    : QLabel(parent), node_(node), geometry_(this, node) {
    geometry_.set_force(false, false);
    if (node) {
        connect(node, &Vl::VData::AttributeChanged, this, &VShowWidget::OnAttributeChanged);
        connect(node, &Vl::VData::ListChanged, this, &VShowWidget::OnListChanged);
    }
    engine_ = new Vl::VDynamicImage;
    frame_timer_ = new QTimer(this);
    connect(frame_timer_, &QTimer::timeout, this, &VShowWidget::OnUpdatePixmap);
    reload_timer_ = new QTimer(this);
    reload_timer_->setSingleShot(true);
    reload_timer_->setInterval(500);
    connect(reload_timer_, &QTimer::timeout, this, &VShowWidget::ResetPreview);
    resize_timer_ = new QTimer(this);
    resize_timer_->setSingleShot(true);
    resize_timer_->setInterval(10);
    connect(resize_timer_, &QTimer::timeout, this, &VShowWidget::ResetSize);
    connect(&first_page_, &FirstPageCache::Changed, this, [this] {
        if (from_document_)
            StartEffect();
    });
    if (node) {
        engine_->set_alpha(node->GetAttributeToInt(QStringLiteral("Alpha")) / 100.0);
        geometry_.Follow();
        OnListChanged(QStringLiteral("EffectsList"), node->GetAttributeToInt(QStringLiteral("Index")));
    }
    setMinimumSize(8, 8);
    ResetPreview();
}

VShowWidget::~VShowWidget() { delete engine_; }

void VShowWidget::Play() {}

void VShowWidget::Stop() {}

void VShowWidget::ShowFrame(int i) {
    shown_frame_ = i;
    setPixmap(engine_->GetFrame(i));
}

void VShowWidget::StartFrames(int duration) {
    frame_timer_->start(kTickMs);
    step_ = double(frame_count_) * 1000 / duration / 30;
}

void VShowWidget::ShowNothing() {
    shown_frame_ = -1;
    setPixmap(QPixmap());
}

void VShowWidget::StopTimers() {
    frame_timer_->stop();
    reload_timer_->stop();
    resize_timer_->stop();
}

void VShowWidget::StartEffect() {
    QImage picture;
    if (from_document_)
        if (auto* node = qobject_cast<Vl::VNode*>(node_.data())) {
            picture = first_page_.Page(node);
            // Drawn beside the window: the effect starts once it comes.
            if (picture.isNull() && first_page_.Waiting()) {
                frame_timer_->stop();
                return;
            }
        }
    if (picture.isNull() && path_.isEmpty()) {
        frame_timer_->stop();
        return;
    }
    frame_timer_->stop();
    if (picture.isNull())
        picture = Vl::VRegularPicture::Read(path_);
    if (picture.isNull())
        return;
    position_ = 0;
    phase_ = Display;
    speed_index_ = node_ ? node_->GetAttributeToInt(QStringLiteral("Speed")) : 4;
    if (speed_index_ < 0 || speed_index_ > 8)
        speed_index_ = 4;
    if (IsContinuous(effect_)) {
        frame_count_ = engine_->Init(picture, Vl::VDynamicImage::VEffect(effect_), size());
        frame_timer_->start(kTickMs);
        hold_ = 0;
        return;
    }
    QPixmap none;
    engine_->set_last_time_pixmap(none);
    frame_count_ = engine_->Init(picture, Vl::VDynamicImage::VEffect(effect_), QSize());
    if (display_time_ != 0) {
        StartFrames(display_time_);
    } else {
        shown_frame_ = frame_count_;
        setPixmap(QPixmap::fromImage(picture));
    }
}

void VShowWidget::OnUpdatePixmap() {
    switch (phase_) {
    case Display:
        if (position_ >= frame_count_ || effect_ == Vl::VDynamicImage::EN_Immediately) {
            ShowFrame(frame_count_);
            phase_ = Hold;
        } else {
            ShowFrame(FrameAt(position_));
            position_ += IsContinuous(effect_) ? kSpeeds[speed_index_] : step_;
        }
        break;
    case Hold:
        frame_timer_->start(hold_);
        phase_ = AfterHold;
        break;
    case AfterHold:
        if (IsContinuous(effect_)) {
            StartEffect();
        } else if (clear_effect_ == Vl::VDynamicImage::EN_DontClearScreen) {
            QPixmap last = engine_->GetFrame(frame_count_).copy();
            StartEffect();
            engine_->set_last_time_pixmap(last);
        } else {
            frame_count_ = engine_->set_effect(Vl::VDynamicImage::VEffect(clear_effect_), QSize());
            position_ = frame_count_;
            phase_ = Clear;
            if (clear_time_ != 0)
                StartFrames(clear_time_);
            QPixmap none;
            engine_->set_last_time_pixmap(none);
        }
        break;
    case Clear:
        if (position_ <= 0 || clear_effect_ == Vl::VDynamicImage::EN_ImmediatelyClear) {
            ShowFrame(0);
            StartEffect();
        } else {
            ShowFrame(FrameAt(position_));
            position_ -= step_;
        }
        break;
    }
}

void VShowWidget::ResetPreview() {
    if (!node_)
        return;
    reload_timer_->stop();
    path_ = node_->GetAttribute(QStringLiteral("PreviewImage"));
    // A project opened where its preview pictures are not (a fresh
    // application folder, another PC) still shows its text: the first page
    // is drawn from the document until the editor writes the picture.
    // A page picture of another size was made before the area last changed
    // size (or on another PC): it would be cut or stretched.
    // A project names the picture: a FIFO there must not hold the window.
    const QImage picture = Vl::VRegularPicture::Read(path_);
    from_document_ =
        picture.isNull() || (!IsContinuous(node_->GetAttributeToInt(QStringLiteral("DisplayEffects"))) &&
                             picture.size() != QSize(node_->GetAttributeToInt(QStringLiteral("Width")),
                                                     node_->GetAttributeToInt(QStringLiteral("Height"))));
    effect_ = node_->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    display_time_ = TenthsToMs(node_->GetAttribute(QStringLiteral("DisplayInterval")));
    clear_effect_ = ClearEffectOf(node_->GetAttributeToInt(QStringLiteral("ClearSreenEffects")));
    clear_time_ = TenthsToMs(node_->GetAttribute(QStringLiteral("ClearInterval")));
    hold_ = TenthsToMs(node_->GetAttribute(QStringLiteral("RemainInterval")));
    StartEffect();
}

void VShowWidget::ResetSize() {
    if (!node_)
        return;
    // The picture was made for the old size: the document's first page is
    // drawn at the new one until the editor writes the picture again (an
    // area not in the editor never gets one).
    from_document_ = true;
    geometry_.Follow();
    StartEffect();
}

void VShowWidget::OnListChanged(const QString& list, int index) {
    if (!node_ || list != QLatin1String("EffectsList"))
        return;
    if (auto* node = qobject_cast<Vl::VNode*>(node_.data()))
        node->SetScreenDirty(QString());
    from_document_ = false;
    Vl::VList* effects = node_->GetList(list);
    if (!effects || index < 0 || index >= effects->items()->size()) {
        path_.clear();
        ShowNothing();
        frame_timer_->stop();
        return;
    }
    const QHash<QString, QString>* item = effects->items()->at(index);
    path_ = item->value(QStringLiteral("FileName"));
    effect_ = item->value(QStringLiteral("DisplayEffects")).toInt();
    display_time_ = TenthsToMs(item->value(QStringLiteral("DisplayInterval")));
    clear_effect_ = ClearEffectOf(item->value(QStringLiteral("ClearSreenEffects")).toInt());
    clear_time_ = TenthsToMs(item->value(QStringLiteral("ClearInterval")));
    hold_ = TenthsToMs(item->value(QStringLiteral("RemainInterval")));
    StartEffect();
}

void VShowWidget::OnAttributeChanged(const QString& key) {
    if (!node_)
        return;
    // A drag-resize writes both keys: resize once, after the last one.
    switch (geometry_.TakeChange(key, [this] { resize_timer_->start(); })) {
    case Vl::Area::PreviewGeometry::kOther:
        break;
    case Vl::Area::PreviewGeometry::kIgnored:
        return;
    case Vl::Area::PreviewGeometry::kFollowed:
        if (key == QLatin1String("Width") || key == QLatin1String("Height")) {
            // As in ResetSize: the old picture has the old size.
            from_document_ = true;
            StartEffect();
        }
        return;
    }
    auto value = [this, &key] { return node_->GetAttributeToInt(key); };
    if (key == QLatin1String("PreviewImage")) {
        // The editor writes the picture now; its document file may be older.
        from_document_ = false;
        path_ = node_->GetAttribute(key);
        if (QFileInfo::exists(path_)) {
            if (!Vl::VRegularPicture::Read(path_).isNull()) {
                reload_timer_->start();
            } else {
                ShowNothing();
                reload_timer_->stop();
                StartEffect();
            }
        }
    } else if (key == QLatin1String("DisplayEffects")) {
        effect_ = value();
        StartEffect();
    } else if (key == QLatin1String("DisplayInterval")) {
        display_time_ = TenthsToMs(node_->GetAttribute(key));
        StartEffect();
    } else if (key == QLatin1String("ClearSreenEffects")) {
        clear_effect_ = ClearEffectOf(value());
        StartEffect();
    } else if (key == QLatin1String("ClearInterval")) {
        clear_time_ = TenthsToMs(node_->GetAttribute(key));
        StartEffect();
    } else if (key == QLatin1String("RemainInterval")) {
        hold_ = TenthsToMs(node_->GetAttribute(key));
        StartEffect();
    } else if (key == QLatin1String("DeleteNode")) {
        // Its files go with the deletion, once it is saved.
        StopTimers();
    } else if (key == QLatin1String("Alpha")) {
        engine_->set_alpha(value() / 100.0);
        StartEffect();
    } else if (key == QLatin1String("ContentAlign") || key == QLatin1String("SpeedType") ||
               key == QLatin1String("ByTime") || key == QLatin1String("ByFrame") ||
               key == QLatin1String("Speed")) {
        StartEffect();
    }
}

void VShowWidget::moveEvent(QMoveEvent*) { geometry_.Moved(); }

void VShowWidget::resizeEvent(QResizeEvent*) { geometry_.Resized(); }

void VShowWidget::closeEvent(QCloseEvent* event) {
    StopTimers();
    QLabel::closeEvent(event);
}

}  // namespace VNodeSubtitle
}  // namespace Vl
