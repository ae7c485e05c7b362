// The files that deleted areas, and areas that stopped using them, leave
// unused, and when they go. A change frees files only once it is saved: a
// file that the screen's saved file names waits for the screen's next save
// (closing without saving keeps it).
//
// Only a file that lies in the saved project's own folder may go at all,
// and never one in the editor's own folders (work/, outputpath/, ...):
// project files anywhere name those by absolute names (copies, projects on
// drives not mounted, in folders not readable, forgotten ones), and no
// search finds them all. A stray file is harmless, a lost document is not.
// A file in the project's folder goes once no project file in that folder
// and no open screen names it. Those project files are read off the
// window's thread; one that is no regular file or cannot be read keeps
// every file, and HeldBack says which and why. As the window goes, the
// reading still under way is waited for a few seconds.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <memory>

class QThread;
namespace Vl {
class VNode;
}

class VDeletedFiles : public QObject {
    Q_OBJECT

public:
    // The open screens, which the window keeps.
    explicit VDeletedFiles(const QList<Vl::VNode*>* screens);
    ~VDeletedFiles() override;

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
    // True while project files are being read for a decision.
    bool Reading() const { return !checks_.isEmpty(); }

    // What a folder's project files gave: their bytes by path, and what
    // could not be read, one line each.
    struct Folder {
        QHash<QString, QByteArray> projects;
        QStringList faults;
    };

signals:
    // Files were kept because project files beside them could not be read.
    void HeldBack(const QString& why);
    // A decision that read project files is made.
    void Decided();

private:
    struct Check {
        QPointer<Vl::VNode> screen;
        bool wait = false;
        QStringList files;
    };
    struct Mailbox;

    // Frees, of files, those in screen's project folder that nothing names;
    // keeps the others, those in its folder waiting for screen's save when
    // wait is set.
    void Free(Vl::VNode* screen, const QStringList& files, bool wait);
    // What a folder's reading decides for the check it was made for.
    void Answered(int id, const Folder& folder);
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
    QHash<int, Check> checks_;
    int next_check_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    // The folder readers still running; each goes once it has ended.
    QList<QThread*> readers_;
};
