// The player's watch over the display hardware's FPGA: once a second it
// reads the loader's status, and when the FPGA has lost its configuration it
// loads "/boot/fpga.img" again and re-applies the display settings.
#pragma once

#include <QObject>

#include <memory>

namespace Vl {

class VClock;
class VClockTimer;

namespace Card {
class VCommandRunner;
class VFpgaLoader;
}  // namespace Card

class VFpgaWatch : public QObject {
    Q_OBJECT

public:
    static constexpr int kIntervalMs = 1000;

    // Opens the loader once; when that fails the watch stays idle for good.
    // The settings script runs through runner.
    VFpgaWatch(std::unique_ptr<Card::VFpgaLoader> loader, Card::VCommandRunner* runner, VClock* clock,
               QObject* parent = nullptr);
    ~VFpgaWatch() override;

    // One look at the status, reloading when bit 0 is clear.
    void Check();
    // Copies the image into the loader, then runs the settings script.
    // False when the image is missing, short, or the copy failed; the
    // settings are then left alone.
    bool RestartFpga();

signals:
    // A reload went through: the display settings are on the FPGA again.
    void Reloaded();

private:
    std::unique_ptr<Card::VFpgaLoader> loader_;
    Card::VCommandRunner* runner_;
    VClockTimer* timer_ = nullptr;
};

}  // namespace Vl
