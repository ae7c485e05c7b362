// The programs of the loaded screen in turn: the next one that is due,
// its widgets from the area plug-ins, the play controller timing it; and
// programs chosen by hand on the remote, pause and the loop mode.
#pragma once

#include <QHash>
#include <QList>
#include <QMap>
#include <QObject>
#include <QString>

class QWidget;

namespace Vl {

class VNode;
class VNumberEntry;
class VPlay;
class VPluginManager;
class VScreenClock;
class VTips;

namespace Card {
class VTestcard;
}

class VRotation : public QObject {
    Q_OBJECT

public:
    // The program widgets go into window; schedules are tested on clock;
    // nothing starts while test holds the screen. Choices by hand answer
    // with tips and end a number being typed in entry.
    VRotation(QWidget* window, VScreenClock* clock, VPlay* play, VPluginManager* plugins,
              Card::VTestcard* test, VTips* tips, VNumberEntry* entry, QObject* parent = nullptr);
    ~VRotation() override;

    // Takes the screen's tree (null: none) and drops the old one after the
    // widgets that point into it.
    void SetScreen(VNode* screen);
    // The next PlayNext starts from the first program.
    void Restart() { program_index_ = -1; }

    // The program's areas can be shown and, unless play is by hand, its
    // schedule says it is due now.
    bool ProgramNeedPlay(VNode* program);
    // Shows the current program and starts the play controller; the number
    // of area widgets started.
    int UpdateScene();
    bool AddWidget(VNode* node);
    // Stops the play controller and closes the widgets; clear_screen zeros
    // fb0 too.
    void StopPlay(bool clear_screen);
    // Programs chosen on the remote, schedules aside.
    void ForcePlay(int index);
    void ForcePlayPrev() { ForcePlayStep(false); }
    void ForcePlayNext() { ForcePlayStep(true); }
    void Pause();
    // Toggles the pause, with a tip saying which.
    void Resume();

    bool HasPrograms() const;
    VNode* screen() const { return screen_; }
    VNode* current_program() const { return current_program_; }
    int program_index() const { return program_index_; }
    const QMap<int, QWidget*>& area_widgets() const { return area_widgets_; }
    // The screen is open: programs may start.
    bool open() const { return open_; }
    void set_open(bool open) { open_ = open; }
    // A program was chosen by hand: every program counts as due.
    bool manual() const { return manual_; }
    void set_manual(bool manual) { manual_ = manual; }
    // 1: the current program again at every end.
    int loop_mode() const { return loop_mode_; }
    void set_loop_mode(int mode) { loop_mode_ = mode; }

signals:
    // fb0 was zeroed behind the window's back.
    void ScreenCleared();

public slots:
    // Does nothing while a screen test holds the screen, so callers need
    // not check first.
    void PlayNext();

private:
    // Moves to the next (or previous) program that has something to play.
    void ForcePlayStep(bool forward);

    QWidget* window_;
    VScreenClock* clock_;
    VPlay* play_;
    VPluginManager* plugins_;
    Card::VTestcard* test_;
    VTips* tips_;
    VNumberEntry* entry_;

    VNode* screen_ = nullptr;
    VNode* current_program_ = nullptr;
    int program_index_ = -1;
    QMap<int, QWidget*> area_widgets_;
    int loop_mode_ = 0;
    bool manual_ = false;
    bool open_ = false;
    // The rotation is asked every second and after every pass: what it
    // found is logged when it differs from what it last logged.
    void Note(const QString& text);
    QString note_;
    QHash<int, QString> not_due_;  // by program id, since the screen came
};

}  // namespace Vl
