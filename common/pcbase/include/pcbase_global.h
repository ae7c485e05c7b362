/*
 * Switches one macro between exporting, when VL_PCBASE_LIBRARY is defined, and importing.
 */
#ifndef VL_PCBASE_GLOBAL_H
#define VL_PCBASE_GLOBAL_H

#include <QtCore/qglobal.h>

#if defined(VL_PCBASE_LIBRARY)
#define VL_PCBASE_EXPORT Q_DECL_EXPORT
#else
#define VL_PCBASE_EXPORT Q_DECL_IMPORT
#endif

#endif  // VL_PCBASE_GLOBAL_H
