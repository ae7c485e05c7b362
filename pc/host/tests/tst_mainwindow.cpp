// The editor window's tree and canvas follow the nodes it adds and deletes;
// an area is told of its deletion first.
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
};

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
    auto* canvas = window.findChild<QScrollArea*>()->widget();
    QVERIFY(canvas);
    QCOMPARE(canvas->size(), QSize(128, 64));
    QCOMPARE(canvas->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly).size(), 2);

    // A new screen size reaches the areas through their plug-in.
    area->SetAttribute("X", 100);
    area->SetAttribute("Width", 28);
    window.ResizeScreen(screen, QSize(64, 32));
    QCOMPARE(screen->GetAttribute("width"), QStringLiteral("64"));
    QCOMPARE(area->GetAttribute("X"), QStringLiteral("50"));
    QCOMPARE(area->GetAttribute("Width"), QStringLiteral("14"));
    QCOMPARE(window.findChild<QScrollArea*>()->widget()->size(), QSize(64, 32));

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

QTEST_MAIN(TstMainWindow)
#include "tst_mainwindow.moc"
