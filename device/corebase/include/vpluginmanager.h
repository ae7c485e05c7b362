// Loads the card's node plug-ins and finds the one serving a node.
#pragma once

#include "vl/card/inodeplugin.h"
#include "vl/plugin/vpluginloader.h"

#include <QList>
#include <QString>

class QWidget;

namespace Vl {

class VPluginManager {
public:
    // The manager of the player's plug-in folder (PluginDir()); the first call
    // loads the plug-ins.
    static VPluginManager* instance();
    // "plugins" inside the application folder, unless the setting
    // "device_plugin_dir" (environment VL_DEVICE_PLUGIN_DIR) names another.
    static QString PluginDir();

    // A manager over the plug-ins of folder; loads them at once.
    explicit VPluginManager(const QString& folder);
    VPluginManager(const VPluginManager&) = delete;
    VPluginManager& operator=(const VPluginManager&) = delete;

    // Loads the card plug-ins of the folder, in file name order; a second
    // plug-in for a kind and PC plug-ins are refused. Plug-ins are never
    // unloaded; files added later are not seen.
    void LoadPlugins();
    // The plug-in serving (level, type); null when none.
    INodePlugin* GetPlugin(VLevel level, int type) const;
    bool HavePlugin(VLevel level, int type) const;
    // A new widget for node from its plug-in; null when no plug-in serves it.
    QWidget* GetShowWidget(VNode* node) const;
    // What became of each library file of the folder, in load order.
    const QList<VPluginRecord>& records() const { return records_; }

private:
    QString folder_;
    QList<VPluginRecord> records_;
    // Owned by the plug-in system; they live until the process ends.
    QList<INodePlugin*> plugins_;
};

}  // namespace Vl
