/*
 * Builds the card's folder tree and then fills it in order: settings, identity and configuration
 * files, an optional FPGA header and the framebuffer files. The first step that fails ends the
 * work, and what was made before it stays in the folder. The hardware address is worked out from
 * the card's id, so making the same card twice gives the same address.
 */
#include "vl/card/simcardroot.h"

#include <cstdint>
#include <cstdio>
#include <iterator>

#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"
#include "vl/wire/fpgaimage.h"
#include "vl/wire/setting.h"

namespace Vl {
namespace Card {

bool CreateSimulatedCardRoot(const std::string& dir, const VSimCardOptions& opt, std::string* error) {
    auto err = [&](const std::string& what) {
        if (error)
            *error = what;
        return false;
    };
    // An empty dir and a dir of slashes alone both come down to "/", which is refused before
    // anything is written. Otherwise "/tmp/card//" becomes "/tmp/card", because the paths appended
    // below bring their own leading slash.
    std::string root = dir.empty() ? std::string("/") : dir;
    while (root.size() > 1 && root.back() == '/')
        root.pop_back();
    if (root == "/")
        return err("refusing to make a card root at /");
    const char* folders[] = {
        "/home/root/dravo_data/factory",
        "/home/root/dravo",
        "/home/root/usb_dev",
        "/boot",
        "/usr/share/id",
        "/usr/share/info",
        "/dev",
        "/etc/network",
        "/tmp",
        "/run/vltick",
        "/var/log",
        "/var/lib/vlcard/scripted",
        "/sys/devices/platform/omapdss/overlay1",
        "/sys/devices/platform/omapdss/overlay2",
    };
    for (const char* f : folders)
        if (!MakePath(root + f))
            return err(std::string("cannot make ") + root + f);

    struct FileContent {
        const char* path;
        std::string data;
    };
    // A fresh card's display settings: only the leading records, all zero but
    // the chosen screen size and full luminance.
    Wire::SettingFile setting_file;
    // The leading records go in first and in the order of the key table; the other inputs are
    // appended after them.
    for (uint32_t key : Wire::kSettingLeadingKeys) {
        uint32_t value = 0;
        if (key == Wire::kKeyScreenSize)
            value = Wire::SettingScreenSizeValue(opt.screen_width, opt.screen_height);
        else if (key == Wire::kKeyLuminance || key == Wire::kKeyLuminanceLimit)
            value = 1000;
        setting_file.records.push_back({key, value});
    }
    // The rest of the luminance limit's inputs: one scan plane at the
    // shortest pulse, which allows the full 1000.
    const Wire::SettingRecord limitInputs[] = {{4, 8}, {14, 16}, {37, 1}, {40, 0}, {70, 0}, {74, 0}};
    setting_file.records.insert(setting_file.records.end(), std::begin(limitInputs), std::end(limitInputs));
    const std::vector<uint8_t> setting_bytes = setting_file.Encode();
    const std::string setting(setting_bytes.begin(), setting_bytes.end());

    // The settings keep the order the caller gave. A mac_address among them suppresses the derived
    // one, so the file gets a single such line unless the caller passes several.
    std::string conf = "# settings of this simulated card\n";
    bool mac = false;
    for (const auto& kv : opt.settings) {
        conf += kv.first + "=" + kv.second + "\n";
        mac = mac || kv.first == "mac_address";
    }
    // A hardware address of its own, never this machine's.
    if (!mac)
        conf += "mac_address=" + SimulatedMac(opt.id) + "\n";

    const FileContent files[] = {
        // Written as the server writes them: no line break.
        {"/usr/share/id/config", opt.id},
        {"/usr/share/id/name", opt.name},
        {"/home/root/dravo/version", opt.version + "\n"},
        {"/etc/network/interfaces", "auto lo\niface lo inet loopback\n\nauto eth0\niface eth0 inet dhcp\n"},
        {"/etc/vlcard.conf", conf},
        {"/sys/devices/platform/omapdss/overlay1/enabled", "0\n"},
        {"/sys/devices/platform/omapdss/overlay2/enabled", "0\n"},
        {"/dev/omap_mute", "0\n"},  // sound on
    };
    for (const auto& f : files)
        if (!WriteFileAtomic(root + f.path, f.data, error))
            return false;
    // The same bytes go to both places, so the two copies of the settings start out equal.
    if (!WriteFileAtomic(root + "/home/root/dravo_data/setting.ss", setting, error))
        return false;
    if (!WriteFileAtomic(root + "/boot/setting.ss", setting, error))
        return false;

    if (opt.fpga_kind >= 0) {
        Wire::FpgaImageHeader fpga;
        fpga.major = 1;
        // Kind 3 gives 0x0300. Only the low eight bits of the kind survive: 257 is stored as 1.
        fpga.minor = uint16_t((opt.fpga_kind & 0xFF) << 8);  // the kind is the header's fourth byte
        const auto header = fpga.Encode();
        if (!WriteFileAtomic(root + "/boot/fpga.img", std::string(header.begin(), header.end()), error))
            return false;
    }

    FbGeometry geo;
    geo.xres = opt.fb_xres;
    geo.yres = opt.fb_yres;
    geo.bits_per_pixel = opt.fb_bpp;
    // Bits are rounded up to whole bytes and lines have no padding: 1024 pixels of 32 bits make
    // 4096 bytes, and 15 bits take 2 bytes per pixel.
    geo.line_length = opt.fb_xres * ((opt.fb_bpp + 7) / 8);
    for (int i = 0; i < 3; ++i)
        if (!FbCreateFile(root + FbDevice(i), geo))
            return err(std::string("cannot make framebuffer ") + FbDevice(i));
    return true;
}

// The simulated network interface calls this too, with the content of the id file, when the
// settings hold no valid address. That file is written without a line break, so both hash the same
// bytes.
std::string SimulatedMac(const std::string& id) {
    uint64_t h = 1469598103934665603ull;  // FNV-1a
    // Unsigned char keeps bytes above 127 from being sign-extended into the upper half of the
    // hash; the product wraps modulo 2^64.
    for (unsigned char c : id)
        h = (h ^ c) * 1099511628211ull;
    char text[18];
    // The low 40 bits of the hash fill the last five octets. The text is 17 characters, which with
    // its terminating zero fills the buffer exactly.
    std::snprintf(text, sizeof text, "02:%02x:%02x:%02x:%02x:%02x", unsigned(h >> 32) & 0xFF,
                  unsigned(h >> 24) & 0xFF, unsigned(h >> 16) & 0xFF, unsigned(h >> 8) & 0xFF,
                  unsigned(h) & 0xFF);
    return text;
}

}  // namespace Card
}  // namespace Vl
