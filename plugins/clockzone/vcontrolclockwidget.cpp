/*
 * Ties the controls of the clock properties panel to the attributes of one clock node. The
 * constructor builds four tables from control to attribute key, and Connect walks them so that a
 * few shared slots serve the text elements of both faces. LoadNode and Tanslate copy node values
 * into the controls with loading_ set, which makes Editing() false and keeps those changes from
 * being written back. A user edit runs the other way: the slot tests Editing(), writes its key
 * and, where the pictures depend on it, ends with DrawSource. Apart from the bound node,
 * BeginToSend walks a whole node tree and has its clock pictures rendered.
 */
#include "vcontrolclockwidget.h"

#include <QAbstractItemView>
#include <QDir>
#include <QFontComboBox>

#include "clockzone.h"
#include "drwclockimage.h"
#include "flowlayout.h"
#include "glyphset.h"
#include "timezonetable.h"
#include "areacolor.h"
#include "areageometry.h"
#include "areaspin.h"
#include "panelboxes.h"
#include "vappconfig.h"
#include "vclockform.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace Clockzone {

namespace {

QString Tr(const char* context, const char* text) {
    return Vl::VTranslation::instance()->translate(context, text);
}

// Fixes the context for the list entries. Tr keeps both arguments because FillLists hands it to
// TimeZoneList as a function.
QString ClockTr(const char* text) { return Tr("Clockzone", text); }

// Clearing drops the current index to -1 and the first new item moves it to 0, so slots on
// currentIndexChanged can run twice here. Callers hold loading_ for that reason and set the wanted
// index afterwards.
void Refill(QComboBox* box, const QStringList& items) {
    box->clear();
    box->addItems(items);
}

// The sizes the size boxes offer: 2 to 72 in steps of 2.
QStringList FontSizes() {
    QStringList sizes;
    for (int size = 2; size <= 72; size += 2)
        sizes << QString::number(size);
    return sizes;
}

// Shows the size the clock is drawn with: a size the list lacks (9, the
// default of new clocks) gets an entry of its own in its place.
void ShowSize(QComboBox* box, int size) {
    // Rebuilt on each call, so an extra entry added for the clock shown before does not stay in
    // the list.
    Refill(box, FontSizes());
    const QString text = QString::number(size);
    // A size of 0 or less gets no entry; the lookup at the end then gives -1 and the box shows no
    // selection.
    if (size > 0 && box->findText(text) < 0) {
        int row = 0;
        // Compares numbers, because as text "10" would sort before "9". For 9 the loop passes 2,
        // 4, 6 and 8 and stops at row 4, in front of 10; for 80 it runs to count() and the entry
        // goes to the end.
        while (row < box->count() && box->itemText(row).toInt() < size)
            ++row;
        box->insertItem(row, text);
    }
    box->setCurrentIndex(box->findText(text));
}

// Shows the family the clock is drawn with. A family this PC lacks is shown
// by name: fonts differ between PCs, and the node keeps it until the user
// picks another.
void ShowFont(QFontComboBox* box, const QString& family) {
    // Matches the whole family name without regard to case; -1 means this PC has no such family.
    const int row = box->findText(family, Qt::MatchFixedString);
    // Must come before setEditText: changing the index also replaces the text in the edit field.
    box->setCurrentIndex(row);
    if (row < 0 && box->isEditable())
        box->setEditText(family);
}

}  // namespace

// The order of the steps matters: setupUi creates the controls that the tables point to, the
// tables must be full before Connect walks them, and the lists are filled before a slot is
// attached to them.
vcontrolclockwidget::vcontrolclockwidget() {
    ui_ = new VClockForm;
    ui_->setupUi(this);
    // FillLists leaves these two boxes out, so their entries are added here, once for the life of
    // the panel. The row is what digitalWeekType and analogWeekType store, so the order of
    // GetWeekType is part of the saved data.
    for (QComboBox* box : {ui_->digital_comb_style_week, ui_->analog_comb_style_week})
        for (const WeekType& type : Clockzone::GetWeekType())
            box->addItem(type.name);

    flow_ = new FlowLayout(ui_->groupBox_2, 3, 3, 3);
    // The position in this list picks the icon, style0.png to style4.png. It must match the list
    // in OnPixmapClockStyleChanged, which stores the same position as PixmapIndex.
    const QList<QToolButton*> styles = {ui_->toolButton_styleone, ui_->toolButton_styletwo,
                                        ui_->toolButton_stylethree, ui_->toolButton_stylefour,
                                        ui_->toolButton_stylefive};
    for (int i = 0; i < styles.size(); ++i) {
        QToolButton* button = styles[i];
        flow_->addWidget(button);
        button->setMinimumSize(100, 100);
        button->setStyleSheet(QStringLiteral("border-style: flat"));
        button->setIconSize(QSize(80, 80));
        button->setIcon(QIcon(QStringLiteral(":/clockBackground/style%1.png").arg(i)));
    }
    ui_->comboBox_hour_scale_appear->view()->setMinimumWidth(91);
    const VClockForm& f = *ui_;
    // These plain lists last until LoadNode, where ShowSize rebuilds each of the boxes for the
    // size of the clock it shows.
    for (QComboBox* box : {f.comboBox_hourhand_num_size, f.comboBox_ang_text_size, f.comboBox_ang_Lunar_size,
                           f.comboBox_ang_date_size, f.comboBox_ang_week_size, f.digital_comb_size_date,
                           f.digital_comb_size_topt, f.digital_comb_size_time, f.digital_comb_size_week,
                           f.digital_comb_size_lurn})
        box->addItems(FontSizes());

    // Keys of the controls that share a slot, one line per text element:
    // switch, size box, font box, colour button.
    struct Element {
        // Null for the hour numbers, which have no switch of their own.
        QCheckBox* display;
        QComboBox* size;
        QFontComboBox* font;
        QPushButton* color;
        // Start of the attribute keys: "analogDate" gives analogDateSize, analogDateFont and
        // analogDateColor.
        const char* stem;
        // Spelled out because it cannot be built from the stem: "analogToptext" goes with
        // "analogTopTextDisplay", with a capital T in the middle.
        const char* display_key;
    };
    const Element elements[] = {
        {f.checkBox_analog_topt, f.comboBox_ang_text_size, f.fontComboBox_text, f.pushButton_text_color_,
         "analogToptext", "analogTopTextDisplay"},
        {f.checkBox_analog_date, f.comboBox_ang_date_size, f.fontComboBox_ang_date,
         f.pushButton_ang_date_color, "analogDate", "analogDateDisplay"},
        {f.checkBox_analog_week, f.comboBox_ang_week_size, f.fontComboBox_ang_week,
         f.pushButton_ang_week_color, "analogWeek", "analogWeekDisplay"},
        {f.checkBox_analog_lurn, f.comboBox_ang_Lunar_size, f.fontComboBox_ang_lunar_,
         f.pushButton_ang_lunar_color, "analogLurn", "analogLurnDisplay"},
        {nullptr, f.comboBox_hourhand_num_size, f.fontComboBox_hourhandnumber, f.pushButton_hour_scale_color,
         "hourScale", nullptr},
        {f.checkBox_digi_toptext, f.digital_comb_size_topt, f.digital_comb_Font_topt,
         f.pushButton_dig_toptext_color, "digitalToptext", "digitalTopTextDisplay"},
        {f.checkBox_digi_date, f.digital_comb_size_date, f.digital_comb_Font_date,
         f.pushButton_dig_date_color, "digitalDate", "digitalDateDisplay"},
        {f.checkBox_digi_time, f.digital_comb_size_time, f.digital_comb_Font_time,
         f.pushButton_dig_time_color, "digitalTime", "digitalTimeDisplay"},
        {f.checkBox_digi_week, f.digital_comb_size_week, f.digital_comb_Font_week,
         f.pushButton_dig_week_color, "digitalWeek", "digitalWeekDisplay"},
        {f.checkBox_digi_Lunar, f.digital_comb_size_lurn, f.digital_comb_Font_lurn,
         f.pushButton_dig_lunar_color, "digitalLurn", "digitalLurnDisplay"},
    };
    for (const Element& e : elements) {
        const QString stem = QLatin1String(e.stem);
        // A null switch must stay out of the table, since Connect and LoadNode use each key as a
        // live check box.
        if (e.display)
            display_keys_.insert(e.display, QLatin1String(e.display_key));
        size_keys_.insert(e.size, stem + QStringLiteral("Size"));
        font_keys_.insert(e.font, stem + QStringLiteral("Font"));
        color_keys_.insert(e.color, stem + QStringLiteral("Color"));
    }
    // The hands and the minute marks have a colour but no size, font or switch, so they join the
    // colour table alone.
    color_keys_.insert(f.pushButton_hour_hand_color, QStringLiteral("hourHandColor"));
    color_keys_.insert(f.pushButton_minute_hand_color, QStringLiteral("minuteHandColor"));
    color_keys_.insert(f.pushButton_second_hand_color, QStringLiteral("secondHandColor"));
    color_keys_.insert(f.pushButton_minute_scale_color, QStringLiteral("minuteScaleColor"));

    // node_ is still null here, so this fills texts and lists but selects nothing from a clock.
    Tanslate();
    // The glyph renderer writes here.
    Vl::VAppConfig::OutputDir();
    Connect();
    // From here on Editing() depends on node_ alone, except while LoadNode or Tanslate raises the
    // flag again.
    loading_ = false;
}

vcontrolclockwidget::~vcontrolclockwidget() { delete ui_; }

// Meant to run once, from the constructor, after the tables are filled. Connections to lambdas
// cannot be made unique, so a second call would run those slots twice for each edit.
void vcontrolclockwidget::Connect() {
    const VClockForm& f = *ui_;
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &vcontrolclockwidget::Tanslate);
    // The screen is looked up at the time of each call, so it belongs to the clock bound then.
    // node_ can be null at that moment.
    Vl::Area::KeepOnScreen({f.spinBox_x, f.spinBox_y, f.spinBox_w, f.spinBox_h},
                           [this] { return Vl::Area::ScreenOf(node_); });
    connect(f.spinBox_x, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &vcontrolclockwidget::OnXAreaChanged);
    connect(f.spinBox_y, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &vcontrolclockwidget::OnYAreaChanged);
    connect(f.spinBox_w, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &vcontrolclockwidget::OnWidthChanged);
    connect(f.spinBox_h, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &vcontrolclockwidget::OnHeightChanged);
    connect(f.horizontalSlider_transparency, &VSpinBox::ValueChanged, this,
            &vcontrolclockwidget::OnTransparencyChanged);
    // clicked, unlike toggled, is not emitted by setChecked, so LoadNode can show the type of a
    // clock without running OnClockTypeChanged.
    for (QRadioButton* radio :
         {f.radioButton_analog_clock, f.radioButton_digital_clock, f.radioButton_pixmap_clock})
        connect(radio, &QRadioButton::clicked, this, &vcontrolclockwidget::OnClockTypeChanged);
    QComboBox* zone = f.comboBox_timezone;
    // Clearing the list sends index -1, which gives an empty text. That happens in Tanslate with
    // loading_ set, so no empty zone reaches the node.
    connect(zone, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this, zone](int index) { OnTimeZoneChanged(zone->itemText(index)); });
    // The tables hold QObject pointers, and each key is cast back to the type it was inserted
    // with. A table must therefore hold one type of control: QFontComboBox here, QComboBox for
    // sizes, QCheckBox for switches and QPushButton for colours.
    for (auto it = font_keys_.cbegin(); it != font_keys_.cend(); ++it) {
        auto* box = static_cast<QFontComboBox*>(it.key());
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, box](int index) { OnFontNameChanged(box, box->itemText(index)); });
    }
    for (auto it = size_keys_.cbegin(); it != size_keys_.cend(); ++it) {
        auto* box = static_cast<QComboBox*>(it.key());
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
                [this, box](int index) { OnFontSizeChanged(box, box->itemText(index)); });
    }
    for (auto it = display_keys_.cbegin(); it != display_keys_.cend(); ++it) {
        auto* box = static_cast<QCheckBox*>(it.key());
        // The analog texts are images of their own; the digital ones are
        // composed from shared glyphs and need no new render.
        const bool draw = it.value().startsWith(QLatin1String("analog"));
        connect(box, &QCheckBox::clicked, this, [this, box, draw] { OnDisplayCountChanged(box, draw); });
    }
    for (auto it = color_keys_.cbegin(); it != color_keys_.cend(); ++it) {
        auto* button = static_cast<QPushButton*>(it.key());
        connect(button, &QPushButton::clicked, this, [this, button] { OnClockColorChanged(button); });
    }
    // textChanged, unlike textEdited, also follows setText, so it is the Editing() test in the
    // slot that keeps LoadNode from writing the texts back.
    connect(f.analog_lienEdt_toptext, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnTopTextChanged("analogToptext", text); });
    connect(f.digital_lienEdt_toptext, &QLineEdit::textChanged, this,
            [this](const QString& text) { OnTopTextChanged("digitalToptext", text); });

    // Controls that write their value (or index) under one key.
    auto index_key = [this](QComboBox* box, const char* key) {
        // The lambda keeps the key as a bare pointer, so it must be a string literal or something
        // else that outlives the connection.
        connect(box, QOverload<int>::of(&QComboBox::currentIndexChanged), this, [this, key](int index) {
            if (Editing())
                Write(QLatin1String(key), index, false);
        });
    };
    // The row number itself is stored, which makes the order of the entries in FillLists part of
    // the saved data. HH:MM, the second time style, is stored as 1; an entry put in front of it
    // would change the meaning of existing clocks.
    index_key(f.comboBox_minute_scale_appear, "minuteScaleType");
    index_key(f.analog_comb_style_date, "analogDateType");
    index_key(f.analog_comb_style_week, "analogWeekType");
    index_key(f.digital_comb_style_date, "digitalDateType");
    index_key(f.digital_comb_style_time, "digitalTimeType");
    index_key(f.digital_comb_style_week, "digitalWeekType");
    // Kept apart from index_key because the choice also enables the font and size of the hour
    // numbers. While loading it returns early, so LoadNode sets the same state itself. Both tests,
    // index > 2 here and hour_scale >= 3 there, begin at "all number", row 3, and have to change
    // together.
    connect(f.comboBox_hour_scale_appear, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            [this](int index) {
                if (!Editing())
                    return;
                Write(QStringLiteral("hourScaleType"), index, false);
                // Only the number styles draw hour numbers.
                ui_->fontComboBox_hourhandnumber->setEnabled(index > 2);
                ui_->comboBox_hourhand_num_size->setEnabled(index > 2);
            });
    // clicked arrives after the button has changed, so isChecked() is already the new state.
    auto check_key = [this](QAbstractButton* box, const char* key) {
        connect(box, &QAbstractButton::clicked, this, [this, box, key] {
            if (Editing())
                Write(QLatin1String(key), box->isChecked() ? 1 : 0, false);
        });
    };
    check_key(f.checkBox_ang_swp, "analogSwapArea");
    check_key(f.checkBox_week_exchang_date, "digitalSwapArea");
    check_key(f.checkBox_digi_line, "digitalDisplayType");
    check_key(f.digital_radBt_12h, "digitalTimeStyle");
    // Shares digitalTimeStyle with the 12-hour button but with the sense reversed: checked here
    // stores 0, where check_key stores 1. It therefore cannot go through check_key.
    connect(f.digital_radBt_24h, &QRadioButton::clicked, this, [this] {
        if (Editing())
            Write(QStringLiteral("digitalTimeStyle"), ui_->digital_radBt_24h->isChecked() ? 0 : 1, false);
    });
    auto spin_key = [this](QSpinBox* box, const char* key) {
        connect(box, QOverload<int>::of(&QSpinBox::valueChanged), this, [this, key](int value) {
            if (Editing())
                Write(QLatin1String(key), value, false);
        });
    };
    spin_key(f.spinBox_ang_space_, "analogSpace");
    spin_key(f.spinBox_dig_Space_, "digitalSpace");
    for (QToolButton* button : {f.toolButton_styleone, f.toolButton_styletwo, f.toolButton_stylethree,
                                f.toolButton_stylefour, f.toolButton_stylefive})
        connect(button, &QToolButton::clicked, this, [this, button] { OnPixmapClockStyleChanged(button); });
    connect(f.timeEdit_adjust, &QTimeEdit::timeChanged, this, &vcontrolclockwidget::OnTimeAdjustChanged);
    connect(f.checkBox_timesubtract, &QCheckBox::clicked, this, &vcontrolclockwidget::OnTimeSubtract);
    // Direct: the host generates right after the emission returns, so the
    // images must be written by then.
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &vcontrolclockwidget::BeginToSend,
            Qt::DirectConnection);
}

// Each list refilled here falls back to its first row. Tanslate, the only caller, holds loading_
// during the refill and then selects the rows of the bound clock again. The two lunar style boxes
// have a single entry and no key, so there is nothing to select again for them.
void vcontrolclockwidget::FillLists() {
    const VClockForm& f = *ui_;
    Refill(f.comboBox_timezone, TimeZoneList(Tr));
    Refill(f.comboBox_hour_scale_appear,
           {ClockTr("line"), ClockTr("round"), ClockTr("square"), ClockTr("all number"), ClockTr("number")});
    Refill(f.comboBox_minute_scale_appear, {ClockTr("round"), ClockTr("square"), ClockTr("line")});
    // One list serves both faces, so a number means the same style under digitalDateType and
    // analogDateType, for example 3 for "Jan DD,YYYY".
    const QStringList dates = {QStringLiteral("YYYY/MM/DD"),  QStringLiteral("MM/DD/YYYY"),
                               QStringLiteral("DD/MM/YYYY"),  QStringLiteral("Jan DD,YYYY"),
                               QStringLiteral("DD Jan,YYYY"), ClockTr("YYYYYerMMMonthDDDay"),
                               ClockTr("MMMonthDDDay")};
    Refill(f.digital_comb_style_date, dates);
    Refill(f.analog_comb_style_date, dates);
    Refill(f.digital_comb_style_time,
           {QStringLiteral("HH:MM:SS"), QStringLiteral("HH:MM"), ClockTr("HHsMMfSSm"), ClockTr("HHsMMf")});
    Refill(f.digital_comb_style_lurn, {ClockTr("LurnString")});
    Refill(f.analog_comb_style_lurn, {ClockTr("LurnString")});
}

void vcontrolclockwidget::Tanslate() {
    // The old value is put back at the end in place of a plain false, because the call from the
    // constructor comes while loading_ has to stay true.
    const bool was_loading = loading_;
    loading_ = true;
    ui_->retranslateUi(this);
    // A refused opacity names its box, as the area's other boxes do.
    ui_->horizontalSlider_transparency->set_label(ui_->label_11->text());
    FillLists();
    // Without this the boxes would show their first rows after a language change while the node
    // keeps its own values.
    if (node_) {
        const VClockForm& f = *ui_;
        auto index = [this](const char* key) { return node_->GetAttributeToInt(QLatin1String(key)); };
        f.comboBox_timezone->setCurrentIndex(index("timeZoneIndex"));
        f.comboBox_hour_scale_appear->setCurrentIndex(index("hourScaleType"));
        f.comboBox_minute_scale_appear->setCurrentIndex(index("minuteScaleType"));
        f.digital_comb_style_week->setCurrentIndex(index("digitalWeekType"));
        f.digital_comb_style_date->setCurrentIndex(index("digitalDateType"));
        f.digital_comb_style_time->setCurrentIndex(index("digitalTimeType"));
        f.analog_comb_style_date->setCurrentIndex(index("analogDateType"));
        f.analog_comb_style_week->setCurrentIndex(index("analogWeekType"));
    }
    loading_ = was_loading;
}

// loading_ goes up before node_ changes, so the control changes below reach slots that return
// early. A null node unbinds the panel: the controls keep what they last showed, and edits write
// nothing because Editing() is false.
void vcontrolclockwidget::LoadNode(Vl::VNode* node) {
    loading_ = true;
    node_ = node;
    if (!node) {
        loading_ = false;
        return;
    }
    // Comes before the values are read, so the width and height boxes show the capped size.
    Vl::Area::CapSizeToScreen(node);
    // The unique connection keeps a clock that is selected again from reporting each change twice.
    connect(node, &Vl::VData::AttributeChanged, this, &vcontrolclockwidget::OnAttributeChanged,
            Qt::UniqueConnection);

    const VClockForm& f = *ui_;
    auto value = [node](const QString& key) { return node->GetAttributeToInt(key); };
    auto flag = [node](const char* key) { return node->GetAttributeToInt(QLatin1String(key)) != 0; };
    f.horizontalSlider_transparency->setValue(value(QStringLiteral("transparency")));
    const QString adjust = node->GetAttribute(QStringLiteral("TimeAdjust"));
    // Fixed positions of the form that OnTimeAdjustChanged writes: "01A30B05" yields 01 at 0, 30
    // at 3 and 05 at 6, thus 1:30:05. The separators at 2 and 5 are passed over.
    const QTime correction(adjust.mid(0, 2).toInt(), adjust.mid(3, 2).toInt(), adjust.mid(6, 2).toInt());
    // An empty attribute parses as three zeros, which is a valid midnight. Parts out of range,
    // such as hour 25, make the time invalid and are shown as 0:00 too.
    f.timeEdit_adjust->setTime(correction.isValid() ? correction : QTime(0, 0));
    f.checkBox_timesubtract->setChecked(flag("timesubtract"));
    f.spinBox_ang_space_->setValue(value(QStringLiteral("analogSpace")));
    f.spinBox_dig_Space_->setValue(value(QStringLiteral("digitalSpace")));
    f.comboBox_timezone->setCurrentIndex(value(QStringLiteral("timeZoneIndex")));
    const int hour_scale = value(QStringLiteral("hourScaleType"));
    f.comboBox_hour_scale_appear->setCurrentIndex(hour_scale);
    f.comboBox_minute_scale_appear->setCurrentIndex(value(QStringLiteral("minuteScaleType")));
    f.fontComboBox_hourhandnumber->setEnabled(hour_scale >= 3);
    f.comboBox_hourhand_num_size->setEnabled(hour_scale >= 3);
    for (auto it = size_keys_.cbegin(); it != size_keys_.cend(); ++it)
        ShowSize(static_cast<QComboBox*>(it.key()), value(it.value()));
    // The four boxes change one after the other, so for a moment a new x stands beside the width
    // of the clock shown before. loading_ keeps FitArea from correcting and writing such a mixed
    // area.
    f.spinBox_x->setValue(value(QStringLiteral("x")));
    f.spinBox_y->setValue(value(QStringLiteral("y")));
    f.spinBox_w->setValue(value(QStringLiteral("width")));
    f.spinBox_h->setValue(value(QStringLiteral("height")));
    for (auto it = color_keys_.cbegin(); it != color_keys_.cend(); ++it)
        Vl::Area::ShowColor(static_cast<QPushButton*>(it.key()), Vl::Area::ColorFromKey(value(it.value())));
    f.analog_lienEdt_toptext->setText(node->GetAttribute(QStringLiteral("analogToptext")));
    f.digital_lienEdt_toptext->setText(node->GetAttribute(QStringLiteral("digitalToptext")));
    // The pages lie in the order analog, picture, digital, so the page number is chosen per type.
    // OnClockTypeChanged holds the same mapping.
    switch (value(QStringLiteral("ClockType"))) {
    case kAnalogClock:
        f.radioButton_analog_clock->setChecked(true);
        f.tabel_widget->setCurrentIndex(0);
        break;
    case kDigitalClock:
        f.radioButton_digital_clock->setChecked(true);
        f.tabel_widget->setCurrentIndex(2);
        break;
    case kPictureClock:
        f.radioButton_pixmap_clock->setChecked(true);
        f.tabel_widget->setCurrentIndex(1);
        break;
    default:
        break;  // an unknown type leaves the page as it was
    }
    for (auto it = display_keys_.cbegin(); it != display_keys_.cend(); ++it)
        static_cast<QCheckBox*>(it.key())->setChecked(value(it.value()) != 0);
    f.checkBox_week_exchang_date->setChecked(flag("digitalSwapArea"));
    f.checkBox_digi_line->setChecked(flag("digitalDisplayType"));
    f.checkBox_ang_swp->setChecked(flag("analogSwapArea"));
    f.analog_comb_style_date->setCurrentIndex(value(QStringLiteral("analogDateType")));
    f.analog_comb_style_week->setCurrentIndex(value(QStringLiteral("analogWeekType")));
    f.digital_comb_style_date->setCurrentIndex(value(QStringLiteral("digitalDateType")));
    f.digital_comb_style_time->setCurrentIndex(value(QStringLiteral("digitalTimeType")));
    f.digital_comb_style_week->setCurrentIndex(value(QStringLiteral("digitalWeekType")));
    (flag("digitalTimeStyle") ? f.digital_radBt_12h : f.digital_radBt_24h)->setChecked(true);
    // For a family this PC lacks, ShowFont clears the index, and that can run OnFontNameChanged
    // with an empty name. loading_ must still be set here, or the family kept in the node would be
    // overwritten.
    for (auto it = font_keys_.cbegin(); it != font_keys_.cend(); ++it)
        ShowFont(static_cast<QFontComboBox*>(it.key()), node->GetAttribute(it.value()));
    loading_ = false;
}

// Needs a bound node; callers make sure of it, mostly through Editing(). The same holds for the
// text version below.
void vcontrolclockwidget::Write(const QString& key, int value, bool force) {
    node_->SetAttribute(key, value, force);
}

void vcontrolclockwidget::Write(const QString& key, const QString& value, bool force) {
    node_->SetAttribute(key, value, force);
}

// The value is the same 1 each time, hence the forced write. It has to come after the writes of
// the changed keys, so that the pictures are rendered from the new values.
void vcontrolclockwidget::DrawSource() {
    if (node_)
        node_->SetAttribute(QStringLiteral("drawSource"), 1, true);
}

// area and screen are read once, before any correction, so the result speaks of the area as the
// user edited it and not as it was fitted.
bool vcontrolclockwidget::FitArea(int edit, QSpinBox* box, const char* key) {
    const VClockForm& f = *ui_;
    const QRect area(f.spinBox_x->value(), f.spinBox_y->value(), f.spinBox_w->value(), f.spinBox_h->value());
    const QSize screen = Vl::Area::ScreenOf(node_);
    const int value = box->value();
    const int fitted = Vl::Area::Fitted(Vl::Area::Edit(edit), area, screen);
    // Setting the box runs its slot again with the value it can take.
    if (fitted != value)
        box->setValue(fitted);
    // Reads the box again instead of using fitted, since the box's own range and the nested slot
    // run may have settled on another value. node_ can become null by itself, so it is tested
    // after that run.
    if (node_)
        Write(QLatin1String(key), box->value(), false);
    return Vl::Area::EndsShort(Vl::Area::Edit(edit), area, screen);
}

void vcontrolclockwidget::OnXAreaChanged(int) {
    // The plug-in's rescaling walk moves the area itself meanwhile.
    if (Editing() && node_->GetAttributeToInt(QStringLiteral("resetArea")) != 1)
        FitArea(Vl::Area::kEditX, ui_->spinBox_x, "x");
}

void vcontrolclockwidget::OnYAreaChanged(int) {
    if (Editing() && node_->GetAttributeToInt(QStringLiteral("resetArea")) != 1)
        FitArea(Vl::Area::kEditY, ui_->spinBox_y, "y");
}

// Unlike x and y, the width and the height are fitted and written even while resetArea is 1.
void vcontrolclockwidget::OnWidthChanged(int) {
    if (Editing())
        FitArea(Vl::Area::kEditWidth, ui_->spinBox_w, "width");
}

// The order of the two tests matters: FitArea changes the box and the node, so it may run only
// when Editing() holds. The x written afterwards is unchanged, which is why it is forced.
void vcontrolclockwidget::OnHeightChanged(int) {
    // A height that fits makes the preview place itself again.
    if (Editing() && FitArea(Vl::Area::kEditHeight, ui_->spinBox_h, "height"))
        Write(QStringLiteral("x"), ui_->spinBox_x->value(), true);
}

// Brings changes made elsewhere, such as in the preview, into the boxes. Setting a value the box
// already shows emits nothing, and that ends the circle of slot, node and box. The value is read
// from node_ and not from the sender: a clock bound earlier stays connected, and its signal merely
// shows the current clock's value again.
void vcontrolclockwidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    const VClockForm& f = *ui_;
    QSpinBox* box = attribute == QLatin1String("x")        ? f.spinBox_x
                    : attribute == QLatin1String("y")      ? f.spinBox_y
                    : attribute == QLatin1String("width")  ? f.spinBox_w
                    : attribute == QLatin1String("height") ? f.spinBox_h
                                                           : nullptr;
    if (box)
        box->setValue(node_->GetAttributeToInt(attribute));
}

void vcontrolclockwidget::OnTransparencyChanged(int value) {
    if (Editing())
        Write(QStringLiteral("transparency"), value, false);
}

void vcontrolclockwidget::OnClockTypeChanged() {
    if (!Editing())
        return;
    const VClockForm& f = *ui_;
    // The picture clock is the remaining case, taken when neither of the other two buttons is
    // checked.
    const int type = f.radioButton_analog_clock->isChecked()    ? kAnalogClock
                     : f.radioButton_digital_clock->isChecked() ? kDigitalClock
                                                                : kPictureClock;
    f.tabel_widget->setCurrentIndex(type == kAnalogClock ? 0 : type == kDigitalClock ? 2 : 1);
    Write(QStringLiteral("ClockType"), type, false);
    DrawSource();
}

// Stores two keys: timeZone holds the offset taken from the text of the entry, and timeZoneIndex
// holds its row. LoadNode and Tanslate select by the row, because the text depends on the
// language.
void vcontrolclockwidget::OnTimeZoneChanged(const QString& text) {
    if (!Editing())
        return;
    Write(QStringLiteral("timeZone"), TimeZoneOffsetText(text), true);
    Write(QStringLiteral("timeZoneIndex"), ui_->comboBox_timezone->currentIndex(), false);
    DrawSource();
}

void vcontrolclockwidget::OnFontNameChanged(QFontComboBox* box, const QString& family) {
    if (!Editing())
        return;
    // The control finds its own key, so one slot serves all font boxes. For digitalDateFont the
    // row goes to digitalDateFontIndex and the family to digitalDateFont; LoadNode reads back only
    // the family.
    const QString key = font_keys_.value(box);
    Write(key + QStringLiteral("Index"), box->currentIndex(), false);
    Write(key, family, false);
    DrawSource();
}

void vcontrolclockwidget::OnFontSizeChanged(QComboBox* box, const QString& text) {
    if (!Editing())
        return;
    // Stores the number shown and not the row, since ShowSize can shift the rows: 10 is row 4 in
    // the plain list but row 5 once 9 has been put in.
    Write(size_keys_.value(box), text.toInt(), false);
    DrawSource();
}

void vcontrolclockwidget::OnDisplayCountChanged(QCheckBox* box, bool draw) {
    if (!Editing())
        return;
    Write(display_keys_.value(box), box->isChecked() ? 1 : 0, false);
    if (draw)
        DrawSource();
}

void vcontrolclockwidget::OnClockColorChanged(QPushButton* button) {
    if (!Editing())
        return;
    const QString key = color_keys_.value(button);
    const QColor color = Vl::VDialogs::Color(this, Vl::Area::ColorFromKey(node_->GetAttributeToInt(key)));
    // The node can be deleted while the dialog is open; the QPointer is then null and there is
    // nothing left to write to.
    if (!node_)
        return;
    // An invalid colour means that none was chosen: the key and the button stay as they are, but
    // the redraw is requested all the same.
    if (color.isValid()) {
        // The button shows the stored number turned back into a colour, as LoadNode will show it
        // later, and not the colour as picked.
        const int stored = Vl::Area::KeyFromColor(color);
        Vl::Area::ShowColor(button, Vl::Area::ColorFromKey(stored));
        Write(key, stored, true);
    }
    DrawSource();
}

// After the user clears the text, the edit field stays empty while the node holds one blank.
// LoadNode later puts that blank into the field.
void vcontrolclockwidget::OnTopTextChanged(const char* key, const QString& text) {
    if (!Editing())
        return;
    // The card draws an empty top text as a missing image: keep one blank.
    Write(QLatin1String(key), text.isEmpty() ? QStringLiteral(" ") : text, false);
    DrawSource();
}

void vcontrolclockwidget::OnPixmapClockStyleChanged(QToolButton* button) {
    if (!Editing())
        return;
    // Same order as in the constructor, so the third button stores 2. indexOf gives -1 for a
    // button outside the list, and qMax turns that into the first style.
    const QList<QToolButton*> styles = {ui_->toolButton_styleone, ui_->toolButton_styletwo,
                                        ui_->toolButton_stylethree, ui_->toolButton_stylefour,
                                        ui_->toolButton_stylefive};
    Write(QStringLiteral("PixmapIndex"), qMax(0, styles.indexOf(button)), false);
}

void vcontrolclockwidget::RewriteTimeZone() {
    // The preview recomputes the time it shows on this key.
    Write(QStringLiteral("timeZone"), node_->GetAttribute(QStringLiteral("timeZone")), true);
}

void vcontrolclockwidget::OnTimeAdjustChanged(QTime time) {
    if (!Editing())
        return;
    // The quotes keep A and B as plain letters, because A has a meaning of its own in QTime
    // formats. hh, mm and ss pad to two digits, which keeps the positions LoadNode cuts at:
    // 13:05:09 becomes "13A05B09".
    Write(QStringLiteral("TimeAdjust"), time.toString(QStringLiteral("hh'A'mm'B'ss")), true);
    RewriteTimeZone();
}

void vcontrolclockwidget::OnTimeSubtract() {
    if (!Editing())
        return;
    Write(QStringLiteral("timesubtract"), ui_->checkBox_timesubtract->isChecked() ? 1 : 0, false);
    RewriteTimeZone();
}

// Works on the tree it is given, whichever clock the panel shows, and writes nothing to the
// controls. The null test ends the call for an empty signal argument. A clock is rendered before
// its children are visited, and the walk goes below nodes of other kinds as well, so clocks are
// found at any depth.
void vcontrolclockwidget::BeginToSend(Vl::VNode* node) {
    if (!node)
        return;
    // An unchanged set keeps its files and number: a cut send resumes.
    if (node->level() == Vl::EN_Area && node->type() == Vl::Area::kClock)
        DrwClockIMage::instance()->RenderImages(node);
    for (Vl::VNode* child : node->children())
        BeginToSend(child);
}

}  // namespace Clockzone
}  // namespace Vl
