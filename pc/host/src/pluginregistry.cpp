#include "pluginregistry.h"

#include <QDir>
#include <QLibrary>
#include <QPluginLoader>

int VPluginRegistry::Load(const QString& folder) {
    int taken = 0;
    const QDir dir(folder);
    for (const QString& file : dir.entryList(QDir::Files, QDir::Name)) {
        const QString path = dir.absoluteFilePath(file);
        if (!QLibrary::isLibrary(path))
            continue;
        QPluginLoader loader(path);
        QObject* instance = loader.instance();
        if (!instance) {
            errors_ << path + QStringLiteral(": ") + loader.errorString();
            continue;
        }
        auto* plugin = qobject_cast<Vl::INodePlugin*>(instance);
        if (!plugin) {
            errors_ << path + QStringLiteral(": not a node plug-in");
            continue;
        }
        if (Find(plugin->level(), plugin->type())) {
            errors_ << path + QStringLiteral(": a plug-in for this node kind is already loaded");
            continue;
        }
        plugins_.append(plugin);
        ++taken;
    }
    return taken;
}

Vl::INodePlugin* VPluginRegistry::Find(int level, int type) const {
    for (Vl::INodePlugin* p : plugins_)
        if (int(p->level()) == level && p->type() == type)
            return p;
    return nullptr;
}

QList<Vl::INodePlugin*> VPluginRegistry::Areas() const {
    QList<Vl::INodePlugin*> out;
    for (Vl::INodePlugin* p : plugins_)
        if (int(p->level()) == 3)
            out.append(p);
    return out;
}
