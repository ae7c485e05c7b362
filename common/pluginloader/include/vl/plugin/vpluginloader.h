// Loading node plug-ins from a folder, shared by the card's player and the
// PC host. A file's metadata is read before the library is loaded, so a
// plug-in built for the other side or a second plug-in for a kind already
// served never runs any of its code. The card's area plug-ins from outside
// this system may have no metadata: in a card folder such a file is loaded
// and asked for its kind; the PC refuses it unloaded.
#pragma once

#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <optional>

namespace Vl {

// The identifiers the two interfaces declare. The card's is also the one
// outside card plug-ins answer; PC plug-ins built before the PC had one of
// its own answer it too, with "form": "pc" in their metadata.
inline constexpr char kCardNodePluginIid[] = "Vl.interface.INodePlugin/1.0";
inline constexpr char kPcNodePluginIid[] = "Vl.pc.INodePlugin";

// Which side's interface a plug-in implements: its identifier says, and for
// the card's identifier the metadata's "form".
enum class VPluginForm { Unknown, Card, Pc };

// "card", "pc", or "unknown".
QString FormName(VPluginForm form);

// The nodes a plug-in serves: one level and one type within it.
struct VPluginKind {
    int level = 0;
    int type = -1;
    bool operator==(const VPluginKind& other) const { return level == other.level && type == other.type; }
    bool operator!=(const VPluginKind& other) const { return !(*this == other); }
};

// One library file of a plug-in folder and what became of it.
struct VPluginRecord {
    QString path;
    // As the file's metadata gives them; a card plug-in without them is
    // taken for a card one, and its kind is the one it answers when loaded.
    VPluginKind kind;
    VPluginForm form = VPluginForm::Unknown;
    // Why the file is not in use; empty when it is.
    QString error;
    // The plug-in's root object while in use; it lives until the process ends.
    QObject* instance = nullptr;

    bool inUse() const { return instance && error.isEmpty(); }
};

// Asks a loaded root object which kind it serves; nothing when it does not
// implement the caller's interface.
using VPluginKindOf = std::function<std::optional<VPluginKind>(QObject*)>;

// The VPluginKindOf of an interface with level() and type().
template <class Interface>
std::optional<VPluginKind> KindOfPlugin(QObject* root) {
    Interface* plugin = qobject_cast<Interface*>(root);
    if (!plugin)
        return std::nullopt;
    return VPluginKind{int(plugin->level()), plugin->type()};
}

// Loads the node plug-ins of form in folder, files in name order; one record
// per library file. Hidden files are left out, other files are logged and
// skipped without a record. Each file gets a log line "Load [name]" or
// "Load [name] failse at[reason]". A PC plug-in's metadata must name
// pc_version, the version of the PC interface the caller was built with;
// the card's interface has none.
QList<VPluginRecord> LoadNodePlugins(const QString& folder, VPluginForm form, const VPluginKindOf& kind_of,
                                     int pc_version = 0);

}  // namespace Vl
