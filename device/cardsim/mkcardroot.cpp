// vl-mkcardroot DIR [--id ID] [--name NAME] [--version V] [--width W] [--height H]
//               [--fpga-kind K] [--fb WxHxBPP] [--set key=value]...
//               [--relay HOST:PORT --relay-user NAME]
// Makes a ready card root: a whole simulated card inside DIR, with the
// player's tip pictures and loading animation; with --relay the card logs
// in to that relay server when it starts.
//
// The player's version is a current one unless --version names an older
// card. The card's own interface (what its search answer reports) is in its
// settings: "ip_address" and "netmask" follow "bind_address" unless set,
// "gateway" is none unless set, "mac_address" is one of the card's own.
#include "tipart.h"

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/simcardroot.h"

#include <QString>

#include <getopt.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include <arpa/inet.h>

namespace {

const char kUsage[] =
    "usage: vl-mkcardroot DIR [--id ID] [--name N] [--version V] [--width W] "
    "[--height H] [--fpga-kind K] [--fb WxHxBPP] [--set key=value]... "
    "[--relay HOST:PORT --relay-user NAME]\n"
    "Makes a ready simulated card in DIR.\n";

enum { kId = 256, kName, kVersion, kWidth, kHeight, kFpgaKind, kFb, kSet, kRelay, kRelayUser };
const option kOptions[] = {{"id", required_argument, nullptr, kId},
                           {"name", required_argument, nullptr, kName},
                           {"version", required_argument, nullptr, kVersion},
                           {"width", required_argument, nullptr, kWidth},
                           {"height", required_argument, nullptr, kHeight},
                           {"fb", required_argument, nullptr, kFb},
                           {"set", required_argument, nullptr, kSet},
                           {"fpga-kind", required_argument, nullptr, kFpgaKind},
                           {"relay", required_argument, nullptr, kRelay},
                           {"relay-user", required_argument, nullptr, kRelayUser},
                           {nullptr, 0, nullptr, 0}};

// A player as current as the PC's dialogs expect (the network information
// dialog asks for 1.2.0.0 or later).
const char kCurrentPlayerVersion[] = "1.2.0.0";

bool HasSetting(const Vl::Card::VSimCardOptions& opt, const std::string& key) {
    for (const auto& kv : opt.settings)
        if (kv.first == key)
            return true;
    return false;
}

// The card's address is the one it listens on, when that is one address.
void AddInterfaceSettings(Vl::Card::VSimCardOptions* opt) {
    std::string bind;
    for (const auto& kv : opt->settings)
        if (kv.first == "bind_address")
            bind = kv.second;
    in_addr a;
    if (bind.empty() || inet_pton(AF_INET, bind.c_str(), &a) != 1 || a.s_addr == INADDR_ANY)
        return;
    if (!HasSetting(*opt, "ip_address"))
        opt->settings.emplace_back("ip_address", bind);
    if (!HasSetting(*opt, "netmask"))
        opt->settings.emplace_back("netmask", (ntohl(a.s_addr) >> 24) == 127 ? "255.0.0.0" : "255.255.255.0");
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions}))
        return *end;
    Vl::Card::VSimCardOptions opt;
    // A card made here has an FPGA image header: driver kind 0 unless asked.
    opt.fpga_kind = 0;
    opt.version = kCurrentPlayerVersion;
    std::string relay, relayUser;
    for (int c; (c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1;) {
        switch (c) {
        case kId:
            opt.id = optarg;
            break;
        case kName:
            opt.name = optarg;
            break;
        case kVersion:
            opt.version = optarg;
            break;
        case kWidth:
            opt.screen_width = std::atoi(optarg);
            break;
        case kHeight:
            opt.screen_height = std::atoi(optarg);
            break;
        case kFpgaKind:
            opt.fpga_kind = std::atoi(optarg);
            if (opt.fpga_kind < 0 || opt.fpga_kind > 255) {
                std::fprintf(stderr, "--fpga-kind takes 0..255\n");
                return 2;
            }
            break;
        case kFb:
            if (std::sscanf(optarg, "%dx%dx%d", &opt.fb_xres, &opt.fb_yres, &opt.fb_bpp) != 3) {
                std::fprintf(stderr, "--fb takes WxHxBPP\n");
                return 2;
            }
            break;
        case kSet: {
            const std::string kv = optarg;
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--set takes key=value\n");
                return 2;
            }
            opt.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
            break;
        }
        case kRelay:
            relay = optarg;
            break;
        case kRelayUser:
            relayUser = optarg;
            break;
        default:
            std::fputs(kUsage, stderr);
            return 2;
        }
    }
    if (optind != argc - 1) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    const std::string dir = argv[optind];
    AddInterfaceSettings(&opt);
    std::string error;
    if (!Vl::Card::CreateSimulatedCardRoot(dir, opt, &error)) {
        std::fprintf(stderr, "vl-mkcardroot: %s\n", error.c_str());
        return 1;
    }
    QString art_error;
    const QString player = QString::fromStdString(dir) + "/home/root/dravo";
    if (!Vl::Card::WriteTipPictures(player + "/image", &art_error) ||
        !Vl::Card::WriteLoadingAnimation(player + "/loading.gif", &art_error)) {
        std::fprintf(stderr, "vl-mkcardroot: %s\n", art_error.toLocal8Bit().constData());
        return 1;
    }
    if (!relay.empty()) {
        // The card's own address file: "ip=" or "domain=", the port as a
        // signed 16-bit number, the user.
        const size_t colon = relay.rfind(':');
        if (colon == std::string::npos) {
            std::fprintf(stderr, "--relay takes HOST:PORT\n");
            return 2;
        }
        const std::string host = relay.substr(0, colon);
        in_addr probe;
        const bool dotted = inet_pton(AF_INET, host.c_str(), &probe) == 1;
        const int port = int(int16_t(std::atoi(relay.c_str() + colon + 1)));
        const std::string text = std::string(dotted ? "ip=" : "domain=") + host +
                                 "\nport=" + std::to_string(port) + "\nusername=" + relayUser + "\n";
        if (!Vl::Card::WriteFileAtomic(dir + "/home/root/dravo_data/remote_server", text, &error)) {
            std::fprintf(stderr, "vl-mkcardroot: %s\n", error.c_str());
            return 1;
        }
    }
    std::printf("%s\n", dir.c_str());
    return 0;
}
