/*
 * Plays the card's end of an upgrade over TCP, driven by socket signals and a restart timer.
 * Accept gives each connection a Link; Read collects its bytes, settles the log-in, then cuts off
 * whole packets for Handle to answer. uploading_ holds the one admitted connection, while
 * inUpgrade_ spans both connections of an upgrade, before and after the restart. The completion
 * command leads to HandOver, which closes the listener and, unless the card is to stay lost,
 * reopens it after restartMs; the result question then ends the upgrade and emits upgraded.
 */
#include "fleetupgradecard.h"

#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>

#include "vl/wire/bytes.h"
#include "vl/wire/session.h"
#include "vl/wire/upgrade.h"

using namespace Vl::Wire;

namespace VlTest {

namespace {

template <class Container>
QByteArray Bytes(const Container& v) {
    // Copies the bytes, so a temporary container may be passed.
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

}  // namespace

struct FleetUpgradeCard::Link {
    QTcpSocket* socket = nullptr;
    QByteArray buffer;
    bool loggedIn = false;
    bool upload = false;
};

// The tally is kept by pointer and must outlive the card. A failed listen is not reported here;
// the caller learns of it from isListening().
FleetUpgradeCard::FleetUpgradeCard(const Settings& settings, UpgradeTally* tally, QObject* parent)
    : QObject(parent), settings_(settings), tally_(tally), server_(new QTcpServer(this)) {
    server_->listen(settings_.address, settings_.port);
    connect(server_, &QTcpServer::newConnection, this, &FleetUpgradeCard::Accept);
}

bool FleetUpgradeCard::isListening() const { return server_->isListening(); }

void FleetUpgradeCard::Accept() {
    while (QTcpSocket* s = server_->nextPendingConnection()) {
        auto* link = new Link;
        link->socket = s;
        s->setParent(this);
        connect(s, &QTcpSocket::readyRead, this, [this, link] { Read(link); });
        connect(s, &QTcpSocket::disconnected, this, [this, link] {
            // An upgrade session that ends before its hand-over, or a
            // question after the restart left unanswered: the upgrade is over.
            if (uploading_ == link && inUpgrade_) {
                inUpgrade_ = false;
                --tally_->upgrades;
            }
            // The test above has to come first, since this clears uploading_. After a hand-over
            // uploading_ is already null, so the upgrade stays counted through the restart.
            EndUpload(link);
            // Read may be on the stack below this (a hand-over closes its
            // own link): both go once it has returned.
            link->socket->deleteLater();
            QTimer::singleShot(0, this, [link] { delete link; });
        });
    }
}

// Does nothing for a link that is not the admitted one, so a refused log-in or the disconnect
// after a hand-over cannot lower the count again.
void FleetUpgradeCard::EndUpload(Link* link) {
    if (uploading_ != link)
        return;
    uploading_ = nullptr;
    if (link->upload)
        --tally_->uploads;
}

void FleetUpgradeCard::Read(Link* link) {
    link->buffer += link->socket->readAll();
    // Fetched anew at each use, because changing the buffer may move its bytes.
    const auto p = [link] { return reinterpret_cast<const uint8_t*>(link->buffer.constData()); };
    if (!link->loggedIn) {
        uint32_t subType = 0;
        if (link->buffer.size() < int(kSessionLogInLength))
            return;
        if (!DecodeSessionLogIn(p(), kSessionLogInLength, &subType) || subType != kSubTypeUpgrade) {
            link->socket->abort();
            return;
        }
        link->buffer.remove(0, int(kSessionLogInLength));
        if (uploading_ || settings_.fault == Fault::Busy) {
            ++tally_->refusedBusy;
            link->socket->write(Bytes(EncodeSessionLogInBack(kLogInUpgradeBusy)));
            link->socket->disconnectFromHost();
            return;
        }
        link->loggedIn = true;
        uploading_ = link;
        // The question after the restart is no upload.
        link->upload = !(inUpgrade_ && restarted_);
        if (link->upload)
            tally_->maxUploads = qMax(tally_->maxUploads, ++tally_->uploads);
        // Skipped at the log-in after the restart, so since_ keeps running from the first log-in
        // and the upgrade is counted once.
        if (!inUpgrade_) {
            inUpgrade_ = true;
            since_.start();
            tally_->maxUpgrades = qMax(tally_->maxUpgrades, ++tally_->upgrades);
        }
        link->socket->write(Bytes(EncodeSessionLogInBack(kLogInAccepted)));
    }
    // One read may bring several packets or part of one. The state is tested each round because
    // Handle may have closed the socket in a hand-over, and what is left in the buffer is then
    // ignored.
    while (link->socket->state() == QAbstractSocket::ConnectedState &&
           link->buffer.size() >= int(kSessionPrefixLength)) {
        const uint32_t length = GetU32(p());
        // The length counts the prefix too, so this lower bound also keeps the subtraction below
        // from wrapping.
        if (length < kSessionPrefixLength + kUpgradeHeaderLength || GetU32(p() + 4) != kSubTypeUpgrade) {
            link->socket->abort();
            return;
        }
        if (uint32_t(link->buffer.size()) < length)
            return;
        const QByteArray packet =
            link->buffer.mid(int(kSessionPrefixLength), int(length - kSessionPrefixLength));
        link->buffer.remove(0, int(length));
        if (!Handle(link, packet)) {
            link->socket->abort();
            return;
        }
    }
}

bool FleetUpgradeCard::Handle(Link* link, const QByteArray& bytes) {
    UpgradePacket in;
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
    if (!UpgradePacket::Decode(p, size_t(bytes.size()), &in))
        return false;
    if (in.kind == kUpgradeKindData) {
        if (!announced_ || in.data.empty())
            return false;
        // The CRC runs on from packet to packet, so how the archive is split does not matter.
        crc_ = Crc32(crc_, in.data.data(), in.data.size());
        received_ += qint64(in.data.size());
        return settings_.fault != Fault::Drop;
    }
    if (in.kind != kUpgradeKindCommand)
        return false;
    UpgradePacket out;
    // The new version shows only after a whole upload, a restart and a script that did not fail;
    // otherwise the old one is reported.
    const bool took = lastOk_ && restarted_ && settings_.fault != Fault::ScriptFails;
    const uint32_t version = VersionToWire(took ? settings_.newVersion : settings_.version);
    switch (in.command & 0xFF) {
    case kAskVersionNumber:
        if (bytes.size() != int(kUpgradeVersionLength) || in.args[0] == kUpgradeAllOnes)
            return false;
        out.args[1] = version;
        link->socket->write(Bytes(out.Encode(kUpgradeVersionLength)));
        return true;
    case kAskRecvNewVersionFile:
        if (bytes.size() != int(kUpgradeFileInfoLength))
            return false;
        announced_ = true;
        announcedCrc_ = in.args[0];
        announcedSize_ = in.args[1];
        crc_ = 0;
        received_ = 0;
        out.args[0] = out.args[1] = settings_.fault == Fault::Refuse ? 0 : kUpgradeAllOnes;
        link->socket->write(Bytes(out.Encode(kUpgradeFileInfoLength)));
        return true;
    case kAskUpgradeComplete:
        if (bytes.size() != int(kUpgradeCompleteLength))
            return false;
        out.command = kAskUpgradeComplete;
        out.args[0] = 1;
        link->socket->write(Bytes(out.Encode(kUpgradeCompleteLength)));
        link->socket->flush();
        // Settled before HandOver, which clears announced_. With 1000 bytes announced, 999
        // received make this false, whatever the CRC.
        lastOk_ = announced_ && received_ == qint64(announcedSize_) && crc_ == announcedCrc_;
        uploadMs_ = since_.elapsed();
        HandOver();
        return true;
    case kAskUpgradeResult:
        // Answers 0 only once the card has restarted with a damaged archive or a failed script.
        out.args[0] = restarted_ && (!lastOk_ || settings_.fault == Fault::ScriptFails) ? 0 : 1;
        out.args[1] = version;
        link->socket->write(Bytes(out.Encode(kUpgradeVersionLength)));
        // A repeated question is still answered but neither lowers the count nor emits again. The
        // signal carries lastOk_, so a failed script still reports a whole archive.
        if (restarted_ && inUpgrade_) {
            inUpgrade_ = false;
            --tally_->upgrades;
            emit upgraded(settings_.id, uploadMs_, since_.elapsed(), lastOk_);
        }
        return true;
    default:
        return false;
    }
}

// The server gives its process to the upgrade script: every socket goes,
// and nothing answers until the card has started again.
void FleetUpgradeCard::HandOver() {
    announced_ = false;
    restarted_ = false;
    // uploading_ is the link whose completion is being handled, so it is not null here.
    EndUpload(uploading_);
    server_->close();
    for (QTcpSocket* s : findChildren<QTcpSocket*>())
        s->disconnectFromHost();
    if (settings_.fault == Fault::Lost) {
        // Nothing of this card is seen again: its upgrade ends here.
        inUpgrade_ = false;
        --tally_->upgrades;
        return;
    }
    // With the card as context, the timer does nothing if the card is destroyed first.
    QTimer::singleShot(settings_.restartMs, this, [this] {
        restarted_ = true;
        server_->listen(settings_.address, settings_.port);
    });
}

}  // namespace VlTest
