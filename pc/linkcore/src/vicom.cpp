/*
 * Runs sends of files to a card and turns their progress, texts and results into signals of one
 * VICom. SendFile picks the path by card: a VSessionManager with a VProtocolSession on its own
 * thread for a local card, a ForwardingSender for a remote one. What they signal comes back to
 * VICom, which notes faults and silences so that Cause can explain a result. A session may outlive
 * its manager: dropping it only cuts signals, and the end of its thread deletes it.
 */
#include "vicom.h"

#include "forwardingsender.h"
#include "vcorefunctions.h"
#include "vlinkfault.h"
#include "vprotocolsession.h"
#include "vsearchpools.h"
#include "vsessionmanager.h"

#include <QSet>
#include <atomic>

namespace {

std::atomic<int> g_transfer_threads{0};

// Every VICom there is, a forgotten one whose send runs on too. Made once and
// never freed: one may still go as exit runs.
QSet<VICom*>& Live() {
    static auto* live = new QSet<VICom*>;
    return *live;
}

// Counted until the thread's object goes, which is after the thread ended.
void Count(QThread* thread) {
    // Counted before the start, so a wait for zero cannot miss a thread that is only about to run.
    // The lambda has no receiver object, so it still runs when the VICom is gone.
    ++g_transfer_threads;
    QObject::connect(thread, &QObject::destroyed, [] { --g_transfer_threads; });
}

}  // namespace

// ---------------------------------------------------------------- thread

VTransferThread::VTransferThread() { connect(this, &QThread::finished, this, &QObject::deleteLater); }

void VTransferThread::run() {
    if (session_)
        session_->Transfer();
}

// ---------------------------------------------------------------- manager

VSessionManager::VSessionManager(unsigned port, VICom* owner) : owner_(owner), port_(port) {}

VSessionManager::~VSessionManager() {
    if (session_) {
        session_->Abandon();
        DropSession(false);
    }
    // A forgotten send says nothing to the owner's next one.
    if (ending_ && owner_)
        disconnect(ending_, nullptr, owner_, nullptr);
}

VProtocolSession* VSessionManager::CreateSession(const QString& id) {
    auto* session = new VProtocolSession(this);
    if (owner_) {
        connect(session, &VProtocolSession::SetProcess, owner_, qOverload<int>(&VICom::SetProcess));
        connect(session, &VProtocolSession::SendProcessInfo, owner_, qOverload<QString>(&VICom::SetDisplay));
        connect(session, &VProtocolSession::Silent, owner_,
                [owner = owner_](int ms) { emit owner->Silent(owner, ms); });
        connect(session, &VProtocolSession::Fault, owner_,
                [owner = owner_](QString cause) { emit owner->Fault(owner, cause); });
    }
    session->LoadDeviceAddress(id);
    return session;
}

// True means only that the thread was started: an unknown id is reported later, by Transfer, as
// result 2.
bool VSessionManager::SendFile(const QString& localPath, const QString& remotePath, const QString& id) {
    VProtocolSession* session = CreateSession(id);
    if (!session)
        return false;
    session->SetFilePath(localPath, remotePath);
    // Connected before RecvResult: slots run in the order of connection, so the owner hears the
    // result before DropSession cuts its link.
    if (owner_)
        connect(session, &VProtocolSession::SendResult, owner_, &VICom::SendResult);
    connect(session, &VProtocolSession::SendResult, this, &VSessionManager::RecvResult);
    session_ = session;
    auto* thread = new VTransferThread;
    Count(thread);
    thread->SetSession(session);
    session->SetThread(thread);
    // The session outlives every use its thread makes of it.
    connect(thread, &QThread::finished, session, &QObject::deleteLater);
    thread->start(QThread::InheritPriority);
    return true;
}

void VSessionManager::Stop() {
    if (session_)
        session_->Stop();
}

void VSessionManager::RecvResult(int) {
    // A result still queued from a session already dropped must not drop the current one.
    if (session_ && sender() == session_) {
        ending_ = session_;
        DropSession(true);
    }
}

// Detaches the session without deleting it. With keep_texts the owner goes on hearing texts and
// faults, as the session may still send its exit text after the result; otherwise it hears nothing
// more.
void VSessionManager::DropSession(bool keep_texts) {
    disconnect(session_, nullptr, this, nullptr);
    if (owner_ && keep_texts)
        disconnect(session_, &VProtocolSession::SendResult, owner_, nullptr);
    else if (owner_)
        disconnect(session_, nullptr, owner_, nullptr);
    // With a parent the session would be deleted along with it, while its thread may still be in
    // Transfer.
    session_->setParent(nullptr);
    // Deleted by its thread's finished() (connected when it was started).
    session_ = nullptr;
}

// ---------------------------------------------------------------- VICom

const char* VICom::ResultText(int code) {
    // Result codes index this table, so its order is fixed: 10 gives "Send Success!" and 11 "Stop
    // Send!", while -1 and 13 give nullptr.
    static const char* const texts[] = {
        "Get Memory Fail!",
        "Port Be Used!",
        "Device Disconnect!",
        "The Device is Occupied!",
        "Device Disconnect: Connect TimeOut!",
        "Open File Fail!",
        "Device Disconnect: Recv Data Fail!",
        "Device Disconnect: Send Data Fail!",
        "Not Found File!",
        "Open File Fail!",
        "Send Success!",
        "Stop Send!",
        "System Error!",
    };
    return code >= 0 && code <= 12 ? texts[code] : nullptr;
}

QString VICom::ResultLine(const QString& text, const QString& cause) {
    if (text.isEmpty() || cause.isEmpty())
        return text + cause;
    return text + QLatin1Char(' ') + cause;
}

// The most exact reason wins: a fault the sender named, then a silence, then what the last text
// implies. It is empty when none is known.
QString VICom::Cause() const {
    if (!fault_.isEmpty())
        return fault_;
    if (silent_ms_ > 0)
        return VLinkFault::Silent(silent_ms_);
    if (last_info_ == QLatin1String(kConnectionRefused))
        return VLinkFault::Refused();
    if (last_info_ == QLatin1String(kCardNotFound))
        return VLinkFault::NotListed();
    return QString();
}

int VICom::TransferThreads() { return g_transfer_threads; }

bool VICom::WaitTransfersEnded(int ms) {
    // Events must run during the wait, as a transfer thread is deleted through deleteLater and
    // only then leaves the count.
    Vl::WaitForEvents(ms, [] { return g_transfer_threads == 0; });
    return g_transfer_threads == 0;
}

VICom::VICom(unsigned port) : QObject(nullptr), port_(port) {
    Live().insert(this);
    connect(this, qOverload<QString>(&VICom::SetDisplay), this, &VICom::DisPlay);
    connect(this, qOverload<int>(&VICom::SetProcess), this, &VICom::Process);
    connect(this, &VICom::Silent, this, [this](VICom*, int ms) { silent_ms_ = ms; });
    connect(this, &VICom::Fault, this, [this](VICom*, const QString& cause) { fault_ = cause; });
}

VICom::~VICom() {
    Live().remove(this);
    Reset();
}

void VICom::StopAll() {
    // Walks a copy: Stop can emit a result at once, and a receiver that makes a new VICom would
    // change the set during the loop.
    for (VICom* com : QSet<VICom*>(Live()))
        com->Stop();
}

void VICom::SendFile(const QString& localPath, const QString& remotePath) {
    VDeviceInfo card;
    const bool remote = VSearchPools::GetInstance()->FindDevice(id_, &card) && card.remote;
    path_ = remote ? 2 : 1;
    // Cleared so that Cause cannot explain this send with the reason of an earlier one.
    last_info_.clear();
    silent_ms_ = 0;
    fault_.clear();
    delete manager_;
    manager_ = nullptr;
    if (!remote) {
        manager_ = new VSessionManager(port_, this);
        manager_->SendFile(localPath, remotePath, id_);
        return;
    }
    auto* sender = new ForwardingSender;
    Count(sender);
    relay_ = sender;
    sender->set_id(id_);
    sender->SetFilePath(localPath, remotePath);
    connect(sender, &ForwardingSender::SendProcessBack, this, &VICom::Process);
    connect(sender, &ForwardingSender::SendStatusBack, this, &VICom::SendResult);
    connect(sender, &ForwardingSender::SendFault, this, [this](QString cause) { emit Fault(this, cause); });
    connect(sender, &QObject::destroyed, this, [this, sender] {
        // A later send may have put its own sender here; the captured pointer is only compared, as
        // its object is going.
        if (relay_ == sender)
            relay_ = nullptr;
    });
    sender->start(QThread::InheritPriority);
}

void VICom::Stop() {
    if (manager_)
        manager_->Stop();
    if (relay_ && relay_->isRunning()) {
        relay_->SendUnlockDevice();
        relay_->Stop();
        disconnect(relay_, nullptr, this, nullptr);
    }
    relay_ = nullptr;
}

void VICom::Reset() {
    delete manager_;
    manager_ = nullptr;
    if (relay_ && relay_->isRunning()) {
        relay_->SendUnlockDevice();
        disconnect(relay_, nullptr, this, nullptr);
        relay_->quit();
    }
    relay_ = nullptr;
}

void VICom::SendCommand(const VComCommand&, QByteArray) {}

void VICom::SendResult(int code) { emit OnSendStatus(this, code); }

void VICom::Process(int value) {
    // The overload with the VICom; the one-argument SetProcess is connected to this slot and would
    // call it again.
    emit SetProcess(this, value);
    if (value == 100)
        emit SendComplete(this);
}

void VICom::DisPlay(QString msg) {
    last_info_ = msg;
    emit SetDisplay(this, msg);
}
