// The remote control's keys, program numbers typed on it, the tip pictures
// that answer them, muting, the message box (loading animation, scrolling
// stick tips) and handing the screen to a test and back.
#include "vdravo.h"

#include "cardfile.h"
#include "fbmirror.h"

#include "vnode.h"
#include "vplay.h"

#include "vl/card/framebuffer.h"
#include "vl/card/log.h"
#include "vl/card/mutedevice.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/setting.h"

#include <QDebug>
#include <QFile>
#include <QPainter>
#include <QThread>

#include <cstdio>

namespace Vl {

using Card::kNormalPlay;
using Card::VTestcard;

namespace {

constexpr int kTipMs = 5000;
constexpr int kScrollStepMs = 30;
// The LED screen starts this far right on the window system's screen.
constexpr int kScreenLeft = 128;

QPixmap LoadTip(const QString& path) {
    QPixmap picture;
    if (!picture.load(CardFile(path)))
        qDebug() << "load[" << path << "]fail";
    return picture;
}

QLabel* NewTipLabel() {
    auto* label = new QLabel;
    label->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

}  // namespace

QSize VDravo::TipScreenSize() {
    int width = 128;
    int height = 128;
    QFile file(CardFile(QStringLiteral("/boot/setting.ss")));
    if (file.open(QIODevice::ReadOnly)) {
        const QByteArray head =
            file.read(qint64(Wire::kSettingScreenSizeOffset + Wire::kSettingRecordLength));
        int w = 0;
        int h = 0;
        if (Wire::SettingScreenSize(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()),
                                    &w, &h)) {
            width = w;
            height = h;
        }
    }
    std::printf("get screen size: (%d, %d)\n", width, height);
    return QSize(width, height);
}

void VDravo::ProsRemoteKey(int keycode) {
    std::printf("keycode = [%d]\n", keycode);
    if (smart_setting_ || (!power_on_ && keycode != 1))
        return;
    // While a program or a stick's files come in, no key may start anything.
    if (loading()) {
        ShowRemoteTips(program_not_exist.first, program_not_exist.second, true);
        return;
    }
    VTestcard* test = VTestcard::instance();
    switch (keycode) {
    case 1:
        PowerOff();
        break;
    case 2:
        Mute();
        break;
    case 3:
        ForcePlayPrev();
        break;
    case 4:
        ForcePlayNext();
        break;
    case 5:
        IncBright();
        break;
    case 6:
        DecBright();
        break;
    case 7:
        if (screen_node_ && !screen_node_->children().isEmpty())
            Resume();
        else
            ShowRemoteTips(program_not_exist.first, program_not_exist.second, true);
        break;
    case 19:
        loop_mode_ = 0;
        test->SetEnterType(kNormalPlay);
        Load();
        break;
    case 20:
        test->RemoteTestKey();
        break;
    case 21:
        test->RemoteColorKeyR();
        break;
    case 22:
        test->RemoteColorKeyG();
        break;
    case 23:
        test->RemoteColorKeyB();
        break;
    case 24:
        test->RemoteColorKeyW();
        break;
    case 25:
        loop_mode_ = 1;
        ShowRemoteTips(play_loop_mode_pixmap.first, play_loop_mode_pixmap.second, true);
        break;
    case 26:
        loop_mode_ = 0;
        ShowRemoteTips(play_normal_mode_pixmap.first, play_normal_mode_pixmap.second, true);
        break;
    default:
        if (keycode >= 8 && keycode <= 17) {
            num_key_ += QChar('0' + (keycode - 8));
            ShowRemoteNunKey(int(num_key_.toUInt()));
            num_key_time_ = Now().time();
            if (num_key_.size() >= 2)
                ProsRemoteNumKey();
        }
        break;
    }
}

void VDravo::ProsRemoteNumKey() {
    bool ok = false;
    const uint n = num_key_.toUInt(&ok);
    // "0" waits for the next digit.
    if (!ok || n < 1)
        return;
    ForcePlay(int(n) - 1);
    num_key_.clear();
    num_key_time_ = QTime();
}

void VDravo::ShowRemoteNunKey(int number) {
    if (hide_remote_tips_)
        return;
    const int tens = (number % 100) / 10;
    const int ones = number % 10;
    qDebug() << "BIG"
             << "ten" << num_pixmap_big.value(tens) << "bit" << num_pixmap_big.value(ones);
    qDebug() << "SMALL"
             << "ten" << num_pixmap_small.value(tens) << "bit" << num_pixmap_small.value(ones);
    const QColor shade(0, 0, 0, 200);

    QPixmap big(big_num_size.width() * 2, big_num_size.height());
    big.fill(shade);
    {
        QPainter p(&big);
        const int w = big_num_size.width();
        const int h = big_num_size.height();
        if (tens > 0) {
            p.drawPixmap(QRect(0, 0, w, h), LoadTip(num_pixmap_big.value(tens)));
            p.drawPixmap(QRect(w, 0, w, h), LoadTip(num_pixmap_big.value(ones)));
        } else {
            p.drawPixmap(QRect(w / 2, 0, w, h), LoadTip(num_pixmap_big.value(ones)));
        }
    }

    QPixmap small(small_num_size.width() * 2, small_num_size.height());
    small.fill(shade);
    {
        QPainter p(&small);
        const int w = small_num_size.width();
        const int h = small_num_size.height();
        p.setPen(Qt::white);
        p.drawRect(0, 0, small.width() - 2, small.height() - 2);
        if (tens > 0) {
            p.drawPixmap(QRect(0, 0, w, h), LoadTip(num_pixmap_small.value(tens)));
            p.drawPixmap(QRect(w - 1, 0, w, h), LoadTip(num_pixmap_small.value(ones)));
        } else {
            p.drawPixmap(QRect(w / 2, 0, w, h), LoadTip(num_pixmap_small.value(ones)));
        }
    }
    ShowRemoteTips(big, small, true);
}

void VDravo::ShowRemoteTips(const QString& big, const QString& small, bool keep) {
    if (hide_remote_tips_)
        return;
    qDebug("QString ShowRemoteTips big = [%s], small = [%s]", big.toUtf8().constData(),
           small.toUtf8().constData());
    emit RemoteTipsRequested(big, small);
    ShowRemoteTips(LoadTip(big), LoadTip(small), keep);
}

void VDravo::ShowRemoteTips(const QPixmap& big, const QPixmap& small, bool keep) {
    if (hide_remote_tips_)
        return;
    delete tip_big_;
    delete tip_small_;
    tip_big_ = NewTipLabel();
    tip_small_ = NewTipLabel();
    tip_big_timer_->Stop();

    const QSize screen = TipScreenSize();
    if (big.width() < screen.width()) {
        tip_big_->setFixedSize(big.size());
        tip_big_->move((screen.width() - big.width()) / 2 + kScreenLeft,
                       (screen.height() - big.height()) / 2);
        tip_big_->setPixmap(big);
        tip_big_->show();
    }
    tip_small_->setPixmap(small);
    tip_small_->raise();
    tip_small_->setFixedSize(small.size());
    tip_small_->move(screen.width() + kScreenLeft - small.width(), 0);
    tip_small_->show();

    if (keep)
        tip_timer_->Start(kTipMs);
    else
        tip_big_timer_->Start(kTipMs);
}

void VDravo::HideBigTip() {
    if (tip_big_)
        tip_big_->hide();
}

void VDravo::HideRemoteTips() {
    const int muted = MuteState();
    qDebug() << "system_is_mute" << muted;
    HideBigTip();
    if (VPlay::instance()->state() == EN_Pause && power_on_)
        ShowRemoteTips(QString(), pause_pixmap.second, false);
    else if (muted == 1 && power_on_)
        ShowRemoteTips(QString(), mute_pixmap_small[1], false);
    else if (tip_small_)
        tip_small_->hide();
    // The tips were drawn over a test pattern: draw it again.
    if (VTestcard::instance()->enterType() != kNormalPlay)
        VTestcard::instance()->Refresh();
}

int VDravo::MuteState() {
    int state = 0;
    if (platform_.mute->Ioctl(Card::VMuteDevice::kReadState, &state) < 0) {
        std::perror("system_is_mute");
        return 0;
    }
    return state;
}

void VDravo::Mute() {
    const int muted = MuteState();
    const int request = muted == 1 ? Card::VMuteDevice::kUnmute : Card::VMuteDevice::kMute;
    int arg = 0;
    const int result = platform_.mute->Ioctl(request, &arg);
    if (result < 0)
        std::perror("system_is_mute");
    qDebug() << (request == Card::VMuteDevice::kMute ? "system_mute 1 error = " : "system_mute 0 error = ")
             << result;
    // Unmuted: both tips go; muted: the small mark stays.
    const int i = request == Card::VMuteDevice::kMute ? 1 : 0;
    ShowRemoteTips(mute_pixmap_big[i], mute_pixmap_small[i], request == Card::VMuteDevice::kUnmute);
}

// ---------------------------------------------------------------------------
// Message box

void VDravo::ShowLoading() {
    VL_ENTER();
    VTestcard::instance()->SetEnterType(kNormalPlay);
    qDebug() << "ShowLoading thread ID = " << QThread::currentThread();
    for (int i = 0; i < 3; ++i)
        VPlay::instance()->CleanFB(Card::FbDevice(i));
    if (fb_mirror_)
        fb_mirror_->Invalidate();
    loading_movie_.start();
    msg_label_->setMovie(&loading_movie_);

    const QSize screen = TipScreenSize();
    const int w = qMax(screen.width() / 2, 32);
    const QSize frame = loading_movie_.currentPixmap().size();
    int h = 0;
    if (frame.width() > 0)
        h = int(float(w) / float(frame.width()) * float(frame.height()));
    const int x = (qMax(screen.width(), 32) - w) / 2;
    const int y = (qMax(screen.height(), 32) - h) / 2;
    std::printf("x = %d, y = %d, w = %d, h = %d\n", x, y, w, h);
    loading_movie_.setScaledSize(QSize(w, h));
    msg_label_->move(x + kScreenLeft, y);
    msg_label_->setFixedSize(w, h);
    msg_label_->show();
    msg_label_->raise();
}

void VDravo::ShowUSBTips(QString image, int show_time) {
    VL_ENTER();
    qDebug("ShowUSBTips image = [%s]", image.toUtf8().constData());
    QPixmap picture;
    if (!picture.load(CardFile(image)))
        return;
    // The tip stands alone: the one-second check would start the next
    // program behind it. Every end of the message box loads again, which
    // restarts the check.
    switch_timer_->Stop();
    StopPlay(true);
    msg_box_show_time_ = show_time;
    msg_box_count_ = 0;
    // One scroll at a time: a new tip starts over from the right.
    msg_box_timer_->Start(kScrollStepMs);

    msg_background_->setFixedSize(size());
    msg_background_->move(kScreenLeft, 0);
    msg_background_->show();
    hide();

    msg_label_->move(width() + kScreenLeft, 0);
    msg_label_->setFixedSize(picture.size());
    msg_label_->setPixmap(picture);
    msg_label_->show();
    msg_label_->raise();
}

void VDravo::UpdataMsgBoxPos() {
    if (msg_label_->pixmap(Qt::ReturnByValue).isNull()) {
        show();
        return;
    }
    msg_label_->raise();
    const QPoint at = msg_label_->pos();
    if (at.x() > 0) {
        msg_label_->move(at.x() - 1, 0);
        return;
    }
    msg_label_->move(width() + kScreenLeft, 0);
    if (msg_box_show_time_ == -1)
        return;
    ++msg_box_count_;
    if (msg_box_show_time_ >= msg_box_count_)
        return;
    EndMessageBox();
    Load();
}

bool VDravo::UsbTipScrolling() const {
    return msg_box_timer_->IsActive() && !msg_label_->pixmap(Qt::ReturnByValue).isNull();
}

void VDravo::EndMessageBox() {
    VL_ENTER();
    msg_box_timer_->Stop();
    msg_label_->hide();
    msg_background_->hide();
    loading_movie_.stop();
}

void VDravo::MirrorTopLevels() {
    // Bottom first, as the window system stacks them.
    fb_mirror_->SetTopLevels([this] {
        return QList<QWidget*>{msg_background_, msg_label_, tip_small_, tip_big_};
    });
    fb_mirror_->SetScreenTaken([] { return VTestcard::instance()->enterType() != kNormalPlay; },
                               [] { return VTestcard::instance()->takeovers(); });
}

// ---------------------------------------------------------------------------
// A screen test takes the screen and gives it back

void VDravo::StartPanelprobe() {
    VL_ENTER();
    if (tip_timer_->IsActive()) {
        tip_timer_->Stop();
        HideRemoteTips();
    }
    Pause();
    VPlay::instance()->HideFb(true);
}

void VDravo::ExitPanelprobe() {
    VL_ENTER();
    VPlay::instance()->CleanFB("/dev/fb0");
    if (fb_mirror_)
        fb_mirror_->Invalidate();
    if (power_on_)
        Resume();
}

}  // namespace Vl
