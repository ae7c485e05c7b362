// A program's preview on the editor's canvas: as large as the screen,
// showing the background (a colour, or a picture stretched over it) at the
// program's opacity, and looping the background music.
#pragma once

#include <QColor>
#include <QDateTime>
#include <QImage>
#include <QPointer>
#include <QWidget>

#include "vmediainstance.h"
#include "vnode.h"

struct libvlc_media_player_t;
class QTimer;

namespace Vl {

namespace VNodeProgram {

class VShowWidget : public QWidget {
    Q_OBJECT

public:
    // node must already hang below its screen. Deletes itself when closed.
    explicit VShowWidget(Vl::VNode* node, QWidget* parent = nullptr);
    ~VShowWidget() override;

    // What the tests look at. The silent outputs do not report a volume
    // back: this is the last volume the player was given (-1: none yet).
    bool IsPlaying() const;
    int AppliedVolume() const { return applied_volume_; }

public slots:
    void OnAttributeChanged(const QString& attribute);
    // Starts the music again when it has run out (every 2 s).
    void PlayNextMusic();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ReadBackground();
    // The media player, made on first use; false when libvlc cannot start.
    bool HavePlayer();
    void PlayMusic();
    void ApplyVolume();
    const QImage& Picture();

    QPointer<Vl::VNode> node_;
    QColor color_;
    double opacity_ = 0.0;
    int bg_model_ = 0;
    QString picture_path_;
    int music_ = 0;
    QString music_path_;
    QTimer* music_timer_ = nullptr;
    libvlc_media_player_t* player_ = nullptr;
    int applied_volume_ = -1;

    // The decoded background, kept while its file is unchanged.
    QImage picture_;
    QString picture_key_;
    QDateTime picture_time_;
};

}  // namespace VNodeProgram
}  // namespace Vl
