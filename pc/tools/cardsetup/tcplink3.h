// The wizard's only way to the card: settings messages written on a socket
// the host has connected and logged in. It never connects, reads or closes.
#pragma once

#include <QObject>

#include <vector>

#include "cardsetup_global.h"
#include "vcommandtable.h"

class CARDSETUP_EXPORT Tcplink3 : public QObject {
    Q_OBJECT
public:
    // How long one message may wait for a card that does not read.
    static constexpr int kGiveUpMs = 2000;
    static constexpr int kRetryMs = 5;

    Tcplink3();
    ~Tcplink3() override;

    // multiplex: the card is reached through the session port, so every
    // message goes behind the settings session prefix.
    void SetSocket(int socket, bool multiplex);
    int socket() const { return socket_; }

    // One whole settings message; false (and SendFail) when it did not go
    // out whole.
    bool Send(const char* data, int length);
    bool Send(const std::vector<uint8_t>& message);
    // A display-hardware frame with the key's low byte.
    bool SendCommand(VCommand key, unsigned int value);
    bool SendCommand(quint32 key, unsigned int value) { return SendCommand(VCommand(key), value); }
    // A server command, alone or with a u32 argument.
    bool SendServerCommand(quint32 command);
    bool SendServerCommand(quint32 command, quint32 argument);

signals:
    void SendFail();

private:
    bool WriteAll(const uint8_t* data, size_t length);

    int socket_ = -1;
    bool multiplex_ = false;
};
