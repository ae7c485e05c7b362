#include "deletedfiles.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThreadPool>

#include <filesystem>
#include <memory>
#include <mutex>
#include <system_error>
#include <utility>

#include "project.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vl/file/vregularfile.h"
#include "vnotify.h"
#include "vxmldataaccess.h"

namespace {

// How long the window, as it goes, waits for the folders still being read.
constexpr int kReaderWaitMs = 5000;
// Readers at once: saves beside a hung mount hold these, and the later
// ones' reads wait for their turn or their bound.
constexpr int kReaders = 2;
int g_read_bound_ms = 15000;
std::function<void()> g_before_read;

void AddNamed(Vl::VNode* node, QSet<QString>* named) {
    QStringList files;
    emit Vl::VNotify::instance()->NamingFiles(node, &files);
    for (const QString& file : qAsConst(files))
        named->insert(VProjectFile::FileKey(file));
}

QString Canonical(const QString& folder) { return QFileInfo(folder).canonicalFilePath(); }

// The folder a screen's project file lies in; empty for a screen saved
// nowhere.
QString ProjectFolder(const Vl::VNode* screen) {
    const QString file = screen ? screen->GetShadowAttribute(QStringLiteral("file")) : QString();
    return file.isEmpty() ? QString() : Canonical(QFileInfo(file).absolutePath());
}

// Where the file itself lies: a link is not followed, it goes itself.
QString Location(const QString& file) {
    const QFileInfo info(file);
    const QString folder = Canonical(info.absolutePath());
    return folder.isEmpty() ? QString() : folder + QLatin1Char('/') + info.fileName();
}

// In the editor's work or output folders, where it made the file itself.
bool InOwnFolders(const QString& file) {
    const QString location = Location(file);
    if (location.isEmpty())
        return false;
    for (const QString& folder : {Vl::VAppConfig::WorkDir(), Vl::VAppConfig::OutputDir()}) {
        const QString own = Canonical(folder);
        if (!own.isEmpty() && location.startsWith(own + QLatin1Char('/')))
            return true;
    }
    return false;
}

// Only files right in the project's folder, and none of the editor's own.
bool MayGo(const QString& file, const QString& project_folder) {
    const QString location = Location(file);
    if (project_folder.isEmpty() || location.isEmpty() || QFileInfo(location).path() != project_folder)
        return false;
    for (const QString& folder : Vl::VAppConfig::EditorFolders()) {
        const QString own = Canonical(folder);
        if (!own.isEmpty() && (location.startsWith(own + QLatin1Char('/')) || project_folder == own))
            return false;
    }
    return true;
}

// Runs where it may wait on the disk: the bytes of every project file in
// folder. What is no regular file (a FIFO, a device) is not waited on.
VDeletedFiles::Folder ReadFolder(const QString& folder) {
    namespace fs = std::filesystem;
    VDeletedFiles::Folder read;
    std::error_code error;
    fs::directory_iterator it(fs::path(QFile::encodeName(folder).constData()), error);
    const fs::directory_iterator end;
    for (; !error && it != end; it.increment(error)) {
        const QString name = QFile::decodeName(it->path().filename().c_str());
        if (!name.endsWith(QLatin1String(".qvx"), Qt::CaseInsensitive))
            continue;
        const QString path = folder + QLatin1Char('/') + name;
        std::error_code status_error;
        const fs::file_status status = fs::status(it->path(), status_error);
        if (fs::is_directory(status))
            continue;
        if (status_error) {
            read.faults << QStringLiteral("%1: %2").arg(
                path, QString::fromLocal8Bit(status_error.message().c_str()));
            continue;
        }
        QByteArray bytes;
        QString why;
        if (Vl::VRegularFile::Read(path, Vl::VRegularFile::kAnySize, &bytes, &why) !=
            Vl::VRegularFile::Status::kRead) {
            read.faults << QStringLiteral("%1: %2").arg(path, why);
            continue;
        }
        read.projects.insert(path, bytes);
    }
    if (error)
        read.faults << QStringLiteral("%1: %2").arg(folder, QString::fromLocal8Bit(error.message().c_str()));
    return read;
}

}  // namespace

// Between the readers and the window: a reader that ends after the window
// is gone finds no one to answer.
struct VDeletedFiles::Mailbox {
    std::mutex mutex;
    VDeletedFiles* owner = nullptr;

    void Post(int id, VDeletedFiles::Folder folder) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!owner)
            return;
        VDeletedFiles* to = owner;
        QMetaObject::invokeMethod(
            to, [to, id, folder = std::move(folder)] { to->Answered(id, folder); }, Qt::QueuedConnection);
    }
};

int VDeletedFiles::SetReadBoundMs(int ms) { return std::exchange(g_read_bound_ms, ms); }

void VDeletedFiles::SetBeforeRead(std::function<void()> hold) { g_before_read = std::move(hold); }

VDeletedFiles::VDeletedFiles(const QList<Vl::VNode*>* screens)
    : screens_(screens), mailbox_(std::make_shared<Mailbox>()), readers_(new QThreadPool) {
    mailbox_->owner = this;
    readers_->setMaxThreadCount(kReaders);
    settle_.setSingleShot(true);
    settle_.setInterval(0);
    connect(&settle_, &QTimer::timeout, this, &VDeletedFiles::Settle);
}

VDeletedFiles::~VDeletedFiles() {
    {
        std::lock_guard<std::mutex> lock(mailbox_->mutex);
        mailbox_->owner = nullptr;
    }
    // A reader of a save just before quitting ends before the program's
    // statics go; readers held by a hung mount are left behind, never freed.
    if (readers_->waitForDone(kReaderWaitMs))
        delete readers_;
}

void VDeletedFiles::Added(Vl::VNode* screen) {
    if (screen && !screen->GetShadowAttribute(QStringLiteral("file")).isEmpty())
        AddNamed(screen, &saved_named_);
}

VDeletedFiles::Freed VDeletedFiles::Deleting(Vl::VNode* node) {
    Freed freed;
    QStringList made_again;
    emit Vl::VNotify::instance()->MadeAgain(node, &made_again);
    freed.made_again = QSet<QString>(made_again.cbegin(), made_again.cend());
    emit Vl::VNotify::instance()->DeletingNode(node, &freed.files);
    return freed;
}

QSet<QString> VDeletedFiles::OpenNamed() const {
    QSet<QString> named;
    for (Vl::VNode* screen : *screens_)
        AddNamed(screen, &named);
    return named;
}

void VDeletedFiles::Free(Vl::VNode* screen, const QStringList& files, const QSet<QString>& made_again,
                         bool can_wait) {
    const QString folder = ProjectFolder(screen);
    QSet<QString> open;
    bool open_known = false;
    for (const QString& file : files) {
        if (!InOwnFolders(file)) {
            if (can_wait && MayGo(file, folder))
                waiting_[screen].insert(file);
            continue;
        }
        if (saved_named_.contains(VProjectFile::FileKey(file))) {
            // A document stays; the others wait for the change's save.
            if (can_wait && made_again.contains(file))
                waiting_[screen].insert(file);
            continue;
        }
        if (!open_known) {
            open = OpenNamed();
            open_known = true;
        }
        if (!open.contains(VProjectFile::FileKey(file)))
            QFile::remove(file);
    }
}

void VDeletedFiles::ReadBeside(Vl::VNode* screen, const QStringList& files) {
    if (files.isEmpty())
        return;
    const int id = next_check_++;
    Check check{screen, ProjectFolder(screen), files, std::make_shared<std::atomic_bool>(false),
                new QTimer(this)};
    check.bound->setSingleShot(true);
    connect(check.bound, &QTimer::timeout, this, [this, id] { TimedOut(id); });
    check.bound->start(g_read_bound_ms);
    checks_.insert(id, check);
    // A hung mount holds a reader, never the window's thread.
    readers_->start(
        [mailbox = mailbox_, id, folder = check.folder, dropped = check.dropped, hold = g_before_read] {
            if (hold)
                hold();
            if (!*dropped)
                mailbox->Post(id, ReadFolder(folder));
        });
}

void VDeletedFiles::TimedOut(int id) {
    if (!checks_.contains(id))
        return;
    const Check check = checks_.take(id);
    *check.dropped = true;
    check.bound->deleteLater();
    QStringList kept;
    for (const QString& file : check.files) {
        kept << QDir::toNativeSeparators(file);
        if (check.screen)
            waiting_[check.screen].insert(file);
    }
    emit HeldBack(tr("Files no longer used are kept (%1), as the project files beside them in %2 were not "
                     "read within %3 s")
                      .arg(kept.join(QLatin1String(", ")), QDir::toNativeSeparators(check.folder))
                      .arg(g_read_bound_ms / 1000.0));
    emit Decided();
}

void VDeletedFiles::Answered(int id, const Folder& folder) {
    if (!checks_.contains(id))
        return;
    const Check check = checks_.take(id);
    check.bound->deleteLater();
    QSet<QString> named = OpenNamed();
    QStringList faults = folder.faults;
    for (auto it = folder.projects.cbegin(); it != folder.projects.cend(); ++it) {
        // Not through VProjectFile::Open: a screen of a size no card shows
        // still names its files.
        Vl::VXmlDataAccess access;
        QByteArray bytes = it.value();
        std::unique_ptr<Vl::VNode> saved(access.ReadNode(bytes, nullptr));
        if (!saved || !access.ReadComplete() || !access.Dropped().isEmpty()) {
            faults << QStringLiteral("%1: %2").arg(it.key(), access.ErrorString().isEmpty()
                                                                 ? tr("not a project file of this editor")
                                                                 : access.ErrorString());
            continue;
        }
        // Names relative to the project file are taken from its folder.
        saved->SetShadowAttribute(QStringLiteral("file"), it.key());
        AddNamed(saved.get(), &named);
        AddNamed(saved.get(), &saved_named_);
    }
    QStringList kept;
    for (const QString& file : check.files) {
        if (faults.isEmpty() && !named.contains(VProjectFile::FileKey(file))) {
            QFile::remove(file);
            continue;
        }
        kept << QDir::toNativeSeparators(file);
        if (check.screen)
            waiting_[check.screen].insert(file);
    }
    if (!faults.isEmpty() && !kept.isEmpty()) {
        for (QString& fault : faults)
            fault = QDir::toNativeSeparators(fault);
        emit HeldBack(tr("Files no longer used are kept (%1), as these project files beside them cannot be "
                         "read: %2")
                          .arg(kept.join(QLatin1String(", ")), faults.join(QLatin1String("; "))));
    }
    emit Decided();
}

void VDeletedFiles::Deleted(Vl::VNode* node, Vl::VNode* screen, const Freed& freed) {
    Settle();
    // A screen closed: its file still names what waited for its save.
    if (node == screen)
        waiting_.remove(screen);
    Free(screen, freed.files, freed.made_again, screen && node != screen);
}

void VDeletedFiles::Unused(const Vl::VNode* area, const QStringList& files, bool made_again) {
    const Vl::VNode* root = area;
    while (root && root->parent())
        root = root->parent();
    Vl::VNode* screen = nullptr;
    for (Vl::VNode* open : *screens_)
        if (open == root)
            screen = open;
    pending_.append({screen, files, made_again});
    settle_.start();
}

void VDeletedFiles::Settle() {
    settle_.stop();
    const QList<Pending> pending = pending_;
    pending_.clear();
    for (const Pending& change : pending)
        Free(change.screen, change.files,
             change.made_again ? QSet<QString>(change.files.cbegin(), change.files.cend()) : QSet<QString>(),
             !change.screen.isNull());
}

void VDeletedFiles::Saved(Vl::VNode* screen) {
    Settle();
    AddNamed(screen, &saved_named_);
    const QSet<QString> waiting = waiting_.take(screen);
    if (waiting.isEmpty())
        return;
    const QSet<QString> open = OpenNamed();
    const QString folder = ProjectFolder(screen);
    QStringList beside;
    for (const QString& file : waiting) {
        if (open.contains(VProjectFile::FileKey(file)))
            continue;
        // What a send makes again goes now; other projects' next sends make
        // it again.
        if (InOwnFolders(file))
            QFile::remove(file);
        else if (MayGo(file, folder))
            beside << file;
    }
    ReadBeside(screen, beside);
}
