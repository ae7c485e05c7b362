/*
 * Previews a program by painting its background and playing its music through libvlc, with all
 * settings taken from the node's attributes. Attribute signals refresh the cached background
 * values and restart or stop the music at once, while a repeating timer starts music that isn't
 * playing. The node is held through a guarded pointer, so the slots and painting do nothing once
 * it is gone.
 */
#include "vshowwidget.h"

#include <QDir>
#include <QFileInfo>
#include <QImageReader>
#include <QPainter>
#include <QSettings>
#include <QTimer>

#include <vlc/vlc.h>

#include <vector>

#include "areacolor.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodeProgram {

namespace {

// Paths this short are no files (an empty key, a bare drive).
bool UsablePath(const QString& path) { return path.size() > 3; }

}  // namespace

// Without a node or a screen above it the widget keeps its default size; without a node the timer
// still runs, but its ticks return at once.
VShowWidget::VShowWidget(Vl::VNode* node, QWidget* parent) : QWidget(parent), node_(node) {
    Vl::VNode* screen = node ? node->GetRelationNode(Vl::EN_Screen) : nullptr;
    if (screen)
        resize(screen->GetAttributeToInt(QStringLiteral("width")),
               screen->GetAttributeToInt(QStringLiteral("height")));
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_DeleteOnClose);
    if (node_) {
        ReadBackground();
        connect(node_.data(), &Vl::VData::AttributeChanged, this, &VShowWidget::OnAttributeChanged);
    }
    music_timer_ = new QTimer(this);
    connect(music_timer_, &QTimer::timeout, this, &VShowWidget::PlayNextMusic);
    music_timer_->start(2000);
}

// A failed start leaves player_ null, so the next call tries again. ApplyVolume calls back into
// this method, which ends there because player_ is already set.
bool VShowWidget::HavePlayer() {
    // Started when music is to play, not with every program shown: libvlc
    // takes a second to start, on the window's thread.
    if (player_)
        return true;
    if (libvlc_instance_t* instance = MediaInstance())
        player_ = libvlc_media_player_new(instance);
    // The program's volume from the start.
    if (player_)
        ApplyVolume();
    return player_ != nullptr;
}

VShowWidget::~VShowWidget() {
    if (player_) {
        libvlc_media_player_stop(player_);
        libvlc_media_player_release(player_);
    }
}

bool VShowWidget::IsPlaying() const { return player_ && libvlc_media_player_is_playing(player_); }

// Doesn't test node_, so callers must. The opacity percentage is clamped first: 40 gives 0.4, 150
// gives 1.0 and -5 gives 0.
void VShowWidget::ReadBackground() {
    color_ = Vl::Area::ColorFromRgbKey(node_->GetAttributeToInt(QStringLiteral("bg_color")));
    bg_model_ = node_->GetAttributeToInt(QStringLiteral("bg_model"));
    picture_path_ = node_->GetAttribute(QStringLiteral("bg_image"));
    opacity_ = qBound(0, node_->GetAttributeToInt(QStringLiteral("bg_alpha")), 100) / 100.0;
}

const QImage& VShowWidget::Picture() {
    const QFileInfo info(picture_path_);
    const QDateTime time = info.lastModified();
    // The key is stored before reading, so a file that fails to decode isn't tried again on every
    // repaint, only when its path or modification time changes.
    if (picture_path_ != picture_key_ || time != picture_time_) {
        picture_key_ = picture_path_;
        picture_time_ = time;
        picture_ = QImage();
        if (info.isFile())
            picture_ = Vl::VRegularPicture::Read(picture_path_);
    }
    return picture_;
}

void VShowWidget::paintEvent(QPaintEvent*) {
    if (!node_)
        return;
    QPainter painter(this);
    painter.setOpacity(opacity_);
    if (bg_model_ != 0) {
        const QImage& picture = Picture();
        if (!picture.isNull())
            painter.drawImage(rect(), picture);
    } else {
        // The pen takes the fill colour too, as drawRect would otherwise outline the area in the
        // painter's default pen.
        painter.setPen(QPen(color_, 0));
        painter.setBrush(color_);
        painter.drawRect(rect());
    }
}

// Starts from the beginning, cutting off whatever plays. Callers check the path first.
void VShowWidget::PlayMusic() {
    if (!HavePlayer())
        return;
    libvlc_media_player_stop(player_);
    music_path_ = QDir::toNativeSeparators(music_path_);
    // Only files: the path never goes to libvlc as a URL or option.
    libvlc_media_t* media = libvlc_media_new_path(MediaInstance(), music_path_.toUtf8().constData());
    if (!media)
        return;
    libvlc_media_player_set_media(player_, media);
    // The player holds its own reference to the media, so this only drops ours.
    libvlc_media_release(media);
    libvlc_media_player_play(player_);
}

void VShowWidget::ApplyVolume() {
    if (!node_ || !HavePlayer())
        return;
    const int volume = node_->GetAttributeToInt(QStringLiteral("setVolume"));
    // libvlc answers -1 also when the output already has this volume.
    libvlc_audio_set_volume(player_, volume);
    applied_volume_ = volume;
}

// Reads both keys afresh on each tick, which also gives the first start after construction. A
// finished piece may stay silent for up to one timer period.
void VShowWidget::PlayNextMusic() {
    if (!node_ || IsPlaying())
        return;
    music_ = node_->GetAttributeToInt(QStringLiteral("playmusic"));
    music_path_ = node_->GetAttribute(QStringLiteral("musicpath"));
    if (music_ == 1 && UsablePath(music_path_))
        PlayMusic();
}

void VShowWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    if (attribute == QLatin1String("bg_model") || attribute == QLatin1String("bg_image") ||
        attribute == QLatin1String("bg_alpha") || attribute == QLatin1String("bg_color")) {
        ReadBackground();
    } else if (attribute == QLatin1String("playmusic")) {
        music_ = node_->GetAttributeToInt(attribute);
        music_path_ = node_->GetAttribute(QStringLiteral("musicpath"));
        if (music_ == 1 && UsablePath(music_path_)) {
            PlayMusic();
            ApplyVolume();
        } else if (music_ == 0 && player_) {
            // player_ is tested directly, not through HavePlayer, so switching music off never
            // starts libvlc.
            libvlc_media_player_stop(player_);
        }
    } else if (attribute == QLatin1String("musicpath")) {
        // music_ dates from the last playmusic change or idle timer tick; unless it is 1, the new
        // path is just stored.
        music_path_ = node_->GetAttribute(attribute);
        if (music_ == 1 && UsablePath(music_path_)) {
            PlayMusic();
            ApplyVolume();
        }
    } else if (attribute == QLatin1String("setVolume")) {
        ApplyVolume();
    } else if (attribute == QLatin1String("screnWidth") || attribute == QLatin1String("screnheight")) {
        // These come from the program node itself, unlike the initial size, which came from the
        // screen. Either key changing applies both.
        resize(node_->GetAttributeToInt(QStringLiteral("screnWidth")),
               node_->GetAttributeToInt(QStringLiteral("screnheight")));
    }
    update();
}

}  // namespace VNodeProgram
}  // namespace Vl
