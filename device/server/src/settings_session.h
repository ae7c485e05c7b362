// The settings session (sub-type 1): display-hardware parameters, name and
// ID, clock, luminance, the brightness table, the boot logo and the reboot
// plan. One object serves every settings session; its upload buffers and
// flags are shared by them. Each command is one entry of a table: its code,
// its log line, the least payload it needs and its handler. What waits on
// the disk (a file stored, a saved parameter, the boot copy) runs on the
// disk worker with the asking session held: its answer and its next
// messages follow once the disk is done, while the loop serves the others.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "server.h"
#include "vl/wire/settings.h"

class VSerialThread;

class VSettingsSession {
public:
    // Frames and the working file go through link; device gets the screen
    // size, the name, the ID and the model type.
    VSettingsSession(VSerialThread& link, Vl::Wire::VDevice& device) : link_(link), device_(device) {}
    ~VSettingsSession();
    VSettingsSession(const VSettingsSession&) = delete;
    VSettingsSession& operator=(const VSettingsSession&) = delete;

    void LogIn();
    SessionResult DisposePacket(VServerContext& ctx, SocketSession& session);
    // Drops what this session left half-sent and gives the hardware the
    // working file again.
    void LogOut(const SocketSession& session);

private:
    // A file being received: written to a temporary file beside its target
    // and renamed over it only when it is complete.
    struct Upload {
        FILE* file = nullptr;
        std::string temp;
        std::string target;
        const SocketSession* owner = nullptr;
        size_t size = 0;
        bool storing = false;  // its end waits on the disk: no new one opens meanwhile
        bool open() const { return file != nullptr; }
    };

    // One command as the handlers see it.
    struct Request {
        VServerContext& ctx;
        SocketSession& session;
        const Vl::Wire::SettingsMessage& message;
        uint32_t command;
        const uint8_t* payload;
        size_t length;
    };
    using Handler = SessionResult (VSettingsSession::*)(const Request&);
    struct Command {
        uint32_t code;
        const char* log;  // logged before the handler runs; null for none
        size_t minPayload;
        Handler handler;
    };
    static const Command kCommands[];

    void PassFrame(SocketSession& session, const std::vector<uint8_t>& frame);
    void AppendUpload(const SocketSession& session, const std::vector<uint8_t>& data);
    SessionResult RunCommand(VServerContext& ctx, SocketSession& session, const Vl::Wire::SettingsMessage& m);

    SessionResult End(const Request& r);
    SessionResult UploadStart(const Request& r);
    SessionResult RealTimeSaveOn(const Request& r);
    SessionResult RealTimeSaveOff(const Request& r);
    SessionResult ReadParameters(const Request& r);
    SessionResult SaveUpload(const Request& r);
    SessionResult SaveUploadInPlace(const Request& r);
    SessionResult DiscardUpload(const Request& r);
    SessionResult ReadLuminance(const Request& r);
    SessionResult DumpSettingFile(const Request& r);
    SessionResult RevertHardware(const Request& r);
    SessionResult DeviceName(const Request& r);
    SessionResult SetClock(const Request& r);
    SessionResult LuminancePercent(const Request& r);
    SessionResult FileBlock(const Request& r);
    SessionResult ReadClock(const Request& r);
    SessionResult ScreenTest(const Request& r);
    SessionResult RemoveBootLogo(const Request& r);
    SessionResult DeviceId(const Request& r);
    SessionResult SlantLine(const Request& r);
    SessionResult AdoptStickSetting(const Request& r);
    SessionResult ReadLuminanceFile(const Request& r);
    SessionResult SmartSettingOff(const Request& r);
    SessionResult SmartSettingOn(const Request& r);
    SessionResult ReadRebootPlan(const Request& r);
    SessionResult WriteRebootPlan(const Request& r);

    // Holds session: its messages wait until the returned function runs,
    // which gives the session back, or null when it ended meanwhile.
    std::function<SocketSession*()> Hold(SocketSession& session);
    // job on the disk worker with session held; then on the loop.
    using AfterSave = std::function<void(SocketSession* session, bool ok)>;
    void Save(SocketSession& session, std::function<bool()> job, AfterSave then);
    // fn once the saves posted so far are on disk (at once when none
    // waits); the session is held meanwhile.
    void AfterSaves(SocketSession& session, std::function<void(SocketSession&)> fn);

    // The name or ID file replaced by text; the record follows once it is on disk.
    void SaveIdentity(SocketSession& session, const char* cardPath, const std::string& text,
                      void (Vl::Wire::VDevice::*set)(const char*));
    void StoreUpload(SocketSession& session, bool inPlace);
    bool OpenFileBlockTarget(Upload& u, bool brightness, const SocketSession& session);
    void FinishFileBlock(const Request& r, Upload& u, bool brightness);
    void OpenSettingUpload(const SocketSession* owner, bool empty);
    void CloseSettingUpload();
    static void Discard(Upload& u);

    VSerialThread& link_;
    Vl::Wire::VDevice& device_;
    Upload setting_;  // setting.ss.bak
    Upload luminance_;
    Upload logo_;
    std::map<const SocketSession*, uint64_t> held_;  // sessions that wait on the disk, by ticket
    uint64_t tickets_ = 0;
    bool realTimeSave_ = false;
    bool flashTarget_ = true;
};
