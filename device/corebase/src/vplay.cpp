/*
 * Runs one program at a time. Play switches to the other overlay, clears its framebuffer and emits
 * Start. A program with a duration ends through the timer and DurationElapsed; one without ends
 * when Complete has counted enough passes; both ways lead to PlayNext. A pause leaves the timer
 * running: if it fires meanwhile, DurationElapsed notes the time that was left, and the resume
 * starts the timer again with it.
 */
#include "vplay.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/framebuffer.h"
#include "vl/card/log.h"
#include "vl/time/vclock.h"

#include <QDebug>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

namespace Vl {

namespace {

// Overlay 1 shows framebuffer index 0 ("/dev/fb1"), overlay 2 index 1.
int OverlayOf(int fb_index) { return fb_index + 1; }

// Remembered area sets; past them the memory starts again.
constexpr int kLoggedPlays = 256;

void PrintLine(const char* text) {
    std::printf("%s\n", text);
    // Flushed at once, since standard output is held back in a buffer when it goes to a file or
    // pipe.
    std::fflush(stdout);
}

}  // namespace

VPlay* VPlay::instance() {
    static VPlay* play = new VPlay(nullptr);
    return play;
}

VPlay::VPlay(VClock* clock, QObject* parent) : QObject(parent) { SetClock(clock); }

void VPlay::SetClock(VClock* clock) {
    clock_ = clock ? clock : VClock::System();
    // Read before the old timer is deleted. The constructor comes here with no timer yet, gets -1
    // and so starts nothing.
    const qint64 left = timer_ ? timer_->RemainingMs() : -1;
    delete timer_;
    timer_ = clock_->NewTimer(this);
    timer_->SetSingleShot(true);
    connect(timer_, &VClockTimer::Timeout, this, &VPlay::DurationElapsed);
    if (left >= 0)
        timer_->Start(left);
}

void VPlay::WriteOverlay(int overlay, int value, const char* tag) {
    const char* file = Card::OverlayEnableFile(overlay);
    Card::VCommandRunner::instance().WriteToFile(file, std::to_string(value) + "\n");
    if (tag)
        qDebug("%s echo \"%d\" > %s", tag, value, file);
}

void VPlay::StopTimer() { timer_->Stop(); }

void VPlay::Play(QList<int> ids, int duration, int count) {
    remaining_ = 0;
    // Lists are compared in order, so {1, 2} and {2, 1} are logged as two sets.
    const bool seen = logged_plays_.contains(ids);
    if (!seen) {
        if (logged_plays_.size() >= kLoggedPlays)
            logged_plays_.clear();
        logged_plays_.append(ids);
    }
    const char* tag = seen ? nullptr : "Play";
    // The overlay in use is hidden while fb_index_ still names it; the index then goes 0, 1, 0 and
    // so on.
    WriteOverlay(OverlayOf(fb_index_), 0, tag);
    fb_index_ = (fb_index_ + 1) % 2;
    WriteOverlay(OverlayOf(fb_index_), 1, tag);
    CleanFB(CurrentFb());

    state_ = EN_Play;
    ids_ = ids;
    completed_.clear();
    pass_logged_ = seen;

    duration_ = duration;
    // A timer left from the program before would otherwise end this one early.
    StopTimer();
    if (duration > 0)
        timer_->Start(duration);

    play_count_ = count;
    // Emitted last: a directly connected slot may ask for the state or report a pass at once and
    // must find the new program set up.
    emit Start();
}

void VPlay::Complete(int id) {
    if (duration_ > 0)
        return;  // the duration timer ends such programs
    if (!ids_.contains(id))
        return;
    // An area that finishes again before the others counts once per pass. With areas 1 and 2, the
    // reports 1, 1, 2 make one pass.
    if (!completed_.contains(id))
        completed_.append(id);
    if (completed_.size() < ids_.size())
        return;

    if (!pass_logged_)
        qDebug("Exit [%s:%s:%d]VPlay::Completed", Card::BaseName(__FILE__), __func__, __LINE__);
    pass_logged_ = true;
    // A count of 2 drops to 1 and starts another pass, then to 0 and ends the program. A count of
    // 0 drops to -1 and ends after the first pass.
    --play_count_;
    if (play_count_ > 0)
        completed_.clear();  // another pass over the same areas
    else
        emit PlayNext();
}

void VPlay::DurationElapsed() {
    // Example: a program of 10000 ms paused at 4000 has its timer fire at 10000. The 6000 ms since
    // the pause are just what was left then, and the resume plays them.
    if (state_ == EN_Pause) {
        // Due while paused: the resume plays what was left at the pause.
        // At least 1 ms, so a timer due right at the pause still ends the program.
        remaining_ = qMax(1, int(clock_->ElapsedMs() - paused_at_));
        return;
    }
    // Stopped before PlayNext goes out: a slot that calls Play directly from the signal would
    // otherwise have its new program stopped here.
    SetState(EN_Stop);
    emit PlayNext();
}

void VPlay::SetState(VPlayState state) {
    switch (state) {
    case EN_Play:
        remaining_ = 0;
        state_ = EN_Play;
        emit Start();
        break;
    case EN_Stop:
        state_ = EN_Stop;
        StopTimer();
        WriteOverlay(1, 0, nullptr);
        WriteOverlay(2, 0, nullptr);
        emit Stop();
        break;
    case EN_Pause:
        // Pause is a toggle: a second request resumes. Both emit the same signal, so a receiver
        // has to keep track of which one it is.
        if (state_ != EN_Pause) {
            state_ = EN_Pause;
            remaining_ = 0;
            paused_at_ = clock_->ElapsedMs();
        } else {
            state_ = EN_Play;
            // Zero means that no timer ran out during the pause, so there is nothing to start
            // again.
            if (remaining_ > 0)
                timer_->Start(remaining_);
            WriteOverlay(OverlayOf(fb_index_), 1, nullptr);
        }
        emit Pause();
        break;
    default:
        break;
    }
}

void VPlay::HideFb(bool hide) {
    WriteOverlay(1, hide ? 0 : 1, "HideFb");
    WriteOverlay(2, hide ? 0 : 1, "HideFb");
}

void VPlay::CleanFB(const char* device) {
    const std::string path = Card::VCardRoot::Path(device);
    // Opened for reading too, because a shared writable mapping needs a descriptor open for both.
    const int fd = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
        PrintLine("Error: cannot open framebuffer device.");
        return;
    }
    Card::FbGeometry geo;
    if (!Card::FbReadGeometry(fd, path, &geo)) {
        PrintLine("Error reading variable information.");
        ::close(fd);
        return;
    }
    // Whole lines, padding included; pixels alone would miss the padding of
    // each line and get odd depths wrong.
    const size_t length = geo.MapLength();
    void* pixels = ::mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    if (pixels == MAP_FAILED) {
        PrintLine("Error: failed to map framebuffer device to memory.");
        ::close(fd);
        return;
    }
    std::memset(pixels, 0, length);
    ::munmap(pixels, length);
    ::close(fd);
}

const char* VPlay::CurrentFb() const { return Card::FbDevice(fb_index_ + 1); }

const char* VPlay::IdleFb() const { return Card::FbDevice(fb_index_ % 2 + 1); }

}  // namespace Vl
