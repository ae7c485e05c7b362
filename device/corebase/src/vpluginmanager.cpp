/*
 * Loads the card plug-ins of one folder and hands out widgets from them. LoadPlugins keeps a
 * record for each library and, from the records in use, a list of interfaces; GetPlugin searches
 * that list, and the other lookups go through it.
 */
#include "vpluginmanager.h"

#include "vappconfig.h"
#include "vnode.h"

#include "vl/card/cardconfig.h"

#include <QDebug>

namespace Vl {

VPluginManager* VPluginManager::instance() {
    static VPluginManager* manager = new VPluginManager(PluginDir());
    return manager;
}

QString VPluginManager::PluginDir() {
    // An empty setting counts as none and gives the default folder.
    const std::string configured = Card::VCardConfig::Get("device_plugin_dir", std::string());
    return configured.empty() ? VAppConfig::AppDir() + QStringLiteral("plugins")
                              : QString::fromStdString(configured);
}

VPluginManager::VPluginManager(const QString& folder) : folder_(folder) {
    qDebug("begin to load plugins");
    LoadPlugins();
}

void VPluginManager::LoadPlugins() {
    records_ = LoadNodePlugins(folder_, VPluginForm::Card, &KindOfPlugin<INodePlugin>);
    // Rebuilt from the new records, so loading again does not list a plug-in twice.
    plugins_.clear();
    for (const VPluginRecord& record : records_)
        if (record.inUse())
            plugins_.append(qobject_cast<INodePlugin*>(record.instance));
    qDebug("Load finish");
}

INodePlugin* VPluginManager::GetPlugin(VLevel level, int type) const {
    // The kind is asked of the plug-in itself at each search, and the first match in load order
    // wins.
    for (INodePlugin* plugin : plugins_)
        if (plugin->level() == level && plugin->type() == type)
            return plugin;
    return nullptr;
}

bool VPluginManager::HavePlugin(VLevel level, int type) const { return GetPlugin(level, type) != nullptr; }

QWidget* VPluginManager::GetShowWidget(VNode* node) const {
    if (!node)
        return nullptr;
    INodePlugin* plugin = GetPlugin(node->level(), node->type());
    // The widget passes straight to the caller, who owns it; no reference is kept here.
    return plugin ? plugin->ShowWidget(node) : nullptr;
}

}  // namespace Vl
