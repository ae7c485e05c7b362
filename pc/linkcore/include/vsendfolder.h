// The size of a program send, shared by the sender and the dialogs that show
// it, so that what is shown is what goes out.
#pragma once

#include <QString>

#include "linkcore_global.h"

// Bytes of every file a send of folder carries, each file once: the videos
// its screen file "config.qvx" names and every file below the folder.
// 0 when the screen file cannot be read.
LINKCORE_EXPORT quint64 SendFolderSize(const QString& folder);
