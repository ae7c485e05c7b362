/*
 * Symbols are exported where VL_REBOOTPLAN_LIBRARY is defined and imported elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_REBOOTPLAN_LIBRARY)
#define REBOOTPLAN_EXPORT Q_DECL_EXPORT
#else
#define REBOOTPLAN_EXPORT Q_DECL_IMPORT
#endif
