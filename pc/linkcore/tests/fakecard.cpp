// A stand-in card for the link tests: answers the search and takes program
// transfers into a folder, and can misbehave on purpose.
//
//   vl-fakecard --address A --udp-port P --tcp-port T --root DIR [--id ID]
//               [--name NAME] [--version 1.0.3.10] [--direct]
//               [--subnet IP/MASK] [--broadcast ADDR] [--fault MODE]
// Faults: refuse-login, not-ready, wrong-answer, short-answer, no-answer,
// incomplete, bad-video-answer, vanish (closes after the first data packet),
// stall (stops reading for a second after the first data packet, then
// takes everything without looking).
// Prints "ready" when listening and one line per command it handles.
#include <vl/wire/bytes.h>
#include <vl/wire/search.h>
#include <vl/wire/session.h>
#include <vl/wire/transfer.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QNetworkDatagram>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTimer>
#include <QUdpSocket>
#include <cstdio>
#include <sys/socket.h>

using namespace Vl::Wire;

namespace {

// What the command line sets. address is where the sockets listen, ip is what the search answer
// reports; with the default mask of 0 no searcher counts as outside the subnet. direct means no
// login and no 8-byte prefix before each packet.
struct Options {
    QString address = QStringLiteral("127.0.0.1");
    quint16 udp_port = 0;
    quint16 tcp_port = 0;
    QString root;
    QString id = QStringLiteral("Z8-FAKE-0001");
    QString name = QStringLiteral("Fake card");
    QString version = QStringLiteral("1.0.3.10");
    bool direct = false;
    quint32 ip = 0, mask = 0;
    QString broadcast = QStringLiteral("255.255.255.255");
    QString fault;
};

void Say(const QString& line) {
    printf("%s\n", qPrintable(line));
    // Piped output is block-buffered, so without the flush a test waiting for a line would not see
    // it in time.
    fflush(stdout);
}

QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// One accepted connection. Read collects bytes in buf_ and cuts them into packets, Handle writes
// data packets to file_ or answers a command, and the object deletes itself with its socket on
// disconnect. It keeps only a reference to the options, which must outlive it.
class Connection : public QObject {
public:
    Connection(QTcpSocket* s, const Options& o) : s_(s), o_(o), logged_in_(o.direct) {
        connect(s_, &QTcpSocket::readyRead, this, &Connection::Read);
        connect(s_, &QTcpSocket::disconnected, this, [this] {
            Say(QStringLiteral("closed"));
            // Deferred, because abort() in Handle raises this signal while Read and Handle are
            // still on the stack, and Read looks at gone_ afterwards.
            s_->deleteLater();
            deleteLater();
        });
    }

private:
    // TCP keeps no packet borders: one call may bring half a packet or several. The loop handles
    // each whole one and leaves the rest in buf_ for the next readyRead.
    void Read() {
        buf_ += s_->readAll();
        for (;;) {
            if (!logged_in_) {
                // The first 8 bytes count as the login whatever they hold; the fault alone decides
                // the answer.
                if (buf_.size() < 8)
                    return;
                const bool ok = o_.fault != QLatin1String("refuse-login");
                const auto back = EncodeSessionLogInBack(ok ? 1 : 0);
                s_->write(reinterpret_cast<const char*>(back.data()), qint64(back.size()));
                buf_.remove(0, 8);
                Say(ok ? QStringLiteral("login") : QStringLiteral("login refused"));
                if (!ok) {
                    s_->flush();
                    s_->disconnectFromHost();
                    return;
                }
                logged_in_ = true;
                // Packets may have arrived together with the login, so the loop goes on with what
                // is left.
                continue;
            }
            QByteArray packet;
            if (o_.direct) {
                if (buf_.size() < 15)
                    return;
                // The length word at offset 4 counts the whole packet, header included: with 40
                // bytes buffered and a length of 30, 30 are taken and 10 stay.
                const int len = GetU16(reinterpret_cast<const uint8_t*>(buf_.constData()) + 4);
                if (buf_.size() < len)
                    return;
                packet = buf_.left(len);
                buf_.remove(0, len);
            } else {
                if (buf_.size() < 8)
                    return;
                // The first four prefix bytes count the prefix too: a length of 100 means 8 bytes
                // of prefix and a packet of 92.
                const int len = int(GetU32(reinterpret_cast<const uint8_t*>(buf_.constData())));
                if (buf_.size() < len)
                    return;
                packet = buf_.mid(8, len - 8);
                buf_.remove(0, len);
            }
            Handle(packet);
            if (gone_)
                return;
        }
    }

    // Adds no 8-byte prefix in either mode. Returning void lets Handle answer and leave in one
    // statement.
    void Answer(const std::vector<uint8_t>& a) { s_->write(Bytes(a)); }

    void Handle(const QByteArray& packet) {
        VDataPacketView v;
        if (!DecodeDataPacket(reinterpret_cast<const uint8_t*>(packet.constData()), size_t(packet.size()),
                              &v)) {
            Say(QStringLiteral("bad packet"));
            return;
        }
        if (v.header.ph_types == kPacketData) {
            file_.write(reinterpret_cast<const char*>(v.payload), qint64(v.payload_length));
            if (o_.fault == QLatin1String("vanish")) {
                Say(QStringLiteral("vanish"));
                gone_ = true;
                s_->abort();
            } else if (o_.fault == QLatin1String("stall") && !gone_) {
                // Stops reading: the PC's sends block once the buffers are full.
                Say(QStringLiteral("stall"));
                gone_ = true;
                disconnect(s_, &QTcpSocket::readyRead, this, &Connection::Read);
                // Qt would otherwise go on reading into its own unlimited buffer, and the kernel
                // buffer would never fill. With the limit it takes 64 KiB and then leaves the rest
                // in the kernel.
                s_->setReadBufferSize(64 * 1024);
                QTimer::singleShot(1000, this, [this] {
                    s_->setReadBufferSize(0);
                    connect(s_, &QTcpSocket::readyRead, this, [this] { s_->readAll(); });
                    // Empties what was buffered during the pause, since readyRead comes only for
                    // new data.
                    s_->readAll();
                });
            }
            return;
        }
        const QString& f = o_.fault;
        Say(QStringLiteral("cmd %1").arg(v.command));
        switch (v.command) {
        case kCmdHandshake:
            if (f == QLatin1String("no-answer"))
                return;
            if (f == QLatin1String("short-answer")) {
                std::vector<uint8_t> a = EncodeStatusAnswer(kCmdHandshakeBack, 1);
                // The length word is lowered along with the size, so the answer is a complete
                // packet of 15 bytes and not one the PC would wait to see finished.
                PutU16(a.data() + 4, 15);
                a.resize(15);
                return Answer(a);
            }
            if (f == QLatin1String("wrong-answer"))
                return Answer(EncodeStatusAnswer(kCmdReadyBack, 1));
            return Answer(EncodeStatusAnswer(kCmdHandshakeBack, 1));
        case kCmdAskReady:
            return Answer(EncodeStatusAnswer(kCmdReadyBack, f == QLatin1String("not-ready") ? 0 : 1));
        case kCmdAskRetransmit: {
            const uint8_t tag[kSessionTagLength] = {};
            return Answer(EncodeRetransmitAnswer(tag));
        }
        case kCmdAskComplete:
            return Answer(EncodeStatusAnswer(kCmdCompleteBack, f == QLatin1String("incomplete") ? 0 : 1));
        case kCmdEndSession:
            return Answer(EncodeStatusAnswer(kCmdEndSessionBack, 0));
        case kCmdFileBegin: {
            // The payload may be shorter than the name field, and the smaller of the two keeps the
            // read inside it.
            const std::string name = GetText(v.payload, std::min<size_t>(v.payload_length, kFileNameField));
            const QString path = o_.root + QLatin1Char('/') + QString::fromUtf8(name.c_str());
            QDir().mkpath(QFileInfo(path).path());
            // A file whose end never came is closed first, for QFile must not be given a new name
            // while open. Truncating then lets a second send of a name replace the first.
            file_.close();
            file_.setFileName(path);
            file_.open(QIODevice::WriteOnly | QIODevice::Truncate);
            Say(QStringLiteral("file %1").arg(QString::fromUtf8(name.c_str())));
            return;
        }
        case kCmdFileEnd:
            // Closing writes out what QFile still buffers, so the file on disk is complete.
            file_.close();
            return;
        case kCmdVideoCheckQuery: {
            if (f == QLatin1String("bad-video-answer"))
                return Answer({0x66, 0x74, 0, 2, 17, 0, 1, 0, 0, 0, 0, 0, 0, 0, 0, 26, 0});
            std::vector<std::string> held;
            // Asked for a.mp4 and b.mp4 with only b.mp4 under the root, held becomes b.mp4 alone.
            for (const std::string& n : ParseNameList(v.payload, v.payload_length)) {
                Say(QStringLiteral("query %1").arg(QString::fromStdString(n)));
                if (QFile::exists(o_.root + QLatin1Char('/') + QString::fromStdString(n)))
                    held.push_back(n);
            }
            return Answer(EncodeVideoCheckAnswer(held));
        }
        default:
            return;
        }
    }

    QTcpSocket* s_;
    const Options& o_;
    bool logged_in_;
    bool gone_ = false;
    QByteArray buf_;
    QFile file_;
};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    Options o;
    const QStringList a = app.arguments();
    for (int i = 1; i < a.size(); ++i) {
        const QString k = a[i];
        const QString v = a.value(i + 1);
        if (k == QLatin1String("--direct")) {
            o.direct = true;
            continue;
        }
        // Steps over the value; --direct has none and has already gone on to the next word.
        ++i;
        if (k == QLatin1String("--address"))
            o.address = v;
        else if (k == QLatin1String("--udp-port"))
            o.udp_port = quint16(v.toUInt());
        else if (k == QLatin1String("--tcp-port"))
            o.tcp_port = quint16(v.toUInt());
        else if (k == QLatin1String("--root"))
            o.root = v;
        else if (k == QLatin1String("--id"))
            o.id = v;
        else if (k == QLatin1String("--name"))
            o.name = v;
        else if (k == QLatin1String("--version"))
            o.version = v;
        else if (k == QLatin1String("--broadcast"))
            o.broadcast = v;
        else if (k == QLatin1String("--fault"))
            o.fault = v;
        else if (k == QLatin1String("--subnet")) {
            o.ip = QHostAddress(v.section(QLatin1Char('/'), 0, 0)).toIPv4Address();
            o.mask = QHostAddress(v.section(QLatin1Char('/'), 1, 1)).toIPv4Address();
        } else {
            fprintf(stderr, "unknown option %s\n", qPrintable(k));
            return 2;
        }
    }
    QDir().mkpath(o.root);

    QUdpSocket udp;
    if (!udp.bind(QHostAddress(o.address), o.udp_port, QUdpSocket::ShareAddress)) {
        fprintf(stderr, "udp bind: %s\n", qPrintable(udp.errorString()));
        return 1;
    }
    QObject::connect(&udp, &QUdpSocket::readyRead, [&] {
        while (udp.hasPendingDatagrams()) {
            const QNetworkDatagram d = udp.receiveDatagram();
            // Size is the only test of a request; its content is not looked at.
            if (d.data().size() != int(kSearchRequestLength))
                continue;
            VAnswerIpAddress answer;
            answer.header = SearchHeader(uint16_t(kSearchAnswerLength));
            answer.address = o.ip;
            answer.device.setID(o.id.toLatin1().constData());
            answer.device.setMac("02:00:00:00:00:01");
            answer.device.ipaddr = o.ip;
            answer.device.setMask(o.mask);
            answer.device.setVersionNO(VersionFromText(o.version.toStdString()), 0x030201);
            answer.device.setScreenSize(128, 64);
            answer.device.setDeviceName(o.name.toUtf8().constData());
            const QByteArray bytes = Bytes(answer.Encode());
            const quint32 from = d.senderAddress().toIPv4Address();
            // Compares the network parts: with a mask covering the first three bytes, a searcher
            // differing in the third is outside, one differing only in the fourth is not.
            const bool outside = ((from ^ o.ip) & o.mask) != 0;
            // The sender's port is kept in both cases, for the searcher listens for broadcasts on
            // the port it sends from.
            udp.writeDatagram(bytes, outside ? QHostAddress(o.broadcast) : d.senderAddress(),
                              quint16(d.senderPort()));
            Say(QStringLiteral("search from %1 answered%2")
                    .arg(d.senderAddress().toString(),
                         outside ? QStringLiteral(" by broadcast") : QString()));
        }
    });
    QTcpServer tcp;
    if (!tcp.listen(QHostAddress(o.address), o.tcp_port)) {
        fprintf(stderr, "tcp listen: %s\n", qPrintable(tcp.errorString()));
        return 1;
    }
    if (o.fault == QLatin1String("vanish") || o.fault == QLatin1String("stall")) {
        // A small fixed receive buffer: the PC cannot park the rest of the
        // program in the kernel and finds the card gone while it sends.
        const int size = 64 * 1024;
        // Set on the listening socket because accepted sockets inherit it.
        setsockopt(int(tcp.socketDescriptor()), SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    }
    QObject::connect(&tcp, &QTcpServer::newConnection, [&] {
        while (QTcpSocket* s = tcp.nextPendingConnection()) {
            Say(QStringLiteral("connection"));
            new Connection(s, o);
        }
    });
    Say(QStringLiteral("ready"));
    return app.exec();
}
