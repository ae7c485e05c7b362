// Ends the editor the orderly way when the system or a terminal asks it to
// (SIGTERM, SIGINT, SIGHUP): every piece of background work is cancelled and
// every process group the editor started is killed, as Cancel does, before
// the event loops return. The converters lead groups of their own, so a
// signal sent to the editor's group never reaches them by itself. A signal
// ignored when the editor started stays ignored.
#pragma once

#include <QObject>

class QSocketNotifier;

class VStopSignals : public QObject {
    Q_OBJECT
public:
    // Once per process, after the application object is made. A second
    // stop signal, while the first one's stop is still under way, ends the
    // process outright, with 128 + that signal, once it has killed every
    // process group the editor started. Of two signals sent close together,
    // the one whose handler runs second is that signal, which need not be
    // the one sent second: each may be handled on a thread of its own.
    static void Install();
    // The signal that stopped the editor; 0 while none came.
    static int Received();
    // What a shell reports for a program a signal ended: 128 + the signal.
    static int ExitStatus() { return 128 + Received(); }

private:
    explicit VStopSignals(int read_fd);
    void ReadSignal();

    int read_fd_;
    QSocketNotifier* notifier_;
};
