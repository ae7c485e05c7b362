// The editor window's tree and canvas follow the nodes it adds and deletes;
// an area is told of its deletion first.
#include <QMenu>
#include <QMenuBar>
#include <QScrollArea>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "vnode.h"

class TstMainWindow : public QObject {
    Q_OBJECT

private slots:
    void addAndDelete();
    void previewsPlaceThemselves();
    void sheetAreaIsListed();
    void selectionsKeepMemoryFlat();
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

}  // namespace

void TstMainWindow::addAndDelete() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::INodePlugin* text_plugin = plugins.Find(3, 2);
    QVERIFY(text_plugin);
    VMainWindow window(&plugins);
    Vl::VNode* screen = plugins.Find(1, 0)->Create();
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    window.AddScreen(screen);
    window.Select(screen);
    window.AddProgram();
    QCOMPARE(screen->children().size(), 1);
    Vl::VNode* program = screen->children().first();
    window.AddArea(text_plugin);
    window.AddArea(text_plugin);
    QCOMPARE(program->children().size(), 2);
    Vl::VNode* area = program->children().last();
    QCOMPARE(window.tree()->topLevelItem(0)->child(0)->childCount(), 2);
    // The canvas shows the selected area's program at the screen's size.
    auto* canvas = window.findChild<QScrollArea*>("canvas_area")->widget();
    QVERIFY(canvas);
    QCOMPARE(canvas->size(), QSize(128, 64));
    // The program's background and the two areas.
    QCOMPARE(canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 3);

    // A new screen size reaches the areas through their plug-in.
    area->SetAttribute("X", 100);
    area->SetAttribute("Width", 28);
    window.ResizeScreen(screen, QSize(64, 32));
    QCOMPARE(screen->GetAttribute("width"), QStringLiteral("64"));
    QCOMPARE(area->GetAttribute("X"), QStringLiteral("50"));
    QCOMPARE(area->GetAttribute("Width"), QStringLiteral("14"));
    QCOMPARE(window.findChild<QScrollArea*>("canvas_area")->widget()->size(), QSize(64, 32));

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
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::INodePlugin* text_plugin = plugins.Find(3, 2);
    Vl::INodePlugin* clock_plugin = plugins.Find(3, 3);
    QVERIFY(text_plugin && clock_plugin);
    VMainWindow window(&plugins);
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
    QWidget* canvas = window.findChild<QScrollArea*>("canvas_area")->widget();
    QVERIFY(canvas);
    QList<QRect> placed;
    for (QWidget* preview : canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
        placed << preview->geometry();
    QVERIFY2(placed.contains(QRect(8, 4, 100, 40)), qPrintable(QTest::toString(placed.size())));
    QVERIFY(placed.contains(QRect(128, 0, 64, 64)));
    QCOMPARE(clock->GetAttribute("x"), QStringLiteral("128"));
    QCOMPARE(clock->GetAttribute("width"), QStringLiteral("64"));
    QCOMPARE(text->GetAttribute("X"), QStringLiteral("8"));
}

// The spreadsheet plug-in is one of the Add Area entries; its area gets
// its panel in the dock and its preview on the canvas.
void TstMainWindow::sheetAreaIsListed() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    Vl::INodePlugin* sheet_plugin = plugins.Find(3, 8);
    QVERIFY(sheet_plugin);
    VMainWindow window(&plugins);
    QMenu* areas = nullptr;
    for (QMenu* menu : window.menuBar()->findChildren<QMenu*>())
        areas = menu->title() == QLatin1String("Add &Area") ? menu : areas;
    QVERIFY(areas);
    QStringList entries;
    for (QAction* action : areas->actions())
        entries << action->text();
    QVERIFY2(entries.contains(QStringLiteral("Excel")), qPrintable(entries.join(',')));

    Vl::VNode* screen = plugins.Find(1, 0)->Create();
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    window.AddScreen(screen);
    window.Select(screen);
    window.AddProgram();
    window.AddArea(sheet_plugin);
    Vl::VNode* area = screen->children().first()->children().first();
    QCOMPARE(area->type(), 8);
    QWidget* panel = window.findChild<QWidget*>("panel_dock")->findChild<QWidget*>("ExcelControlwidget");
    QVERIFY(panel && panel->isVisibleTo(&window));
    area->SetAttribute("x", 20);
    window.Select(screen->children().first());
    QWidget* canvas = window.findChild<QScrollArea*>("canvas_area")->widget();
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
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins);
    Vl::VNode* screen = plugins.Find(1, 0)->Create();
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    window.AddScreen(screen);
    window.Select(screen);
    window.AddProgram();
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
    QVERIFY2(after - before < 6 * 1024, qPrintable(QStringLiteral("grew by %1 kB").arg(after - before)));
}

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
