#include "tick.h"

#include "vplay.h"

#include "vl/card/log.h"
#include "vl/card/tickchannel.h"
#include "vl/wire/tick.h"

#include <QCoreApplication>
#include <QDebug>
#include <QSocketNotifier>

#include <cstring>
#include <sys/socket.h>

namespace Vl {

namespace {

VTick* g_tick = nullptr;

}  // namespace

VTick* VTick::instance() {
    if (!g_tick) {
        g_tick = new VTick;
        // Its thread runs an event loop of Qt's, which must not outlive
        // what exit frees: it ends as the application object goes.
        qAddPostRoutine([] {
            delete g_tick;
            g_tick = nullptr;
        });
    }
    return g_tick;
}

VTick::VTick() {
    Card::LogEnterBlock(__FILE__, __func__, __LINE__);
    Init();
    // The thread itself only runs an empty event loop; the socket is served
    // by the thread that made this object.
    start(QThread::TimeCriticalPriority);
    Card::LogEnterBlock(__FILE__, __func__, __LINE__);
}

VTick::~VTick() {
    if (notifier_)
        Card::CloseTickSocket(int(notifier_->socket()));
    quit();
    wait();
}

void VTick::Init() {
    std::memset(buffer_, 0, sizeof buffer_);
    // A socket that failed to open never becomes readable: no signals then.
    const int fd = Card::OpenTickSocket();
    if (fd < 0)
        return;
    notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    notifier_->setEnabled(true);
    connect(notifier_, SIGNAL(activated(int)), this, SLOT(TimerNotifier(int)));
}

void VTick::TimerNotifier(int fd) {
    std::memset(buffer_, 0, sizeof buffer_);
    const ssize_t n = ::recv(fd, buffer_, Wire::kTickReadLimit, 0);
    Wire::TickMessage message;
    if (n <= 0 || !Wire::TickMessage::Decode(reinterpret_cast<const uint8_t*>(buffer_), size_t(n), &message))
        return;
    if (message.value != 1)
        return;
    const int32_t code = message.code;
    if (code == Wire::kTickCodeDisplay) {
        QThread::msleep(10);
        if (VPlay::instance()->state() == EN_Play)
            emit tick();
        emit sys_tick();
    } else if (code == Wire::kTickCodeTestKey) {
        qDebug(">>>>>>>>>>>>>>>>>>run testcard\n");
        emit ScreenTest();
    }
}

}  // namespace Vl
