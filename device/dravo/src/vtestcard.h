// The screen-test hand-over as the player sees it. The screen-test engine
// itself (patterns, the test network listener, the slant line) lives in
// libtestcard; until it is part of the build this object keeps only the
// hand-over state, so the player's rules about who owns the screen hold.
#pragma once

#include <QObject>

namespace Vl {

enum EnterType {
    kPanelprobe = 0,
    kRemoteKey = 1,
    kBoardKey = 2,
    kSmartSetting = 3,
    kDrawLine = 4,
    kNormalPlay = 5,  // no test: the player owns the screen
};

class VTestcard : public QObject {
    Q_OBJECT

public:
    static VTestcard* instance();

    EnterType enterType() const { return enter_type_; }
    void SetEnterType(EnterType type) { enter_type_ = type; }
    // Restarts the test network listener after the wired link came back.
    void InitNetwork() { ++network_inits_; }
    // Hands the screen to the smart-setting slant line.
    void SmartSettingDrawLine() { enter_type_ = kDrawLine; }
    int network_inits() const { return network_inits_; }
    // The remote's test and colour keys, and a redraw after tips went away.
    void RemoteTestKey() {}
    void RemoteColorKeyR() {}
    void RemoteColorKeyG() {}
    void RemoteColorKeyB() {}
    void RemoteColorKeyW() {}
    void Refresh() {}

signals:
    void start();
    void exit();

private:
    VTestcard() = default;
    EnterType enter_type_ = kNormalPlay;
    int network_inits_ = 0;
};

}  // namespace Vl
