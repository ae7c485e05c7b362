// The effect names the editor's choosers show, in the user's language.
#pragma once

#include <QStringList>

#include "vdynamicimage.h"

namespace Vl {

class VL_EFFECT_EXPORT VEffectNames {
public:
    // Row k of the display list is effect k; row k of the clear list is
    // effect k played backwards, except row 1, which is effect 42
    // (VDynamicImage::EN_ImmediatelyClear). Both are filled again on each
    // call, so a chooser that refills on a language change gets the new
    // texts.
    static QStringList& DisplayList();
    static QStringList& ClearList();
};

}  // namespace Vl
