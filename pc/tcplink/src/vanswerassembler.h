// Puts one answer of the card together from the pieces the socket delivers.
//
// The card writes its answers raw, each in a form of its own: a settings
// message ({n, ...}, n + 1 bytes), the brightness-file read (u32 length and
// that many bytes; a card without a file sends just 2 zeros), the
// fixed record blocks of commands 4 and 8, and the settings-file dump of
// command 9. Bytes after the answer, or while nothing is expected, belong
// to no answer and are dropped.
#pragma once

#include "tcplink_global.h"

#include <QByteArray>

class TCPLINK_EXPORT VAnswerAssembler {
public:
    enum Kind { kNothing, kMessage, kFile, kParameterBlock, kLuminanceBlock, kDump };
    enum State {
        kNeedMore,
        kComplete,
        kFailed,       // longer than allowed
        kMaybeNoFile,  // a file read of exactly two zero bytes so far: a card without a file stops here
    };

    // max_answer: the longest answer taken (the longest file, for a file read).
    explicit VAnswerAssembler(int max_answer) : max_answer_(max_answer) {}

    // Expects one answer of this kind; forgets what came before.
    void Start(Kind kind);
    State Feed(const char* data, int n);
    State Feed(const QByteArray& bytes) { return Feed(bytes.constData(), bytes.size()); }

    State state() const { return state_; }
    // The whole answer as it came; for a file read only the file's bytes.
    const QByteArray& answer() const { return answer_; }
    qint64 dropped() const { return dropped_; }

private:
    // The answer's whole length as far as the bytes so far tell; 0 while
    // they do not tell yet.
    qint64 Needed() const;

    int max_answer_;
    Kind kind_ = kNothing;
    State state_ = kNeedMore;
    QByteArray buffer_;
    QByteArray answer_;
    qint64 dropped_ = 0;
};
