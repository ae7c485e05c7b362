// The card's end of the screen-test connection: the PC's dialog connects
// here after the settings session said yes to the test, and streams its
// blocks. The stream has no length words, so it is cut by the length each
// block type fixes (ScreenTestFramer) and handed on one whole block at a time.
//
// One connection at a time: a newer one takes over from the older (the PC
// reconnects after a link it gave up on, which the card may still hold).
// Anyone on the LAN may connect, as with the settings session.
#pragma once

#include "vl/wire/screentest.h"

#include <QByteArray>
#include <QHostAddress>
#include <QObject>
#include <QPointer>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace Vl {
namespace Card {

class VPanelprobe : public QObject {
    Q_OBJECT

public:
    VPanelprobe();
    ~VPanelprobe() override;

    // Card settings "screen_test_address" (default: the card's bind
    // address) and "screen_test_port" (default 8875). A simulated card in a
    // test sets a loopback address (and port 0 for a free one).
    static QString SettingAddress();
    static quint16 SettingPort();

    // Starts listening; false (logged) when the address cannot be bound.
    bool Init(const QString& address, unsigned short port);
    bool isListening() const;
    quint16 serverPort() const;
    bool hasConnection() const { return !socket_.isNull(); }

signals:
    // One whole block per emission; at the end of a stream, what is left of
    // a cut block (the engine reads its missing fields as 0).
    void RecvData(QByteArray data);
    // The connection failed (not a plain close by the PC).
    void Result(bool ok);

private:
    void Accept();
    void Read();
    void Closed();
    void Failed();
    void Drop();

    QTcpServer* server_ = nullptr;
    QPointer<QTcpSocket> socket_;
    Wire::ScreenTestFramer framer_;
};

}  // namespace Card
}  // namespace Vl
