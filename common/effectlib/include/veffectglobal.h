// Export of the effect library's symbols (the PC and the card build alike).
#pragma once

#include <QtGlobal>

#if defined(VL_EFFECT_LIBRARY)
#define VL_EFFECT_EXPORT Q_DECL_EXPORT
#else
#define VL_EFFECT_EXPORT Q_DECL_IMPORT
#endif
