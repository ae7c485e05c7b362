#include "vrebootplan.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMouseEvent>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTextBrowser>
#include <QTimeEdit>
#include <QTimeZone>
#include <QTimer>
#include <QVBoxLayout>

#include "vnetsetting.h"
#include "vsearchpools.h"

using Vl::Wire::VRebootSession;

const int VRebootplan::loadingDelay_ = 500;
int VRebootplan::loading_step_ = 0;

namespace {

QString T(const char* text) { return QCoreApplication::translate("VRebootplan", text); }

const char* const kZones[VRebootplan::kZoneRows] = {
    "(UTC-12:00)International Date Line",
    "(UTC-11:00)Samoa",
    "(UTC-11:00)Coordinated Universal Time",
    "(UTC-10:00)Hawaii",
    "(UTC-09:00)Alaska",
    "(UTC-08:00)Pacific Time (U.S. & Canada)",
    "(UTC-08:00)Baja California",
    "(UTC-07:00)Chihuahua,La Paz ,Mazatlan",
    "(UTC-07:00)Mountain Time (U.S. and Canada)",
    "(UTC-07:00)Arizona",
    "(UTC-06:00)Guadalajara,Mexico City,Monterrey",
    "(UTC-06:00)Saskatchewan",
    "(UTC-06:00)Central Time (U.S. & Canada)",
    "(UTC-06:00)Central America",
    "(UTC-05:00)Bogota,Lima,Quito",
    "(UTC-05:00)Eastern Time (U.S. and Canada)",
    "(UTC-05:00)Indiana State (East)",
    "(UTC-04:30)Caracas",
    "(UTC-04:00)Atlantic Time (Canada)",
    "(UTC-04:00)Cuiaba",
    "(UTC-04:00)Georgetown,La Paz,Manaus,San Juan ",
    "(UTC-04:00)San Diego",
    "(UTC-04:00)Asuncion",
    "(UTC-03:30)Newfoundland",
    "(UTC-03:00)Brasilia",
    "(UTC-03:00)The Ruo Buenos Aires, Buenos",
    "(UTC-03:00)Greenland",
    "(UTC-03:00)Cayenne,Fota Alvarez",
    "(UTC-03:00)Montevideo",
    "(UTC-02:00)Coordinated Universal Time",
    "(UTC-02:00)Mid-Atlantic",
    "(UTC-01:00)Cape Verde Islands",
    "(UTC-01:00)Azores",
    "(UTC-00:00)Dublin,Edinburgh,Lisbon,London",
    "(UTC-00:00)Monrovia,Reykjavik",
    "(UTC)Coordinated Universal Time",
    "(UTC+01:00)Amsterdam ,Berlin , Bern, Rome ,Stockholm , Vienna",
    "(UTC+01:00)Belgrade, Bratislava, Budapest, Ljubljana,Brad",
    "(UTC+01:00)Brussels,Copenhagen,Madrid,Paris",
    "(UTC+01:00)Sarajevo,Skopje,Warsaw,Zagreb",
    "(UTC+01:00)Central Africa west",
    "(UTC+02:00)Amman",
    "(UTC+02:00)Beirut",
    "(UTC+02:00)Damascus",
    "(UTC+02:00)Harare,Pretoria",
    "(UTC+02:00)Helsinki,Kip,Riga,Sofia,Tallinn,Vilnius",
    "(UTC+02:00)Cairo",
    "(UTC+02:00)Mins",
    "(UTC+02:00)Windhoek",
    "(UTC+02:00)Athens,Bucharest,Istanbul",
    "(UTC+02:00)Jerusalem",
    "(UTC+03:00)Baghdad",
    "(UTC+03:00)Kuwait,Riyadh",
    "(UTC+03:00)Moscow,St. Petersburg,Volgograd",
    "(UTC+03:00)Nairobi",
    "(UTC+03:30)Tehran",
    "(UTC+04:00)Abu Dhabi,Muscat",
    "(UTC+04:00)Yerevan",
    "(UTC+04:00)Baku",
    "(UTC+04:00)Tbilisi",
    "(UTC+04:00)Port Louis",
    "(UTC+04:30)Kabul",
    "(UTC+05:00)Tashkent)",
    "(UTC+05:00)Yekaterinburg",
    "(UTC+05:00)Islamabad,Karachi",
    "(UTC+05:30)Chennai,Calcutta,Mumbai,New Delhi",
    "(UTC+05:30)Sri Lanka Standard Time",
    "(UTC+05:45)Kathmandu",
    "(UTC+06:00)Astana",
    "(UTC+06:00)Dhaka",
    "(UTC+06:00)Novosibirsk",
    "(UTC+06:30)Yangon",
    "(UTC+07:00)The Claes if Yar Intrinsic",
    "(UTC+07:00)Bangkok,Hanoi,Jakarta",
    "(UTC+08:00)Beijing,Chongqing,HongKong,Urumchi",
    "(UTC+08:00)Kuala Lumpur,Singapore",
    "(UTC+08:00)Perth",
    "(UTC+08:00)Taipei",
    "(UTC+08:00)Ulan Bator",
    "(UTC+08:00)Irkutsk",
    "(UTC+09:00)Osaka,Sapporo,Tokyo",
    "(UTC+09:00)Seoul",
    "(UTC+09:00)Yakutsk",
    "(UTC+09:30)Adelaide",
    "(UTC+09:30)Darwin",
    "(UTC+10:00)Brisbane",
    "(UTC+10:00)Vladivostok",
    "(UTC+10:00)Guam,Port Moresby",
    "(UTC+10:00)Hobart",
    "(UTC+10:00)Canberra,Melbourne,Sydney",
    "(UTC+11:00)Magadan,Solomon Islands,New Caledonia",
    "(UTC+12:00)Auckland,Wellington",
    "(UTC+12:00)Fiji",
    "(UTC+12:00)Coordinated Universal Time",
    "(UTC+13:00)Nukualofa",
};

// The tips' font is one that every machine running the tests has.
const char kTipStyle[] = "font: 10pt \"WenQuanYi Micro Hei\"; color: rgb(0, 0, 255);";
const char kBlue[] = "color: rgb(0, 0, 255);";
const char kRed[] = "color: rgb(255, 0, 0);";
const char kKindIdle[] = "color: rgb(0, 0, 0);background-color: rgb(230, 230, 230);";
const char kKindChosen[] = "color: rgb(0, 0, 255);background-color: rgb(255, 255, 255);";

QString Tips(const char* head, const QStringList& lines) {
    QString text = T(head);
    for (int i = 0; i < lines.size(); ++i) {
        text += lines[i];
        if (i + 1 < lines.size())
            text += QStringLiteral("\n    ");
    }
    return text;
}

template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

}  // namespace

VRebootplan::VRebootplan(QWidget* center_over)
    : QDialog(nullptr), session_(new VRebootSession), net_(new VNetSetting) {
    connect(net_, &VNetSetting::RebootPloy, this, &VRebootplan::RebootPloy);
    connect(net_, qOverload<bool, QString>(&VNetSetting::Result), this, &VRebootplan::Result);
    loading_timer_ = new QTimer(this);
    connect(loading_timer_, &QTimer::timeout, this, &VRebootplan::Loading);
    InitUI(center_over);
    ResetRebootSession(session_.get());
    MemoryToUI(session_.get());
    RefreshDeviceList();
}

VRebootplan::~VRebootplan() {
    loading_timer_->stop();
    delete net_;
}

// ---------------------------------------------------------------------------
// Zones

short VRebootplan::GetTimeZoneCorrection(int index) {
    if (index < 0 || index >= kZoneRows)
        return 0;
    const QString head = QString::fromLatin1(kZones[index]).left(10);
    const bool negative = head.contains(QLatin1Char('-'));
    const QString rest = head.mid(5);
    const int hours = rest.left(2).toInt();
    const int minutes = rest.right(2).toInt();
    const int offset = hours * 60 + minutes;
    return short(negative ? -offset : offset);
}

QString VRebootplan::ZoneText(int standardOffsetSeconds) {
    const int bias = -standardOffsetSeconds / 60;  // UTC = local + bias
    const int magnitude = qAbs(bias);
    return QStringLiteral("%1%2:%3")
        .arg(bias < 0 ? QLatin1Char('+') : QLatin1Char('-'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

int VRebootplan::GetFirstMatchTimeZone(const QString& text) {
    if (text.isEmpty())
        return 0;
    for (int i = 0; i < kZoneRows; ++i) {
        qDebug() << "timeZone " << kZones[i] << text;
        if (QString::fromLatin1(kZones[i]).contains(text))
            return i;
    }
    return 0;
}

QString VRebootplan::ZoneRow(int index) {
    return index >= 0 && index < kZoneRows ? T(kZones[index]) : QString();
}

// The standard offset alone: a plan set in summer must not move in winter.
QString VRebootplan::GetSystemTimeZone() const {
    const QTimeZone zone = QTimeZone::systemTimeZone();
    return ZoneText(zone.standardTimeOffset(QDateTime::currentDateTimeUtc()));
}

// ---------------------------------------------------------------------------
// The form

void VRebootplan::InitUI(QWidget* center_over) {
    setWindowFlags(
        (windowFlags() | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint) &
        ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
    BuildForm();
    setFixedSize(640, 480);
    if (center_over) {
        const QPoint centre = center_over->mapToGlobal(center_over->rect().center());
        move(centre - rect().center());
    }
    setAttribute(Qt::WA_DeleteOnClose);

    connect(dev_name_, qOverload<int>(&QComboBox::currentIndexChanged), this, &VRebootplan::SelectDeviceName);
    connect(dev_name_, qOverload<int>(&QComboBox::highlighted), this, &VRebootplan::DevNameHighlighted);
    dev_name_->view()->installEventFilter(this);
    connect(dev_refresh_, &QPushButton::clicked, this, &VRebootplan::RefreshDeviceList);
    connect(timing_enable_, &QCheckBox::clicked, this, &VRebootplan::TimingEnableClicked);
    connect(time_zone_, qOverload<int>(&QComboBox::currentIndexChanged), this, &VRebootplan::SelectTimeZone);
    connect(ploy_list_, qOverload<int>(&QComboBox::currentIndexChanged), this, &VRebootplan::PloyListChange);
    ploy_area_->installEventFilter(this);
    day_ploy_->installEventFilter(this);
    week_ploy_->installEventFilter(this);
    DayValueByChange(day_value_->value());
    connect(day_value_, qOverload<int>(&QSpinBox::valueChanged), this, &VRebootplan::DayValueByChange);
    connect(ok_, &QPushButton::clicked, this, &VRebootplan::OKClicked);
    connect(findChild<QPushButton*>(QStringLiteral("Cancel")), &QPushButton::clicked, this,
            &VRebootplan::CancelClicked);
}

void VRebootplan::BuildForm() {
    setObjectName(QStringLiteral("VRebootplan"));
    setWindowTitle(T("Reboot Setting"));
    auto* top = new QVBoxLayout(this);

    auto* group = Named(new QGroupBox(T("Device"), this), "groupBox");
    auto* grid = new QGridLayout(group);
    grid->addWidget(new QLabel(T("Device ID"), group), 0, 0);
    dev_id_ = Named(new QLineEdit(group), "DevIDValue");
    dev_id_->setEnabled(false);
    grid->addWidget(dev_id_, 0, 1);
    grid->addWidget(new QLabel(T("Device Name"), group), 1, 0);
    dev_name_ = Named(new QComboBox(group), "DevNameValue");
    grid->addWidget(dev_name_, 1, 1);
    dev_refresh_ = Named(new QPushButton(T("Refresh"), group), "DevRefresh");
    grid->addWidget(dev_refresh_, 1, 2);
    top->addWidget(group);

    timing_ = Named(new QTabWidget(this), "Timing");
    // The Time tab.
    auto* time_tab = new QWidget;
    auto* time_box = new QVBoxLayout(time_tab);
    timing_enable_ = Named(new QCheckBox(T("Device Reboot"), time_tab), "TimingEnable");
    time_box->addWidget(timing_enable_);
    timing_area_ = Named(new QWidget(time_tab), "TimingArea");
    auto* area = new QGridLayout(timing_area_);
    area->addWidget(new QLabel(T("Curret Time Zone"), timing_area_), 0, 0);
    time_zone_ = Named(new QComboBox(timing_area_), "TimeZoneValue");
    auto* zones = new QStandardItemModel(time_zone_);
    for (int i = 0; i < kZoneRows; ++i) {
        auto* item = new QStandardItem(ZoneRow(i));
        item->setToolTip(ZoneRow(i));
        zones->appendRow(item);
    }
    time_zone_->setView(new QListView(time_zone_));
    time_zone_->setModel(zones);
    area->addWidget(time_zone_, 0, 1);
    area->addWidget(new QLabel(T("Reboot Time"), timing_area_), 0, 2);
    time_value_ = Named(new QTimeEdit(timing_area_), "TimeValue");
    time_value_->setDisplayFormat(QStringLiteral("hh:mm:ss"));
    area->addWidget(time_value_, 0, 3);
    ploy_list_ = Named(new QComboBox(timing_area_), "PloyList");
    ploy_list_->addItems({T("Day Ploy"), T("Week Ploy")});
    area->addWidget(ploy_list_, 0, 4);
    auto* time_info = Named(new QTextBrowser(timing_area_), "TimeInfo");
    time_info->setStyleSheet(QLatin1String(kTipStyle));
    time_info->setPlainText(
        Tips("Tips: ",
             {T("1. The current time zone, the system defaults to the time zone."),
              T("2. Please choose the control card restart the current time, the time in 24-hour format."),
              T("3. default timing strategy is to restart the control card by day,that every day reboot "
                "reboot time "
                "control card that you set. "),
              T("4. You can choose the timing strategy, making a good ideal to restart strategy."),
              T("5. You set the time zone, time, and after the restart timing policy,please click on the "
                "\"OK\" button "
                "to send the information to set up the control card, control card with immediate effect.")}));
    area->addWidget(time_info, 1, 0, 1, 5);
    time_box->addWidget(timing_area_);
    timing_->addTab(time_tab, T("Time"));

    // The Ploy tab.
    auto* ploy_page = new QWidget;
    auto* ploy_box = new QVBoxLayout(ploy_page);
    ploy_area_ = Named(new QWidget(ploy_page), "PloyArea");
    auto* ploy_layout = new QVBoxLayout(ploy_area_);
    auto* row = new QHBoxLayout;
    auto* kinds = new QVBoxLayout;
    week_ploy_ = Named(new QRadioButton(T("Week Ploy"), ploy_area_), "WeekPloy");
    day_ploy_ = Named(new QRadioButton(T("Day Ploy"), ploy_area_), "DayPloy");
    kinds->addWidget(week_ploy_);
    kinds->addWidget(day_ploy_);
    row->addLayout(kinds);
    ploy_tab_ = Named(new QStackedWidget(ploy_area_), "PloyTab");
    auto* day_page = new QWidget;
    auto* day_grid = new QGridLayout(day_page);
    day_grid->addWidget(new QLabel(T("Number of Days"), day_page), 0, 0);
    day_value_ = Named(new QSpinBox(day_page), "DayValue");
    day_value_->setRange(1, 62);
    day_grid->addWidget(day_value_, 0, 1);
    day_grid->setColumnStretch(2, 1);
    day_ploy_info_ = Named(new QLabel(day_page), "DayPloyInfo");
    day_grid->addWidget(day_ploy_info_, 1, 0, 1, 3);
    ploy_tab_->addWidget(day_page);
    auto* week_page = new QWidget;
    auto* week_grid = new QGridLayout(week_page);
    // Monday first, as the mask's bits run; laid out from Sunday.
    const struct {
        const char* name;
        const char* text;
        int bit;
    } days[] = {{"Sun", "Sunday", 7},       {"Mon", "Monday", 1},     {"Tues", "Tuesday ", 2},
                {"Wednes", "Wednesday", 3}, {"Thurs", "Thursday", 4}, {"Fri", "Friday", 5},
                {"Satur", "Saturday ", 6}};
    for (int i = 0; i < 7; ++i) {
        auto* box = Named(new QCheckBox(T(days[i].text), week_page), days[i].name);
        week_[days[i].bit - 1] = box;
        week_grid->addWidget(box, i < 4 ? 0 : 1, i < 4 ? i : i - 4);
    }
    ploy_tab_->addWidget(week_page);
    row->addWidget(ploy_tab_);
    ploy_layout->addLayout(row);
    auto* ploy_info = Named(new QTextBrowser(ploy_area_), "PloyInfo");
    ploy_info->setStyleSheet(QLatin1String(kTipStyle));
    ploy_info->setPlainText(
        Tips("Tips:", {T("1. by day interval is expressed as: reboot once every x days."),
                       T("2. week cycle is expressed as: per week by the time you check the "
                         "restart.")}));
    ploy_layout->addWidget(ploy_info);
    ploy_box->addWidget(ploy_area_);
    timing_->addTab(ploy_page, T("Ploy"));
    top->addWidget(timing_);

    info_ = Named(new QLabel(this), "Info");
    top->addWidget(info_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = Named(new QPushButton(T("OK"), this), "OK");
    buttons->addWidget(ok_);
    buttons->addWidget(Named(new QPushButton(T("Cancel"), this), "Cancel"));
    top->addLayout(buttons);
}

// ---------------------------------------------------------------------------
// Devices

void VRebootplan::RefreshDeviceList() {
    if (updating_)
        return;
    devices_.clear();
    relay_only_.clear();
    devices_ << qMakePair(T("Device Name"), QStringLiteral(" "));
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    if (const QList<VDeviceInfo*>* table = pools->GetDeviceTable())
        for (const VDeviceInfo* d : *table)
            if (d) {
                devices_ << qMakePair(d->name, d->id);
                if (!d->OnLocalNetwork())
                    relay_only_ << d->id;
            }
    pools->UnLockDeviceTable();
    AddDevice();
    SelectDeviceName(devices_.size() > 1 ? 1 : 0);
}

void VRebootplan::AddDevice() {
    const bool was = updating_;
    updating_ = true;
    dev_name_->clear();
    dev_id_->clear();
    for (const auto& d : devices_)
        dev_name_->addItem(d.first);
    updating_ = was;
}

void VRebootplan::SelectDeviceName(int index) {
    if (updating_ || index < 0 || index >= dev_name_->count())
        return;
    if (dev_name_->currentIndex() != index) {
        updating_ = true;
        dev_name_->setCurrentIndex(index);
        updating_ = false;
    }
    dev_id_->setText(devices_.value(index).second);
    OperatorEnd();
    ResetRebootSession(session_.get());
    MemoryToUI(session_.get());
    if (index > 0 && relay_only_.contains(dev_id_->text())) {
        // The plan travels on the card's own settings session, which the
        // relay server does not carry.
        net_->SetDeviceId(QString());
        ok_->setEnabled(false);
        ShowInfo(T("Reached only through the relay server: its reboot plan cannot be set from here."), kRed);
    } else if (index > 0) {
        OperatorBegin(true);
        net_->SetDeviceId(dev_id_->text());
        net_->GetRebootPloy(session_.get());
    } else {
        // The placeholder names no card: nothing to ask.
        net_->SetDeviceId(QString());
        ok_->setEnabled(false);
    }
}

void VRebootplan::DevNameHighlighted(int index) {
    if (index >= 0 && index < devices_.size())
        dev_id_->setText(devices_[index].second);
}

bool VRebootplan::eventFilter(QObject* watched, QEvent* event) {
    if (watched == dev_name_->view() && event->type() == QEvent::Hide) {
        dev_id_->setText(devices_.value(dev_name_->currentIndex()).second);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == day_ploy_) {
            SetPloyKind(1);
        } else if (watched == week_ploy_) {
            SetPloyKind(2);
        } else if (watched == ploy_area_) {
            const QPoint p = static_cast<QMouseEvent*>(event)->pos();
            MouseClicked(p.x(), p.y());
        }
    }
    return QDialog::eventFilter(watched, event);
}

void VRebootplan::MouseClicked(int x, int y) { SetPloyKind(day_ploy_->geometry().contains(x, y) ? 1 : 2); }

// ---------------------------------------------------------------------------
// The record and the form

void VRebootplan::ResetRebootSession(VRebootSession* s) {
    *s = VRebootSession();
    s->zone_index = uint16_t(GetFirstMatchTimeZone(GetSystemTimeZone()));
    s->zone_offset = GetTimeZoneCorrection(s->zone_index);
    s->plan_type = 0;
    s->day_interval = 1;
    s->week_mask = 0;
}

void VRebootplan::UIToMemory(VRebootSession* s) {
    s->enable = timing_enable_->isChecked() ? 1 : 0;
    s->zone_index = uint16_t(time_zone_->currentIndex());
    s->zone_offset = GetTimeZoneCorrection(time_zone_->currentIndex());
    const QTime t = time_value_->time();
    s->hour = uint8_t(t.hour());
    s->minute = uint8_t(t.minute());
    s->second = uint8_t(t.second());
    s->reserved = 0;
    s->plan_type = uint32_t(ploy_list_->currentIndex());
    s->day_interval = uint32_t(day_value_->value());
    s->week_mask = 0;
    for (int i = 0; i < 7; ++i)
        if (week_[i]->isChecked())
            s->week_mask |= 1u << (i + 1);
}

void VRebootplan::MemoryToUI(VRebootSession* s) {
    if (s->zone_index >= kZoneRows)
        s->zone_index = uint16_t(GetFirstMatchTimeZone(GetSystemTimeZone()));
    if (s->plan_type >= 2)
        s->plan_type = 0;
    if (s->day_interval > 62)
        s->day_interval = 1;
    if (s->week_mask > 255)
        s->week_mask = 0;

    const bool was = updating_;
    updating_ = true;
    timing_enable_->setChecked(s->enable != 0);
    time_zone_->setCurrentIndex(s->zone_index);
    time_zone_->setToolTip(time_zone_->currentText());
    // A time that cannot be shown shows as midnight.
    const QTime t(s->hour, s->minute, s->second);
    time_value_->setTime(t.isValid() ? t : QTime(0, 0));
    ploy_list_->setCurrentIndex(int(s->plan_type));
    day_value_->setValue(int(s->day_interval));
    updating_ = false;
    DayValueByChange(day_value_->value());
    updating_ = true;
    for (int i = 0; i < 7; ++i)
        week_[i]->setChecked(s->week_mask & (1u << (i + 1)));
    SetPloyKind(s->plan_type == 0 ? 1 : 2);
    const bool on = s->enable != 0;
    timing_area_->setVisible(on);
    ploy_area_->setVisible(on);
    ok_->setEnabled(on);
    timing_->setCurrentIndex(0);
    info_->clear();
    updating_ = was;
}

void VRebootplan::SetPloyKind(int kind) {
    if (kind == ploy_kind_)
        return;
    ploy_kind_ = kind;
    SetPloyLabelStyle();
}

void VRebootplan::SetPloyLabelStyle() {
    if (ploy_kind_ != 1 && ploy_kind_ != 2)
        return;
    day_ploy_->setStyleSheet(QLatin1String(kKindIdle));
    week_ploy_->setStyleSheet(QLatin1String(kKindIdle));
    QRadioButton* chosen = ploy_kind_ == 1 ? day_ploy_ : week_ploy_;
    chosen->setStyleSheet(QLatin1String(kKindChosen));
    chosen->setChecked(true);
    const bool was = updating_;
    updating_ = true;
    ploy_list_->setCurrentIndex(ploy_kind_ == 1 ? 0 : 1);
    updating_ = was;
    ploy_tab_->setCurrentIndex(ploy_kind_ == 1 ? 0 : 1);
}

void VRebootplan::TimingEnableClicked() {
    timing_area_->setVisible(timing_enable_->isChecked());
    ploy_area_->setVisible(timing_enable_->isChecked());
}

void VRebootplan::SelectTimeZone(int) { time_zone_->setToolTip(time_zone_->currentText()); }

void VRebootplan::PloyListChange(int index) {
    if (updating_)
        return;
    SetPloyKind(index > 0 ? 2 : 1);
    timing_->setCurrentIndex(1);
}

void VRebootplan::DayValueByChange(int value) {
    if (updating_)
        return;
    day_ploy_info_->setText(
        T("Restart Once Every [%d] Days").replace(QLatin1String("[%d]"), QString::number(value)));
}

// ---------------------------------------------------------------------------
// Talking to the card

void VRebootplan::OKClicked() {
    if (updating_ || dev_name_->currentIndex() <= 0 || relay_only_.contains(dev_id_->text()))
        return;
    OperatorBegin(false);
    net_->SetDeviceId(dev_id_->text());
    UIToMemory(session_.get());
    const auto bytes = session_->Encode();
    net_->SetRebootPloy(reinterpret_cast<const char*>(bytes.data()));
}

void VRebootplan::CancelClicked() { close(); }

void VRebootplan::RebootPloy(VRebootSession* session) {
    const auto bytes = session->Encode();
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
        ResetRebootSession(session);
    MemoryToUI(session);
}

// A failure keeps the card chosen and the plan as entered, so the user can
// try again; the text says what went wrong.
void VRebootplan::Result(bool result, QString info) {
    OperatorEnd();
    if (result)
        ok_->setEnabled(true);
    if (dev_name_->currentIndex() > 0)
        ShowInfo(info, result ? kBlue : kRed);
}

void VRebootplan::ShowInfo(const QString& text, const char* colour) {
    info_->setStyleSheet(QLatin1String(colour));
    info_->setText(text);
}

void VRebootplan::OperatorBegin(bool readBack) {
    loading_text_ = readBack ? T("Is Being Read Back ") : T("Sending setup information ");
    ShowInfo(loading_text_, kBlue);
    loading_timer_->start(loadingDelay_);
    timing_->setEnabled(false);
    ok_->setEnabled(false);
}

void VRebootplan::OperatorEnd() {
    loading_timer_->stop();
    info_->clear();
    timing_->setEnabled(true);
    ok_->setEnabled(true);
}

void VRebootplan::Loading() {
    ++loading_step_;
    info_->setText(loading_text_ + QLatin1Char(' ') + QString(QStringLiteral(" .")).repeated(loading_step_));
    if (loading_step_ >= 3)
        loading_step_ = 0;
}
