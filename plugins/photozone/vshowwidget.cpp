/*
 * Plays one picture area's list in a loop on the canvas. A list change or the end of an item picks
 * an index, LoadItem copies that item's settings into the members and ResetEffect starts it. GIFs
 * run in movie_; stills come from pictures_ and are drawn by engine_, with frame_timer_ driving
 * OnUpdatePixmap through the display, hold and clear phases. Both ways lead to PlayNextPixmap. A
 * still that is not read yet leaves its path in waiting_for_, and the Ready signal calls
 * ResetEffect again.
 */
#include "vshowwidget.h"

#include <QDebug>
#include <QFileInfo>
#include <QMovie>
#include <QTimer>
#include <climits>

#include "scaledpictures.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {
namespace VNodePhoto {

namespace {

constexpr int kTickMs = 33;

bool IsGif(const QString& path) { return path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive); }

Vl::VList* ListOf(Vl::VNode* node) { return node ? node->GetList(QStringLiteral("EffectsList")) : nullptr; }

}  // namespace

VShowWidget::VShowWidget(Vl::VNode* node, QWidget* parent)
    : QLabel(parent), node_(node), geometry_(this, node) {
    geometry_.set_force(false, false);
    movie_ = new QMovie(this);
    gif_first_loop_ = true;
    if (node) {
        connect(node, &Vl::VNode::AttributeChanged, this, &VShowWidget::OnAttributeChanged);
        connect(node, &Vl::VNode::ListChanged, this, &VShowWidget::OnListChanged);
    }
    connect(movie_, &QMovie::frameChanged, this, &VShowWidget::OnFrameChanged);
    engine_ = new Vl::VDynamicImage;
    frame_timer_ = new QTimer(this);
    connect(frame_timer_, &QTimer::timeout, this, &VShowWidget::OnUpdatePixmap);
    connect(movie_, &QMovie::finished, this, &VShowWidget::GifPlayFinish);
    pictures_ = new ScaledPictures(this);
    connect(pictures_, &ScaledPictures::Ready, this, [this](const QString& path) {
        // Pictures read ahead also report here; restarting for those would throw the running
        // effect back to its first frame.
        if (path == waiting_for_)
            ResetEffect();
    });
    resize_timer_ = new QTimer(this);
    resize_timer_->setSingleShot(true);
    connect(resize_timer_, &QTimer::timeout, this, &VShowWidget::ResetSize);
    if (node) {
        // Alpha is a percentage (50 gives 0.5) and is set before OnListChanged below starts the
        // first picture.
        alpha_ = node->GetAttributeToInt(QStringLiteral("Alpha")) / 100.0;
        engine_->set_alpha(alpha_);
        geometry_.Follow();
        // The size came from the node: nothing to write back.
        resize_timer_->stop();
        OnListChanged(QStringLiteral("EffectsList"), node->GetAttributeToInt(QStringLiteral("Index")));
    }
    setMinimumSize(8, 8);
}

// The engine is made without a parent, so it is deleted by hand; the timers and the movie go with
// the widget as its children.
VShowWidget::~VShowWidget() { delete engine_; }

// Item times are in tenths of a second: 5 gives 500 ms, negative ones give 0, and 30000000
// (3000000000 ms) is cut to INT_MAX, 2147483647.
qint64 VShowWidget::CappedMs(qint64 tenths) { return qBound<qint64>(0, tenths * 100, INT_MAX); }

void VShowWidget::Play() { current_index_ = 0; }

// Changes the index alone: from -1 the next PlayNextPixmap lands on item 0.
void VShowWidget::Stop() { current_index_ = -1; }

// The index must be within a list that exists; the callers check both first. Nothing is shown
// until ResetEffect runs.
void VShowWidget::LoadItem(int index) {
    const QHash<QString, QString>* item = ListOf(node_)->items()->at(index);
    file_ = item->value(QStringLiteral("FileName"));
    display_effect_ = item->value(QStringLiteral("DisplayEffects")).toInt();
    clear_effect_ = item->value(QStringLiteral("ClearSreenEffects")).toInt();
    if (clear_effect_ == 1)
        clear_effect_ = Vl::VDynamicImage::EN_ImmediatelyClear;
    display_time_ = CappedMs(item->value(QStringLiteral("DisplayInterval")).toLongLong());
    clear_time_ = CappedMs(item->value(QStringLiteral("ClearInterval")).toLongLong());
    hold_time_ = CappedMs(item->value(QStringLiteral("RemainInterval")).toLongLong());
}

void VShowWidget::OnListChanged(const QString& list, int index) {
    if (!node_) {
        ClearPreview();
        return;
    }
    if (list != QLatin1String("EffectsList"))
        return;
    movie_->stop();
    Vl::VList* items = ListOf(node_);
    if (!items || items->items()->isEmpty()) {
        ClearPreview();
        return;
    }
    // An index outside the list, such as one left behind after items were removed, starts again at
    // the first item.
    if (index < 0 || index >= items->items()->size())
        index = 0;
    current_index_ = index;
    LoadItem(index);
    ResetEffect();
}

// Sets how many frames each tick advances; duration must not be 0. 60 frames in 1000 ms give a
// step of 2, so 30 ticks of 33 ms take about 990 ms. The step may be a fraction, which is why
// position_ is a double and is truncated when drawn.
void VShowWidget::StartFrames(qint64 duration) {
    frame_timer_->start(kTickMs);
    step_ = double(frame_count_) * 1000 / duration / 30;
}

// Starts the loaded item from its beginning; also used when the size or alpha changes, since the
// frames depend on both.
void VShowWidget::ResetEffect() {
    if (!node_)
        return;
    waiting_for_.clear();
    if (file_.isEmpty() || !QFileInfo(file_).isFile()) {
        frame_timer_->stop();
        return;
    }
    movie_->stop();
    frame_timer_->stop();
    if (IsGif(file_)) {
        movie_->setScaledSize(size());
        setMovie(movie_);
        movie_->setFileName(file_);
        movie_->start();
        gif_first_loop_ = true;
        return;
    }
    // The canvas never waits on a file: what is shown stays until the
    // picture is read, and the list goes on from there.
    bool pending = false;
    QImage picture = pictures_->Take(file_, size(), &pending);
    // Both players are stopped by now, so nothing moves on until Ready names this path.
    if (pending) {
        waiting_for_ = file_;
        return;
    }
    WantAll();
    frame_count_ = engine_->Init(picture, Vl::VDynamicImage::VEffect(display_effect_), QSize());
    QPixmap none;
    // Drops the background left by the item before; OnUpdatePixmap sets a new one after this call
    // when the old picture is to stay.
    engine_->set_last_time_pixmap(none);
    position_ = 0;
    phase_ = DisplayPhase;
    if (display_time_ != 0) {
        StartFrames(display_time_);
    } else {
        setPixmap(QPixmap::fromImage(picture));
    }
}

void VShowWidget::WantAll() {
    // In the order they come after the shown one: those read ahead are the
    // next to show.
    QStringList paths;
    if (Vl::VList* items = ListOf(node_)) {
        const int count = items->items()->size();
        for (int i = 1; i <= count; ++i) {
            const QString path =
                items->items()->at((qMax(0, current_index_) + i) % count)->value(QStringLiteral("FileName"));
            // GIFs are left out because QMovie reads them itself.
            if (!IsGif(path) && QFileInfo(path).isFile())
                paths << path;
        }
    }
    pictures_->Want(paths, size());
}

bool VShowWidget::loading() const { return !waiting_for_.isEmpty() || pictures_->busy(); }

void VShowWidget::ShowFrame(int i) { setPixmap(engine_->GetFrame(i)); }

// One tick of a still: the position climbs from 0 to frame_count_, the last frame is held, then
// the position falls back to 0 under the clear effect. With 60 frames and a step of 2 it draws 0,
// 2 and so on to 58, then 60.
void VShowWidget::OnUpdatePixmap() {
    // Nothing to draw until the picture is read.
    if (IsGif(file_) || !waiting_for_.isEmpty())
        return;
    switch (phase_) {
    case DisplayPhase:
        if (position_ >= frame_count_ || display_effect_ == Vl::VDynamicImage::EN_Immediately) {
            // The last frame is drawn exactly, even if the step would jump past it; an immediate
            // effect gets here on its first tick.
            position_ = frame_count_;
            phase_ = HoldStartPhase;
            ShowFrame(frame_count_);
        } else {
            ShowFrame(int(position_));
            position_ += step_;
        }
        break;
    case ClearPhase:
        if (position_ <= 0 || clear_effect_ == Vl::VDynamicImage::EN_ImmediatelyClear) {
            position_ = 0;
            ShowFrame(0);
            PlayNextPixmap();
        } else {
            ShowFrame(int(position_));
            position_ -= step_;
        }
        break;
    case HoldStartPhase:
        // The timer now fires once per hold time, so the next tick, in HoldPhase, comes when the
        // hold is over.
        frame_timer_->start(int(hold_time_));
        phase_ = HoldPhase;
        break;
    default: {
        QPixmap background;
        if (clear_effect_ == Vl::VDynamicImage::EN_DontClearScreen) {
            // The copy is taken before PlayNextPixmap, as that may set the engine up for the next
            // picture.
            background = engine_->GetFrame(frame_count_).copy();
            PlayNextPixmap();
        } else {
            // The clear effect has its own number of frames, so the position restarts from the new
            // count and the step is worked out again.
            frame_count_ = engine_->set_effect(Vl::VDynamicImage::VEffect(clear_effect_), QSize());
            phase_ = ClearPhase;
            position_ = frame_count_;
            if (clear_time_ != 0)
                StartFrames(clear_time_);
        }
        // Has to come after PlayNextPixmap, because ResetEffect sets an empty background there.
        engine_->set_last_time_pixmap(background);
        break;
    }
    }
}

void VShowWidget::PlayNextPixmap() {
    if (!node_) {
        qDebug("[%s::%s::%d]node_ = NULL !!!\n", "photo_show", "Vl::VNodePhoto::VShowWidget::PlayNextPixmap",
               __LINE__);
        return;
    }
    Vl::VList* items = ListOf(node_);
    if (!items || items->items()->isEmpty()) {
        ClearPreview();
        return;
    }
    // Past the last item it wraps to the first, so a list of one item repeats itself.
    int index = current_index_ + 1;
    if (index < 0 || index >= items->items()->size())
        index = 0;
    current_index_ = index;
    LoadItem(index);
    ResetEffect();
}

// Frame 1 coming up a second time means the GIF has played through once, and the list moves on.
// GIFs that end by themselves come through GifPlayFinish instead.
void VShowWidget::OnFrameChanged(int frame) {
    if (frame != 1)
        return;
    if (gif_first_loop_)
        gif_first_loop_ = false;
    else
        PlayNextPixmap();
}

void VShowWidget::GifPlayFinish() { PlayNextPixmap(); }

void VShowWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    // A move needs no restart; a new width or height does, as pictures are scaled to the area.
    if (geometry_.TakeChange(attribute, nullptr) == Vl::Area::PreviewGeometry::kFollowed &&
        (attribute == QLatin1String("Width") || attribute == QLatin1String("Height"))) {
        ResetEffect();
    } else if (attribute == QLatin1String("Alpha")) {
        alpha_ = node_->GetAttributeToInt(attribute) / 100.0;
        engine_->set_alpha(alpha_);
        ResetEffect();
    }
    // Sizes set from the node need no write-back.
    resize_timer_->stop();
}

void VShowWidget::ResetSize() {
    if (!node_) {
        qDebug("Exit VShowWidget::ResetSize() node == NULL");
        return;
    }
    geometry_.Resized();
    ResetEffect();
}

// The path is emptied too, so that a later resize or alpha change finds nothing to restart.
void VShowWidget::ClearPreview() {
    file_.clear();
    waiting_for_.clear();
    setPixmap(QPixmap());
    frame_timer_->stop();
    movie_->stop();
}

void VShowWidget::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    geometry_.Moved();
}

void VShowWidget::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    // Each resize restarts the 10 ms wait, so a drag updates the node when it pauses and not at
    // every step.
    if (node_)
        resize_timer_->start(10);
}

void VShowWidget::closeEvent(QCloseEvent* event) {
    frame_timer_->stop();
    resize_timer_->stop();
    QLabel::closeEvent(event);
}

}  // namespace VNodePhoto
}  // namespace Vl
