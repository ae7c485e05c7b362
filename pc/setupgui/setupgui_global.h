// Export macro of the device-settings dialogs.
#pragma once

#include <QtGlobal>

#if defined(VL_SETUPGUI_LIBRARY)
#define SETUPGUI_EXPORT Q_DECL_EXPORT
#else
#define SETUPGUI_EXPORT Q_DECL_IMPORT
#endif
