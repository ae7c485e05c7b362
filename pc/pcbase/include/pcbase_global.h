/*
 * Exports marked symbols when VL_PCBASE_LIBRARY is defined, as the library's own build must;
 * otherwise imports them.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_PCBASE_LIBRARY)
#define VL_PCBASE_EXPORT Q_DECL_EXPORT
#else
#define VL_PCBASE_EXPORT Q_DECL_IMPORT
#endif
