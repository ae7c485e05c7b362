// Framebuffers: a real "/dev/fbN" device through its ioctls, or on this
// machine a plain file with the same pixels and its geometry beside it
// ("<file>.geometry": "xres yres bits_per_pixel line_length").
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vl {
namespace Card {

struct FbGeometry {
    int xres = 0;
    int yres = 0;
    int bits_per_pixel = 0;
    int line_length = 0;  // bytes per line, may include padding
    size_t MapLength() const { return size_t(line_length) * size_t(yres); }
};

// Geometry of an open framebuffer (fd) whose card path is path.
bool FbReadGeometry(int fd, const std::string& path, FbGeometry* geo);
// Creates a file-backed framebuffer (zero pixels) and its geometry file.
bool FbCreateFile(const std::string& path, const FbGeometry& geo);

// An open, shared mapping of a whole framebuffer.
class VFbMapping {
public:
    VFbMapping() = default;
    ~VFbMapping();
    VFbMapping(const VFbMapping&) = delete;
    VFbMapping& operator=(const VFbMapping&) = delete;

    // path is a real path (already resolved under the card root).
    bool Open(const std::string& path, std::string* error = nullptr);
    void Close();
    bool IsOpen() const { return data_ != nullptr; }
    uint8_t* data() const { return data_; }
    size_t length() const { return length_; }
    const FbGeometry& geometry() const { return geo_; }

private:
    int fd_ = -1;
    uint8_t* data_ = nullptr;
    size_t length_ = 0;
    FbGeometry geo_;
};

// The display overlays that show fb1 (index 0) and fb2 (index 1).
const char* FbDevice(int index);  // "/dev/fb0", "/dev/fb1", "/dev/fb2"
const char* OverlayEnableFile(
    int overlay);                  // overlay 1 or 2: "/sys/devices/platform/omapdss/overlayN/enabled"
bool OverlayEnabled(int overlay);  // reads the enable file under the card root

}  // namespace Card
}  // namespace Vl
