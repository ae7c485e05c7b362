/*
 * Marks classes for export while the library itself is built, for import in its users.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_CARDSETUP_LIBRARY)
#define CARDSETUP_EXPORT Q_DECL_EXPORT
#else
#define CARDSETUP_EXPORT Q_DECL_IMPORT
#endif
