#include "vl/plugin/vpluginloader.h"

#include <QDebug>
#include <QDir>
#include <QJsonObject>
#include <QLibrary>
#include <QPluginLoader>

namespace Vl {

namespace {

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

// Fills the record's kind from the plug-in's JSON: an empty text when it
// may be used. Without a kind the plug-in is asked for it once loaded,
// *kind_known telling which.
QString ReadKind(const QJsonObject& json, VPluginRecord* record, bool* kind_known) {
    const QJsonValue kind = json.value(QLatin1String("kind"));
    *kind_known = !kind.isUndefined();
    if (!*kind_known)
        return QString();
    const QJsonValue level = kind.toObject().value(QLatin1String("level"));
    const QJsonValue type = kind.toObject().value(QLatin1String("type"));
    if (!level.isDouble() || !type.isDouble())
        return QStringLiteral("no form and kind in its metadata");
    record->kind = {level.toInt(), type.toInt()};
    if (record->kind.level <= 0 || record->kind.type < 0)
        return QStringLiteral("no form and kind in its metadata");
    return QString();
}

// A plug-in of the card's identifier: its JSON's "form" tells a card one
// from a PC one built before the PC had an identifier of its own. A card
// plug-in from outside this system may carry no metadata at all, or no kind
// in it: it is taken for a card plug-in (the form that matters on a card).
QString ReadCardMetaData(const QJsonObject& json, VPluginForm wanted, VPluginRecord* record,
                         bool* kind_known) {
    const QJsonValue form = json.value(QLatin1String("form"));
    if (form.isUndefined()) {
        // On the PC a plug-in of the card's interface would be called
        // through the wrong one: only the card takes a plug-in that does
        // not say.
        if (wanted != VPluginForm::Card)
            return QStringLiteral("no form and kind in its metadata");
        record->form = VPluginForm::Card;
    } else {
        record->form = FormFromName(form.toString());
        if (record->form == VPluginForm::Unknown)
            return QStringLiteral("no form and kind in its metadata");
    }
    return ReadKind(json, record, kind_known);
}

// A PC plug-in is called through the table of the interface it was built
// against: only the version the host was built with will do.
QString CheckPcVersion(const QString& iid, const QJsonObject& json, int version) {
    if (iid != QLatin1String(kPcNodePluginIid))
        return QStringLiteral(
                   "built for the PC plug-in interface before it had a version; this editor takes "
                   "version %1")
            .arg(version);
    const QJsonValue built = json.value(QLatin1String("version"));
    if (!built.isDouble())
        return QStringLiteral("no interface version in its metadata; this editor takes version %1")
            .arg(version);
    if (built.toInt() != version)
        return QStringLiteral("built for PC plug-in interface version %1; this editor takes version %2")
            .arg(built.toInt())
            .arg(version);
    return QString();
}

// The file that serves kind already, or null.
const VPluginRecord* ServedBy(const QList<VPluginRecord>& taken, const VPluginKind& kind) {
    for (const VPluginRecord& other : taken)
        if (other.kind == kind)
            return &other;
    return nullptr;
}

QString ServedAlready(const VPluginRecord& other, const VPluginKind& kind) {
    return QStringLiteral("%1 is served by %2 already").arg(KindText(kind), QFileInfo(other.path).fileName());
}

// Everything that can be decided without running the library's code: an
// empty text when the file may be loaded.
QString CheckBeforeLoading(const QJsonObject& meta, VPluginForm wanted, int version,
                           const QList<VPluginRecord>& taken, VPluginRecord* record, bool* kind_known) {
    const QString iid = meta.value(QLatin1String("IID")).toString();
    const QJsonObject json = meta.value(QLatin1String("MetaData")).toObject();
    QString error;
    if (iid == QLatin1String(kPcNodePluginIid)) {
        record->form = VPluginForm::Pc;
        error = ReadKind(json, record, kind_known);
    } else if (iid == QLatin1String(kCardNodePluginIid)) {
        error = ReadCardMetaData(json, wanted, record, kind_known);
    } else {
        return QStringLiteral("not a node plug-in (identifier \"%1\")").arg(iid);
    }
    if (!error.isEmpty())
        return error;
    if (record->form != wanted)
        return QStringLiteral("a %1 plug-in; this folder takes %2 plug-ins")
            .arg(FormName(record->form), FormName(wanted));
    if (wanted == VPluginForm::Pc) {
        error = CheckPcVersion(iid, json, version);
        if (!error.isEmpty())
            return error;
    }
    if (*kind_known)
        if (const VPluginRecord* other = ServedBy(taken, record->kind))
            return ServedAlready(*other, record->kind);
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

QList<VPluginRecord> LoadNodePlugins(const QString& folder, VPluginForm form, const VPluginKindOf& kind_of,
                                     int pc_version) {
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
        bool kind_known = false;
        if (meta.isEmpty())
            record.error = loader.errorString();
        else
            record.error = CheckBeforeLoading(meta, form, pc_version, taken, &record, &kind_known);

        if (record.error.isEmpty()) {
            record.instance = loader.instance();
            if (!record.instance) {
                record.error = loader.errorString();
            } else if (const std::optional<VPluginKind> served = kind_of(record.instance); !served) {
                record.error =
                    QStringLiteral("does not implement the %1 node plug-in interface").arg(FormName(form));
            } else if (!kind_known) {
                // Its kind is known only now; a kind already served keeps
                // its first file, as one declared in metadata does.
                record.kind = *served;
                if (const VPluginRecord* other = ServedBy(taken, record.kind))
                    record.error = ServedAlready(*other, record.kind);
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
