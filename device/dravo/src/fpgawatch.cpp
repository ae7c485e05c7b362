/*
 * Polls the FPGA's status from a timer and, when its configuration is gone, loads the image again
 * and runs the settings script. Each tick calls Check(), which goes on to RestartFpga() only after
 * the loader has accepted the start request. A step that fails ends the attempt; nothing is
 * remembered, so the next tick decides afresh from the status.
 */
#include "fpgawatch.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/fpgaloader.h"
#include "vl/time/vclock.h"
#include "vl/wire/fpgaimage.h"

#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace Vl {

VFpgaWatch::VFpgaWatch(std::unique_ptr<Card::VFpgaLoader> loader, Card::VCommandRunner* runner, VClock* clock,
                       QObject* parent)
    : QObject(parent), loader_(std::move(loader)), runner_(runner), timer_(clock->NewTimer(this)) {
    const int fd = loader_->Open();
    if (fd < 0)
        std::printf(">> open: '%s' error %d\n", Card::VFpgaLoader::kDevicePath, fd);
    connect(timer_, &VClockTimer::Timeout, this, &VFpgaWatch::Check);
    timer_->Start(kIntervalMs);
}

VFpgaWatch::~VFpgaWatch() = default;

void VFpgaWatch::Check() {
    if (!loader_->IsOpen())
        return;
    uint8_t status = 0;
    // A status that cannot be read counts as no loss. Only bit 0 matters: 0 or 2 leads to a
    // reload, 1 or 3 does not.
    if (!loader_->ReadStatus(&status) || (status & 1))
        return;
    if (!loader_->Start())
        std::perror("ioctl->EP4CE6_IOC_START:");
    else
        RestartFpga();
}

bool VFpgaWatch::RestartFpga() {
    std::printf("begine to RestartFpga!!!\n");
    const std::string path = Card::VCardRoot::Path("/boot/fpga.img");
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(">> open fpga image fail:");
        return false;
    }
    uint8_t raw[Wire::kFpgaImageHeaderLength];
    size_t got = 0;
    // read() may deliver the header in pieces. At the end of the file or on an error got stays
    // short, and Decode() is told how many bytes are there.
    while (got < sizeof raw) {
        const ssize_t n = ::read(fd, raw + got, sizeof raw - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    Wire::FpgaImageHeader header;
    if (!Wire::FpgaImageHeader::Decode(raw, got, &header)) {
        std::printf(">> FPGA image header short\n");
        ::close(fd);
        return false;
    }
    std::printf(">> FPGA: id %d, %02d.%04d, len %d\n", header.id, header.major, header.minor,
                int(header.length));
    // The descriptor now stands right behind the header, where the copy has to begin.
    const bool loaded = Card::CopyFpgaImage(fd, header.length, loader_.get());
    ::close(fd);
    if (!loaded) {
        // A half-written FPGA must not get the display settings on top.
        std::printf(">> FPGA reload failed, settings not applied\n");
        return false;
    }
    runner_->Run({Card::VCardRoot::Path("/home/root/dravo/write_setting.sh")});
    emit Reloaded();
    return true;
}

}  // namespace Vl
