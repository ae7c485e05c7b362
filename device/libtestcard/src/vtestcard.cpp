/*
 * Draws full-screen test patterns: plain or stepping colours, a colour band, a moving grid and a
 * flickering checkerboard. Blocks from the PC and tests started by keys both end in RunCommand,
 * which stores the parameters and the drawing rate. Tick then calls UpdateScreen whenever a redraw
 * is due. enter_type_ says who drives the test, with kNormalPlay for none; leaving that state
 * emits start() and opens the framebuffer, and ExitTest emits exit(). The patterns share
 * pattern_buffer_ and scroll_pos_, so a test has to begin through RunCommand, which sets them up.
 */
#include "vl/testcard/vtestcard.h"

#include "vl/card/log.h"
#include "vl/testcard/psplash-fb.h"
#include "vl/testcard/vpanelprobe.h"
#include "vl/time/vclock.h"

#include "tick.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace Vl {
namespace Card {

using Wire::ScreenTestBlock;

namespace {

ScreenTestBlock Solid(int red, int green, int blue) {
    ScreenTestBlock b;
    b.type = Wire::kGrayTest;
    b.gray_auto = false;
    b.red = red;
    b.green = green;
    b.blue = blue;
    return b;
}

ScreenTestBlock Grid(int mode, int space, int period, int flags, int color_word) {
    ScreenTestBlock b;
    b.type = Wire::kGridTest;
    b.red = b.green = b.blue = 255;
    b.color_mode = mode;
    b.space = space;
    b.time = period;
    b.flags = flags;
    b.back_color = color_word;
    return b;
}

// A memory pixel: blue, green, red, opaque.
inline void PutPixel(uint8_t* p, int red, int green, int blue) {
    p[0] = uint8_t(blue);
    p[1] = uint8_t(green);
    p[2] = uint8_t(red);
    p[3] = 255;
}

}  // namespace

// Built on the first call and not deleted afterwards. Only this object is connected to VTick here;
// one constructed directly needs its Tick() called by its owner.
VTestcard* VTestcard::instance() {
    static VTestcard* engine = [] {
        auto* e = new VTestcard(Options());
        connect(VTick::instance(), &VTick::sys_tick, e, &VTestcard::Tick);
        connect(VTick::instance(), &VTick::ScreenTest, e, &VTestcard::BoardKeyPress);
        return e;
    }();
    return engine;
}

VTestcard::VTestcard(const Options& options, QObject* parent)
    : QObject(parent), options_(options), clock_(options.clock ? options.clock : VClock::System()) {
    VL_LOG("enter VTestcard::VTestcard");
    if (options_.listen)
        InitNetwork();
}

VTestcard::~VTestcard() {
    // The probe is created without a parent, so it has to be deleted by hand.
    delete panelprobe_;
    CloseFb();
}

void VTestcard::InitNetwork() {
    delete panelprobe_;
    panelprobe_ = new VPanelprobe;
    panelprobe_->Init(VPanelprobe::SettingAddress(), VPanelprobe::SettingPort());
    connect(panelprobe_, &VPanelprobe::RecvData, this, &VTestcard::RecvPcData);
    // Queued, because Result() deletes the probe, and the probe emits this signal from inside its
    // own Failed().
    connect(panelprobe_, &VPanelprobe::Result, this, &VTestcard::Result, Qt::QueuedConnection);
}

void VTestcard::Result(bool) {
    VL_LOG("VPanelprobe emit a Error Msg");
    InitNetwork();
    ExitTest();
}

void VTestcard::RecvPcData(QByteArray data) {
    // The PC also takes over from a test that a key started: the type changes and the block
    // replaces what was running.
    if (enter_type_ != kPcData) {
        SetEnterType(kPcData);
        if (enter_type_ != kPcData)
            return;  // fb0 did not open: no test to drive
    }
    RecvData(data);
}

void VTestcard::RecvData(QByteArray data) {
    RunCommand(
        ScreenTestBlock::Decode(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size())));
}

// Local tests are encoded and decoded again, so they take the same path as a block from the PC.
// cut drops that many bytes from the end, and capping it at the block's length keeps the
// subtraction from wrapping.
void VTestcard::Execute(const ScreenTestBlock& block, size_t cut) {
    std::vector<uint8_t> bytes = block.Encode();
    bytes.resize(bytes.size() - std::min(cut, bytes.size()));
    RecvData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}

// The band and the grid are drawn at once; the gray and point tests first appear on the next due
// tick. An unknown type is only logged and the running test goes on.
void VTestcard::RunCommand(const ScreenTestBlock& b) {
    VL_LOG("test_type_ = %d", b.type);
    switch (b.type) {
    case Wire::kGrayTest:
        test_type_ = 0;
        is_auto_gray_ = b.gray_auto;
        if (is_auto_gray_) {
            red_ = green_ = blue_ = 0;
            band_width_ = b.width;
            band_height_ = b.height;
        } else {
            red_ = b.red;
            green_ = b.green;
            blue_ = b.blue;
        }
        refresh_period_ = period_ = 1;
        break;
    case Wire::kColorBand:
        test_type_ = 1;
        band_width_ = b.width;
        band_height_ = b.height;
        refresh_period_ = period_ = 1;
        UpdateScreen();
        break;
    case Wire::kGridTest: {
        // The column loops step by the spacing: below 1 they would never end.
        if (b.space < 1) {
            VL_LOG("grid spacing %d ignored", b.space);
            break;
        }
        const int old_space = space_;
        test_type_ = 2;
        red_ = b.red;
        green_ = b.green;
        blue_ = b.blue;
        grid_mode_ = b.color_mode;
        space_ = GridSpaceThatFits(b.space);
        if (space_ != b.space)
            VL_LOG("grid spacing %d cut to %d to fit the pattern buffer", b.space, space_);
        period_ = b.time;
        grid_flags_ = b.flags;
        grid_color_ = IntToColor(b.back_color);
        // The colour block on show carries over; its first line moves with
        // the spacing, so it stays inside the pattern.
        const int block = old_space >= 1 ? grid_offset_ / (2 * old_space + 1) : 0;
        // With an old spacing of 16 the blocks start at 0, 33 and 66. An offset of 66 is block 2,
        // which at a new spacing of 8 becomes 2 * 17 = 34.
        grid_offset_ = std::min(block, 2) * (2 * space_ + 1);
        scroll_pos_ = 0;
        refresh_period_ = period_;
        phase_start_ms_ = clock_->ElapsedMs();
        // Builds the pattern from the spacing, colours and flags set above, so it has to come
        // after them and before the first draw.
        GridTestInit();
        UpdateScreen();
        break;
    }
    case Wire::kMultiPointsTest:
        refresh_period_ = period_ = 10;
        test_type_ = 3;
        scroll_pos_ = 0;
        break;
    case Wire::kPause:
        // Tick does nothing below 1. period_ keeps the rate so that kBegin can resume with it.
        refresh_period_ = -1;
        break;
    case Wire::kBegin:
        VL_LOG("recv kBegin");
        refresh_period_ = period_;
        break;
    case Wire::kExit:
        VL_LOG("Testcard Recv Exit Cmd");
        ExitTest();
        break;
    default:
        break;
    }
}

// Only the step out of kNormalPlay opens the framebuffer and restarts the key sequence. Between
// two test types just the label changes, and auto_test_index_ carries on. Callers have to check
// enter_type_ afterwards, as it stays kNormalPlay when the framebuffer cannot be used.
void VTestcard::SetEnterType(EnterType type) {
    if (enter_type_ == kNormalPlay && type != kNormalPlay) {
        started_ = true;
        ++takeovers_;
        emit start();
        // The type changes only once fb0 is ours: a test without it would
        // draw nothing and hold the player paused.
        if (!InitFb()) {
            // start() has already gone out, so ExitTest sends the matching exit() and the player
            // is not left paused.
            ExitTest();
            return;
        }
        enter_type_ = type;
        auto_test_index_ = 0;
        return;
    }
    enter_type_ = type;
    if (type == kNormalPlay) {
        started_ = false;
        ClearFrame();
    }
}

bool VTestcard::InitFb() {
    // ExitTest leaves the framebuffer open, so a later test finds it here and reuses it.
    if (fb_)
        return true;
    fb_ = psplash_fb_new(270, options_.fb_device.c_str());
    if (!fb_) {
        std::printf("ERROR::psplash_fb_new [%s] \n", options_.fb_device.c_str());
        return false;
    }
    // Patterns are written as four bytes a pixel; any other layout would be
    // garbled or written past the end of the mapping.
    if (fb_->bpp != 32) {
        VL_LOG("no screen test on a %d bpp framebuffer", fb_->bpp);
        CloseFb();
        return false;
    }
    std::memset(fb_->base, 0, fb_->map_length);
    // These follow the turned view: an 800 by 480 panel gives 800 lines of 480 * 4 = 1920 bytes, a
    // frame of 1536000 bytes.
    dev_height_ = fb_->height;
    dev_width_ = fb_->width * fb_->bpp / 8;
    frame_bytes_ = dev_height_ * dev_width_;
    // The grid needs far more than one frame: its lines are two strides long and it holds three
    // colour blocks below each other. GridSpaceThatFits limits the spacing to this size.
    pattern_bytes_ = 24 * size_t(frame_bytes_);
    pattern_buffer_.reset(new uint8_t[pattern_bytes_]);
    // MultiPointsTest knows a finished picture by its size alone, so pictures from an earlier
    // framebuffer must not survive.
    even_points_.clear();
    odd_points_.clear();
    std::printf("dev_height_ = [%d], dev_width_ = [%d], fb_->bpp = [%d]\n", dev_height_, dev_width_,
                fb_->bpp);
    return true;
}

void VTestcard::CloseFb() {
    psplash_fb_destroy(fb_);
    fb_ = nullptr;
}

void VTestcard::ClearFrame() {
    if (fb_)
        std::memset(fb_->base, 0, size_t(frame_bytes_));
}

void VTestcard::Tick() {
    if (enter_type_ == kNormalPlay || refresh_period_ < 1)
        return;
    // With a period of 5, every fifth tick draws. The count is not reset by a new command, so the
    // first redraw may come sooner.
    if (++tick_count_ >= refresh_period_) {
        tick_count_ = 0;
        UpdateScreen();
    }
}

void VTestcard::UpdateScreen() {
    if (!fb_)
        return;
    switch (test_type_) {
    case 0:
        GrayTest();
        break;
    case 1:
        ColorBand();
        break;
    case 2:
        GridTest();
        break;
    case 3:
        MultiPointsTest();
        break;
    default:
        break;
    }
}

void VTestcard::Refresh() {
    if (test_type_ == 0 || test_type_ == 1)
        refresh_period_ = period_ = 1;
}

void VTestcard::ExitTest() {
    enter_type_ = kNormalPlay;
    // Only a test the player was told of is ended: an exit() without its
    // start() would resume a player that was never paused.
    if (started_) {
        started_ = false;
        emit exit();
    }
}

void VTestcard::AutoTest() {
    if (enter_type_ == kNormalPlay)
        return;
    // Each key press moves one step on: 1 to 4 fill the screen with white, red, green and blue, 5
    // to 8 show the four grid directions one by one, and the ninth press ends the test. The next
    // takeover starts again from 0.
    ++auto_test_index_;
    static const int kSolid[4][3] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
    static const int kGridFlags[4] = {Wire::kGridHorizontal, Wire::kGridVertical, Wire::kGridLeftBias,
                                      Wire::kGridRightBias};
    const int step = auto_test_index_;
    if (step >= 1 && step <= 4) {
        Execute(Solid(kSolid[step - 1][0], kSolid[step - 1][1], kSolid[step - 1][2]));
    } else if (step >= 5 && step <= 8) {
        Execute(Grid(3, 16, 5, kGridFlags[step - 5], ColorToInt(grid_color_)));
    } else {
        ExitTest();
        return;
    }
    VL_LOG("auto_test_index_ = %d", step);
}

void VTestcard::BoardKeyPress() {
    if (enter_type_ != kBoardKey)
        SetEnterType(kBoardKey);
    // If the takeover failed, the type is still kNormalPlay and AutoTest returns at once.
    AutoTest();
}

void VTestcard::RemoteTestKey() {
    SetEnterType(kRemoteTest);
    AutoTest();
}

void VTestcard::RemoteColor(int red, int green, int blue) {
    SetEnterType(kRemoteColor);
    if (enter_type_ == kRemoteColor)
        Execute(Solid(red, green, blue));
}

void VTestcard::RemoteColorKeyR() { RemoteColor(255, 0, 0); }

void VTestcard::RemoteColorKeyG() { RemoteColor(0, 255, 0); }

void VTestcard::RemoteColorKeyB() { RemoteColor(0, 0, 255); }

void VTestcard::RemoteColorKeyW() { RemoteColor(255, 255, 255); }

void VTestcard::SmartSettingDrawLine() {
    // Set before the grid is built, because GridTestInit reads enter_type_ and draws the slanted
    // lines white for kSmartLine.
    SetEnterType(kSmartLine);
    if (enter_type_ == kSmartLine)
        Execute(Grid(3, 8, 10, Wire::kGridRightBias, ColorToInt(grid_color_)));
}

void VTestcard::AutoModeInit() {
    VL_LOG("enter AutoModeInit");
    if (Active())
        Execute(Solid(255, 255, 255));
    VL_LOG("exit AutoModeInit");
}

void VTestcard::GrayTestFn() {
    if (!Active())
        return;
    refresh_period_ = 1;
    ScreenTestBlock b;
    b.type = Wire::kGrayTest;
    b.gray_auto = true;
    b.width = b.height = 128;
    Execute(b);
}

void VTestcard::ColorBandFn() {
    if (!Active())
        return;
    ScreenTestBlock b;
    b.type = Wire::kColorBand;
    b.width = b.height = 128;
    Execute(b);
}

void VTestcard::GridTestFn() {
    if (!Active())
        return;
    const int all = Wire::kGridHorizontal | Wire::kGridVertical | Wire::kGridLeftBias | Wire::kGridRightBias;
    Execute(Grid(3, 16, 10, all, 0), 4);  // without its colour word
}

int VTestcard::ColorToInt(const QColor& color) {
    return Wire::PackTestColor(uint8_t(color.red()), uint8_t(color.green()), uint8_t(color.blue()));
}

QColor VTestcard::IntToColor(int word) {
    return QColor(Wire::TestColorRed(word), Wire::TestColorGreen(word), Wire::TestColorBlue(word));
}

// ---- patterns ----

void VTestcard::GrayTest() {
    if (!is_auto_gray_) {
        psplash_fb_draw_rect(fb_, 0, 0, fb_->width, fb_->height, uint8_t(red_), uint8_t(green_),
                             uint8_t(blue_));
        // A plain colour needs drawing only once, so the ticks stop here until a new command or
        // Refresh().
        refresh_period_ = -1;
        return;
    }
    int r = 0, g = 0, b = 0;
    char label[256];
    // Red climbs from 0 to 254, then green, then blue, one level a redraw. Next comes a single
    // black frame that keeps the last label, B(254), and the cycle starts over after 766 redraws.
    if (red_ < 255) {
        std::snprintf(label, sizeof label, "R(%d)", red_);
        r = red_++;
    } else if (green_ < 255) {
        std::snprintf(label, sizeof label, "G(%d)", green_);
        g = green_++;
    } else if (blue_ < 255) {
        std::snprintf(label, sizeof label, "B(%d)", blue_);
        b = blue_++;
    } else {
        red_ = green_ = blue_ = 0;
        std::snprintf(label, sizeof label, "%s", label_.c_str());
    }
    label_ = label;
    // One line is filled and copied over the whole frame; with a single colour the rotation does
    // not matter. This overwrites the start of any grid pattern, which RunCommand builds anew for
    // each grid test.
    uint8_t* line = pattern_buffer_.get();
    for (int x = 0; x + 4 <= dev_width_; x += 4)
        PutPixel(line + x, r, g, b);
    for (int y = 0; y < dev_height_; ++y)
        std::memcpy(fb_->base + size_t(y) * size_t(dev_width_), line, size_t(dev_width_));
    psplash_fb_draw_text(fb_, 138, 10, 255, 255, 255, &radeon_font, label_.c_str());
}

void VTestcard::ColorBand() {
    const int width = band_width_, height = band_height_;
    // Four stripes from top to bottom: red, green, blue and gray. A height of 128 gives 32 lines
    // each; lines left over by the division go to the gray one.
    const int q = height / 4;
    const float step = 256.0f / float(width);
    VL_LOG("color_add = %f", double(step));
    if (width < 1)
        return;
    // The band's own size sets its levels; only the part on screen is walked.
    const long long last_x = std::min<long long>(127LL + width, fb_->width - 1LL);
    const int lines = std::min(height, fb_->height);
    for (long long x = 128; x <= last_x; ++x) {
        // Levels rise from left to right: a width of 128 gives a step of 2, so column 128 has
        // level 0 and column 255 has level 254.
        const uint8_t v = uint8_t(unsigned(float(x - 128) * step));
        for (int y = 0; y < lines; ++y) {
            if (y < q)
                psplash_fb_plot_pixel(fb_, int(x), y, v, 0, 0);
            else if (y < 2 * q)
                psplash_fb_plot_pixel(fb_, int(x), y, 0, v, 0);
            else if (y < 3 * q)
                psplash_fb_plot_pixel(fb_, int(x), y, 0, 0, v);
            else
                psplash_fb_plot_pixel(fb_, int(x), y, v, v, v);
        }
    }
    refresh_period_ = -1;
}

int VTestcard::GridSpaceThatFits(int space) const {
    if (!fb_)
        return space;
    // The copy reads a screen line from buffer line 6s + 1 at most, s pixels in.
    const long long stride = fb_->stride;
    // The last byte read ends at (6s + 1) * 2 * stride + 4s + stride, which is s * (12 * stride +
    // 4) + 3 * stride. For an 800 by 480 panel with a stride of 3200 and a buffer of 36864000
    // bytes, this allows a spacing of up to 959.
    const long long room = (long long)pattern_bytes_ - 3 * stride;
    const long long most = room > 0 ? room / (12 * stride + 4) : 0;
    return int(std::max<long long>(1, std::min<long long>(space, most)));
}

void VTestcard::GridTestInit() {
    if (!fb_ || !pattern_buffer_)
        return;
    std::memset(pattern_buffer_.get(), 0, pattern_bytes_);
    // Opened a second time without rotation, just to learn the panel's own width and height, in
    // which the pattern is laid out. It is released at the end.
    PSplashFB* geo = psplash_fb_new(0, options_.fb_device.c_str());
    if (!geo)
        return;
    const int s = space_;
    const int w = geo->width, hs = geo->height, stride = geo->stride, bpp = geo->bpp;
    green_block_row_ = 2 * s + 1;
    blue_block_row_ = 4 * s + 2;
    std::printf("w:%d, h:%d, stride:%d, space_:%d\n", w, hs, stride, s);
    // One spacing wider than the panel, so that a view shifted sideways by up to s pixels still
    // finds pattern at its edge.
    const long long n = (long long)w + s;
    const long long max_x = 2LL * w * bpp / 8;
    const size_t line_bytes = 2 * size_t(stride);
    const bool white_lines = enter_type_ == kSmartLine;
    uint8_t* buf = pattern_buffer_.get();

    // Sets one point in all three colour blocks at once. Lines at or below the panel's height and
    // points past the buffer are left out.
    auto put = [&](long long x, int r, bool white) {
        if (x < 0 || x >= max_x)
            return;
        const int rows[3] = {r, r + green_block_row_, r + blue_block_row_};
        const int colours[3][3] = {{red_, 0, 0}, {0, green_, 0}, {0, 0, blue_}};
        for (int k = 0; k < 3; ++k) {
            if (rows[k] >= hs)
                continue;
            const size_t at = size_t(rows[k]) * line_bytes + size_t(x) * 4;
            if (at + 4 > pattern_bytes_)
                continue;
            if (white)
                PutPixel(buf + at, 255, 255, 255);
            else
                PutPixel(buf + at, colours[k][0], colours[k][1], colours[k][2]);
        }
    };
    // Buffer lines follow the panel's own lines, which stand upright in the turned view, so a
    // vertical line on screen is a full line in the buffer.
    if (grid_flags_ & Wire::kGridVertical) {
        VL_LOG(">>>>>>>>>>>V");
        for (long long x = 0; x < n; ++x) {
            put(x, 0, false);
            put(x, s, false);
        }
    }
    if (grid_flags_ & Wire::kGridHorizontal) {
        VL_LOG(">>>>>>>>>>>H");
        for (long long x = 0; x < n; x += s)
            for (int r = 0; r < 2 * s; ++r)
                put(x, r, false);
    }
    if (grid_flags_ & Wire::kGridRightBias) {
        VL_LOG(">>>>>>>>>>>R");
        // The points move one pixel left on each line and wrap after s. With s = 4, the first
        // column over the nine lines is 4, 3, 2, 1, 0, 3, 2, 1, 0.
        int d = s;
        for (int r = 0; r <= 2 * s; ++r) {
            for (long long k = 0; k * s < n; ++k)
                put(d + k * s, r, white_lines);
            if (--d == -1)
                d = s - 1;
        }
    }
    if (grid_flags_ & Wire::kGridLeftBias) {
        VL_LOG(">>>>>>>>>>>L");
        // The mirror image, moving right: with s = 4, the first column is 0, 1, 2, 3, 4, 1, 2, 3,
        // 4.
        int e = 0;
        for (int r = 0; r <= 2 * s; ++r) {
            for (long long k = 0; k * s < n; ++k)
                put(e + k * s, r, false);
            if (++e == s + 1)
                e = 1;
        }
    }
    psplash_fb_destroy(geo);
}

void VTestcard::GridTest() {
    if (!pattern_buffer_ || space_ < 1)
        return;
    const int s = space_;
    // After more than a second the colour changes, at the next redraw. Mode 1 goes to red and
    // stays there, mode 2 alternates red and green, and mode 3 goes through all three; other modes
    // keep the block on show.
    if (clock_->ElapsedMs() - phase_start_ms_ > 1000) {
        switch (grid_mode_) {
        case 1:
            grid_offset_ = 0;
            break;
        case 2:
            color_phase_ = (color_phase_ + 1) % 2;
            grid_offset_ = color_phase_ * (2 * s + 1);
            break;
        case 3:
            color_phase_ = (color_phase_ + 1) % 3;
            grid_offset_ = color_phase_ * (2 * s + 1);
            break;
        default:
            break;
        }
        phase_start_ms_ = clock_->ElapsedMs();
    }
    const int p = scroll_pos_;
    const size_t stride = size_t(fb_->stride);
    const bool vertical = grid_flags_ & Wire::kGridVertical;
    const bool right = grid_flags_ & Wire::kGridRightBias;
    const bool left = grid_flags_ & Wire::kGridLeftBias;
    for (int i = 0; i < fb_->width; ++i) {
        // The pattern repeats every s lines, so a few buffer lines are enough for the whole
        // screen. The motion comes from p, which shifts the start line, the start column or both,
        // depending on the directions shown.
        const int m = i % s;
        int row, col;
        if (!vertical) {
            row = grid_offset_ + m;
            col = p;
        } else if (!right) {
            row = grid_offset_ + p + (s - 1 - m);
            col = s - p;
        } else if (!left) {
            row = grid_offset_ + p + m;
            col = p;
        } else {
            row = grid_offset_ + p + m;
            col = 0;
        }
        // Buffer lines are two strides apart, so a screen line copied from a shifted column still
        // stays within its own buffer line.
        const size_t from = size_t(row) * 2 * stride + size_t(col) * 4;
        std::memcpy(fb_->base + size_t(i) * stride, pattern_buffer_.get() + from, stride);
    }
    // Runs 0, 1, ... s and then back to 1, not 0: a shift by the full spacing s already stands for
    // position 0, and showing both would make the motion pause.
    scroll_pos_ = p + 1 > s ? 1 : p + 1;
}

void VTestcard::MultiPointsTest() {
    // Each redraw swaps between two complementary checkerboards, so every pixel turns from white
    // to black and back.
    const bool even = scroll_pos_ == 0;
    scroll_pos_ = even ? 1 : 0;
    std::vector<uint8_t>& cache = even ? even_points_ : odd_points_;
    const size_t bytes = size_t(frame_bytes_);
    if (cache.size() == bytes) {
        std::memcpy(fb_->base, cache.data(), bytes);
        return;
    }
    std::memset(fb_->base, 0, bytes);
    const int lit = even ? 0 : 1;
    for (int y = 0; y < fb_->height; ++y)
        for (int x = (y + lit) % 2; x < fb_->width; x += 2)
            psplash_fb_plot_pixel(fb_, x, y, 255, 255, 255);
    // Plotting point by point is slow, so the finished picture is kept and later redraws are a
    // single copy.
    cache.assign(fb_->base, fb_->base + bytes);
}

}  // namespace Card
}  // namespace Vl
