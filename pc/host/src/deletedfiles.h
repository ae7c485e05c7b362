// The files that deleted areas, and areas that stopped using them, leave
// unused, and when they go.
//
// - A file in the editor's own folders (work/, outputpath/) that no project
//   file read or written here ever named (an area made and deleted before a
//   save, a duplicate never saved) goes at once, unless an open screen
//   names it.
// - One that a send or USB export makes again when it is missing (a
//   converted video, sheet pages, glyph images) goes when the change that
//   freed it is saved and no open screen names it: project files elsewhere
//   that name it get it made again by their next send.
// - A document a saved project file named stays: project files anywhere
//   (copies, on drives not mounted, in folders not readable, forgotten
//   ones) name those by absolute names, and no search finds them all.
// - A file right beside the saved project file goes once the change is
//   saved and no project file in that folder and no open screen names it.
//   The save reads those project files on a bounded pool of readers and
//   decides once the read is done; one that is no regular file or cannot be
//   read, or a read not done in time, keeps every file, and HeldBack says
//   which and why. As the window goes, the reading still under way is
//   waited for a few seconds.
//
// Closing a screen, or closing without saving, keeps what its file names.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <atomic>
#include <functional>
#include <memory>

class QThreadPool;
namespace Vl {
class VNode;
}

class VDeletedFiles : public QObject {
    Q_OBJECT

public:
    // The open screens, which the window keeps.
    explicit VDeletedFiles(const QList<Vl::VNode*>* screens);
    ~VDeletedFiles() override;

    // What a deletion leaves unused: the files, and those of them that a
    // send makes again.
    struct Freed {
        QStringList files;
        QSet<QString> made_again;
    };

    // A screen joined the open ones; one read from a project file counts
    // what it names as named by a saved project file.
    void Added(Vl::VNode* screen);
    // Before node (a screen, a program or an area) is deleted with all
    // below it: the plug-ins give back what its areas hold. Returns the
    // files they leave unused.
    Freed Deleting(Vl::VNode* node);
    // After node left screen (node is screen when the screen itself went)
    // and the open screens, before it is destroyed: frees or keeps the
    // files Deleting returned.
    void Deleted(Vl::VNode* node, Vl::VNode* screen, const Freed& freed);
    // A plug-in's area, which stays, no longer uses files: they are freed
    // or kept as a deletion's are, once the plug-in's change is complete
    // (when control is back in the event loop, or at the next save).
    void Unused(const Vl::VNode* area, const QStringList& files, bool made_again);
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

    // How long a save's decision waits for the project files beside it;
    // returns the bound before.
    static int SetReadBoundMs(int ms);
    // Run by each reader before it reads: tests hold readers there as a
    // hung mount would.
    static void SetBeforeRead(std::function<void()> hold);

signals:
    // Files were kept because project files beside them could not be read.
    void HeldBack(const QString& why);
    // A decision that read project files is made.
    void Decided();

private:
    struct Check {
        QPointer<Vl::VNode> screen;
        QString folder;
        QStringList files;
        std::shared_ptr<std::atomic_bool> dropped;
        QTimer* bound = nullptr;
    };
    struct Mailbox;

    // Decides files a change in screen freed; can_wait when the change can
    // still be saved.
    void Free(Vl::VNode* screen, const QStringList& files, const QSet<QString>& made_again, bool can_wait);
    // Reads screen's project folder for files beside it, and decides them
    // when the read is done.
    void ReadBeside(Vl::VNode* screen, const QStringList& files);
    // What a folder's reading decides for the check it was made for.
    void Answered(int id, const Folder& folder);
    // The check's read did not end in time: its files are kept.
    void TimedOut(int id);
    // Every file the open screens name.
    QSet<QString> OpenNamed() const;
    // Settles what plug-ins left unused since the last time.
    void Settle();

    const QList<Vl::VNode*>* screens_;
    // Files that a project file read or written here named.
    QSet<QString> saved_named_;
    // Per open screen, what its next save decides: files a send makes
    // again, and files beside its project file.
    QHash<Vl::VNode*, QSet<QString>> waiting_;
    struct Pending {
        QPointer<Vl::VNode> screen;  // null: the area is in no open screen
        QStringList files;
        bool made_again = false;
    };
    QList<Pending> pending_;
    QTimer settle_;
    QHash<int, Check> checks_;
    int next_check_ = 0;
    std::shared_ptr<Mailbox> mailbox_;
    // The folder readers: a few threads, whatever the number of saves.
    QThreadPool* readers_;
};
