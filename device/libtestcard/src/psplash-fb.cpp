/*
 * Maps a framebuffer, either a real device or an ordinary file with a geometry sidecar, and draws
 * rectangles, run-length coded images and bitmap text into it. psplash_fb_new fills in size,
 * rotation and mapping. Callers then use logical coordinates, which PixelAt turns into an address
 * for the rotation, returning null for points outside. Images and text go pixel by pixel through
 * psplash_fb_plot_pixel, while rectangles write whole columns directly. Drawing works at 32 bits
 * per pixel and does nothing at other depths.
 */
#include "vl/testcard/psplash-fb.h"

#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"

#include <cerrno>
#include <algorithm>
#include <climits>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <fcntl.h>
#include <linux/fb.h>
#include <string>
#include <sys/ioctl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// A device below 16 bpp is asked for 32 (8,8,8), then for 16 (5,6,5).
bool SwitchPixelFormat(int fd, fb_var_screeninfo* var) {
    std::fprintf(stderr,
                 "Error, no support currently for %i bpp frame buffers\nTrying to change pixel format...\n",
                 int(var->bits_per_pixel));
    struct Format {
        int bpp;
        fb_bitfield red, green, blue;
        const char* name;
    };
    static const Format formats[] = {{32, {0, 8, 0}, {8, 8, 0}, {16, 8, 0}, "32 bpp 8,8,8"},
                                     {16, {11, 5, 0}, {5, 6, 0}, {0, 5, 0}, "16 bpp 5,6,5"}};
    // Asks for one screen's height only, since wider pixels need more memory for every line.
    var->yres_virtual = var->yres;
    for (const Format& f : formats) {
        var->bits_per_pixel = unsigned(f.bpp);
        var->red = f.red;
        var->green = f.green;
        var->blue = f.blue;
        var->transp = {0, 0, 0};
        if (ioctl(fd, FBIOPUT_VSCREENINFO, var) == 0) {
            std::fprintf(stdout, "Switched to a %s frame buffer\n", f.name);
            return true;
        }
        std::fprintf(stderr, "Error, failed to switch to a %s frame buffer\n", f.name);
    }
    return false;
}

// Geometry of a real device, or of a file framebuffer from its sidecar.
bool ReadGeometry(PSplashFB* fb, const std::string& path, unsigned long* start) {
    struct stat st;
    if (fstat(fb->fd, &st) != 0) {
        perror("Error getting variable framebuffer info");
        return false;
    }
    *start = 0;
    // A plain file answers no framebuffer ioctls, so its size comes from the sidecar. The colour
    // offsets stay 0 as calloc left them; the drawing code here writes a fixed byte order and does
    // not read them.
    if (!S_ISCHR(st.st_mode)) {
        Vl::Card::FbGeometry geo;
        if (!Vl::Card::FbReadGeometry(fb->fd, path, &geo)) {
            std::fprintf(stderr, "Error getting variable framebuffer info: %s.geometry\n", path.c_str());
            return false;
        }
        fb->real_width = geo.xres;
        fb->real_height = geo.yres;
        fb->bpp = geo.bits_per_pixel;
        fb->stride = geo.line_length;
        fb->type = FB_TYPE_PACKED_PIXELS;
        fb->visual = FB_VISUAL_TRUECOLOR;
        return true;
    }
    fb_var_screeninfo var;
    fb_fix_screeninfo fix;
    if (ioctl(fb->fd, FBIOGET_VSCREENINFO, &var) == -1) {
        perror("Error getting variable framebuffer info");
        return false;
    }
    if (var.bits_per_pixel < 16 && !SwitchPixelFormat(fb->fd, &var))
        return false;
    // Read again because a driver may adjust what it was asked for. The fixed info is fetched
    // after any format change, as the line length depends on the depth.
    if (ioctl(fb->fd, FBIOGET_VSCREENINFO, &var) == -1) {
        perror("Error getting variable framebuffer info (2)");
        return false;
    }
    if (ioctl(fb->fd, FBIOGET_FSCREENINFO, &fix) == -1) {
        perror("Error getting fixed framebuffer info");
        return false;
    }
    fb->real_width = int(var.xres);
    fb->real_height = int(var.yres);
    fb->bpp = int(var.bits_per_pixel);
    fb->stride = int(fix.line_length);
    fb->type = int(fix.type);
    fb->visual = int(fix.visual);
    fb->red_offset = int(var.red.offset);
    fb->red_length = int(var.red.length);
    fb->green_offset = int(var.green.offset);
    fb->green_length = int(var.green.length);
    fb->blue_offset = int(var.blue.offset);
    fb->blue_length = int(var.blue.length);
    *start = fix.smem_start;
    return true;
}

// Byte of the logical point (x, y), or null when it lies outside.
inline uint8_t* PixelAt(PSplashFB* fb, int x, int y) {
    if (x < 0 || y < 0 || x >= fb->width || y >= fb->height || fb->bpp != 32)
        return nullptr;
    size_t off;
    switch (fb->angle) {
    case 90:
    case 270:
        // A logical column is a line in memory, walked from its far end. On an 800 by 480 panel
        // with a stride of 3200, the logical size is 480 by 800, and point (10, 20) lands at 10 *
        // 3200 + 4 * 779 = 35116.
        off = size_t(x) * size_t(fb->stride) + 4 * size_t(fb->height - 1 - y);
        break;
    case 180:
        off = size_t(fb->height - 1 - y) * size_t(fb->stride) + 4 * size_t(fb->width - 1 - x);
        break;
    default:
        off = size_t(y) * size_t(fb->stride) + 4 * size_t(x);
        break;
    }
    // map_length counts from base, while off counts from data, so the gap between them is added
    // before the limit is checked.
    const size_t lead = size_t(fb->data - fb->base);
    if (lead + off + 4 > fb->map_length)
        return nullptr;
    return fb->data + off;
}

// The glyph of c and its width, or null when the font lacks it.
const uint32_t* Glyph(const PSplashFont* font, wchar_t c, int* width) {
    const unsigned code = unsigned(c);
    // The low bits of the code pick a chain of pairs ended by 0. The first number of a pair holds
    // the code's high bits plus the glyph width in the low bits, the second is the place in
    // content. With a mask of 63, 'A' (65) looks in chain 1 for high bits 64; an entry of 73
    // matches and gives a width of 9.
    const int* entry = font->index + font->offset[code & unsigned(font->index_mask)];
    for (; entry[0] != 0; entry += 2) {
        if ((unsigned(entry[0]) & ~unsigned(font->index_mask)) == (code & ~unsigned(font->index_mask))) {
            *width = entry[0] & font->index_mask;
            return font->content + entry[1];
        }
    }
    return nullptr;
}

// Decodes text as the C library's multibyte conversion does, stopping at
// the first character that does not convert.
std::wstring Decode(const char* text) {
    std::wstring out;
    std::mbstate_t state{};
    const char* p = text;
    const char* end = text + std::strlen(text);
    while (p < end) {
        wchar_t wc;
        // The conversion follows the process's LC_CTYPE locale. The two huge values mean an
        // invalid and an incomplete sequence; what was decoded up to there is kept.
        const size_t n = std::mbrtowc(&wc, p, size_t(end - p), &state);
        if (n == 0 || n == size_t(-1) || n == size_t(-2))
            break;
        out.push_back(wc);
        p += n;
    }
    return out;
}

}  // namespace

// The caller owns the result and releases it with psplash_fb_destroy. On failure a message is
// printed, whatever was opened is released and null comes back.
PSplashFB* psplash_fb_new(int angle, const char* fbdev) {
    auto* fb = static_cast<PSplashFB*>(std::calloc(1, sizeof(PSplashFB)));
    if (!fb) {
        perror("Error no memory");
        return nullptr;
    }
    // calloc left 0 here, which is a valid descriptor; -1 keeps psplash_fb_destroy from closing it
    // if the open fails.
    fb->fd = -1;
    const std::string path = Vl::Card::VCardRoot::Path(fbdev ? fbdev : "/dev/fb0");
    unsigned long start = 0;
    fb->fd = open(path.c_str(), O_RDWR | O_CLOEXEC);
    if (fb->fd < 0) {
        perror("Error opening /dev/fb0");
        psplash_fb_destroy(fb);
        return nullptr;
    }
    if (!ReadGeometry(fb, path, &start)) {
        psplash_fb_destroy(fb);
        return nullptr;
    }
    fb->width = fb->real_width;
    fb->height = fb->real_height;
    fb->map_length = size_t(fb->stride) * size_t(fb->real_height);
    void* map = mmap(nullptr, fb->map_length, PROT_READ | PROT_WRITE, MAP_SHARED, fb->fd, 0);
    if (map == MAP_FAILED) {
        perror("Error cannot mmap framebuffer ");
        fb->map_length = 0;
        psplash_fb_destroy(fb);
        return nullptr;
    }
    fb->base = static_cast<uint8_t*>(map);
    const long page = sysconf(_SC_PAGESIZE);
    // The mapping begins on a page boundary, but the device's memory may start inside that page:
    // with 4096-byte pages, a start 512 bytes past a boundary puts data at base + 512. For a file
    // start is 0, so both are equal.
    fb->data = fb->base + (page > 0 ? start % unsigned(page) : 0);
    fb->angle = angle;
    // A quarter turn swaps the logical sides; real_width and real_height keep the panel's own.
    if (angle == 90 || angle == 270) {
        fb->width = fb->real_height;
        fb->height = fb->real_width;
    }
    return fb;
}

// Also takes a half-built object from psplash_fb_new: base is null until mmap succeeds and fd is
// -1 until open does.
void psplash_fb_destroy(PSplashFB* fb) {
    if (!fb)
        return;
    if (fb->base)
        munmap(fb->base, fb->map_length);
    if (fb->fd >= 0)
        close(fb->fd);
    std::free(fb);
}

void psplash_fb_plot_pixel(PSplashFB* fb, int x, int y, uint8_t red, uint8_t green, uint8_t blue) {
    uint8_t* p = PixelAt(fb, x, y);
    if (!p)
        return;
    // Memory order is blue, green, red, then an opaque fourth byte.
    p[0] = blue;
    p[1] = green;
    p[2] = red;
    p[3] = 255;
}

void psplash_fb_draw_rect(PSplashFB* fb, int x, int y, int width, int height, uint8_t red, uint8_t green,
                          uint8_t blue) {
    // Only the part on screen is walked: a huge or far-off rectangle costs
    // no more than the screen.
    const int x0 = std::max(x, 0), y0 = std::max(y, 0);
    // Added in long long so that a large x plus width cannot overflow before it is capped. With x
    // = -5 and width = 20 on a 480 wide screen, columns 0 to 14 are drawn.
    const int x1 = int(std::min<long long>((long long)x + width, fb->width));
    const int y1 = int(std::min<long long>((long long)y + height, fb->height));
    if (x0 >= x1 || y0 >= y1)
        return;
    // Each column of the rectangle is a run of pixels a fixed step apart in
    // memory: one address per column instead of one per point.
    const long long down = fb->angle == 90 || fb->angle == 270 ? -4
                           : fb->angle == 180                  ? -fb->stride
                                                               : fb->stride;
    for (int px = x0; px < x1; ++px) {
        uint8_t* p = PixelAt(fb, px, y0);
        // Addresses change by a fixed step along the column, so when both ends lie in the mapping
        // all points between them do too. Otherwise the column is skipped as a whole.
        if (!p || !PixelAt(fb, px, y1 - 1))
            continue;
        for (int py = y0; py < y1; ++py, p += down) {
            p[0] = blue;
            p[1] = green;
            p[2] = red;
            p[3] = 255;
        }
    }
}

void psplash_fb_draw_image(PSplashFB* fb, int x, int y, int img_width, int img_height,
                           int img_bytes_per_pixel, const uint8_t* rle_data, size_t rle_len) {
    if (img_width <= 0 || img_height <= 0 || img_bytes_per_pixel < 3 || img_bytes_per_pixel > 4 || !rle_data)
        return;
    // Pixel bytes the image holds; the stream is read until they are made,
    // an end byte comes, or the stream itself ends.
    const long long total = (long long)img_width * img_height * img_bytes_per_pixel;
    const size_t bpp = size_t(img_bytes_per_pixel);
    long long made = 0;
    size_t pos = 0;
    int dx = 0, dy = 0;
    auto put = [&](const uint8_t* pixel) {
        // With four bytes a pixel, a fourth byte of 0 leaves the screen untouched, though the
        // position still moves on. Any other value draws the pixel fully opaque.
        if (bpp != 4 || pixel[3] != 0)
            psplash_fb_plot_pixel(fb, x + dx, y + dy, pixel[0], pixel[1], pixel[2]);
        if (++dx >= img_width) {
            dx = 0;
            ++dy;
        }
        made += img_bytes_per_pixel;
    };
    while (made < total && pos < rle_len) {
        // A count above 128 repeats the one pixel that follows count - 128 times; a count from 1
        // to 127 is followed by that many separate pixels. With three bytes a pixel, 131 and 3
        // bytes give three equal pixels, while 2 and 6 bytes give two of their own.
        const uint8_t count = rle_data[pos++];
        if (count == 0 || count == 128)
            break;
        if (count > 128) {
            if (rle_len - pos < bpp)
                break;
            for (int i = 0; i < count - 128; ++i)
                put(rle_data + pos);
            pos += bpp;
        } else {
            for (int i = 0; i < count && rle_len - pos >= bpp; ++i, pos += bpp)
                put(rle_data + pos);
        }
    }
}

void psplash_fb_text_size(PSplashFB*, int* width, int* height, const PSplashFont* font, const char* text) {
    int w = 0, h = 0;
    bool has_newline = false;
    for (wchar_t c : Decode(text)) {
        if (c == L'\n') {
            h += font->height;
            has_newline = true;
            continue;
        }
        int gw = 0;
        if (Glyph(font, c, &gw))
            w += gw;
    }
    *width = w < 0 ? 0 : w;
    *height = has_newline ? h : font->height;
}

// x is the left margin to which a newline returns. Only set bits are plotted, so the background
// shows through, and characters the font lacks take up no room.
void psplash_fb_draw_text(PSplashFB* fb, int x, int y, uint8_t red, uint8_t green, uint8_t blue,
                          const PSplashFont* font, const char* text) {
    int cx = 0, cy = 0;
    for (wchar_t c : Decode(text)) {
        if (c == L'\n') {
            cx = 0;
            cy += font->height;
            continue;
        }
        int gw = 0;
        const uint32_t* rows = Glyph(font, c, &gw);
        if (!rows)
            continue;
        // Each glyph row is one 32-bit word with its leftmost pixel in the top bit. Columns past
        // 32 are not drawn, but the position still advances by the full width.
        for (int r = 0; r < font->height; ++r)
            for (int k = 0; k < gw && k < 32; ++k)
                if (rows[r] & (1u << (31 - k)))
                    psplash_fb_plot_pixel(fb, x + cx + k, y + cy + r, red, green, blue);
        cx += gw;
    }
}
