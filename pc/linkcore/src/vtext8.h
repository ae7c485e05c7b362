// The system's 8-bit text encoding, used for the names that travel in
// fixed 8-bit fields. One explicit codec object: nothing here changes Qt's
// process-wide codecs.
#pragma once

#include <QTextCodec>

inline QTextCodec* Text8Codec() {
    static QTextCodec* const codec = QTextCodec::codecForLocale();
    return codec;
}
