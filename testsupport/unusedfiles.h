// The editor's part in a plug-in's test that runs without it: the files an
// area leaves unused (VNotify::FilesUnused) are deleted at once. The editor
// itself waits for the change's save where a saved project named them, and
// keeps a saved project's documents.
#pragma once

#include <QFile>
#include <QObject>
#include <QStringList>

#include "vnotify.h"

namespace VlTest {

inline void DeleteUnusedFiles(QObject* context) {
    QObject::connect(Vl::VNotify::instance(), &Vl::VNotify::FilesUnused, context,
                     [](const Vl::VNode*, const QStringList& files) {
                         for (const QString& file : files)
                             QFile::remove(file);
                     });
}

}  // namespace VlTest
