// The values an area's keys may hold, for every kind as its plug-in makes
// it: a new area holds none that is refused, a value edited past what the
// kind's panel offers is named with its range, a value is read as the
// kind's panel reads it, and stored projects open. An area's place and
// size are checked whatever its kind, its plug-in loaded or not.
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "areakinds.h"
#include "pluginregistry.h"
#include "project.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vxmldataaccess.h"

class TstAreaNumbers : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void newAreasPass();
    void editedValue_data();
    void editedValue();
    void storedProjectOpens_data();
    void storedProjectOpens();
    void placeOfEveryKind_data();
    void placeOfEveryKind();

private:
    // A program "Main" on a new 128 x 64 screen of model Z8.
    Vl::VNode* NewProgram();
    // An area of type as its plug-in makes it, in a new program, with one
    // item in its list when it keeps one.
    Vl::VNode* NewArea(int type);
    // What the editor finds wrong in area, on a largest screen of 128 x 64.
    QStringList Faults(Vl::VNode* area);

    VPluginRegistry plugins_;
    QTemporaryDir dir_;
    std::unique_ptr<Vl::VNode> screen_;
};

void TstAreaNumbers::initTestCase() {
    QVERIFY(dir_.isValid());
    UseEditorFolders(dir_);
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
}

Vl::VNode* TstAreaNumbers::NewProgram() {
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    screen_->SetAttribute("width", 128);
    screen_->SetAttribute("height", 64);
    screen_->SetAttribute("DeviceModel", "Z8");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen_->AddChild(program);
    return program;
}

Vl::VNode* TstAreaNumbers::NewArea(int type) {
    Vl::VNode* program = NewProgram();
    Vl::IPcNodePlugin* plugin = plugins_.Find(Vl::EN_Area, type);
    if (!plugin)
        return nullptr;
    Vl::VNode* area = plugin->Create();
    program->AddChild(area);
    const char* list = type == Vl::Area::kPicture ? "EffectsList"
                       : type == Vl::Area::kVideo ? "tempList"
                                                  : nullptr;
    if (list) {
        Vl::VList::Item* item = area->GetList(list)->AddItem();
        if (type == Vl::Area::kPicture)
            *item = {{"FileName", "/pictures/a.png"}, {"DisplayEffects", "0"}, {"DisplayInterval", "5"},
                     {"ClearSreenEffects", "0"},      {"ClearInterval", "5"},  {"RemainInterval", "50"}};
        else
            *item = {{"FileName", "/videos/a.mp4"}, {"volume", "100"}};
    }
    return area;
}

QStringList TstAreaNumbers::Faults(Vl::VNode* area) {
    return VProjectFile::NumberFaults(area, plugins_, QSize(128, 64));
}

void TstAreaNumbers::newAreasPass() {
    for (const Kind& kind : kKinds) {
        Vl::VNode* area = NewArea(kind.type);
        QVERIFY2(area, kind.name);
        QCOMPARE(Faults(area), QStringList());
    }
}

void TstAreaNumbers::editedValue_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<bool>("item");      // the key of the list item, not of the area
    QTest::addColumn<QString>("fault");  // empty: allowed
    using namespace Vl::Area;
    QTest::newRow("height past 32 bits") << int(kText) << "Height"
                                         << "4294967360" << false
                                         << "Height 4294967360 is not allowed; it must be from 8 to 64 (no "
                                            "card drives a screen over 64 high)";
    QTest::newRow("effect far below 0")
        << int(kText) << "DisplayEffects"
        << "-2147483648" << false << "DisplayEffects -2147483648 is not allowed; it must be from 0 to 45";
    QTest::newRow("continuous move up") << int(kText) << "DisplayEffects"
                                        << "45" << false << "";
    QTest::newRow("text hold of 0") << int(kText) << "RemainInterval"
                                    << "0" << false
                                    << "RemainInterval 0 is not allowed; it must be from 1 to 999999999";
    QTest::newRow("place past the edge")
        << int(kText) << "X"
        << "100" << false
        << "X 100 is not allowed; it must be from 0 to 96 (the area is 32 wide; "
           "no card drives a screen over 128 wide)";
    QTest::newRow("place at the edge") << int(kClock) << "x"
                                       << "96" << false << "";
    QTest::newRow("no number") << int(kSheet) << "width"
                               << "wide" << false << "width \"wide\" is not a whole number";
    QTest::newRow("sheet hold past its box")
        << int(kSheet) << "RemainInterval"
        << "6001" << false << "RemainInterval 6001 is not allowed; it must be from 0 to 6000";
    QTest::newRow("opacity") << int(kTemperature) << "transparency"
                             << "101" << false << "transparency 101 is not allowed; it must be from 0 to 100";
    QTest::newRow("picture of a continuous effect")
        << int(kPicture) << "DisplayEffects"
        << "43" << true << "picture 1 (a.png): DisplayEffects 43 is not allowed; it must be from 0 to 40";
    QTest::newRow("picture held 0") << int(kPicture) << "RemainInterval"
                                    << "0" << true << "";
    QTest::newRow("clear effect past the list")
        << int(kPicture) << "ClearSreenEffects"
        << "42" << true << "picture 1 (a.png): ClearSreenEffects 42 is not allowed; it must be from 0 to 41";
    QTest::newRow("clock kind") << int(kClock) << "ClockType"
                                << "3" << false << "ClockType 3 is not allowed; it must be from 0 to 2";
    QTest::newRow("clock font size") << int(kClock) << "digitalTimeSize"
                                     << "400" << false
                                     << "digitalTimeSize 400 is not allowed; it must be from 2 to 72";
    QTest::newRow("sensor font size")
        << int(kHumidity) << "tempSize"
        << "6" << false << "tempSize 6 is not allowed; it must be from 7 to 100";
    QTest::newRow("sensor correction") << int(kTemperature) << "adjust"
                                       << "-50" << false << "";
    QTest::newRow("video volume") << int(kVideo) << "volume"
                                  << "101" << true
                                  << "video 1 (a.mp4): volume 101 is not allowed; it must be from 0 to 100";
    // A hold and a volume are read as decimal numbers cut toward zero, as
    // the text and picture panels and the playlist read them; the other
    // keys as whole numbers, as their panels read them.
    const struct {
        const char* name;
        int type;
        const char* key;
        const char* value;
        bool item;
        const char* fault;
    } stored[] = {
        {"text hold with a fraction", kText, "RemainInterval", "50.0", false, ""},
        {"text hold cut toward zero", kText, "RemainInterval", "50.9", false, ""},
        {"text hold with an exponent", kText, "RemainInterval", "5e1", false, ""},
        {"text hold among blanks", kText, "RemainInterval", " 50 ", false, ""},
        {"text hold cut to 0", kText, "RemainInterval", "0.9", false,
         "RemainInterval 0.9 is not allowed; it must be from 1 to 999999999"},
        {"text hold past the box", kText, "RemainInterval", "1e300", false,
         "RemainInterval 1e300 is not allowed; it must be from 1 to 999999999"},
        {"text hold no number", kText, "RemainInterval", "fifty", false,
         "RemainInterval \"fifty\" is not a number"},
        {"text hold endless", kText, "RemainInterval", "inf", false,
         "RemainInterval \"inf\" is not a number"},
        {"text display time with a fraction", kText, "DisplayInterval", "5.0", false,
         "DisplayInterval \"5.0\" is not a whole number"},
        {"picture hold with a fraction", kPicture, "RemainInterval", "30.0", true, ""},
        {"picture hold cut up to 0", kPicture, "RemainInterval", "-0.5", true, ""},
        {"sheet hold with a fraction", kSheet, "RemainInterval", "50.0", false,
         "RemainInterval \"50.0\" is not a whole number"},
        {"video volume with a fraction", kVideo, "volume", "80.0", true, ""},
        {"video volume cut to 100", kVideo, "volume", "100.7", true, ""},
        {"video volume past 100", kVideo, "volume", "101.0", true,
         "video 1 (a.mp4): volume 101.0 is not allowed; it must be from 0 to 100"},
    };
    for (const auto& row : stored)
        QTest::newRow(row.name) << row.type << row.key << row.value << row.item << row.fault;
}

void TstAreaNumbers::editedValue() {
    QFETCH(int, type);
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(bool, item);
    QFETCH(QString, fault);
    Vl::VNode* area = NewArea(type);
    QVERIFY(area);
    if (item)
        area->GetList(type == Vl::Area::kPicture ? "EffectsList" : "tempList")
            ->items()
            ->first()
            ->insert(key, value);
    else
        area->SetAttribute(key, value);
    QCOMPARE(Faults(area), fault.isEmpty() ? QStringList() : QStringList(fault));
}

// Projects saved before: each opens whole, with what it holds.
void TstAreaNumbers::storedProjectOpens_data() {
    QTest::addColumn<QString>("path");
    QTest::addColumn<int>("areas");
    QTest::newRow("sample") << VL_SOURCE_DIR "/samples/demo/demo.qvx" << 3;
    // Written by an earlier release: the text area holds its hold as "50.0".
    QTest::newRow("earlier release") << VL_SOURCE_DIR "/pc/host/tests/data/earlier-release.qvx" << 1;
}

void TstAreaNumbers::storedProjectOpens() {
    QFETCH(QString, path);
    QFETCH(int, areas);
    QString error;
    std::unique_ptr<Vl::VNode> screen(VProjectFile::Open(path, plugins_, &error));
    QVERIFY2(screen, qPrintable(error));
    int found = 0;
    for (const Vl::VNode* program : screen->children())
        found += program->children().size();
    QCOMPARE(found, areas);
}

// An area placed or sized past the largest screen, of a kind whose plug-in
// checks none of its own numbers (the test plug-in, built as the editor's
// are) or whose plug-in this PC has not loaded: the file is refused with
// the line any area gets for it.
void TstAreaNumbers::placeOfEveryKind_data() {
    QTest::addColumn<bool>("loaded");  // the test plug-in, of kind 7, is loaded (and no other)
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("values");  // "key=value"
    QTest::addColumn<QString>("fault");       // empty: the file opens
    using namespace Vl::Area;
    QTest::newRow("checks none of its own")
        << true << int(kHumidity) << QStringList{"x=880", "width=64"}
        << "x 880 is not allowed; it must be from 0 to 832 (the area is 64 wide; no card drives a screen "
           "over 896 wide)";
    QTest::newRow("checks none of its own, in place")
        << true << int(kHumidity) << QStringList{"x=832", "width=64", "y=0", "height=512"} << "";
    QTest::newRow("clock not loaded")
        << false << int(kClock) << QStringList{"height=600"}
        << "height 600 is not allowed; it must be from 8 to 512 (no card drives a screen over 512 high)";
    QTest::newRow("text not loaded") << false << int(kText) << QStringList{"Width=wide"}
                                     << "Width \"wide\" is not a whole number";
    QTest::newRow("not loaded, in place")
        << false << int(kSheet) << QStringList{"x=0", "y=0", "width=896", "height=512"} << "";
}

void TstAreaNumbers::placeOfEveryKind() {
    QFETCH(bool, loaded);
    QFETCH(int, type);
    QFETCH(QStringList, values);
    QFETCH(QString, fault);
    QTemporaryDir folder;
    VPluginRegistry plugins;
    if (loaded) {
        QVERIFY(QFile::copy(VL_TEST_PLUGIN, folder.filePath("libtest.so")));
        QCOMPARE(plugins.Load(folder.path()), 1);
        QVERIFY(plugins.Find(Vl::EN_Area, type));
    }
    Vl::VNode* program = NewProgram();
    auto* area = new Vl::VNode(Vl::EN_Area, type);
    area->SetAttribute("name", "A");
    for (const QString& value : values)
        area->SetAttribute(value.section('=', 0, 0), value.section('=', 1));
    program->AddChild(area);
    const QString path = folder.filePath("edited.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(screen_.get(), path));
    QString error;
    std::unique_ptr<Vl::VNode> opened(VProjectFile::Open(path, plugins, &error));
    if (fault.isEmpty())
        QVERIFY2(opened, qPrintable(error));
    else
        QCOMPARE(error, path + ": area \"A\" of program \"Main\": " + fault);
}

QTEST_MAIN(TstAreaNumbers)
#include "tst_areanumbers.moc"
