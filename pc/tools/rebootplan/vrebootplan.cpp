/*
 * Shows a dialog that reads a card's reboot plan into a form and sends the edited plan back.
 * Choosing a device puts defaults into session_ and on the form, then asks net_ for the card's
 * plan; RebootPloy refills the form from the answer, and Result ends the wait and shows the
 * outcome. OK runs the other way: UIToMemory fills session_ from the widgets and its encoded bytes
 * go to the card. updating_ is raised while code changes widgets, so that the slots that check it
 * do not take the change for user input.
 */
#include "vrebootplan.h"

#include <QApplication>
#include <algorithm>
#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QDebug>
#include <QEvent>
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

#include "ui_vrebootplan.h"
#include "vnetsetting.h"
#include "vdevicedirectory.h"

using Vl::Wire::VRebootSession;

const int VRebootplan::loadingDelay_ = 500;
int VRebootplan::loading_step_ = 0;

namespace {

QString T(const char* text) { return QCoreApplication::translate("VRebootplan", text); }

// The row number is itself data: it travels in the record as zone_index, so inserting or
// reordering rows changes what a stored plan means. Apart from the plain (UTC) row, each string
// opens with an offset in fixed columns, which GetTimeZoneCorrection cuts out by position. With
// fewer strings than kZoneRows the array would end in null pointers.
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

}  // namespace

// The signals are connected before RefreshDeviceList because that call may already start a
// read-back, and InitUI must have made the widgets before MemoryToUI writes to them. center_over
// places the window but does not become its parent.
VRebootplan::VRebootplan(const VDeviceDirectory* directory, QWidget* center_over)
    : QDialog(nullptr),
      directory_(directory),
      session_(new VRebootSession),
      net_(new VNetSetting(directory)) {
    connect(net_, &VNetSetting::RebootPloy, this, &VRebootplan::RebootPloy);
    connect(net_, qOverload<bool, QString>(&VNetSetting::Result), this, &VRebootplan::Result);
    loading_timer_ = new QTimer(this);
    connect(loading_timer_, &QTimer::timeout, this, &VRebootplan::Loading);
    InitUI(center_over);
    ResetRebootSession(session_.get());
    MemoryToUI(session_.get());
    RefreshDeviceList();
}

// net_ has no parent, so it is deleted by hand. It must go while session_ still exists, since it
// keeps a raw pointer to that record as its read target. Deleting ui_ frees just the struct of
// pointers; the widgets belong to the dialog.
VRebootplan::~VRebootplan() {
    loading_timer_->stop();
    delete net_;
    delete ui_;
}

// ---------------------------------------------------------------------------
// Zones

short VRebootplan::GetTimeZoneCorrection(int index) {
    if (index < 0 || index >= kZoneRows)
        return 0;
    // The raw table text is used, so a translation cannot move the columns. "(UTC-04:30)Caracas"
    // is cut to "(UTC-04:30", column 5 onwards is "04:30", and 4 * 60 + 30 with the minus gives
    // -270 minutes. The plain "(UTC)" row leaves "Coord", whose pieces are not numbers, so toInt
    // gives 0 for both.
    const QString head = QString::fromLatin1(kZones[index]).left(10);
    const bool negative = head.contains(QLatin1Char('-'));
    const QString rest = head.mid(5);
    const int hours = rest.left(2).toInt();
    const int minutes = rest.right(2).toInt();
    const int offset = hours * 60 + minutes;
    return short(negative ? -offset : offset);
}

// Writes an offset the way the table does, so it can be searched for there: 28800 seconds gives
// bias -480 and "+08:00", -12600 gives bias 210 and "-03:30". Zero takes the minus branch and
// gives "-00:00", which finds the London row; "+00:00" stands in no row.
QString VRebootplan::ZoneText(int standardOffsetSeconds) {
    const int bias = -standardOffsetSeconds / 60;  // UTC = local + bias
    const int magnitude = qAbs(bias);
    return QStringLiteral("%1%2:%3")
        .arg(bias < 0 ? QLatin1Char('+') : QLatin1Char('-'))
        .arg(magnitude / 60, 2, 10, QLatin1Char('0'))
        .arg(magnitude % 60, 2, 10, QLatin1Char('0'));
}

// Several rows can share an offset and the first one wins: "+08:00" stops at the Beijing row,
// ahead of Singapore and Perth. Empty text, or an offset that no row has, gives row 0, which is
// also a real zone.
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
    // The size has to be fixed before the move, which depends on it: rect().center() is then (319,
    // 239), so a centre at (1000, 600) puts the corner at (681, 361).
    setFixedSize(640, 480);
    if (center_over) {
        const QPoint centre = center_over->mapToGlobal(center_over->rect().center());
        move(centre - rect().center());
    }
    // Closing destroys the dialog, so it must be created with new and not used after close().
    setAttribute(Qt::WA_DeleteOnClose);

    // Connected after BuildForm, so that filling the lists there does not call these slots.
    connect(ui_->DevNameValue, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VRebootplan::SelectDeviceName);
    connect(ui_->DevNameValue, qOverload<int>(&QComboBox::highlighted), this,
            &VRebootplan::DevNameHighlighted);
    // The window keeps its size: a long status takes a second line.
    ui_->Info->setWordWrap(true);
    ui_->DevNameValue->view()->installEventFilter(this);
    connect(ui_->DevRefresh, &QPushButton::clicked, this, &VRebootplan::RefreshDeviceList);
    connect(ui_->TimingEnable, &QCheckBox::clicked, this, &VRebootplan::TimingEnableClicked);
    connect(ui_->TimeZoneValue, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VRebootplan::SelectTimeZone);
    connect(ui_->PloyList, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VRebootplan::PloyListChange);
    ui_->PloyArea->installEventFilter(this);
    ui_->DayPloy->installEventFilter(this);
    ui_->WeekPloy->installEventFilter(this);
    // A typed interval the card cannot take is refused, never cut to fit.
    ui_->DayValue->set_label(ui_->dayCaption->text());
    DayValueByChange(ui_->DayValue->value());
    connect(ui_->DayValue, qOverload<int>(&QSpinBox::valueChanged), this, &VRebootplan::DayValueByChange);
    connect(ui_->OK, &QPushButton::clicked, this, &VRebootplan::OKClicked);
    connect(ui_->Cancel, &QPushButton::clicked, this, &VRebootplan::CancelClicked);
}

void VRebootplan::BuildForm() {
    ui_ = new Ui::VRebootplan;
    ui_->setupUi(this);
    auto* zones = new QStandardItemModel(ui_->TimeZoneValue);
    for (int i = 0; i < kZoneRows; ++i) {
        auto* item = new QStandardItem(ZoneRow(i));
        item->setToolTip(ZoneRow(i));
        zones->appendRow(item);
    }
    ui_->TimeZoneValue->setView(new QListView(ui_->TimeZoneValue));
    ui_->TimeZoneValue->setModel(zones);
    // Monday first, as the mask's bits run.
    int bit = 0;
    for (QCheckBox* day : {ui_->Mon, ui_->Tues, ui_->Wednes, ui_->Thurs, ui_->Fri, ui_->Satur, ui_->Sun})
        week_[bit++] = day;
    ui_->TimeInfo->setPlainText(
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
    ui_->PloyInfo->setPlainText(
        Tips("Tips:", {T("1. by day interval is expressed as: reboot once every x days."),
                       T("2. week cycle is expressed as: per week by the time you check the "
                         "restart.")}));
}

// ---------------------------------------------------------------------------
// Devices

void VRebootplan::RefreshDeviceList() {
    if (updating_)
        return;
    devices_.clear();
    relay_only_.clear();
    // Row 0 is a placeholder that names no card. It keeps devices_ and the combo rows on the same
    // index, and puts real cards above 0.
    devices_ << qMakePair(T("Device Name"), QStringLiteral(" "));
    for (const VDeviceInfo& d : directory_->Cards()) {
        devices_ << qMakePair(d.name, d.id);
        if (!d.OnLocalNetwork())
            relay_only_ << d.id;
    }
    AddDevice();
    SelectDeviceName(devices_.size() > 1 ? 1 : 0);
}

void VRebootplan::AddDevice() {
    // The old value is put back rather than cleared, so a caller that already holds the flag stays
    // guarded. Without it, clear() and the first addItem would move the current index and call
    // SelectDeviceName halfway through the fill.
    const bool was = updating_;
    updating_ = true;
    ui_->DevNameValue->clear();
    ui_->DevIDValue->clear();
    for (const auto& d : devices_)
        ui_->DevNameValue->addItem(d.first);
    updating_ = was;
}

// Reached from the list's signal, from RefreshDeviceList and from Result after a failed read. The
// defaults go on the form first, so the previous card's plan is not left showing while the new one
// is read.
void VRebootplan::SelectDeviceName(int index) {
    if (updating_ || index < 0 || index >= ui_->DevNameValue->count())
        return;
    // Direct callers may pass a row the list is not on; moving it under the flag keeps
    // currentIndexChanged from entering this method a second time. A plain false afterwards is
    // enough, as a raised flag has already returned above.
    if (ui_->DevNameValue->currentIndex() != index) {
        updating_ = true;
        ui_->DevNameValue->setCurrentIndex(index);
        updating_ = false;
    }
    ui_->DevIDValue->setText(devices_.value(index).second);
    // Ends a wait left by an earlier request, whose timer would otherwise write over Info. It also
    // enables OK, so the branches below must come later to turn it off.
    OperatorEnd();
    ResetRebootSession(session_.get());
    MemoryToUI(session_.get());
    if (index > 0 && relay_only_.contains(ui_->DevIDValue->text())) {
        // The plan travels on the card's own settings session, which the
        // relay server does not carry.
        net_->SetDeviceId(QString());
        ui_->OK->setEnabled(false);
        ShowInfo(T("Reached only through the relay server: its reboot plan cannot be set from here."), kRed);
    } else if (index > 0) {
        OperatorBegin(true);
        net_->SetDeviceId(ui_->DevIDValue->text());
        net_->GetRebootPloy(session_.get());
    } else {
        // The placeholder names no card: nothing to ask.
        net_->SetDeviceId(QString());
        ui_->OK->setEnabled(false);
    }
}

void VRebootplan::DevNameHighlighted(int index) {
    if (index >= 0 && index < devices_.size())
        ui_->DevIDValue->setText(devices_[index].second);
}

bool VRebootplan::eventFilter(QObject* watched, QEvent* event) {
    // Highlighting a row shows its id before it is chosen. With row 2 chosen and row 3
    // highlighted, closing the popup without a choice sends no currentIndexChanged, so the id of
    // row 2 is put back here.
    if (watched == ui_->DevNameValue->view() && event->type() == QEvent::Hide) {
        ui_->DevIDValue->setText(devices_.value(ui_->DevNameValue->currentIndex()).second);
    } else if (event->type() == QEvent::MouseButtonPress) {
        if (watched == ui_->DayPloy) {
            SetPloyKind(1);
        } else if (watched == ui_->WeekPloy) {
            SetPloyKind(2);
        } else if (watched == ui_->PloyArea) {
            const QPoint p = static_cast<QMouseEvent*>(event)->pos();
            MouseClicked(p.x(), p.y());
        }
    }
    // Presses are observed, not consumed: the base result lets the button still handle its own
    // click.
    return QDialog::eventFilter(watched, event);
}

void VRebootplan::MouseClicked(int x, int y) { SetPloyKind(ui_->DayPloy->geometry().contains(x, y) ? 1 : 2); }

// ---------------------------------------------------------------------------
// The record and the form

void VRebootplan::ResetRebootSession(VRebootSession* s) {
    *s = VRebootSession();
    // The zone comes from this PC's standard offset: at UTC+09:00 the text "+09:00" finds the
    // Tokyo row, whose correction is 540 minutes.
    s->zone_index = uint16_t(GetFirstMatchTimeZone(GetSystemTimeZone()));
    s->zone_offset = GetTimeZoneCorrection(s->zone_index);
    s->plan_type = 0;
    s->day_interval = 1;
    s->week_mask = 0;
}

void VRebootplan::UIToMemory(VRebootSession* s) {
    s->enable = ui_->TimingEnable->isChecked() ? 1 : 0;
    s->zone_index = uint16_t(ui_->TimeZoneValue->currentIndex());
    // Derived again from the row, so the index and offset of a sent plan agree whatever the card's
    // answer held.
    s->zone_offset = GetTimeZoneCorrection(ui_->TimeZoneValue->currentIndex());
    const QTime t = ui_->TimeValue->time();
    s->hour = uint8_t(t.hour());
    s->minute = uint8_t(t.minute());
    s->second = uint8_t(t.second());
    s->reserved = 0;
    s->plan_type = uint32_t(ui_->PloyList->currentIndex());
    s->day_interval = uint32_t(ui_->DayValue->value());
    s->week_mask = 0;
    // Day i takes bit i + 1, from Monday at bit 1 to Sunday at bit 7: Monday and Friday give 2 +
    // 32 = 34, all seven give 254. Bit 0 has no box and is sent as 0.
    for (int i = 0; i < 7; ++i)
        if (week_[i]->isChecked())
            s->week_mask |= 1u << (i + 1);
}

void VRebootplan::MemoryToUI(VRebootSession* s) {
    // Values outside these limits are replaced in the record itself, not just on screen: a
    // plan_type of 2 becomes 0, an interval of 90 becomes 1, a mask of 300 becomes 0. A zone_index
    // past the table would otherwise select no row.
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
    // setChecked sends no clicked signal, so TimingEnableClicked does not run and the areas are
    // shown or hidden by hand below.
    ui_->TimingEnable->setChecked(s->enable != 0);
    ui_->TimeZoneValue->setCurrentIndex(s->zone_index);
    ui_->TimeZoneValue->setToolTip(ui_->TimeZoneValue->currentText());
    // A time that cannot be shown shows as midnight.
    const QTime t(s->hour, s->minute, s->second);
    ui_->TimeValue->setTime(t.isValid() ? t : QTime(0, 0));
    ui_->PloyList->setCurrentIndex(int(s->plan_type));
    ui_->DayValue->setValue(int(s->day_interval));
    // DayValueByChange returns at once while updating_ is set, so setValue above left the caption
    // alone. The flag is lowered for this one call and raised again for the rest.
    updating_ = false;
    DayValueByChange(ui_->DayValue->value());
    updating_ = true;
    for (int i = 0; i < 7; ++i)
        week_[i]->setChecked(s->week_mask & (1u << (i + 1)));
    SetPloyKind(s->plan_type == 0 ? 1 : 2);
    const bool on = s->enable != 0;
    ui_->TimingArea->setVisible(on);
    ui_->PloyArea->setVisible(on);
    ui_->OK->setEnabled(on);
    ui_->Timing->setCurrentIndex(0);
    // Info is emptied here, so a message meant to stay has to be shown after this call, as
    // SelectDeviceName and Result do.
    ui_->Info->clear();
    updating_ = was;
}

// Kind 1 is by day and 2 by week, one more than the list index and plan_type. An unchanged kind
// leaves the widgets untouched.
void VRebootplan::SetPloyKind(int kind) {
    if (kind == ploy_kind_)
        return;
    ploy_kind_ = kind;
    SetPloyLabelStyle();
}

void VRebootplan::SetPloyLabelStyle() {
    if (ploy_kind_ != 1 && ploy_kind_ != 2)
        return;
    ui_->DayPloy->setStyleSheet(QLatin1String(kKindIdle));
    ui_->WeekPloy->setStyleSheet(QLatin1String(kKindIdle));
    QRadioButton* chosen = ploy_kind_ == 1 ? ui_->DayPloy : ui_->WeekPloy;
    chosen->setStyleSheet(QLatin1String(kKindChosen));
    chosen->setChecked(true);
    // The list follows the kind without PloyListChange taking it for a user's choice and switching
    // the Timing page.
    const bool was = updating_;
    updating_ = true;
    ui_->PloyList->setCurrentIndex(ploy_kind_ == 1 ? 0 : 1);
    updating_ = was;
    ui_->PloyTab->setCurrentIndex(ploy_kind_ == 1 ? 0 : 1);
}

// Hiding does not reset anything: the widgets keep their values, and UIToMemory still reads them
// when the plan is off.
void VRebootplan::TimingEnableClicked() {
    ui_->TimingArea->setVisible(ui_->TimingEnable->isChecked());
    ui_->PloyArea->setVisible(ui_->TimingEnable->isChecked());
}

void VRebootplan::SelectTimeZone(int) { ui_->TimeZoneValue->setToolTip(ui_->TimeZoneValue->currentText()); }

void VRebootplan::PloyListChange(int index) {
    if (updating_)
        return;
    SetPloyKind(index > 0 ? 2 : 1);
    ui_->Timing->setCurrentIndex(1);
}

void VRebootplan::DayValueByChange(int value) {
    if (updating_)
        return;
    // The marker is filled in after translation, so a translator can place it freely; 5 gives
    // "Restart Once Every 5 Days" in the untranslated text.
    ui_->DayPloyInfo->setText(
        T("Restart Once Every [%d] Days").replace(QLatin1String("[%d]"), QString::number(value)));
}

// ---------------------------------------------------------------------------
// Talking to the card

void VRebootplan::OKClicked() {
    if (updating_ || ui_->DevNameValue->currentIndex() <= 0 || relay_only_.contains(ui_->DevIDValue->text()))
        return;
    // Days still being typed are taken, or refused, before the plan is read.
    if (!ui_->DayValue->Check())
        return;
    OperatorBegin(false);
    net_->SetDeviceId(ui_->DevIDValue->text());
    UIToMemory(session_.get());
    const auto bytes = session_->Encode();
    // bytes may end with this call, as SetRebootPloy copies the record into a QByteArray.
    net_->SetRebootPloy(reinterpret_cast<const char*>(bytes.data()));
}

void VRebootplan::CancelClicked() { close(); }

void VRebootplan::RebootPloy(VRebootSession* session) {
    const auto bytes = session->Encode();
    // An all-zero record is taken as no plan. Shown as it stands it would select row 0, the Date
    // Line, so the defaults with the system's zone replace it.
    if (std::all_of(bytes.begin(), bytes.end(), [](uint8_t b) { return b == 0; }))
        ResetRebootSession(session);
    MemoryToUI(session);
}

// A failed read-back leaves the defaults on the form, not the card's plan:
// back to the placeholder with OK off, so OK cannot send a plan nobody
// chose. A failed set keeps the card and the plan as entered, to try again.
// Either way the text says what went wrong.
void VRebootplan::Result(bool result, QString info) {
    const bool read_back = reading_back_;
    OperatorEnd();
    if (!result && read_back) {
        SelectDeviceName(0);
        ShowInfo(info, kRed);
        return;
    }
    if (ui_->DevNameValue->currentIndex() > 0)
        ShowInfo(info, result ? kBlue : kRed);
}

void VRebootplan::ShowInfo(const QString& text, const char* colour) {
    ui_->Info->setStyleSheet(QLatin1String(colour));
    ui_->Info->setText(text);
}

// Locks the plan and OK while a request runs, so OK cannot send a second one meanwhile;
// OperatorEnd undoes it. The plain text stands for the first 500 ms, until Loading adds dots.
void VRebootplan::OperatorBegin(bool readBack) {
    reading_back_ = readBack;
    loading_text_ = readBack ? T("Is Being Read Back ") : T("Sending setup information ");
    ShowInfo(loading_text_, kBlue);
    loading_timer_->start(loadingDelay_);
    ui_->Timing->setEnabled(false);
    ui_->OK->setEnabled(false);
}

void VRebootplan::OperatorEnd() {
    loading_timer_->stop();
    ui_->Info->clear();
    ui_->Timing->setEnabled(true);
    ui_->OK->setEnabled(true);
}

void VRebootplan::Loading() {
    // Raised before use and set back to 0 after the third step, so the text cycles through one,
    // two and three dots. The counter is static, shared by all dialogs of this class.
    ++loading_step_;
    ui_->Info->setText(loading_text_ + QLatin1Char(' ') +
                       QString(QStringLiteral(" .")).repeated(loading_step_));
    if (loading_step_ >= 3)
        loading_step_ = 0;
}
