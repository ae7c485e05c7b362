/*
 * Previews a video area: libvlc decodes a playlist item into a memory buffer and a label shows it.
 * Changes to the node's list or attributes set pending_path_ and lead to PlayFile, which stops the
 * player, sizes the buffer and only then hands it to libvlc. The decoder's callbacks fill the
 * buffer and signal, and PaintVideoImage copies it into a pixmap on the widget's thread. A timer
 * notices a finished play and moves the list's index on, which comes back through OnListChanged.
 * Moves and resizes pass through geometry_, whose writing() state keeps the preview from answering
 * its own changes.
 */
#include "vshowvideowidget.h"

#include <QDir>
#include <QFileInfo>
#include <QMoveEvent>
#include <QPainter>
#include <QPixmap>
#include <QResizeEvent>

#include <vlc/vlc.h>

#include <cmath>

#include "areageometry.h"
#include "vlist.h"
#include "vmediainstance.h"

namespace Vl {
namespace Videozone {

namespace {

const QString kList = QStringLiteral("tempList");

// Shared by every preview: the volume of the next play and whether the
// automatic advance waits for a play the panel asked for.
int s_volume = 100;
bool s_hold = false;

// Height over width, so 1920x1080 gives 0.5625. A missing size counts as 0 and yields infinity or
// NaN, which PrepareFrame tests for before it uses the ratio.
float ItemRatio(const Vl::VList::Item* item) {
    return item->value(QStringLiteral("SouHeight")).toFloat() /
           item->value(QStringLiteral("SouWidth")).toFloat();
}

// The size the encoder takes from what the user gave: width even, height in
// fours, rounded up, but kept on the screen, moving the area back by the
// rounding where it ends at the screen's edge.
QRect EncoderSize(const QRect& given, const QSize& screen) {
    int x = given.x(), y = given.y(), w = given.width(), h = given.height();
    // On a 1920 wide screen, x 101 and width 1819 become width 1820, one pixel too far. The width
    // falls back to 1819, still odd, so x moves to 100 and the width to 1820, ending at 1920
    // again.
    if (w % 2 != 0) {
        ++w;
        if (screen.isValid() && x + w > screen.width()) {
            w = screen.width() - x;
            if (w % 2 != 0) {
                --x;
                ++w;
                if (x + w > screen.width())
                    w -= 2;
            }
        }
    }
    // On an 80 high screen, y 50 and height 30 become height 32, ending at 82. The height falls
    // back to 30, d is 2, and the result is y 48 with height 32.
    if (h % 4 != 0) {
        h += 4 - h % 4;
        if (screen.isValid() && y + h > screen.height()) {
            h = screen.height() - y;
            if (h % 4 != 0) {
                // Adding 4 before the second modulo keeps the remainder between 0 and 3 even when
                // h is negative, as it is when y lies below the screen.
                const int d = 4 - ((h % 4) + 4) % 4;
                h += d;
                y -= d;
            }
            if (y + h > screen.height()) {
                h = screen.height() - y - 1;
                h -= ((h % 4) + 4) % 4;
            }
        }
    }
    return QRect(x, y, w, h);
}

}  // namespace

VShowvideoWidget::VShowvideoWidget(Vl::VNode* node) : node_(node), geometry_(this, node) {
    geometry_.set_force(true, false);
    geometry_.set_fit([this](const QRect& given) { return EncoderSize(given, Vl::Area::ScreenOf(node_)); });
    // A locked size that is not resizable stays; "sizesymbel" 0 turns the
    // write-back off.
    geometry_.set_allowed([this] {
        return node_->GetAttributeToInt(QStringLiteral("sizesymbel")) != 0 &&
               (node_->GetAttributeToInt(QStringLiteral("Locking/false")) == 1 ||
                node_->GetAttributeToInt(QStringLiteral("Locking")) == 0);
    });
    setAlignment(Qt::AlignCenter);
    setAttribute(Qt::WA_DeleteOnClose);
    // Without a libvlc instance player_ stays null; the area can still be placed and sized, and
    // the methods that use the player test for it.
    if (libvlc_instance_t* instance = Vl::VNodeProgram::MediaInstance())
        player_ = libvlc_media_player_new(instance);

    refresh_timer_ = new timer;
    connect(refresh_timer_, &QTimer::timeout, this, &VShowvideoWidget::updateInterface);
    refresh_timer_->start(3000);
    // Emitted from the decoder's thread, so the paint is queued to ours.
    connect(this, &VShowvideoWidget::pantbgrund, this, &VShowvideoWidget::PaintVideoImage);

    // Restarted by size changes in OnAttributeChanged, so a run of them ends in one ResetSize, 100
    // ms after the last.
    size_timer_ = new QTimer(this);
    size_timer_->setSingleShot(true);
    connect(size_timer_, &QTimer::timeout, this, &VShowvideoWidget::ResetSize);
    size_timer_->start(100);

    if (!node_)
        return;
    setGeometry(node_->GetAttributeToInt(QStringLiteral("x")), node_->GetAttributeToInt(QStringLiteral("y")),
                node_->GetAttributeToInt(QStringLiteral("width")),
                node_->GetAttributeToInt(QStringLiteral("height")));
    setMinimumSize(8, 8);
    setMaximumSize(1024, 512);
    // Connected before the first index is set below, so that a change signal raised by it already
    // reaches this preview.
    connect(node_.data(), &Vl::VData::AttributeChanged, this, &VShowvideoWidget::OnAttributeChanged);
    connect(node_.data(), &Vl::VData::ListChanged, this, &VShowvideoWidget::OnListChanged);
    if (node_->HaveAttribute(QStringLiteral("width")) && node_->HaveAttribute(QStringLiteral("height")))
        TakeNodeSize();
    if (Vl::VList* list = PlayList(); list && !list->items()->isEmpty()) {
        if (list->index() < 0)
            list->set_index(0);
        else
            OnListChanged(kList, list->index());
    }
}

VShowvideoWidget::~VShowvideoWidget() {
    if (player_) {
        // Returns once libvlc's threads are gone: nothing writes the buffer
        // after this.
        libvlc_media_player_stop(player_);
        libvlc_video_set_callbacks(player_, nullptr, nullptr, nullptr, nullptr);
        libvlc_media_player_release(player_);
    }
    // Made without a parent, unlike size_timer_, so it has to be deleted here.
    delete refresh_timer_;
}

// The volume the next play starts with. The "videovolume" attribute changes only the running
// player and is not reflected here.
int VShowvideoWidget::SharedVolume() { return s_volume; }

// A paused video counts as playing, so the timer does not skip past it. An ended or failed one
// does not, which lets updateInterface move on.
bool VShowvideoWidget::IsPlaying() const {
    if (!player_)
        return false;
    // libvlc reports a new play only once its input thread runs; until then
    // the old state shows and the play counts as started.
    switch (libvlc_media_player_get_state(player_)) {
    case libvlc_NothingSpecial:
    case libvlc_Stopped:
        return starting_;
    case libvlc_Opening:
    case libvlc_Buffering:
    case libvlc_Playing:
    case libvlc_Paused:
        starting_ = false;
        return true;
    default:
        starting_ = false;
        return false;
    }
}

Vl::VList* VShowvideoWidget::PlayList() const { return node_ ? node_->GetList(kList) : nullptr; }

Vl::VNode* VShowvideoWidget::Screen() const {
    return node_ ? node_->GetRelationNode(Vl::EN_Screen) : nullptr;
}

void VShowvideoWidget::TakeNodeSize() {
    frame_width_ = node_->GetAttributeToInt(QStringLiteral("width"));
    frame_height_ = node_->GetAttributeToInt(QStringLiteral("height"));
}

// Clearing starting_ first matters: IsPlaying would otherwise report the stopped player as one
// about to start.
void VShowvideoWidget::StopPlayer() {
    starting_ = false;
    if (player_)
        libvlc_media_player_stop(player_);
}

void VShowvideoWidget::ClearPicture() { clear(); }

// Called by libvlc on its own thread before it writes a frame. One plane is enough because RV32
// packs the pixel into four bytes. frame_locked_ stays set until DisplayFrame, as no unlock
// callback is registered.
void* VShowvideoWidget::LockFrame(void* opaque, void** planes) {
    auto* self = static_cast<VShowvideoWidget*>(opaque);
    self->frame_locked_ = true;
    planes[0] = self->buffer_.data();
    return nullptr;
}

// Also on libvlc's thread, where widgets must not be touched, so it only queues work for the
// widget's thread.
void VShowvideoWidget::DisplayFrame(void* opaque, void*) {
    auto* self = static_cast<VShowvideoWidget*>(opaque);
    self->frame_locked_ = false;
    if (!self->reallocating_) {
        QMetaObject::invokeMethod(self, "update", Qt::QueuedConnection);
        emit self->pantbgrund();
    }
}

// Expects a stopped player, since it frees the memory the decoder writes to. reallocating_ stays
// true when no usable size results, which keeps painting off until a later call succeeds.
void VShowvideoWidget::PrepareFrame(float ratio) {
    reallocating_ = true;
    ClearPicture();
    // The image wraps buffer_ without copying it, so it has to go before the memory does.
    image_ = QImage();
    std::vector<uchar>().swap(buffer_);
    if (node_ && node_->GetAttributeToInt(QStringLiteral("KeepProportions")) == 1) {
        // A source without a usable size is shown in the area's own shape.
        if (!std::isfinite(ratio) || ratio <= 0.0f)
            ratio = float(node_->GetAttributeToInt(QStringLiteral("height"))) /
                    float(node_->GetAttributeToInt(QStringLiteral("width")));
        // Fits the frame inside the area. For a 200x100 area and ratio 0.5625 the full width would
        // need height 112, so the height becomes 100 and the width int(177.7), 177.
        if (std::isfinite(ratio) && ratio > 0.0f) {
            frame_width_ = node_->GetAttributeToInt(QStringLiteral("width"));
            frame_height_ = int(frame_width_ * double(ratio));
            if (frame_height_ >= height()) {
                frame_height_ = height();
                frame_width_ = int(frame_height_ / double(ratio));
            }
        }
    }
    if (frame_width_ > 0 && frame_height_ > 0) {
        buffer_.assign(size_t(frame_width_) * size_t(frame_height_) * 4, 0);
        image_ = QImage(buffer_.data(), frame_width_, frame_height_, frame_width_ * 4, QImage::Format_RGB32);
        reallocating_ = false;
    }
}

// Plays pending_path_ and clears it once used, so a path serves one play. When it is empty or
// names no file, the call returns at once and leaves the running video alone.
void VShowvideoWidget::PlayFile(float ratio) {
    if (!QFileInfo(pending_path_).isFile())
        return;
    playing_ = false;
    if (node_)
        node_->SetAttribute(QStringLiteral("isplay"), 1, false);
    // Always stop, also while the player is still opening: the decoder may
    // already hold the buffer that PrepareFrame frees.
    StopPlayer();
    ClearPicture();
    PrepareFrame(ratio);
    if (!player_ || image_.isNull())
        return;
    // Must come after PrepareFrame and before the play: size and row length given here have to
    // match the buffer, or the decoder writes outside it.
    libvlc_video_set_callbacks(player_, &VShowvideoWidget::LockFrame, nullptr,
                               &VShowvideoWidget::DisplayFrame, this);
    libvlc_video_set_format(player_, "RV32", unsigned(frame_width_), unsigned(frame_height_),
                            unsigned(frame_width_) * 4);

    last_played_ = QDir::toNativeSeparators(pending_path_);
    if (node_)
        node_->SetAttribute(QStringLiteral("playthistimename"), last_played_, true);
    // A file path only, never a URL or an option string.
    if (libvlc_media_t* media =
            libvlc_media_new_path(Vl::VNodeProgram::MediaInstance(), last_played_.toUtf8().constData())) {
        libvlc_media_add_option(media, ":video");
        libvlc_media_player_set_media(player_, media);
        // The player holds its own reference to the media after set_media, so ours can be
        // released.
        libvlc_media_release(media);
        starting_ = libvlc_media_player_play(player_) == 0;
        SetVolume(s_volume);
    }
    // The play the panel waited for has begun, so the automatic advance resumes with a check every
    // 2 seconds.
    if (s_hold) {
        s_hold = false;
        refresh_timer_->start(2000);
    }
    // Set even if libvlc refused the file: the next timer tick then finds nothing playing and
    // advances to another item.
    playing_ = true;
    pending_path_.clear();
}

void VShowvideoWidget::SetVolume(int volume) {
    if (!player_)
        return;
    libvlc_audio_set_volume(player_, volume);
    applied_volume_ = volume;
}

void VShowvideoWidget::PaintVideoImage() {
    // A frame being written is skipped, not waited for; its own display signal brings another
    // paint.
    if (painting_suppressed_ == 1 || image_.isNull() || frame_locked_ || reallocating_)
        return;
    QPixmap picture(size());
    picture.fill(Qt::black);
    {
        QPainter painter(&picture);
        // Centres the frame on black. A 177 wide image in a 200 wide label starts at x 11.
        painter.drawImage((width() - image_.width()) / 2, (height() - image_.height()) / 2, image_);
    }
    setPixmap(picture);
    ++frames_shown_;
}

// Advances only after a play was begun and has ended, and not while a requested play is on hold.
void VShowvideoWidget::updateInterface() {
    if (!node_ || !playing_ || s_hold || IsPlaying())
        return;
    ClearPicture();
    Vl::VList* list = PlayList();
    if (!list || list->items()->isEmpty())
        return;
    // Wraps at the end: with three items, 2 becomes 0. counter_ may also come in out of range from
    // "SetVideoVolume"; the modulo handles a large value and the test below a negative one.
    // OnListChanged does not update it.
    counter_ = (counter_ + 1) % list->items()->size();
    if (counter_ < 0)
        counter_ = 0;
    list->set_index(counter_);
}

void VShowvideoWidget::ResetSize() {
    if (!node_)
        return;
    const int w = node_->GetAttributeToInt(QStringLiteral("width"));
    const int h = node_->GetAttributeToInt(QStringLiteral("height"));
    if (node_->GetAttributeToInt(QStringLiteral("Locking/false")) == 0)
        setFixedSize(w, h);
    else
        resize(w, h);
    update();
}

void VShowvideoWidget::OnListChanged(const QString& list, int index) {
    Vl::VList* playlist = PlayList();
    if (!node_ || list != kList || !playlist || index < 0 || index >= playlist->items()->size())
        return;
    const Vl::VList::Item* item = playlist->items()->at(index);
    pending_path_ = item->value(QStringLiteral("FileName"));
    // Set before PlayFile, which applies the shared volume to the player.
    s_volume = item->value(QStringLiteral("volume")).toInt();
    PlayFile(ItemRatio(item));
}

void VShowvideoWidget::OnAttributeChanged(const QString& attribute) {
    // Nothing the preview writes itself comes back to it.
    if (!node_ || geometry_.writing())
        return;
    // The host's frame resizing the preview: the size settles once it stops.
    switch (geometry_.TakeChange(attribute, [this] { size_timer_->start(100); })) {
    case Vl::Area::PreviewGeometry::kOther:
        break;
    case Vl::Area::PreviewGeometry::kIgnored:
        return;
    case Vl::Area::PreviewGeometry::kFollowed:
        // Takes effect with the next play; the running one keeps the buffer and format it started
        // with.
        TakeNodeSize();
        return;
    }
    const int w = node_->GetAttributeToInt(QStringLiteral("width"));
    const int h = node_->GetAttributeToInt(QStringLiteral("height"));
    Vl::VNode* screen = Screen();
    Vl::VList* list = PlayList();

    if (attribute == QLatin1String("Locking/false")) {
        const int value = node_->GetAttributeToInt(attribute);
        if (value == 0) {
            setFixedSize(w, h);
        } else if (value == 1) {
            // setFixedSize had pinned both minimum and maximum, so both are opened again here. A
            // 1920x256 screen gives a maximum of 1024x256.
            node_->SetAttribute(QStringLiteral("sizeend"), 1, false);
            if (screen)
                setMaximumSize(qMin(screen->GetAttributeToInt(QStringLiteral("width")), 1024),
                               qMin(screen->GetAttributeToInt(QStringLiteral("height")), 512));
            setMinimumSize(8, 8);
            geometry_.Follow();
        }
    } else if (attribute == QLatin1String("play_video_file")) {
        // Only remembers the path; "freshplay" starts it, in the area's current shape.
        pending_path_ = node_->GetAttribute(attribute);
    } else if (attribute == QLatin1String("freshplay")) {
        StopPlayer();
        if (!image_.isNull() && !reallocating_)
            image_.fill(Qt::black);
        frame_width_ = w;
        frame_height_ = h;
        PlayFile(float(h) / float(w));
    } else if (attribute == QLatin1String("setplaycunt")) {
        counter_ = node_->GetAttributeToInt(attribute);
        if (!list || list->items()->isEmpty())
            return;
        // An index out of range falls back to the first item here, while "SetVideoVolume" ignores
        // it. The volume stays as last set.
        if (counter_ < 0 || counter_ >= list->items()->size())
            counter_ = 0;
        const Vl::VList::Item* item = list->items()->at(counter_);
        pending_path_ = item->value(QStringLiteral("FileName"));
        PlayFile(ItemRatio(item));
    } else if (attribute == QLatin1String("SetVideoVolume")) {
        // Holds the advance in all previews, so that no timer changes the item before PlayFile has
        // started this one and lifted the hold.
        s_hold = true;
        refresh_timer_->stop();
        counter_ = node_->GetAttributeToInt(attribute);
        if (!list || counter_ < 0 || counter_ >= list->items()->size())
            return;
        const Vl::VList::Item* item = list->items()->at(counter_);
        pending_path_ = item->value(QStringLiteral("FileName"));
        s_volume = item->value(QStringLiteral("volume")).toInt();
        PlayFile(ItemRatio(item));
    } else if (attribute == QLatin1String("videovolume")) {
        SetVolume(node_->GetAttributeToInt(attribute));
    } else if (attribute == QLatin1String("play_stop")) {
        StopPlayer();
        ClearPicture();
    } else if (attribute == QLatin1String("endplayname")) {
        const QString name = node_->GetAttribute(attribute);
        // Compared as absolute paths, because last_played_ was stored with native separators and
        // may be spelled differently.
        if (!name.isEmpty() && !last_played_.isEmpty() &&
            QFileInfo(name).absoluteFilePath() == QFileInfo(last_played_).absoluteFilePath())
            StopPlayer();
    } else if (attribute == QLatin1String("play_video_setGeometry")) {
        TakeNodeSize();
        geometry_.Follow();
        pending_path_.clear();
    } else if (attribute == QLatin1String("setpixmap_states_")) {
        // 1 freezes the picture; with another value the signal below repaints the current frame at
        // once.
        painting_suppressed_ = node_->GetAttributeToInt(attribute);
        emit pantbgrund();
    } else if (attribute == QLatin1String("initplaycunt")) {
        counter_ = 0;
    } else if (attribute == QLatin1String("resizemax")) {
        setMaximumSize(node_->GetAttributeToInt(QStringLiteral("newwidth")),
                       node_->GetAttributeToInt(QStringLiteral("newheight")));
    } else if (attribute == QLatin1String("initArea")) {
        if (screen) {
            setMaximumSize(screen->GetAttributeToInt(QStringLiteral("width")),
                           screen->GetAttributeToInt(QStringLiteral("height")));
            setMinimumSize(8, 8);
        }
    } else if (attribute == QLatin1String("timerstop")) {
        // Runs the advance check immediately; the timer itself is left as it is.
        updateInterface();
    } else if (attribute == QLatin1String("timerstart")) {
        refresh_timer_->start(2000);
    }
}

void VShowvideoWidget::moveEvent(QMoveEvent* event) {
    QLabel::moveEvent(event);
    geometry_.Moved();
}

void VShowvideoWidget::resizeEvent(QResizeEvent* event) {
    QLabel::resizeEvent(event);
    geometry_.Resized();
    update();
}

}  // namespace Videozone
}  // namespace Vl
