/*
 * Maps a framebuffer into memory, either a real device or a plain file that stands in for one. The
 * size comes from the driver for a character device and from a ".geometry" file beside it
 * otherwise; FbCreateFile makes such a pair. VFbMapping owns both descriptor and mapping. The
 * remaining functions pick device names and read whether an overlay is switched on.
 */
#include "vl/card/framebuffer.h"

#include "vl/card/cardroot.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <linux/fb.h>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace Vl {
namespace Card {

bool FbReadGeometry(int fd, const std::string& path, FbGeometry* geo) {
    struct stat st;
    if (::fstat(fd, &st) != 0)
        return false;
    if (S_ISCHR(st.st_mode)) {
        fb_var_screeninfo var;
        fb_fix_screeninfo fix;
        if (::ioctl(fd, FBIOGET_VSCREENINFO, &var) != 0 || ::ioctl(fd, FBIOGET_FSCREENINFO, &fix) != 0)
            return false;
        geo->xres = int(var.xres);
        geo->yres = int(var.yres);
        geo->bits_per_pixel = int(var.bits_per_pixel);
        geo->line_length = int(fix.line_length);
        return true;
    }
    // The text holds width, height, bits per pixel and bytes per line, as FbCreateFile writes
    // them.
    std::string text;
    if (!ReadWholeFile(path + ".geometry", &text))
        return false;
    FbGeometry g;
    if (std::sscanf(text.c_str(), "%d %d %d %d", &g.xres, &g.yres, &g.bits_per_pixel, &g.line_length) != 4)
        return false;
    // A line must hold its pixels, rounded up to whole bytes: 800 pixels of 16 bits need 1600, 3
    // pixels of 12 bits need 5. Padding may make it longer. geo is written only after this test.
    if (g.xres <= 0 || g.yres <= 0 || g.bits_per_pixel <= 0 ||
        g.line_length < (g.xres * g.bits_per_pixel + 7) / 8)
        return false;
    *geo = g;
    return true;
}

bool FbCreateFile(const std::string& path, const FbGeometry& geo) {
    int fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        return false;
    // The file was cut to nothing on opening, so growing it leaves every pixel zero.
    const bool ok = ::ftruncate(fd, off_t(geo.MapLength())) == 0;
    ::close(fd);
    if (!ok)
        return false;
    char text[128];
    std::snprintf(text, sizeof text, "%d %d %d %d\n", geo.xres, geo.yres, geo.bits_per_pixel,
                  geo.line_length);
    return WriteFileAtomic(path + ".geometry", text);
}

VFbMapping::~VFbMapping() { Close(); }

// Drops an earlier mapping first. On failure nothing stays open, and error, which may be null,
// gets the reason.
bool VFbMapping::Open(const std::string& path, std::string* error) {
    Close();
    auto fail = [&](const char* what) {
        // The message is built before Close(), whose calls could change errno.
        if (error)
            *error = std::string(what) + " " + path + ": " + std::strerror(errno);
        Close();
        return false;
    };
    fd_ = ::open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fd_ < 0)
        return fail("open");
    if (!FbReadGeometry(fd_, path, &geo_))
        return fail("geometry of");
    // The whole visible area, padding included: line length times lines.
    length_ = geo_.MapLength();
    void* p = ::mmap(nullptr, length_, PROT_READ | PROT_WRITE, MAP_SHARED, fd_, 0);
    // data_ is still null here, so the Close() in fail doesn't try to unmap MAP_FAILED.
    if (p == MAP_FAILED)
        return fail("mmap");
    data_ = static_cast<uint8_t*>(p);
    return true;
}

// Resets each member after releasing it, so it can be called repeatedly and on a half-opened
// mapping.
void VFbMapping::Close() {
    if (data_)
        ::munmap(data_, length_);
    data_ = nullptr;
    length_ = 0;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
}

// An index outside 0 to 2 falls back to fb0.
const char* FbDevice(int index) {
    static const char* names[] = {"/dev/fb0", "/dev/fb1", "/dev/fb2"};
    return (index >= 0 && index < 3) ? names[index] : names[0];
}

// Every value other than 2 means overlay 1.
const char* OverlayEnableFile(int overlay) {
    return overlay == 2 ? "/sys/devices/platform/omapdss/overlay2/enabled"
                        : "/sys/devices/platform/omapdss/overlay1/enabled";
}

// Only the first character counts, so "1\n" is on. A file that can't be read means off.
bool OverlayEnabled(int overlay) {
    std::string text;
    if (!ReadWholeFile(VCardRoot::Path(OverlayEnableFile(overlay)), &text))
        return false;
    return !text.empty() && text[0] == '1';
}

}  // namespace Card
}  // namespace Vl
