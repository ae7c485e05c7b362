#include "tick.h"

#include "vplay.h"

#include "vl/card/log.h"
#include "vl/card/tickchannel.h"

#include <QDebug>
#include <QSocketNotifier>

#include <cstring>
#include <sys/socket.h>

namespace Vl {

namespace {

int32_t ReadLe32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i)
        v = (v << 8) | uint8_t(p[i]);
    return int32_t(v);
}

}  // namespace

VTick* VTick::instance() {
    static VTick* tick = new VTick;
    return tick;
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
    const ssize_t n = ::recv(fd, buffer_, kReadSize, 0);
    if (n <= 0)
        return;
    // A short datagram leaves zeros behind it, so it reads as code 0.
    const int32_t code = ReadLe32(buffer_ + 16);
    const int32_t value = ReadLe32(buffer_ + 20);
    if (value != 1)
        return;
    if (code == Card::kTickCodeDisplay) {
        QThread::msleep(10);
        if (VPlay::instance()->state() == EN_Play)
            emit tick();
        emit sys_tick();
    } else if (code == Card::kTickCodeTestKey) {
        qDebug(">>>>>>>>>>>>>>>>>>run testcard\n");
        emit ScreenTest();
    }
}

}  // namespace Vl
