// The files that deleted areas leave unused, and when they go. A deletion
// frees files only once it is saved: a file that the screen's saved file
// names waits for the screen's next save (closing without saving keeps it),
// and then goes only when no saved project file and no open screen names
// it. A file that no saved project file names (an area never saved) goes
// at once, unless an open screen names it too. A stray file is harmless,
// a lost document is not.
#pragma once

#include <QHash>
#include <QList>
#include <QSet>
#include <QString>
#include <QStringList>

namespace Vl {
class VNode;
}

class VDeletedFiles {
public:
    // The open screens, which the window keeps.
    explicit VDeletedFiles(const QList<Vl::VNode*>* screens) : screens_(screens) {}

    // A project file whose tree counts as saved (a screen was opened from
    // it or saved to it); it counts while it exists.
    void Known(const QString& project_file);
    // Before node (a screen, a program or an area) is deleted with all
    // below it: the plug-ins give back what its areas hold. Returns the
    // files they leave unused.
    QStringList Deleting(Vl::VNode* node);
    // After node left screen (node is screen when the screen itself went)
    // and the open screens, before it is destroyed: frees or keeps the
    // files Deleting returned.
    void Deleted(Vl::VNode* node, Vl::VNode* screen, const QStringList& freed);
    // The screen was written to its file: the files its deletions wait to
    // free go, where nothing names them any more.
    void Saved(Vl::VNode* screen);

private:
    // Every file the open screens and the known project files name.
    QSet<QString> Named() const;

    const QList<Vl::VNode*>* screens_;
    QStringList projects_;
    QHash<Vl::VNode*, QSet<QString>> waiting_;
};
