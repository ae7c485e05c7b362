// The player's session with the control server: connect, log in as the
// player, cut the byte stream into messages and hand each one on, send the
// player's own messages, and start a fresh session whenever the old one
// ended or its stream can no longer be followed.
#pragma once

#include "messagestream.h"

#include <QObject>

#include <cstdint>
#include <vector>

class QSocketNotifier;

namespace Vl {

// What the player's pieces need of the server link: messages out.
class VServerSender {
public:
    virtual ~VServerSender() = default;
    // Connects first when there is no session; false when that fails.
    virtual bool Connected() = 0;
    // Sends a message of code (with its value when it has one); what names
    // the send in the error line. False when there is no session or the
    // send failed: the message is dropped.
    virtual bool Send(uint32_t code, const char* what) = 0;
    virtual bool Send(uint32_t code, uint32_t value, const char* what) = 0;
};

class VServerLink : public QObject, public VServerSender {
    Q_OBJECT

public:
    explicit VServerLink(QObject* parent = nullptr);
    ~VServerLink() override;

    // Drops any session and connects anew: 0 when connected, -1 on failure.
    // The log-in answer is read from the stream when it comes, so nothing
    // here waits for the server beyond the connection itself.
    int ConnectToServer();
    bool Connected() override;
    int socket() const { return sock_; }
    // Bytes read but not yet handed on (part of a message).
    int pending() const { return stream_.pending(); }

    bool Send(uint32_t code, const char* what) override;
    bool Send(uint32_t code, uint32_t value, const char* what) override;

signals:
    // A message from the server; has_value tells whether it carried one.
    void MessageReceived(quint32 code, quint32 value, bool has_value);
    // The server ended the session (or it broke off), or a new one was
    // logged in: nothing the old session began will be finished.
    void SessionEnded();
    void LoggedIn();

private slots:
    void ReadFromServer(int socket);

private:
    bool SendBytes(const std::vector<uint8_t>& bytes, const char* what);
    void Close();

    int sock_ = -1;
    QSocketNotifier* notifier_ = nullptr;
    VMessageStream stream_;
    bool login_pending_ = false;
};

}  // namespace Vl
