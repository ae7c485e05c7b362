#include "vcontrolwidget.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCursor>
#include <QDir>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTimeEdit>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "areacolor.h"
#include "vl/time/vclock.h"

#include "vappconfig.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeProgram {

namespace {

const char kContext[] = "Vl::VNodeProgram::VControlWidget";
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const kWeekdayKeys[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                     "Thursday", "Friday", "Saturday"};
const char kTimeFormat[] = "hh:mm:ss";

QString T(const char* text) { return Vl::VTranslation::instance()->translate(kContext, text); }

// A stored time the editors can show; anything unreadable shows midnight.
QTime StoredTime(Vl::VNode* node, const char* key) {
    const QTime time = QTime::fromString(node->GetAttribute(QLatin1String(key)), QLatin1String(kTimeFormat));
    return time.isValid() ? time : QTime(0, 0);
}

QString MonthKey(int month) { return QStringLiteral("M%1").arg(month); }

VControlWidget* g_panel = nullptr;

}  // namespace

VControlWidget* VControlWidget::instance() {
    if (!g_panel)
        g_panel = new VControlWidget;
    return g_panel;
}

VControlWidget::VControlWidget() {
    setObjectName(QStringLiteral("ProgramPanel"));
    // The last music file, per user.
    settings_ = new QSettings(QSettings::NativeFormat, QSettings::UserScope, QStringLiteral("vledit"),
                              QStringLiteral("pagenode"));
    BuildControls();
    SetClock(nullptr);
    Translate();
}

VControlWidget::~VControlWidget() {
    delete settings_;
    if (g_panel == this)
        g_panel = nullptr;
}

void VControlWidget::SetClock(Vl::VClock* clock) {
    clock_ = clock ? clock : Vl::VClock::System();
    delete window_timer_;
    window_timer_ = clock_->NewTimer(this);
    connect(window_timer_, &Vl::VClockTimer::Timeout, this, &VControlWidget::DetectionTime);
    window_timer_->Start(1000);
}

void VControlWidget::BuildControls() {
    auto* row = new QHBoxLayout(this);

    // Play mode.
    play_group_ = new QGroupBox;
    auto* play = new QGridLayout(play_group_);
    loop_times_ = new QRadioButton;
    loop_times_->setObjectName(QStringLiteral("loopTimes"));
    fixed_time_ = new QRadioButton;
    fixed_time_->setObjectName(QStringLiteral("fixedTime"));
    play_count_ = new QSpinBox;
    play_count_->setObjectName(QStringLiteral("playCount"));
    play_count_->setRange(1, 100);
    play_time_ = new QTimeEdit;
    play_time_->setObjectName(QStringLiteral("playTime"));
    specified_time_ = new QCheckBox;
    specified_time_->setObjectName(QStringLiteral("specifiedTime"));
    start_time_ = new QTimeEdit;
    start_time_->setObjectName(QStringLiteral("startTime"));
    end_time_ = new QTimeEdit;
    end_time_->setObjectName(QStringLiteral("endTime"));
    for (QTimeEdit* edit : {play_time_, start_time_, end_time_})
        edit->setDisplayFormat(QStringLiteral("HH:mm:ss"));
    window_warning_ = new QLabel;
    window_warning_->setObjectName(QStringLiteral("windowWarning"));
    window_warning_->setTextFormat(Qt::PlainText);
    window_warning_->setStyleSheet(QStringLiteral("color: red"));
    window_warning_->setWordWrap(true);
    window_warning_->setMinimumHeight(20);
    window_warning_->setIndent(12);
    play->addWidget(loop_times_, 0, 0);
    play->addWidget(play_count_, 0, 1);
    play->addWidget(fixed_time_, 1, 0);
    play->addWidget(play_time_, 1, 1);
    play->addWidget(specified_time_, 2, 0, 1, 2);
    play->addWidget(start_time_, 3, 0);
    play->addWidget(end_time_, 3, 1);
    play->addWidget(window_warning_, 4, 0, 1, 2);
    play->setRowStretch(5, 1);
    row->addWidget(play_group_);

    // Background and music.
    background_group_ = new QGroupBox;
    auto* background = new QGridLayout(background_group_);
    auto small_button = [](const char* name) {
        auto* button = new QToolButton;
        button->setObjectName(QLatin1String(name));
        button->setText(QStringLiteral("..."));
        button->setMaximumWidth(30);
        return button;
    };
    color_mode_ = new QRadioButton;
    color_mode_->setObjectName(QStringLiteral("colorMode"));
    image_mode_ = new QRadioButton;
    image_mode_->setObjectName(QStringLiteral("imageMode"));
    color_swatch_ = new QLabel;
    color_swatch_->setObjectName(QStringLiteral("colorSwatch"));
    color_swatch_->setAutoFillBackground(true);
    color_button_ = small_button("colorButton");
    image_edit_ = new QLineEdit;
    image_edit_->setObjectName(QStringLiteral("imageEdit"));
    image_edit_->setReadOnly(true);
    image_button_ = small_button("imageButton");
    alpha_caption_ = new QLabel;
    alpha_slider_ = new QSlider(Qt::Horizontal);
    alpha_slider_->setObjectName(QStringLiteral("alphaSlider"));
    alpha_slider_->setRange(0, 100);
    alpha_label_ = new QLabel(QStringLiteral("0%"));
    alpha_label_->setObjectName(QStringLiteral("alphaLabel"));
    music_check_ = new QCheckBox;
    music_check_->setObjectName(QStringLiteral("musicCheck"));
    music_edit_ = new QLineEdit;
    music_edit_->setObjectName(QStringLiteral("musicEdit"));
    music_edit_->setReadOnly(true);
    music_button_ = small_button("musicButton");
    volume_caption_ = new QLabel;
    volume_slider_ = new QSlider(Qt::Horizontal);
    volume_slider_->setObjectName(QStringLiteral("volumeSlider"));
    volume_slider_->setRange(0, 100);
    volume_label_ = new QLabel(QStringLiteral("100%"));
    volume_label_->setObjectName(QStringLiteral("volumeLabel"));
    background->addWidget(color_mode_, 0, 0);
    background->addWidget(color_swatch_, 0, 1);
    background->addWidget(color_button_, 0, 2);
    background->addWidget(image_mode_, 1, 0);
    background->addWidget(image_edit_, 1, 1);
    background->addWidget(image_button_, 1, 2);
    background->addWidget(alpha_caption_, 2, 0);
    background->addWidget(alpha_slider_, 2, 1);
    background->addWidget(alpha_label_, 2, 2);
    background->addWidget(music_check_, 3, 0);
    background->addWidget(music_edit_, 3, 1);
    background->addWidget(music_button_, 3, 2);
    background->addWidget(volume_caption_, 4, 0);
    background->addWidget(volume_slider_, 4, 1);
    background->addWidget(volume_label_, 4, 2);
    background->setRowStretch(5, 1);
    image_edit_->setEnabled(false);
    music_edit_->setEnabled(false);
    music_button_->setEnabled(false);
    row->addWidget(background_group_);

    // Schedule.
    auto* schedule = new QWidget;
    auto* grid = new QGridLayout(schedule);
    by_week_ = new QRadioButton;
    by_week_->setObjectName(QStringLiteral("byWeek"));
    by_date_ = new QRadioButton;
    by_date_->setObjectName(QStringLiteral("byDate"));
    unlimit_ = new QRadioButton;
    unlimit_->setObjectName(QStringLiteral("unlimit"));
    grid->addWidget(by_week_, 0, 0);
    grid->addWidget(by_date_, 0, 1);
    grid->addWidget(unlimit_, 0, 2);
    pages_ = new QStackedWidget;
    pages_->setObjectName(QStringLiteral("datePages"));
    grid->addWidget(pages_, 1, 0, 1, 3);

    week_group_ = new QGroupBox;
    auto* week = new QGridLayout(week_group_);
    week->setAlignment(Qt::AlignTop);
    for (int i = 0; i < 7; ++i) {
        auto* box = new QCheckBox;
        box->setObjectName(QLatin1String(kWeekdayKeys[i]));
        week->addWidget(box, i / 4, i % 4);
        weekday_boxes_ << box;
    }
    pages_->addWidget(week_group_);

    month_group_ = new QGroupBox;
    auto* month = new QVBoxLayout(month_group_);
    month->setSpacing(0);
    auto* month_row = new QHBoxLayout;
    month_caption_ = new QLabel;
    month_box_ = new QComboBox;
    month_box_->setObjectName(QStringLiteral("monthBox"));
    for (int m = 1; m <= 12; ++m)
        month_box_->addItem(QString::number(m));
    select_all_ = new QToolButton;
    select_all_->setObjectName(QStringLiteral("selectAll"));
    unselect_all_ = new QToolButton;
    unselect_all_->setObjectName(QStringLiteral("unselectAll"));
    invert_select_ = new QToolButton;
    invert_select_->setObjectName(QStringLiteral("invertSelect"));
    month_row->addWidget(month_caption_);
    month_row->addWidget(month_box_);
    month_row->addSpacing(20);
    month_row->addWidget(select_all_);
    month_row->addWidget(unselect_all_);
    month_row->addWidget(invert_select_);
    month->addLayout(month_row);
    day_group_ = new QGroupBox;
    day_group_->setFlat(true);
    auto* days = new QGridLayout(day_group_);
    days->setAlignment(Qt::AlignTop);
    for (int d = 1; d <= 31; ++d) {
        auto* box = new QCheckBox(QString::number(d));
        box->setObjectName(QStringLiteral("day%1").arg(d));
        days->addWidget(box, (d - 1) / 10, (d - 1) % 10);
        day_boxes_ << box;
    }
    month->addWidget(day_group_);
    pages_->addWidget(month_group_);
    row->addWidget(schedule);
    row->addStretch(1);

    // What each control drives.
    connect(loop_times_, &QRadioButton::clicked, this, &VControlWidget::OnPlayModelChanged);
    connect(fixed_time_, &QRadioButton::clicked, this, &VControlWidget::OnPlayModelChanged);
    connect(color_mode_, &QRadioButton::clicked, this, &VControlWidget::OnBgModelChanged);
    connect(image_mode_, &QRadioButton::clicked, this, &VControlWidget::OnBgModelChanged);
    connect(color_button_, &QToolButton::clicked, this, &VControlWidget::OnBgColorSelected);
    connect(image_button_, &QToolButton::clicked, this, &VControlWidget::OnBgImageSelected);
    connect(alpha_slider_, &QSlider::valueChanged, this, &VControlWidget::OnChangBgAlpha);
    connect(specified_time_, &QCheckBox::clicked, this, &VControlWidget::OnSpecifiedTimePeriodClick);
    connect(specified_time_, &QCheckBox::clicked, this, [this] { OnPlayTimeClick(specified_time_); });
    for (QCheckBox* box : weekday_boxes_)
        connect(box, &QCheckBox::clicked, this, [this, box] { OnPlayTimeClick(box); });
    for (QTimeEdit* edit : {play_time_, start_time_, end_time_})
        connect(edit, &QTimeEdit::timeChanged, this, [this, edit] { OnTimePeriodChange(edit); });
    connect(music_check_, &QCheckBox::clicked, this, &VControlWidget::OnCheckMusicChanged);
    connect(music_button_, &QToolButton::clicked, this, &VControlWidget::OnChoseMusicSelected);
    connect(volume_slider_, &QSlider::valueChanged, this, &VControlWidget::OnSetMusicVolume);
    connect(play_count_, &QSpinBox::editingFinished, this, &VControlWidget::OnspinboxEditFinshed);
    for (QRadioButton* mode : {by_week_, by_date_, unlimit_})
        connect(mode, &QRadioButton::released, this, [this, mode] { ChangeDateMode(mode); });
    connect(month_box_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::ON_Month_Changed);
    for (int d = 0; d < 31; ++d)
        connect(day_boxes_[d], &QCheckBox::clicked, this, [this, d] { ON_DateClicked(d); });
    for (QToolButton* quick : {select_all_, unselect_all_, invert_select_})
        connect(quick, &QToolButton::released, this, [this, quick] { ON_DateQuickSetup(quick); });
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
}

void VControlWidget::Translate() {
    display_name_ = T("Program");
    play_group_->setTitle(T("Play Mode"));
    loop_times_->setText(T("Loop Times"));
    fixed_time_->setText(T("Fixed Time"));
    specified_time_->setText(T("Specified Time"));
    background_group_->setTitle(T("Background"));
    color_mode_->setText(T("Color"));
    image_mode_->setText(T("Image"));
    alpha_caption_->setText(T("Transparency"));
    music_check_->setText(T("Music"));
    volume_caption_->setText(T("Volume"));
    by_week_->setText(tr("By week"));
    by_date_->setText(tr("By date"));
    unlimit_->setText(tr("Unlimit"));
    week_group_->setTitle(T("Week"));
    month_group_->setTitle(tr("Month"));
    month_caption_->setText(tr("Month"));
    select_all_->setText(tr("Select all"));
    unselect_all_->setText(tr("Unselect all"));
    invert_select_->setText(tr("Invert select"));
    day_group_->setTitle(tr("Day"));
    weekday_texts_.clear();
    for (int i = 0; i < 7; ++i) {
        weekday_texts_ << T(kWeekdayKeys[i]);
        weekday_boxes_[i]->setText(weekday_texts_.last());
    }
    DetectionTime();
}

void VControlWidget::SetNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    loading_ = true;
    (node->GetAttributeToInt(QStringLiteral("play_model")) ? fixed_time_ : loop_times_)->setChecked(true);
    (node->GetAttributeToInt(QStringLiteral("bg_model")) ? image_mode_ : color_mode_)->setChecked(true);
    OnBgModelChanged();

    const int rgb = node->GetAttributeToInt(QStringLiteral("bg_color"));
    QPalette palette = color_swatch_->palette();
    palette.setColor(QPalette::Window, Vl::Area::ColorFromRgbKey(rgb));
    color_swatch_->setPalette(palette);

    music_edit_->setText(node->GetAttribute(QStringLiteral("musicpath")));
    // Re-announced so that a preview of this program (re)starts its music.
    for (const char* key : {"musicpath", "playmusic", "checkstate"})
        node->SetAttribute(QLatin1String(key), node->GetAttribute(QLatin1String(key)), true);
    const bool music = node->GetAttributeToInt(QStringLiteral("checkstate")) == 1;
    music_check_->setChecked(music);
    EnableMusic(music);

    volume_slider_->setValue(node->GetAttributeToInt(QStringLiteral("setVolume")));
    volume_label_->setText(QStringLiteral("%1%").arg(volume_slider_->value()));
    play_count_->setValue(node->GetAttributeToInt(QStringLiteral("PlayCount")));
    play_time_->setTime(StoredTime(node, "play_time"));
    start_time_->setTime(StoredTime(node, "start_time_period"));
    end_time_->setTime(StoredTime(node, "end_time_period"));
    specified_time_->setChecked(node->GetAttributeToInt(QStringLiteral("specified_time_period")) != 0);
    OnSpecifiedTimePeriodClick();
    OnPlayModelChanged();
    for (int i = 0; i < 7; ++i)
        weekday_boxes_[i]->setChecked(node->GetAttributeToInt(QLatin1String(kWeekdayKeys[i])) != 0);
    alpha_slider_->setValue(node->GetAttributeToInt(QStringLiteral("bg_alpha")));
    alpha_label_->setText(QStringLiteral("%1%").arg(alpha_slider_->value()));
    image_edit_->setText(node->GetAttribute(QStringLiteral("bg_image")));

    const QString mode = node->GetAttribute(QStringLiteral("DateMode"));
    if (mode == QLatin1String("by_week")) {
        by_week_->setChecked(true);
        pages_->setCurrentIndex(0);
    } else if (mode == QLatin1String("by_date")) {
        by_date_->setChecked(true);
        pages_->setCurrentIndex(1);
    } else if (mode == QLatin1String("unlimit")) {
        unlimit_->setChecked(true);
    }
    pages_->setEnabled(mode != QLatin1String("unlimit"));

    const int month = node->GetAttributeToInt(QStringLiteral("Month"));
    month_box_->setCurrentIndex(month >= 0 && month < 12 ? month : 0);
    loading_ = false;
    ON_Month_Changed(month_box_->currentIndex());
    DetectionTime();
}

void VControlWidget::ResizeNodeContent(QSize, QSize new_size, Vl::VNode* node) {
    if (!node_ || !node)
        return;
    node_->SetAttribute(QStringLiteral("screnWidth"), new_size.width(), true);
    node_->SetAttribute(QStringLiteral("screnheight"), new_size.height(), true);
}

void VControlWidget::DetectionTime() {
    if (!specified_time_->isChecked()) {
        window_warning_->clear();
        return;
    }
    const int start = start_time_->time().msecsSinceStartOfDay();
    const int end = end_time_->time().msecsSinceStartOfDay();
    const int now = clock_->Now().time().msecsSinceStartOfDay();
    // A start at or after the end is a window that runs past midnight.
    const bool outside = start < end ? (now < start || now > end) : (now < start && now > end);
    if (outside)
        window_warning_->setText(tr("Attention! The current time is not in a specified time range!"));
    else
        window_warning_->clear();
}

void VControlWidget::OnPlayModelChanged() {
    const bool loop = loop_times_->isChecked();
    play_count_->setEnabled(loop);
    play_time_->setEnabled(!loop);
    if (Writable())
        node_->SetAttribute(QStringLiteral("play_model"), loop ? 0 : 1, false);
}

void VControlWidget::OnBgModelChanged() {
    const bool color = color_mode_->isChecked();
    color_swatch_->setEnabled(color);
    color_button_->setEnabled(color);
    image_edit_->setEnabled(!color);
    image_button_->setEnabled(!color);
    if (Writable())
        node_->SetAttribute(QStringLiteral("bg_model"), color ? 0 : 1, false);
}

void VControlWidget::OnBgColorSelected() {
    const QColor color = Vl::VDialogs::Color(this, Qt::white);
    if (!color.isValid() || !Writable())
        return;
    QPalette palette = color_swatch_->palette();
    palette.setColor(QPalette::Window, color);
    color_swatch_->setPalette(palette);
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
    image_edit_->setText(path);
    node_->SetAttribute(QStringLiteral("bg_image"), path, false);
}

void VControlWidget::OnChangBgAlpha(int value) {
    alpha_label_->setText(QStringLiteral("%1%").arg(value));
    if (!Writable())
        return;
    node_->SetAttribute(QStringLiteral("bg_alpha"), value, false);
    QToolTip::showText(QCursor::pos(), QString::number(value), alpha_slider_);
}

void VControlWidget::OnSpecifiedTimePeriodClick() {
    const bool on = specified_time_->isChecked();
    start_time_->setEnabled(on);
    end_time_->setEnabled(on);
}

void VControlWidget::OnPlayTimeClick(QWidget* w) {
    if (!Writable())
        return;
    if (w == specified_time_) {
        node_->SetAttribute(QStringLiteral("specified_time_period"), specified_time_->isChecked() ? 1 : 0,
                            false);
        DetectionTime();
        return;
    }
    const int i = weekday_boxes_.indexOf(static_cast<QCheckBox*>(w));
    if (i >= 0)
        node_->SetAttribute(QLatin1String(kWeekdayKeys[i]), weekday_boxes_[i]->isChecked() ? 1 : 0, false);
}

void VControlWidget::OnTimePeriodChange(QTimeEdit* edit) {
    if (!Writable())
        return;
    const char* key = edit == play_time_    ? "play_time"
                      : edit == start_time_ ? "start_time_period"
                                            : "end_time_period";
    node_->SetAttribute(QLatin1String(key), edit->time().toString(QLatin1String(kTimeFormat)), false);
    DetectionTime();
}

void VControlWidget::EnableMusic(bool on) {
    music_edit_->setEnabled(on);
    music_button_->setEnabled(on);
}

void VControlWidget::OnCheckMusicChanged() {
    if (!Writable())
        return;
    bool on = music_check_->isChecked();
    if (on) {
        bool video = false;
        Vl::VNode* program = node_->GetRelationNode(Vl::EN_Program);
        for (Vl::VNode* child : program ? program->children() : QList<Vl::VNode*>())
            video = video || (child->level() == Vl::EN_Area && child->type() == 0);
        if (video) {
            // Two sound sources in one program play over each other.
            Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"),
                                  tr("The Program Has Been Added Video,Add Background Music May Lead To "
                                     "Confusion In The Sound!"));
            on = false;
            if (!node_)
                return;
        }
    }
    node_->SetAttribute(QStringLiteral("playmusic"), on ? 1 : 0, true);
    node_->SetAttribute(QStringLiteral("checkstate"), on ? 1 : 0, true);
    music_check_->setChecked(on);
    EnableMusic(on);
}

void VControlWidget::OnChoseMusicSelected() {
    if (!Writable())
        return;
    const QString last = settings_->value(QStringLiteral("MUSICPATH/path")).toString();
    const QString start = last.size() > 2 ? last : QDir::homePath();
    const QString path = Vl::VDialogs::OpenFileName(this, tr("Chose Music File"), start,
                                                    QStringLiteral("*.mp3 *.wav *.wma *.aac *.acc"));
    if (path.isEmpty() || !node_)
        return;
    music_edit_->setText(path);
    node_->SetAttribute(QStringLiteral("musicpath"), path, true);
    settings_->setValue(QStringLiteral("MUSICPATH/path"), path);
    settings_->sync();
}

void VControlWidget::OnSetMusicVolume(int volume) {
    volume_label_->setText(QStringLiteral("%1%").arg(volume));
    if (Writable())
        node_->SetAttribute(QStringLiteral("setVolume"), volume, false);
}

void VControlWidget::OnspinboxEditFinshed() {
    if (Writable())
        node_->SetAttribute(QStringLiteral("PlayCount"), play_count_->value(), true);
}

void VControlWidget::ChangeDateMode(QRadioButton* sender) {
    if (!node_)
        return;
    pages_->setEnabled(!unlimit_->isChecked());
    if (sender == unlimit_) {
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("unlimit"), false);
    } else if (by_week_->isChecked()) {
        pages_->setCurrentIndex(0);
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("by_week"), false);
    } else {
        pages_->setCurrentIndex(1);
        node_->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("by_date"), false);
    }
}

void VControlWidget::ON_Month_Changed(int index) {
    if (index < 0 || index > 11 || !Writable())
        return;
    const QString days = node_->GetAttribute(MonthKey(index));
    for (int i = 0; i < 31; ++i)
        day_boxes_[i]->setChecked(days.size() > i && days.at(i) == QLatin1Char('1'));
    for (int i = 28; i < 31; ++i)
        day_boxes_[i]->setEnabled(i < kMonthDays[index]);
    current_month_ = index;
    node_->SetAttribute(QStringLiteral("Month"), index, false);
}

void VControlWidget::ON_DateClicked(int day) {
    if (!Writable() || day < 0 || day > 30)
        return;
    const QString key = MonthKey(current_month_);
    QString days = node_->GetAttribute(key);
    if (days.size() > day)
        days[day] = day_boxes_[day]->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    node_->SetAttribute(key, days, false);
}

void VControlWidget::ON_DateQuickSetup(QToolButton* sender) {
    if (!Writable())
        return;
    QString days;
    for (QCheckBox* box : day_boxes_) {
        // Boxes past the month's last day are off.
        if (!box->isEnabledTo(pages_))
            break;
        if (sender == select_all_)
            box->setChecked(true);
        else if (sender == unselect_all_)
            box->setChecked(false);
        else
            box->setChecked(!box->isChecked());
        days += box->isChecked() ? QLatin1Char('1') : QLatin1Char('0');
    }
    node_->SetAttribute(MonthKey(current_month_), days, false);
}

}  // namespace VNodeProgram
}  // namespace Vl
