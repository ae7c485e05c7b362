// The screen file of a program folder: read whole or not at all, made for
// this device model or not, and the boot logo that comes with it.
#pragma once

#include "vl/card/screencheck.h"

#include <QString>

#include <memory>

namespace Vl {

class VNode;

namespace Card {
class VCommandRunner;
}

class VScreenFile {
public:
    // The tree of folder's "config.qvx", built in the same pass as the
    // server's check of a received program judges it; null unless the check
    // takes it. verdict gets that check's judgement.
    static std::unique_ptr<VNode> Read(const QString& folder, Card::VScreenVerdict* verdict = nullptr);
    // The device identity begins with the screen's device model and "-".
    static bool IsSameDev(const VNode* screen);
    // A logo in folder goes to "/boot/disp.bin" (and out of a flash folder);
    // without one, a boot logo of another size than width x height goes.
    // A stick's folder leaves the boot logo alone then.
    static void InstallBootLogo(const QString& folder, bool from_stick, int width, int height,
                                Card::VCommandRunner* runner);
};

}  // namespace Vl
