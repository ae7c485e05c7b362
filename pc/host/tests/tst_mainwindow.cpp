// The editor window's tree and canvas follow the nodes it adds and deletes;
// an area is told of its deletion first.
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QSpinBox>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <functional>

#include "canvasview.h"
#include "dialogtestutil.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "spintyping.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vproxywidget.h"
#include "vxmldataaccess.h"

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void addAndDelete();
    void previewsPlaceThemselves();
    void resizeKeepsAreasLowAndRight();
    void typedPlaceThatDoesNotFitIsRefused();
    void sheetAreaIsListed();
    void selectionsKeepMemoryFlat();
    void areaFrameFollowsItsSelector();
    void refusedFileSaysWhy_data();
    void refusedFileSaysWhy();
    void refusedPluginIsNamed();
};

namespace {

// Resident memory of this process in kB.
long ResidentKb() {
    QFile statm("/proc/self/statm");
    if (!statm.open(QIODevice::ReadOnly))
        return -1;
    const QList<QByteArray> fields = statm.readAll().split(' ');
    return fields.size() > 1 ? fields[1].toLong() * 4 : -1;
}

// A 128 x 64 screen in window, with one empty program.
Vl::VNode* AddScreenWithProgram(VPluginRegistry* plugins, VMainWindow* window) {
    Vl::VNode* screen = plugins->Find(1, 0)->Create();
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    window->AddScreen(screen);
    window->Select(screen);
    window->AddProgram();
    return screen;
}

}  // namespace

void TstMainWindow::addAndDelete() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::IPcNodePlugin* text_plugin = plugins.Find(3, 2);
    QVERIFY(text_plugin);
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = AddScreenWithProgram(&plugins, &window);
    QCOMPARE(screen->children().size(), 1);
    Vl::VNode* program = screen->children().first();
    window.AddArea(text_plugin);
    window.AddArea(text_plugin);
    QCOMPARE(program->children().size(), 2);
    Vl::VNode* area = program->children().last();
    QCOMPARE(window.tree()->topLevelItem(0)->child(0)->childCount(), 2);
    // The canvas shows the selected area's program at the screen's size.
    auto* canvas = window.canvas()->surface();
    QVERIFY(canvas);
    QCOMPARE(canvas->size(), QSize(128, 64));
    // The program's background and the two areas, and the frame round the
    // selected one.
    QCOMPARE(canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 4);
    QVERIFY(!Vl::VProxyWidget::instance()->isHidden());
    QCOMPARE(Vl::VProxyWidget::instance()->widget(), window.canvas()->PreviewOf(area));

    // A new screen size reaches the areas through their plug-in.
    area->SetAttribute("X", 100);
    area->SetAttribute("Width", 28);
    window.ResizeScreen(screen, QSize(64, 32));
    QCOMPARE(screen->GetAttribute("width"), QStringLiteral("64"));
    QCOMPARE(area->GetAttribute("X"), QStringLiteral("50"));
    QCOMPARE(area->GetAttribute("Width"), QStringLiteral("14"));
    QCOMPARE(window.canvas()->surface()->size(), QSize(64, 32));

    QStringList notices;
    connect(area, &Vl::VData::AttributeChanged, this, [&notices](const QString& key) { notices << key; });
    window.Select(area);
    window.DeleteNode();
    QCOMPARE(notices, QStringList{"DeleteNode"});
    QCOMPARE(program->children().size(), 1);
    QCOMPARE(window.tree()->topLevelItem(0)->child(0)->childCount(), 1);

    window.Select(program);
    window.DeleteNode();
    QCOMPARE(screen->children().size(), 0);
    window.Select(screen);
    window.DeleteNode();
    QVERIFY(window.screens().isEmpty());
    QCOMPARE(window.tree()->topLevelItemCount(), 0);
}

// Text and clock areas keep their geometry under different keys; the
// canvas must leave each preview where its node puts it.
void TstMainWindow::previewsPlaceThemselves() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::IPcNodePlugin* text_plugin = plugins.Find(3, 2);
    Vl::IPcNodePlugin* clock_plugin = plugins.Find(3, 3);
    QVERIFY(text_plugin && clock_plugin);
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = plugins.Find(1, 0)->Create();
    screen->SetAttribute("width", 192);
    screen->SetAttribute("height", 64);
    window.AddScreen(screen);
    window.Select(screen);
    window.AddProgram();
    Vl::VNode* program = screen->children().first();
    window.AddArea(text_plugin);
    window.AddArea(clock_plugin);
    Vl::VNode* text = program->children().at(0);
    Vl::VNode* clock = program->children().at(1);
    text->SetAttribute("X", 8);
    text->SetAttribute("Y", 4);
    text->SetAttribute("Width", 100);
    text->SetAttribute("Height", 40);
    clock->SetAttribute("x", 128);
    clock->SetAttribute("y", 0);
    clock->SetAttribute("width", 64);
    clock->SetAttribute("height", 64);

    window.Select(program);
    QWidget* canvas = window.canvas()->surface();
    QVERIFY(canvas);
    QList<QRect> placed;
    const auto place = [&] {
        placed.clear();
        for (QWidget* preview : canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            placed << preview->geometry();
        return placed;
    };
    // The clock was selected while its size was set: its preview takes the
    // size when the frame's resize settles.
    QTRY_VERIFY(place().contains(QRect(128, 0, 64, 64)));
    QVERIFY2(placed.contains(QRect(8, 4, 100, 40)), qPrintable(QTest::toString(placed.size())));
    QCOMPARE(clock->GetAttribute("x"), QStringLiteral("128"));
    QCOMPARE(clock->GetAttribute("width"), QStringLiteral("64"));
    QCOMPARE(text->GetAttribute("X"), QStringLiteral("8"));
}

// Halving the screen halves every kind of area placed low and right, while
// their program is on the canvas and another area is selected: no preview
// cuts an area to what fits below its old place.
void TstMainWindow::resizeKeepsAreasLowAndRight() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = AddScreenWithProgram(&plugins, &window);
    window.ResizeScreen(screen, QSize(320, 128));
    Vl::VNode* program = screen->children().first();
    // Video, picture, text, clock, temperature, spreadsheet.
    const int kinds[] = {0, 1, 2, 3, 4, 8};
    for (int kind : kinds) {
        Vl::IPcNodePlugin* plugin = plugins.Find(3, kind);
        QVERIFY2(plugin, qPrintable(QString::number(kind)));
        window.AddArea(plugin);
        Vl::VNode* area = program->children().last();
        const bool capitals = kind == 1 || kind == 2;
        area->SetAttribute(capitals ? "X" : "x", 200);
        area->SetAttribute(capitals ? "Y" : "y", 80);
        area->SetAttribute(capitals ? "Width" : "width", 102);
        area->SetAttribute(capitals ? "Height" : "height", 44);
    }
    window.AddArea(plugins.Find(3, 2));
    Vl::VNode* selected = program->children().last();
    window.Select(selected);
    QCOMPARE(Vl::VProxyWidget::instance()->widget(), window.canvas()->PreviewOf(selected));

    window.ResizeScreen(screen, QSize(160, 64));
    for (Vl::VNode* area : program->children()) {
        if (area == selected)
            continue;
        const bool capitals = area->type() == 1 || area->type() == 2;
        const QRect stored(area->GetAttributeToInt(capitals ? "X" : "x"),
                           area->GetAttributeToInt(capitals ? "Y" : "y"),
                           area->GetAttributeToInt(capitals ? "Width" : "width"),
                           area->GetAttributeToInt(capitals ? "Height" : "height"));
        // Video areas are kept even.
        QCOMPARE(stored, area->type() == 0 ? QRect(100, 40, 52, 22) : QRect(100, 40, 51, 22));
    }
    Vl::VDialogs::SetHandler(nullptr);
}

// The spreadsheet plug-in is one of the Add Area entries; its area gets
// its panel in the dock and its preview on the canvas.
// X 150 typed into the text area's panel on a 96 wide screen: refused with
// the reason; the area and its preview stay where they were.
void TstMainWindow::typedPlaceThatDoesNotFitIsRefused() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::IPcNodePlugin* text_plugin = plugins.Find(3, 2);
    QVERIFY(text_plugin);
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = plugins.Find(1, 0)->Create();
    screen->SetAttribute("width", 96);
    screen->SetAttribute("height", 32);
    window.AddScreen(screen);
    window.Select(screen);
    window.AddProgram();
    window.AddArea(text_plugin);
    Vl::VNode* area = screen->children().first()->children().first();
    area->SetAttribute("X", 8);
    area->SetAttribute("Width", 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    QWidget* preview = window.canvas()->PreviewOf(area);
    QVERIFY(preview);
    QTRY_COMPARE(preview->geometry().x(), 8);
    QTRY_COMPARE(preview->geometry().width(), 40);
    const QRect placed = preview->geometry();

    QSpinBox* x = nullptr;
    for (QSpinBox* box : window.findChildren<QSpinBox*>("X"))
        if (box->isVisible())
            x = box;
    QVERIFY(x);
    VlTest::SpinTyping user;
    QCOMPARE(user.Type(x, "150"),
             QStringList{"X: 150 is not allowed; enter a whole number from 0 to 56 (the area is 40 wide on a "
                         "screen 96 wide)."});
    QCOMPARE(x->value(), 8);
    QCOMPARE(area->GetAttribute("X"), QStringLiteral("8"));
    QCoreApplication::processEvents();
    QCOMPARE(preview->geometry(), placed);

    // A place that fits is taken as typed.
    QCOMPARE(user.Type(x, "56"), QStringList());
    QCOMPARE(area->GetAttribute("X"), QStringLiteral("56"));
    QTRY_COMPARE(preview->geometry().x(), 56);
}

void TstMainWindow::sheetAreaIsListed() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::IPcNodePlugin* sheet_plugin = plugins.Find(3, 8);
    QVERIFY(sheet_plugin);
    VMainWindow window(&plugins, &directory);
    QMenu* areas = nullptr;
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        areas = menu->title() == QLatin1String("Add &Area") ? menu : areas;
    QVERIFY(areas);
    QStringList entries;
    for (QAction* action : areas->actions())
        entries << action->text();
    QVERIFY2(entries.contains(QStringLiteral("Excel")), qPrintable(entries.join(',')));

    Vl::VNode* screen = AddScreenWithProgram(&plugins, &window);
    window.AddArea(sheet_plugin);
    Vl::VNode* area = screen->children().first()->children().first();
    QCOMPARE(area->type(), 8);
    QWidget* panel = window.findChild<QWidget*>("panel_dock")->findChild<QWidget*>("ExcelControlwidget");
    QVERIFY(panel && panel->isVisibleTo(&window));
    area->SetAttribute("x", 20);
    window.Select(screen->children().first());
    QWidget* canvas = window.canvas()->surface();
    QList<QRect> placed;
    for (QWidget* preview : canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        placed << preview->geometry();
    QVERIFY(placed.contains(QRect(20, 0, 32, 32)));
}

// Every selection makes new previews (with their music players) and
// rebinds the panels; nothing of that may pile up.
void TstMainWindow::selectionsKeepMemoryFlat() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = AddScreenWithProgram(&plugins, &window);
    window.AddArea(plugins.Find(3, 3));
    Vl::VNode* program = screen->children().first();
    Vl::VNode* clock = program->children().first();
    auto select_round = [&](int rounds) {
        for (int i = 0; i < rounds; ++i) {
            window.Select(i % 3 == 0 ? screen : i % 3 == 1 ? program : clock);
            QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        }
    };
    select_round(60);
    const long before = ResidentKb();
    QVERIFY(before > 0);
    select_round(200);
    const long after = ResidentKb();
    qInfo("resident memory %ld kB before, %ld kB after 200 selections", before, after);
#if defined(VL_SANITIZED)
    // Freed memory waits in the sanitizer's quarantine (or its shadow grows)
    // whatever the window does; the leak check stands in here.
    QSKIP("resident memory says nothing under a sanitizer");
#endif
    QVERIFY2(after - before < 6 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(after - before)));
}

// A selected area gets the frame selector under its panel and a border
// drawn over its preview from the stored choice; programs get neither.
void TstMainWindow::areaFrameFollowsItsSelector() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = AddScreenWithProgram(&plugins, &window);
    window.AddArea(plugins.Find(3, 2));
    Vl::VNode* program = screen->children().first();
    Vl::VNode* area = program->children().first();
    area->SetAttribute("Width", 60);
    area->SetAttribute("Height", 30);
    window.Select(program);
    window.Select(area);

    QWidget* dock = window.findChild<QWidget*>("panel_dock");
    QWidget* selector = dock->findChild<QWidget*>("frame_selector");
    QVERIFY(selector && selector->isVisibleTo(&window));
    auto* effects = selector->findChild<QComboBox*>("comboBox_F_Effects");
    auto* frames = selector->findChild<QComboBox*>("comboBox_F_Frame");
    QVERIFY(effects && frames);
    QCOMPARE(area->GetAttribute("SetEffects"), QStringLiteral("0"));
    QWidget* canvas = window.canvas()->surface();
    auto* frame = canvas->findChild<QLabel*>("area_frame");
    QVERIFY(frame);
    QTRY_COMPARE(frame->parentWidget()->geometry(), QRect(0, 0, 60, 30));

    // "Still" with pattern 18: opaque edges, a clear middle.
    emit effects->activated(1);
    emit frames->activated(17);
    QCOMPARE(area->GetAttribute("SetEffects"), QStringLiteral("1"));
    QCOMPARE(area->GetAttribute("SetFrame"), QStringLiteral("17"));
    const auto border = [&frame] { return frame->pixmap() ? frame->pixmap()->toImage() : QImage(); };
    QTRY_VERIFY(border().size() == QSize(60, 30) && qAlpha(border().pixel(0, 0)) == 255 &&
                qAlpha(border().pixel(59, 29)) == 255 && qAlpha(border().pixel(30, 15)) == 0);

    // Leaving the area hides the selector; coming back shows the stored choice.
    window.Select(program);
    QVERIFY(!selector->isVisibleTo(&window));
    QVERIFY(!window.canvas()->surface()->findChild<QLabel*>("area_frame"));
    window.Select(area);
    QVERIFY(selector->isVisibleTo(&window));
    QCOMPARE(effects->currentIndex(), 1);
    QCOMPARE(frames->currentIndex(), 17);

    // "No Border" leaves the preview undecorated.
    frame = window.canvas()->surface()->findChild<QLabel*>("area_frame");
    QVERIFY(frame);
    QTRY_VERIFY(!border().isNull() && qAlpha(border().pixel(0, 0)) == 255);
    emit effects->activated(0);
    QTRY_VERIFY(!border().isNull() && qAlpha(border().pixel(0, 0)) == 0 &&
                qAlpha(border().pixel(59, 29)) == 0);
}

// A screen file as the editor saves it: a 128 x 64 screen, a program "Main"
// with a text area "Text" that fills it, and then edit(xml) done by hand.
QByteArray EditedScreen(const std::function<void(QByteArray*)>& edit) {
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Lobby");
    screen.SetAttribute("DeviceModel", "Z8");
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 64);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    for (int i = 0; i < 60; ++i)
        program->SetAttribute(QStringLiteral("note%1").arg(i, 2, 10, QLatin1Char('0')), "kept");
    screen.AddChild(program);
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    for (const auto& key : QList<QPair<const char*, const char*>>{{"name", "Text"},
                                                                  {"X", "0"},
                                                                  {"Y", "0"},
                                                                  {"Width", "128"},
                                                                  {"Height", "64"},
                                                                  {"DisplayEffects", "1"}})
        text->SetAttribute(key.first, key.second);
    program->AddChild(text);
    QByteArray xml;
    Vl::VXmlDataAccess().WriteNode(&screen, xml);
    edit(&xml);
    return xml;
}

void TstMainWindow::refusedFileSaysWhy_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QStringList>("told");  // lines of the box, after the file's path
    QTest::newRow("area numbers edited by hand")
        << EditedScreen([](QByteArray* xml) {
               xml->replace("<Attribute Name=\"Height\">64<", "<Attribute Name=\"Height\">4294967360<");
               xml->replace("<Attribute Name=\"DisplayEffects\">1<",
                            "<Attribute Name=\"DisplayEffects\">-2147483648<");
           })
        << QStringList{
               "area \"Text\" of program \"Main\": Height 4294967360 is not allowed; it must be from 8 to "
               "512 (no card drives a screen over 512 high)",
               "area \"Text\" of program \"Main\": DisplayEffects -2147483648 is not allowed; it must "
               "be from 0 to 45"};
    QTest::newRow("garbage block near line 62") << EditedScreen([](QByteArray* xml) {
        QList<QByteArray> lines = xml->split('\n');
        lines[61] = "        \xFF\xFE\x01garbage\x9C\xC3";
        *xml = lines.join('\n');
    }) << QStringList{"not a complete screen file: line 62, column 9: bytes that are not UTF-8 text"};
}

// A file the editor cannot take whole is not opened, and the box says where
// and why.
void TstMainWindow::refusedFileSaysWhy() {
    QFETCH(QByteArray, file);
    QFETCH(QStringList, told);
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    const QString path = app.filePath("edited.qvx");
    QFile edited(path);
    QVERIFY(edited.open(QIODevice::WriteOnly));
    edited.write(file);
    edited.close();
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    DialogTest::BoxWatcher boxes;
    QVERIFY(!window.OpenFile(path));
    QVERIFY(window.screens().isEmpty());
    QStringList lines;
    for (const QString& line : told)
        lines << path + ": " + line;
    QCOMPARE(boxes.texts, QStringList("Warning: " + lines.join('\n')));
}

// A clock plug-in built against the interface before this one, in place of
// the editor's own: the window says which file it refused and why.
void TstMainWindow::refusedPluginIsNamed() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    const QDir build(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    const QString folder = app.filePath("plugins");
    QVERIFY(QDir().mkpath(folder));
    for (const QString& name : build.entryList(QDir::Files))
        if (name != "libclockzone.so")
            QVERIFY(QFile::copy(build.filePath(name), folder + "/" + name));
    QVERIFY(QFile::copy(VL_OLD_CLOCK_PLUGIN, folder + "/libclockzone.so"));
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    const int taken = plugins.Load(folder);
    QVERIFY(!plugins.Find(3, 3));
    DialogTest::BoxWatcher boxes;
    VMainWindow window(&plugins, &directory);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QCOMPARE(window.statusBar()->currentMessage(),
             QStringLiteral("%1 plug-ins loaded, 1 refused").arg(taken));
    const QString reason =
        QStringLiteral("built for PC plug-in interface version %1; this editor takes version %2")
            .arg(Vl::kPcNodePluginVersion - 1)
            .arg(Vl::kPcNodePluginVersion);
    QTRY_COMPARE(boxes.texts,
                 QStringList("Warning: These plug-ins were not loaded; areas of their kinds can be "
                             "neither shown nor sent:\n\n" +
                             folder + "/libclockzone.so: " + reason));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
