// The editor's node plug-ins, found by level and type, and what the host
// offers them.
#pragma once

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include "vl/pc/editorhost.h"
#include "vl/pc/pcnodeplugin.h"
#include "vl/plugin/vpluginloader.h"

class VDeviceDirectory;
class VPluginRegistry;

// The host's services for its plug-ins: the device search's cards, and the
// plug-ins of the registry asked about each other's nodes.
class VEditorHost : public Vl::IEditorHost {
public:
    VEditorHost(const VPluginRegistry* plugins, const VDeviceDirectory* directory)
        : plugins_(plugins), directory_(directory) {}
    QHash<QString, QString> CardNames() override;
    bool PlaysSound(Vl::VNode* node) override;

private:
    const VPluginRegistry* plugins_;
    const VDeviceDirectory* directory_;
};

class VPluginRegistry {
public:
    // The host names the directory's cards to the plug-ins; it names none
    // without a directory.
    explicit VPluginRegistry(const VDeviceDirectory* directory = nullptr) : host_(this, directory) {}
    VPluginRegistry(const VPluginRegistry&) = delete;
    VPluginRegistry& operator=(const VPluginRegistry&) = delete;
    // Shutdown(), when not done yet.
    ~VPluginRegistry();

    // Loads the PC plug-ins of folder in file name order, once per registry,
    // and starts those it takes (IPcNodePlugin::Start, with the registry's
    // host); returns how many were taken. Card plug-ins, plug-ins built
    // against another version of the interface and a second plug-in for a
    // kind are refused unloaded; every refusal goes to errors() as
    // "path: reason".
    int Load(const QString& folder);
    // Takes and starts a plug-in made in this process (tests), as Load does
    // those of a folder; the caller keeps it alive until Shutdown.
    void Add(Vl::IPcNodePlugin* plugin);
    // Tells the plug-ins, last loaded first, that the host closes
    // (IPcNodePlugin::Shutdown); once. Call it after the previews are gone
    // and while the application object still exists.
    void Shutdown();

    Vl::IPcNodePlugin* Find(int level, int type) const;
    // Area plug-ins (level 3) in the order they were loaded.
    QList<Vl::IPcNodePlugin*> Areas() const;
    QList<Vl::IPcNodePlugin*> All() const { return plugins_; }
    QStringList errors() const { return errors_; }
    // Why the PC plug-in file whose metadata names (level, type) was not
    // taken, as "file: reason"; empty when no such file was refused.
    QString RefusalOf(int level, int type) const;
    // What became of each library file loaded from, in load order.
    const QList<Vl::VPluginRecord>& records() const { return records_; }
    Vl::IEditorHost* host() { return &host_; }

private:
    QList<Vl::VPluginRecord> records_;
    QList<Vl::IPcNodePlugin*> plugins_;
    QList<Vl::IPcNodePlugin*> started_;
    QStringList errors_;
    VEditorHost host_;
};
