/*
 * Draws the remote's answers in two frameless top-level labels, a big and a small one, which are
 * made anew for each tip. Picture paths and program numbers both end up in the pixmap form of
 * Show, which places the labels and starts one of two single-shot timers: timer_ ends in Hide,
 * big_timer_ in HideBig. Hide may call Show again to leave a pause or mute mark, so the state of
 * play and of the sound switch decides what remains.
 */
#include "tips.h"

#include "cardfile.h"

#include "vplay.h"

#include "vl/card/mutedevice.h"
#include "vl/card/picturereader.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/setting.h"

#include <QDebug>
#include <QFile>
#include <QLabel>
#include <QPainter>

#include <cstdio>

namespace Vl {

namespace {

const QString kImageDir = QStringLiteral("/home/root/dravo/image/");

// The LED screen starts this far right on the window system's screen.
constexpr int kScreenLeft = 128;

TipPair Tip(const char* big, const char* small) {
    return TipPair(kImageDir + QLatin1String(big), kImageDir + QLatin1String(small));
}

// Both first and last are included, so 1 to 8 gives eight paths.
QStringList Pictures(const char* pattern, int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << kImageDir + QString::asprintf(pattern, i);
    return list;
}

// A picture that cannot be read is logged and comes back as a null pixmap, with which the callers
// carry on.
QPixmap LoadTip(const QString& path) {
    const QPixmap picture = QPixmap::fromImage(Card::ReadPicture(CardFile(path)));
    if (picture.isNull())
        qDebug() << "load[" << path << "]fail";
    return picture;
}

// The label has no parent, so VTips must delete it, in Show or in its destructor.
QLabel* NewTipLabel() {
    auto* label = new QLabel;
    label->setWindowFlags(Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
    label->setAttribute(Qt::WA_TranslucentBackground);
    return label;
}

// Two digit cells of cell's size on a dark shade; a single digit stands in
// the middle. A frame, when asked for, is drawn first.
QPixmap NumberPicture(const QStringList& digits, QSize cell, int tens, int ones, int ones_x, bool frame) {
    QPixmap picture(cell.width() * 2, cell.height());
    picture.fill(QColor(0, 0, 0, 200));
    QPainter p(&picture);
    const int w = cell.width();
    const int h = cell.height();
    if (frame) {
        p.setPen(Qt::white);
        // With a one-pixel pen drawRect covers one pixel more than the width given: for the 16 x
        // 16 small picture, 14 reaches from pixel 0 to 14 and leaves the last column and row free.
        p.drawRect(0, 0, picture.width() - 2, picture.height() - 2);
    }
    if (tens > 0) {
        p.drawPixmap(QRect(0, 0, w, h), LoadTip(digits.value(tens)));
        p.drawPixmap(QRect(ones_x, 0, w, h), LoadTip(digits.value(ones)));
    } else {
        // With 16-pixel cells the single digit is drawn at x = 8 of a picture 32 wide.
        p.drawPixmap(QRect(w / 2, 0, w, h), LoadTip(digits.value(ones)));
    }
    return picture;
}

}  // namespace

const TipPair program_not_exist = Tip("invalid.png", "invalid_small.png");
const TipPair play_pixmap = Tip("play.png", "play_small.png");
const TipPair pause_pixmap = Tip("suspend.png", "suspend_small.png");
const TipPair play_normal_mode_pixmap = Tip("normal.png", "normal_small.png");
const TipPair play_loop_mode_pixmap = Tip("loop.png", "loop_small.png");
// Index 0 is the sound on, index 1 muted; Mute and Hide rely on this order.
const QStringList mute_pixmap_big = {kImageDir + "nomute.png", kImageDir + "mute.png"};
const QStringList mute_pixmap_small = {kImageDir + "nomute_small.png", kImageDir + "mute_small.png"};
// The numbering starts at 1, so lumi1.png is at index 0 and lumi8.png at index 7.
const QStringList bright_pixmap_big_list = Pictures("lumi%d.png", 1, 8);
const QStringList bright_pixmap_small = Pictures("lumi%d_small.png", 1, 8);
// Here index and digit agree, which lets NumberPicture look a digit up directly.
const QStringList num_pixmap_big = Pictures("%d.png", 0, 9);
const QStringList num_pixmap_small = Pictures("%d_small.png", 0, 9);
const QSize big_num_size(16, 32);
const QSize small_num_size(8, 16);

VTips::VTips(VClock* clock, Card::VMuteDevice* mute, VPlay* play, Card::VTestcard* test,
             std::function<bool()> display_on, QObject* parent)
    : QObject(parent), mute_(mute), play_(play), test_(test), display_on_(std::move(display_on)) {
    // Looked up once, so a flag file added or removed later counts only for a new VTips.
    hidden_ = CardFileExists(QStringLiteral("/home/root/dravo_data/hide_remote_tips"));
    timer_ = clock->NewTimer(this);
    timer_->SetSingleShot(true);
    connect(timer_, &VClockTimer::Timeout, this, &VTips::Hide);
    big_timer_ = clock->NewTimer(this);
    big_timer_->SetSingleShot(true);
    connect(big_timer_, &VClockTimer::Timeout, this, &VTips::HideBig);
}

VTips::~VTips() {
    delete big_;
    delete small_;
}

QSize VTips::ScreenSize() {
    int width = 128;
    int height = 128;
    QFile file(CardFile(QStringLiteral("/boot/setting.ss")));
    if (file.open(QIODevice::ReadOnly)) {
        // Only the start of the file is read, up to the end of the screen size record; a head that
        // does not yield a size leaves the default.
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

void VTips::ShowNumber(int number) {
    if (hidden_)
        return;
    // 123 gives tens 2 and ones 3; 205 gives tens 0, so a lone 5 is drawn in the middle.
    const int tens = (number % 100) / 10;
    const int ones = number % 10;
    qDebug() << "BIG"
             << "ten" << num_pixmap_big.value(tens) << "bit" << num_pixmap_big.value(ones);
    qDebug() << "SMALL"
             << "ten" << num_pixmap_small.value(tens) << "bit" << num_pixmap_small.value(ones);
    // The small ones digit starts a pixel early, over the tens digit's edge.
    Show(NumberPicture(num_pixmap_big, big_num_size, tens, ones, big_num_size.width(), false),
         NumberPicture(num_pixmap_small, small_num_size, tens, ones, small_num_size.width() - 1, true), true);
}

void VTips::Show(const QString& big, const QString& small, bool keep) {
    if (hidden_)
        return;
    qDebug("QString ShowRemoteTips big = [%s], small = [%s]", big.toUtf8().constData(),
           small.toUtf8().constData());
    emit Requested(big, small);
    Show(LoadTip(big), LoadTip(small), keep);
}

void VTips::Show(const QPixmap& big, const QPixmap& small, bool keep) {
    if (hidden_)
        return;
    // Pointers taken from big() and small() are therefore good only until the next Show.
    delete big_;
    delete small_;
    big_ = NewTipLabel();
    small_ = NewTipLabel();
    // A big_timer_ left over from the tip before would take the new big picture away too early.
    big_timer_->Stop();

    const QSize screen = ScreenSize();
    // A big picture as wide as the screen or wider is not shown, only the small one. On a 128 x
    // 128 screen a 64 x 64 picture goes to x = 32 + 128 = 160, y = 32.
    if (big.width() < screen.width()) {
        big_->setFixedSize(big.size());
        big_->move((screen.width() - big.width()) / 2 + kScreenLeft, (screen.height() - big.height()) / 2);
        big_->setPixmap(big);
        big_->show();
    }
    small_->setPixmap(small);
    small_->raise();
    small_->setFixedSize(small.size());
    // Flush with the right edge: on a screen 128 wide a 16-pixel mark goes to x = 128 + 128 - 16 =
    // 240.
    small_->move(screen.width() + kScreenLeft - small.width(), 0);
    small_->show();

    if (keep)
        timer_->Start(kTipMs);
    else
        big_timer_->Start(kTipMs);
}

void VTips::HideBig() {
    // There is no label before the first Show.
    if (big_)
        big_->hide();
}

void VTips::Hide() {
    const int muted = MuteState();
    qDebug() << "system_is_mute" << muted;
    HideBig();
    const bool display_on = display_on_();
    // The pause mark goes before the mute mark when both are due. Either is shown with keep false,
    // so timer_ is not started again and the mark stays.
    if (play_->state() == EN_Pause && display_on)
        Show(QString(), pause_pixmap.second, false);
    else if (muted == 1 && display_on)
        Show(QString(), mute_pixmap_small[1], false);
    else if (small_)
        small_->hide();
    // The tips were drawn over a test pattern: draw it again.
    if (test_->enterType() != Card::kNormalPlay)
        test_->Refresh();
}

void VTips::HideIfShowing() {
    // Only timer_ is asked: a small mark shown with keep false does not count as showing and is
    // left where it is.
    if (!timer_->IsActive())
        return;
    timer_->Stop();
    Hide();
}

int VTips::MuteState() {
    int state = 0;
    if (mute_->Ioctl(Card::VMuteDevice::kReadState, &state) < 0) {
        std::perror("system_is_mute");
        return 0;
    }
    return state;
}

void VTips::Mute() {
    const int muted = MuteState();
    // Any state but 1 leads to a mute request, including the 0 that MuteState gives when the read
    // fails.
    const int request = muted == 1 ? Card::VMuteDevice::kUnmute : Card::VMuteDevice::kMute;
    int arg = 0;
    const int result = mute_->Ioctl(request, &arg);
    if (result < 0)
        std::perror("system_is_mute");
    qDebug() << (request == Card::VMuteDevice::kMute ? "system_mute 1 error = " : "system_mute 0 error = ")
             << result;
    // Unmuted: both tips go; muted: the small mark stays.
    const int i = request == Card::VMuteDevice::kMute ? 1 : 0;
    Show(mute_pixmap_big[i], mute_pixmap_small[i], request == Card::VMuteDevice::kUnmute);
}

}  // namespace Vl
