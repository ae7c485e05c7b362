/*
 * Finds the plug-in that serves a node and has it make the node's widget. The folder is read once,
 * in the constructor, and each library whose root object answers the INodePlugin interface is kept
 * in plugins_; lookups then search that list and load nothing more.
 */
#include "vpluginmanager.h"

#include "vappconfig.h"
#include "vnode.h"

#include "vl/card/cardconfig.h"

#include <QDebug>
#include <QDir>
#include <QLibrary>
#include <QPluginLoader>

namespace Vl {

// Created on the first call and not deleted; a folder configured after that has no effect on it.
VPluginManager* VPluginManager::instance() {
    static VPluginManager* manager = new VPluginManager(PluginDir());
    return manager;
}

QString VPluginManager::PluginDir() {
    const std::string configured = Card::VCardConfig::Get("device_plugin_dir", std::string());
    return configured.empty() ? VAppConfig::AppDir() + QStringLiteral("plugins")
                              : QString::fromStdString(configured);
}

VPluginManager::VPluginManager(const QString& folder) : folder_(folder) {
    qDebug("begin to load plugins");
    LoadPlugins();
}

void VPluginManager::LoadPlugins() {
    const QDir dir(folder_);
    // Hidden files are left out; the order is the file system's.
    const QStringList names = dir.entryList(QDir::Files, QDir::Unsorted);
    for (const QString& name : names) {
        const QByteArray utf8 = name.toUtf8();
        const QString path = dir.absoluteFilePath(name);
        // Only plug-in libraries are loaded: loading runs the file's code, so
        // anything else in the folder is left alone.
        if (!QLibrary::isLibrary(path)) {
            qDebug("Load [%s] failse at[%s]", utf8.constData(), "not a plug-in library file");
            continue;
        }
        // Destroying the loader at the end of the pass does not unload the library, so the root
        // object kept in plugins_ stays usable.
        QPluginLoader loader(path);
        if (!loader.load()) {
            qDebug("Load [%s] failse at[%s]", utf8.constData(), loader.errorString().toUtf8().constData());
            continue;
        }
        qDebug("Load [%s]", utf8.constData());
        // A library with another kind of root object has been logged as loaded by now, but the
        // cast gives null and it is not listed.
        if (INodePlugin* plugin = qobject_cast<INodePlugin*>(loader.instance()))
            plugins_.append(plugin);
    }
    qDebug("Load finish");
}

// The first match in load order wins, so of two plug-ins for one kind the later one is not
// reached.
INodePlugin* VPluginManager::GetPlugin(VLevel level, int type) const {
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
    return plugin ? plugin->ShowWidget(node) : nullptr;
}

}  // namespace Vl
