// The properties panel of spreadsheet areas: one per process, bound to the
// selected area by BindNode. Each control writes its key into the node; the
// preview and the conversion follow the node. The panel also watches the
// bound area's source file, prepares every area of a screen before it is
// sent.
#pragma once

#include <QPointer>
#include <QSize>
#include <QUrl>
#include <QWidget>

#include <functional>

#include "vl/time/vclock.h"
#include "vnode.h"

class QSpinBox;

namespace Vl {
namespace VSheetzone {

class ExcelControlForm;

class ExcelControlwidget : public QWidget {
    Q_OBJECT

public:
    // The plug-in keeps one; it prepares the areas for a send from the
    // start (VNotify::SendScreen), shown or not.
    ExcelControlwidget();
    ~ExcelControlwidget() override;

    void BindNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    const ExcelControlForm* form() const { return ui_; }
    // Brings the program's areas up to date for a send; false at the first
    // area that is not ready (the panel then shows it).
    bool PrepareProgramAreas(Vl::VNode* program);

    // The source watch runs on clock from now on.
    void SetClock(Vl::VClock* clock);
    // How "Edit" opens a sheet (the desktop's handler by default); tests
    // install one that only records.
    using Opener = std::function<bool(const QUrl&)>;
    static Opener SetOpener(Opener opener);

public slots:
    void Translate();
    void BeginToSend(Vl::VNode* screen);
    void DetectionFileEdit();

private slots:
    void OnAttributeChanged(const QString& attribute);
    void SetAreaX();
    void SetAreaY();
    void SetAreaWidth();
    void SetAreaHeight();
    void SetTransparency(int value);
    void AddExcelFiel();
    void EditFile();
    void SetDisplayEffect(int index);
    void SetDisplayInterval();
    void SetClearSreenEffects(int index);
    void SetClearInterval();
    void SetRemainInterval();
    void SetNoEffect();
    void SetRandom();
    void SetReserveColor();
    void OnHAlignChanged(int index);
    void OnVAlignChanged(int index);
    void SetContinuousUpward();
    void SetSpeed(int index);

private:
    bool Editing() const { return node_ && !loading_; }
    void Write(const char* key, int value, bool notify = false);
    // Keeps the edited box inside the screen; true when the area then ends
    // short of the screen's edge on that side.
    bool FitBox(int edit, QSpinBox* box);
    void ShowContinuous(bool on);
    void Warn(const char* text);

    ExcelControlForm* ui_;
    QPointer<Vl::VNode> node_;
    bool loading_ = false;
    Vl::VClockTimer* check_timer_ = nullptr;
    // Set while a picked sheet is tried; the source check waits meanwhile.
    bool picking_ = false;
};

}  // namespace VSheetzone
}  // namespace Vl
