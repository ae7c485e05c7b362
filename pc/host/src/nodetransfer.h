// Duplicates, exports and imports of programs and screens with the files
// their nodes name, and the export of a screen onto a USB stick in the
// folder the card copies its program from.
//
// Each node of a copy goes through its plug-in: Copy() when it is a new
// node of this project (a duplicate, an import), Export(node, folder) and
// Import(node, folder) to move the files it names; folders end with "/".
#pragma once

#include <QList>
#include <QMap>
#include <QPair>
#include <QPointer>
#include <QString>
#include <QStringList>

#include <functional>

#include "vl/pc/pcnodeplugin.h"

class VPluginRegistry;
class VSendPreparer;
namespace Vl {
class VNode;
}

class VNodeTransfer {
public:
    explicit VNodeTransfer(const VPluginRegistry* plugins) : plugins_(plugins) {}

    // A copy of node (a program or an area) with work files of its own,
    // placed right after node under its parent; null for any other node,
    // and null, with *error, when a file of the copy cannot be made (or its
    // original is missing: the copy would share its name).
    Vl::VNode* Duplicate(Vl::VNode* node, QString* error = nullptr) const;

    // Writes node (a screen or a program) as the file `file`, with every
    // file it names copied into the same folder. The project keeps its own
    // paths. False, with *error, when any of it cannot be written: the
    // files the export wrote go again. Files the node names that are not
    // there go to *missing; the export names them as they were.
    bool Export(Vl::VNode* node, const QString& file, QString* error, QStringList* missing = nullptr) const;

    // Reads a file that Export wrote: a new screen (the caller owns it) or
    // a new program, added at the end of screen; its nodes name the files
    // beside `file`. Null, with *error, when the file holds no whole screen
    // or program, or a program and there is no screen, or a file for it
    // cannot be made. Files it names that are not beside it go to *missing.
    Vl::VNode* Import(const QString& file, Vl::VNode* screen, QString* error,
                      QStringList* missing = nullptr) const;

    // Writes what a send of screen carries into "<stick>/vorel/", with the
    // tips the card reads: "OfflinePlay.flag" (the card copies the program
    // into its memory and plays it without the stick) and the pictures it
    // shows when the copy is done or the stick is for another model.
    // The program files of an earlier export there are replaced; the
    // card's own files (settings, brightness table, firmware) stay. The
    // files are made on this PC first: the stick is not touched before
    // every wait is over. A Cancel or a failure leaves the earlier export
    // whole, unless the stick had no room for both: then it went first and
    // *error says so. The screen file and the flag go last, so a stick that
    // fills holds no program the card would take: what was written goes
    // again, and false comes back with the system's reason in *error.
    bool ExportUsb(VSendPreparer* preparer, Vl::VNode* screen, const QString& stick, QString* error) const;

    // What CarryFiles did, to be undone when the save it was for fails.
    struct Carried {
        // Why a file could not go with the project; empty when all went.
        QString error;
        // The attributes of each node it was asked about, as they were.
        QList<QPair<QPointer<Vl::VNode>, QMap<QString, QString>>> attributes;
        // The files and folders made, in the order made.
        QStringList made;
    };
    // Before screen is saved into the folder `to`, away from its project's
    // folder `from` (both end with "/"): the files its nodes name relative
    // to the project go with it, so the saved names stay relative. Stops at
    // the first file that cannot be copied.
    Carried CarryFiles(Vl::VNode* screen, const QString& from, const QString& to) const;
    // Gives the nodes their attributes back and removes what the carry made.
    static void Uncarry(const Carried& carried);

private:
    // Calls the plug-in of node and of each node below it.
    template <typename F>
    void ForTree(Vl::VNode* node, F call) const;
    // Runs move on node and each node below it, up to the first error;
    // the files missing, each once.
    using Move = std::function<Vl::VFilesMoved(Vl::IPcNodePlugin*, Vl::VNode*)>;
    Vl::VFilesMoved MoveFiles(Vl::VNode* node, const Move& move) const;

    const VPluginRegistry* plugins_;
};
