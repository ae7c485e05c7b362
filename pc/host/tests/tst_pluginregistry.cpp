// The editor's plug-in registry over real plug-in files: the build's PC
// plug-ins are all taken, and card plug-ins dropped among them are refused
// before any of their code runs.
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <QPointer>
#include <QWidget>

#include "pluginregistry.h"
#include "vdevicedirectory.h"
#include "vl/wire/search.h"
#include "vnode.h"
#include "vsearchpools.h"

class TstPluginRegistry : public QObject {
    Q_OBJECT

private slots:
    void takesTheEditorPlugins();
    void cardPluginsRefusedBeforeLoading();
    void otherInterfaceVersionsRefusedBeforeLoading_data();
    void otherInterfaceVersionsRefusedBeforeLoading();
    void startedAndShutDownOnce();
    void panelsGoAtShutdown();
    void hostNamesTheCardsTheSearchHeard();
};

void TstPluginRegistry::takesTheEditorPlugins() {
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (auto kind : {qMakePair(1, 0), qMakePair(2, 0), qMakePair(3, 2), qMakePair(3, 3)}) {
        Vl::IPcNodePlugin* plugin = plugins.Find(kind.first, kind.second);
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

// A plug-in built against another table of the PC interface would be called
// through the wrong one: its metadata gives it away, and it is never loaded.
void TstPluginRegistry::otherInterfaceVersionsRefusedBeforeLoading_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("reason");
    QTest::newRow("version 1") << VL_TEST_PLUGIN_V1
                               << QStringLiteral(
                                      "built for PC plug-in interface version 1; this editor takes "
                                      "version %1")
                                      .arg(Vl::kPcNodePluginVersion);
    QTest::newRow("before versions")
        << VL_TEST_PLUGIN_UNVERSIONED
        << QStringLiteral(
               "built for the PC plug-in interface before it had a version; this editor takes "
               "version %1")
               .arg(Vl::kPcNodePluginVersion);
}

void TstPluginRegistry::otherInterfaceVersionsRefusedBeforeLoading() {
    QFETCH(QString, file);
    QFETCH(QString, reason);
    QTemporaryDir folder;
    QVERIFY(QFile::copy(file, folder.filePath("liba_old.so")));
    QVERIFY(QFile::copy(VL_TEST_PLUGIN, folder.filePath("libb_new.so")));

    QTest::ignoreMessage(QtDebugMsg, qPrintable("Load [liba_old.so] failse at[" + reason + "]"));
    VPluginRegistry plugins;
    QCOMPARE(plugins.Load(folder.path()), 1);
    QVERIFY(!QPluginLoader(folder.filePath("liba_old.so")).isLoaded());
    QCOMPARE(plugins.errors(), QStringList(folder.filePath("liba_old.so") + ": " + reason));
    QCOMPARE(plugins.records().size(), 2);
    QCOMPARE(plugins.records()[0].form, Vl::VPluginForm::Pc);
    QCOMPARE(plugins.records()[0].error, reason);
    QVERIFY(!plugins.records()[0].inUse());
    // The current build of the same plug-in serves its kind.
    QVERIFY(plugins.records()[1].inUse());
    QVERIFY(plugins.Find(3, 7));
}

namespace {

// Records what the registry tells it in a log shared by several.
class Recorder : public QObject, public Vl::IPcNodePlugin {
public:
    Recorder(int type, QStringList* log) : type_(type), log_(log) {}
    Vl::VLevel level() override { return Vl::EN_Area; }
    int type() override { return type_; }
    QWidget* ShowWidget(Vl::VNode*) override { return nullptr; }
    QString name() override { return QString::number(type_); }
    QIcon icon() override { return QIcon(); }
    Vl::VNode* Create() override { return new Vl::VNode(Vl::EN_Area, type_); }
    QWidget* ControlWidget(Vl::VNode*) override { return nullptr; }
    Vl::VGenerated Generator(Vl::VNode*, QString, QList<QHash<QString, QString>*>*) override { return {}; }
    void Start(Vl::IEditorHost* host) override {
        host_ = host;
        *log_ << QStringLiteral("start %1").arg(type_);
    }
    void Shutdown() override { *log_ << QStringLiteral("shutdown %1").arg(type_); }
    Vl::IEditorHost* host_ = nullptr;

private:
    int type_;
    QStringList* log_;
};

}  // namespace

// Plug-ins are started with the registry's host as they are taken, and shut
// down once, the last taken first, when the host closes.
void TstPluginRegistry::startedAndShutDownOnce() {
    QStringList log;
    Recorder first(91, &log), second(92, &log);
    {
        VPluginRegistry plugins;
        plugins.Add(&first);
        plugins.Add(&second);
        QCOMPARE(first.host_, plugins.host());
        QCOMPARE(second.host_, plugins.host());
        QCOMPARE(log, QStringList({"start 91", "start 92"}));
        plugins.Shutdown();
        QCOMPARE(log, QStringList({"start 91", "start 92", "shutdown 92", "shutdown 91"}));
    }
    QCOMPARE(log.size(), 4);
    {
        // The host's end shuts them down when it was not done before.
        VPluginRegistry plugins;
        plugins.Add(&first);
    }
    QCOMPARE(log.mid(4), QStringList({"start 91", "shutdown 91"}));
}

// No panel outlives the host: each plug-in deletes its own at shutdown.
void TstPluginRegistry::panelsGoAtShutdown() {
    QTemporaryDir app;
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    VPluginRegistry plugins;
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QList<QPointer<QWidget>> panels;
    for (int level = 1; level <= 3; ++level)
        for (int type = 0; type < 10; ++type)
            if (Vl::IPcNodePlugin* plugin = plugins.Find(level, type))
                panels << plugin->ControlWidget(nullptr);
    QVERIFY(panels.size() >= 4);
    for (const QPointer<QWidget>& panel : panels)
        QVERIFY(panel);
    plugins.Shutdown();
    for (const QPointer<QWidget>& panel : panels)
        QVERIFY(!panel);
}

// The screen plug-in names bound cards through its host, which reads the
// device search's table.
void TstPluginRegistry::hostNamesTheCardsTheSearchHeard() {
    Vl::Wire::VAnswerIpAddress answer;
    answer.header = Vl::Wire::SearchHeader(uint16_t(Vl::Wire::kSearchAnswerLength));
    answer.device.setID("Z6-SIM-000001");
    answer.device.setDeviceName("Hall east");
    const std::vector<uint8_t> bytes = answer.Encode();
    VSearchPools::GetInstance()->InsertToDeviceList(reinterpret_cast<const char*>(bytes.data()));
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    QCOMPARE(plugins.host()->CardNames().value("Z6-SIM-000001"), QStringLiteral("Hall east"));
}

QTEST_MAIN(TstPluginRegistry)
#include "tst_pluginregistry.moc"
