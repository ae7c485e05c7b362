// What the player's fuzz targets share: no log output, and a failed check
// that says what it saw.
#pragma once

#include <QString>
#include <QtGlobal>

#include <cstdio>
#include <cstdlib>

namespace FuzzCheck {

inline void Quiet(QtMsgType, const QMessageLogContext&, const QString&) {}

// Installs Quiet once; call at the start of every input.
inline void Silence() {
    static const bool done = (qInstallMessageHandler(Quiet), true);
    (void)done;
}

[[noreturn]] inline void Fail(const char* what, int value) {
    std::fprintf(stderr, "%s: %d\n", what, value);
    std::abort();
}

}  // namespace FuzzCheck
