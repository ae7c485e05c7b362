#pragma once

#include <QObject>
#include <QStringList>

#include "pcbase_global.h"

namespace Vl {

class VNode;

// Notifications between the editor host and the plug-ins.
class VL_PCBASE_EXPORT VNotify : public QObject {
    Q_OBJECT

public:
    static VNotify* instance();

signals:
    // Emitted on the GUI thread before the host generates and sends
    // `screen`; connected slots finish before the emission returns.
    void SendScreen(Vl::VNode* screen);
    // Emitted on the GUI thread before the host reads the files areas
    // name (duplicate, export, save, send): an editor writes the edit it
    // still holds. Connected slots finish before the emission returns.
    void SaveEdits();
    // Emitted on the GUI thread before the host deletes node (a screen, a
    // program or an area) with everything below it, whether or not any of
    // it was shown: plug-ins give back what its areas use and append to
    // freed the files the areas leave unused. They delete none of them: the
    // host decides which go, and when.
    // Connected slots finish before the emission returns.
    void DeletingNode(Vl::VNode* node, QStringList* freed);
    // Emitted on the GUI thread when the host asks which files the areas at
    // or below node name (node may be a tree read from a project file):
    // plug-ins append them to files. Connected slots finish before the
    // emission returns.
    void NamingFiles(Vl::VNode* node, QStringList* files);
    // Emitted on the GUI thread when the host asks which of the files that
    // the areas at or below node name every send and USB export makes again
    // when one is missing (converted videos, sheet pages, glyph images):
    // plug-ins append them to files. Connected slots finish before the
    // emission returns.
    void MadeAgain(Vl::VNode* node, QStringList* files);
    // From a plug-in to the host: area, which stays, no longer uses these
    // files (full paths) that it named before (a playlist row removed, pages
    // made anew); made_again when a send makes a missing one again. The host
    // deletes them as it does a deleted node's.
    void FilesUnused(const Vl::VNode* area, const QStringList& files, bool made_again);
    // From a plug-in to the host: a file the user edits could not be
    // written (it was left as it was); `reason` is the system's, such as
    // "No space left on device". The host shows it in its window.
    void WriteFailed(const QString& path, const QString& reason);

private:
    VNotify();
};

}  // namespace Vl
