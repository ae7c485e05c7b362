/*
 * Shows two kinds of content in one frameless label: a scaled movie in the middle of the screen,
 * and a still picture that a timer moves left one pixel a tick. ShowLoading() and ShowUsbTip()
 * fill the label, Step() moves it and counts the passes, and End() stops both movers. A QLabel
 * holds either a movie or a pixmap, and setting one drops the other; Step() and scrolling() tell
 * the two modes apart by that.
 */
#include "messagebox.h"

#include "cardfile.h"
#include "tips.h"

#include "vplay.h"

#include "vl/card/framebuffer.h"
#include "vl/card/log.h"
#include "vl/card/picturereader.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"

#include <QDebug>
#include <QLabel>
#include <QThread>
#include <QWidget>

#include <cstdio>

namespace Vl {

namespace {

// The LED screen starts this far right on the window system's screen.
constexpr int kScreenLeft = 128;

}  // namespace

VMessageBox::VMessageBox(QWidget* window, VClock* clock, VPlay* play, Card::VTestcard* test, QObject* parent)
    : QObject(parent), window_(window), play_(play), test_(test) {
    timer_ = clock->NewTimer(this);
    connect(timer_, &VClockTimer::Timeout, this, [this] {
        Step();
        emit Stepped();
    });

    // Windows of their own, so their places are screen places.
    label_ = new QLabel;
    label_->setWindowFlags(Qt::FramelessWindowHint);
    label_->setWordWrap(true);
    QFont font = label_->font();
    font.setPixelSize(12);
    label_->setFont(font);
    label_->setAlignment(Qt::AlignCenter);
    QPalette palette = label_->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 255));
    palette.setColor(QPalette::All, QPalette::WindowText, QColor(255, 255, 255, 255));
    label_->setPalette(palette);
    label_->setAutoFillBackground(true);
    label_->hide();

    background_ = new QWidget;
    QPalette back = background_->palette();
    back.setColor(QPalette::Window, QColor(0, 0, 0, 255));
    background_->setPalette(back);
    background_->setWindowFlags(Qt::FramelessWindowHint);
    background_->hide();

    movie_.setFileName(CardFile(QStringLiteral("/home/root/dravo/loading.gif")));
}

// Both windows were made without a Qt parent, so they are deleted by hand.
VMessageBox::~VMessageBox() {
    delete label_;
    delete background_;
}

bool VMessageBox::shown() const { return !label_->isHidden(); }

// The label keeps its pixmap after End(), so the timer has to be running as well.
bool VMessageBox::scrolling() const {
    return timer_->IsActive() && !label_->pixmap(Qt::ReturnByValue).isNull();
}

void VMessageBox::ShowLoading() {
    VL_ENTER();
    test_->SetEnterType(Card::kNormalPlay);
    qDebug() << "ShowLoading thread ID = " << QThread::currentThread();
    for (int i = 0; i < 3; ++i)
        play_->CleanFB(Card::FbDevice(i));
    emit ScreenCleared();
    // start() loads the first frame, which gives currentPixmap() below a size to take the
    // proportions from.
    movie_.start();
    label_->setMovie(&movie_);

    const QSize screen = VTips::ScreenSize();
    const int w = qMax(screen.width() / 2, 32);
    const QSize frame = movie_.currentPixmap().size();
    int h = 0;
    // Keeps the movie's proportions: on a 320x160 screen a 64x32 frame becomes 160x80 at (80, 40).
    // Without a frame h stays 0, which avoids dividing by zero.
    if (frame.width() > 0)
        h = int(float(w) / float(frame.width()) * float(frame.height()));
    const int x = (qMax(screen.width(), 32) - w) / 2;
    const int y = (qMax(screen.height(), 32) - h) / 2;
    std::printf("x = %d, y = %d, w = %d, h = %d\n", x, y, w, h);
    movie_.setScaledSize(QSize(w, h));
    label_->move(x + kScreenLeft, y);
    label_->setFixedSize(w, h);
    label_->show();
    label_->raise();
}

bool VMessageBox::ShowUsbTip(const QString& image, int show_time) {
    VL_ENTER();
    qDebug("ShowUSBTips image = [%s]", image.toUtf8().constData());
    // The stick's picture, shown at its own size; one past what the card
    // decodes is left out as a missing one is.
    const QPixmap picture = QPixmap::fromImage(Card::ReadPicture(CardFile(image)));
    // Checked before anything is touched, so a failed tip leaves the window, the timer and a
    // running tip as they were.
    if (picture.isNull())
        return false;
    emit TakingScreen();
    show_time_ = show_time;
    count_ = 0;
    // One scroll at a time: a new tip starts over from the right.
    timer_->Start(kScrollStepMs);

    background_->setFixedSize(window_->size());
    background_->move(kScreenLeft, 0);
    background_->show();
    window_->hide();

    label_->move(window_->width() + kScreenLeft, 0);
    label_->setFixedSize(picture.size());
    label_->setPixmap(picture);
    label_->show();
    label_->raise();
    return true;
}

void VMessageBox::Step() {
    // ShowLoading() does not stop the scroll timer. When it takes the label over from a tip, the
    // ticks only bring back the window that the tip had hidden.
    if (label_->pixmap(Qt::ReturnByValue).isNull()) {
        window_->show();
        return;
    }
    label_->raise();
    const QPoint at = label_->pos();
    // With a window 320 wide a pass starts at 448 and takes 448 moves, then one more tick to start
    // over: about 13.5 seconds.
    if (at.x() > 0) {
        label_->move(at.x() - 1, 0);
        return;
    }
    label_->move(window_->width() + kScreenLeft, 0);
    if (show_time_ == -1)
        return;
    ++count_;
    // With show_time_ 1 the first pass makes count_ 1 and goes on; the second makes it 2 and ends.
    if (show_time_ >= count_)
        return;
    // The box ends before the signal, so a tip started by a directly connected slot is not stopped
    // again here.
    End();
    emit TipFinished();
}

void VMessageBox::End() {
    VL_ENTER();
    timer_->Stop();
    label_->hide();
    background_->hide();
    movie_.stop();
}

}  // namespace Vl
