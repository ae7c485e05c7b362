// Removing what a copy or a send made, on a worker thread that may be
// cancelled.
#pragma once

#include <QString>
#include <QStringList>

#include "vbackgroundjob.h"

// Removes path and all in it, file by file. False when cancel was set
// before the end (what is left stays, why empty) or a folder could not be
// removed (*why says which). *removed, where given, is set once anything
// of path has gone.
bool RemoveTree(const QString& path, QString* why, const Vl::VBackgroundJob::CancelFlag& cancel,
                bool* removed = nullptr);

// Removes the folders and files of made, newest first: a folder goes once
// what was made in it has gone, and only when nothing else is in it.
void RemoveMade(const QStringList& made);
