// Helpers of the wizard's tests: a socket pair whose far end reads what the
// wizard writes as settings messages in words, and the answers to the
// wizard's questions.
#pragma once

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "vdialogs.h"
#include "vl/wire/bytes.h"
#include "vl/wire/settings.h"

namespace WizardTest {

// The far end of a loopback TCP connection (a stream that packs small
// messages together, as the card's would; a local socket pair charges each
// small write in full and fills up long before). Messages read back as words: "k=v" for a
// display-hardware frame, "cN" or "cN:v" for server command N (with its u32
// argument), "dN" for a piece of N file bytes.
class Recorder {
public:
    // receive_buffer: the far end's buffer size, 0 for the system's.
    explicit Recorder(bool multiplex = true, int receive_buffer = 0) : multiplex_(multiplex) {
        const int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        if (receive_buffer > 0)
            ::setsockopt(listener, SOL_SOCKET, SO_RCVBUF, &receive_buffer, sizeof receive_buffer);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        socklen_t len = sizeof a;
        fds_[0] = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        ok_ = listener >= 0 && fds_[0] >= 0 &&
              ::bind(listener, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              ::listen(listener, 1) == 0 &&
              ::getsockname(listener, reinterpret_cast<sockaddr*>(&a), &len) == 0 &&
              ::connect(fds_[0], reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
              (fds_[1] = ::accept4(listener, nullptr, nullptr, SOCK_CLOEXEC | SOCK_NONBLOCK)) >= 0;
        if (listener >= 0)
            ::close(listener);
    }
    ~Recorder() {
        CloseWizardEnd();
        CloseFarEnd();
    }
    bool isValid() const { return ok_; }
    int wizardEnd() const { return fds_[0]; }
    int farEnd() const { return fds_[1]; }
    void CloseWizardEnd() {
        if (fds_[0] >= 0)
            ::close(fds_[0]);
        fds_[0] = -1;
    }
    void CloseFarEnd() {
        if (fds_[1] >= 0)
            ::close(fds_[1]);
        fds_[1] = -1;
    }

    // Everything that arrived since the last call, raw.
    QByteArray Raw() {
        char buf[4096];
        ssize_t n;
        while (fds_[1] >= 0 && (n = ::read(fds_[1], buf, sizeof buf)) > 0)
            raw_.append(buf, int(n));
        QByteArray out = raw_;
        raw_.clear();
        return out;
    }

    // The messages that arrived since the last call, as words; a message
    // that does not parse reads "?" and ends the list.
    QStringList Take() {
        const QByteArray bytes = pending_ + Raw();
        pending_.clear();
        QStringList words;
        const auto* p = reinterpret_cast<const uint8_t*>(bytes.constData());
        int at = 0;
        while (at < bytes.size()) {
            int inner = at;
            if (multiplex_) {
                if (bytes.size() - at < 8)
                    break;
                const uint32_t total = Vl::Wire::GetU32(p + at);
                if (Vl::Wire::GetU32(p + at + 4) != 1 || total < 8) {
                    words << "?";
                    return words;
                }
                if (bytes.size() - at < int(total))
                    break;
                inner = at + 8;
            }
            Vl::Wire::SettingsMessage m;
            const size_t len = Vl::Wire::SettingsMessage::Length(p + inner, size_t(bytes.size() - inner));
            if (len == 0 || size_t(bytes.size() - inner) < len)
                break;
            if (!Vl::Wire::SettingsMessage::Decode(p + inner, len, &m)) {
                words << "?";
                return words;
            }
            if (multiplex_ && Vl::Wire::GetU32(p + at) != len + 8) {
                words << "?";
                return words;
            }
            words << Word(m);
            at = inner + int(len);
        }
        pending_ = bytes.mid(at);
        return words;
    }

    static QString Word(const Vl::Wire::SettingsMessage& m) {
        uint8_t key;
        uint32_t value;
        switch (m.selector) {
        case Vl::Wire::kSettingsFrame:
            if (m.payload.size() == 7 && Vl::Wire::DecodeSerialFrame(m.payload.data(), 7, &key, &value))
                return QStringLiteral("%1=%2").arg(key).arg(value);
            return QStringLiteral("?");
        case Vl::Wire::kSettingsFileData:
            return QStringLiteral("d%1").arg(m.payload.size());
        default:
            if (m.U32At(0, &value) && m.payload.size() == 4)
                return QStringLiteral("c%1:%2").arg(m.command).arg(value);
            return m.payload.empty() ? QStringLiteral("c%1").arg(m.command) : QStringLiteral("?");
        }
    }

private:
    bool multiplex_;
    bool ok_ = false;
    int fds_[2] = {-1, -1};
    QByteArray raw_, pending_;
};

// Answers the wizard's questions from a script and keeps what was asked:
// "Title: text" for a message, "save: folder" for a file name.
class Answers {
public:
    Answers() {
        previous_ = Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& r) {
            Vl::VDialogs::Answer a;
            if (r.kind == Vl::VDialogs::Request::kSaveFile) {
                asked << QStringLiteral("save: ") + r.text;
                a.path = save_path;
                return a;
            }
            asked << r.title + QStringLiteral(": ") + r.text;
            if (!buttons.isEmpty())
                a.button = buttons.takeFirst();
            else
                a.button = (r.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            return a;
        });
    }
    ~Answers() { Vl::VDialogs::SetHandler(previous_); }

    QStringList asked;
    // Answers to the next questions in turn; after them Yes or OK.
    QList<QMessageBox::StandardButton> buttons;
    QString save_path;

private:
    Vl::VDialogs::Handler previous_;
};

}  // namespace WizardTest
