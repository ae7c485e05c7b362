/*
 * Sends one program to a card through the relay server as a chain of request and answer. The
 * thread started by run lists the files and takes their digests, then queues AskLock. From there
 * each answer reaches RecvPacket, which checks it and passes it to Handle, and Handle posts the
 * next request. A whole send clears the card's folder first, while a cut one resumes from what the
 * card reports it holds. NextFile and SendBlock then work through files_, which shrinks as files
 * are skipped or sent. The lock asked for at the start is given back by SendUnlockDevice.
 */
#include "forwardingsender.h"

#include "relaycuts.h"
#include "vfilelockvector.h"
#include "vlinkfault.h"
#include "vtext8.h"

#include <QCryptographicHash>
#include <QDebug>
#include <QFileInfo>

#include <cstring>

#include "vl/wire/relay.h"

using namespace Vl::Wire;

namespace {

const char kScreenFile[] = "config.qvx";

std::string Text8(const QString& s) { return Text8Codec()->fromUnicode(s).toStdString(); }
QString FromText8(const std::string& s) { return Text8Codec()->toUnicode(QByteArray::fromStdString(s)); }

// Names on the card are relative to its program folder, never absolute.
QString CardName(QString name) {
    // Strips every leading slash, so "//img/a.png" becomes "img/a.png".
    while (name.startsWith(QLatin1Char('/')))
        name.remove(0, 1);
    return name;
}

// Compares names on the card, not paths on this PC; gives the first match, or -1.
int IndexOfName(const QList<QPair<QString, QString>>& files, const QString& name) {
    for (int i = 0; i < files.size(); ++i)
        if (files[i].second == name)
            return i;
    return -1;
}

}  // namespace

// The object deletes itself once its thread has finished, so it must be made with new and not
// deleted by its owner as well.
ForwardingSender::ForwardingSender() { connect(this, &QThread::finished, this, &QObject::deleteLater); }

ForwardingSender::~ForwardingSender() { RemoteSession::Release(session_); }

void ForwardingSender::SetFilePath(const QString& localPath, const QString& remotePath) {
    folder_ = localPath;
    remote_path_ = remotePath;
}

// Only this function runs in the new thread. The slots run in the thread the object lives in, so
// they take turns with Stop and need no lock for the members.
void ForwardingSender::run() {
    card_ = id_.toLatin1().toStdString();
    session_ = new RemoteSession(id_.toLatin1());
    if (!BuildFileMap()) {
        // No lock has been asked for yet, so there is nothing to give back.
        End(5);
    } else {
        progress_ = VSendProgress(total_, listed_);
        // Taken while files_ is still complete. Later steps remove entries from it, and a
        // fingerprint of the shortened list would not match when the same program is sent again.
        fingerprint_ = VRelayCuts::Fingerprint(files_, video_paths_);
        // When the screen file cannot be opened digest_ stays empty, which later rules out a
        // resume and leads to a whole send.
        QFile config(folder_ + QLatin1Char('/') + QLatin1String(kScreenFile));
        if (config.open(QIODevice::ReadOnly)) {
            QCryptographicHash md5(QCryptographicHash::Md5);
            md5.addData(&config);
            digest_ = md5.result().toHex().left(int(kTunMd5Text));
        }
        RemoteServices* rs = RemoteServices::GetInstance();
        // Connected before the lock request is queued, so that its answer cannot come unheard.
        connect(rs, &RemoteServices::RecvPacket, this, &ForwardingSender::RecvPacket);
        // In the owner's thread, in turn with a stop or reset from there.
        QMetaObject::invokeMethod(this, &ForwardingSender::AskLock, Qt::QueuedConnection);
    }
    exec();
}

void ForwardingSender::AskLock() {
    // A stop or an unlock may have run while this call was queued; asking now would take a lock
    // that nobody gives back.
    if (closed_ || ended_)
        return;
    asked_ = true;
    Post(kTunAskLock);
}

bool ForwardingSender::BuildFileMap() {
    if (folder_.isEmpty())
        return false;
    if (!QFileInfo(folder_).isDir()) {
        qDebug() << folder_ << "is not exist!";
        return false;
    }
    SendFileList list;
    VideoNameTable videos;
    // Held while the folder is walked, so that holders of the same lock do not change it between
    // the list and the totals.
    const VFileLockRef lock = g_file_locks.GetLocker(folder_);
    VFileLockVector::Lock(lock);
    const bool ok = BuildSendFileList(folder_, &list, &videos, &total_, &listed_);
    VFileLockVector::Unlock(lock);
    if (!ok)
        return false;
    for (const QString& entry : qAsConst(list)) {
        const bool video = videos.contains(entry);
        // A video's entry is its full path. Any other is joined to folder_ without a separator:
        // "/img/a.png" under "/send" is read from "/send/img/a.png" and named "img/a.png" on the
        // card.
        const QString path = video ? entry : folder_ + entry;
        if (video)
            video_paths_.insert(path);
        const QString name = CardName(video ? videos.value(entry) : entry);
        bool known = false;
        for (const auto& f : qAsConst(files_))
            known = known || f.first == path;
        // A path listed twice is sent once, under the name it had first.
        if (!known)
            files_.append({path, name});
    }
    // The screen file goes first: once the card has it whole, a cut send
    // is resumed instead of started over.
    const int screen = IndexOfName(files_, QLatin1String(kScreenFile));
    // At 0 it is already first, and at -1 the program has none; neither needs a move.
    if (screen > 0)
        files_.move(screen, 0);
    return true;
}

void ForwardingSender::Post(const std::vector<uint8_t>& command) {
    if (!session_)
        return;
    // Each posted command takes a reference of its own, apart from the one the destructor
    // releases.
    session_->Ref();
    RemoteServices::GetInstance()->PostRemoteSession(
        session_, QByteArray(reinterpret_cast<const char*>(command.data()), int(command.size())));
}

void ForwardingSender::Post(uint32_t command) { Post(EncodeTunnelRequest(card_, command)); }

void ForwardingSender::SendUnlockDevice() {
    // Set even when no lock was asked for, so that an AskLock still in the queue does nothing.
    closed_ = true;
    if (!asked_)
        return;
    // Cleared before posting, so a second call sends no second unlock.
    asked_ = false;
    Post(kTunUnlock);
}

// Unlike End, this reports its result even if another went out before, and it also ends the
// thread's event loop. It posts no unlock itself.
void ForwardingSender::Stop() {
    disconnect(RemoteServices::GetInstance(), nullptr, this, nullptr);
    ended_ = true;
    file_.reset();
    emit SendStatusBack(11);
    quit();
}

// The first result stands: once ended_ is set, later calls return and RecvPacket ignores further
// answers.
void ForwardingSender::End(int code) {
    if (ended_)
        return;
    ended_ = true;
    file_.reset();
    emit SendStatusBack(code);
}

void ForwardingSender::FailAndUnlock(int code) {
    SendUnlockDevice();
    End(code);
}

void ForwardingSender::RecvPacket(RemoteSession* session) {
    // Every send hears every answer; only its own session concerns it.
    if (session != session_ || ended_)
        return;
    // A negative length marks a command that failed on the way; the cause is emitted before the
    // result code.
    if (session->receive_length < 0) {
        // Given up on, or never written: what the lock request may still
        // take on its way is given back.
        switch (session->failure) {
        case RemoteSession::kNoAnswer:
            emit SendFault(VLinkFault::Silent(RemoteServices::CommandTimeoutMs()));
            break;
        case RemoteSession::kCardGone:
            emit SendFault(VLinkFault::RelayCardGone());
            break;
        case RemoteSession::kLinkDown:
            emit SendFault(VLinkFault::RelayDown());
            break;
        case RemoteSession::kNoFailure:
            break;
        }
        return FailAndUnlock(6);
    }
    const QByteArray& msg = session->receive;
    VTunnelView answer;
    if (session->receive_length != msg.size() ||
        !DecodeTunnel(reinterpret_cast<const uint8_t*>(msg.constData()), size_t(msg.size()), &answer) ||
        answer.length != uint32_t(msg.size()))
        return End(6);
    // The packet's stated length must cover its header and must not reach past the bytes that
    // came, since the decoders are then bounded by it.
    if (answer.packetLength < kPacketHeaderLength || answer.packetLength > answer.packetBytes)
        return FailAndUnlock(6);
    // The answer is what its own length says.
    answer.packetBytes = answer.packetLength;
    Handle(answer);
}

// One step of the exchange, chosen by the kind of answer. A whole send goes from lock and digest
// through video names and clearing to the files; a resumed one goes from lock and digest through
// the file list and the part file's table.
void ForwardingSender::Handle(const VTunnelView& answer) {
    // A field the answer is too short for reads as no valid value.
    const auto u32Of = [&answer](bool (*decode)(const VTunnelView&, uint32_t*)) {
        // This value stays when decoding writes nothing, and it matches neither status 1 nor 2.
        uint32_t v = 0xFFFFFFFFu;
        decode(answer, &v);
        return v;
    };
    switch (answer.command) {
    case kTunAskLockBack: {
        const uint32_t status = u32Of(DecodeTunnelStatus);
        if (status == 1) {
            Post(EncodeTunnelName(card_, kTunFileMd5, kScreenFile));
        } else if (status == 2) {
            asked_ = false;  // another send holds it: its lock is not ours to release
            emit SendFault(VLinkFault::RelayLockHeld());
            End(3);
        } else {
            FailAndUnlock(6);
        }
        return;
    }
    case kTunFileMd5Back: {
        std::string name, md5;
        if (!DecodeTunnelMd5Back(answer, &name, &md5) || name != kScreenFile)
            return FailAndUnlock(6);
        // The test for an empty digest must come first, because the comparison reads kTunMd5Text
        // bytes from it.
        const bool same =
            !digest_.isEmpty() && std::memcmp(md5.data(), digest_.constData(), kTunMd5Text) == 0;
        // The same screen file alone says nothing of the other files: the
        // card's folder may hold another program's under the same names.
        if (same && VRelayCuts::Holds(id_, fingerprint_)) {
            // The table answers are added up in block_, so it starts from zero. The record of this
            // send already exists, so NextFile need not write it again.
            block_ = 0;
            recorded_ = true;
            Post(kTunFileList);
        } else {
            if (same)
                qDebug() << "the card has this screen file, but no cut send of this program: sent whole";
            // The names may come over several answers and are gathered here, starting from an
            // empty list.
            card_videos_.clear();
            Post(kTunVideoNames);
        }
        return;
    }
    case kTunVideoNamesBack: {
        std::vector<std::string> names;
        // While decoding returns false, the names are kept and the same request is repeated; true
        // ends the list.
        if (!DecodeTunnelVideoNames(answer, &names)) {
            for (const std::string& n : names)
                card_videos_.append(FromText8(n));
            return Post(kTunVideoNames);
        }
        {
            QStringList stale;
            for (const QString& v : qAsConst(card_videos_)) {
                const int at = IndexOfName(files_, v);
                if (at >= 0)
                    files_.removeAt(at);  // the card keeps it
                else
                    stale.append(v);
            }
            // Equal sizes mean that the program uses none of the card's videos, or that there are
            // none, so the whole folder can go. If the card has a.mp4 and b.mp4 and the program
            // uses only a.mp4, the sizes are 1 and 2: the other files go first, then b.mp4.
            if (stale.size() == card_videos_.size()) {
                card_videos_.clear();
                return Post(kTunCleanProgram);
            }
            to_remove_ = stale;
            card_videos_.clear();
            return Post(kTunRemoveNotVideo);
        }
    }
    case kTunCleanProgramBack: {
        const uint32_t status = u32Of(DecodeTunnelStatus);
        if (status == 1)
            return NextFile();
        if (status == 2) {
            emit SendFault(VLinkFault::CardFileFailed(QString(), false));
            return End(12);
        }
        return FailAndUnlock(6);
    }
    case kTunRemoveNotVideoBack:
    case kTunRemoveFilesBack:
        // Answers to both removal requests come here, and the names go in as many requests as they
        // need. With five names of which three fit, three go, then two, and the next answer starts
        // the files.
        if (to_remove_.isEmpty())
            return NextFile();
        {
            std::vector<std::string> names;
            for (const QString& n : qAsConst(to_remove_))
                names.push_back(Text8(n));
            size_t used = 0;
            const std::vector<uint8_t> request = EncodeTunnelRemoveFiles(card_, names, &used);
            // Going on with nothing taken from the list would repeat the same request for ever.
            if (used == 0)
                return FailAndUnlock(6);  // a name too long for any request
            to_remove_.erase(to_remove_.begin(), to_remove_.begin() + int(used));
            return Post(request);
        }
    case kTunFileListBack: {
        uint8_t kind = 0;
        std::vector<std::string> names;
        DecodeTunnelFileList(answer, &kind, &names);
        if (kind == kFileListNames) {
            // Files the card reports by name are dropped from the list and not sent again.
            for (const std::string& n : names) {
                const int at = IndexOfName(files_, FromText8(n));
                if (at >= 0)
                    files_.removeAt(at);
            }
            return Post(kTunFileList);
        }
        if (kind == kFileListPartFile) {
            part_file_ = FromText8(names.front());
            return Post(EncodeTunnelName(card_, kTunFillTable, Text8(part_file_)));
        }
        if (kind == kFileListEnd)
            return NextFile();
        return FailAndUnlock(6);
    }
    case kTunFillTableBack: {
        std::string name;
        size_t tableBytes = 0;
        if (!DecodeTunnelFillTable(answer, &name, &tableBytes))
            return FailAndUnlock(6);
        // The table comes in pieces until an empty one. Pieces of 1000 and 200 bytes make block_
        // 1200, so reading resumes at 1200 times kTunMaxData.
        if (tableBytes != 0) {
            block_ += tableBytes;  // one block per table byte
            return Post(EncodeTunnelName(card_, kTunFillTable, name));
        }
        current_name_ = part_file_;
        const int at = IndexOfName(files_, current_name_);
        // The part file leaves the list so that NextFile does not send it again. If the program
        // has no such file the path stays empty, and the open step fails with 9.
        current_path_ = at >= 0 ? files_.takeAt(at).first : QString();
        crc_ = 0xFFFFFFFFu;
        return Post(EncodeTunnelNameU32(card_, kTunOpenAndSeek, Text8(current_name_), 0));
    }
    case kTunOpenFileBack: {
        const uint32_t status = u32Of(DecodeTunnelNamedU32);
        if (status == 2) {
            emit SendFault(VLinkFault::CardFileFailed(current_name_, false));
            return End(12);
        }
        if (status != 1)
            return FailAndUnlock(6);
        file_.reset(new QFile(current_path_));
        // For a new file block_ is 0 and reading starts at the beginning. The offset is computed
        // in 64 bits, so it does not wrap for large files.
        if (current_path_.isEmpty() || !file_->open(QIODevice::ReadOnly) ||
            !file_->seek(qint64(block_) * kTunMaxData)) {
            file_.reset();
            if (!current_path_.isEmpty())
                emit SendFault(VLinkFault::LocalFile(current_path_, video_paths_.contains(current_path_)));
            return FailAndUnlock(9);
        }
        return SendBlock();
    }
    case kTunFileDataBack:
        // The next block goes only after the card has accepted the last one, so one block at a
        // time is under way.
        if (u32Of(DecodeTunnelDataBack) == 1)
            return SendBlock();
        emit SendFault(VLinkFault::CardFileFailed(current_name_, true));
        return End(12);
    case kTunCloseFileBack:
        // crc_ covers the blocks sent since the file was created or reopened, and the card's value
        // must equal it.
        if (u32Of(DecodeTunnelNamedU32) == crc_)
            return NextFile();
        qDebug() << "card's checksum of" << current_name_ << "differs";
        return FailAndUnlock(6);
    case kTunSendFinish:
        // Placed or refused, the card keeps nothing of this send to resume.
        VRelayCuts::Clear(id_);
        if (!DecodeTunnelSendFinishPlaced(answer)) {
            emit SendFault(VLinkFault::ProgramRefused());
            return FailAndUnlock(12);
        }
        // The lock is given back and 100 percent reported before the result, after which this send
        // ignores all answers.
        SendUnlockDevice();
        emit SendProcessBack(100);
        return End(10);
    default:
        return FailAndUnlock(6);
    }
}

void ForwardingSender::NextFile() {
    file_.reset();
    if (!recorded_) {
        // The card's folder is emptied of all but what this program uses:
        // whatever it holds from here on, this send put there.
        VRelayCuts::Put(id_, fingerprint_);
        recorded_ = true;
    }
    // With no file left, the card is asked to finish; its answer decides whether the send
    // succeeded.
    if (files_.isEmpty())
        return Post(EncodeTunnelName(card_, kTunSendFinish, std::string()));
    const QPair<QString, QString> next = files_.takeFirst();
    current_path_ = next.first;
    current_name_ = next.second;
    block_ = 0;
    crc_ = 0xFFFFFFFFu;
    Post(EncodeTunnelNameU32(card_, kTunCreateFile, Text8(current_name_),
                             quint32(QFileInfo(current_path_).size())));
}

void ForwardingSender::SendBlock() {
    if (!session_ || !file_)
        return End(12);
    char data[kTunMaxData];
    const qint64 n = file_->read(data, sizeof data);
    if (n < 0)
        return End(0);
    // The end shows only on a read that gives nothing. A file of two full blocks and one byte goes
    // as blocks 0, 1 and 2, and the fourth read closes it; an empty file is closed at once.
    if (n == 0)
        return Post(EncodeTunnelName(card_, kTunCloseFile, Text8(current_name_)));
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(data);
    Post(EncodeTunnelData(card_, block_, bytes, size_t(n)));
    ++block_;
    crc_ = Crc32Mpeg2(crc_, bytes, size_t(n));
    const int percent = progress_.Add(n);
    // A negative value means there is no new percentage to report.
    if (percent >= 0)
        emit SendProcessBack(percent);
}
