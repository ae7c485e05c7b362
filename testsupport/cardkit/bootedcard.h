// A whole simulated card as the demo runs one: the serial line of its
// display hardware (vl-serialsink), its watchdog, its display tick, and
// vl-cardboot, which starts the control server and the player and plays the
// card's restarts. Its own loopback address and ports; the logs of the
// programs stay in the card root.
#pragma once

#include <QHostAddress>
#include <QProcess>
#include <QProcessEnvironment>

#include <memory>

#include "vltestsupport.h"

class BootedCard {
public:
    explicit BootedCard(const QString& id, int width = 96, int height = 32);

    VlTest::TempCardRoot& root() { return *root_; }
    QString cardPath(const QString& p) const { return root_->cardPath(p); }
    QString id() const { return id_; }
    QHostAddress address() const { return address_; }
    quint16 tcpPort() const { return tcpPort_; }
    quint16 udpPort() const { return udpPort_; }
    // vl-cardboot's own output.
    VlTest::Child& boot() { return boot_; }

    // The search port number made the session port's, as a PC that knows
    // only the search port finds the session service there. Before start().
    void useOnePort();
    // An environment variable for every program of the card. Before start().
    void setEnvironment(const QString& name, const QString& value) { env_.insert(name, value); }
    // Starts everything; true once the player has logged in to its server.
    bool start();
    // A log of the card root ("server.log", "dravo.log") as it stands.
    QByteArray log(const QString& name) const;
    // Waits until the log holds text at least count times.
    bool logSays(const QString& name, const QByteArray& text, int count = 1, int timeout_ms = 10000) const;
    // The environment a PC program on this machine needs to find the card.
    QProcessEnvironment pcEnvironment(const QString& work) const;
    // Starts vl-send of folder to the card, its output merged (work: the
    // PC's application folder); relay: vl-send's options that reach the
    // card through a relay server (then it is not asked for directly).
    void startSend(QProcess& send, const QString& work, const QString& folder,
                   const QStringList& relay = {}) const;
    // The same, waited for: its exit status, -1 when it did not end.
    int send(const QString& work, const QString& folder, QByteArray* output = nullptr,
             const QStringList& relay = {}) const;

private:
    std::unique_ptr<VlTest::TempCardRoot> root_;
    QString id_;
    QHostAddress address_;
    quint16 tcpPort_ = 0, udpPort_ = 0, watchdogPort_ = 0;
    VlTest::Child sink_, watchdog_, tick_, boot_;
    QProcessEnvironment env_;
};
