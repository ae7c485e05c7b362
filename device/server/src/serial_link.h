// The serial link to the display hardware. The same object serves the
// settings session (sub-type 1, settings.cpp).
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>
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
    void RTSaveSerialPara(uint32_t command, uint32_t value);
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

    // One refresh test of the limit search (kinds as the FPGA reports them).
    enum class Refresh { kPass, kFail };
    static Refresh ComputeRefresh(uint32_t kind, uint32_t t, uint32_t w, uint32_t h, uint32_t s, uint32_t n,
                                  uint32_t e, uint32_t f, uint32_t g, uint32_t index);

private:
    // A file being received: written to a temporary file beside its target
    // and renamed over it only when it is complete.
    struct Upload {
        FILE* file = nullptr;
        std::string temp;
        std::string target;
        const SocketSession* owner = nullptr;
        size_t size = 0;
        bool open() const { return file != nullptr; }
    };

    void SendFrame(uint32_t command, uint32_t value);
    void LoadLuminance(bool rangeOnFailure);
    void RefreshScreenSize();

    void HandleCommand(VServerContext& ctx, SocketSession& s, uint32_t command, const uint8_t* payload,
                       size_t len);
    void HandleFileBlock(VServerContext& ctx, SocketSession& s, uint32_t command, const uint8_t* payload,
                         size_t len);
    void SaveUpload(bool inPlace);
    void OpenSettingUpload(const SocketSession* owner, bool empty);
    void CloseSettingUpload();
    static void Discard(Upload& u);

    Vl::Card::VSerialPort& port_;
    Vl::Wire::VDevice& device_;
    std::string name_;
    int limit_ = 1;
    int value_ = 1;
    int percent_ = 100;

    // Settings-session state, shared by every settings session.
    Upload setting_;  // setting.ss.bak
    Upload luminance_;
    Upload logo_;
    bool realTimeSave_ = false;
    bool flashTarget_ = true;
};

// Writes the boot copy of setting.ss from the working copy; with
// computeLimit the luminance limit comes from serial.
void CopySettingToBoot(VSerialThread* serial, bool computeLimit);
// Screen size and luminance from their fixed places in the boot copy; an
// output is left alone when the file does not hold it.
void GetScreenPara(int& width, int& height, int& luminance);
