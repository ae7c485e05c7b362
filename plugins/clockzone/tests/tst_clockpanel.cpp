// The clock's properties panel and the flow layout of its style buttons.
#include <QtTest>

#include <QAbstractItemView>
#include <QPushButton>
#include <QTemporaryDir>

#include <memory>

#include "unusedfiles.h"
#include "clockzone.h"
#include "flowlayout.h"
#include "formoutline.h"
#include "glyphset.h"
#include "panelpicks.h"
#include "vclockform.h"
#include "vcontrolclockwidget.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranslation.h"
#include "widgetfit.h"

using namespace Vl::Clockzone;

using Attributes = QMap<QString, QString>;
// addColumn and QFETCH need a type known to the meta-type system. The alias is required as well:
// the comma in QMap<QString, QString> would split the macro's argument in two.
Q_DECLARE_METATYPE(Attributes)

class ClockPanelTest : public QObject {
    Q_OBJECT

private slots:
    // QtTest calls initTestCase once, and init and cleanup around every data row. The plugin and
    // its panel therefore live through all tests, while each row gets a new screen tree. What a
    // test changes in the panel, it leaves to the next one.
    void initTestCase();
    void init();
    void cleanup();

    void controlWrites_data();
    void controlWrites();
    void clamps_data();
    void clamps();
    void unknownClockType();
    void languageChangeWritesNothing();
    void hostileValues_data();
    void hostileValues();
    void showsDrawnFontAndSize_data();
    void showsDrawnFontAndSize();
    void sendRendersEachClockOnce();
    void formOutline();

    void flowLayout_data();
    void flowLayout();
    void flowLayoutEdges();

private:
    // A clock area of a 128 x 64 screen's program; the screen owns it.
    Vl::VNode* NewClock(const Attributes& preset = Attributes());
    // Searches the whole panel by object name and gives null for an unknown one, so the names in
    // the tables must match those set in the form.
    QWidget* Control(const QString& name) const { return panel_->findChild<QWidget*>(name); }
    // How many files of the analog glyph set number lie in the output folder.
    int SetOnDisk(const QString& number) const {
        // Counts files instead of answering yes or no, so a test can also demand that nothing of a
        // set is left. An empty number has no file names and counts as 0.
        int n = 0;
        for (const QString& file : GlyphFiles(app_.path() + "/outputpath/", kAnalogClock, number))
            n += QFile::exists(file) ? 1 : 0;
        return n;
    }

    // Members are destroyed in reverse order, so the folder goes last, after the tree and the
    // plugin that use it.
    QTemporaryDir app_;
    std::unique_ptr<Clockzone> plugin_;
    vcontrolclockwidget* panel_ = nullptr;
    std::unique_ptr<Vl::VNode> screen_;
    // What the dialog handler returns as the chosen colour; an invalid colour stands for a
    // cancelled dialog.
    QColor color_answer_;
    // Number of dialogs opened since init, whatever their kind.
    int asked_ = 0;
};

void ClockPanelTest::initTestCase() {
    // Files the areas leave unused go at once, as no saved project names them.
    VlTest::DeleteUnusedFiles(this);
    QVERIFY(app_.isValid());
    // The folder and WeekType.xml must be in place before the plugin and the panel are made,
    // because the panel creates its output folder below this path.
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/clockzone/WeekType.xml"),
                        app_.path() + QStringLiteral("/WeekType.xml")));
    plugin_.reset(new Clockzone);
    // Asked for without a clock, the plugin still hands out its panel. controlWrites checks that a
    // call with a clock returns this same object.
    panel_ = qobject_cast<vcontrolclockwidget*>(plugin_->ControlWidget(nullptr));
    QVERIFY(panel_);
    // The glyph folder exists once the panel does.
    QVERIFY(QFileInfo(app_.path() + "/outputpath").isDir());
    // Answers every dialog at once; a real one would wait for a user and stop the run. The answer
    // is read at the time of the call, so a test can set color_answer_ after this.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request&) {
        ++asked_;
        Vl::VDialogs::Answer answer;
        answer.color = color_answer_;
        return answer;
    });
}

// Starts each row with no dialogs counted, a cancelled colour as the answer and a new 128 x 64
// screen with one program. That size is the limit the clamps rows calculate with.
void ClockPanelTest::init() {
    asked_ = 0;
    color_answer_ = QColor();
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    screen_->SetAttribute("width", 128);
    screen_->SetAttribute("height", 64);
    screen_->AddChild(new Vl::VNode(Vl::EN_Program, 0));
}

// Frees the tree with all its clocks, while the panel that last loaded one of them lives on. The
// panel thus has to cope with the loss of its node after each row.
void ClockPanelTest::cleanup() { screen_.reset(); }

// The preset goes in before the clock joins the program and before a test listens to it, so these
// writes do not appear among the recorded ones.
Vl::VNode* ClockPanelTest::NewClock(const Attributes& preset) {
    Vl::VNode* clock = plugin_->Create();
    for (auto it = preset.cbegin(); it != preset.cend(); ++it)
        clock->SetAttribute(it.key(), it.value());
    screen_->children().first()->AddChild(clock);
    return clock;
}

// Each row uses one control and lists the attributes announced, in order, and the values stored
// afterwards. An additional, missing or reordered announcement fails the row.
void ClockPanelTest::controlWrites_data() {
    QTest::addColumn<Attributes>("preset");  // a preset equal value shows a forced write
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("input");  // value, index, text or time; buttons are clicked
    QTest::addColumn<QColor>("dialog");  // the colour dialog's answer
    QTest::addColumn<QStringList>("announced");
    QTest::addColumn<Attributes>("stored");
    // The default QColor is invalid, which the handler passes on as a cancelled dialog. For
    // controls that open no dialog the value has no effect.
    const QColor none;
    const QColor red(Qt::red);
    QTest::newRow("X") << Attributes() << "spinBox_x"
                       << "10" << none << QStringList{"x"} << Attributes{{"x", "10"}};
    QTest::newRow("transparency") << Attributes() << "horizontalSlider_transparency"
                                  << "40" << none << QStringList{"transparency"}
                                  << Attributes{{"transparency", "40"}};
    QTest::newRow("digital clock") << Attributes() << "radioButton_digital_clock"
                                   << "" << none << QStringList{"ClockType", "drawSource"}
                                   << Attributes{{"ClockType", "1"}};
    QTest::newRow("picture clock") << Attributes() << "radioButton_pixmap_clock"
                                   << "" << none << QStringList{"ClockType", "drawSource"}
                                   << Attributes{{"ClockType", "2"}};
    // The offset already is +08:00 and just the index changes, from 0 to 74. timeZone must be
    // announced all the same, since several zones share an offset.
    QTest::newRow("zone, offset forced")
        << Attributes{{"timeZone", "+08:00"}, {"timeZoneIndex", "0"}} << "comboBox_timezone"
        << "74" << none << QStringList{"timeZone", "timeZoneIndex", "drawSource"}
        << Attributes{{"timeZone", "+08:00"}, {"timeZoneIndex", "74"}};
    // Changing the correction also announces timeZone, although the zone stays as it is. The
    // stored text has the form that ApplyTimeAdjust reads.
    QTest::newRow("time correction") << Attributes() << "timeEdit_adjust"
                                     << "00:30:00" << none << QStringList{"TimeAdjust", "timeZone"}
                                     << Attributes{{"TimeAdjust", "00A30B00"}};
    QTest::newRow("correction subtracted")
        << Attributes() << "checkBox_timesubtract"
        << "" << none << QStringList{"timesubtract", "timeZone"} << Attributes{{"timesubtract", "1"}};
    QTest::newRow("hour marks") << Attributes() << "comboBox_hour_scale_appear"
                                << "3" << none << QStringList{"hourScaleType"}
                                << Attributes{{"hourScaleType", "3"}};
    QTest::newRow("minute marks") << Attributes() << "comboBox_minute_scale_appear"
                                  << "2" << none << QStringList{"minuteScaleType"}
                                  << Attributes{{"minuteScaleType", "2"}};
    QTest::newRow("analog date format")
        << Attributes() << "analog_comb_style_date"
        << "2" << none << QStringList{"analogDateType"} << Attributes{{"analogDateType", "2"}};
    QTest::newRow("digital time format")
        << Attributes() << "digital_comb_style_time"
        << "1" << none << QStringList{"digitalTimeType"} << Attributes{{"digitalTimeType", "1"}};
    // A cleared text is stored as one blank, not as an empty string.
    QTest::newRow("top text cleared")
        << Attributes() << "analog_lienEdt_toptext"
        << "" << none << QStringList{"analogToptext", "drawSource"} << Attributes{{"analogToptext", " "}};
    QTest::newRow("digital top text") << Attributes() << "digital_lienEdt_toptext"
                                      << "Noon" << none << QStringList{"digitalToptext", "drawSource"}
                                      << Attributes{{"digitalToptext", "Noon"}};
    // Colours are stored as a decimal number with red in the lowest byte: red is 255, and green,
    // in the row below, 255 * 256 = 65280. Picking the colour already set is still announced.
    QTest::newRow("colour, forced") << Attributes{{"analogDateColor", "255"}} << "pushButton_ang_date_color"
                                    << "" << red << QStringList{"analogDateColor", "drawSource"}
                                    << Attributes{{"analogDateColor", "255"}};
    QTest::newRow("colour green") << Attributes() << "pushButton_dig_time_color"
                                  << "" << QColor(Qt::green) << QStringList{"digitalTimeColor", "drawSource"}
                                  << Attributes{{"digitalTimeColor", "65280"}};
    // Cancelling leaves the colour at 255, but drawSource is announced even so.
    QTest::newRow("colour cancelled")
        << Attributes() << "pushButton_hour_hand_color"
        << "" << none << QStringList{"drawSource"} << Attributes{{"hourHandColor", "255"}};
    // The box is ticked for a new clock, so the click stores 0. The analog box asks for a redraw
    // through drawSource; its digital counterpart below does not.
    QTest::newRow("analog date shown") << Attributes() << "checkBox_analog_date"
                                       << "" << none << QStringList{"analogDateDisplay", "drawSource"}
                                       << Attributes{{"analogDateDisplay", "0"}};
    QTest::newRow("digital date shown")
        << Attributes() << "checkBox_digi_date"
        << "" << none << QStringList{"digitalDateDisplay"} << Attributes{{"digitalDateDisplay", "0"}};
    // The value written is the text of the entry, not its index: the sizes are the even numbers
    // from 2, so entry 5 is 12.
    QTest::newRow("size") << Attributes{{"analogDateSize", "8"}} << "comboBox_ang_date_size"
                          << "5" << none << QStringList{"analogDateSize", "drawSource"}
                          << Attributes{{"analogDateSize", "12"}};
    // The name is announced as well, but its value is left unchecked, because it depends on the
    // fonts installed.
    QTest::newRow("font") << Attributes{{"analogDateFontIndex", "0"}} << "fontComboBox_ang_date"
                          << "1" << none << QStringList{"analogDateFontIndex", "analogDateFont", "drawSource"}
                          << Attributes{{"analogDateFontIndex", "1"}};
    QTest::newRow("picture style") << Attributes() << "toolButton_stylethree"
                                   << "" << none << QStringList{"PixmapIndex"}
                                   << Attributes{{"PixmapIndex", "2"}};
    QTest::newRow("single line") << Attributes() << "checkBox_digi_line"
                                 << "" << none << QStringList{"digitalDisplayType"}
                                 << Attributes{{"digitalDisplayType", "1"}};
    QTest::newRow("12 hours") << Attributes() << "digital_radBt_12h"
                              << "" << none << QStringList{"digitalTimeStyle"}
                              << Attributes{{"digitalTimeStyle", "1"}};
    QTest::newRow("digital space") << Attributes() << "spinBox_dig_Space_"
                                   << "5" << none << QStringList{"digitalSpace"}
                                   << Attributes{{"digitalSpace", "5"}};
    QTest::newRow("swap date and week")
        << Attributes() << "checkBox_ang_swp"
        << "" << none << QStringList{"analogSwapArea"} << Attributes{{"analogSwapArea", "1"}};
}

void ClockPanelTest::controlWrites() {
    QFETCH(Attributes, preset);
    QFETCH(QString, control);
    QFETCH(QString, input);
    QFETCH(QColor, dialog);
    QFETCH(QStringList, announced);
    QFETCH(Attributes, stored);
    Vl::VNode* clock = NewClock(preset);
    QCOMPARE(plugin_->ControlWidget(clock), panel_);
    color_answer_ = dialog;
    QStringList keys;
    // Connected after the panel has loaded the clock, so the list holds what using the control
    // causes and nothing from loading.
    connect(clock, &Vl::VData::AttributeChanged, this, [&keys](const QString& key) { keys << key; });
    QWidget* widget = Control(control);
    QVERIFY2(widget, qPrintable(control));
    // The first class that matches decides how the input is given. The last branch casts without a
    // check, so a control of another type than those listed here must be a button.
    if (auto* box = qobject_cast<VSpinBox*>(widget))
        QVERIFY(VlTest::PickOnSlider(box, input.toInt()));
    else if (auto* spin = qobject_cast<QSpinBox*>(widget))
        spin->setValue(input.toInt());
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        combo->setCurrentIndex(input.toInt());
    else if (auto* edit = qobject_cast<QLineEdit*>(widget))
        edit->setText(input);
    else if (auto* time = qobject_cast<QTimeEdit*>(widget))
        time->setTime(QTime::fromString(input, "hh:mm:ss"));
    else
        static_cast<QAbstractButton*>(widget)->click();
    // Preview widgets are not made here, so only the panel's own writes show.
    QCOMPARE(keys, announced);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(clock->GetAttribute(it.key()), it.value());
    // The colour buttons are the controls named this way; each click must open exactly one dialog.
    if (control.startsWith("pushButton"))
        QCOMPARE(asked_, 1);
}

void ClockPanelTest::clamps_data() {
    QTest::addColumn<Attributes>("preset");
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("input");
    QTest::addColumn<QStringList>("announced");
    QTest::addColumn<Attributes>("stored");
    QTest::addColumn<int>("shown");  // the control's value afterwards
    const Attributes w40{{"x", "0"}, {"width", "40"}};
    // The area has to stay on the screen: 128 - 40 = 88 is the largest x, so 100 becomes 88. The
    // correction is part of the same write, and x is announced once.
    QTest::newRow("X past the edge") << w40 << "spinBox_x" << 100 << QStringList{"x"}
                                     << Attributes{{"x", "88"}} << 88;
    QTest::newRow("X on the edge") << w40 << "spinBox_x" << 88 << QStringList{"x"} << Attributes{{"x", "88"}}
                                   << 88;
    QTest::newRow("X inside") << w40 << "spinBox_x" << 87 << QStringList{"x"} << Attributes{{"x", "87"}}
                              << 87;
    // An area wider than the screen is moved to x 0 and cut to 128. Both values change without an
    // announcement, which is why the list is empty.
    QTest::newRow("area wider than the screen")
        << Attributes{{"width", "200"}} << "spinBox_x" << 50 << QStringList()
        << Attributes{{"x", "0"}, {"width", "128"}} << 0;
    // Here the position stays and the size gives way: 128 - 100 = 28.
    QTest::newRow("width past the edge") << Attributes{{"x", "100"}} << "spinBox_w" << 40
                                         << QStringList{"width"} << Attributes{{"width", "28"}} << 28;
    // 10 + 30 is within the height of 64, so nothing is limited. x is then written again with its
    // old value, and listeners hear of it after the height.
    QTest::newRow("height that fits rewrites x")
        << Attributes{{"x", "5"}, {"y", "10"}} << "spinBox_h" << 30 << QStringList{"height", "x"}
        << Attributes{{"height", "30"}, {"x", "5"}} << 30;
    // While resetArea is 1, the box keeps the 7 typed into it, but the node stays at 0 and nothing
    // is announced.
    QTest::newRow("Y while rescaling")
        << Attributes{{"resetArea", "1"}} << "spinBox_y" << 7 << QStringList() << Attributes{{"y", "0"}} << 7;
}

void ClockPanelTest::clamps() {
    QFETCH(Attributes, preset);
    QFETCH(QString, control);
    QFETCH(int, input);
    QFETCH(QStringList, announced);
    QFETCH(Attributes, stored);
    QFETCH(int, shown);
    Vl::VNode* clock = NewClock(preset);
    // Must come before the connection and the input: the box acts on the clock loaded last, and
    // loading is not to be recorded.
    panel_->LoadNode(clock);
    QStringList keys;
    connect(clock, &Vl::VData::AttributeChanged, this, [&keys](const QString& key) { keys << key; });
    auto* spin = qobject_cast<QSpinBox*>(Control(control));
    spin->setValue(input);
    QCOMPARE(keys, announced);
    for (auto it = stored.cbegin(); it != stored.cend(); ++it)
        QCOMPARE(clock->GetAttribute(it.key()), it.value());
    QCOMPARE(spin->value(), shown);

    // A move from outside (the canvas) shows in the boxes and is kept.
    keys.clear();
    // Runs after every row, so a box must follow its node even after a limited or ignored input,
    // and must not write back a value of its own.
    clock->SetAttribute("y", 3);
    QCOMPARE(panel_->form()->spinBox_y->value(), 3);
    QCOMPARE(clock->GetAttribute("y"), QStringLiteral("3"));
}

void ClockPanelTest::unknownClockType() {
    // A known type first puts the panel into a definite state: page 2 and the digital button.
    // Otherwise the check after the unknown type would have nothing to compare with.
    panel_->LoadNode(NewClock({{"ClockType", "1"}}));
    QCOMPARE(panel_->form()->tabel_widget->currentIndex(), 2);
    Vl::VNode* odd = NewClock({{"ClockType", "5"}});
    panel_->LoadNode(odd);
    QVERIFY(panel_->form()->radioButton_digital_clock->isChecked());
    QCOMPARE(panel_->form()->tabel_widget->currentIndex(), 2);
    // The panel shows the page it had before and does not correct the value it cannot interpret.
    QCOMPARE(odd->GetAttribute("ClockType"), QStringLiteral("5"));
}

// New texts mean refilled lists, and refilling a combo box moves its index. If that reached the
// clock, changing the language would alter the project. The preset indices are not 0, so a list
// that falls back to its first entry is noticed.
void ClockPanelTest::languageChangeWritesNothing() {
    Vl::VNode* clock = NewClock(
        {{"hourScaleType", "3"}, {"digitalTimeType", "2"}, {"timeZoneIndex", "74"}, {"transparency", "55"}});
    panel_->LoadNode(clock);
    QSignalSpy writes(clock, &Vl::VData::AttributeChanged);
    emit Vl::VTranslation::instance()->LanguageChanged();
    QCOMPARE(writes.count(), 0);
    QCOMPARE(panel_->form()->comboBox_hour_scale_appear->currentIndex(), 3);
    QCOMPARE(panel_->form()->digital_comb_style_time->currentIndex(), 2);
    QCOMPARE(panel_->form()->comboBox_timezone->currentIndex(), 74);
    // Filled anew, not added to: the list has its 95 zones once.
    QCOMPARE(panel_->form()->comboBox_timezone->count(), 95);
    QCOMPARE(panel_->form()->horizontalSlider_transparency->text(), QStringLiteral("55%"));
}

// Values that a control cannot show as they are. Loading has to display something reasonable and
// leave the node untouched, so opening the panel does not change a project.
void ClockPanelTest::hostileValues_data() {
    QTest::addColumn<Attributes>("preset");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    QTest::newRow("size 999") << Attributes{{"analogDateSize", "999"}} << "comboBox_ang_date_size"
                              << "999";
    QTest::newRow("size 0") << Attributes{{"analogDateSize", "0"}} << "comboBox_ang_date_size"
                            << "";
    // The stored family name decides; the index, far beyond the list, is not used.
    QTest::newRow("font index 100000")
        << Attributes{{"digitalDateFont", "DejaVu Sans"}, {"digitalDateFontIndex", "100000"}}
        << "digital_comb_Font_date"
        << "DejaVu Sans";
    // The last zone has index 94, so nothing is selected and the text is empty.
    QTest::newRow("zone index 200") << Attributes{{"timeZoneIndex", "200"}} << "comboBox_timezone"
                                    << "";
    QTest::newRow("TimeAdjust ab") << Attributes{{"TimeAdjust", "ab"}} << "timeEdit_adjust"
                                   << "00:00:00";
    // The text has the right form, but 99 hours make no valid time, and the control shows midnight
    // as it does for unreadable text.
    QTest::newRow("TimeAdjust 99A99B99") << Attributes{{"TimeAdjust", "99A99B99"}} << "timeEdit_adjust"
                                         << "00:00:00";
    // The box shows 9999 while the node keeps 99999; likewise the negative width below shows as 8
    // and stays -4.
    QTest::newRow("x 99999") << Attributes{{"x", "99999"}} << "spinBox_x"
                             << "9999";
    QTest::newRow("width negative") << Attributes{{"width", "-4"}} << "spinBox_w"
                                    << "8";
}

void ClockPanelTest::hostileValues() {
    QFETCH(Attributes, preset);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    Vl::VNode* clock = NewClock(preset);
    // The copy finds writes that are not announced; the spy finds writes that are announced even
    // if the value stays the same. Both are needed to show that loading writes nothing.
    const Attributes before = clock->attributes();
    QSignalSpy writes(clock, &Vl::VData::AttributeChanged);
    panel_->LoadNode(clock);
    QCOMPARE(writes.count(), 0);
    QCOMPARE(clock->attributes(), before);
    QWidget* widget = Control(control);
    QString text;
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        text = QString::number(spin->value());
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentText();
    else
        text = static_cast<QTimeEdit*>(widget)->time().toString("hh:mm:ss");
    QCOMPARE(text, shown);
}

void ClockPanelTest::showsDrawnFontAndSize_data() {
    QTest::addColumn<Attributes>("preset");
    QTest::addColumn<QString>("family");     // what the font box shows
    QTest::addColumn<QString>("size");       // what the size box shows
    QTest::addColumn<QStringList>("sizes");  // the sizes it offers around it
    // The index points at the first family, the node draws with another.
    QTest::newRow("odd size of a new clock") << Attributes{{"digitalTimeFont", "WenQuanYi Micro Hei"},
                                                           {"digitalTimeFontIndex", "0"},
                                                           {"digitalTimeSize", "9"}}
                                             << "WenQuanYi Micro Hei"
                                             << "9" << QStringList{"8", "9", "10"};
    QTest::newRow("listed size") << Attributes{{"digitalTimeFont", "DejaVu Sans Mono"},
                                               {"digitalTimeSize", "12"}}
                                 << "DejaVu Sans Mono"
                                 << "12" << QStringList{"10", "12", "14"};
    // The family is found regardless of case and shown in the spelling of the list. 73 is larger
    // than the last size, 72, so it goes to the end and has no neighbour above.
    QTest::newRow("family written in other case")
        << Attributes{{"digitalTimeFont", "wenquanyi micro hei"}, {"digitalTimeSize", "73"}}
        << "WenQuanYi Micro Hei"
        << "73" << QStringList{"72", "73"};
    // A family that is not installed still shows under its stored name, and size 1 goes in front
    // of the first entry.
    QTest::newRow("family this PC lacks")
        << Attributes{{"digitalTimeFont", "No Such Family"}, {"digitalTimeSize", "1"}} << "No Such Family"
        << "1" << QStringList{"1", "2"};
}

void ClockPanelTest::showsDrawnFontAndSize() {
    QFETCH(Attributes, preset);
    QFETCH(QString, family);
    QFETCH(QString, size);
    QFETCH(QStringList, sizes);
    // An odd size shown for the area bound before does not stay in the list.
    panel_->LoadNode(NewClock({{"digitalTimeSize", "11"}}));
    Vl::VNode* clock = NewClock(preset);
    QSignalSpy writes(clock, &Vl::VData::AttributeChanged);
    panel_->LoadNode(clock);
    QCOMPARE(writes.count(), 0);
    QCOMPARE(panel_->form()->digital_comb_Font_time->currentText(), family);
    QComboBox* box = panel_->form()->digital_comb_size_time;
    QCOMPARE(box->currentText(), size);
    const int row = box->currentIndex();
    QStringList around;
    // Collects the entry before, the current one and the one after; qMax and qMin cut the range at
    // the ends of the list, as for sizes 1 and 73.
    for (int i = qMax(0, row - 1); i <= qMin(box->count() - 1, row + 1); ++i)
        around << box->itemText(i);
    QCOMPARE(around, sizes);
    // The even sizes from 2 to 72 make 36 entries, and a size outside them adds one. Were the 11
    // from the earlier clock still there, 12 would give 37 entries and have 11 as its neighbour.
    QCOMPARE(box->count(), size.toInt() % 2 || size.toInt() > 72 ? 37 : 36);

    // Picking a listed size writes it.
    box->setCurrentIndex(box->findText("16"));
    QCOMPARE(clock->GetAttribute("digitalTimeSize"), QStringLiteral("16"));
}

// Sending a screen must render every clock in it, touch no other areas and reuse what has not
// changed. The test sends three times and compares image numbers and files after each.
void ClockPanelTest::sendRendersEachClockOnce() {
    // Two programs, each with a clock and a picture area.
    screen_->AddChild(new Vl::VNode(Vl::EN_Program, 0));
    QList<Vl::VNode*> clocks, pictures;
    for (Vl::VNode* program : screen_->children()) {
        Vl::VNode* clock = plugin_->Create();
        program->AddChild(clock);
        clocks << clock;
        auto* picture = new Vl::VNode(Vl::EN_Area, 1);
        picture->SetAttribute("x", 1);
        program->AddChild(picture);
        pictures << picture;
    }
    // Just the first clock is in the panel. The second must be rendered through the screen tree,
    // and the first must not be rendered twice for being in both places.
    panel_->LoadNode(clocks[0]);
    QMap<Vl::VNode*, int> renders;
    for (Vl::VNode* clock : clocks)
        connect(clock, &Vl::VData::AttributeChanged, this, [&renders, clock](const QString& key) {
            // A finished rendering shows as a write of ImageNo, so counting these writes counts
            // the renderings.
            if (key == QLatin1String("ImageNo"))
                ++renders[clock];
        });
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    QStringList numbers;
    for (Vl::VNode* clock : clocks) {
        QCOMPARE(renders.value(clock), 1);
        const QString number = clock->GetAttribute("ImageNo");
        QVERIFY(!number.isEmpty());
        QVERIFY(SetOnDisk(number) > 0);
        numbers << number;
    }
    // The numbers name the files, so two clocks with the same number would overwrite each other's
    // images.
    QVERIFY(numbers[0] != numbers[1]);
    // The pictures must have no attribute but the x set above; a stray ImageNo would show here.
    for (Vl::VNode* picture : pictures)
        QCOMPARE(picture->attributes(), (Attributes{{"x", "1"}}));

    // A second send of unchanged clocks keeps their sets, which the card
    // has already; a changed clock makes a new set and drops its old one.
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    for (int i = 0; i < 2; ++i) {
        // An unchanged number alone is not enough: the files it names must still be on disk, which
        // the next line checks.
        QCOMPARE(clocks[i]->GetAttribute("ImageNo"), numbers[i]);
        QVERIFY(SetOnDisk(numbers[i]) > 0);
    }
    clocks[1]->SetAttribute("analogToptext", "Changed", false);
    clocks[1]->SetAttribute("digitalToptext", "Changed", false);
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    // Renewing the second clock must not affect the set of the first.
    QCOMPARE(clocks[0]->GetAttribute("ImageNo"), numbers[0]);
    QVERIFY(clocks[1]->GetAttribute("ImageNo") != numbers[1]);
    // Not one file of the replaced set may remain, or the output folder would grow with each
    // change.
    QCOMPARE(SetOnDisk(numbers[1]), 0);
    QVERIFY(SetOnDisk(clocks[1]->GetAttribute("ImageNo")) > 0);
}

// The form keeps every control with its name, caption, range, initial
// state and place in the tab order.
void ClockPanelTest::formOutline() {
    // A form of its own on a bare widget shows the initial state, which the shared panel has lost
    // after loading clocks.
    QWidget panel;
    VClockForm form;
    form.setupUi(&panel);
    const QStringList lost =
        VlTest::OutlineLosses(&panel, QStringLiteral(VL_TEST_DATA_DIR "/golden/clockform.outline"));
    // The joined list goes into the failure message, so one run names all differences.
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    QCOMPARE(form.comboBox_timezone->view()->minimumWidth(), 300);
    QStackedWidget* pages = panel_->form()->tabel_widget;
    // The shared panel is turned through its pages for the screenshots and put back afterwards,
    // because later tests get the same panel.
    const int shown = pages->currentIndex();
    for (int page = 0; page < pages->count(); ++page) {
        pages->setCurrentIndex(page);
        VlTest::SaveShot(panel_, QStringLiteral("clock-panel-%1").arg(page));
    }
    pages->setCurrentIndex(shown);
}

void ClockPanelTest::flowLayout_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<QList<QPoint>>("places");
    QTest::addColumn<int>("height");
    // Margin 3, gaps 3, 20 x 20 buttons: the area ends at x 96.
    QTest::newRow("four fit, fifth wraps")
        << 100 << QList<QPoint>{{3, 3}, {26, 3}, {49, 3}, {72, 3}, {3, 26}} << 49;
    QTest::newRow("one per row") << 30 << QList<QPoint>{{3, 3}, {3, 26}, {3, 49}, {3, 72}, {3, 95}} << 118;
    // No button fits here, yet the first stays in the first row. Wrapping before it would start
    // the column at y 26 and leave a blank row. The height is 3 + 5 * 20 + 4 * 3 + 3 = 118.
    QTest::newRow("narrower than a button: no empty first row")
        << 10 << QList<QPoint>{{3, 3}, {3, 26}, {3, 49}, {3, 72}, {3, 95}} << 118;
    QTest::newRow("all in one row") << 200 << QList<QPoint>{{3, 3}, {26, 3}, {49, 3}, {72, 3}, {95, 3}} << 26;
}

void ClockPanelTest::flowLayout() {
    QFETCH(int, width);
    QFETCH(QList<QPoint>, places);
    QFETCH(int, height);
    QWidget box;
    auto* layout = new FlowLayout(&box, 3, 3, 3);
    QList<QPushButton*> buttons;
    for (int i = 0; i < 5; ++i) {
        auto* button = new QPushButton;
        // A fixed size makes the expected places independent of the style and font in use.
        button->setFixedSize(20, 20);
        // The layout belongs to box, so each button becomes a child of box and is deleted with it.
        layout->addWidget(button);
        buttons << button;
    }
    QCOMPARE(layout->count(), 5);
    // Measuring and placing must agree: this height is the one the rows expect for the places
    // checked below.
    QCOMPARE(layout->heightForWidth(width), height);
    // Measuring moves nothing.
    QCOMPARE(buttons[4]->pos(), QPoint(0, 0));
    // Called directly because the box is not shown, and it is this call that places the buttons.
    layout->setGeometry(QRect(0, 0, width, height));
    for (int i = 0; i < 5; ++i)
        QCOMPARE(buttons[i]->geometry(), QRect(places[i], QSize(20, 20)));
}

void ClockPanelTest::flowLayoutEdges() {
    QWidget box;
    auto* layout = new FlowLayout(&box, 3, 3, 3);
    // An empty layout gives 5, not 6: a default QSize is -1 x -1, and two margins of 3 are added
    // to it.
    QCOMPARE(layout->minimumSize(), QSize(5, 5));
    QCOMPARE(layout->sizeHint(), QSize(5, 5));
    QCOMPARE(layout->expandingDirections(), Qt::Orientations());
    // Without this, parent layouts would not ask for heightForWidth, and wrapped rows would get no
    // room.
    QVERIFY(layout->hasHeightForWidth());
    auto* button = new QPushButton;
    button->setMinimumSize(40, 10);
    layout->addWidget(button);
    // Indices outside the list must give null, as Qt goes through a layout's items until it gets
    // null. The count below shows that the failed takeAt removed nothing.
    QVERIFY(!layout->itemAt(-1));
    QVERIFY(!layout->takeAt(layout->count()));
    QCOMPARE(layout->count(), 1);
    // The button's minimum plus a margin on both sides: 40 + 6 by 10 + 6.
    QCOMPARE(layout->minimumSize(), QSize(46, 16));
}

// Creates a QApplication, which the widgets need, before the first test runs.
QTEST_MAIN(ClockPanelTest)
#include "tst_clockpanel.moc"
