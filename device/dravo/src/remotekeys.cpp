/*
 * Turns remote key codes into calls on the rotation, power switch, brightness, tips and screen
 * test, none of which it owns. A digit key goes to the number entry, and the number is played
 * either at once, when the entry reports itself complete, or later through CheckEntryTime, which
 * has to be called repeatedly for that. Both ways end in PlayEnteredNumber, which hands the index
 * to the rotation.
 */
#include "remotekeys.h"

#include "brightness.h"
#include "messagebox.h"
#include "numberentry.h"
#include "rotation.h"
#include "screenclock.h"
#include "timeswitch.h"
#include "tips.h"

#include "vl/testcard/vtestcard.h"

#include <cstdio>

namespace Vl {

VRemoteKeys::VRemoteKeys(VScreenClock* clock, VRotation* rotation, VTimeSwitch* power,
                         VBrightness* brightness, VTips* tips, VMessageBox* box, Card::VTestcard* test,
                         VNumberEntry* entry, QObject* parent)
    : QObject(parent),
      clock_(clock),
      rotation_(rotation),
      power_(power),
      brightness_(brightness),
      tips_(tips),
      box_(box),
      test_(test),
      entry_(entry) {}

void VRemoteKeys::Press(int keycode) {
    std::printf("keycode = [%d]\n", keycode);
    // With the power off key 1 alone gets through, so it can still reach PowerOff; smart_setting_
    // shuts out key 1 as well.
    if (smart_setting_ || (!power_->power_on() && keycode != 1))
        return;
    // While a program or a stick's files come in, no key may start anything.
    if (box_->loading()) {
        tips_->Show(program_not_exist, true);
        return;
    }
    switch (keycode) {
    case 1:
        power_->PowerOff();
        break;
    case 2:
        tips_->Mute();
        break;
    case 3:
        rotation_->ForcePlayPrev();
        break;
    case 4:
        rotation_->ForcePlayNext();
        break;
    case 5:
        brightness_->Step(true);
        break;
    case 6:
        brightness_->Step(false);
        break;
    case 7:
        if (rotation_->HasPrograms())
            rotation_->Resume();
        else
            tips_->Show(program_not_exist, true);
        break;
    // Loop mode and test type are reset before the signal goes out, because PlayNext returns early
    // under a screen test and repeats the current program in loop mode 1.
    case 19:
        rotation_->set_loop_mode(0);
        test_->SetEnterType(Card::kNormalPlay);
        emit ReloadAsked();
        break;
    case 20:
        test_->RemoteTestKey();
        break;
    case 21:
        test_->RemoteColorKeyR();
        break;
    case 22:
        test_->RemoteColorKeyG();
        break;
    case 23:
        test_->RemoteColorKeyB();
        break;
    case 24:
        test_->RemoteColorKeyW();
        break;
    case 25:
        rotation_->set_loop_mode(1);
        tips_->Show(play_loop_mode_pixmap, true);
        break;
    case 26:
        rotation_->set_loop_mode(0);
        tips_->Show(play_normal_mode_pixmap, true);
        break;
    default:
        // Codes 8 to 17 are the digits 0 to 9, so code 12 appends 4. A code such as 18 does
        // nothing here.
        if (keycode >= 8 && keycode <= 17) {
            const bool complete = entry_->Append(keycode - 8, clock_->Now().time());
            tips_->ShowNumber(int(entry_->number()));
            if (complete)
                PlayEnteredNumber();
        }
        break;
    }
}

void VRemoteKeys::PlayEnteredNumber() {
    // The index counts from 0, and a negative one means there is nothing to play. One past the
    // last program still goes on to ForcePlay, which answers with a tip.
    const int index = entry_->Take();
    if (index >= 0)
        rotation_->ForcePlay(index);
}

void VRemoteKeys::CheckEntryTime() {
    if (entry_->Due(clock_->Now().time()))
        PlayEnteredNumber();
}

}  // namespace Vl
