/*
 * Lets the user start a test picture on a card's screen and change it while it shows. Each card
 * tested has a TestLink in links_, keyed by card id, and current_id_ names the one that page
 * changes go to, or is empty. A changed control restarts debounce_; when that runs out,
 * ReadPageData has ChangeTestMode encode the open page into a ScreenTestBlock and send it. OnBegin
 * opens or reuses a link, ConnectSuccess sends the first page, OnStop pauses but keeps the link,
 * and closing sends an exit to each link and empties the table.
 */
#include "vtestcard.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDataStream>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLinearGradient>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QToolButton>
#include <QVBoxLayout>

#include <vl/time/vclock.h>
#include <vl/wire/screentest.h>

#include "tcplink.h"
#include "vsetupdialog.h"
#include "vcheckedspinbox.h"
#include "vtranslation.h"

namespace Vl {

using VlSetup::Named;

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("VTestcard", text); }

const QString kPicture1 = QStringLiteral(":/images/multi_points_test1.png");
const QString kPicture2 = QStringLiteral(":/images/multi_points_test2.png");

// A spin box whose refusals name it by its caption.
QSpinBox* MakeSpin(const char* name, const QString& caption, int low, int high, int value, QWidget* parent) {
    auto* spin = Named(new Vl::VCheckedSpinBox(parent), name);
    spin->set_label(caption);
    // The range comes before the value: QSpinBox starts out with 0 to 99 and would cut a 255 down
    // to 99.
    spin->setRange(low, high);
    spin->setValue(value);
    spin->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return spin;
}

QSlider* MakeSlider(const char* name, int value, QWidget* parent) {
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    // The same 0 to 255 as the spin box beside it, so a value passes between the two unchanged.
    slider->setRange(0, 255);
    slider->setValue(value);
    return slider;
}

// Red, green and blue rows of a spin box beside its slider.
void AddLevels(QGridLayout* grid, int first_row, QWidget* parent, const char* const names[6], int value,
               QSpinBox* spins[3], QSlider* sliders[3]) {
    // The order red, green, blue is the index order that ChangeTestMode reads the spin boxes in.
    // In names the three spin boxes come first and the three sliders after them, hence names[3 +
    // i].
    static const char* const kColours[3] = {"Red", "Green", "Blue"};
    for (int i = 0; i < 3; ++i) {
        spins[i] = MakeSpin(names[i], T(kColours[i]), 0, 255, value, parent);
        sliders[i] = MakeSlider(names[3 + i], value, parent);
        grid->addWidget(new QLabel(T(kColours[i]), parent), first_row + i, 0);
        grid->addWidget(spins[i], first_row + i, 1);
        grid->addWidget(sliders[i], first_row + i, 2);
    }
}

// Four ramps from black, 32 pixels high each: red, green, blue, white.
QPixmap BandPreview() {
    QPixmap picture(256, 128);
    picture.fill(Qt::black);
    QPainter painter(&picture);
    painter.setRenderHint(QPainter::Antialiasing);
    // A pen 32 wide reaches 16 to either side of its line. Shifted by 16, the line for i = 2 runs
    // at 64 + 16 = 80 and covers 64 to 96, so the four bands meet without a gap and fill the 128
    // rows.
    painter.translate(0, 16);
    struct Ramp {
        QColor colour;
        QPointF from, to;
    };
    const Ramp ramps[4] = {{Qt::red, {0, 0}, {256, 0}},
                           {Qt::green, {0, 32}, {256, 32}},
                           {Qt::blue, {0, 16}, {256, 32}},
                           {Qt::white, {0, 24}, {256, 32}}};
    for (int i = 0; i < 4; ++i) {
        QLinearGradient gradient(ramps[i].from, ramps[i].to);
        gradient.setColorAt(0, Qt::black);
        gradient.setColorAt(1, ramps[i].colour);
        painter.setPen(QPen(QBrush(gradient), 32));
        painter.drawLine(QPointF(0, 32 * i), QPointF(256, 32 * i));
    }
    return picture;
}

}  // namespace

VTestcard::VTestcard(const VDeviceDirectory* directory, QWidget* widget, Vl::VClock* clock)
    : QDialog(nullptr), directory_(directory), clock_(clock ? clock : Vl::VClock::System()) {
    // The order in this constructor matters: the widgets come first, then the debounce timer,
    // which OnRadioButton starts, then the signals. The device list is filled before its signal is
    // connected, and ChangeDev is called by hand once the buttons are set.
    BuildForm();
    causes_ = new TcplinkCauses(this);
    back_label_->hide();
    back_button_->hide();
    setAttribute(Qt::WA_ShowModal);
    setAttribute(Qt::WA_DeleteOnClose);
    VlSetup::NoMinMaxButtons(this);
    VlSetup::CentreOver(this, widget);

    debounce_ = clock_->NewTimer(this);
    // One shot: each change starts the wait again, so dragging a slider sends one block after it
    // rests and not one for each step.
    debounce_->SetSingleShot(true);
    connect(debounce_, &Vl::VClockTimer::Timeout, this, &VTestcard::ReadPageData);

    for (int i = 0; i < 3; ++i) {
        for (QSlider* slider : {gray_slider_[i], grid_slider_[i]})
            connect(slider, &QSlider::valueChanged, this, [this, slider] { OnSlider(slider); });
        for (QSpinBox* spin : {gray_spin_[i], grid_spin_[i]})
            connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, spin] { OnSpinBox(spin); });
    }
    for (QSpinBox* spin : {space_, time_})
        connect(spin, qOverload<int>(&QSpinBox::valueChanged), this, [this, spin] { OnSpinBox(spin); });
    // clicked comes from the user alone, so setting a button in code sends nothing.
    for (QRadioButton* radio : {auto_test_, by_setting_, single_, dual_, tri_})
        connect(radio, &QRadioButton::clicked, this, [this, radio] { OnRadioButton(radio); });
    for (QCheckBox* check : {horizontal_, vertical_, left_bias_, right_bias_})
        connect(check, &QCheckBox::clicked, this, [this, check] { OnCheckBox(check); });
    connect(back_button_, &QAbstractButton::clicked, this, [this] { OnBtn(back_button_); });

    // Greys out the gray levels to match the preset Auto Test.
    OnRadioButton(auto_test_);

    devices_ = VlSetup::FillDeviceList(directory_, device_list_);

    connect(begin_, &QPushButton::clicked, this, &VTestcard::OnBegin);
    connect(stop_, &QPushButton::clicked, this, &VTestcard::OnStop);
    connect(tabs_, &QTabWidget::currentChanged, this, &VTestcard::ChangeTestMode);
    connect(device_list_, qOverload<int>(&QComboBox::currentIndexChanged), this, &VTestcard::ChangeDev);

    stop_->setEnabled(false);
    // With no card in the list the index is -1, and this leaves Begin enabled and Stop disabled.
    ChangeDev(device_list_->currentIndex());
    // True means that Follow may act on a change; it clears the flag while it sets the partner
    // control.
    sync_guard_ = true;
    InitUi();
}

VTestcard::~VTestcard() {
    // Closed without closeEvent (deleted by its owner): silence the links.
    for (TestLink* entry : links_) {
        entry->link->SetCloseFlag(true);
        delete entry;
    }
}

int VTestcard::ColorToInt(const QColor& colour) {
    // A QColor that was never given a colour is invalid and is sent as 0.
    if (!colour.isValid())
        return 0;
    return Vl::Wire::PackTestColor(uint8_t(colour.red()), uint8_t(colour.green()), uint8_t(colour.blue()));
}

void VTestcard::BuildForm() {
    setObjectName(QStringLiteral("VTestcard"));
    resize(398, 377);
    setAutoFillBackground(true);
    setWindowTitle(T("Screen Testing"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(VlSetup::DeviceRow(this, T("Connected Device"), "label_11", &device_list_, &id_label_));

    tabs_ = Named(new QTabWidget(this), "tabWidget");
    layout->addWidget(tabs_, 1);

    // Gray test.
    auto* gray = new QWidget;
    auto* gray_grid = new QGridLayout(gray);
    // Radio buttons with the same parent exclude one another. These two share the page and the
    // three colour modes share their group box, so the two choices do not disturb each other.
    auto_test_ = Named(new QRadioButton(T("Auto Test"), gray), "AutoTest");
    auto_test_->setChecked(true);
    by_setting_ = Named(new QRadioButton(T("By Setting"), gray), "BySetting");
    gray_grid->addWidget(auto_test_, 0, 0, 1, 2);
    gray_grid->addWidget(by_setting_, 0, 2);
    static const char* const kGrayNames[6] = {"GrayRSp", "GrayGSp", "GrayBSp",
                                              "GrayRSl", "GrayGSl", "GrayBSl"};
    AddLevels(gray_grid, 1, gray, kGrayNames, 0, gray_spin_, gray_slider_);
    gray_grid->setRowStretch(4, 1);
    tabs_->addTab(gray, T("Gray Test"));

    // Colour band.
    auto* band = new QWidget;
    auto* band_layout = new QVBoxLayout(band);
    band_picture_ = Named(new QLabel(band), "CorlorBandImg");
    band_picture_->setScaledContents(true);
    band_layout->addWidget(band_picture_);
    tabs_->addTab(band, T("Color Band"));

    // Grid.
    auto* grid_page = new QWidget;
    auto* grid_layout = new QGridLayout(grid_page);
    grid_layout->addWidget(Named(new QLabel(T("Color"), grid_page), "label_7"), 0, 0, 1, 3);
    static const char* const kGridNames[6] = {"GridRSp", "GridGSp", "GridBSp",
                                              "GridRSl", "GridGSl", "GridBSl"};
    // The grid starts white, at 255 for each colour, while the gray levels above start at 0.
    AddLevels(grid_layout, 1, grid_page, kGridNames, 255, grid_spin_, grid_slider_);
    back_label_ = Named(new QLabel(T("Back Color"), grid_page), "label_8");
    back_button_ = Named(new QToolButton(grid_page), "BgColor");
    grid_layout->addWidget(back_label_, 4, 0);
    grid_layout->addWidget(back_button_, 4, 1);

    auto* switch_box = Named(new QGroupBox(T("Color Switch"), grid_page), "groupBox");
    auto* switch_layout = new QVBoxLayout(switch_box);
    single_ = Named(new QRadioButton(T("Single Color"), switch_box), "SingleColor");
    single_->setChecked(true);
    dual_ = Named(new QRadioButton(T("Dual Color"), switch_box), "DualColor");
    tri_ = Named(new QRadioButton(T("Tri Color"), switch_box), "TriColor");
    for (QRadioButton* radio : {single_, dual_, tri_})
        switch_layout->addWidget(radio);

    auto* space_box = Named(new QGroupBox(T("Grid Space"), grid_page), "groupBox_2");
    auto* space_layout = new QGridLayout(space_box);
    space_ = MakeSpin("SpaceSp", T("Space"), 4, 1024, 16, space_box);
    time_ = MakeSpin("TimeSp", T("Time"), 1, 100, 5, space_box);
    space_layout->addWidget(new QLabel(T("Space"), space_box), 0, 0);
    space_layout->addWidget(space_, 0, 1);
    space_layout->addWidget(new QLabel(T("Time"), space_box), 1, 0);
    space_layout->addWidget(time_, 1, 1);
    horizontal_ = Named(new QCheckBox(T("Horizontal"), space_box), "Horizontal");
    vertical_ = Named(new QCheckBox(T("Vertical"), space_box), "Vertical");
    left_bias_ = Named(new QCheckBox(T("Left Bias"), space_box), "LeftBias");
    left_bias_->setChecked(true);
    right_bias_ = Named(new QCheckBox(T("Right Bias"), space_box), "RightBias");
    right_bias_->setChecked(true);
    space_layout->addWidget(horizontal_, 0, 2);
    space_layout->addWidget(vertical_, 1, 2);
    space_layout->addWidget(left_bias_, 0, 3);
    space_layout->addWidget(right_bias_, 1, 3);

    auto* boxes = new QHBoxLayout;
    boxes->addWidget(switch_box);
    boxes->addWidget(space_box, 1);
    grid_layout->addLayout(boxes, 5, 0, 1, 3);
    grid_layout->setRowStretch(6, 1);
    tabs_->addTab(grid_page, T("Grid Test"));

    // Made without a parent: addTab hands the page to the tab widget.
    multi_points_ = Named(new QWidget, "MultiPointsTest");
    tabs_->addTab(multi_points_, T("Multi Points Test"));
    // The tab order built above has to agree with the k...Tab indices, which this call and
    // ChangeTestMode's switch go by. The tab signal is not connected yet, so nothing is sent.
    tabs_->setCurrentIndex(kMultiPointsTab);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    begin_ = Named(new QPushButton(T("Begin"), this), "Begin");
    stop_ = Named(new QPushButton(T("Stop"), this), "Stop");
    buttons->addWidget(begin_);
    buttons->addWidget(stop_);
    layout->addLayout(buttons);
}

void VTestcard::InitUi() {
    band_picture_->setPixmap(BandPreview());
    // Without this a child widget does not paint its Window brush, and the picture that
    // ShowPicture puts there would not be seen.
    multi_points_->setAutoFillBackground(true);
    ShowPicture(false);
    // Holds which picture comes next: the first is showing, so true asks for the second.
    picture_phase_ = true;
    picture_timer_ = clock_->NewTimer(this);
    picture_timer_->SetSingleShot(true);
    connect(picture_timer_, &Vl::VClockTimer::Timeout, this, &VTestcard::UpdataMultiPointsTestUi);
    picture_timer_->Start(kPictureMs);
}

void VTestcard::ShowPicture(bool second) {
    QPalette palette = multi_points_->palette();
    palette.setBrush(QPalette::Window, QBrush(QPixmap(second ? kPicture2 : kPicture1)));
    multi_points_->setPalette(palette);
}

void VTestcard::UpdataMultiPointsTestUi() {
    // Shows the picture the flag asks for, then flips it: second, first, second and so on. The
    // timer fires once for each start, so it is started again here.
    ShowPicture(picture_phase_);
    picture_phase_ = !picture_phase_;
    picture_timer_->Start(kPictureMs);
}

void VTestcard::OnSlider(QWidget* slider) { Follow(slider); }

void VTestcard::OnSpinBox(QWidget* spin_box) { Follow(spin_box); }

// Keeps a slider and its spin box at the same value, then schedules the sending. With the slider
// moved to 200, the guard drops, the spin box is set to 200, and its own signal comes back here
// and returns at once. Space and Time have no slider, so for them the loop finds no partner and
// only the wait starts.
void VTestcard::Follow(QWidget* changed) {
    // The partner's own change signal finds the guard clear and does nothing.
    if (!sync_guard_)
        return;
    sync_guard_ = false;
    for (int i = 0; i < 3; ++i) {
        for (auto pair :
             {qMakePair(gray_slider_[i], gray_spin_[i]), qMakePair(grid_slider_[i], grid_spin_[i])}) {
            if (changed == pair.first)
                pair.second->setValue(pair.first->value());
            else if (changed == pair.second)
                pair.first->setValue(pair.second->value());
        }
    }
    sync_guard_ = true;
    debounce_->Start(kDebounceMs);
}

void VTestcard::OnRadioButton(QWidget* radio_button) {
    // The colour mode buttons arrive here too; they change no other control and just start the
    // wait.
    if (radio_button == auto_test_ || radio_button == by_setting_) {
        const bool by_hand = !auto_test_->isChecked();
        for (int i = 0; i < 3; ++i) {
            gray_spin_[i]->setEnabled(by_hand);
            gray_slider_[i]->setEnabled(by_hand);
        }
    }
    debounce_->Start(kDebounceMs);
}

// Which box changed does not matter: ChangeTestMode reads all four when it builds the block.
void VTestcard::OnCheckBox(QWidget*) { debounce_->Start(kDebounceMs); }

void VTestcard::OnBtn(QWidget*) {}

void VTestcard::ReadPageData() { ChangeTestMode(tabs_->currentIndex()); }

// Sends the settings of the given page to the current card. It is reached from the tab signal,
// from the debounce timer and from ConnectSuccess.
void VTestcard::ChangeTestMode(int index) {
    // A change is still waiting: the wait starts anew and this page goes out when it ends, so a
    // quick run through the tabs sends one block.
    if (debounce_->IsActive()) {
        debounce_->Start(kDebounceMs);
        return;
    }
    // An id without a link gives null. A paused or failed card has running false, so changes made
    // meanwhile are not sent; they are read from the controls once it runs again.
    TestLink* entry = links_.value(current_id_);
    if (!entry || !entry->running)
        return;

    Vl::Wire::ScreenTestBlock block;
    switch (index) {
    case kGrayTab:
        block.type = Vl::Wire::kGrayTest;
        // The levels below are filled in even when this is set, though their controls are then
        // disabled.
        block.gray_auto = auto_test_->isChecked();
        block.width = entry->width;
        block.height = entry->height;
        block.red = gray_spin_[0]->value();
        block.green = gray_spin_[1]->value();
        block.blue = gray_spin_[2]->value();
        break;
    case kBandTab:
        block.type = Vl::Wire::kColorBand;
        block.width = entry->width;
        block.height = entry->height;
        break;
    case kGridTab:
        block.type = Vl::Wire::kGridTest;
        block.red = grid_spin_[0]->value();
        block.green = grid_spin_[1]->value();
        block.blue = grid_spin_[2]->value();
        // Three for Tri Color, two for Dual Color, and one for what remains, Single Color.
        block.color_mode = tri_->isChecked() ? 3 : dual_->isChecked() ? 2 : 1;
        block.space = space_->value();
        block.time = time_->value();
        // Each tick adds its own flag. As the form starts, with both biases ticked and neither
        // direction, the value is kGridLeftBias | kGridRightBias.
        block.flags = (horizontal_->isChecked() ? Vl::Wire::kGridHorizontal : 0) |
                      (vertical_->isChecked() ? Vl::Wire::kGridVertical : 0) |
                      (left_bias_->isChecked() ? Vl::Wire::kGridLeftBias : 0) |
                      (right_bias_->isChecked() ? Vl::Wire::kGridRightBias : 0);
        block.back_color = ColorToInt(back_color_);
        break;
    case kMultiPointsTab:
        block.type = Vl::Wire::kMultiPointsTest;
        break;
    default:
        return;
    }
    const std::vector<uint8_t> bytes = block.Encode();
    // QByteArray copies the bytes, so they outlive the vector they were encoded into.
    block_ = QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
    entry->link->SendDebugData(block_);
}

// For begin, pause and exit, which carry nothing beyond their type; the other fields keep the
// block's defaults.
void VTestcard::SendTypeOnly(TestLink* entry, int type) {
    Vl::Wire::ScreenTestBlock block;
    block.type = type;
    const std::vector<uint8_t> bytes = block.Encode();
    entry->link->SendDebugData(QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())));
}

// Sets the buttons and current_id_ for the chosen card. The card left behind is not paused: its
// running flag stays, so coming back to it finds Stop enabled and sends the open page again after
// the wait.
void VTestcard::ChangeDev(int index) {
    if (index >= 0 && index < devices_.size()) {
        const QString& id = devices_[index].id;
        id_label_->setText(T("ID:") + id);
        TestLink* entry = links_.value(id);
        if (entry && entry->usable && entry->running) {
            begin_->setEnabled(false);
            stop_->setEnabled(true);
            current_id_ = id;
            debounce_->Start(kDebounceMs);
            return;
        }
    }
    // No card is chosen, or the chosen one is not running: with the id empty, page changes go to
    // no card.
    current_id_.clear();
    begin_->setEnabled(true);
    stop_->setEnabled(false);
}

Tcplink* VTestcard::OpenLink(int row) {
    auto* link = new Tcplink(directory_, this);
    // Connected before the link gets its id, so that no result can come before somebody listens.
    connect(link, &Tcplink::SendDebugDataFailure, this, &VTestcard::SendDebugDataFailure);
    connect(link, &Tcplink::ConnectSuccess, this, &VTestcard::ConnectSuccess);
    causes_->Watch(link);
    link->SetDevId(devices_[row].id);
    return link;
}

void VTestcard::OnBegin() {
    begin_->setEnabled(false);
    stop_->setEnabled(true);
    const int row = device_list_->currentIndex();
    if (row < 0 || row >= devices_.size())
        return;
    const VDeviceInfo& card = devices_[row];
    if (!card.OnLocalNetwork()) {
        // The test channel is a connection of its own to the card, which
        // the relay server does not carry.
        QMessageBox::warning(
            this, T("Warning"),
            T("Reached only through the relay server: its screen cannot be tested from here."),
            QMessageBox::Ok);
        begin_->setEnabled(true);
        stop_->setEnabled(false);
        return;
    }
    TestLink* entry = links_.value(card.id);
    if (entry && entry->usable) {
        current_id_ = card.id;
        // The link from an earlier run is still usable, so the test resumes on it: begin goes out
        // at once, and the page follows after the wait.
        entry->running = true;
        SendTypeOnly(entry, Vl::Wire::kBegin);
        debounce_->Start(kDebounceMs);
        return;
    }
    // A link that failed drops whatever it is given: a card that failed
    // starts again on a fresh one, as a new card does.
    current_id_.clear();
    if (entry) {
        // The close flag goes on first, then the old link is left to the event loop to delete. The
        // entry itself stays in the table and receives the new link, so a card has one entry
        // however often it is started.
        entry->link->SetCloseFlag(true);
        entry->link->deleteLater();
    } else {
        entry = new TestLink;
        links_.insert(card.id, entry);
    }
    // Set before the connection stands, so the state of a new entry is complete once OpenLink has
    // run. No page is sent from here; ConnectSuccess does that.
    entry->usable = true;
    entry->running = true;
    // The size comes from the copy made when the dialog opened, and goes into the gray and band
    // blocks.
    entry->width = int(card.width);
    entry->height = int(card.height);
    entry->link = OpenLink(row);
}

void VTestcard::ConnectSuccess(QString id) {
    TestLink* entry = links_.value(id);
    if (!entry)
        return;
    entry->usable = true;
    // The user may have chosen another card while this one was connecting. Then the screen gets no
    // page yet; ChangeDev sends it when the card is chosen again.
    const int row = device_list_->currentIndex();
    if (row >= 0 && row < devices_.size() && devices_[row].id == id) {
        current_id_ = id;
        // If Stop was pressed before the connection stood, running is false and nothing goes out
        // here.
        ChangeTestMode(tabs_->currentIndex());
    }
}

void VTestcard::OnStop() {
    begin_->setEnabled(true);
    stop_->setEnabled(false);
    const int row = device_list_->currentIndex();
    if (row < 0 || row >= devices_.size())
        return;
    TestLink* entry = links_.value(devices_[row].id);
    if (!entry)
        return;
    // Cleared so that later changes to the controls go nowhere. The entry stays usable, which lets
    // the next Begin take the same link.
    current_id_.clear();
    entry->running = false;
    SendTypeOnly(entry, Vl::Wire::kPause);
}

void VTestcard::SendDebugDataFailure(QString id, int error_id) {
    qDebug() << "SendDebugDataFailure" << id << error_id;
    TestLink* entry = links_.value(id);
    QMessageBox::warning(this, T("Warning"),
                         causes_->With(T("Send Debug Data Failure!"), id, QLatin1Char('\n')),
                         QMessageBox::Ok);
    if (entry) {
        // With usable false the next Begin replaces the link and does not reuse it.
        entry->usable = false;
        entry->running = false;
    }
    begin_->setEnabled(true);
    stop_->setEnabled(false);
}

// The base class is not called, so Return in a number field does not press a button. Escape pauses
// the chosen card first, then closes, which sends the exit to each link.
void VTestcard::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape) {
        OnStop();
        close();
    }
}

void VTestcard::closeEvent(QCloseEvent* event) {
    for (TestLink* entry : links_) {
        // The flag comes before the last message, so that a failure in sending it raises no
        // warning over a window that is going away.
        entry->link->SetCloseFlag(true);
        SendTypeOnly(entry, Vl::Wire::kExit);
        delete entry;
    }
    // Emptied so that the destructor does not find the deleted entries and delete them a second
    // time.
    links_.clear();
    current_id_.clear();
    event->accept();
}

}  // namespace Vl
