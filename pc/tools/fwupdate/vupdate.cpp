/*
 * Prepares a chosen package and runs the upgrade sessions for the queued cards. GetFileVersion
 * reads the package's header, AddDevice fills the queue, and StartUpdate writes a copy without the
 * header, which the sessions then send. StartSessions keeps up to kMaxSessions going and is called
 * again whenever one leaves. A session leaves either through SendResulted, when its upload failed,
 * or through DeviceFinished, when its final status is in.
 */
#include "vupdate.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileDialog>

#include <cerrno>

#include "vappconfig.h"
#include "vfwupdate.h"
#include "vl/file/vwholefile.h"
#include "vl/wire/upgrade.h"
#include "vtranslation.h"
#include "vupdateui.h"

using namespace Vl::Wire;

VUpdate::VUpdate(VUpdateUI* window) : window_(window) {
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VUpdate::LanguageTransfer);
}

VUpdate::~VUpdate() { ClearDevices(); }

QString VUpdate::OpenUpdateFile() {
    package_ =
        QFileDialog::getOpenFileName(window_, Vl::VTranslation::instance()->translate("VUpdate", "Open File"),
                                     Vl::VAppConfig::AppDir(), QStringLiteral("Upgrade File(*.bin)"));
    return package_;
}

QString VUpdate::GetFileVersion() {
    const QString invalid = QStringLiteral("0.0.0.0");
    if (package_.isEmpty())
        return invalid;
    QByteArray head;
    QFile f(package_);
    if (f.open(QIODevice::ReadOnly))
        head = f.read(kFirmwareHeaderLength);
    const FirmwareFileHeader h =
        FirmwareFileHeader::Decode(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()));
    type_ = int(h.type);
    version_ = h.type > kFirmwareMaxType ? 0 : h.version;
    return h.type > kFirmwareMaxType ? invalid : QString::fromStdString(VersionWordText(h.version));
}

// The window compares these texts to decide which version columns to colour, so they are more than
// labels.
QString VUpdate::GetFileType() const {
    switch (type_) {
    case 0:
        return QStringLiteral("Dravo");
    case 1:
        return QStringLiteral("FPGA");
    case 2:
        return QStringLiteral("Dravo && FPGA");
    default:
        return QString();
    }
}

// Takes ownership: the target is deleted by StartSessions when its session is made, or by
// ClearDevices.
void VUpdate::AddDevice(VUpgradeTarget* target) { queue_.append(target); }

void VUpdate::ClearDevices() {
    qDeleteAll(queue_);
    queue_.clear();
    sessions_.clear();
}

void VUpdate::SetSessionWaits(int receiveMs, int connectMs, int attempts) {
    waits_[0] = receiveMs;
    waits_[1] = connectMs;
    waits_[2] = attempts;
}

// Reports every queued card but leaves the queue filled until ClearDevices. A slot connected
// directly to SendResult must not change queue_, as the loop is still walking it.
void VUpdate::FailQueued(const char* text, const QString& why) {
    QString info = Vl::VTranslation::instance()->translate("VUpdate", text);
    if (!why.isEmpty())
        info += QStringLiteral(" ") + why;
    for (const VUpgradeTarget* t : queue_)
        emit SendResult(t->id, false, info);
}

void VUpdate::StartUpdate() {
    const QString folder = Vl::VAppConfig::AppDir() + QStringLiteral("version");
    // Read-only leftovers of an earlier run are replaced too.
    QDirIterator::IteratorFlags flags = QDirIterator::Subdirectories;
    for (QDirIterator it(folder, QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                         flags);
         it.hasNext();) {
        it.next();
        QFile::setPermissions(it.filePath(), it.fileInfo().permissions() | QFileDevice::WriteOwner);
    }
    QDir(folder).removeRecursively();
    if (!QDir().mkpath(folder)) {
        FailQueued("make dir fail.",
                   QDir::toNativeSeparators(folder) + QStringLiteral(": ") + qt_error_string(errno));
        return;
    }
    copy_ = folder + QStringLiteral("/new_version.tar.gz");
    // The copy is whole or absent: a disk that fills leaves no short archive
    // for the sessions to send, and the cards' rows say why.
    QFile in(package_);
    Vl::VWholeFile out(copy_);
    // Which file failed and the system's reason; a package shorter than its
    // header has none.
    QString why;
    const auto failed = [&why](const QString& path, const QString& reason) {
        why = QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason;
        return false;
    };
    // failed() notes the reason and returns false, so each "or" turns a failing step into ok =
    // false, and the later steps are skipped.
    bool ok = in.open(QIODevice::ReadOnly) || failed(package_, in.errorString());
    ok = ok && in.size() >= qint64(kFirmwareHeaderLength) && in.seek(kFirmwareHeaderLength);
    const qint64 expected = in.size() - qint64(kFirmwareHeaderLength);
    ok = ok && (out.Open() || failed(copy_, out.Reason()));
    qint64 copied = 0;
    while (ok && !in.atEnd()) {
        const QByteArray block = in.read(4096);
        ok = (!block.isEmpty() || failed(package_, in.errorString())) &&
             (out.Write(block) || failed(copy_, out.Reason()));
        copied += block.size();
    }
    // Commit is reached only when the byte count matches the package without its header. A package
    // that shrinks while it is read is therefore not passed on.
    ok = ok && copied == expected && (out.Commit() || failed(copy_, out.Reason()));
    if (!ok) {
        FailQueued("copy file fail.", why);
        return;
    }
    // Starts the count afresh, so no session of an earlier run may still be going.
    running_ = 0;
    StartSessions();
}

void VUpdate::StartSessions() {
    // With seven cards, five start now and two wait; each session that leaves lets the next one
    // in.
    while (!queue_.isEmpty() && running_ < kMaxSessions) {
        VUpgradeTarget* t = queue_.takeFirst();
        VFwupdate* s = new VFwupdate;
        // The session emits these from its worker thread. Queued connections bring them to the
        // receivers' own thread, which matters because widgets may only be touched there.
        connect(s, &VFwupdate::Result, this, &VUpdate::SendResulted, Qt::QueuedConnection);
        connect(s, &VFwupdate::SetProcess, window_, &VUpdateUI::SetSendProgress, Qt::QueuedConnection);
        connect(s, &VFwupdate::SetUpdateStatus, window_, &VUpdateUI::SetUpdateStatus, Qt::QueuedConnection);
        connect(s, &VFwupdate::Failed, window_, &VUpdateUI::SetFailReason, Qt::QueuedConnection);
        // Entered before start(), so the session can be found by its id when its first signal
        // arrives.
        sessions_.insert(t->id, s);
        s->SetDeviceId(t->id);
        s->SetMultiplex(t->upgradeMultiplex, t->testMultiplex);
        s->SetDeviceAddress(t->address, t->localAddress, t->port);
        s->SetPackagePath(copy_);
        if (type_ != 1)  // an FPGA image alone leaves the player as it is
            s->SetPackagePlayer(QString::fromStdString(VersionWordText(version_)));
        s->SetWaits(waits_[0], waits_[1], waits_[2]);
        delete t;
        ++running_;
        s->start();
    }
}

// A successful upload keeps its place in sessions_ and running_, because the session still has to
// test the restarted card; DeviceFinished releases it later. A failed one is released here, and
// quit() ends the event loop its thread waits in.
void VUpdate::SendResulted(QString id, bool b, QString) {
    if (b) {
        window_->SetSendProgress(id, 100);
        window_->SetSendStatus(id, 1);
        return;
    }
    // A failed upload's bar keeps how far it went.
    window_->SetSendStatus(id, 0);
    if (VFwupdate* s = sessions_.take(id).data())
        s->quit();
    --running_;
    StartSessions();
}

void VUpdate::TestDevice(const QString& id) {
    if (VFwupdate* s = sessions_.value(id))
        s->StartTest();
}

void VUpdate::DeviceFinished(const QString& id) {
    // An id that was already released is ignored, so running_ goes down only once per session.
    if (!sessions_.remove(id))
        return;
    --running_;
    StartSessions();
}

void VUpdate::CutDevice(const QString& id) {
    if (VFwupdate* s = sessions_.value(id))
        s->CloseSocket();
}
