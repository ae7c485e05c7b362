// A control server running on a temporary card for one test: its own
// loopback address and ports, a pty as its serial port, the network
// interface "lo", and small blocking clients for its sockets.
#pragma once

#include <QByteArray>
#include <QHostAddress>
#include <QList>
#include <QMap>
#include <QStringList>

#include <memory>
#include <vector>

#include "vltestsupport.h"
#include "vl/wire/wire.h"

// A 13-character ID, as the cards have: the server takes 13 bytes of the
// identity file.
constexpr char kCardId[] = "Z6-0000000001";

// Why the card programs cannot run on a card in root here, empty when they
// can: the datagram sockets they make below it need a path that a socket
// address holds.
QString CardRootTrouble(const QString& root);

class ServerKit {
public:
    ServerKit();
    ~ServerKit();

    VlTest::TempCardRoot& root() { return *root_; }
    VlTest::PtyPair& pty() { return pty_; }
    VlTest::Child& child() { return child_; }
    QString cardPath(const QString& p) const { return root_->cardPath(p); }
    QHostAddress address() const { return address_; }
    quint16 tcpPort() const { return tcpPort_; }
    quint16 udpPort() const { return udpPort_; }
    quint16 watchdogPort() const { return watchdogPort_; }

    // Starts the server and waits until its loop runs.
    bool start(bool linkSerial = true);
    // Waits until the server process has ended; its output.
    bool waitForExit(int timeout_ms = 5000);
    QByteArray output() { return child_.output(); }

    // A TCP connection to the session port from source (a PC address by
    // default; 127.0.0.1 for the player).
    int connectFrom(const QHostAddress& source, quint16 port = 0);
    int connectPc() { return connectFrom(address_); }
    int connectPlayer() { return connectFrom(QHostAddress(QStringLiteral("127.0.0.1"))); }
    // Sends SessionLogIn and returns the status byte (-1 without an answer).
    int logIn(int fd, uint32_t subType);
    // Connects and logs in; -1 unless the status is the one expected.
    int pcSession(uint32_t subType = Vl::Wire::kSubTypeTransfer);
    int playerSession();
    // Why the last connection or log-in failed, with the server's last lines.
    QString trouble();
    // Closes a connection of the kit (hard = with a reset).
    void closeConnection(int fd, bool hard = false);

    // {length + 8, sub-type, packet}.
    static QByteArray frame(const std::vector<uint8_t>& packet, uint32_t subType = 0);
    static QByteArray bytes(const std::vector<uint8_t>& v);
    static bool sendAll(int fd, const QByteArray& data);
    // Reads exactly n bytes (empty on timeout or close).
    static QByteArray recvExact(int fd, int n, int timeout_ms = 3000);
    // Reads one "ft" answer packet.
    static QByteArray recvPacket(int fd, int timeout_ms = 3000);
    // Reads one message of the server to its player (12 or 16 bytes, as
    // its length word says).
    static QByteArray recvPlayerMessage(int fd, int timeout_ms = 3000);
    // True when the peer closes the connection within the time.
    static bool closedByPeer(int fd, int timeout_ms = 3000);
    // True when nothing arrives within the time and the connection stays.
    static bool silent(int fd, int timeout_ms = 300);

    // One UDP exchange with the search port: sends the datagram from the
    // kit's address and returns the answer (empty when none comes).
    QByteArray udpExchange(const QByteArray& datagram, int timeout_ms = 1000, quint16 port = 0);
    // A search; its answer (zeros when none comes within timeout_ms).
    Vl::Wire::VAnswerIpAddress search(int timeout_ms = 1000);

    // Simulated display ticks worth n seconds of the server's clock, plus
    // extra ticks that do not complete another second. Returns once the
    // server has read every one of them (false when it does not): the server
    // serves its UDP socket before its tick socket, so a tick still queued
    // would be counted after a search sent next.
    [[nodiscard]] bool sendSeconds(int n, int extraTicks = 0);

    // Serial frames that reached the pty since the last call.
    QList<QPair<int, uint32_t>> serialFrames(int timeout_ms = 300);
    // The same, read until count frames have come or timeout_ms has passed:
    // frames sent after file writes can come further apart than one read waits.
    QList<QPair<int, uint32_t>> serialFramesAtLeast(int count, int timeout_ms = 5000);

    void writeCardFile(const QString& cardPath, const QByteArray& data);
    QByteArray readCardFile(const QString& cardPath);

private:
    std::unique_ptr<VlTest::TempCardRoot> root_;
    VlTest::PtyPair pty_;
    VlTest::Child child_;
    QHostAddress address_;
    quint16 tcpPort_ = 0, udpPort_ = 0, watchdogPort_ = 0;
    int tickAccumulator_ = 0;
    int tickFd_ = -1;  // the kit's sender of ticks
    std::vector<int> fds_;
    QString trouble_;

    // One display tick to every tick reader of the card.
    bool sendTick();
    // True once every tick the kit sent has been read.
    bool ticksRead(int timeout_ms);
};

// The PC's side of a program transfer on one logged-in session, written
// from the protocol: handshake, video check, files, end.
class ProgramSender {
public:
    explicit ProgramSender(int fd) : fd_(fd) {}
    // Sends a command and returns its answer (empty when none is expected
    // or none came).
    QByteArray command(uint8_t code, const QByteArray& payload = QByteArray(), bool answered = true);
    QByteArray handshake();
    // 23, one query with names, 25; the names the card already holds.
    QStringList videoCheck(const QStringList& names);
    bool sendFile(const QString& name, const QByteArray& data);
    bool sendRaw(const QByteArray& message) { return ServerKit::sendAll(fd_, message); }
    // The whole folder: every file below dir, videos (".mp4") the card holds
    // skipped. False when an answer is missing or wrong.
    bool sendFolder(const QString& dir, QStringList* skipped = nullptr);

private:
    int fd_;
};

// Relative paths and contents of every file below dir.
QMap<QString, QByteArray> FolderContents(const QString& dir);
QStringList EntryNames(const QString& dir);  // top-level entries, sorted
