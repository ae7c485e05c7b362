/*
 * Holds the common base of the wizard's pages and the pages that find out how a display module is
 * wired. They reach the card and the wizard's entry table through VSmartSetting::Shared(): Send
 * tries a value on the card, while Record keeps it in the table for later pages and the setting
 * file. Pages that own entries add them in their constructors, Enter puts the card into a starting
 * or test state, and Apply turns the user's answer into values. Order matters, as the colour page
 * reads the screen type, and the lines and scan pages read the geometry that earlier pages
 * recorded.
 */
#include "vsettingpages.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDebug>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QRadioButton>
#include <QSpinBox>
#include <QTextBrowser>
#include <QTimer>
#include <QVBoxLayout>

#include "tcplink3.h"
#include "vsmartsetting.h"
#include "vtranslation.h"

namespace {

QString Tr(const char* context, const char* text) {
    return Vl::VTranslation::instance()->translate(context, text);
}

// Returns the widget it was given with its own type, so it can be created, named and assigned in
// one expression.
template <typename W>
W* Named(W* widget, const char* name) {
    widget->setObjectName(QLatin1String(name));
    return widget;
}

QLabel* Label(const char* name, const QString& text) { return Named(new QLabel(text), name); }

// The lines and scan pages' form: the module's lines and the unit tip.
void LinesForm(QWidget* page, const char* context, QWidget* value) {
    auto* layout = new QGridLayout(page);
    layout->addWidget(Label("Module", Tr(context, "Lines Lit in One Module")), 0, 0);
    layout->addWidget(value, 0, 1);
    layout->addWidget(Label("Tips", Tr(context, "Tips: a Pixel as Unit.")), 1, 0, 1, 2);
    layout->setRowStretch(2, 1);
}

}  // namespace

// ---------------------------------------------------------------- Setting

void Setting::Show(bool visible) {
    // widget_ is set by InitPage; before that the call does nothing.
    if (widget_)
        widget_->setVisible(visible);
}

// Sends to the card without recording the value, so a page that wants to keep it must also call
// Record. False when there is no wizard, no link, or the command fails; the tests run left to
// right, which guards the pointers.
bool Setting::Send(quint32 key, quint32 value) {
    VSmartSetting* wizard = VSmartSetting::Shared();
    return wizard && wizard->link() && wizard->link()->SendCommand(key, value);
}

// Gives access to the wizard's own entry, so a write through the pointer changes the table. Null
// without a wizard, so callers test the result.
CommandData* Setting::Find(quint32 key) {
    VSmartSetting* wizard = VSmartSetting::Shared();
    return wizard ? wizard->FindCommandData(VCommand(key)) : nullptr;
}

// Changes an entry that exists and ignores an unknown key, so AddEntry has to come first.
void Setting::Record(quint32 key, quint32 value) {
    if (CommandData* entry = Find(key))
        entry->value = value;
}

// Called from page constructors, so the shared wizard must be there before the pages are built;
// without it the entry is silently dropped.
void Setting::AddEntry(quint32 key, quint32 value, quint32 offset) {
    if (VSmartSetting* wizard = VSmartSetting::Shared())
        wizard->AddCommandData(VCommand(key), value, offset);
}

// Must run before Show and ShowTitle can have an effect, as it sets the widget and title they use.
// The context doubles as the object name.
void Setting::InitPage(QWidget* page, const char* context, const char* title, int width, int height) {
    page->setObjectName(QLatin1String(context));
    widget_ = page;
    title_ = Tr(context, title);
    page->resize(width, height);
}

void Setting::ShowTitle() const {
    if (VSmartSetting* wizard = VSmartSetting::Shared())
        wizard->setWindowTitle(title_);
}

// ---------------------------------------------------------------- auto switch

void VAutoSwitch::Init(QWidget* page) {
    // The page owns the timer through the parent argument. The box gets its parent later, when the
    // page puts it into a layout.
    timer_ = new QTimer(page);
    box_ = Named(new QCheckBox, "ASValue");
    box_->setChecked(true);
}

// Gives the state now shown a full period, but only while the box is checked; an unchecked box
// leaves the timer alone.
void VAutoSwitch::Restart() {
    if (!box_->isChecked())
        return;
    timer_->stop();
    timer_->start(kPeriodMs);
}

void VAutoSwitch::Follow() {
    if (box_->isChecked())
        Restart();
    else
        timer_->stop();
}

// Holds the timer while send runs, so that no switch falls into it and the next one comes a full
// period after it ends. With the box checked it starts the timer even if it was not running, so a
// page being left has to stop the timer after its last test send.
void VAutoSwitch::Around(const std::function<void()>& send) {
    // Read once, so that the stop and the start agree whatever send does.
    const bool automatic = box_->isChecked();
    if (automatic)
        timer_->stop();
    send();
    if (automatic)
        timer_->start(kPeriodMs);
}

// ---------------------------------------------------------------- basic

VBasicSetting::VBasicSetting(QWidget* parent) : QWidget(parent) {
    const char* c = "VBasicSetting";
    InitPage(this, c, "Basic Setting", 320, 280);

    auto* type = Named(new QGroupBox(Tr(c, "Screen Type")), "ScreenType");
    auto* single = Named(new QRadioButton(Tr(c, "Single And Double")), "SingleAndDouble");
    full_color_ = Named(new QRadioButton(Tr(c, "Full Color")), "FullColor");
    full_color_->setChecked(true);
    auto* type_layout = new QHBoxLayout(type);
    type_layout->addWidget(single);
    type_layout->addWidget(full_color_);

    auto* module = Named(new QGroupBox(Tr(c, "Module Information")), "ModuleInformation");
    width_ = Named(new Vl::VCheckedSpinBox, "WidthValue");
    width_->set_label(Tr(c, "Width"));
    // Up to 64 the width fits into one byte of the geometry that Apply builds.
    width_->setRange(1, 64);
    width_->setValue(16);
    auto* info = Named(new QTextBrowser, "TagInfo");
    info->setPlainText(Tr(c, "If a Single Module's Width Greater \nthan 64, Please Select 64!"));
    info->setEnabled(false);
    auto* module_layout = new QGridLayout(module);
    module_layout->addWidget(Label("Width", Tr(c, "Width")), 0, 0);
    module_layout->addWidget(width_, 0, 1);
    module_layout->addWidget(info, 1, 0, 1, 2);

    auto* layout = new QVBoxLayout(this);
    layout->addWidget(type);
    layout->addWidget(module);

    // Both start at 0 and get their real values in Apply; the colour, lines and scan pages read
    // them.
    AddEntry(22, 0, 2152);
    AddEntry(14, 0, 2176);
}

// Puts the card into a known state for the pages that follow. These values are sent but not
// recorded, so the entries stay as they are.
void VBasicSetting::Enter() {
    Send(1, 1);
    Send(4, 16);
    Send(5, 1);
    Send(13, 15);
    Send(31, 0);
    Send(32, 0);
    Send(33, 0);
    ShowTitle();
}

void VBasicSetting::Apply() {
    type_ = full_color_->isChecked() ? 0 : 1;
    const quint32 w = quint32(width_->value());
    // Four bytes from low to high: lines, width, lines, width. The lines stand at 16 until
    // VLines::Apply replaces them. A width of 32 gives 0x20102010.
    geometry_ = 0x00100010u | w << 8 | w << 24;
    Send(22, type_);
    Send(14, geometry_);
    Record(22, type_);
    Record(14, geometry_);
}

// ---------------------------------------------------------------- polarity

VPolarityPage::VPolarityPage(const char* context, const char* title, const QStringList& answers,
                             QWidget* parent)
    : QWidget(parent), context_(context) {
    InitPage(this, context, title, 320, 280);
    switch_.Init(this);

    auto* display = Named(new QGroupBox(Tr(context, "Display Status")), "Display");
    a_ = Named(new QRadioButton(Tr(context, "A")), "A");
    a_->setChecked(true);
    b_ = Named(new QRadioButton(Tr(context, "B")), "B");
    auto* grid = new QGridLayout(display);
    grid->addWidget(Label("AutoSwitch", Tr(context, "Auto Switch")), 0, 0);
    grid->addWidget(switch_.box(), 0, 1);
    grid->addWidget(a_, 1, 0);
    grid->addWidget(b_, 1, 1);

    answer_ = Named(new QComboBox, "DSValue");
    // Takes index 0, so the real answers count from 1 in Choice().
    answer_->addItem(Tr(context, "Please Select"));
    int longest = 0;
    for (const QString& text : answers) {
        // The byte array is a temporary that lives until the end of this statement, long enough
        // for the translation.
        const QString shown = Tr(context, text.toLatin1().constData());
        answer_->addItem(shown);
        longest = std::max(longest, shown.size());
    }
    answer_->setFixedWidth(130);
    // Reckons about 6 pixels per character so that the open list shows the longest answer, though
    // the closed box stays 130 wide. 22 characters give 132 + 20 = 152, while 21 give 126 and so
    // the plain 130.
    answer_->view()->setMinimumWidth(6 * longest > 128 ? 6 * longest + 20 : 130);

    auto* row = new QHBoxLayout;
    row->addWidget(Label("DisplayStatus", Tr(context, "Display Status")));
    row->addWidget(answer_);
    auto* layout = new QVBoxLayout(this);
    layout->addWidget(display);
    layout->addLayout(row);

    connect(switch_.timer(), &QTimer::timeout, this, &VPolarityPage::TimeOut);
    connect(switch_.box(), &QCheckBox::clicked, this, &VPolarityPage::AutoRun);
    // clicked comes from the user and not from setChecked, so TimeOut can switch the buttons
    // without a second send through this connection.
    connect(a_, &QRadioButton::clicked, this, &VPolarityPage::SendCommand);
    connect(b_, &QRadioButton::clicked, this, &VPolarityPage::SendCommand);
}

void VPolarityPage::Stop() { switch_.timer()->stop(); }

int VPolarityPage::Choice() const { return answer_->currentIndex(); }

void VPolarityPage::AutoRun() { switch_.Follow(); }

// Shows the checked state on the card, with the page disabled so that no click gets in between.
// The subclass decides in SendTestState what A and B mean.
void VPolarityPage::SendCommand() {
    setEnabled(false);
    switch_.Around([this] { SendTestState(a_->isChecked()); });
    setEnabled(true);
}

void VPolarityPage::TimeOut() {
    // The user is picking an answer: keep the state that is shown.
    if (answer_->view()->isVisible())
        return;
    (a_->isChecked() ? b_ : a_)->setChecked(true);
    // setChecked emits no clicked signal, so the new state has to be sent by hand; this also
    // restarts the timer.
    SendCommand();
}

VDataPolarity::VDataPolarity(QWidget* parent)
    : VPolarityPage("VDataPolarity", "Data Polarity Setting",
                    {"A is white while B is black.", "A is black while B is white."}, parent) {
    AddEntry(6, 0, 2136);
}

void VDataPolarity::SendTestState(bool stateA) { Send(6, stateA ? 0 : 1); }

void VDataPolarity::Enter() {
    Send(31, 0);
    switch_.Restart();
    SendCommand();
    ShowTitle();
}

void VDataPolarity::Apply() {
    switch_.timer()->stop();
    // Keeps the value of the state the user saw as white: the first answer gives 0, which state A
    // sends, and the second gives 1, which state B sends.
    const quint32 value = Choice() == 1 ? 0 : 1;
    Send(6, value);
    Record(6, value);
}

VOEPolarity::VOEPolarity(QWidget* parent)
    : VPolarityPage("VOEPolarity", "OE Polarity Setting",
                    {"A is brighter than B.", "B is brighter than A.", "Not Change."}, parent) {
    AddEntry(7, 0, 2144);
    AddEntry(5, 1, 2128);
}

void VOEPolarity::SendTestState(bool stateA) { Send(7, stateA ? 1 : 0); }

void VOEPolarity::Enter() {
    switch_.Restart();
    SendCommand();
    ShowTitle();
}

void VOEPolarity::Apply() {
    switch_.timer()->stop();
    quint32 applies = 1;
    if (Choice() == 1)
        polarity_ = 0;
    else if (Choice() == 2)
        polarity_ = 1;
    else
        applies = 0;  // "Not Change.": the polarity stays what it was
    Send(7, polarity_);
    Send(5, applies);
    // Sent but not recorded: the table's entry 4 is left to VScanMode::Apply.
    if (applies == 0)
        Send(4, 4);
    Record(7, polarity_);
    Record(5, applies);
}

// ---------------------------------------------------------------- colour

namespace {

// Draws a plain colour swatch as wide as the icon size that FillColors sets for the colour lists.
QIcon ColourBar(const QColor& colour) {
    QPixmap bar(150, 8);
    bar.fill(colour);
    return QIcon(bar);
}

}  // namespace

VColorChanel::VColorChanel(QWidget* parent) : QWidget(parent) {
    const char* c = "VColorChanel";
    InitPage(this, c, "Color Chanel Setting", 340, 280);
    switch_.Init(this);
    virtual_ = Named(new QCheckBox(Tr(c, "Enable virtual pixels")), "che_enabel_virtual");
    layout_ = Named(new QComboBox, "com_vitrual_pixels_type");
    layout_->setEnabled(false);
    layout_->setMaximumWidth(302);
    layout_->view()->setMinimumWidth(400);
    layout_->setIconSize(QSize(50, 32));
    // The position in this list is the value sent as kVitrualPixels, so reordering it would change
    // what the card is told.
    const char* layouts[][2] = {
        {"upper left[R],upper right[G],lower left[B],lower right[R]", ":/images/2.png"},
        {"upper left[R],upper right[B],lower left[G],lower right[R]", ":/images/1.png"},
        {"upper left[G],upper right[R],lower left[R],lower right[B]", ":/images/3.png"},
        {"upper left[B],upper right[R],lower left[R],lower right[G]", ":/images/4.png"},
    };
    for (const auto& l : layouts)
        layout_->addItem(QIcon(QLatin1String(l[1])), Tr(c, l[0]));
    layout_->setCurrentIndex(0);

    auto* grid = new QGridLayout(this);
    grid->addWidget(Label("AutoSwitch", Tr(c, "Auto Switch")), 0, 0);
    grid->addWidget(switch_.box(), 0, 1);
    grid->addWidget(virtual_, 1, 0, 1, 2);
    grid->addWidget(layout_, 2, 0, 1, 2);
    const char* state_names[] = {"StateA", "StateB", "StateC", "StateD"};
    const char* state_texts[] = {"State A", "State B", "State C", "State D"};
    const char* combo_names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i) {
        states_[i] = Named(new QRadioButton(Tr(c, state_texts[i])), state_names[i]);
        colors_[i] = Named(new QComboBox, combo_names[i]);
        grid->addWidget(states_[i], 3 + i, 0);
        grid->addWidget(colors_[i], 3 + i, 1);
        connect(states_[i], &QRadioButton::clicked, this, &VColorChanel::SendCommand);
    }
    FillColors(false);

    AddEntry(kVitrualPixels, 0, 2192);
    AddEntry(8, 0, 2168);
    AddEntry(13, 0, 2184);

    // Connected after the lists are filled: adding the first item already changes a combo box's
    // current index, and layout_ would then send a command during construction.
    connect(switch_.timer(), &QTimer::timeout, this, &VColorChanel::TimeOut);
    connect(switch_.box(), &QCheckBox::clicked, this, &VColorChanel::AutoRun);
    connect(virtual_, &QCheckBox::clicked, this, &VColorChanel::OnEnabelVitualPix);
    connect(layout_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VColorChanel::OnVitrualPixelsTypeChange);
}

// Refills all four colour lists, which discards the user's choices. Both sets have four items, so
// an index fits into the two bits Apply gives it. The defaults make A to D red, green, blue and
// black, or top red, green, blue and bottom red for virtual pixels.
void VColorChanel::FillColors(bool virtualSet) {
    const char* c = "VColorChanel";
    for (QComboBox* combo : colors_) {
        combo->clear();
        if (virtualSet) {
            combo->setIconSize(QSize(50, 32));
            combo->addItem(QIcon(QStringLiteral(":/images/red.png")), Tr(c, "Red[Bottom]"));
            combo->addItem(QIcon(QStringLiteral(":/images/red.png")), Tr(c, "Red[Top]"));
            combo->addItem(QIcon(QStringLiteral(":/images/green.png")), Tr(c, "Green"));
            combo->addItem(QIcon(QStringLiteral(":/images/blue.png")), Tr(c, "Blue"));
        } else {
            combo->setIconSize(QSize(150, 32));
            for (const QColor& colour :
                 {QColor(Qt::black), QColor(Qt::red), QColor(Qt::green), QColor(Qt::blue)})
                combo->addItem(ColourBar(colour), QStringLiteral(" "));
        }
    }
    colors_[0]->setCurrentIndex(1);
    colors_[1]->setCurrentIndex(2);
    colors_[2]->setCurrentIndex(3);
    colors_[3]->setCurrentIndex(0);
}

void VColorChanel::Enter() {
    const CommandData* type = Find(22);
    // Only type 1, single and double, has two states; a missing entry counts as full colour.
    four_states_ = !(type && type->value == 1);
    VSmartSetting* wizard = VSmartSetting::Shared();
    if (four_states_) {
        virtual_->setEnabled(wizard && wizard->cardKind() == 8);
    } else {
        // Has to look at the box before it is unchecked below. Lists that are already plain are
        // left alone, so the user's colours survive a return to this page.
        if (virtual_->isChecked())
            FillColors(false);
        layout_->setEnabled(false);
        // setChecked does not emit clicked, so OnEnabelVitualPix does not run and the layout list
        // and colours are put right here by hand.
        virtual_->setChecked(false);
        virtual_->setEnabled(false);
    }
    for (int i = 2; i < 4; ++i) {
        states_[i]->setEnabled(four_states_);
        colors_[i]->setEnabled(four_states_);
    }
    // C or D may still be checked from an earlier visit, though both are now disabled for a
    // two-state screen.
    states_[0]->setChecked(true);
    switch_.Restart();
    SendCommand();
    ShowTitle();
}

void VColorChanel::AutoRun() { switch_.Follow(); }

void VColorChanel::SendCommand() {
    setEnabled(false);
    // Each state lights one bit of key 13: A sends 1, B 2, C 4 and D 8. The value 15 that Apply
    // and Stop send has all four set.
    switch_.Around([this] {
        for (int i = 0; i < 4; ++i)
            if (states_[i]->isChecked())
                Send(13, 1u << i);
    });
    setEnabled(true);
}

void VColorChanel::TimeOut() {
    // An open colour list means the user is matching the state now shown, so it must not change.
    for (QComboBox* combo : colors_)
        if (combo->view()->isVisible())
            return;
    const int count = four_states_ ? 4 : 2;
    int checked = 0;
    for (int i = 0; i < 4; ++i)
        if (states_[i]->isChecked())
            checked = i;
    // Wraps at the number of usable states: after D comes A with four, after B comes A with two.
    states_[(checked + 1) % count]->setChecked(true);
    SendCommand();
}

void VColorChanel::OnEnabelVitualPix(bool checked) {
    layout_->setEnabled(checked);
    FillColors(checked);
    SendCommand();
}

void VColorChanel::OnVitrualPixelsTypeChange(int index) {
    // A combo box reports -1 when it has no current item, which must not reach the card as a huge
    // unsigned number.
    if (index < 0 || index > 3)
        return;
    Send(kVitrualPixels, quint32(index));
    qDebug() << "send command kVitrualPixels value index = " << index;
}

void VColorChanel::Apply() {
    switch_.timer()->stop();
    if (four_states_ && virtual_->isChecked()) {
        const quint32 index = quint32(layout_->currentIndex());
        Send(22, 2);
        Send(kVitrualPixels, index);
        // The card gets the bare index, while the table gets it with bit 2 set. Layout 0 is thus
        // recorded as 4 and can be told from the entry's initial 0, and layout 1 as 5.
        Record(kVitrualPixels, index | 4);
        qDebug() << "Finish send command kVitrualPixels value index = " << index;
    }
    const quint32 a = quint32(colors_[0]->currentIndex()) & 3, b = quint32(colors_[1]->currentIndex()) & 3;
    const quint32 c = quint32(colors_[2]->currentIndex()) & 3, d = quint32(colors_[3]->currentIndex()) & 3;
    // Packs two bits per state, A lowest. The default indexes 1, 2, 3, 0 give 0x39. With two
    // states the pair A, B fills both halves of the byte, so 1 and 2 give 0x99.
    const quint32 order = four_states_ ? (d << 6 | c << 4 | b << 2 | a) : (b << 6 | a << 4 | b << 2 | a);
    Send(8, order);
    Send(13, 15);
    Send(31, 1);
    Record(8, order);
    Record(13, 15);
}

// Leaves the test state: the timer stops first so that no further switch follows, then all four
// bits of key 13 are set again.
void VColorChanel::Stop() {
    switch_.timer()->stop();
    Send(13, 15);
    Send(4, 16);
    Send(5, 1);
}

// ---------------------------------------------------------------- lines

VLines::VLines(QWidget* parent) : QWidget(parent) {
    const char* c = "VLines";
    InitPage(this, c, "Lines Controlled by one RGB Data", 320, 280);
    lines_ = Named(new Vl::VCheckedSpinBox, "LinesValue");
    lines_->set_label(Tr(c, "Lines Lit in One Module"));
    // The lower bound of 1 also keeps the division in Apply away from zero.
    lines_->setRange(1, 64);
    lines_->setValue(16);
    LinesForm(this, c, lines_);
}

void VLines::Enter() { ShowTitle(); }

// Replaces the lines in the geometry and keeps the width, read from the top byte. With width 32
// and 8 lines the entry becomes 0x20082008. A missing entry counts as width 1.
void VLines::Apply() {
    const CommandData* geometry = Find(14);
    const quint32 w = geometry ? geometry->value >> 24 : 1;
    const quint32 l = quint32(lines_->value());
    const quint32 g = l | w << 8 | l << 16 | w << 24;
    Send(14, g);
    Send(32, 1);
    Record(14, g);
    if (CommandData* rows = Find(37)) {
        // Lowers entry 37 when it is too large for the new line count, in the table only and
        // without a send. For 16 lines the limit is 512 / 256 = 2, so a value of 4 becomes 2 and a
        // value of 1 stays.
        const quint32 limit = 512 / (16 * l);
        if (rows->value > limit)
            rows->value = limit;
    }
}

void VLines::Stop() { Send(31, 0); }

// ---------------------------------------------------------------- scan

VScanMode::VScanMode(QWidget* parent) : QWidget(parent) {
    const char* c = "VScanMode";
    InitPage(this, c, "Determine the Scan Mode", 320, 280);
    scan_ = Named(new QComboBox, "LinesValue");
    // Stands in until Enter fills the list for the actual number of lines.
    scan_->addItems({"1", "2", "4", "8", "16", "32"});
    LinesForm(this, c, scan_);
    AddEntry(4, 0, 2160);
}

// Lists 1, the divisors in between and the number itself. No divisor other than the number is
// above its half, so the loop can stop there: for 16 it runs from 2 to 8 and the list is 1, 2, 4,
// 8, 16.
QStringList VScanMode::Candidates(quint32 lines) {
    QStringList list{QStringLiteral("1")};
    for (quint32 i = 2; i < (lines + 3) / 2; ++i)
        if (lines % i == 0)
            list << QString::number(i);
    list << QString::number(lines);
    return list;
}

void VScanMode::Enter() {
    // Read before clear() drops it. The position is kept, not the number: index 2 means 4 for 16
    // lines but 3 for 12.
    const int remembered = scan_->currentIndex();
    const CommandData* geometry = Find(14);
    // Kept for Apply, which therefore relies on Enter having run after the last change of the
    // geometry.
    lines_ = geometry ? geometry->value & 0xFF : 0;
    scan_->clear();
    scan_->addItems(Candidates(lines_));
    if (remembered != -1 && remembered < scan_->count())
        scan_->setCurrentIndex(remembered);
    ShowTitle();
}

void VScanMode::Apply() {
    const quint32 chosen = scan_->currentText().toUInt();
    // The choices divide the lines evenly, so 16 lines with 4 chosen give 4. A chosen 0 gives 0
    // instead of a division by zero, and VPaintPoint::Enter takes a recorded 0 as 1.
    const quint32 scan = chosen ? lines_ / chosen : 0;
    Send(33, 1);
    Send(4, scan);
    Send(32, 0);
    Send(31, 0);
    // The key under which VPaintPoint reports its point count, so the card starts with no point
    // numbered.
    Send(15, 0);
    Record(4, scan);
}

void VScanMode::Stop() { Send(32, 0); }
