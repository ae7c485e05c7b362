// Making a simulated card: a folder that holds a whole card, ready for the
// card's programs to run on with --card-root (vl-mkcardroot, the tests and
// the demo make them). Nothing here is part of the card's software.
#pragma once

#include <string>
#include <utility>
#include <vector>

namespace Vl {
namespace Card {

struct VSimCardOptions {
    std::string id = "VL-SIM-000001";  // "/usr/share/id/config": model, '-', serial (13 characters)
    std::string name = "card";         // "/usr/share/id/name"
    std::string version = "1.0.3.10";  // "/home/root/dravo/version"
    int screen_width = 128;            // record 3 of setting.ss
    int screen_height = 128;
    int fpga_kind = -1;  // driver kind in "/boot/fpga.img"'s header; -1 writes no image
    int fb_xres = 1024, fb_yres = 768, fb_bpp = 32;             // geometry of fb0..fb2
    std::vector<std::pair<std::string, std::string>> settings;  // vlcard.conf lines
};

// Makes a ready card root in dir: identity and version files, setting.ss
// with the screen size and every input of the luminance limit, the folders
// the programs use, framebuffer files with their geometry, the overlay
// enable files and, when asked for, an FPGA image header. Returns false and
// fills *error on failure; never makes one at "/".
bool CreateSimulatedCardRoot(const std::string& dir, const VSimCardOptions& opt,
                             std::string* error = nullptr);

// The hardware address a simulated card with this id has unless its
// settings name one: locally administered ("02:..."), the same for the same
// id, different for different ones.
std::string SimulatedMac(const std::string& id);

}  // namespace Card
}  // namespace Vl
