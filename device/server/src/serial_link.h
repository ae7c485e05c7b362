// The serial link to the display hardware. The same object serves the
// settings session (sub-type 1, settings.cpp).
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "server.h"

namespace Vl {
namespace Card {
class VSerialPort;
}
}  // namespace Vl

class VSerialThread {
public:
    // Writes to port; device gets the screen size when it changes.
    VSerialThread(Vl::Card::VSerialPort& port, Vl::Wire::VDevice& device) : port_(port), device_(device) {}

    void set_serial_name(const std::string& card_path) { name_ = card_path; }
    // Opens and configures the port, loads the luminance values and uploads
    // the settings file; false when the port cannot be used.
    bool Init();

    void WriteSerial(uint32_t command, uint32_t value);
    void WriteFPGAState(uint32_t command, uint32_t value);
    void WriteSettingToSerial();
    void RTSaveSerialPara(uint32_t command, uint32_t value);
    int ComputeMaxLuminance();
    // Called by the loop at the start of every pass: acts on a SIGUSR1 that
    // arrived since.
    void HandlePendingSignal();

    // The settings session.
    void LogIn();
    SessionResult DisposePacket(SocketSession& session);
    void LogOut();

    int luminance_limit() const { return limit_; }
    int luminance_value() const { return value_; }

private:
    void SendFrame(uint32_t command, uint32_t value);

    Vl::Card::VSerialPort& port_;
    Vl::Wire::VDevice& device_;
    std::string name_;
    int limit_ = 1;
    int value_ = 1;
    int percent_ = 100;
};

// Writes the boot copy of setting.ss from the working copy; with
// computeLimit the luminance limit comes from serial.
void CopySettingToBoot(VSerialThread* serial, bool computeLimit);
// Screen size and luminance from their fixed places in the boot copy; an
// output is left alone when the file does not hold it.
void GetScreenPara(int& width, int& height, int& luminance);
