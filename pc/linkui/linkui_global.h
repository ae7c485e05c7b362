/*
 * Exports linkui's marked symbols when building it, otherwise imports them.
 */
#pragma once

#include <QtGlobal>

#if defined(VL_LINKUI_LIBRARY)
#define LINKUI_EXPORT Q_DECL_EXPORT
#else
#define LINKUI_EXPORT Q_DECL_IMPORT
#endif
