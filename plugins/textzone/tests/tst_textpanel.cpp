// The text area's properties panel: geometry clamped to the screen, the
// effect presets, the continuous-movement page, and that filling the panel
// (binding, language change) or notices of areas bound earlier write
// nothing.
#include <QtTest>

#include <QCheckBox>
#include <QComboBox>
#include <QFile>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <memory>

#include "documentwait.h"
#include "formoutline.h"
#include "vnode.h"
#include "textedit.h"
#include "vnodesubtitle.h"
#include "vpagepreview.h"
#include "vspinbox.h"
#include "vtextpanel.h"
#include "vtranslation.h"
#include "widgetfit.h"

using Vl::VNodeSubtitle::VControlWidget;

namespace {

// The keys among the notices that the panel's own controls write (the
// embedded editor writes its own keys when it is bound).
QStringList PanelWrites(const QSignalSpy& spy) {
    static const QStringList panel_keys = {"X",
                                           "Y",
                                           "Width",
                                           "Height",
                                           "Alpha",
                                           "DisplayEffects",
                                           "DisplayInterval",
                                           "ClearSreenEffects",
                                           "ClearInterval",
                                           "RemainInterval",
                                           "Speed",
                                           "HeadCloseToTail"};
    QStringList keys;
    for (const QList<QVariant>& call : spy)
        if (panel_keys.contains(call.value(0).toString()))
            keys << call.value(0).toString();
    return keys;
}

}  // namespace
using Attributes = QList<QPair<QString, QString>>;
Q_DECLARE_METATYPE(Attributes)

class TextPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void formOutline();
    void sampleAreaFits();
    void geometry_data();
    void geometry();
    void bindingClampsToScreen();
    void presets();
    void continuousMovement_data();
    void continuousMovement();
    void bindingShowsContinuousDirection();
    void valuesWritten();
    void noWriteWhileFilling();
    void earlierBoundAreas();
    void selectingWritesNothing();

private:
    // A text area on a 128 x 64 screen (or on none), with the given keys.
    Vl::VNode* Area(const Attributes& attributes, bool on_screen = true);
    template <typename T>
    T* Control(const char* name) {
        T* control = panel_->findChild<T*>(QLatin1String(name));
        if (!control)
            qFatal("no control %s", name);
        return control;
    }
    // True once the editor's previews are made (they are made beside the
    // window, once the document, also read there, is in).
    bool PreviewsSettled() {
        auto* renderer = panel_->editor()->findChild<Vl::VNodeSubtitle::PreviewRenderer*>();
        return renderer && VlTest::DocumentsIn(panel_) &&
               QTest::qWaitFor([renderer] { return !renderer->Busy(); }, 30000);
    }
    // Types a value into a spin box and presses Enter.
    void Enter(const char* name, int value) {
        auto* box = Control<QSpinBox>(name);
        box->setValue(value);
        emit box->editingFinished();
    }

    QTemporaryDir dir_;
    Vl::VNodeSubtitle::VNodeSubtitle plugin_;
    VControlWidget* panel_ = nullptr;
    std::vector<std::unique_ptr<Vl::VNode>> roots_;
};

void TextPanelTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/").toUtf8());
    panel_ = qobject_cast<VControlWidget*>(plugin_.ControlWidget(nullptr));
    QVERIFY(panel_);
    QCOMPARE(plugin_.ControlWidget(nullptr), panel_);
    // The effect names arrive on the next turn of the event loop.
    QTRY_COMPARE(Control<QComboBox>("DisplayEffects")->count(), 41);
    QCOMPARE(Control<QComboBox>("ClearSreenEffects")->count(), 42);
}

void TextPanelTest::init() { QCoreApplication::processEvents(); }

void TextPanelTest::cleanupTestCase() {
    const QPointer<VControlWidget> panel(panel_);
    plugin_.Shutdown();
    QVERIFY(panel.isNull());
    panel_ = nullptr;
}

// The panel as built keeps every control with its name, caption, range,
// initial state and place in the tab order (it runs first, before any area
// is bound).
void TextPanelTest::formOutline() {
    const QStringList lost =
        VlTest::OutlineLosses(panel_, QStringLiteral(VL_TEST_DATA_DIR "/textpanel.outline"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
}

// Bound to an area with a normal effect, the panel at its first size cuts
// no caption off and opens on its first box.
void TextPanelTest::sampleAreaFits() {
    panel_->SetNode(Area({{"DisplayEffects", "5"}, {"ClearSreenEffects", "7"}, {"RemainInterval", "30"}}));
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_));
    // It opens on its first box, not in the editor.
    QTRY_COMPARE(panel_->focusWidget(), Control<QSpinBox>("X"));
    const QStringList cut = VlTest::CutTexts(panel_);
    VlTest::SaveShot(panel_, QStringLiteral("text-panel"));
    panel_->hide();
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

Vl::VNode* TextPanelTest::Area(const Attributes& attributes, bool on_screen) {
    Vl::VNode* area = plugin_.Create();
    for (const auto& [key, value] : attributes)
        area->SetAttribute(key, value);
    if (!on_screen) {
        roots_.emplace_back(area);
        return area;
    }
    auto* screen = new Vl::VNode(Vl::VLevel(1), 0);
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    auto* program = new Vl::VNode(Vl::VLevel(2), 0);
    screen->AddChild(program);
    program->AddChild(area);
    roots_.emplace_back(screen);
    return area;
}

void TextPanelTest::geometry_data() {
    QTest::addColumn<Attributes>("start");
    QTest::addColumn<bool>("onScreen");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("entered");
    QTest::addColumn<int>("written");
    QTest::addColumn<int>("shown");
    QTest::newRow("X fits") << Attributes{{"Width", "40"}} << true << "X" << 80 << 80 << 80;
    QTest::newRow("X pulled back") << Attributes{{"Width", "40"}} << true << "X" << 100 << 88 << 88;
    QTest::newRow("Y pulled back") << Attributes{{"Height", "30"}} << true << "Y" << 50 << 34 << 34;
    QTest::newRow("Width cut to 8") << Attributes{{"X", "120"}} << true << "Width" << 40 << 8 << 8;
    QTest::newRow("Width cut below the box's minimum")
        << Attributes{{"X", "125"}} << true << "Width" << 40 << 3 << 8;
    QTest::newRow("Height cut") << Attributes{{"Y", "60"}, {"Height", "8"}} << true << "Height" << 30 << 4
                                << 8;
    QTest::newRow("no screen: no clamp")
        << Attributes{{"Width", "40"}} << false << "X" << 9000 << 9000 << 9000;
}

void TextPanelTest::geometry() {
    QFETCH(Attributes, start);
    QFETCH(bool, onScreen);
    QFETCH(QString, key);
    QFETCH(int, entered);
    QFETCH(int, written);
    QFETCH(int, shown);
    Vl::VNode* area = Area(start, onScreen);
    panel_->SetNode(area);
    Enter(qPrintable(key), entered);
    QCOMPARE(area->GetAttributeToInt(key), written);
    QCOMPARE(Control<QSpinBox>(qPrintable(key))->value(), shown);
}

void TextPanelTest::bindingClampsToScreen() {
    Vl::VNode* area = Area({{"Width", "200"}, {"Height", "70"}});
    QSignalSpy changes(area, &Vl::VData::AttributeChanged);
    panel_->SetNode(area);
    QCOMPARE(area->GetAttribute("Width"), QString("128"));
    QCOMPARE(area->GetAttribute("Height"), QString("64"));
    QCOMPARE(Control<QSpinBox>("Width")->value(), 128);
    QCOMPARE(Control<QSpinBox>("Height")->value(), 64);
    QCOMPARE(PanelWrites(changes), QStringList({"Width", "Height"}));
}

void TextPanelTest::presets() {
    Vl::VNode* area = Area({{"DisplayEffects", "5"}, {"ClearSreenEffects", "7"}});
    panel_->SetNode(area);
    Control<QPushButton>("NoEffect")->click();
    QCOMPARE(area->GetAttribute("DisplayEffects"), QString("1"));
    QCOMPARE(area->GetAttribute("ClearSreenEffects"), QString("41"));
    Control<QPushButton>("Random")->click();
    QCOMPARE(area->GetAttribute("DisplayEffects"), QString("0"));
    QCOMPARE(area->GetAttribute("ClearSreenEffects"), QString("0"));
}

void TextPanelTest::continuousMovement_data() {
    QTest::addColumn<QString>("radio");
    QTest::addColumn<int>("effect");
    QTest::newRow("left") << "ContinuousMoveLeft" << 43;
    QTest::newRow("right") << "ContinuousMoveRight" << 44;
    QTest::newRow("up") << "ContinuousMoveUp" << 45;
}

void TextPanelTest::continuousMovement() {
    QFETCH(QString, radio);
    QFETCH(int, effect);
    Vl::VNode* area = Area({{"DisplayEffects", "5"}});
    panel_->SetNode(area);
    auto* pages = Control<QStackedWidget>("stackedWidget");
    QCOMPARE(pages->currentIndex(), 0);
    Control<QCheckBox>("ContinuousMovement")->click();
    QCOMPARE(area->GetAttributeToInt("DisplayEffects"), 43);
    QVERIFY(Control<QRadioButton>("ContinuousMoveLeft")->isChecked());
    QCOMPARE(pages->currentIndex(), 1);
    Control<QRadioButton>(qPrintable(radio))->click();
    QCOMPARE(area->GetAttributeToInt("DisplayEffects"), effect);
    // Unchecking returns to the effect the combo still shows; checking
    // again starts from the left.
    Control<QCheckBox>("ContinuousMovement")->click();
    QCOMPARE(pages->currentIndex(), 0);
    QCOMPARE(area->GetAttributeToInt("DisplayEffects"), 5);
    Control<QCheckBox>("ContinuousMovement")->click();
    QCOMPARE(area->GetAttributeToInt("DisplayEffects"), 43);
    QVERIFY(Control<QRadioButton>("ContinuousMoveLeft")->isChecked());
}

void TextPanelTest::bindingShowsContinuousDirection() {
    panel_->SetNode(Area({{"DisplayEffects", "7"}, {"RemainInterval", "70"}}));
    panel_->SetNode(Area({{"DisplayEffects", "44"}, {"RemainInterval", "90"}, {"Speed", "2"}}));
    QVERIFY(Control<QCheckBox>("ContinuousMovement")->isChecked());
    QVERIFY(Control<QRadioButton>("ContinuousMoveRight")->isChecked());
    QCOMPARE(Control<QStackedWidget>("stackedWidget")->currentIndex(), 1);
    QCOMPARE(Control<QComboBox>("Speed")->currentIndex(), 2);
    // The normal page keeps what it showed for the area before.
    QCOMPARE(Control<QComboBox>("DisplayEffects")->currentIndex(), 7);
    QCOMPARE(Control<QSpinBox>("RemainInterval")->value(), 70);
}

void TextPanelTest::valuesWritten() {
    Vl::VNode* area = Area({{"RemainInterval", "50"}});
    panel_->SetNode(area);
    QCOMPARE(Control<QSpinBox>("RemainInterval")->value(), 50);
    Control<QSpinBox>("RemainInterval")->setValue(999999999);
    QCOMPARE(area->GetAttribute("RemainInterval"), QString("999999999"));
    Control<QSpinBox>("DisplayInterval")->setValue(12);
    QCOMPARE(area->GetAttribute("DisplayInterval"), QString("12"));
    Control<QSpinBox>("ClearInterval")->setValue(13);
    QCOMPARE(area->GetAttribute("ClearInterval"), QString("13"));
    Control<QComboBox>("Speed")->setCurrentIndex(8);
    QCOMPARE(area->GetAttribute("Speed"), QString("8"));
    Control<QCheckBox>("HeadCloseToTail")->click();
    QCOMPARE(area->GetAttribute("HeadCloseToTail"), QString("1"));
    // The opacity from the slider the box pops up, then typed.
    auto* alpha = Control<VSpinBox>("Alpha");
    QTest::mouseClick(alpha->findChild<QLineEdit*>(), Qt::LeftButton);
    QTRY_VERIFY(alpha->slider()->isVisible());
    alpha->slider()->setValue(37);
    QCOMPARE(area->GetAttribute("Alpha"), QString("37"));
    QCOMPARE(alpha->text(), QString("37%"));
    alpha->slider()->hide();
    alpha->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(alpha->findChild<QLineEdit*>(), "64");
    QTest::keyClick(alpha->findChild<QLineEdit*>(), Qt::Key_Return);
    QCOMPARE(area->GetAttribute("Alpha"), QString("64"));
}

void TextPanelTest::noWriteWhileFilling() {
    // Every control differs between the two areas, so each refill moves it.
    Vl::VNode* first = Area({{"X", "3"},
                             {"Alpha", "20"},
                             {"DisplayEffects", "9"},
                             {"ClearSreenEffects", "4"},
                             {"DisplayInterval", "7"},
                             {"RemainInterval", "77.9"},
                             {"Speed", "1"},
                             {"HeadCloseToTail", "1"}});
    Vl::VNode* second = Area({{"X", "9"},
                              {"Alpha", "80"},
                              {"DisplayEffects", "3"},
                              {"ClearSreenEffects", "6"},
                              {"DisplayInterval", "2"},
                              {"RemainInterval", "12"},
                              {"Speed", "6"}});
    QSignalSpy first_changes(first, &Vl::VData::AttributeChanged);
    QSignalSpy second_changes(second, &Vl::VData::AttributeChanged);
    panel_->SetNode(first);
    QCOMPARE(Control<QSpinBox>("RemainInterval")->value(), 77);
    QCOMPARE(Control<VSpinBox>("Alpha")->text(), QString("20%"));
    panel_->SetNode(second);
    panel_->SetNode(first);
    emit Vl::VTranslation::instance()->LanguageChanged();
    QCoreApplication::processEvents();
    QCOMPARE(PanelWrites(first_changes), QStringList());
    QCOMPARE(PanelWrites(second_changes), QStringList());
    QCOMPARE(first->GetAttribute("RemainInterval"), QString("77.9"));
    QCOMPARE(Control<QComboBox>("DisplayEffects")->currentIndex(), 9);
    QCOMPARE(Control<QComboBox>("Speed")->currentIndex(), 1);
}

void TextPanelTest::earlierBoundAreas() {
    Vl::VNode* earlier = Area({{"X", "4"}});
    Vl::VNode* bound = Area({{"X", "10"}});
    panel_->SetNode(earlier);
    panel_->SetNode(bound);
    QSignalSpy bound_changes(bound, &Vl::VData::AttributeChanged);
    earlier->SetAttribute("X", 20);
    QCOMPARE(Control<QSpinBox>("X")->value(), 10);
    bound->SetAttribute("X", 30);
    QCOMPARE(Control<QSpinBox>("X")->value(), 30);
    QCOMPARE(PanelWrites(bound_changes), QStringList{"X"});
    // A null binding keeps the area bound.
    panel_->SetNode(nullptr);
    QCOMPARE(panel_->node(), bound);
}

void TextPanelTest::selectingWritesNothing() {
    // The host asks for the panel each time the user selects an area.
    Vl::VNode* first = Area({{"ContentAlign", "64"}});
    Vl::VNode* second = Area({});
    QMap<QString, QByteArray> files;
    for (Vl::VNode* area : {first, second}) {
        // Written by hand: the editor would write the same text differently.
        const QString path = area->GetAttribute("FileName");
        files[path] = "<html><body><p>area " + QByteArray::number(files.size() + 1) + "</p></body></html>\n";
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write(files[path]);
    }
    // Each area's first selection makes its preview picture, once its
    // document is in: a selection before that stops the reading, and the
    // picture would be made at a later one.
    QCOMPARE(plugin_.ControlWidget(first), panel_);
    QVERIFY(PreviewsSettled());
    plugin_.ControlWidget(second);
    QVERIFY(PreviewsSettled());
    // The preview picture the canvas shows, marked with a time of its own.
    const QString preview = first->GetAttribute("PreviewImage");
    const QDateTime rendered(QDate(2020, 1, 1), QTime(12, 0), Qt::UTC);
    {
        QFile file(preview);
        QVERIFY(file.open(QIODevice::ReadWrite));
        QVERIFY(file.setFileTime(rendered, QFileDevice::FileModificationTime));
    }

    QSignalSpy first_changes(first, &Vl::VData::AttributeChanged);
    QSignalSpy second_changes(second, &Vl::VData::AttributeChanged);
    for (int i = 0; i < 2; ++i) {
        plugin_.ControlWidget(first);
        QCoreApplication::processEvents();
        plugin_.ControlWidget(second);
        QCoreApplication::processEvents();
    }
    plugin_.ControlWidget(first);
    QCoreApplication::processEvents();
    QVERIFY(PreviewsSettled());
    // No notice restarts the areas' previews on the canvas.
    QCOMPARE(first_changes.count(), 0);
    QCOMPARE(second_changes.count(), 0);
    for (auto it = files.cbegin(); it != files.cend(); ++it) {
        QFile file(it.key());
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), it.value());
    }
    QCOMPARE(QFileInfo(preview).lastModified(), rendered);
}

QTEST_MAIN(TextPanelTest)
#include "tst_textpanel.moc"
