// The kernel's display tick and the board's test key as Qt signals.
//
// The driver multicasts short netlink messages (protocol 28, group 1):
//   offset 0..15  netlink header (not examined)
//   offset 16     s32 code: 98 display tick, 97 test key
//   offset 20     s32 value: 1 = the event happened, anything else is ignored
// Bytes after offset 24 are ignored; at most 128 bytes of a datagram are read.
#pragma once

#include <QThread>

class QSocketNotifier;

namespace Vl {

class VTick : public QThread {
    Q_OBJECT

public:
    // The first call opens the socket and starts the (idle) thread. The
    // signals are emitted in the thread that made the first call.
    static VTick* instance();

    // Opens and binds the socket and sets up its read notifier.
    void Init();

signals:
    // A display tick while the play controller plays.
    void tick();
    // The board's test key.
    void ScreenTest();
    // Every display tick.
    void sys_tick();

public slots:
    // Reads and dispatches one message.
    void TimerNotifier(int fd);

private:
    VTick();
    ~VTick() override;

    static constexpr int kReadSize = 128;

    QSocketNotifier* notifier_ = nullptr;
    char buffer_[144];
};

}  // namespace Vl
