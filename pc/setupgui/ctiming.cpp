/*
 * Shows a chosen card's clock beside the PC's and sends the card a new time. Choosing a card on
 * the local network asks Tcplink for its time, the answer comes back as a signal, and a one-second
 * tick then moves the shown times on. OK sends a time through the same link, and the link's
 * signals put the outcome in the status line. Two flags tell the user's edits of the time to set
 * from the tick's own changes.
 */
#include "ctiming.h"

#include <QButtonGroup>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QDebug>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QRadioButton>

#include <QTimer>
#include <QVBoxLayout>

#include <vl/time/vclock.h>

#include "tcplink.h"
#include "vsetupdialog.h"
#include "vtranslation.h"

namespace {

QString T(const char* text) { return Vl::VTranslation::instance()->translate("TimeSetting", text); }

using VlSetup::Named;

QDateTimeEdit* MakeTimeEdit(const char* name, QWidget* parent) {
    auto* edit = Named(new QDateTimeEdit(parent), name);
    edit->setDisplayFormat(QStringLiteral("yyyy-M-d HH:mm:ss"));
    return edit;
}

}  // namespace

// Without a clock the system clock is used; a caller's clock is kept as a pointer and must outlive
// the dialog. The form is built first because the later steps use its widgets.
CTiming::CTiming(const VDeviceDirectory* directory, QWidget* center_over, Vl::VClock* clock)
    : QDialog(nullptr), directory_(directory), clock_(clock ? clock : Vl::VClock::System()) {
    setModal(true);
    BuildForm();
    VlSetup::MakeDialogWindow(this, center_over);
    tick_ = clock_->NewTimer(this);
    connect(tick_, &Vl::VClockTimer::Timeout, this, &CTiming::UpdateTime);
    tick_->Start(1000);

    link_ = new Tcplink(directory_, this);
    connect(link_, qOverload<QString, QDateTime>(&Tcplink::GetTime), this, &CTiming::GetTime);
    connect(link_, &Tcplink::GetTimeFailure, this, &CTiming::GetTimeFailure);
    connect(link_, &Tcplink::SetTimeSuccess, this, &CTiming::SetTimeSuccess);
    connect(link_, &Tcplink::SetTimeFailure, this, &CTiming::SetTimeFailure);
    causes_ = new TcplinkCauses(this);
    causes_->Watch(link_);
    // Set before the edit handler is connected below, so these first values do not count as an
    // edit by the user.
    computer_time_->setDateTime(clock_->Now());
    setting_time_->setDateTime(clock_->Now());
    // Until the user edits it, the time to set is now, not when the dialog opened.
    connect(setting_time_, &QDateTimeEdit::dateTimeChanged, this, [this] {
        if (!following_)
            setting_edited_ = true;
    });

    connect(access_system_, &QRadioButton::clicked, this, &CTiming::OnAccessSystem);
    connect(manually_adjust_, &QRadioButton::clicked, this, &CTiming::ManuallyAdjust);
    connect(ok_, &QPushButton::clicked, this, &CTiming::OnOK);
    connect(device_list_, qOverload<int>(&QComboBox::currentIndexChanged), this, &CTiming::ChangeDev);
    // Runs once the event loop turns, after the constructor. Until then initialising_ holds
    // ChangeDev back.
    QTimer::singleShot(0, this, &CTiming::Init);
}

// The flag is set while the link still exists; as a child of the dialog it is destroyed after this
// body.
CTiming::~CTiming() { link_->SetCloseFlag(true); }

void CTiming::BuildForm() {
    setObjectName(QStringLiteral("TimeSetting"));
    setWindowTitle(T("Time Correction"));
    resize(425, 245);
    auto* layout = new QVBoxLayout(this);

    layout->addLayout(VlSetup::DeviceRow(this, T("Connected Device"), "label_4", &device_list_, &id_label_));

    auto* grid = new QGridLayout;
    access_system_ = Named(new QRadioButton(T("Synchronize Directly"), this), "AccessSystem");
    access_system_->setChecked(true);
    manually_adjust_ = Named(new QRadioButton(T("Custom Adjustment"), this), "ManuallyAdjust");
    auto* group = new QButtonGroup(this);
    group->addButton(access_system_);
    group->addButton(manually_adjust_);
    computer_time_ = MakeTimeEdit("ComputerTime", this);
    computer_time_->setEnabled(false);
    device_time_ = MakeTimeEdit("DeviceTime", this);
    device_time_->setEnabled(false);
    setting_time_ = MakeTimeEdit("SettingTime", this);
    grid->addWidget(access_system_, 0, 0, 1, 2);
    grid->addWidget(Named(new QLabel(T("Computer Time"), this), "label"), 1, 0);
    grid->addWidget(computer_time_, 1, 1);
    grid->addWidget(Named(new QLabel(T("Device Time"), this), "label_2"), 2, 0);
    grid->addWidget(device_time_, 2, 1);
    grid->addWidget(manually_adjust_, 3, 0);
    grid->addWidget(setting_time_, 3, 1);
    layout->addLayout(grid);

    auto* bottom = new QHBoxLayout;
    tips_ = Named(new QLabel(this), "Tips");
    // Causes of a failure are shown as they stand, with no markup read in them.
    tips_->setTextFormat(Qt::PlainText);
    tips_->setWordWrap(true);
    ok_ = Named(new QPushButton(T("OK"), this), "OK");
    auto* cancel = Named(new QPushButton(T("Cancel"), this), "Cancel");
    for (QPushButton* b : {ok_, cancel})
        b->setMinimumSize(80, 25);
    bottom->addWidget(tips_, 1);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    connect(cancel, &QPushButton::clicked, this, &CTiming::OnCancel);
}

// Fills the list and then picks its current card once. The flag drops after the filling, so index
// changes during it start no request. With no cards ChangeDev returns at once and OK stays
// disabled.
void CTiming::Init() {
    devices_ = VlSetup::FillDeviceList(directory_, device_list_);
    if (devices_.isEmpty())
        ok_->setEnabled(false);
    setting_time_->setEnabled(manually_adjust_->isChecked());
    initialising_ = false;
    ChangeDev(device_list_->currentIndex());
}

// devices_ runs parallel to the combo box; an index outside it gives an empty id, which GetTime
// and OnOK take as no card.
QString CTiming::CurrentId() const {
    const int index = device_list_->currentIndex();
    return index >= 0 && index < devices_.size() ? devices_[index].id : QString();
}

void CTiming::ChangeDev(int index) {
    if (initialising_ || index < 0 || index >= devices_.size())
        return;
    id_label_->setText(QStringLiteral("ID: ") + devices_[index].id);
    // The old card's time stops counting on until the new card has answered.
    card_time_ = false;
    // The clock travels on the card's own settings session, which the relay
    // server does not carry.
    const bool reachable = devices_[index].OnLocalNetwork();
    ok_->setEnabled(reachable);
    if (!reachable) {
        VlSetup::ShowStatus(tips_,
                            T("Reached only through the relay server: its clock cannot be set from here."),
                            VlSetup::kFailure);
        return;
    }
    link_->GetTime(devices_[index].id);
    VlSetup::ShowStatus(tips_, T("Getting Time..."), QColor(255, 255, 255));
}

void CTiming::GetTime(QString id, QDateTime time) {
    // Answers queued before the user picked another card are stale.
    const QString current = CurrentId();
    if (current.isEmpty() || id != current)
        return;
    // The instant is shown in the PC's zone: 12:00 UTC reads 14:00 on a PC two hours ahead.
    device_time_->setDateTime(time.toLocalTime());
    card_time_ = true;
    VlSetup::ShowStatus(tips_, T("Get Success!"), VlSetup::kProgress);
}

void CTiming::GetTimeFailure(int error_id) {
    qDebug() << "GetTimeFailure::error_id" << error_id;
    card_time_ = false;
    VlSetup::ShowStatus(tips_, causes_->WithLast(T("Get Time Failure!")), VlSetup::kFailure);
}

void CTiming::SetTimeSuccess() { VlSetup::ShowStatus(tips_, T("Time Correct Success!"), VlSetup::kProgress); }

void CTiming::SetTimeFailure(int error_id) {
    qDebug() << "SetTimeFailure::error_id" << error_id;
    VlSetup::ShowStatus(tips_, causes_->WithLast(T("Time Correct Failure!")), VlSetup::kFailure);
}

void CTiming::UpdateTime() {
    const QDateTime now = clock_->Now();
    computer_time_->setDateTime(now);
    if (!setting_edited_) {
        // setDateTime emits dateTimeChanged before it returns; the flag keeps the constructor's
        // handler from taking the tick for the user, which would stop the field from following the
        // clock.
        following_ = true;
        setting_time_->setDateTime(now);
        following_ = false;
    }
    // The card's clock is read once and then counted on here.
    if (card_time_)
        device_time_->setDateTime(device_time_->dateTime().addSecs(1));
}

// Both radio handlers apply the same rule: the time to set can be edited in custom mode alone.
void CTiming::OnAccessSystem() { setting_time_->setEnabled(manually_adjust_->isChecked()); }

void CTiming::ManuallyAdjust() { setting_time_->setEnabled(manually_adjust_->isChecked()); }

void CTiming::OnOK() {
    const QString id = CurrentId();
    if (id.isEmpty())
        return;
    // The time is taken at the click. Opened at 10:00 and confirmed at 10:05, an untouched field
    // sends 10:05; a field edited to 09:30 sends 09:30, but in custom mode alone.
    const QDateTime time =
        access_system_->isChecked() || !setting_edited_ ? clock_->Now() : setting_time_->dateTime();
    link_->SetTime(id, time);
    device_time_->setDateTime(time);
}

void CTiming::OnCancel() { close(); }
