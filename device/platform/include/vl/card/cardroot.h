// The card's fixed paths, resolved under one card root.
//
// On a real card the root is "/" and every path is what it says. On a
// development machine the root is a temporary folder that holds a whole card
// (identity, settings, program folders, framebuffer files, ...), so tests and
// the demo never touch this machine's own /dev, /boot or /etc.
#pragma once

#include <string>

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
