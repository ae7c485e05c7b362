/*
 * Turns the player's messages into serial writes, USB stick state, a takeover of the settings file
 * or a restart, and sends the server's own notices to the first bound player session. File work is
 * handed to RunOnDisk: AdoptStickSettingFile runs on the disk thread, and its result comes back to
 * SettingFileAdopted on the loop, where the sessions and the serial link are touched. A restart
 * queues behind that disk work. No message ends the player's session.
 */
#include "player_link.h"

#include <unistd.h>

#include <cstdio>
#include <cstring>

#include "discovery.h"
#include "disk_worker.h"
#include "reboot_plan.h"
#include "serial_link.h"
#include "session.h"
#include "system_env.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"

using namespace Vl::Wire;
using Vl::Card::VCardRoot;

namespace {

const char kStickSetting[] = "/home/root/setting.ss";
const char kWorkingSetting[] = "/home/root/dravo_data/setting.ss";
const char kBootSetting[] = "/boot/setting.ss";

// True when the stick's settings file differs from the boot copy in
// anything but the screen size and the two luminance records.
bool SettingFilesDiffer() {
    // A file that cannot be read counts as a difference, so a missing boot copy leads to an
    // adoption instead of a skip.
    std::string a, b;
    if (!Vl::Card::ReadWholeFile(VCardRoot::Path(kStickSetting), &a) ||
        !Vl::Card::ReadWholeFile(VCardRoot::Path(kBootSetting), &b))
        return true;
    return !SettingFilesMatch(reinterpret_cast<const uint8_t*>(a.data()), a.size(),
                              reinterpret_cast<const uint8_t*>(b.data()), b.size());
}

// The stick's settings file becomes the working one and the boot copy, on
// the disk thread; false when there was nothing to take over.
bool AdoptStickSettingFile(Vl::Card::VCommandRunner& commands, int driverKind) {
    if (!SettingFilesDiffer()) {
        VL_LOG("setting.ss file not has been to update.");
        return false;
    }
    VL_LOG(
        "cp /home/root/setting.ss /home/root/dravo_data/setting.ss; cp /home/root/setting.ss "
        "/boot/setting.ss; sync");
    std::string data;
    if (Vl::Card::ReadWholeFile(VCardRoot::Path(kStickSetting), &data))
        Vl::Card::WriteFileAtomic(VCardRoot::Path(kWorkingSetting), data);
    CopySettingToBoot(commands, driverKind);
    return true;
}

// Runs on the loop after the disk job: the screen size is fetched again for the device record
// before the settings go out over the serial link, if there is one.
void SettingFileAdopted(VServerContext& ctx) {
    int width = 0, height = 0;
    getScreenSize(&width, &height);
    ctx.device.setScreenSize(width, height);
    if (ctx.serial)
        ctx.serial->WriteSettingToSerial();
    // The settings session that was open works on the old file: end it.
    for (SocketSession* s : ctx.sessions) {
        if (s->subType == kSubTypeSettings && s->bound()) {
            // The descriptor is closed and set to -1 at once, so that nothing still holding this
            // session can use a number the system may give to another file.
            if (s->fd != -1)
                close(s->fd);
            s->fd = -1;
            MarkClosing(*s, "the setting file was replaced");
            VL_LOG("-------------------------------");
            // Leaving here ends one settings session at most, and the loop does not step on
            // through ctx.sessions after MarkClosing.
            return;
        }
    }
}

void UpdateSettingFile(VServerContext& ctx) {
    // Read on the loop, so the disk job carries a plain number and leaves ctx.serial alone; -1
    // means there is no serial link. The context itself must outlive the job, which refers to it.
    const int kind = ctx.serial ? ctx.serial->driver_kind() : -1;
    RunOnDisk(
        ctx.disk.get(), [kind, &commands = ctx.commands] { return AdoptStickSettingFile(commands, kind); },
        [&ctx](bool adopted) {
            if (adopted)
                SettingFileAdopted(ctx);
        });
}

}  // namespace

// The search stops at the first bound player session. Without one the message is dropped and
// nothing is logged; a message that QueueSend did not take is logged with length -1.
void SendMessageToDravo(VServerContext& ctx, const void* data, int length) {
    for (SocketSession* s : ctx.sessions) {
        if (s->subType != kSubTypePlayer || !s->bound())
            continue;
        bool queued = QueueSend(*s, data, size_t(length));
        VL_LOG("send message to dravo: %d, fd: %d\n", queued ? length : -1, s->fd);
        return;
    }
}

void TellPlayerReceiveEnd(VServerContext& ctx, bool stick) {
    SendMessageToDravo(
        ctx, DravoMessage::WithValue(SD_CMD_RECV_END, stick ? kReceivedOnStick : kReceivedInFlash).Encode());
    VL_LOG("send message to dravo, SD_CMD_RECV_END: %d\n", int(SD_CMD_RECV_END));
}

// The flag is inverted on its way out: 0 is sent as 1, anything else as 0.
void SmartSettingFlag(VServerContext& ctx, unsigned flag) {
    SendMessageToDravo(ctx, DravoMessage::WithValue(EN_SmartSettingState, flag == 0 ? 1 : 0).Encode());
}

void NetworkError(VServerContext& ctx) {
    SendMessageToDravo(ctx, DravoMessage::Short(EN_NetworkAbnormal).Encode());
}

// Inverts the flag in the same way as SmartSettingFlag.
void PaintSlantLine(VServerContext& ctx, unsigned flag) {
    SendMessageToDravo(ctx, DravoMessage::WithValue(EN_SmartSettingDrawLine, flag == 0 ? 1 : 0).Encode());
}

SessionResult DisposeDravoMessage(VServerContext& ctx, SocketSession& session) {
    DravoMessage m;
    if (!DravoMessage::Decode(reinterpret_cast<const uint8_t*>(session.data()), size_t(session.remain), &m))
        return SessionResult::kKeep;
    // Codes that need a value are ignored when they arrive in the short form, because m.value
    // would then mean nothing.
    const bool withValue = m.length == kDravoLongLength;
    switch (m.code) {
    case EN_ScreenSize:
        if (withValue && ctx.serial) {
            VL_LOG("[---ctx.serial change screen size: %u.---]\n", m.value);
            ctx.serial->WriteSerial(3, m.value);
        }
        break;
    case EN_Luminance:
        if (withValue && ctx.serial)
            ctx.serial->WriteSerial(254, m.value);
        break;
    case EN_UpdateSettingFile:
        UpdateSettingFile(ctx);
        break;
    case EN_UsbDevStateChang:
        if (!withValue)
            break;
        // Just the value 1 counts as a mounted stick; any other value clears the flag and the
        // size.
        if (m.value == 1) {
            ctx.status.uDiskSize = CheckIsUDiskCard(ctx.backends);
            // A stick that is too small or full is no target for programs.
            ctx.status.uDiskConnectFlag = ctx.status.uDiskSize != 0;
            VL_LOG("usb mount.");
        } else {
            ctx.status.uDiskConnectFlag = 0;
            ctx.status.uDiskSize = 0;
            VL_LOG("usb remove.");
        }
        ctx.device.setUDiskSize(ctx.status.uDiskSize);
        break;
    case EN_PowerState:
        if (!withValue || !ctx.serial)
            break;
        // The sense is reversed towards the FPGA: a nonzero value means screen off and writes 0,
        // while 0 writes 1.
        if (m.value != 0) {
            VL_LOG("scrren off");
            ctx.serial->WriteFPGAState(2, 0);
        } else {
            VL_LOG("scrren on");
            ctx.serial->WriteFPGAState(2, 1);
        }
        break;
    case EN_RebootDevice:
        // The mark in the boot copy must not be overwritten by a copy still
        // on its way to the disk.
        RunAfterDisk(ctx.disk.get(), [&commands = ctx.commands] { Reboot(commands); });
        break;
    default:
        break;  // codes meant for the player, and unknown codes
    }
    return SessionResult::kKeep;
}
