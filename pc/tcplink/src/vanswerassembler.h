// Puts one answer of the card together from the pieces the socket delivers.
//
// The card writes every answer raw: a settings message ({count, ...}, count
// + 1 bytes) for all operations but the brightness-file read, whose answer is
// a u32 length and that many bytes. Bytes after the answer, or while nothing
// is expected, are not part of any answer and are dropped.
#pragma once

#include <QByteArray>

class VAnswerAssembler {
public:
    enum Kind { kNothing, kMessage, kFile };
    enum State {
        kNeedMore,
        kComplete,
        kFailed,       // a file longer than allowed
        kMaybeNoFile,  // exactly two zero bytes so far: a card without a file stops here
    };

    explicit VAnswerAssembler(int max_file) : max_file_(max_file) {}

    // Expects one answer of this kind; forgets what came before.
    void Start(Kind kind);
    State Feed(const char* data, int n);
    State Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }

    State state() const { return state_; }
    // The whole message, or the file's bytes without the length.
    const QByteArray& answer() const { return answer_; }
    qint64 dropped() const { return dropped_; }

private:
    int max_file_;
    Kind kind_ = kNothing;
    State state_ = kNeedMore;
    QByteArray buffer_;
    QByteArray answer_;
    qint64 dropped_ = 0;
};
