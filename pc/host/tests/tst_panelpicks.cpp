// Each panel's colour boxes and slider spin boxes, as the editor window
// shows them for the selected node: a colour picked through its button, or
// a number picked on the slider the box pops up, shows in the box and
// reaches the node key the card's files are made from.
#include <QAbstractButton>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include "areakind.h"
#include "mainwindow.h"
#include "panelpicks.h"
#include "pluginregistry.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "windowfixture.h"

namespace {

const int kProgram = -1;

struct Pick {
    const char* name;
    int type;             // area kind, or kProgram
    const char* control;  // the spin box, or the button that opens the colour dialog
    const char* shown;    // the colour box, when it is not on the button's face
    int number;           // picked on the spin box's slider
    QColor colour;        // picked through the colour dialog; invalid for a number
    const char* key;      // "list/row/key" for a key of a list item
    QString stored;
};

// The video panel's boxes sit in its playlist, one a row, without names.
const char* const kFirstVolume = "(volume of the first playlist row)";

const QList<Pick>& Picks() {
    static const QList<Pick> picks = {
        {"program, background colour", kProgram, "colorButton", "colorSwatch", 0, QColor(10, 200, 30),
         "bg_color", QString::number(int(qRgb(10, 200, 30)))},
        {"program, transparency", kProgram, "alphaBox", nullptr, 30, QColor(), "bg_alpha", "30"},
        {"spreadsheet, transparency", Vl::Area::kSheet, "horizontalSlider_transparency", nullptr, 30,
         QColor(), "transparency", "30"},
        {"clock, transparency", Vl::Area::kClock, "horizontalSlider_transparency", nullptr, 40, QColor(),
         "transparency", "40"},
        {"clock, hour hand colour", Vl::Area::kClock, "pushButton_hour_hand_color", nullptr, 0,
         QColor(Qt::green), "hourHandColor", "65280"},
        {"video, volume", Vl::Area::kVideo, kFirstVolume, nullptr, 35, QColor(), "tempList/0/volume", "35"},
        {"temperature, reading colour", Vl::Area::kTemperature, "pushButton_tempColor", nullptr, 0,
         QColor(Qt::blue), "tempColor", "16711680"},
        {"humidity, caption colour", Vl::Area::kHumidity, "pushButton_textColor", nullptr, 0,
         QColor(Qt::green), "textColor", "65280"},
        {"text, transparency", Vl::Area::kText, "Alpha", nullptr, 20, QColor(), "Alpha", "20"},
        {"picture, transparency", Vl::Area::kPicture, "Alpha", nullptr, 20, QColor(), "Alpha", "20"},
    };
    return picks;
}

QString Stored(Vl::VNode* node, const QString& key) {
    const QStringList path = key.split(QLatin1Char('/'));
    if (path.size() == 1)
        return node->GetAttribute(key);
    Vl::VList* list = node->GetList(path[0]);
    const int row = path[1].toInt();
    return list && row < list->items()->size() ? list->items()->at(row)->value(path[2]) : QString();
}

}  // namespace

class PanelPicksTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void pick_data();
    void pick();

private:
    QTemporaryDir app_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
};

void PanelPicksTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", app_.filePath("setting.ini").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    // Whatever else asks is answered as if cancelled.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
}

void PanelPicksTest::pick_data() {
    QTest::addColumn<int>("row");
    for (int i = 0; i < Picks().size(); ++i)
        QTest::newRow(Picks()[i].name) << i;
}

void PanelPicksTest::pick() {
    QFETCH(int, row);
    const Pick& p = Picks()[row];
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* program = WindowTest::AddScreenWithProgram(&plugins_, &window)->children().first();
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Vl::VNode* node = program;
    if (p.type != kProgram) {
        Vl::IPcNodePlugin* plugin = plugins_.Find(Vl::EN_Area, p.type);
        QVERIFY(plugin);
        window.AddArea(plugin);
        node = program->children().last();
        if (p.type == Vl::Area::kVideo) {
            // One clip in the playlist, its digest not yet known.
            Vl::VList::Item* clip = node->GetList("tempList")->AddItem();
            clip->insert("FileName", app_.filePath("clip.mp4"));
            clip->insert("md5Value", "00");
            clip->insert("volume", "100");
            window.Select(program);
        }
    }
    window.Select(node);
    QWidget* panel = window.findChild<QWidget*>("panel_dock");
    QVERIFY(panel);

    QWidget* control = nullptr;
    if (p.control == kFirstVolume) {
        auto* table = panel->findChild<QTableWidget*>("tableWidget_transcode");
        QVERIFY(table && table->rowCount() == 1);
        control = table->cellWidget(0, 2);
    } else {
        control = panel->findChild<QWidget*>(p.control);
    }
    QVERIFY2(control && control->isVisibleTo(panel), p.control);
    if (p.colour.isValid()) {
        auto* button = qobject_cast<QAbstractButton*>(control);
        QVERIFY(button);
        VlTest::PickColour(button, p.colour);
        Vl::VColorBox* box = VlTest::ColourBoxOf(p.shown ? panel->findChild<QWidget*>(p.shown) : control);
        QVERIFY2(box, "no colour box shows the colour");
        QCOMPARE(box->color(), p.colour);
    } else {
        auto* box = qobject_cast<VSpinBox*>(control);
        QVERIFY2(box, "no spin box with a pop-up slider");
        QVERIFY(VlTest::PickOnSlider(box, p.number));
        QCOMPARE(box->value(), p.number);
    }
    QCOMPARE(Stored(node, p.key), p.stored);
}

QTEST_MAIN(PanelPicksTest)
#include "tst_panelpicks.moc"
