// The player's main window: it composes the pieces that each do one job of
// the player (the screen file's load, the rotation of its programs, the
// time switch and power, brightness, remote keys, tips and the message box,
// the hand-over to a screen test, sticks and copies) and wires them to the
// control server's link, the stick monitor and the card's seams.
#pragma once

#include "dravoplatform.h"
#include "numberentry.h"
#include "screenclock.h"

#include <QWidget>

#include <memory>

namespace Vl {

class VAppConfig;
class VBrightness;
class VClockTimer;
class VFbMirror;
class VFpgaWatch;
class VHeartbeat;
class VMessageBox;
class VNode;
class VPlay;
class VRemoteKeys;
class VRotation;
class VServerLink;
class VStick;
class VTestHandover;
class VTimeSwitch;
class VTips;

namespace Card {
class VCommandRunner;
class VTestcard;
}  // namespace Card

class VDravo : public QWidget {
    Q_OBJECT

public:
    explicit VDravo(VDravoPlatform platform, QWidget* parent = nullptr);
    ~VDravo() override;

    // The composed pieces.
    VServerLink* server_link() const { return server_; }
    VFpgaWatch* fpga_watch() const { return fpga_watch_; }
    VHeartbeat* heartbeat() const { return heartbeat_; }
    VFbMirror* fb_mirror() const { return fb_mirror_; }
    VScreenClock* screen_clock() { return &screen_clock_; }
    VNumberEntry* number_entry() { return &entry_; }
    VTips* tips() const { return tips_.get(); }
    VMessageBox* message_box() const { return box_.get(); }
    VRotation* rotation() const { return rotation_.get(); }
    VTimeSwitch* time_switch() const { return time_switch_.get(); }
    VBrightness* brightness() const { return brightness_.get(); }
    VRemoteKeys* keys() const { return keys_.get(); }
    VStick* stick() const { return stick_.get(); }

public slots:
    // Also the answer to every new send, so it must leave no old state behind.
    void Load();

private slots:
    void Init();
    void WindowTick();
    void HandleServerMessage(quint32 code, quint32 value, bool has_value);
    // The session that began a transfer is gone without its end.
    void TransferCut();

private:
    // Sizes the window for screen and plays its programs; a boot logo in
    // logo_folder (none when empty) is installed first.
    void Play(VNode* screen, const QString& logo_folder);
    // Tip labels are top-level windows the fb0 mirror copies too.
    void MirrorTopLevels();

    VDravoPlatform platform_;
    // The process's services, looked up once and handed to the pieces.
    VPlay* play_;
    Card::VTestcard* test_;
    VAppConfig* config_;
    Card::VCommandRunner* runner_;

    VScreenClock screen_clock_;
    VNumberEntry entry_;
    VServerLink* server_ = nullptr;
    VHeartbeat* heartbeat_ = nullptr;
    VFpgaWatch* fpga_watch_ = nullptr;
    VFbMirror* fb_mirror_ = nullptr;
    // Server reconnection, sensor brightness and the number entry's end.
    VClockTimer* tick_timer_ = nullptr;

    std::unique_ptr<VTips> tips_;
    std::unique_ptr<VMessageBox> box_;
    std::unique_ptr<VRotation> rotation_;
    std::unique_ptr<VTimeSwitch> time_switch_;
    std::unique_ptr<VBrightness> brightness_;
    std::unique_ptr<VRemoteKeys> keys_;
    std::unique_ptr<VTestHandover> handover_;
    std::unique_ptr<VStick> stick_;
    // The server began a transfer (loading on show) and has not ended it.
    bool receiving_ = false;
};

}  // namespace Vl
