// Helpers of the settings-link tests: device-table entries made from search
// answers, a scripted card on a loopback listener, and the bytes of the
// settings messages written out by hand.
#pragma once

#include "tcplink.h"
#include "vlinksettings.h"
#include "vsearchpools.h"
#include "vltestsupport.h"

#include <vl/time/vclock.h>
#include <vl/wire/search.h>

#include <QApplication>
#include <QDialog>
#include <QFileInfo>
#include <QList>
#include <QNetworkDatagram>
#include <QSize>
#include <QPointer>
#include <QTcpServer>
#include <QThread>
#include <QTcpSocket>
#include <QUdpSocket>
#include <QtEndian>

namespace LinkTest {

// A loopback address next to this process's own one (offset 0 is the PC).
inline QHostAddress Address(int offset) {
    const quint32 base = VlTest::uniqueLoopbackAddress().toIPv4Address();
    return QHostAddress((base & 0xFFFFFF00u) | (((base & 0xFFu) + quint32(offset) - 1) % 254u + 1));
}

// The search answer of a card, as the table takes it.
inline QByteArray SearchAnswer(const QString& id, quint32 version) {
    Vl::Wire::VAnswerIpAddress a;
    a.device.setID(id.toLatin1().constData());
    a.device.setVersionNO(version, 0);
    const std::vector<uint8_t> bytes = a.Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Puts a card into the device table as heard by the PC at pc from
// card:port; a relay entry has neither address.
inline void AddCard(const QString& id, const QHostAddress& pc, const QHostAddress& card, quint16 port,
                    quint32 version = MultiplexVersion) {
    VSearchPools::GetInstance()->RecvPacket(SearchAnswer(id, version), pc.toString(), card.toString(),
                                            QString::number(port));
}

// A control server on a temporary card root, at its own loopback address;
// the ports are the same for every card, as on a real network.
struct LoopbackCard {
    // The card's own subnet is 127.0.0.0/24, so its answers to a PC at
    // another 127 address go to its broadcast address: the PC's.
    LoopbackCard(const QString& id, const QSize& screen, const QHostAddress& at, const QHostAddress& pc,
                 quint16 tcp, quint16 udp)
        : root(id, screen.width(), screen.height()), address(at), udp_port(udp) {
        const QString a = at.toString();
        root.setSetting("net_interface", "lo");
        root.setSetting("bind_address", a);
        root.setSetting("tcp_port", QString::number(tcp));
        root.setSetting("udp_port", QString::number(udp));
        root.setSetting("broadcast_address", pc.toString());
        root.setSetting("watchdog_address", a);
        root.setSetting("watchdog_port", QString::number(VlTest::freePort(at)));
    }
    bool start() {
        return root.isValid() && pty.linkAs(root.cardPath("/dev/ttyO0")) &&
               server.start(VlTest::binary("server"), {}, VlTest::cardEnvironment(root.path())) &&
               server.waitForOutput("Wait for Accept Client.");
    }
    QByteArray file(const QString& card_path) const {
        QFile f(root.cardPath(card_path));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Searches the card from the PC's address and puts its answer into the
    // device table, as the PC's searcher does.
    bool Hear(const QHostAddress& pc) {
        QUdpSocket socket;
        if (!socket.bind(pc, 0))
            return false;
        const std::vector<uint8_t> ask = Vl::Wire::VAskIpAddress().Encode();
        socket.writeDatagram(reinterpret_cast<const char*>(ask.data()), qint64(ask.size()), address,
                             udp_port);
        if (!socket.waitForReadyRead(5000))
            return false;
        const QByteArray answer = socket.receiveDatagram().data();
        if (answer.size() != int(Vl::Wire::kSearchAnswerLength))
            return false;
        VSearchPools::GetInstance()->RecvPacket(answer, pc.toString(), address.toString(),
                                                QString::number(udp_port));
        return true;
    }

    VlTest::TempCardRoot root;
    VlTest::PtyPair pty;
    VlTest::Child server;
    QHostAddress address;
    quint16 udp_port;
};

// {count, 0, u32 command, payload} and the session prefix in front of it.
inline QByteArray Msg(quint32 command, const QByteArray& payload = QByteArray()) {
    QByteArray m(6, '\0');
    m[0] = char(5 + payload.size());
    qToLittleEndian(command, m.data() + 2);
    return m + payload;
}
inline QByteArray U32(quint32 v) {
    QByteArray b(4, '\0');
    qToLittleEndian(v, b.data());
    return b;
}
inline QByteArray Wrapped(const QByteArray& m) { return U32(quint32(m.size()) + 8) + U32(1) + m; }
inline QByteArray LogIn() { return U32(8) + U32(1); }
inline QByteArray LogInBack(quint8 status) {
    return U32(8) + QByteArray(1, char(status)) + QByteArray(3, '\0');
}

// A card written as a script: it listens, keeps what each connection sent,
// and answers only when the test says so.
class ScriptedCard : public QObject {
public:
    ScriptedCard(const QHostAddress& address, quint16 port) {
        connect(&server_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = server_.nextPendingConnection()) {
                connections_ << s;
                received_ << QByteArray();
                const int index = connections_.size() - 1;
                connect(s, &QTcpSocket::readyRead, this,
                        [this, s, index] { received_[index] += s->readAll(); });
            }
        });
        listening_ = server_.listen(address, port);
    }
    bool listening() const { return listening_; }
    int connections() const { return connections_.size(); }
    // What connection i (the last when -1) sent so far.
    QByteArray received(int i = -1) const {
        if (received_.isEmpty())
            return QByteArray();
        return received_.value(i < 0 ? received_.size() - 1 : i);
    }
    // Waits until connection i holds n bytes.
    // Generous: a loaded build machine can take seconds to schedule the link's thread.
    bool waitReceived(int n, int i = -1, int timeout_ms = 15000) {
        return VlTest::waitUntil([&] { return !received_.isEmpty() && received(i).size() >= n; }, timeout_ms);
    }
    bool send(const QByteArray& data, int i = -1) {
        QTcpSocket* s = connections_.value(i < 0 ? connections_.size() - 1 : i);
        if (!s)
            return false;
        s->write(data);
        return s->waitForBytesWritten(2000);
    }
    // Waits for the settings log-in on connection i and answers it.
    bool acceptLogIn(quint8 status = 1, int i = -1) {
        return waitReceived(8, i) && received(i).left(8) == LogIn() && send(LogInBack(status), i);
    }
    // True when connection i was closed by the link.
    bool closed(int i = -1) const {
        const QPointer<QTcpSocket> s = connections_.value(i < 0 ? connections_.size() - 1 : i);
        return s && s->state() == QAbstractSocket::UnconnectedState;
    }

private:
    QTcpServer server_;
    QList<QTcpSocket*> connections_;
    QList<QByteArray> received_;
    bool listening_ = false;
};

// The link's signals as text, collected in the test's thread.
class Recorder : public QObject {
public:
    explicit Recorder(Tcplink* link) {
        auto add = [this](const QString& e) { events << e; };
        connect(link, &Tcplink::Result, this, [add](bool ok) { add(QStringLiteral("Result %1").arg(ok)); });
        connect(link, &Tcplink::SetDevBrightSuccess, this,
                [add] { add(QStringLiteral("SetDevBrightSuccess")); });
        connect(link, &Tcplink::SetDevBrightFailure, this,
                [add](int e) { add(QStringLiteral("SetDevBrightFailure %1").arg(e)); });
        connect(link, &Tcplink::GetDevBrightSuccess, this, [add](const QString& id, const QString& path) {
            add(QStringLiteral("GetDevBrightSuccess %1 %2").arg(id, QFileInfo(path).fileName()));
        });
        connect(link, &Tcplink::GetDevBrightFailure, this, [add](const QString& path) {
            add(QStringLiteral("GetDevBrightFailure %1").arg(QFileInfo(path).fileName()));
        });
        connect(link, &Tcplink::SetTimeSuccess, this, [add] { add(QStringLiteral("SetTimeSuccess")); });
        connect(link, &Tcplink::SetTimeFailure, this,
                [add](int e) { add(QStringLiteral("SetTimeFailure %1").arg(e)); });
        connect(link, qOverload<QString, QDateTime>(&Tcplink::GetTime), this,
                [add](const QString& id, const QDateTime& t) {
                    add(QStringLiteral("GetTime %1 %2").arg(id).arg(t.toMSecsSinceEpoch()));
                });
        connect(link, &Tcplink::GetTimeFailure, this,
                [add](int e) { add(QStringLiteral("GetTimeFailure %1").arg(e)); });
        connect(link, &Tcplink::ConnectSuccess, this,
                [add](const QString& id) { add(QStringLiteral("ConnectSuccess %1").arg(id)); });
        connect(link, &Tcplink::SendDebugDataFailure, this, [add](const QString& id, int e) {
            add(QStringLiteral("SendDebugDataFailure %1 %2").arg(id).arg(e));
        });
        connect(link, &Tcplink::SendBootScreenSuccess, this,
                [add](const QString& id) { add(QStringLiteral("SendBootScreenSuccess %1").arg(id)); });
        connect(link, &Tcplink::SendBootScreenFailure, this, [add](const QString& id, int e) {
            add(QStringLiteral("SendBootScreenFailure %1 %2").arg(id).arg(e));
        });
        connect(link, &Tcplink::CleanBootScreenSuccess, this,
                [add](const QString& id) { add(QStringLiteral("CleanBootScreenSuccess %1").arg(id)); });
        connect(link, &Tcplink::CleanBootScreenFailure, this, [add](const QString& id, int e) {
            add(QStringLiteral("CleanBootScreenFailure %1 %2").arg(id).arg(e));
        });
        connect(link, &Tcplink::GetRebootPloyBack, this,
                [add](const QByteArray& plan) { add(QStringLiteral("GetRebootPloyBack ") + plan.toHex()); });
    }
    QStringList events;
};

// What a socket of the test has received once it holds n bytes (less on
// time-out).
inline QByteArray ReadAtLeast(QTcpSocket* socket, int n) {
    QByteArray got;
    VlTest::waitUntil([&] {
        got += socket->readAll();
        return got.size() >= n;
    });
    return got;
}

enum Op {
    kSetBright,
    kGetBright,
    kSetTime,
    kGetTime,
    kGetPlan,
    kSetPlan,
    kBootLogo,
    kBootRemove,
    kScreenTest
};

// Starts one operation; the file operations send file.
inline void StartOp(Tcplink* link, Op op, const QString& id, const QString& file, const QDateTime& time,
                    const QByteArray& plan) {
    switch (op) {
    case kSetBright:
        link->SetDevBright(id, file);
        break;
    case kGetBright:
        link->GetDevBright(id);
        break;
    case kSetTime:
        link->SetTime(id, time);
        break;
    case kGetTime:
        link->GetTime(id);
        break;
    case kGetPlan:
        link->GetRebootPloy(id);
        break;
    case kSetPlan:
        link->SetRebootPloy(id, plan);
        break;
    case kBootLogo:
        link->SetBootScreenId(id, 0);
        link->SendBootScreen(file);
        break;
    case kBootRemove:
        link->SetBootScreenId(id, 1);
        link->RemoveBootScreen();
        break;
    case kScreenTest:
        link->SetDevId(id);
        break;
    }
}

// Moves the manual clock on inside the link's worker thread, where its
// timers live.
inline void Advance(Tcplink* link, Vl::VManualClock* clock, qint64 ms) {
    QMetaObject::invokeMethod(
        link, [clock, ms] { clock->Advance(ms); }, Qt::BlockingQueuedConnection);
}

// Lets the links finish the work already queued in their thread (a
// connect, a failure that forgets its card, the end of a link whose owner
// went). A test case ends with this: that work logs, and after the last case
// the test's log is closed while the thread runs on.
inline void FinishLinkWork() {
    if (QThread* worker = Tcplink::WorkerThread()) {
        for (int round = 0; round < 3; ++round) {
            QObject waiter;
            waiter.moveToThread(worker);
            QMetaObject::invokeMethod(
                &waiter, [] {}, Qt::BlockingQueuedConnection);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
            QCoreApplication::processEvents();
        }
    }
}

// Between test cases: deletes the dialogs left open, then lets their links
// finish, before the next case fills the device table again.
inline void CloseDialogsAndLinks() {
    QList<QPointer<QDialog>> dialogs;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w))
            dialogs << d;
    for (const QPointer<QDialog>& d : dialogs)
        delete d.data();
    FinishLinkWork();
}

}  // namespace LinkTest
