// The size of a program send, shared by the sender and the dialogs that show
// it, so that what is shown is what goes out.
#pragma once

#include <QList>
#include <QString>

#include "linkcore_global.h"

// A file a send carries from where it lies, outside the send folder, under a
// name of its own on the card; the card keeps such files and is not sent one
// it holds already (the converted videos, for one).
struct VSendOutsideFile {
    QString path;  // full path on this PC
    QString name;  // name on the card, inside its program folder
};

// Records, in a hidden file of folder that no send carries, the outside
// files its sends carry; an empty list removes the record. False when it
// cannot be written, with the file and the system's reason in *error.
LINKCORE_EXPORT bool WriteSendOutsideFiles(const QString& folder, const QList<VSendOutsideFile>& files,
                                           QString* error = nullptr);
// The outside files recorded for folder, in their order; none without a
// record.
LINKCORE_EXPORT QList<VSendOutsideFile> ReadSendOutsideFiles(const QString& folder);

// Bytes of every file a send of folder carries, each file once: its outside
// files and every file below the folder. 0 when the folder's screen file
// "config.qvx" cannot be read.
LINKCORE_EXPORT quint64 SendFolderSize(const QString& folder);
