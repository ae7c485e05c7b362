/*
 * Shows the keys of one program node in an editing panel and writes the user's edits into that
 * node as they are made. The constructor builds the controls, sets the clock and fills in the
 * texts. SetNode then loads a node with loading_ raised, so the signals its setters cause find
 * Writable() false and store nothing. After that each connected slot adjusts what is enabled and
 * stores its key. node_ is a QPointer and turns null when the node is deleted, so slots that open
 * a dialog test it again afterwards. A timer keeps the daily-window warning current.
 */
#include "vcontrolwidget.h"

#include "ui_vcontrolwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>

#include "vl/pc/editorhost.h"
#include "vl/time/vclock.h"

#include "panelboxes.h"
#include "vappconfig.h"
#include "vcolorbox.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeProgram {

namespace {

const char kContext[] = "Vl::VNodeProgram::VControlWidget";
// Days per month, indexed from 0 as in the "Month" key. February has 29, so the leap day can be
// chosen in any year.
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
// Each string serves three purposes: the object name of the check box, the node key holding its 0
// or 1, and the text to translate. Renaming a box in the form without changing this table makes
// findChild return null.
const char* const kWeekdayKeys[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
// Used for both reading and writing the time keys, so a stored "02:00:00" comes back as the same
// time.
const char kTimeFormat[] = "hh:mm:ss";

QString T(const char* text) { return Vl::VTranslation::instance()->translate(kContext, text); }

// A stored time the editors can show; anything unreadable shows midnight.
QTime StoredTime(Vl::VNode* node, const char* key) {
    const QTime time = QTime::fromString(node->GetAttribute(QLatin1String(key)), QLatin1String(kTimeFormat));
    // QTimeEdit ignores an invalid time, so without the fallback the editor would go on showing
    // the time of the program bound before.
    return time.isValid() ? time : QTime(0, 0);
}

// Key of one month's day string, with month counted from 0: "M0" is January and "M11" December.
// Character i of the string stands for day i + 1, '1' meaning the program plays on it.
QString MonthKey(int month) { return QStringLiteral("M%1").arg(month); }

}  // namespace

VControlWidget::VControlWidget(Vl::IEditorHost* host) : host_(host) {
    setObjectName(QStringLiteral("ProgramPanel"));
    // The last music file, per user.
    settings_ = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vledit"),
                              QStringLiteral("pagenode"));
    // The order matters: the timer started in SetClock runs a slot that reads the controls, and
    // Translate ends in DetectionTime, which may need clock_.
    BuildControls();
    SetClock(nullptr);
    Translate();
}

VControlWidget::~VControlWidget() {
    delete settings_;
    // Frees only the structure of pointers. The widgets it points to are children of the panel and
    // go with the QWidget base.
    delete ui_;
}

// A null clock selects the system one. The timer comes from the clock, so changing clocks means
// replacing the timer as well; on the first call window_timer_ is null and the delete does
// nothing.
void VControlWidget::SetClock(Vl::VClock* clock) {
    clock_ = clock ? clock : Vl::VClock::System();
    delete window_timer_;
    window_timer_ = clock_->NewTimer(this);
    connect(window_timer_, &Vl::VClockTimer::Timeout, this, &VControlWidget::DetectionTime);
    window_timer_->Start(1000);
}

// setupUi has to come first, because everything after it uses the form's widgets or finds them by
// object name. It runs once, from the constructor; a second run would connect the slots twice.
void VControlWidget::BuildControls() {
    ui_ = new ::Ui::ProgramPanel;
    ui_->setupUi(this);
    ui_->weekLayout->setAlignment(Qt::AlignTop);
    ui_->dayLayout->setAlignment(Qt::AlignTop);
    for (VSpinBox* box : {ui_->alphaBox, ui_->volumeBox})
        Vl::Area::MakePercentBox(box);
    // The background colour as a swatch beside its mode button.
    color_box_ = new Vl::VColorBox(Qt::black, ui_->backgroundGroup);
    color_box_->setObjectName(QStringLiteral("colorSwatch"));
    color_box_->setMinimumSize(24, 16);
    ui_->backgroundLayout->addWidget(color_box_, 0, 1);
    for (const char* key : kWeekdayKeys)
        weekday_boxes_ << findChild<QCheckBox*>(QLatin1String(key));
    // The form names the boxes day1 to day31, while the list counts from 0: day_boxes_[0] is day
    // 1.
    for (int d = 1; d <= 31; ++d)
        day_boxes_ << findChild<QCheckBox*>(QStringLiteral("day%1").arg(d));

    // What each control drives.
    connect(ui_->loopTimes, &QRadioButton::clicked, this, &VControlWidget::OnPlayModelChanged);
    connect(ui_->fixedTime, &QRadioButton::clicked, this, &VControlWidget::OnPlayModelChanged);
    connect(ui_->colorMode, &QRadioButton::clicked, this, &VControlWidget::OnBgModelChanged);
    connect(ui_->imageMode, &QRadioButton::clicked, this, &VControlWidget::OnBgModelChanged);
    connect(ui_->colorButton, &QToolButton::clicked, this, &VControlWidget::OnBgColorSelected);
    connect(ui_->imageButton, &QToolButton::clicked, this, &VControlWidget::OnBgImageSelected);
    connect(ui_->alphaBox, &VSpinBox::ValueChanged, this, &VControlWidget::OnChangBgAlpha);
    // Two slots on one click, run in the order connected: the first enables the time editors, the
    // second stores the key. They are separate because SetNode needs the enabling alone.
    connect(ui_->specifiedTime, &QCheckBox::clicked, this, &VControlWidget::OnSpecifiedTimePeriodClick);
    connect(ui_->specifiedTime, &QCheckBox::clicked, this, [this] { OnPlayTimeClick(ui_->specifiedTime); });
    for (QCheckBox* box : weekday_boxes_)
        connect(box, &QCheckBox::clicked, this, [this, box] { OnPlayTimeClick(box); });
    // Unlike clicked, timeChanged also fires when SetNode calls setTime. The Writable() test in
    // the slot keeps those values from being written back.
    for (QTimeEdit* edit : {ui_->playTime, ui_->startTime, ui_->endTime})
        connect(edit, &QTimeEdit::timeChanged, this, [this, edit] { OnTimePeriodChange(edit); });
    connect(ui_->musicCheck, &QCheckBox::clicked, this, &VControlWidget::OnCheckMusicChanged);
    connect(ui_->musicButton, &QToolButton::clicked, this, &VControlWidget::OnChoseMusicSelected);
    connect(ui_->volumeBox, &VSpinBox::ValueChanged, this, &VControlWidget::OnSetMusicVolume);
    // editingFinished comes on Enter or loss of focus, so the count is stored once per edit and
    // not for each digit typed.
    connect(ui_->playCount, &QSpinBox::editingFinished, this, &VControlWidget::OnspinboxEditFinshed);
    for (QRadioButton* mode : {ui_->byWeek, ui_->byDate, ui_->unlimit})
        connect(mode, &QRadioButton::released, this, [this, mode] { ChangeDateMode(mode); });
    connect(ui_->monthBox, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::ON_Month_Changed);
    for (int d = 0; d < 31; ++d)
        connect(day_boxes_[d], &QCheckBox::clicked, this, [this, d] { ON_DateClicked(d); });
    for (QToolButton* quick : {ui_->selectAll, ui_->unselectAll, ui_->invertSelect})
        connect(quick, &QToolButton::released, this, [this, quick] { ON_DateQuickSetup(quick); });
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
}

// Runs once from the constructor and again at each language change, so it may only set texts and
// must leave the node's values alone.
void VControlWidget::Translate() {
    display_name_ = T("Program");
    ui_->playGroup->setTitle(T("Play Mode"));
    ui_->loopTimes->setText(T("Loop Times"));
    ui_->fixedTime->setText(T("Fixed Time"));
    ui_->specifiedTime->setText(T("Specified Time"));
    ui_->backgroundGroup->setTitle(T("Background"));
    ui_->colorMode->setText(T("Color"));
    ui_->imageMode->setText(T("Image"));
    ui_->alphaCaption->setText(T("Transparency"));
    ui_->musicCheck->setText(T("Music"));
    ui_->volumeCaption->setText(T("Volume"));
    // Refusals name the field by the caption beside it.
    ui_->playCount->set_label(ui_->loopTimes->text());
    ui_->alphaBox->set_label(ui_->alphaCaption->text());
    ui_->volumeBox->set_label(ui_->volumeCaption->text());
    ui_->byWeek->setText(tr("By week"));
    ui_->byDate->setText(tr("By date"));
    ui_->unlimit->setText(tr("Unlimit"));
    ui_->weekGroup->setTitle(T("Week"));
    ui_->monthGroup->setTitle(tr("Month"));
    ui_->monthCaption->setText(tr("Month"));
    ui_->selectAll->setText(tr("Select all"));
    ui_->unselectAll->setText(tr("Unselect all"));
    ui_->invertSelect->setText(tr("Invert select"));
    ui_->dayGroup->setTitle(tr("Day"));
    // Cleared first, or each language change would add seven more names to the list.
    weekday_texts_.clear();
    for (int i = 0; i < 7; ++i) {
        weekday_texts_ << T(kWeekdayKeys[i]);
        weekday_boxes_[i]->setText(weekday_texts_.last());
    }
    // The warning is translated text too, so it is worked out again here and does not wait for the
    // next timer tick.
    DetectionTime();
}

// A null node only unbinds: the controls keep their last values, and Writable() then stops the
// editing slots from storing anything.
void VControlWidget::SetNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    // From here to the reset below, the setters fire signals whose slots would otherwise write
    // half-loaded values into the new node.
    loading_ = true;
    (node->GetAttributeToInt(QStringLiteral("play_model")) ? ui_->fixedTime : ui_->loopTimes)
        ->setChecked(true);
    (node->GetAttributeToInt(QStringLiteral("bg_model")) ? ui_->imageMode : ui_->colorMode)->setChecked(true);
    OnBgModelChanged();

    // bg_color is stored as a signed number; the cast brings back the colour bits, so -65536
    // becomes 0xFFFF0000, opaque red.
    color_box_->set_color(static_cast<unsigned int>(node->GetAttributeToInt(QStringLiteral("bg_color"))));
    color_box_->update();

    ui_->musicEdit->setText(node->GetAttribute(QStringLiteral("musicpath")));
    // Re-announced so that a preview of this program (re)starts its music.
    for (const char* key : {"musicpath", "playmusic", "checkstate"})
        node->SetAttribute(QLatin1String(key), node->GetAttribute(QLatin1String(key)), true);
    // The box follows checkstate, not playmusic. OnCheckMusicChanged gives both keys the same
    // value.
    const bool music = node->GetAttributeToInt(QStringLiteral("checkstate")) == 1;
    ui_->musicCheck->setChecked(music);
    EnableMusic(music);

    ui_->volumeBox->setValue(node->GetAttributeToInt(QStringLiteral("setVolume")));
    ui_->playCount->setValue(node->GetAttributeToInt(QStringLiteral("PlayCount")));
    ui_->playTime->setTime(StoredTime(node, "play_time"));
    ui_->startTime->setTime(StoredTime(node, "start_time_period"));
    ui_->endTime->setTime(StoredTime(node, "end_time_period"));
    ui_->specifiedTime->setChecked(node->GetAttributeToInt(QStringLiteral("specified_time_period")) != 0);
    // setChecked sends no clicked signal, so the time editors are enabled or disabled by hand
    // here, and likewise for the play mode next.
    OnSpecifiedTimePeriodClick();
    OnPlayModelChanged();
    for (int i = 0; i < 7; ++i)
        weekday_boxes_[i]->setChecked(node->GetAttributeToInt(QLatin1String(kWeekdayKeys[i])) != 0);
    ui_->alphaBox->setValue(node->GetAttributeToInt(QStringLiteral("bg_alpha")));
    ui_->imageEdit->setText(node->GetAttribute(QStringLiteral("bg_image")));

    const QString mode = node->GetAttribute(QStringLiteral("DateMode"));
    if (mode == QLatin1String("by_week")) {
        ui_->byWeek->setChecked(true);
        ui_->datePages->setCurrentIndex(0);
    } else if (mode == QLatin1String("by_date")) {
        ui_->byDate->setChecked(true);
        ui_->datePages->setCurrentIndex(1);
    } else if (mode == QLatin1String("unlimit")) {
        ui_->unlimit->setChecked(true);
    }
    // The pages are disabled as a whole for "unlimit"; the week or month settings behind them stay
    // in the node.
    ui_->datePages->setEnabled(mode != QLatin1String("unlimit"));

    const int month = node->GetAttributeToInt(QStringLiteral("Month"));
    // A month outside 0 to 11 shows January, which also keeps the index valid for kMonthDays.
    ui_->monthBox->setCurrentIndex(month >= 0 && month < 12 ? month : 0);
    // Lowered before the month call, which does nothing while loading_ is set. The call is
    // explicit because setCurrentIndex sends no signal when the index is unchanged, and the new
    // node's day string must be shown even then.
    loading_ = false;
    ON_Month_Changed(ui_->monthBox->currentIndex());
    // OnTimePeriodChange returned early during loading, so the warning is brought up to date once
    // here, with all the times in place.
    DetectionTime();
}

// The size goes to the bound program; the node passed in is only tested for null.
void VControlWidget::ResizeNodeContent(QSize, QSize new_size, Vl::VNode* node) {
    if (!node_ || !node)
        return;
    node_->SetAttribute(QStringLiteral("screnWidth"), new_size.width(), true);
    node_->SetAttribute(QStringLiteral("screnheight"), new_size.height(), true);
}

// Compares the time of day in milliseconds since midnight, with both ends counted as inside. For
// 08:00 to 18:00, 07:00 and 19:00 warn. For 22:00 to 06:00, 12:00 lies before the start and after
// the end and warns, while 23:00 and 05:00 do not. With equal times no moment is outside.
void VControlWidget::DetectionTime() {
    if (!ui_->specifiedTime->isChecked()) {
        ui_->windowWarning->clear();
        return;
    }
    const int start = ui_->startTime->time().msecsSinceStartOfDay();
    const int end = ui_->endTime->time().msecsSinceStartOfDay();
    const int now = clock_->Now().time().msecsSinceStartOfDay();
    // A start at or after the end is a window that runs past midnight.
    const bool outside = start < end ? (now < start || now > end) : (now < start && now > end);
    if (outside)
        ui_->windowWarning->setText(tr("Attention! The current time is not in a specified time range!"));
    else
        ui_->windowWarning->clear();
}

// Serves both a click and SetNode: the enabled states are always set, the key only when writing is
// allowed. The count belongs to loop mode (0) and the time to fixed mode (1), so just one of them
// can be edited.
void VControlWidget::OnPlayModelChanged() {
    const bool loop = ui_->loopTimes->isChecked();
    ui_->playCount->setEnabled(loop);
    ui_->playTime->setEnabled(!loop);
    if (Writable())
        node_->SetAttribute(QStringLiteral("play_model"), loop ? 0 : 1, false);
}

// The same split as OnPlayModelChanged: the controls of the mode not chosen are disabled, and 0
// for colour or 1 for image is stored unless a node is being loaded.
void VControlWidget::OnBgModelChanged() {
    const bool color = ui_->colorMode->isChecked();
    color_box_->setEnabled(color);
    ui_->colorButton->setEnabled(color);
    ui_->imageEdit->setEnabled(!color);
    ui_->imageButton->setEnabled(!color);
    if (Writable())
        node_->SetAttribute(QStringLiteral("bg_model"), color ? 0 : 1, false);
}

void VControlWidget::OnBgColorSelected() {
    const QColor color = Vl::VDialogs::Color(this, Qt::white);
    // A cancelled dialog gives an invalid colour. Writable() is asked after the dialog because the
    // node may have gone while it was open.
    if (!color.isValid() || !Writable())
        return;
    color_box_->set_color(color);
    color_box_->update();
    // Stored as the signed form of 0xAARRGGBB, always opaque.
    node_->SetAttribute(QStringLiteral("bg_color"), int(color.rgb() | 0xFF000000u), false);
}

void VControlWidget::OnBgImageSelected() {
    Vl::VAppConfig::instance();
    const QString start = Vl::VAppConfig::s_setting->value(QStringLiteral("LastImageFilePath")).toString();
    const QString path = Vl::VDialogs::OpenFileName(
        this, tr("Choose Background Image"), start,
        QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp *.tiff *.pbm *.pgm *.ppm *.xbm *.xpm"));
    if (path.isEmpty() || !Writable())
        return;
    ui_->imageEdit->setText(path);
    node_->SetAttribute(QStringLiteral("bg_image"), path, false);
}

void VControlWidget::OnChangBgAlpha(int value) {
    // A value equal to the stored one is not written again.
    if (!Writable() || node_->GetAttributeToInt(QStringLiteral("bg_alpha")) == value)
        return;
    node_->SetAttribute(QStringLiteral("bg_alpha"), value, false);
}

void VControlWidget::OnSpecifiedTimePeriodClick() {
    const bool on = ui_->specifiedTime->isChecked();
    ui_->startTime->setEnabled(on);
    ui_->endTime->setEnabled(on);
}

void VControlWidget::OnPlayTimeClick(QWidget* w) {
    if (!Writable())
        return;
    if (w == ui_->specifiedTime) {
        node_->SetAttribute(QStringLiteral("specified_time_period"), ui_->specifiedTime->isChecked() ? 1 : 0,
                            false);
        DetectionTime();
        return;
    }
    // The cast is used only to search the list by pointer; a widget that is not a weekday box
    // gives -1 and is ignored.
    const int i = weekday_boxes_.indexOf(static_cast<QCheckBox*>(w));
    if (i >= 0)
        node_->SetAttribute(QLatin1String(kWeekdayKeys[i]), weekday_boxes_[i]->isChecked() ? 1 : 0, false);
}

void VControlWidget::OnTimePeriodChange(QTimeEdit* edit) {
    if (!Writable())
        return;
    // Whatever is neither playTime nor startTime counts as the end time, so another editor
    // connected to this slot would need its own case here.
    const char* key = edit == ui_->playTime    ? "play_time"
                      : edit == ui_->startTime ? "start_time_period"
                                               : "end_time_period";
    node_->SetAttribute(QLatin1String(key), edit->time().toString(QLatin1String(kTimeFormat)), false);
    DetectionTime();
}

void VControlWidget::EnableMusic(bool on) {
    ui_->musicEdit->setEnabled(on);
    ui_->musicButton->setEnabled(on);
}

void VControlWidget::OnCheckMusicChanged() {
    if (!Writable())
        return;
    bool on = ui_->musicCheck->isChecked();
    // Only turning music on needs the check. The program's children are searched for one that
    // plays sound; without a program relation or a host none is found and the music is accepted.
    if (on) {
        bool sound = false;
        Vl::VNode* program = node_->GetRelationNode(Vl::EN_Program);
        for (Vl::VNode* child : program ? program->children() : QList<Vl::VNode*>())
            sound = sound || (host_ && host_->PlaysSound(child));
        if (sound) {
            // Two sound sources in one program play over each other.
            Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                                  tr("The Program Has Been Added Video,Add Background Music May Lead To "
                                     "Confusion In The Sound!"));
            on = false;
            // The message box lets other events run, during which the node can be deleted.
            if (!node_)
                return;
        }
    }
    // Written as a pair: the generator reads playmusic and the panel reads checkstate, so one
    // without the other would make them disagree.
    node_->SetAttribute(QStringLiteral("playmusic"), on ? 1 : 0, true);
    node_->SetAttribute(QStringLiteral("checkstate"), on ? 1 : 0, true);
    // Unticks the box after a refusal. setChecked does not send clicked, so this slot is not
    // entered again.
    ui_->musicCheck->setChecked(on);
    EnableMusic(on);
}

void VControlWidget::OnChoseMusicSelected() {
    if (!Writable())
        return;
    const QString last = settings_->value(QStringLiteral("MUSICPATH/path")).toString();
    // Starts at the last file chosen; an empty value or one of at most two characters, such as
    // "C:", falls back to the home folder.
    const QString start = last.size() > 2 ? last : QDir::homePath();
    const QString path = Vl::VDialogs::OpenFileName(this, tr("Chose Music File"), start,
                                                    QStringLiteral("*.mp3 *.wav *.wma *.aac *.acc"));
    if (path.isEmpty() || !node_)
        return;
    ui_->musicEdit->setText(path);
    node_->SetAttribute(QStringLiteral("musicpath"), path, true);
    settings_->setValue(QStringLiteral("MUSICPATH/path"), path);
    // Writes the path out now instead of leaving it to Qt's delayed save.
    settings_->sync();
}

void VControlWidget::OnSetMusicVolume(int volume) {
    if (Writable() && node_->GetAttributeToInt(QStringLiteral("setVolume")) != volume)
        node_->SetAttribute(QStringLiteral("setVolume"), volume, false);
}

void VControlWidget::OnspinboxEditFinshed() {
    if (Writable())
        node_->SetAttribute(QStringLiteral("PlayCount"), ui_->playCount->value(), true);
}

void VControlWidget::ChangeDateMode(QRadioButton* sender) {
    if (!node_)
        return;
    // Radio buttons change state before released is sent, so the checked states read here are
    // already the new ones.
    ui_->datePages->setEnabled(!ui_->unlimit->isChecked());
    if (sender == ui_->unlimit) {
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("unlimit"), false);
    } else if (ui_->byWeek->isChecked()) {
        ui_->datePages->setCurrentIndex(0);
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("by_week"), false);
    } else {
        ui_->datePages->setCurrentIndex(1);
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("by_date"), false);
    }
}

// Shows one month's days and makes it the month being edited. A day beyond the end of the stored
// string shows unticked.
void VControlWidget::ON_Month_Changed(int index) {
    if (index < 0 || index > 11 || !Writable())
        return;
    const QString days = node_->GetAttribute(MonthKey(index));
    for (int i = 0; i < 31; ++i)
        day_boxes_[i]->setChecked(days.size() > i && days.at(i) == QLatin1Char('1'));
    // Every month has 28 days, so only the last three boxes can vary. For February i = 28 (day 29)
    // stays enabled and days 30 and 31 are off; for April only day 31 is off.
    for (int i = 28; i < 31; ++i)
        day_boxes_[i]->setEnabled(i < kMonthDays[index]);
    // The day slots build their key from this field, so it has to change together with the boxes
    // shown.
    current_month_ = index;
    node_->SetAttribute(QStringLiteral("Month"), index, false);
}

// Replaces a single character and leaves the other days alone: unticking day 3 passes day = 2 and
// turns "11111" into "11011".
void VControlWidget::ON_DateClicked(int day) {
    if (!Writable() || day < 0 || day > 30)
        return;
    const QString key = MonthKey(current_month_);
    QString days = node_->GetAttribute(key);
    if (days.size() > day)
        days[day] = day_boxes_[day]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    node_->SetAttribute(key, days, false);
}

// Builds the month's string anew from the boxes, so its length is that of the month: select all in
// February stores 29 ones.
void VControlWidget::ON_DateQuickSetup(QToolButton* sender) {
    if (!Writable())
        return;
    QString days;
    // The test asks only about the levels below datePages, so boxes do not count as off merely
    // because the pages are disabled. Disabled days stand only at the end of a month, so the loop
    // can stop at the first.
    for (QCheckBox* box : day_boxes_) {
        // Boxes past the month's last day are off.
        if (!box->isEnabledTo(ui_->datePages))
            break;
        if (sender == ui_->selectAll)
            box->setChecked(true);
        else if (sender == ui_->unselectAll)
            box->setChecked(false);
        else
            box->setChecked(!box->isChecked());
        days += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    node_->SetAttribute(MonthKey(current_month_), days, false);
}

}  // namespace VNodeProgram
}  // namespace Vl
