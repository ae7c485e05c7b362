// The kernel's display tick and the board's test key as Qt signals. The
// messages come from the platform's tick source; their layout is in
// "vl/wire/tick.h".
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

    // Subscribes to the tick source; a failure leaves the signals silent.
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

    QSocketNotifier* notifier_ = nullptr;
    char buffer_[144];
};

}  // namespace Vl
