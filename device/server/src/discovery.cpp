/*
 * Answers discovery datagrams from PCs and moves eth0 between DHCP and a fixed address. DisposeUdp
 * drains a socket, DisposeDatagram picks the request by its length, and the handlers reply through
 * the same socket or a copy of it. An address change has two halves: SwitchToDhcp or SwitchToFixed
 * rewrites files and runs commands as a disk job, then that job's answer updates the addressing
 * state in ctx on the loop. ctx.localIP and ctx.localIPFault tie the first copy of a change to the
 * repeat that gets the reply.
 */
#include "discovery.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>

#include "disk_worker.h"
#include "relay_client.h"
#include "vl/card/backends.h"
#include "session.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/log.h"
#include "vl/wire/fpgaimage.h"
#include "vl/wire/setting.h"

using namespace Vl::Wire;
using Vl::Card::VCardConfig;
using Vl::Card::VCardRoot;
using Vl::Card::VCommandRunner;

namespace {

const char kInterfaces[] = "/etc/network/interfaces";
const char kServerConfig[] = "/home/root/dravo_data/server_config";
const char kIfacePrefix[] = "iface eth0 inet ";

bool IdMatches(const VServerContext& ctx, const char id[kDeviceIdLength]) {
    return std::strncmp(id, ctx.device.id, kDeviceIdLength) == 0;
}

// The value goes to inet_ntop as it stands, so it must already be in network byte order.
std::string Dotted(uint32_t networkOrder) {
    char text[INET_ADDRSTRLEN];
    in_addr a;
    a.s_addr = networkOrder;
    inet_ntop(AF_INET, &a, text, sizeof text);
    return text;
}

// Adds to *lines without clearing it. Each line gets its newline back, so Join restores the text;
// a last line that had none gains one. False means the file could not be opened, while an empty
// file gives true and no lines.
bool ReadLines(const std::string& path, std::vector<std::string>* lines) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
        lines->push_back(line + "\n");
    return true;
}

std::string Join(const std::vector<std::string>& lines) {
    std::string out;
    for (const std::string& l : lines)
        out += l;
    return out;
}

// The prefix ends in a space, and sizeof also counts the terminating zero, hence the - 1: 16
// characters are compared. A shorter line simply compares unequal.
bool IsIfaceLine(const std::string& line) {
    return line.compare(0, sizeof kIfacePrefix - 1, kIfacePrefix) == 0;
}
bool IsStaticIface(const std::string& line) {
    // The prefix test has to come first: compare throws when its start lies past the end of the
    // string, and a line that passed has at least those 16 characters.
    return IsIfaceLine(line) && line.compare(sizeof kIfacePrefix - 1, 6, "static") == 0;
}

// Leaves both entries with fd -1 and valid 0, so a second call finds nothing to close.
void RemoveCustomPortListen(VServerContext& ctx) {
    if (!ctx.listening)
        return;
    for (int i : {kEntryCustomTcp, kEntryCustomUdp}) {
        MonitorSession& e = ctx.table[size_t(i)];
        if (e.fd >= 0)
            close(e.fd);
        e.fd = -1;
        e.valid = 0;
    }
}

bool IsCustomPort(int port) { return port >= 10000 && port <= 65535; }

// The sockets of the custom port; its file is written with the address.
void AddCustomPortListen(VServerContext& ctx, int port) {
    // Asking again for the current port leaves its two sockets open.
    if (port == ctx.GetCustomPort())
        return;
    // The old sockets go first, because the new port uses the same two table entries and would
    // overwrite their descriptors.
    RemoveCustomPortListen(ctx);
    // A port outside 10000 to 65535 means no custom port: 8080 closes the old sockets and stores
    // 0, while 10000 itself is accepted.
    if (!IsCustomPort(port)) {
        ctx.SetCustomPort(0);
        return;
    }
    // Stored whether or not the server is listening; only the sockets depend on that.
    ctx.SetCustomPort(port);
    if (ctx.listening) {
        const std::string bind = VCardConfig::BindAddress();
        MonitorSession& tcp = ctx.table[kEntryCustomTcp];
        tcp.localPort = port;
        tcp.valid = 1;
        tcp.fd = InitTcpSocket(bind.c_str(), port);
        MonitorSession& udp = ctx.table[kEntryCustomUdp];
        udp.localPort = port;
        udp.valid = 1;
        udp.fd = InitUdpSocket(bind.c_str(), port);
    }
}

void StartDhcpClient(VCommandRunner& run) {
    // With -b udhcpc goes on in the background when no lease comes at once, so the command is not
    // held up until a DHCP server answers.
    run.Run({"udhcpc", "-R", "-b", "-p", "/var/run/udhcpc.eth0.pid", "-i", "eth0"});
}

// The files and commands of a move to DHCP (disk worker).
void SwitchToDhcp(VCommandRunner& run) {
    std::vector<std::string> lines;
    if (ReadLines(VCardRoot::Path(kInterfaces), &lines)) {
        std::vector<std::string> out;
        for (size_t i = 0; i < lines.size(); ++i) {
            if (!IsIfaceLine(lines[i])) {
                out.push_back(lines[i]);
                continue;
            }
            // The old options are dropped by count, not by content. A static stanza is taken as
            // its iface line plus four lines: with the iface line at index 5, i becomes 9 and the
            // loop's ++i goes on at 10. Another stanza loses one line, which matches the single
            // pre-up line written below.
            if (IsStaticIface(lines[i])) {
                out.push_back("iface eth0 inet dhcp\n");
                i += 4;
            } else {
                out.push_back(lines[i]);
                i += 1;
            }
            // grep -v succeeds only if some line does not match. When the kernel command line
            // carries an ip= address, its one line matches, the pre-up command fails and ifup
            // leaves eth0 as the kernel set it up.
            out.push_back(
                "        pre-up /bin/grep -v -e \"ip=[0-9]\\+\\.[0-9]\\+\\.[0-9]\\+\\.[0-9]\\+\" "
                "/proc/cmdline > /dev/null\n");
        }
        if (!Vl::Card::WriteFileAtomic(VCardRoot::Path(kInterfaces), Join(out)))
            VL_LOG("write %s fail.", kInterfaces);
    }
    unlink(VCardRoot::Path("/etc/resolv.conf").c_str());
    // The old client has to go before the new one starts, or two would manage eth0 side by side.
    run.Run({"killall", "-9", "udhcpc"});
    StartDhcpClient(run);
    // Keeps the file in step with the loop, which sets the custom port to 0 once this job is done.
    WriteCustomPortToFile(0);
}

// The files and commands of a move to a fixed address (disk worker): the
// AddressFault why it was not taken, or 0. A change not taken leaves the
// card as it was: its interfaces file, and its DHCP client running when it
// had one (dhcp).
uint32_t SwitchToFixed(VCommandRunner& run, const VUpdateLocalIP& p, bool dhcp) {
    const std::string path = VCardRoot::Path(kInterfaces);
    std::vector<std::string> lines;
    if (!ReadLines(path, &lines)) {
        VL_LOG("open %s fail.", kInterfaces);
        return kAddressFileUnread;
    }
    const std::string ip = Dotted(p.ip), mask = Dotted(p.mask), network = Dotted(p.ip & p.mask),
                      gateway = Dotted(p.gateway);
    bool eth0 = false;
    std::vector<std::string> out;
    for (size_t i = 0; i < lines.size(); ++i) {
        if (!IsIfaceLine(lines[i])) {
            out.push_back(lines[i]);
            continue;
        }
        // Skips by the same counts as SwitchToDhcp. The four option lines pushed below are what
        // the static case skips, so a file written here can be rewritten by either function.
        if (IsStaticIface(lines[i])) {
            out.push_back(lines[i]);
            i += 4;
        } else {
            out.push_back("iface eth0 inet static\n");
            i += 1;
        }
        out.push_back("        address " + ip + "\n");
        out.push_back("        netmask " + mask + "\n");
        out.push_back("        network " + network + "\n");
        out.push_back("        gateway " + gateway + "\n");
        eth0 = true;
    }
    // Without an eth0 stanza there was nowhere to put the address, so the function ends before it
    // writes the file or stops the DHCP client.
    if (!eth0) {
        VL_LOG("%s has no eth0.", kInterfaces);
        return kAddressFileUnread;
    }
    // Saved before the interface changes: a file that cannot be written
    // leaves the interface alone.
    if (!Vl::Card::WriteFileAtomic(path, Join(out))) {
        VL_LOG("write %s fail.", kInterfaces);
        return kAddressFileUnsaved;
    }
    // A client left running could put its leased address back on eth0 after ifconfig has set the
    // fixed one.
    run.Run({"killall", "-9", "udhcpc"});
    if (run.Run({"ifconfig", "eth0", ip, "netmask", mask}) != 0) {
        VL_LOG("fixed address %s not applied.", ip.c_str());
        // lines still holds the text as it was read, so the file gets its earlier content back.
        // The client was killed above and is started again only if the card was on DHCP.
        if (!Vl::Card::WriteFileAtomic(path, Join(lines)))
            VL_LOG("write %s fail.", kInterfaces);
        if (dhcp)
            StartDhcpClient(run);
        return kAddressRefused;
    }
    run.Run({"route", "add", "default", "gw", gateway});
    const std::string resolv = VCardRoot::Path("/etc/resolv.conf");
    unlink(resolv.c_str());
    Vl::Card::WriteFileAtomic(resolv, "nameserver 8.8.8.8\n");
    // A port out of range is saved as 0, the same value AddCustomPortListen keeps in ctx for it.
    WriteCustomPortToFile(IsCustomPort(p.port) ? p.port : 0);
    return 0;
}

void SendAnswer(int fd, const std::vector<uint8_t>& answer, const sockaddr_in& to) {
    sendto(fd, answer.data(), answer.size(), MSG_NOSIGNAL, reinterpret_cast<const sockaddr*>(&to), sizeof to);
}

// A copy of the socket for an answer that waits on the disk, open as long as
// the answer waits.
std::shared_ptr<int> SocketCopy(int fd) {
    // std::function needs lambdas that can be copied, which a shared_ptr allows; the last copy
    // closes the descriptor. When dup fails the value is -1: the deleter leaves it alone, and the
    // callers test for it before sending.
    return std::shared_ptr<int>(new int(dup(fd)), [](int* d) {
        if (*d >= 0)
            close(*d);
        delete d;
    });
}

std::vector<uint8_t> SearchAnswer(const VServerContext& ctx, const uint8_t* request) {
    VAnswerIpAddress a;
    VProtocolHeader::Decode(request, kSearchRequestLength, &a.header);
    a.address = ctx.device.ipaddr;
    a.device = ctx.device;
    return a.Encode();
}

// Answers to device commands: only for requests that name this device.
void DeviceStatusCommand(VServerContext& ctx, int fd, const uint8_t* buf, const sockaddr_in& to,
                         bool fixedPort) {
    VGetDeviceStatus req;
    VGetDeviceStatus::Decode(buf, kDeviceStatusRequestLength, &req);
    if (!IdMatches(ctx, req.id))
        return;
    VProtocolHeader header;
    VProtocolHeader::Decode(buf, kDeviceStatusRequestLength, &header);
    // Through the fixed port only the status query is answered; the other commands are dropped
    // without a reply.
    if (fixedPort && req.cmd != kDeviceStatus)
        return;
    switch (req.cmd) {
    case kDeviceStatus: {
        VDeviceStatus st;
        // The sense is inverted on the wire: a fixed address, status 1 in ctx, is reported as 0,
        // and everything else as 1.
        st.status = ctx.GetFixedStatus() == 1 ? 0 : 1;
        st.port = uint32_t(ctx.GetCustomPort());
        std::memcpy(st.id, req.id, kDeviceIdLength);
        SendAnswer(fd, st.Encode(header), to);
        break;
    }
    case kDeviceStatusConnectServer:
    case kDisconnectFromRemoteServer: {
        if (req.cmd == kDeviceStatusConnectServer) {
            VL_LOG("DEVICE_STATUS_CONNECT_SERVER");
        } else {
            VL_LOG("DISCONNECT_FROM_REMOTE_SERVER");
            // Comes before the socket is looked at below, so the reply shows the state after the
            // disconnect.
            DisconnectFromServer(ctx.relay.get());
        }
        VConnectServerStatus st;
        st.cmd = req.cmd;
        std::memcpy(st.id, req.id, kDeviceIdLength);
        st.status = GetSocketFD(ctx.relay.get()) >= 0 ? 1 : 0;
        SendAnswer(fd, st.Encode(header), to);
        break;
    }
    case kGetRemoteAddr: {
        VL_LOG("GET_REMOTE_ADDR");
        VSetRemoteAddr r;
        GetAddrParam(ctx.relay.get(), &r);
        // Set after GetAddrParam, so nothing that call fills in can replace the command or the id.
        r.cmd = kGetRemoteAddr;
        std::memcpy(r.id, req.id, kDeviceIdLength);
        SendAnswer(fd, r.Encode(header), to);
        break;
    }
    default:
        break;
    }
}

void SetRemoteAddrCommand(VServerContext& ctx, int fd, const uint8_t* buf, const sockaddr_in& to) {
    VSetRemoteAddr req;
    VSetRemoteAddr::Decode(buf, kSetRemoteAddrLength, &req);
    if (!IdMatches(ctx, req.id))
        return;
    VL_LOG("SET_REMOTE_ADDR");
    DisconnectFromServer(ctx.relay.get(), false);
    // The fields come from the datagram and may be filled to their last byte, so a zero is forced
    // there before they are used as strings.
    req.addr[kRemoteAddrField - 1] = 0;
    req.username[kRemoteUserField - 1] = 0;
    SetAddrParam(ctx.relay.get(), req.addr, req.domainFlag, req.port, req.username);
    VProtocolHeader header;
    VProtocolHeader::Decode(buf, kSetRemoteAddrLength, &header);
    VConnectServerStatus st;
    st.cmd = kSetRemoteAddrStatus;
    std::memcpy(st.id, req.id, kDeviceIdLength);
    st.status = 1;
    // Answered once the address file is on disk.
    std::shared_ptr<int> socket = SocketCopy(fd);
    // Encoded before ConnectToServer is called, so the status of 1 does not tell how the
    // connection attempt ends. The lambda copies the bytes and the target address, because the
    // locals here may be gone when it runs.
    const std::vector<uint8_t> answer = st.Encode(header);
    if (!ctx.relay) {
        SendAnswer(fd, answer, to);
        return;
    }
    ConnectToServer(ctx.relay.get(), [socket, answer, to] {
        if (*socket >= 0)
            SendAnswer(*socket, answer, to);
    });
}

void UpdateLocalIPCommand(VServerContext& ctx, int fd, const uint8_t* buf, const sockaddr_in& to) {
    VUpdateLocalIP req;
    VUpdateLocalIP::Decode(buf, kUpdateLocalIPLength, &req);
    if (!IdMatches(ctx, req.id))
        return;
    std::shared_ptr<int> socket = SocketCopy(fd);
    // buf belongs to DisposeUdp and is reused for the next datagram, so a reply that waits for the
    // disk needs its own copy of the bytes.
    const std::vector<uint8_t> echo(buf, buf + kUpdateLocalIPLength);
    // For the first copy of a change UpdateSystemIP does not keep this callback, so no reply goes
    // out; the callback of the repeat is the one that runs.
    UpdateSystemIP(ctx, req, [socket, echo, to, req](uint32_t fault) {
        if (*socket < 0)
            return;
        if (fault == 0) {
            SendAnswer(*socket, echo, to);
            return;
        }
        // Never the echo, which says the change was made.
        VProtocolHeader header;
        VProtocolHeader::Decode(echo.data(), echo.size(), &header);
        VUpdateLocalIPFailed failed;
        failed.request = req;
        failed.fault = fault;
        SendAnswer(*socket, failed.Encode(header), to);
    });
}

// A PC outside the card's subnet could not reach the card's answer: it goes
// to the broadcast address, at the sender's port.
sockaddr_in BroadcastTo(VServerContext& ctx, const sockaddr_in& sender) {
    // Starting from the sender keeps its port, and keeps its address too when no broadcast address
    // can be had.
    sockaddr_in to = sender;
    std::string bcast;
    in_addr a;
    if (ctx.backends.BroadcastAddress(&bcast) && inet_aton(bcast.c_str(), &a))
        to.sin_addr = a;
    return to;
}

}  // namespace

void getScreenSize(int* width, int* height) {
    *width = int(kDefaultScreenSide);
    *height = int(kDefaultScreenSide);
    // The defaults above stay in place when the setting file cannot be read.
    std::string data;
    if (Vl::Card::ReadWholeFile(VCardRoot::Path("/boot/setting.ss"), &data))
        SettingScreenSize(reinterpret_cast<const uint8_t*>(data.data()), data.size(), width, height);
    VL_LOG("get screen size: (%d, %d)\n", *width, *height);
}

void InitDeviceInfo(VDevice& device) {
    std::string data;
    char id[kDeviceIdLength + 1] = {};
    // id starts out as zeros and takes at most 13 bytes, so a shorter file leaves zeros behind its
    // text.
    if (Vl::Card::ReadWholeFile(VCardRoot::Path("/usr/share/id/config"), &data))
        std::memcpy(id, data.data(), std::min<size_t>(data.size(), 13));
    device.setID(id);

    // Stays 0 when the image cannot be opened, is shorter than its header or does not decode.
    uint32_t fpga = 0;
    FILE* f = fopen(VCardRoot::Path("/boot/fpga.img").c_str(), "rb");
    if (!f) {
        VL_LOG("open fpag file fail.");
    } else {
        uint8_t head[Vl::Wire::kFpgaImageHeaderLength];
        Vl::Wire::FpgaImageHeader header;
        if (fread(head, 1, sizeof head, f) < sizeof head ||
            !Vl::Wire::FpgaImageHeader::Decode(head, sizeof head, &header))
            VL_LOG("read fpag file fail.");
        else
            fpga = header.VersionWord();
        fclose(f);
    }
    uint32_t dravo = 0;
    if (Vl::Card::ReadWholeFile(VCardRoot::Path("/home/root/dravo/version"), &data)) {
        // Only the first line counts, cut to 19 characters. Without a newline find returns npos,
        // and substr then takes the whole text.
        std::string first = data.substr(0, data.find('\n')).substr(0, 19);
        dravo = VersionFromText(first);
    }
    device.setVersionNO(dravo, fpga);

    int width, height;
    getScreenSize(&width, &height);
    device.setScreenSize(width, height);

    data.clear();
    if (Vl::Card::ReadWholeFile(VCardRoot::Path("/usr/share/id/name"), &data) && !data.empty())
        device.setDeviceName(data.substr(0, 249).c_str());
    else
        device.setDeviceName("Controller");

    // Stays 1 without a matching record, and the last matching record wins. A value of 0 gives 1,
    // while 1 and anything larger give 0.
    int model = 1;
    if (Vl::Card::ReadWholeFile(VCardRoot::Path("/boot/setting.ss"), &data)) {
        for (const SettingRecord& r :
             SettingUnits(reinterpret_cast<const uint8_t*>(data.data()), data.size()))
            if (r.key == kKeyModelType)
                model = r.value <= 1 ? int(1 - r.value) : 0;
    }
    device.setModelType(model);

    struct stat st;
    device.setBootScreenFlag(stat(VCardRoot::Path("/boot/disp.bin").c_str(), &st) == 0 ? 1 : 0);
}

// Datagrams served in one pass of the loop. A pass can be long while
// sessions are busy; one datagram per pass would then leave searches
// waiting behind each other for seconds.
constexpr int kDatagramsPerPass = 64;

static void DisposeDatagram(VServerContext& ctx, int fd, bool fixedPort, const uint8_t* buf, ssize_t n,
                            const sockaddr_in& from) {
    sockaddr_in to = from;
    if (!fixedPort && ((ntohl(from.sin_addr.s_addr) ^ ctx.device.ipaddr) & ctx.device.maskaddr) != 0)
        to = BroadcastTo(ctx, from);
    // The length alone tells the kinds of request apart, so the four lengths must differ; any
    // other length is ignored. The caller passes only n above 0, so the cast cannot wrap.
    switch (size_t(n)) {
    case kSearchRequestLength:
        UpdateClientSession(ctx, int(from.sin_addr.s_addr));
        SendAnswer(fd, SearchAnswer(ctx, buf), fixedPort ? from : to);
        break;
    case kDeviceStatusRequestLength:
        DeviceStatusCommand(ctx, fd, buf, to, fixedPort);
        break;
    case kUpdateLocalIPLength:
        UpdateLocalIPCommand(ctx, fd, buf, to);
        break;
    case kSetRemoteAddrLength:
        // The relay's address cannot be changed through the fixed port.
        if (!fixedPort)
            SetRemoteAddrCommand(ctx, fd, buf, to);
        break;
    default:
        break;
    }
}

static void DisposeUdp(VServerContext& ctx, int fd, bool fixedPort) {
    for (int i = 0; i < kDatagramsPerPass; ++i) {
        uint8_t buf[1024];
        sockaddr_in from;
        // Set anew for each datagram, because recvfrom replaces it with the length of the address
        // it stored, which is tested below.
        socklen_t fromLen = sizeof from;
        const ssize_t n =
            recvfrom(fd, buf, sizeof buf, MSG_DONTWAIT, reinterpret_cast<sockaddr*>(&from), &fromLen);
        if (n < 0)
            return;  // nothing more waiting
        // An empty datagram is skipped but still uses up one turn of the pass.
        if (n > 0 && fromLen >= sizeof from && from.sin_family == AF_INET)
            DisposeDatagram(ctx, fd, fixedPort, buf, n, from);
    }
}

void DisposeUdpPacket(VServerContext& ctx, int fd) { DisposeUdp(ctx, fd, false); }
void DisposeUdpPacketInFixed(VServerContext& ctx, int fd) { DisposeUdp(ctx, fd, true); }

void UpdateSystemIP(VServerContext& ctx, const VUpdateLocalIP& p, std::function<void(uint32_t)> answer) {
    std::vector<uint8_t> wire = p.Encode();
    // The first 15 bytes of the encoding take no part in the comparison, so two requests count as
    // the same change when the bytes compared after them match.
    const uint8_t* body = wire.data() + 15;
    if (std::equal(ctx.localIP.begin(), ctx.localIP.end(), body)) {
        ctx.localIP.fill(0);
        // The repeat is answered once the change it repeats is done.
        std::shared_ptr<uint32_t> fault = std::move(ctx.localIPFault);
        // This queues behind the change, so the job has set the fault and its answer has updated
        // ctx before the reply goes out. A missing fault counts as 0.
        RunAfterDisk(ctx.disk.get(), [fault, answer] { answer(fault ? *fault : 0); });
        return;
    }
    std::copy(body, body + kUpdateLocalIPBodyLength, ctx.localIP.begin());
    // The job writes this on the worker and the repeat reads it on the loop. Each change gets a
    // value of its own, so a job still in the queue cannot write into the result of a later
    // change.
    auto fault = std::make_shared<uint32_t>(0);
    ctx.localIPFault = fault;
    // Files, fsyncs and the interface's commands wait: off the loop, which
    // takes the new state over once they are done.
    VCommandRunner& run = ctx.commands;
    if (p.dhcpFlag == 1) {
        RunOnDisk(
            ctx.disk.get(),
            [&run] {
                SwitchToDhcp(run);
                return true;
            },
            [&ctx](bool) {
                ctx.SetFixedStatus(0);
                RemoveCustomPortListen(ctx);
                ctx.SetCustomPort(0);
            });
        return;
    }
    // Read here on the loop and handed over as a plain value, so the job does not have to read ctx
    // on the worker thread.
    const bool dhcp = ctx.GetFixedStatus() != 1;
    RunOnDisk(
        ctx.disk.get(),
        [&run, p, dhcp, fault] {
            *fault = SwitchToFixed(run, p, dhcp);
            return *fault == 0;
        },
        [&ctx, p](bool taken) {
            // A change not taken leaves the addressing state as it was.
            if (!taken)
                return;
            ctx.device.setIp(p.ip);
            ctx.device.setMask(ntohl(p.mask));
            ctx.device.setGateway(ntohl(p.gateway));
            ctx.SetFixedStatus(1);
            // Opens sockets and changes ctx.table, so it belongs to the loop's half. It takes the
            // port as requested and does its own range check.
            AddCustomPortListen(ctx, p.port);
        });
}

void WriteCustomPortToFile(int port) {
    const std::string path = VCardRoot::Path(kServerConfig);
    std::vector<std::string> lines;
    if (!ReadLines(path, &lines))
        return;
    // Only lines that already begin with port= change; a file without one is written back with no
    // port added.
    for (std::string& l : lines)
        if (l.compare(0, 5, "port=") == 0)
            l = "port=" + std::to_string(port) + "\n";
    if (!Vl::Card::WriteFileAtomic(path, Join(lines)))
        VL_LOG("write %s fail.", kServerConfig);
}
