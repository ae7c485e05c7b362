// The editor's plug-in registry over real plug-in files: the build's PC
// plug-ins are all taken, and card plug-ins dropped among them are refused
// before any of their code runs.
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include "pluginregistry.h"

class TstPluginRegistry : public QObject {
    Q_OBJECT

private slots:
    void takesTheEditorPlugins();
    void cardPluginsRefusedBeforeLoading();
};

void TstPluginRegistry::takesTheEditorPlugins() {
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (auto kind : {qMakePair(1, 0), qMakePair(2, 0), qMakePair(3, 2), qMakePair(3, 3)}) {
        Vl::INodePlugin* plugin = plugins.Find(kind.first, kind.second);
        QVERIFY2(plugin, qPrintable(plugins.errors().join("\n")));
        QCOMPARE(int(plugin->level()), kind.first);
    }
}

// The card's clock shares its file name with the editor's, and the card's
// text stand-in serves the kind of the editor's text plug-in.
void TstPluginRegistry::cardPluginsRefusedBeforeLoading() {
    QTemporaryDir folder;
    QVERIFY(QFile::copy(VL_CARD_CLOCK_PLUGIN, folder.filePath("libclockzone.so")));
    QVERIFY(QFile::copy(VL_CARD_TEXT_PLUGIN, folder.filePath("libpagestandin_text.so")));
    QVERIFY(QFile::copy(VL_PC_TEXT_PLUGIN, folder.filePath("libtextzone.so")));

    // The test fails unless each of these lines is logged.
    const QStringList card_files{"libclockzone.so", "libpagestandin_text.so"};
    for (const QString& card : card_files)
        QTest::ignoreMessage(
            QtDebugMsg,
            qPrintable("Load [" + card + "] failse at[a card plug-in; this folder takes pc plug-ins]"));
    VPluginRegistry plugins;
    QCOMPARE(plugins.Load(folder.path()), 1);
    for (const QString& card : card_files)
        QVERIFY(!QPluginLoader(folder.filePath(card)).isLoaded());
    QCOMPARE(
        plugins.errors(),
        QStringList(
            {folder.filePath("libclockzone.so") + ": a card plug-in; this folder takes pc plug-ins",
             folder.filePath("libpagestandin_text.so") + ": a card plug-in; this folder takes pc plug-ins"}));
    QVERIFY(!plugins.Find(3, 3));
    QVERIFY(plugins.Find(3, 2));
    QCOMPARE(plugins.Find(3, 2)->name(), plugins.Areas().value(0)->name());

    QCOMPARE(plugins.records().size(), 3);
    QCOMPARE(plugins.records()[0].form, Vl::VPluginForm::Card);
    QCOMPARE(plugins.records()[1].form, Vl::VPluginForm::Card);
    QCOMPARE(plugins.records()[2].form, Vl::VPluginForm::Pc);
    QVERIFY(plugins.records()[2].inUse());
}

QTEST_MAIN(TstPluginRegistry)
#include "tst_pluginregistry.moc"
