// The card's fixed paths, resolved under one card root.
//
// On a real card the root is "/" and every path is what it says. On a
// development machine the root is a temporary folder that holds a whole card
// (identity, settings, program folders, framebuffer files, ...), so tests and
// the demo never touch this machine's own /dev, /boot or /etc.
#pragma once

#include <string>
#include <vector>

namespace Vl {
namespace Card {

class VCardRoot {
public:
    // The root in use: set by SetRoot, else $VL_CARD_ROOT, else "/".
    static const std::string& Root();
    static void SetRoot(const std::string& root);

    // Consumes "--card-root DIR" or "--card-root=DIR" from argv (argc/argv are
    // updated) and applies it. Call first thing in main().
    static void ParseArgs(int& argc, char** argv);

    // "/home/root/dravo_data/factory/" -> "<root>/home/root/dravo_data/factory/".
    // A relative path is returned unchanged.
    static std::string Path(const std::string& card_path);

    // True when the root is the real "/" (only on a real card).
    static bool IsRealCard();

    // Options for Create().
    struct Options {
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
    // with the screen size and every input of the luminance limit, the
    // folders the programs use, framebuffer files with their geometry, the
    // overlay enable files and, when asked for, an FPGA image header. Returns
    // false and fills *error on failure.
    static bool Create(const std::string& dir, const Options& opt, std::string* error = nullptr);
};

// Atomic replacement of a small file: temporary file, fsync, rename, fsync
// of the folder. True once the new content survives a power cut.
bool WriteFileAtomic(const std::string& path, const std::string& data, std::string* error = nullptr);
// fsync of the folder that holds path, for writers that rename by themselves.
bool SyncFolderOf(const std::string& path);
bool ReadWholeFile(const std::string& path, std::string* data);
bool MakePath(const std::string& dir);

}  // namespace Card
}  // namespace Vl
