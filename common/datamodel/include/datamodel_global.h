/*
 * Exports the data model's classes while building the library, and imports them elsewhere.
 */
#pragma once

#include <QtCore/qglobal.h>

#if defined(VL_DATAMODEL_LIBRARY)
#define VL_DATAMODEL_EXPORT Q_DECL_EXPORT
#else
#define VL_DATAMODEL_EXPORT Q_DECL_IMPORT
#endif
