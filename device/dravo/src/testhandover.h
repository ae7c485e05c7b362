// The screen handed to a screen test and back: the player's tips go and
// play pauses with its framebuffers hidden while the test draws; play
// resumes when the test ends by itself.
#pragma once

#include <QObject>

#include <functional>

namespace Vl {

class VPlay;
class VRotation;
class VTips;

namespace Card {
class VTestcard;
}

class VTestHandover : public QObject {
    Q_OBJECT

public:
    // Follows test's start and end; resumes only while display_on says the
    // display is on.
    VTestHandover(Card::VTestcard* test, VPlay* play, VRotation* rotation, VTips* tips,
                  std::function<bool()> display_on, QObject* parent = nullptr);

signals:
    // fb0 was zeroed behind the window's back.
    void ScreenCleared();

public slots:
    void StartPanelprobe();
    void ExitPanelprobe();

private:
    VPlay* play_;
    VRotation* rotation_;
    VTips* tips_;
    std::function<bool()> display_on_;
};

}  // namespace Vl
