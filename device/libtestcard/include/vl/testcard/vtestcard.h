// The card's screen-test engine: it paints test patterns directly on fb0,
// and the player stops and hides its own pictures for as long as that lasts.
//
// Who drives it: the PC's dialog (blocks through VPanelprobe), the board's
// test key and the display tick (VTick), and the player (remote keys, the
// server's smart-setting request, and every path back to normal play).
//
// Hand-over with the player:
//  - start() comes when a test takes the screen (the enter type leaves
//    kNormalPlay). The player then drops its tips and any pending number
//    entry, pauses its play controller when it plays and hides both play
//    framebuffers, so fb0 shows the pattern; it must write nothing to fb0
//    until the test ends.
//  - exit() comes when the test ends by itself (exit block, a failed
//    connection, the key sequence run out, fb0 that cannot be opened). The
//    player then zeros fb0 and, when its display is on, resumes play. Every
//    exit() follows one start(): an idle engine never asks for a resume.
//  - SetEnterType(kNormalPlay) from the player ends a test without exit()
//    (the player is already on its way back to play) and zeros fb0.
//  - Refresh() after the player drew its tips over a running test.
#pragma once

#include "vl/wire/screentest.h"

#include <QByteArray>
#include <QColor>
#include <QObject>
#include <QString>

#include <memory>
#include <string>
#include <vector>

struct PSplashFB;

namespace Vl {
class VClock;
namespace Card {

class VPanelprobe;

enum EnterType {
    kBoardKey = 0,     // self test stepped by the board's test key
    kRemoteTest = 1,   // self test stepped by the remote's test key
    kRemoteColor = 2,  // a full-screen colour from a remote colour key
    kPcData = 3,       // blocks from the PC's dialog
    kSmartLine = 4,    // moving line of the receiving-card set-up
    kNormalPlay = 5,   // no test: the player owns the screen
};

class VTestcard : public QObject {
    Q_OBJECT

public:
    // What the process engine uses; tests build their own.
    struct Options {
        std::string fb_device = "/dev/fb0";  // card path, resolved under the card root
        VClock* clock = nullptr;             // null: the system clock
        bool listen = true;                  // start the PC listener
    };

    // The player's engine: made on first call, tied to VTick (display tick
    // and board key), listening for the PC on the card's settings.
    static VTestcard* instance();

    explicit VTestcard(const Options& options, QObject* parent = nullptr);
    ~VTestcard() override;

    // Re-creates the PC listener (also after the wired link came back).
    void InitNetwork();
    void SetEnterType(EnterType type);
    EnterType enterType() const { return enter_type_; }
    // Tests that have taken the screen from the player so far: one that
    // came and went between two looks still counts.
    int takeovers() const { return takeovers_; }
    // Draws the solid colour or the colour band again at the next tick.
    void Refresh();

    // Remote keys 20 to 24.
    void RemoteTestKey();
    void RemoteColorKeyR();
    void RemoteColorKeyG();
    void RemoteColorKeyB();
    void RemoteColorKeyW();
    // The server's smart-setting line request (value 0).
    void SmartSettingDrawLine();

    // Ready-made commands; they act only while a test holds the screen.
    void AutoModeInit();
    void GrayTestFn();
    void ColorBandFn();
    void GridTestFn();

    static int ColorToInt(const QColor& color);
    static QColor IntToColor(int word);

    // The listener in use (null when none); for the player's log and tests.
    VPanelprobe* panelprobe() const { return panelprobe_; }

signals:
    void start();
    void exit();

public slots:
    // A block from the PC: takes the screen for the dialog, then acts.
    void RecvPcData(QByteArray data);
    // Acts on one block, whoever built it.
    void RecvData(QByteArray data);
    // The PC's connection failed: new listener, the test ends.
    void Result(bool ok);
    void UpdateScreen();
    // One step of the key-driven self test.
    void AutoTest();
    // Display tick: paces the redraws.
    void Tick();
    void ExitTest();
    void BoardKeyPress();

private:
    bool InitFb();
    void CloseFb();
    void ClearFrame();
    void RunCommand(const Wire::ScreenTestBlock& block);
    // Engine-built commands go through the same decoder as the PC's.
    void Execute(const Wire::ScreenTestBlock& block, size_t cut = 0);
    void RemoteColor(int red, int green, int blue);
    bool Active() const { return enter_type_ != kNormalPlay && fb_; }
    void GrayTest();
    void ColorBand();
    void GridTestInit();
    void GridTest();
    void MultiPointsTest();
    int GridSpaceThatFits(int space) const;

    Options options_;
    VClock* clock_;

    int test_type_ = 0;
    bool is_auto_gray_ = false;
    int red_ = 0, green_ = 0, blue_ = 0;
    int grid_mode_ = 0;
    int space_ = 0;
    int period_ = 0;
    std::string label_;
    int grid_flags_ = 0;
    int refresh_period_ = -1;
    int scroll_pos_ = 0;
    std::vector<uint8_t> even_points_, odd_points_;
    VPanelprobe* panelprobe_ = nullptr;  // owned
    int band_width_ = 0, band_height_ = 0;
    QColor grid_color_;
    int color_phase_ = 0;
    qint64 phase_start_ms_ = 0;
    int auto_test_index_ = 0;
    int tick_count_ = 100;
    std::unique_ptr<uint8_t[]> pattern_buffer_;  // 24 frames, touched only when used
    size_t pattern_bytes_ = 0;
    int dev_width_ = 0;
    int dev_height_ = 0;
    int frame_bytes_ = 0;
    int green_block_row_ = 0, blue_block_row_ = 0;
    int grid_offset_ = 0;  // first buffer line of the colour block on show
    PSplashFB* fb_ = nullptr;
    EnterType enter_type_ = kNormalPlay;
    bool started_ = false;  // start() sent and no exit() yet
    int takeovers_ = 0;
};

}  // namespace Card
}  // namespace Vl
