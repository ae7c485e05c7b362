// The serial link to the display hardware: the settings file uploaded as
// frames, single parameters passed through and saved, the luminance frames,
// and serial.ini on SIGUSR1. The settings session (settings_session.h)
// belongs to it and is reached through it.
#pragma once

#include <csignal>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "server.h"

namespace Vl {
namespace Card {
class VCommandRunner;
class VSerialPort;
}  // namespace Card
}  // namespace Vl

class VDiskWorker;
class VSettingsSession;

class VSerialThread {
public:
    // Writes to port; device gets the screen size when it changes. Saves
    // into setting.ss and its boot copy wait on the disk: they run on disk,
    // or at once without one.
    VSerialThread(Vl::Card::VSerialPort& port, Vl::Wire::VDevice& device, VDiskWorker* disk,
                  Vl::Card::VCommandRunner& commands);
    ~VSerialThread();
    VSerialThread(const VSerialThread&) = delete;
    VSerialThread& operator=(const VSerialThread&) = delete;

    void set_serial_name(const std::string& card_path) { name_ = card_path; }
    // Opens and configures the port, loads the luminance values and uploads
    // the settings file; false when the port cannot be used.
    bool Init();

    void WriteSerial(uint32_t command, uint32_t value);
    void WriteFPGAState(uint32_t command, uint32_t value);
    void WriteSettingToSerial();
    // Saves value into its record of the working setting.ss and makes the
    // boot copy again, on the disk worker; a new screen size brings a new
    // luminance limit too. then runs on the loop once it is on disk.
    void RTSaveSerialPara(uint32_t command, uint32_t value, std::function<void()> then = nullptr);
    // The boot copy made again on the disk worker, with the limit computed
    // for this card's driver or the working file's own; then follows.
    void CopyToBoot(bool computeLimit, std::function<void()> then = nullptr);
    // fn once every save posted so far is on disk.
    void AfterDisk(std::function<void()> fn);
    VDiskWorker* disk() const { return disk_; }
    Vl::Card::VCommandRunner& commands() const { return commands_; }
    // The FPGA's driver kind, one input of the luminance limit.
    int driver_kind() const;
    // A frame as it came from a PC, written unchanged (7 bytes).
    void PassThrough(const uint8_t* frame);
    // Stores the percent (1..100; others become 100) and sends its frames.
    void SetLuminancePercent(int percent);
    // Limit and value from the working file again (after a new file).
    void ReloadLuminance() { LoadLuminance(true); }
    // The largest luminance (0..1000) that keeps the screen refreshing at
    // 100 Hz or more, from the working setting.ss and the FPGA's driver kind.
    int ComputeMaxLuminance();
    // Called by the loop at the start of every pass: acts on a SIGUSR1 that
    // arrived since.
    void HandlePendingSignal();

    // The settings session.
    void LogIn();
    SessionResult DisposePacket(VServerContext& ctx, SocketSession& session);
    void LogOut(const SocketSession& session);

    int luminance_limit() const { return limit_; }
    int luminance_value() const { return value_; }
    int luminance_percent() const { return percent_; }

private:
    void SendFrame(uint32_t command, uint32_t value);
    void LoadLuminance(bool rangeOnFailure);

    Vl::Card::VSerialPort& port_;
    Vl::Wire::VDevice& device_;
    VDiskWorker* disk_;
    Vl::Card::VCommandRunner& commands_;
    std::unique_ptr<VSettingsSession> settings_;
    std::string name_;
    int limit_ = 1;
    int value_ = 1;
    int percent_ = 100;
};

// Writes the boot copy of setting.ss from the working copy and syncs: the
// luminance limit is computed for driverKind, or taken from the working
// file when driverKind is negative. It waits on the disk: off the loop.
void CopySettingToBoot(Vl::Card::VCommandRunner& commands, int driverKind);
// The luminance limit the working setting.ss allows with driverKind; 0 when
// its inputs are missing or out of range.
int WorkingFileLimit(int driverKind);
// Screen size and luminance from their fixed places in the boot copy; an
// output is left alone when the file does not hold it.
void GetScreenPara(int& width, int& height, int& luminance);
// The device record's screen size from the boot copy (128 x 128 without one).
void RefreshScreenSize(Vl::Wire::VDevice& device);
