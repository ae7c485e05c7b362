#pragma once

// The editor's form of the node plug-in interface: one plug-in per node
// kind (level, type) makes, edits, previews and exports those nodes.
//
// A plug-in library's root object inherits QObject, then Vl::IPcNodePlugin,
// and declares Q_INTERFACES(Vl::IPcNodePlugin) and
//   Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "<name>.json")
// where the JSON, made by the build (vl_pc_plugin_metadata), gives
// {"version": VL_PC_NODEPLUGIN_VERSION, "kind": {"level": L, "type": T}}.
// The host's loader reads that before it runs any of the library's code and
// refuses a plug-in built against another version of this table.

#include <QHash>
#include <QIcon>
#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QtPlugin>

#include "vdata.h"

// The PC's own identifier; the card's interface keeps the one outside card
// plug-ins answer.
#define VL_PC_NODEPLUGIN_IID "Vl.pc.INodePlugin"
// Raised whenever the table of operations below changes; the build writes it
// into each plug-in's metadata.
#define VL_PC_NODEPLUGIN_VERSION 10

class QWidget;

namespace Vl {

class IEditorHost;
class VNode;

inline constexpr int kPcNodePluginVersion = VL_PC_NODEPLUGIN_VERSION;

// The file list of one send, which the host hands to every Generator of it
// and owns with its entries: one entry per file a generator placed in the
// send folder or named for the send, in the forms the plug-ins share (a
// scaled picture, a copied animation, a converted video), so that a later
// generator reuses a file an earlier one made. An entry with these two keys
// is a file the send carries from where it lies, outside the folder, under
// a name of its own on the card; the host hands those to the device link.
inline constexpr char kSendFilePath[] = "SendPath";  // its full path on this PC
inline constexpr char kSendFileName[] = "CardName";  // its name on the card

// Where a node stands before its screen is sent.
struct VSendReadiness {
    enum State {
        kReady,
        // Something runs for it that changes one of the node's attributes
        // when it ends.
        kWorking,
        // It waits for something that is not running; the host's send
        // notice (VNotify::SendScreen) may start it.
        kIdle,
    };
    State state = kReady;
    // What it waits for, for the user ("the video conversion of Clip").
    QString waiting_for;
};

// What the card makes of an area node once it is sent.
struct VCardShowing {
    // The card plays the area. Only the plug-in can vouch for that: an area
    // whose plug-in does not answer is taken for a kind the card has no
    // plug-in for.
    bool shown = false;
    // For the user: why the area is not shown, or, when it is, what of it
    // stays blank on the sign (a picture that is gone). With shown false
    // and no reason, the host gives the one for a kind without card plug-in.
    QStringList problems;
};

// What Copy, Import or Export made of the files a node names.
struct VFilesMoved {
    // Why a file could not be written: its path and the system's reason
    // ("/x/Photo.png: No space left on device"). The caller gives up the
    // whole copy, import or export.
    QString error;
    // Files the node names that are not there; the node keeps naming them.
    QStringList missing;
};

// What CarryFiles made of the files a node names in the new folder.
struct VFilesCarried {
    // Why a file could not be copied: its path and the system's reason. The
    // host gives up the save.
    QString error;
    // The files and folders it made, in the order made; the host removes
    // them again when the save fails. A file that was there already is
    // never among them.
    QStringList made;
};

// What Generator made of a node for its send or export.
struct VGenerated {
    // Why a file the node names for the card could not be made whole: its
    // path and the system's reason ("/x/send/0/s2.png: No space left on
    // device"). The host sends nothing of the screen and writes nothing
    // onto the stick.
    QString error;
    // The user stopped the generation; nothing of the screen goes out.
    bool cancelled = false;

    bool ok() const { return error.isEmpty() && !cancelled; }
};

class IPcNodePlugin {
public:
    virtual ~IPcNodePlugin() {}

    virtual VLevel level() = 0;
    virtual int type() = 0;
    // A preview of node for the screen canvas; the caller owns it.
    virtual QWidget* ShowWidget(VNode* node) = 0;
    // How the kind is shown in menus and trees (name already translated).
    virtual QString name() = 0;
    virtual QIcon icon() = 0;
    // A fresh node of this kind; every attribute the plug-in reads is
    // present with its default. The caller owns it.
    virtual VNode* Create() = 0;
    // The plug-in keeps a single properties panel and rebinds it to node on
    // every call; it stays the plug-in's.
    virtual QWidget* ControlWidget(VNode* node) = 0;
    // Renders node for the card into dir, and lists in files what it placed
    // there or names for the send (see kSendFilePath). A file it names that
    // it could not make fails the whole send (VGenerated::error).
    virtual VGenerated Generator(VNode* node, QString dir, QList<QHash<QString, QString>*>* files) = 0;

    // The hooks below default to doing nothing.

    // Called once by the host after loading, before it asks for anything
    // else; host stays valid until Shutdown.
    virtual void Start(IEditorHost* host) { Q_UNUSED(host); }
    // Called once when the host closes, after its previews are gone: the
    // plug-in releases its panel and whatever runs for it. Nothing is asked
    // of it afterwards.
    virtual void Shutdown() {}

    // Called when the screen got a new size, so the content can follow.
    virtual void ResizeNodeContent(QSize old_size, QSize new_size, VNode* node) {
        Q_UNUSED(old_size);
        Q_UNUSED(new_size);
        Q_UNUSED(node);
    }
    // Called on a freshly duplicated node so it stops sharing files with
    // its original; also on an imported node, whose documents become work
    // files of this editor.
    virtual VFilesMoved Copy(VNode* node) {
        Q_UNUSED(node);
        return VFilesMoved();
    }
    // Called after an import: the node's files now live under dir.
    virtual VFilesMoved Import(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
        return VFilesMoved();
    }
    // Called on export: the node's files are to be placed under dir.
    virtual VFilesMoved Export(VNode* node, QString dir) {
        Q_UNUSED(node);
        Q_UNUSED(dir);
        return VFilesMoved();
    }
    // Called before node's project is saved into another folder (from and
    // to end with "/"): files the node names relative to the project's
    // folder are copied from `from` to `to`, so the names stay relative;
    // a name changes where `to` holds another file of that name. When the
    // save fails, the host gives the node its attributes back and removes
    // what the result lists as made.
    virtual VFilesCarried CarryFiles(VNode* node, QString from, QString to) {
        Q_UNUSED(node);
        Q_UNUSED(from);
        Q_UNUSED(to);
        return VFilesCarried();
    }
    // Asked of every node of a screen before the screen is sent, and again
    // whenever an attribute of a node that is not ready changes: the send
    // waits while some node works, and fails when nodes wait for nothing
    // that runs, even after the send notice.
    virtual VSendReadiness ReadyToSend(VNode* node) {
        Q_UNUSED(node);
        return VSendReadiness();
    }
    // Told of each node a send or USB export waited for when the user
    // cancelled the wait: the work it waited for (a conversion) stops, and
    // starts again when a send asks for it.
    virtual void StopWork(VNode* node) { Q_UNUSED(node); }
    // Asked of every area node of the screens about to be sent, for the
    // warning of what the card will not show.
    virtual VCardShowing CardShowing(VNode* node) {
        Q_UNUSED(node);
        return VCardShowing();
    }
    // Asked of every node of a screen file as it is opened: one line for
    // each value of the kind's own keys that node holds and that the kind's
    // panel cannot show or the card would play wrong ("DisplayEffects -2 is
    // not allowed; ..."), read the way the panel reads it. The host opens no
    // file with such a value. An area's place and size are not the kind's
    // own: the host checks them for every area, whatever its kind.
    virtual QStringList NumberFaults(const VNode* node) {
        Q_UNUSED(node);
        return QStringList();
    }
    // True when node plays sound of its own.
    virtual bool PlaysSound(VNode* node) {
        Q_UNUSED(node);
        return false;
    }
};

}  // namespace Vl

Q_DECLARE_INTERFACE(Vl::IPcNodePlugin, VL_PC_NODEPLUGIN_IID)
