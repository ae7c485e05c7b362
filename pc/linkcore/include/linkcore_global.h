// Export macro of the device link library.
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_LINKCORE_LIBRARY)
#define LINKCORE_EXPORT Q_DECL_EXPORT
#else
#define LINKCORE_EXPORT Q_DECL_IMPORT
#endif
