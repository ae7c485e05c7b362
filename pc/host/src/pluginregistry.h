// The editor's node plug-ins, found by level and type.
#pragma once

#include <QList>
#include <QString>
#include <QStringList>

#include "vl/pc/inodeplugin.h"
#include "vl/plugin/vpluginloader.h"

class VPluginRegistry {
public:
    // Loads the PC plug-ins of folder in file name order, once per registry;
    // returns how many were taken. Card plug-ins and a second plug-in for a kind are refused
    // unloaded; every refusal goes to errors() as "path: reason".
    int Load(const QString& folder);
    Vl::INodePlugin* Find(int level, int type) const;
    // Area plug-ins (level 3) in the order they were loaded.
    QList<Vl::INodePlugin*> Areas() const;
    QList<Vl::INodePlugin*> All() const { return plugins_; }
    QStringList errors() const { return errors_; }
    // What became of each library file loaded from, in load order.
    const QList<Vl::VPluginRecord>& records() const { return records_; }

private:
    QList<Vl::VPluginRecord> records_;
    QList<Vl::INodePlugin*> plugins_;
    QStringList errors_;
};
