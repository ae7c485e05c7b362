// Plain drawing into a mapped framebuffer: pixels, filled rectangles,
// run-length images and bitmap text. A handle opened at 90 or 270 degrees
// swaps width and height, so a portrait layout can be drawn on a landscape
// panel. Points outside the logical area are skipped.
#pragma once

#include <cstddef>
#include <cstdint>

struct PSplashFB {
    int fd;
    int type;
    int visual;
    int width;
    int height;
    int bpp;
    int stride;
    uint8_t* data;
    uint8_t* base;
    int angle;
    int real_width;
    int real_height;
    int red_offset;
    int red_length;
    int green_offset;
    int green_length;
    int blue_offset;
    int blue_length;
    size_t map_length;  // bytes mapped from base
};

// A bitmap font: offset[c & index_mask] starts a chain of (high bits | width,
// first row) pairs in index, ended by 0; rows are 32-bit words, leftmost
// pixel in the top bit.
struct PSplashFont {
    const char* name;
    int height;
    int index_mask;
    const int* offset;
    const int* index;
    const uint32_t* content;
};

// The 8 x 12 Latin-1 font made at build time.
extern const PSplashFont radeon_font;

// Opens fbdev (a card path; null means "/dev/fb0") under the card root.
// Null on failure, with the reason on standard error.
PSplashFB* psplash_fb_new(int angle, const char* fbdev);
void psplash_fb_destroy(PSplashFB* fb);

// Drawing writes blue, green, red, 255 at each point; it only draws on
// 32 bits per pixel, the one layout it knows.
void psplash_fb_plot_pixel(PSplashFB* fb, int x, int y, uint8_t red, uint8_t green, uint8_t blue);
void psplash_fb_draw_rect(PSplashFB* fb, int x, int y, int width, int height, uint8_t red, uint8_t green,
                          uint8_t blue);
// rle_data holds rle_len bytes; reading stops there whatever the stream says.
void psplash_fb_draw_image(PSplashFB* fb, int x, int y, int img_width, int img_height,
                           int img_bytes_per_pixel, const uint8_t* rle_data, size_t rle_len);
void psplash_fb_text_size(PSplashFB* fb, int* width, int* height, const PSplashFont* font, const char* text);
void psplash_fb_draw_text(PSplashFB* fb, int x, int y, uint8_t red, uint8_t green, uint8_t blue,
                          const PSplashFont* font, const char* text);
