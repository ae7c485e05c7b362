#include "pluginregistry.h"

int VPluginRegistry::Load(const QString& folder) {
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
