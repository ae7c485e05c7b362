#include "pluginregistry.h"

// The pictures the editor ships for its plug-ins' tool bars (":/images/...")
// must be there before a plug-in builds a panel, which some do on loading.
// (Outside any namespace, as the resource macro needs.)
static void InitEditorPictures() { Q_INIT_RESOURCE(hosticons); }

int VPluginRegistry::Load(const QString& folder) {
    InitEditorPictures();
    int taken = 0;
    const auto records = Vl::LoadNodePlugins(folder, Vl::VPluginForm::Pc, &Vl::KindOfPlugin<Vl::INodePlugin>);
    for (const Vl::VPluginRecord& record : records) {
        records_.append(record);
        if (!record.inUse()) {
            errors_ << record.path + QStringLiteral(": ") + record.error;
            continue;
        }
        plugins_.append(qobject_cast<Vl::INodePlugin*>(record.instance));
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
