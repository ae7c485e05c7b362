// The node plug-ins of the plug-in folder, found by level and type.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "inodeplugin.h"

class VPluginRegistry {
public:
    // Loads every plug-in file of folder that answers the node plug-in
    // interface; returns how many were taken. Failures go to errors().
    int Load(const QString& folder);
    Vl::INodePlugin* Find(int level, int type) const;
    // Area plug-ins (level 3) in the order they were loaded.
    QList<Vl::INodePlugin*> Areas() const;
    QList<Vl::INodePlugin*> All() const { return plugins_; }
    QStringList errors() const { return errors_; }

private:
    QList<Vl::INodePlugin*> plugins_;
    QStringList errors_;
};
