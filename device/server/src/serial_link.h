// The serial link to the display hardware, and the object that also holds
// the settings session (sub-type 1).
#pragma once

#include <csignal>
#include <cstdint>
#include <string>

#include "server.h"

class VSerial {
public:
    static VSerial& GetInstance();
    bool Open(const std::string& path);
    // speed in baud, data bits, parity 'n'/'o'/'e', stop bits; 0 or -1.
    int SetCommConfig(int speed, int bits, char parity, int stop);
    int Write(const uint8_t* bytes, int length);
    int fd() const { return fd_; }

private:
    int fd_ = -1;
    std::string path_;
};

class VSerialThread {
public:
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
    int DisposePacket(SocketSession* session);
    void LogOut();

    int luminance_limit() const { return limit_; }
    int luminance_value() const { return value_; }

private:
    void SendFrame(uint32_t command, uint32_t value);

    std::string name_;
    int limit_ = 1;
    int value_ = 1;
    int percent_ = 100;
};

extern VSerialThread* g_serial;

// Writes the boot copy of setting.ss from the working copy.
void CopySettingToBoot(bool computeLimit);
// The three fixed slots of the boot copy; outputs change only where read.
void GetScreenPara(int& width, int& height, int& luminance);
