// The remote control's keys: what each one does, and program numbers typed
// with the digit keys.
#pragma once

#include <QObject>

namespace Vl {

class VBrightness;
class VMessageBox;
class VNumberEntry;
class VRotation;
class VScreenClock;
class VTimeSwitch;
class VTips;

namespace Card {
class VTestcard;
}

class VRemoteKeys : public QObject {
    Q_OBJECT

public:
    VRemoteKeys(VScreenClock* clock, VRotation* rotation, VTimeSwitch* power, VBrightness* brightness,
                VTips* tips, VMessageBox* box, Card::VTestcard* test, VNumberEntry* entry,
                QObject* parent = nullptr);

    // Plays the program whose number was typed; a number of 0 waits.
    void PlayEnteredNumber();
    // A single digit that has waited long enough is played.
    void CheckEntryTime();

    // Keys are ignored while the control server sets up the receiving cards.
    bool smart_setting() const { return smart_setting_; }
    void set_smart_setting(bool on) { smart_setting_ = on; }

signals:
    // Key 19: the screen file is read again.
    void ReloadAsked();

public slots:
    // One key press, codes 1 to 26.
    void Press(int keycode);

private:
    VScreenClock* clock_;
    VRotation* rotation_;
    VTimeSwitch* power_;
    VBrightness* brightness_;
    VTips* tips_;
    VMessageBox* box_;
    Card::VTestcard* test_;
    VNumberEntry* entry_;
    bool smart_setting_ = false;
};

}  // namespace Vl
