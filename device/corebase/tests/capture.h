// Captures what the code under test prints: standard output (the card
// programs' plain lines) and Qt log messages.
#pragma once

#include <QByteArray>
#include <QStringList>
#include <QTemporaryFile>
#include <QtGlobal>

#include <cstdio>
#include <unistd.h>

// Standard output goes to a temporary file while the object lives.
class StdoutCapture {
public:
    StdoutCapture() {
        file_.open();
        std::fflush(stdout);
        saved_ = ::dup(STDOUT_FILENO);
        ::dup2(file_.handle(), STDOUT_FILENO);
    }
    ~StdoutCapture() { restore(); }
    // Restores standard output and returns what was printed.
    QByteArray take() {
        restore();
        file_.seek(0);
        return file_.readAll();
    }

private:
    void restore() {
        if (saved_ < 0)
            return;
        std::fflush(stdout);
        ::dup2(saved_, STDOUT_FILENO);
        ::close(saved_);
        saved_ = -1;
    }
    QTemporaryFile file_;
    int saved_ = -1;
};

// Qt messages (qDebug, qWarning...) are collected while the object lives.
class MessageCapture {
public:
    MessageCapture() {
        current_ = this;
        previous_ = qInstallMessageHandler(&MessageCapture::handle);
    }
    ~MessageCapture() {
        qInstallMessageHandler(previous_);
        current_ = nullptr;
    }
    const QStringList& messages() const { return messages_; }
    bool contains(const QString& text) const {
        for (const QString& m : messages_)
            if (m.contains(text))
                return true;
        return false;
    }

private:
    static void handle(QtMsgType, const QMessageLogContext&, const QString& msg) {
        if (current_)
            current_->messages_ << msg;
    }
    static inline MessageCapture* current_ = nullptr;
    QtMessageHandler previous_ = nullptr;
    QStringList messages_;
};
