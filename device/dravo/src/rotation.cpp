/*
 * Puts one program of the loaded screen tree at a time into the window. PlayNext picks the next
 * due program; UpdateScene closes the old widgets, gets new ones from the plug-ins and hands the
 * area ids to the play controller. The remote's choices enter through ForcePlay and ForcePlayStep
 * and use the same current_program_, program_index_ and area_widgets_. A choice by hand sets
 * manual_, which stays set until set_manual(false), so schedules are not asked in the meantime.
 */
#include "rotation.h"

#include "numberentry.h"
#include "programschedule.h"
#include "screenclock.h"
#include "tips.h"

#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"

#include "vl/card/log.h"
#include "vl/testcard/vtestcard.h"

#include <QDebug>
#include <QTime>
#include <QWidget>

namespace Vl {

using Card::kNormalPlay;

VRotation::VRotation(QWidget* window, VScreenClock* clock, VPlay* play, VPluginManager* plugins,
                     Card::VTestcard* test, VTips* tips, VNumberEntry* entry, QObject* parent)
    : QObject(parent),
      window_(window),
      clock_(clock),
      play_(play),
      plugins_(plugins),
      test_(test),
      tips_(tips),
      entry_(entry) {}

// Deletes at once rather than later, the widgets before the tree they point into. They are also
// children of window_, so the window must not have deleted them before this runs.
VRotation::~VRotation() {
    for (QWidget* w : area_widgets_)
        delete w;
    area_widgets_.clear();
    delete screen_;
}

void VRotation::SetScreen(VNode* screen) {
    // The widgets on show point into the old tree: they go first, and the
    // tree only after their deferred deletion.
    for (QWidget* w : area_widgets_) {
        w->close();
        w->deleteLater();
    }
    area_widgets_.clear();
    if (screen_)
        screen_->deleteLater();
    screen_ = screen;
    // This pointed into the old tree. program_index_ keeps its value; Restart is what sends play
    // back to the first program.
    current_program_ = nullptr;
    note_.clear();
    not_due_.clear();
}

void VRotation::Note(const QString& text) {
    if (text == note_)
        return;
    note_ = text;
    qDebug("%s", qUtf8Printable(text));
}

bool VRotation::HasPrograms() const { return screen_ && !screen_->children().isEmpty(); }

void VRotation::PlayNext() {
    if (test_->enterType() != kNormalPlay)
        return;
    // Loop mode 1 shows the current program again before the checks below, so neither open_ nor
    // the schedule is asked.
    if (loop_mode_ == 1) {
        UpdateScene();
        return;
    }
    if (!HasPrograms()) {
        Note(QString::asprintf(
            "VDravo::PlayNext No data need to show screen_node_ = [%p]  children count = [%d]",
            static_cast<void*>(screen_), screen_ ? int(screen_->children().size()) : 0));
        program_index_ = -1;
        return;
    }
    if (!open_) {
        Note(QStringLiteral("no need_to_play_screen_"));
        return;
    }
    // Each program is tried once, starting after the one on show.
    const int count = screen_->children().size();
    // With 3 programs and index 2 on show the tries go 0, 1, 2: the program on show comes last,
    // and after three failures the index is back at 2.
    for (int tries = 1;; ++tries) {
        program_index_ = VProgramSchedule::NextIndex(program_index_, count);
        VNode* check_node = screen_->children().at(program_index_);
        // A program still playing when its own turn comes stays up as it is; rebuilding its
        // widgets would start it over.
        if (check_node == current_program_ && play_->state() == EN_Play) {
            window_->show();
            return;
        }
        if (ProgramNeedPlay(check_node)) {
            current_program_ = check_node;
            UpdateScene();
            window_->show();
            return;
        }
        if (tries >= count) {
            Note(QStringLiteral("overtime GetNextNode_CNT = [%1]").arg(tries));
            return;
        }
    }
}

bool VRotation::ProgramNeedPlay(VNode* program) {
    // A program none of whose areas can be shown would never report its
    // end: it is never due, so the rotation goes on past it.
    bool playable = false;
    for (VNode* area : program->children())
        playable = playable || plugins_->HavePlugin(area->level(), area->type());
    QString why;
    bool due = false;
    // A program without any areas does not get this message but goes on to ProgramDue, which never
    // finds it due; with manual_ set it passes unasked.
    if (!playable && !program->children().isEmpty())
        why = QStringLiteral("program %1 has no area the player can show").arg(program->name());
    else
        due = manual_ || VProgramSchedule::ProgramDue(*program, clock_->Now(), clock_->time_zone(), &why);
    // A program seen for the first time gets an empty entry. Being due empties it again, so the
    // same reason is logged anew when the program next stops being due.
    QString& said = not_due_[program->id()];
    if (!due && why != said && !why.isEmpty())
        qDebug("%s", qUtf8Printable(why));
    said = due ? QString() : why;
    return due;
}

int VRotation::UpdateScene() {
    StopPlay(false);
    if (!current_program_)
        return 0;
    note_.clear();
    // Stays -1 unless play_model is 1; then play_time gives milliseconds, "00:01:30" becoming
    // 90000. A time that cannot be parsed gives 0, as msecsTo does for an invalid QTime.
    int duration = -1;
    if (current_program_->GetAttributeToInt(QStringLiteral("play_model")) == 1)
        duration = QTime(0, 0).msecsTo(QTime::fromString(
            current_program_->GetAttribute(QStringLiteral("play_time")), QStringLiteral("hh:mm:ss")));
    const int count = current_program_->GetAttributeToInt(QStringLiteral("PlayCount"));
    // The program node may have a widget of its own, added first so that the areas stack above it.
    // Its id stays out of ids: the count returned is of areas only, and ForcePlayStep relies on
    // that to pass over a program with nothing to show.
    AddWidget(current_program_);
    QList<int> ids;
    for (VNode* area : current_program_->children())
        if (AddWidget(area))
            ids << area->id();
    play_->Play(ids, duration, count);
    return ids.size();
}

bool VRotation::AddWidget(VNode* node) {
    QWidget* widget = plugins_->GetShowWidget(node);
    if (!widget)
        return false;
    // setParent hides the widget and moves it to (0, 0) of the new parent, so its position is
    // saved first and restored after.
    const QPoint pos = widget->pos();
    area_widgets_[node->id()] = widget;
    widget->setParent(window_, Qt::WindowFlags());
    widget->show();
    widget->move(pos);
    return true;
}

void VRotation::StopPlay(bool clear_screen) {
    if (clear_screen) {
        play_->CleanFB("/dev/fb0");
        emit ScreenCleared();
    }
    play_->SetState(EN_Stop);
    for (QWidget* w : area_widgets_) {
        w->close();
        w->deleteLater();
    }
    area_widgets_.clear();
    if (clear_screen) {
        // Zeroed a second time once the widgets are closed, so that anything they drew since the
        // first time goes too; update() then asks Qt to repaint the window.
        play_->CleanFB("/dev/fb0");
        window_->update();
        VL_EXIT();  // not between the programs of a rotation, which may turn many times a second
    }
}

// The index counts from 0 and the tip from 1: index 4 is announced as 5. An index out of range
// leaves the program on show, the test type and manual_ untouched.
void VRotation::ForcePlay(int index) {
    if (HasPrograms() && index >= 0 && index < screen_->children().size()) {
        test_->SetEnterType(kNormalPlay);
        program_index_ = index;
        manual_ = true;
        current_program_ = screen_->children().at(index);
        UpdateScene();
        tips_->ShowNumber(index + 1);
    } else {
        tips_->Show(program_not_exist, true);
    }
}

// Wraps round; one full turn at most.
void VRotation::ForcePlayStep(bool forward) {
    test_->SetEnterType(kNormalPlay);
    if (!HasPrograms()) {
        tips_->Show(program_not_exist, true);
        return;
    }
    manual_ = true;
    const int count = screen_->children().size();
    // With 3 programs, stepping back from index 0 leads to 2. Each try runs UpdateScene, which
    // stops what was on show before it is known whether the new program has anything to play; the
    // bound ends the loop when none has.
    for (int i = 0; i < count + 1; ++i) {
        if (forward)
            program_index_ = program_index_ + 1 >= count ? 0 : program_index_ + 1;
        else
            program_index_ = program_index_ - 1 < 0 ? count - 1 : program_index_ - 1;
        current_program_ = screen_->children().at(program_index_);
        if (UpdateScene() > 0)
            break;
    }
    tips_->ShowNumber(program_index_ + 1);
}

void VRotation::Pause() {
    VL_ENTER();
    entry_->Drop();
    if (play_->state() == EN_Play)
        play_->SetState(EN_Pause);
}

void VRotation::Resume() {
    test_->SetEnterType(kNormalPlay);
    play_->SetState(EN_Pause);
    entry_->Drop();
    // The state is read back after SetState and decides the answer: paused play is marked as
    // chosen by hand and gets the pause tip, any other state the play tip.
    if (play_->state() == EN_Pause) {
        manual_ = true;
        tips_->Show(pause_pixmap, false);
    } else {
        tips_->Show(play_pixmap, true);
    }
    window_->update();
}

}  // namespace Vl
