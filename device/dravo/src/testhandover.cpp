/*
 * Answers the test card's start and exit signals by pausing or resuming the rotation around the
 * test; fb0 is wiped before play may draw again.
 */
#include "testhandover.h"

#include "rotation.h"
#include "tips.h"

#include "vplay.h"

#include "vl/card/log.h"
#include "vl/testcard/vtestcard.h"

namespace Vl {

VTestHandover::VTestHandover(Card::VTestcard* test, VPlay* play, VRotation* rotation, VTips* tips,
                             std::function<bool()> display_on, QObject* parent)
    : QObject(parent), play_(play), rotation_(rotation), tips_(tips), display_on_(std::move(display_on)) {
    connect(test, &Card::VTestcard::start, this, &VTestHandover::StartPanelprobe);
    connect(test, &Card::VTestcard::exit, this, &VTestHandover::ExitPanelprobe);
}

void VTestHandover::StartPanelprobe() {
    VL_ENTER();
    // The tips go before the pause, because VTips::Hide puts up the pause mark when it finds play
    // in EN_Pause.
    tips_->HideIfShowing();
    rotation_->Pause();
    play_->HideFb(true);
}

void VTestHandover::ExitPanelprobe() {
    VL_ENTER();
    play_->CleanFB("/dev/fb0");
    emit ScreenCleared();
    if (display_on_())
        rotation_->Resume();
}

}  // namespace Vl
