/*
 * Exports the marked symbols when the library itself is built and imports them elsewhere.
 */
#pragma once

#include <QtGlobal>

#if defined(VL_FWUPDATE_LIBRARY)
#define FWUPDATE_EXPORT Q_DECL_EXPORT
#else
#define FWUPDATE_EXPORT Q_DECL_IMPORT
#endif
