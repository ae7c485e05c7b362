/*
 * Runs a small state machine on a one-second timer: while play is in EN_Play it looks for a reason
 * to close the screen, and in EN_Stop for a period that opens it. Load fills the periods, and
 * Check notes which period opened the screen and when it ends. The power key works on the same
 * flags, using the rotation's manual flag to hold the check off.
 */
#include "timeswitch.h"

#include "numberentry.h"
#include "rotation.h"
#include "screenclock.h"
#include "serverlink.h"
#include "tips.h"

#include "vnode.h"
#include "vplay.h"

#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/dravo.h"

#include <QDebug>

namespace Vl {

using Card::kNormalPlay;

namespace {

// No screen, or the attribute at 0, counts as no time switch; NeedOpenScreen then calls any moment
// open.
bool TimeSwitchOn(const VNode* screen) {
    return screen && screen->GetAttributeToInt(QStringLiteral("en_time_swicht")) != 0;
}

}  // namespace

VTimeSwitch::VTimeSwitch(VScreenClock* clock, VPlay* play, Card::VTestcard* test, VRotation* rotation,
                         VTips* tips, VNumberEntry* entry, VServerSender* server, QObject* parent)
    : QObject(parent),
      clock_(clock),
      play_(play),
      test_(test),
      rotation_(rotation),
      tips_(tips),
      entry_(entry),
      server_(server) {
    timer_ = clock->clock()->NewTimer(this);
    connect(timer_, &VClockTimer::Timeout, this, &VTimeSwitch::Check);
}

bool VTimeSwitch::Load(const VNode& screen) {
    switch_index_ = 0;
    return VProgramSchedule::LoadTimeSwitch(screen, clock_->time_zone(), periods_);
}

void VTimeSwitch::Start() { timer_->Start(kCheckMs); }

void VTimeSwitch::Stop() { timer_->Stop(); }

bool VTimeSwitch::running() const { return timer_->IsActive(); }

bool VTimeSwitch::NeedOpenScreen(int index) const {
    if (!TimeSwitchOn(rotation_->screen()))
        return true;
    return VProgramSchedule::PeriodOpen(periods_[index], clock_->LocalTime());
}

void VTimeSwitch::Check() {
    // Play switched on by hand is left alone, so it runs on past the end of a period.
    if (rotation_->manual() || test_->enterType() != kNormalPlay)
        return;
    switch (play_->state()) {
    case EN_Play: {
        // The periods and their end are on the screen's clock, not the device's.
        const bool period_over =
            periods_[switch_index_].enabled && clock_->Now().addSecs(clock_->time_zone()) >= close_at_;
        if (period_over)
            RebootDevice();
        VNode* program = rotation_->current_program();
        // Two things close the screen: the end of the period that opened it, or a current program
        // that is not due now. Only the first asks for a reboot.
        if (period_over || (program && !rotation_->ProgramNeedPlay(program))) {
            qDebug() << "Time To Stop Play!!!" << clock_->LocalTime();
            rotation_->StopPlay(true);
            rotation_->set_open(false);
            power_on_ = false;
            // Hidden after power_on_ is cleared, since the tips keep a pause or mute mark only
            // while the display is on.
            tips_->Hide();
        }
        emit PlayingSecond();
        break;
    }
    case EN_Stop: {
        int i = 0;
        // The first open period wins; without a time switch that is period 0.
        while (i < VProgramSchedule::kPeriods && !NeedOpenScreen(i))
            ++i;
        if (i == VProgramSchedule::kPeriods)
            return;
        const QDateTime now = clock_->Now();
        const QTime t = clock_->LocalTime();
        const TimeSwitchPeriod& period = periods_[i];
        const int add_sec = VProgramSchedule::SecondsToClose(period, t);
        qDebug(">>>>>>>>>>>>>>>add_sec = [%d]", add_sec);
        // The time zone is added here and again to Now() in the EN_Play check, so both sides are
        // on the screen's clock. With a zone of 28800 s and 3600 s to go, close_at_ is now + 32400
        // s, reached 3600 s later.
        close_at_ = now.addSecs(add_sec + clock_->time_zone());
        qDebug() << "close_screen_datetime_:" << close_at_ << i << ":on:" << period.on_time
                 << ":off:" << period.off_time << "current" << t << "Time to Open Screen!!!!";
        switch_index_ = i;
        rotation_->Restart();
        rotation_->set_open(true);
        power_on_ = true;
        rotation_->PlayNext();
        tips_->Hide();
        break;
    }
    default:
        break;
    }
}

void VTimeSwitch::PowerOff() {
    entry_->Drop();
    if (power_on_) {
        qDebug("\n\n\nPowerOff\n\n\n");
        test_->SetEnterType(kNormalPlay);
        power_on_ = false;
        rotation_->StopPlay(true);
        // Gives the screen back to the check, which would reopen it at once without a time switch;
        // hence the timer stops in that case.
        rotation_->set_manual(false);
        // With the time switch on, the next check opens an open period again.
        if (!TimeSwitchOn(rotation_->screen()))
            Stop();
    } else {
        qDebug("\n\n\nPowerOn\n\n\n");
        // Comes first, because VDravo::Load clears the manual flag and sets power_on_ from the
        // schedule; the lines below override both.
        emit ReloadAsked();
        power_on_ = true;
        rotation_->set_manual(true);
        // Load has already begun play if the period is open; a closed one is opened here by hand.
        if (!rotation_->open()) {
            rotation_->set_open(true);
            rotation_->PlayNext();
        }
    }
    tips_->Hide();
}

void VTimeSwitch::RebootDevice() {
    if (!server_->Connected())
        return;
    server_->Send(Wire::EN_RebootDevice, "RebootDevice send");
}

}  // namespace Vl
