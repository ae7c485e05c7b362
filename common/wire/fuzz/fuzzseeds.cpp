// vl-fuzzseeds CHECKOUT LIST: writes a few well-formed inputs, built with the
// wire encoders, into the corpus folder of each fuzz target named in LIST
// (build-fuzz/fuzz-targets.txt), so that the fuzzers start from messages and
// files that get past the first checks. scripts/fuzz --update-corpus then
// keeps what adds coverage.
#include <sys/stat.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "vl/wire/wire.h"

using namespace Vl::Wire;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds byte strings for the fuzz targets in memory and stores each as a corpus file. main fills
// the target-to-folder map and the root from its arguments, then runs the four groups of seeds,
// which must come after the list is read. Each group composes an input from encoder output and
// hands it to Seed, which looks up the target's folder and drops the input if the target is not
// listed. Many inputs start with a selector byte or other prefix that belongs to the target rather
// than to the encoded message, so those prefixes must change together with the target's own
// parsing.
std::map<std::string, std::string> g_folders;
std::string g_root;
// Raised once for each Seed call whose target is listed, so a name missing from the list shows up
// only as a lower total.
int g_written = 0;

// Copies a container of another type, such as the std::array some encoders return, into Bytes so
// that it can stand in a Cat list.
template <typename C>
Bytes B(const C& c) {
    return Bytes(c.begin(), c.end());
}
// Goes by the string's length, so NULs inside a std::string survive. A bare literal is cut at its
// first NUL before it gets here.
Bytes T(const std::string& s) { return Bytes(s.begin(), s.end()); }
// Joins the parts with nothing between them. In a call, an inner {0} is one byte of value 0 and
// {3, 4} is two bytes, which is how selector bytes are put in front of messages.
Bytes Cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const Bytes& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}
// Low byte first: 0x0102 gives 02 01.
Bytes U16(uint16_t v) { return Bytes{uint8_t(v), uint8_t(v >> 8)}; }
// Eight bytes, lowest first: 1700000000000 is 0x18BCFE56800 and gives 00 68 E5 CF 8B 01 00 00.
Bytes U64(uint64_t v) {
    Bytes out(8);
    for (int i = 0; i < 8; ++i)
        out[i] = uint8_t(v >> (8 * i));
    return out;
}
// A piece of the device-files input: 16-bit length, then the bytes.
Bytes Piece(const Bytes& b) { return Cat({U16(uint16_t(b.size())), b}); }

// Stores one input as seed-NAME in the target's corpus folder. The name must be unique within the
// target, because a second seed of the same name replaces the first.
void Seed(const std::string& target, const std::string& name, const Bytes& bytes) {
    const auto it = g_folders.find(target);
    if (it == g_folders.end())
        return;
    // With the folder common/wire/fuzz, the plan seed of fuzz_wire_files ends up at
    // ROOT/common/wire/fuzz/corpus/fuzz_wire_files/seed-plan.
    const std::string dir = g_root + "/" + it->second + "/corpus/" + target;
    std::string cur;
    std::istringstream parts(dir);
    // mkdir makes one level at a time, so the path is built up as a/, a/b/, a/b/c/. Results are
    // ignored because most levels normally exist already; for an absolute path the first part is
    // empty and cur starts as "/".
    for (std::string part; std::getline(parts, part, '/');) {
        cur += part + "/";
        mkdir(cur.c_str(), 0755);
    }
    std::ofstream(dir + "/seed-" + name, std::ios::binary)
        .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    ++g_written;
}

// 13 characters, one less than kDeviceIdLength, with the model in the first two.
const char kId[] = "Z6-0000000001";

// One record per leading key, in the order of kSettingLeadingKeys. The screen size gets a real 128
// by 64 value; the others get three times their key, so that different keys carry different
// values.
SettingFile Setting() {
    SettingFile f;
    for (uint32_t key : kSettingLeadingKeys)
        f.records.push_back({key, key == kKeyScreenSize ? SettingScreenSizeValue(128, 64) : key * 3});
    return f;
}

// Fills both the day interval and the week mask whatever the type, so plans of type 0 and type 1
// differ in plan_type alone. The mask 0x2A has bits 1, 3 and 5 set.
VRebootSession Plan(uint32_t type) {
    VRebootSession p;
    p.enable = 1;
    p.zone_index = 40;
    p.zone_offset = 480;
    p.hour = 3;
    p.minute = 30;
    p.plan_type = type;
    p.day_interval = 7;
    p.week_mask = 0x2A;
    return p;
}

// Puts the session envelope with its sub-type around an encoded message; the seeds use 0 for file
// sending and video checks and 2 for upgrades.
Bytes Sub(uint32_t sub_type, const Bytes& inner) { return WrapSessionMessage(sub_type, inner); }
Bytes Set(const SettingsMessage& m) { return Sub(kSubTypeSettings, m.Encode()); }

// Writes whole conversations for the server's sessions. The first byte goes with the kind of
// session: 0 for sending and video checks, 1 for settings, 2 for upgrades, 3 for the player, 4 for
// the modem and 5 where the stream itself opens with a log-in.
void SessionSeeds() {
    const uint8_t tag[kSessionTagLength] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
    // The handshake announces this text's size, 9 bytes, and a single data packet carries all of
    // it. It serves again below as the luminance file.
    const Bytes file = T("<screen/>");
    Seed("fuzz_server_session", "send",
         Cat({{0},
              Sub(0, EncodeHandshake(tag, uint32_t(file.size()), "C:\\send", "", {"config.qvx"})),
              Sub(0, EncodeCommandPacket(kCmdAskReady)),
              Sub(0, EncodeFileBegin("config.qvx")),
              Sub(0, EncodeDataPacket(file.data(), file.size())),
              Sub(0, EncodeCommandPacket(kCmdFileEnd)),
              Sub(0, EncodeCommandPacket(kCmdAskComplete)),
              Sub(0, EncodeCommandPacket(kCmdEndSession))}));
    Seed("fuzz_server_session", "videocheck",
         Cat({{0},
              Sub(0, EncodeCommandPacket(kCmdVideoCheckStart)),
              Sub(0, EncodeVideoCheckQuery({"a.mp4", "b.avi"})),
              Sub(0, EncodeCommandPacket(kCmdVideoCheckEnd))}));
    // Player messages go without the Sub envelope. Two in the 16-byte form and one in the 12-byte
    // form make a reader handle both lengths in one stream.
    Seed("fuzz_server_session", "player",
         Cat({{3},
              DravoMessage::WithValue(EN_ScreenSize, SettingScreenSizeValue(128, 64)).Encode(),
              DravoMessage::WithValue(EN_Luminance, 80).Encode(),
              DravoMessage::Short(EN_NetworkAbnormal).Encode()}));
    Seed("fuzz_server_session", "login",
         Cat({{5}, B(EncodeSessionLogIn(kSubTypeSettings)), Set(SettingsMessage::Command(kSetReadClock))}));

    // Kept in a variable because UploadPiece takes a pointer and a length.
    const auto s = Setting().Encode();
    const std::string name = "Hall 1";
    // Two pixels make 12 + 2 * 4 = 20 bytes. The temporary vector lives until the end of the
    // statement, so its pointer holds during the call.
    const Bytes logo = EncodeBootLogo(2, 1, std::vector<uint32_t>{0xFFFF0000u, 0xFF00FF00u}.data());
    // Each entry is one conversation in working order: start, piece and save for an upload, block
    // then end for a file, and the write before the command that reads it back or removes it.
    const std::vector<Bytes> settings = {
        Cat({Set(SettingsMessage::Command(kSetReadParameters)),
             Set(SettingsMessage::Command(kSetReadLuminance)),
             Set(SettingsMessage::Command(kSetDumpSettingFile)),
             Set(SettingsMessage::Command(kSetReadClock))}),
        Cat({Set(SettingsMessage::Command(kSetUploadStart)),
             Set(SettingsMessage::UploadPiece(s.data(), s.size())),
             Set(SettingsMessage::Command(kSetSaveUpload)), Set(SettingsMessage::Frame(3, 0x00400080))}),
        Cat({Set(SettingsMessage::Command(kSetDeviceName, T(name))),
             Set(SettingsTimeMessage(kSetClock, 1700000000000)),
             Set(SettingsMessage::WithU32(kSetLuminancePercent, 70))}),
        Cat({Set(SettingsMessage::FileBlock(kSetLuminanceFile, file.data(), file.size())),
             Set(SettingsMessage::FileEnd(kSetLuminanceFile)),
             Set(SettingsMessage::Command(kSetReadLuminanceFile))}),
        Cat({Set(SettingsMessage::FileBlock(kSetBootLogo, logo.data(), logo.size())),
             Set(SettingsMessage::FileEnd(kSetBootLogo)), Set(SettingsMessage::Command(kSetRemoveBootLogo))}),
        Cat({Set(SettingsRebootPlanRequest(Plan(1).Encode())),
             Set(SettingsMessage::Command(kSetReadRebootPlan))}),
    };
    // The index becomes part of the file name, settings0 to settings5. An entry inserted in the
    // middle shifts the names of those after it, and the next run overwrites their files.
    for (size_t i = 0; i < settings.size(); ++i) {
        Seed("fuzz_server_settings", "settings" + std::to_string(i), Cat({{1}, settings[i]}));
        Seed("fuzz_server_session", "settings" + std::to_string(i), Cat({{1}, settings[i]}));
    }

    const Bytes data = T("not really an archive");
    // Checksum and length are the true ones for the 21 bytes of data, so a comparison of either
    // holds and the input can get on to the content, which is no archive.
    const uint32_t crc = Crc32(0, data.data(), data.size());
    // The order is that of an upgrade: ask the version, announce the file, send it, report it
    // complete, ask the result. The same bytes go to two targets.
    const Bytes upgrade = Cat(
        {Sub(2, EncodeUpgradeCommand(kAskVersionNumber)),
         Sub(2,
             UpgradePacket{kUpgradeKindCommand, kAskRecvNewVersionFile, {crc, uint32_t(data.size()), 0}, {}}
                 .Encode(kUpgradeFileInfoLength)),
         Sub(2, EncodeUpgradeData(data.data(), data.size())),
         Sub(2, UpgradePacket{kUpgradeKindCommand, kAskUpgradeComplete, {0, 0, 0}, {}}.Encode(
                    kUpgradeCompleteLength)),
         Sub(2, EncodeUpgradeCommand(kAskUpgradeResult))});
    Seed("fuzz_server_upgrade", "upload", Cat({{2}, upgrade}));
    Seed("fuzz_server_session", "upload", Cat({{2}, upgrade}));
    Seed("fuzz_server_session", "modem", Cat({{4}, EncodeModemSmsRequest("+8613800000000", "hello")}));
}

void RelaySeeds() {
    // Exactly 14 characters, which fills the id field of VDevice and leaves no NUL in it.
    const std::string id = "Z6-FUZZ-000001";
    // The array has six bytes with its NUL; the calls pass 5, the same size that the create-file
    // request announces.
    const uint8_t text[] = "hello";
    Seed("fuzz_server_relay", "send",
         Cat({{3},
              EncodeTunnelRequest(id, kTunCleanProgram),
              EncodeTunnelNameU32(id, kTunCreateFile, "a.txt", 5),
              EncodeTunnelData(id, 0, text, 5),
              EncodeTunnelName(id, kTunCloseFile, "a.txt"),
              EncodeTunnelName(id, kTunFileMd5, "a.txt"),
              EncodeTunnelName(id, kTunSendFinish, "a.txt"),
              EncodeTunnelRequest(id, kTunUnlock)}));
    // Only there because EncodeTunnelRemoveFiles reports through a pointer; the value is not read
    // here.
    size_t used = 0;
    Seed("fuzz_server_relay", "lists",
         Cat({{3},
              EncodeTunnelRequest(id, kTunFileList),
              EncodeTunnelRequest(id, kTunVideoNames),
              EncodeTunnelName(id, kTunFillTable, "a.txt"),
              EncodeTunnelNameU32(id, kTunOpenAndSeek, "a.txt", 0),
              EncodeTunnelRemoveFiles(id, {"a.txt", "b.txt"}, &used),
              EncodeTunnelRequest(id, kTunRemoveNotVideo)}));
    Seed("fuzz_server_relay", "login",
         Cat({{0}, EncodeLogInBack(kRelayDeviceLogInBack, 0), EncodeRelayHeartbeat(kRelayDeviceHeartbeat)}));

    // A device record inside a search answer, wrapped once more by EncodeDeviceParam. Apart from
    // ID and name the device keeps its defaults.
    VAnswerIpAddress answer;
    answer.header = SearchHeader(uint16_t(kSearchRequestLength));
    answer.device.setID(id.c_str());
    answer.device.setDeviceName("Hall");
    // A plain name and one in a subfolder. The vector has a name of its own because
    // EncodeTunnelFileList takes its address.
    std::vector<std::string> names = {"config.qvx", "sub/a.png"};
    Seed("fuzz_relay_client", "stream",
         Cat({{0},
              EncodeDeviceParam(id, answer.Encode()),
              EncodeRelayHeartbeat(kRelayUserHeartbeat),
              EncodeDeviceLogOff(id)}));
    // Odd first byte: pieces answering the sender, each flag, length, bytes.
    const Bytes lock = EncodeTunnelStatus(id, kTunAskLockBack, 1);
    // The pieces are built beforehand because each one's 16-bit length goes out ahead of its
    // bytes.
    const Bytes list = EncodeTunnelFileList(id, &names);
    const Bytes end = EncodeTunnelListEnd(id);
    Seed("fuzz_relay_client", "send",
         Cat({{1},
              {1},
              U16(uint16_t(lock.size())),
              lock,
              {1},
              U16(uint16_t(list.size())),
              list,
              {1},
              U16(uint16_t(end.size())),
              end}));
}

void LinkSeeds() {
    // Here the first octet is the most significant byte, unlike in the VUpdateLocalIP record
    // further down.
    VAskIpAddress ask;
    ask.ip = 0x0A000002;
    ask.mask = 0xFF000000;
    for (int i = 0; i < 6; ++i)
        ask.mac[i] = uint8_t(0x10 + i);
    // Same six bytes as ask.mac, so the frame and the request inside it name one sender.
    const MacAddress mac = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15};
    // The loop variable is uint8_t because {first} builds a byte vector, and a non-constant int in
    // those braces would not compile.
    for (uint8_t first : {0, 1, 3})
        Seed("fuzz_takeover", "search" + std::to_string(first),
             Cat({{first}, EncodeSearchFrame(mac, 0x0A000002, 8878, ask)}));

    LinkMessage up;
    up.ifindex = 2;
    up.ifname = "eth0";
    up.flags = kLinkLowerUp;
    // Copies of up, taken once it is filled in: down differs only in the lost carrier flag, ppp
    // only in its name.
    LinkMessage down = up;
    down.flags = 0;
    LinkMessage ppp = up;
    ppp.ifname = "ppp0";
    // Two messages in one read. Encode pads to a multiple of 4, so the second starts where the
    // walk looks for it.
    Seed("fuzz_linkevents", "updown", Cat({up.Encode(), down.Encode()}));
    Seed("fuzz_linkevents", "ppp", ppp.Encode());

    Seed("fuzz_modem", "sms", Cat({{1}, EncodeModemSmsRequest("+8613800000000", "hello there")}));
    Seed("fuzz_modem", "status", Cat({{1}, EncodeModemRequest("1")}));
    // A response with its final OK, a notice alone, and a response without OK. The notice holds
    // none of the texts ModemAnswerKind looks for, so it counts as k3GMessage, and its storage
    // index is 3.
    const char* const replies[] = {"\r\n+CSQ: 20,0\r\n\r\nOK\r\n", "\r\n+CMTI: \"SM\",3\r\n",
                                   "\r\n+CPIN: READY\r\n"};
    for (size_t i = 0; i < 3; ++i)
        Seed("fuzz_modem", "reply" + std::to_string(i), Cat({{0}, T(replies[i])}));
    ModemAnswer a;
    a.kind = k3GSignal;
    a.text = "+CSQ: 20,0";
    ModemAnswer b;
    b.kind = k3GMessage;
    b.text = "+CMGR: \"REC UNREAD\",\"+861380000\"\r\nhello";
    // Each answer encodes to a fixed 1024 bytes, so the second starts at byte 1024 however short
    // the first text is.
    Seed("fuzz_thirdgeneration", "answers", Cat({B(a.Encode()), B(b.Encode())}));
    Seed("fuzz_thirdgeneration", "text", T("+CREG: 0,1"));

    VSetRemoteAddr r;
    r.cmd = kGetRemoteAddr;
    // snprintf bounds the copy by the field and ends it with a NUL, here and for the other text
    // fields below.
    std::snprintf(r.id, sizeof r.id, "%s", kId);
    r.port = 9000;
    std::snprintf(r.addr, sizeof r.addr, "relay.example");
    r.domainFlag = 1;
    std::snprintf(r.username, sizeof r.username, "user");
    Seed("fuzz_serversettinganswer", "answer",
         Cat({{0}, r.Encode(SearchHeader(uint16_t(kSetRemoteAddrLength)))}));

    VDeviceStatus st;
    st.status = 1;
    st.port = 12000;
    std::snprintf(st.id, sizeof st.id, "%s", kId);
    VUpdateLocalIP echo;
    // First octet in the lowest byte: 0x0200000A is the address written 0x0A000002 above, and the
    // mask 0xFF stands for 0xFF000000.
    echo.ip = 0x0200000A;
    echo.mask = 0xFF;
    echo.gateway = 0x0100000A;
    echo.port = 12000;
    std::snprintf(echo.id, sizeof echo.id, "%s", kId);
    Seed("fuzz_setdeviceip", "status",
         Cat({{0}, st.Encode(SearchHeader(uint16_t(kDeviceStatusRequestLength)))}));
    Seed("fuzz_setdeviceip", "echo", Cat({{2}, echo.Encode()}));
    // Carries the request it answers, so the echo must be filled in before it is copied here.
    VUpdateLocalIPFailed refused;
    refused.request = echo;
    refused.fault = kAddressRefused;
    Seed("fuzz_setdeviceip", "refused",
         Cat({{2}, refused.Encode(SearchHeader(uint16_t(kUpdateLocalIPLength)))}));

    const auto s = Setting().Encode();
    // Copied by iterators, so zero bytes in the settings stay part of the string.
    const std::string file(s.begin(), s.end());
    // Kind (kMessage + n), number of cuts, the cuts, the stream.
    Seed("fuzz_tcplink_answers", "message",
         Cat({{0}, {2}, {3, 4}, SettingsTimeMessage(kSetReadClock, 1).Encode()}));
    // The second byte must equal the number of cut bytes after it, or the stream would start in
    // the wrong place: one cut here, none for nofile, two for dump.
    Seed("fuzz_tcplink_answers", "file", Cat({{1}, {1}, {5}, EncodeSettingsFileRead("<bright/>")}));
    Seed("fuzz_tcplink_answers", "nofile", Cat({{1}, {0}, EncodeSettingsFileReadMissing()}));
    Seed("fuzz_tcplink_answers", "params",
         Cat({{2}, {1}, {20}, EncodeSettingsParameterBlock({{3, 1}, {9, 80}})}));
    Seed("fuzz_tcplink_answers", "luminance",
         Cat({{3}, {0}, EncodeSettingsLuminanceBlock({{1, 2}, {3, 4}}, 70)}));
    Seed("fuzz_tcplink_answers", "dump", Cat({{4}, {2}, {9, 30}, EncodeSettingsDump(80, file)}));
}

// Writes card files, some bare and some behind a prefix: a selector byte, eight bytes of time, or
// lengths from Piece.
void FileSeeds() {
    const Bytes setting = Setting().Encode();
    const auto plan0 = Plan(0).Encode(), plan1 = Plan(1).Encode();
    Seed("fuzz_cardsetup_file", "setting", setting);
    Seed("fuzz_serial_files", "setting", Cat({{0}, setting}));
    Seed("fuzz_serial_files", "setting-g8", Cat({{4}, setting}));
    // One line ends in LF and the other in CR LF, so both endings are met.
    Seed("fuzz_serial_files", "ini", Cat({{1}, T("kScreenSize=128,64\nkLuminance=800\r\n")}));
    Seed("fuzz_rebootplan_form", "days", B(plan0));
    Seed("fuzz_rebootplan_form", "week", B(plan1));
    Seed("fuzz_reboot_plan", "days", Cat({U64(1700000000000), B(plan0)}));
    Seed("fuzz_reboot_plan", "week", Cat({U64(1700000000000), B(plan1)}));

    FpgaImageHeader fpga;
    fpga.id = 1;
    fpga.major = 2;
    fpga.minor = 3;
    // Matches the four bytes "abcd" that follow this header in the card seed.
    fpga.length = 4;
    FirmwareFileHeader firmware;
    firmware.type = 2;
    firmware.version = 0x0100030B;
    Seed("fuzz_wire_files", "setting", Cat({{0}, setting}));
    Seed("fuzz_wire_files", "plan", Cat({{1}, B(plan1)}));
    // HeaderBytes decodes the same input as logo, FPGA and firmware header, so this seed and the
    // firmware one share selector 2.
    Seed("fuzz_wire_files", "headers", Cat({{2}, EncodeBootLogo(1, 1, std::vector<uint32_t>{1}.data())}));
    Seed("fuzz_wire_files", "firmware", Cat({{2}, B(firmware.Encode())}));
    // The target packs the text before the newline to 0x0100030A, which is neither 0 nor
    // 0xFFFFFFFF, so its second round-trip check runs too.
    Seed("fuzz_wire_files", "version", Cat({{3}, T("1.0.3.10\n")}));

    Seed("fuzz_device_files", "card",
         Cat({Piece(T(kId)), Piece(T("Hall 1")), Piece(Cat({B(fpga.Encode()), T("abcd")})),
              Piece(T("1.0.3.10\n")), Piece(setting)}));
    // What follows the header is a listing in the style of tar's verbose output, not an archive.
    Seed("fuzz_firmware_package", "package",
         Cat({B(firmware.Encode()), T("drwxr-xr-x root/root         0 2024-01-01 10:00 ./\n"
                                      "-rwxr-xr-x root/root       120 2024-01-01 10:00 ./update.sh\n"
                                      "-rw-r--r-- root/root     40960 2024-01-01 10:00 ./bin/dravo\n")}));
    // Entries of kinds the first listing lacks: a name without "./", a symbolic link and a path
    // that goes up with "..".
    Seed("fuzz_firmware_package", "unsafe",
         Cat({B(firmware.Encode()), T("-rwxr-xr-x root/root 120 2024-01-01 10:00 update.sh\n"
                                      "lrwxrwxrwx root/root 0 2024-01-01 10:00 x -> /etc\n"
                                      "-rw-r--r-- root/root 1 2024-01-01 10:00 ../y\n")}));

    ScreenTestBlock gray;
    gray.type = kGrayTest;
    gray.gray_auto = true;
    gray.width = 96;
    gray.height = 64;
    ScreenTestBlock grid;
    grid.type = kGridTest;
    grid.red = 255;
    grid.space = 8;
    grid.time = 2;
    grid.flags = kGridHorizontal | kGridVertical;
    ScreenTestBlock band;
    band.type = kColorBand;
    band.width = 96;
    band.height = 64;
    // These three set only their type and keep the defaults elsewhere; the input puts begin first,
    // then the pictures, then pause and exit.
    ScreenTestBlock begin, pause, exit;
    begin.type = kBegin;
    pause.type = kPause;
    exit.type = kExit;
    // chunk, ticks, keys, x, y, shape, then the blocks.
    Seed("fuzz_testcard", "sequence",
         Cat({{7, 3, 8, 0, 4, 0, 4, 20},
              begin.Encode(),
              gray.Encode(),
              band.Encode(),
              grid.Encode(),
              pause.Encode(),
              exit.Encode()}));

    Seed("fuzz_usbstick", "add",
         T(std::string("add@/devices/pci0000:00/usb1/1-1\0ACTION=add\0SUBSYSTEM=usb\0", 55)));
    // The length is given because the fields are separated by NULs, where a plain literal would
    // end: 56 bytes of path, 13 of ACTION and 15 of SUBSYSTEM with two NULs between make 86.
    Seed("fuzz_usbstick", "remove",
         T(std::string(
             "remove@/devices/pci0000:00/usb1/1-1/host0/block/sda/sda1\0ACTION=remove\0SUBSYSTEM=block\0",
             86)));
    // A partition table instead of an event, for the same target and with no selector byte: one
    // disk with a partition and one without.
    Seed("fuzz_usbstick", "partitions",
         T("major minor  #blocks  name\n\n   8        0    7823360 sda\n   8        1    7819264 sda1\n"
           " 179        0   15558144 mmcblk0\n"));

    // Covers both forms of on/off time, 08:00 to 02:00 across midnight and 12:00 to 13:30 within a
    // day, and both date modes, by_week with a daily window and by_date with a month string.
    const std::string screen =
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Node Level=\"1\" Type=\"0\">\n"
        "<Attribute Name=\"width\">128</Attribute><Attribute Name=\"height\">64</Attribute>\n"
        "<Attribute Name=\"TimeZone\">28800</Attribute><Attribute Name=\"en_time_swicht\">1</Attribute>\n"
        "<Attribute Name=\"ts_en_1\">1</Attribute><Attribute Name=\"ts_on_1\">08:00:00</Attribute>"
        "<Attribute Name=\"ts_off_1\">02:00:00</Attribute>\n"
        "<Attribute Name=\"ts_en_2\">1</Attribute><Attribute Name=\"ts_on_2\">12:00:00</Attribute>"
        "<Attribute Name=\"ts_off_2\">13:30:00</Attribute>\n"
        "<Node Level=\"2\" Type=\"0\"><Attribute Name=\"DateMode\">by_week</Attribute>"
        "<Attribute Name=\"Monday\">1</Attribute><Attribute Name=\"specified_time_period\">1</Attribute>"
        "<Attribute Name=\"start_time_period\">09:00:00</Attribute>"
        "<Attribute Name=\"end_time_period\">17:00:00</Attribute><Node Level=\"3\" Type=\"2\"/></Node>\n"
        "<Node Level=\"2\" Type=\"0\"><Attribute Name=\"DateMode\">by_date</Attribute>"
        "<Attribute Name=\"M0\">1111111111111111111111111111110</Attribute><Node Level=\"3\" "
        "Type=\"1\"/></Node>\n"
        "</Node>\n";
    // The screen file target takes eight bytes of time ahead of the text; the XML reader gets the
    // text alone.
    Seed("fuzz_screenfile", "screen", Cat({U64(1700000000000), T(screen)}));
    Seed("fuzz_xmlreader", "screen", T(screen));

    const std::string bright =
        "<Node Level=\"1\" Type=\"1\"><Attribute Name=\"bs_setting\">bs_custom</Attribute>"
        "<Attribute Name=\"bs_default_brightness\">80</Attribute>"
        "<Attribute Name=\"bs_en_1\">1</Attribute><Attribute Name=\"bs_custom_time_1\">06:00:00</Attribute>"
        "<Attribute Name=\"bs_custom_brightness_1\">60</Attribute>"
        "<Attribute Name=\"bs_en_2\">1</Attribute><Attribute Name=\"bs_custom_time_2\">19:00:00</Attribute>"
        "<Attribute Name=\"bs_custom_brightness_2\">40</Attribute></Node>\n";
    // Both brightness seeds put eight bytes ahead of the text, and the text must start right
    // behind them.
    Seed("fuzz_brightfile", "custom", Cat({{0x80, 0x70, 0, 0, 50, 0, 0, 0}, T(bright)}));
    Seed("fuzz_brightfile", "automatic",
         Cat({{0, 0, 0, 0, 70, 0, 0, 0},
              T("<Node Level=\"1\" Type=\"1\"><Attribute "
                "Name=\"bs_setting\">bs_automatic</Attribute></Node>")}));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: vl-fuzzseeds CHECKOUT build-fuzz/fuzz-targets.txt\n");
        return 2;
    }
    g_root = argv[1];
    std::ifstream list(argv[2]);
    for (std::string line; std::getline(list, line);) {
        // Splits at the first tab: the target's name before it, its folder relative to the
        // checkout after it. Lines without a tab are skipped.
        const size_t tab = line.find('\t');
        if (tab != std::string::npos)
            g_folders[line.substr(0, tab)] = line.substr(tab + 1);
    }
    SessionSeeds();
    RelaySeeds();
    LinkSeeds();
    FileSeeds();
    std::printf("%d seeds written\n", g_written);
    return 0;
}
