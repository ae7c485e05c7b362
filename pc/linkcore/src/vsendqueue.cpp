#include "vsendqueue.h"

#include "vdevicedirectory.h"
#include "vfilelockvector.h"
#include "vicom.h"
#include "vsendfolder.h"

#include <QDebug>

#include <algorithm>

namespace {

// Running transfers per send folder (GUI thread only), across queues.
QHash<QString, int>& FolderSends() {
    static QHash<QString, int> sends;
    return sends;
}

void FolderSendEnded(const QString& folder) {
    if (--FolderSends()[folder] <= 0)
        FolderSends().remove(folder);
}

}  // namespace

struct VSendQueue::Entry {
    VSendRow row;
    QString folder;
    unsigned size_kb = 0;
    VICom* com = nullptr;
};

VSendQueue::VSendQueue(const VDeviceDirectory* directory, QObject* parent)
    : QObject(parent), directory_(directory) {}

VSendQueue::~VSendQueue() {
    for (Entry* e : qAsConst(rows_)) {
        if (VICom* com = e->com) {
            // The transfer thread still reports to the object: it lives on
            // until its result arrives and then goes away by itself.
            const QString folder = e->folder;
            disconnect(com, nullptr, this, nullptr);
            connect(com, &VICom::OnSendStatus, com, [com, folder](VICom*, int) {
                FolderSendEnded(folder);
                com->Reset();
                com->deleteLater();
            });
        }
        delete e;
    }
}

int VSendQueue::AddRow(int screen, const QString& id, const QString& name) {
    auto* e = new Entry;
    e->row.key = next_key_++;
    e->row.screen = screen;
    e->row.id = id;
    e->row.name = name;
    rows_.append(e);
    return e->row.key;
}

VSendQueue::Entry* VSendQueue::Find(int key) const {
    for (Entry* e : rows_)
        if (e->row.key == key)
            return e;
    return nullptr;
}

VSendQueue::Entry* VSendQueue::Running(VICom* com) const {
    for (Entry* e : rows_)
        if (e->com == com && e->row.state == VSendRow::kSending)
            return e;
    return nullptr;
}

void VSendQueue::RemoveRow(int key) {
    Entry* e = Find(key);
    if (!e)
        return;
    if (e->row.state == VSendRow::kSending) {
        // Its transfer still reports here; the row goes when it ends.
        e->row.leaving = true;
        return;
    }
    Drop(e);
}

void VSendQueue::Drop(Entry* e) {
    const int key = e->row.key;
    rows_.removeOne(e);
    delete e;
    emit RowRemoved(key);
}

QList<VSendRow> VSendQueue::Rows() const {
    QList<VSendRow> out;
    out.reserve(rows_.size());
    for (const Entry* e : rows_)
        out.append(e->row);
    return out;
}

VSendRow VSendQueue::Row(int key) const {
    const Entry* e = Find(key);
    return e ? e->row : VSendRow();
}

void VSendQueue::BeginSend(const QList<int>& screens) {
    if (screens.isEmpty())
        return;
    // Every transfer of the last send has built its file list by now.
    g_file_locks.Init();
    pending_ += screens.size();
}

unsigned VSendQueue::FolderSize(const QString& folder) {
    return unsigned(std::min<quint64>(SendFolderSize(folder), 0xFFFFFFFFu));
}

bool VSendQueue::FolderInUse(const QString& folder) { return FolderSends().contains(folder); }

void VSendQueue::ScreenReady(int screen, const QString& folder, const QString& model,
                             const QString& failure) {
    if (screen < 0)
        return;
    --pending_;
    if (folder.isEmpty()) {
        // Nothing to send: the rows say why rather than wait for a folder
        // that will not come. A row sent before says so too: what the user
        // asked for now did not go, and the card may well not have it.
        for (Entry* e : qAsConst(rows_)) {
            if (e->row.screen != screen || e->row.state == VSendRow::kSending)
                continue;
            e->folder.clear();
            e->row.sized = false;
            e->row.progress = 0;
            Fail(e, failure.isEmpty() ? QStringLiteral("The screen's files could not be made.") : failure);
        }
        if (pending_ == 0 && running_ == 0)
            emit Idle();
        return;
    }
    const unsigned size = FolderSize(folder);
    g_file_locks.PushName(folder);
    for (Entry* e : qAsConst(rows_)) {
        if (e->row.screen != screen)
            continue;
        qDebug() << "device type: " << e->row.id.left(2) << "node type: " << model;
        if (e->row.id.left(2) != model) {
            e->row.state = VSendRow::kModelRefused;
            e->row.sized = false;
            e->row.progress = 0;
            Fail(e, QStringLiteral("Screen Models and Device Models do not Match!"));
            continue;
        }
        e->row.bytes = size;
        e->row.sized = true;
        // A card that has the program keeps it: only rows that never went
        // out or failed are sent again. One still sending goes on.
        if (e->row.state == VSendRow::kSending || e->row.state == VSendRow::kSent) {
            emit RowChanged(e->row.key);
            continue;
        }
        e->row.state = VSendRow::kQueued;
        e->row.progress = 0;
        e->row.message.clear();
        e->row.cause.clear();
        e->folder = folder;
        e->size_kb = size / 1024;
        qDebug() << e->row.id << " file size: " << e->size_kb;
        emit RowChanged(e->row.key);
        StartQueued(e);
    }
    if (pending_ == 0 && running_ == 0)
        emit Idle();
}

bool VSendQueue::StartQueued(Entry* e) {
    // A screen that could not be prepared has no folder: its rows wait.
    if (e->folder.isEmpty() || running_ >= kMaxRunning)
        return false;
    for (const Entry* other : qAsConst(rows_))
        if (other->row.state == VSendRow::kSending && other->row.id == e->row.id)
            return false;
    const std::optional<VDeviceInfo> card = directory_ ? directory_->Find(e->row.id) : std::nullopt;
    const quint32 usb_size = card ? card->usb_size : 0;
    if (usb_size != 0 && usb_size < e->size_kb) {
        qDebug() << "u disk size: " << usb_size << "file size: " << e->size_kb;
        Fail(e, QStringLiteral("The Program Content is too Large, U Disk Space is Insufficient"));
    } else if (usb_size == 0 && e->size_kb > kMaxProgramKb) {
        qDebug() << "file size: " << e->size_kb << e->row.id << rows_.size();
        Fail(e, QStringLiteral("The Program Content is too Large(More Than 300M), Import U Disk to Player"));
    } else {
        ++running_;
        ++FolderSends()[e->folder];
        e->row.state = VSendRow::kSending;
        e->row.progress = 0;
        e->com = new VICom(8870);
        connect(e->com, qOverload<VICom*, int>(&VICom::SetProcess), this, &VSendQueue::OnProcess);
        connect(e->com, &VICom::OnSendStatus, this, &VSendQueue::OnSendStatus);
        e->com->set_id(e->row.id);
        emit RowChanged(e->row.key);
        e->com->SendFile(e->folder, e->folder);
        return true;
    }
    if (pending_ == 0 && running_ == 0)
        emit Idle();
    return false;
}

void VSendQueue::Fail(Entry* e, const QString& message, const QString& cause) {
    e->row.message = message;
    e->row.cause = cause;
    e->row.state = VSendRow::kFailed;
    // The progress stays: how far the send went before it failed.
    emit RowChanged(e->row.key);
}

void VSendQueue::OnSendStatus(VICom* com, int code) {
    Entry* e = Running(com);
    if (!e)
        return;
    --running_;
    FolderSendEnded(e->folder);
    e->com = nullptr;
    const QString cause = com->Cause();
    // Its last text came before its result; nothing later concerns the row.
    disconnect(com, nullptr, this, nullptr);
    com->Reset();
    // May run inside the transfer object's own result signal.
    com->deleteLater();
    const char* text = VICom::ResultText(code);
    const QString message = text ? QString::fromLatin1(text) : QString::number(code);
    if (code == 10) {
        e->row.message = message;
        e->row.cause.clear();
        e->row.state = VSendRow::kSent;
        emit RowChanged(e->row.key);
    } else {
        Fail(e, message, cause);
    }
    if (e->row.leaving)
        Drop(e);
    // Rows already queued keep their state; only free slots are filled.
    for (int i = 0; i < rows_.size() && running_ < kMaxRunning; ++i)
        if (rows_[i]->row.state == VSendRow::kQueued)
            StartQueued(rows_[i]);
    if (running_ == 0)
        emit Idle();
}

void VSendQueue::OnProcess(VICom* com, int percent) {
    if (percent > 100 || percent < 0)
        return;
    if (Entry* e = Running(com)) {
        e->row.progress = percent;
        emit RowChanged(e->row.key);
    }
}

void VSendQueue::Stop(int key) {
    Entry* e = Find(key);
    if (e && e->row.state == VSendRow::kSending && e->com)
        e->com->Stop();
}

void VSendQueue::StopAll() {
    for (Entry* e : qAsConst(rows_))
        if (e->row.state == VSendRow::kSending && e->com)
            e->com->Stop();
}
