// The files that deleted areas, and areas that stopped using them, leave
// unused, and when they go. A change frees files only once it is saved: a
// file that the screen's saved file names waits for the screen's next save
// (closing without saving keeps it), and then goes only when no project
// file the editor can find and no open screen names it. A file that no
// project file names (an area never saved) goes at once, unless an open
// screen names it too. The project files read are those of the recent list
// (kept in the settings, so earlier sessions count) and every project file
// in their folders and in the open screens' folders; while one of them
// cannot be read, nothing goes. A stray file is harmless, a lost document
// is not.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

namespace Vl {
class VNode;
}

class VDeletedFiles : public QObject {
    Q_OBJECT

public:
    // The open screens, which the window keeps.
    explicit VDeletedFiles(const QList<Vl::VNode*>* screens);

    // A project file whose tree counts as saved (a screen was opened from
    // it or saved to it): it joins the recent list.
    void Known(const QString& project_file);
    // Before node (a screen, a program or an area) is deleted with all
    // below it: the plug-ins give back what its areas hold. Returns the
    // files they leave unused.
    QStringList Deleting(Vl::VNode* node);
    // After node left screen (node is screen when the screen itself went)
    // and the open screens, before it is destroyed: frees or keeps the
    // files Deleting returned.
    void Deleted(Vl::VNode* node, Vl::VNode* screen, const QStringList& freed);
    // A plug-in's area, which stays, no longer uses files: they are freed
    // or kept as a deletion's are, once the plug-in's change is complete
    // (when control is back in the event loop, or at the next save).
    void Unused(const Vl::VNode* area, const QStringList& files);
    // The screen was written to its file: the files its changes wait to
    // free go, where nothing names them any more.
    void Saved(Vl::VNode* screen);

    // The recent list, most recent first.
    static QStringList RecentFiles();

private:
    // Every file the open screens and the project files name; false when a
    // project file could not be read (no file may go then).
    bool Named(QSet<QString>* named) const;
    // Deletes the files nothing names; keeps the others, waiting for
    // screen's save when wait is set.
    void Free(Vl::VNode* screen, const QStringList& files, bool wait);
    // The same, with what Named gave.
    void Free(Vl::VNode* screen, const QStringList& files, bool wait, const QSet<QString>& named, bool sure);
    // Settles what plug-ins left unused since the last time.
    void Settle();

    const QList<Vl::VNode*>* screens_;
    QHash<Vl::VNode*, QSet<QString>> waiting_;
    struct Pending {
        QPointer<Vl::VNode> screen;  // null: the area is in no open screen
        QStringList files;
    };
    QList<Pending> pending_;
    QTimer settle_;
};
