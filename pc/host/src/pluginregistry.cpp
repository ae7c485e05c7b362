/*
 * Keeps the editor's node plug-ins in load order and finds them by level and type with a linear
 * search. Load and Add both append to plugins_ and then start the plug-in with the registry's own
 * host, through which it can ask about cards and other plug-ins' nodes. What was started is also
 * listed in started_, which shutdown empties from the back while plugins_ keeps its pointers.
 */
#include "pluginregistry.h"

#include <QFileInfo>

#include "vdevicedirectory.h"
#include "vnode.h"

// The pictures the editor ships for its plug-ins' tool bars (":/images/...")
// must be there before a plug-in builds a panel, which some do on loading.
// (Outside any namespace, as the resource macro needs.)
static void InitEditorPictures() { Q_INIT_RESOURCE(hosticons); }

QHash<QString, QString> VEditorHost::CardNames() {
    QHash<QString, QString> names;
    if (!directory_)
        return names;
    // Should two cards share an id, the later one's name replaces the earlier.
    for (const VDeviceInfo& info : directory_->Cards())
        names.insert(info.id, info.name);
    return names;
}

bool VEditorHost::PlaysSound(Vl::VNode* node) {
    Vl::IPcNodePlugin* plugin = node ? plugins_->Find(node->level(), node->type()) : nullptr;
    // A null node, or one whose kind has no plug-in, counts as silent.
    return plugin && plugin->PlaysSound(node);
}

VPluginRegistry::~VPluginRegistry() { Shutdown(); }

int VPluginRegistry::Load(const QString& folder) {
    InitEditorPictures();
    int taken = 0;
    const auto records = Vl::LoadNodePlugins(folder, Vl::VPluginForm::Pc,
                                             &Vl::KindOfPlugin<Vl::IPcNodePlugin>, Vl::kPcNodePluginVersion);
    for (const Vl::VPluginRecord& record : records) {
        // Refused records are kept too: RefusalOf reads their reasons from here.
        records_.append(record);
        if (!record.inUse()) {
            errors_ << record.path + QStringLiteral(": ") + record.error;
            continue;
        }
        auto* plugin = qobject_cast<Vl::IPcNodePlugin*>(record.instance);
        plugins_.append(plugin);
        ++taken;
    }
    // Started once all are there: a plug-in may ask the host about another's nodes.
    for (Vl::IPcNodePlugin* plugin : plugins_.mid(plugins_.size() - taken)) {
        // With 2 plug-ins already held and 3 taken now, mid(5 - 3) begins at index 2, so earlier
        // ones are not started again.
        plugin->Start(&host_);
        started_.append(plugin);
    }
    return taken;
}

void VPluginRegistry::Add(Vl::IPcNodePlugin* plugin) {
    plugins_.append(plugin);
    plugin->Start(&host_);
    started_.append(plugin);
}

// Each plug-in leaves started_ before its own Shutdown runs, so the destructor finds nothing left
// after an explicit call.
void VPluginRegistry::Shutdown() {
    while (!started_.isEmpty())
        started_.takeLast()->Shutdown();
}

QString VPluginRegistry::RefusalOf(int level, int type) const {
    const Vl::VPluginKind kind{level, type};
    // The first refusal in load order is given, even when another plug-in of that kind is in use.
    for (const Vl::VPluginRecord& record : records_)
        if (!record.inUse() && record.form == Vl::VPluginForm::Pc && record.kind == kind)
            return QFileInfo(record.path).fileName() + QStringLiteral(": ") + record.error;
    return QString();
}

Vl::IPcNodePlugin* VPluginRegistry::Find(int level, int type) const {
    // The first match wins: Add does not check kinds, so a plug-in added for a kind already held
    // is not returned here.
    for (Vl::IPcNodePlugin* p : plugins_)
        if (int(p->level()) == level && p->type() == type)
            return p;
    return nullptr;
}

QList<Vl::IPcNodePlugin*> VPluginRegistry::Areas() const {
    QList<Vl::IPcNodePlugin*> out;
    for (Vl::IPcNodePlugin* p : plugins_)
        if (int(p->level()) == 3)
            out.append(p);
    return out;
}
