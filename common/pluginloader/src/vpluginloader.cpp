#include "vl/plugin/vpluginloader.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

namespace Vl {

namespace {

const QString kNodePluginIid = QStringLiteral("Vl.interface.INodePlugin/1.0");

QString KindText(const VPluginKind& kind) {
    return QStringLiteral("level %1 type %2").arg(kind.level).arg(kind.type);
}

VPluginForm FormFromName(const QString& name) {
    if (name == QLatin1String("card"))
        return VPluginForm::Card;
    if (name == QLatin1String("pc"))
        return VPluginForm::Pc;
    return VPluginForm::Unknown;
}

// Fills the record's form and kind from the plug-in's own JSON; false when
// either is missing or out of range.
bool ReadMetaData(const QJsonObject& json, VPluginRecord* record) {
    record->form = FormFromName(json.value(QLatin1String("form")).toString());
    const QJsonObject kind = json.value(QLatin1String("kind")).toObject();
    const QJsonValue level = kind.value(QLatin1String("level"));
    const QJsonValue type = kind.value(QLatin1String("type"));
    if (!level.isDouble() || !type.isDouble())
        return false;
    record->kind = {level.toInt(), type.toInt()};
    return record->form != VPluginForm::Unknown && record->kind.level > 0 && record->kind.type >= 0;
}

// Everything that can be decided without running the library's code: an
// empty text when the file may be loaded.
QString CheckBeforeLoading(const QJsonObject& meta, VPluginForm wanted, const QList<VPluginRecord>& taken,
                           VPluginRecord* record) {
    const QString iid = meta.value(QLatin1String("IID")).toString();
    if (iid != kNodePluginIid)
        return QStringLiteral("not a node plug-in (identifier \"%1\")").arg(iid);
    if (!ReadMetaData(meta.value(QLatin1String("MetaData")).toObject(), record))
        return QStringLiteral("no form and kind in its metadata");
    if (record->form != wanted)
        return QStringLiteral("a %1 plug-in; this folder takes %2 plug-ins")
            .arg(FormName(record->form), FormName(wanted));
    for (const VPluginRecord& other : taken)
        if (other.kind == record->kind)
            return QStringLiteral("%1 is served by %2 already")
                .arg(KindText(record->kind), QFileInfo(other.path).fileName());
    return QString();
}

}  // namespace

QString FormName(VPluginForm form) {
    switch (form) {
    case VPluginForm::Card:
        return QStringLiteral("card");
    case VPluginForm::Pc:
        return QStringLiteral("pc");
    case VPluginForm::Unknown:
        break;
    }
    return QStringLiteral("unknown");
}

QList<VPluginRecord> LoadNodePlugins(const QString& folder, VPluginForm form, const VPluginKindOf& kind_of) {
    QList<VPluginRecord> records;
    QList<VPluginRecord> taken;
    const QDir dir(folder);
    // Name order, so which of two files wins never depends on the file system.
    for (const QString& name : dir.entryList(QDir::Files, QDir::Name)) {
        const QByteArray utf8 = name.toUtf8();
        VPluginRecord record;
        record.path = dir.absoluteFilePath(name);
        // Loading runs a library's code, so nothing else in the folder is
        // even opened as a plug-in.
        if (!QLibrary::isLibrary(record.path)) {
            qDebug("Load [%s] failse at[%s]", utf8.constData(), "not a plug-in library file");
            continue;
        }
        // metaData() reads the file without loading it.
        QPluginLoader loader(record.path);
        const QJsonObject meta = loader.metaData();
        if (meta.isEmpty())
            record.error = loader.errorString();
        else
            record.error = CheckBeforeLoading(meta, form, taken, &record);

        if (record.error.isEmpty()) {
            record.instance = loader.instance();
            if (!record.instance) {
                record.error = loader.errorString();
            } else if (const std::optional<VPluginKind> served = kind_of(record.instance); !served) {
                record.error =
                    QStringLiteral("does not implement the %1 node plug-in interface").arg(FormName(form));
            } else if (*served != record.kind) {
                // The library stays loaded (its object may be shared), but
                // lookups would go by the wrong kind.
                record.error = QStringLiteral("serves %1, its metadata says %2")
                                   .arg(KindText(*served), KindText(record.kind));
            }
            if (!record.error.isEmpty())
                record.instance = nullptr;
        }

        if (record.error.isEmpty()) {
            qDebug("Load [%s]", utf8.constData());
            taken.append(record);
        } else {
            qDebug("Load [%s] failse at[%s]", utf8.constData(), record.error.toUtf8().constData());
        }
        records.append(record);
    }
    return records;
}

}  // namespace Vl
