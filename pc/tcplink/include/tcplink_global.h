// Export macro of the settings link library.
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_TCPLINK_LIBRARY)
#define TCPLINK_EXPORT Q_DECL_EXPORT
#else
#define TCPLINK_EXPORT Q_DECL_IMPORT
#endif
