/*
 * Tests the plug-in manager against real folders: each test fills a temporary folder with copies
 * of small test plug-ins, builds a manager on it and looks at what was logged and which plug-in
 * answers for a level and type. ServedBy() identifies a plug-in by the object name of the widget
 * it makes. The singleton is tested in the last slot, since its folder is fixed by the first call
 * of instance().
 */
#include "capture.h"
#include "vnode.h"
#include "vpluginmanager.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

using Vl::VPluginManager;

namespace {

// Fills a folder from "destination=source" entries: source is a test
// plug-in's target name, or "text" for a small text file.
bool FillFolder(const QString& folder, const QStringList& files) {
    for (const QString& entry : files) {
        const QString dest = folder + "/" + entry.section('=', 0, 0);
        // Takes all that follows the first "=", so "libclock.so=tp_clock" copies the plug-in
        // tp_clock to the name libclock.so.
        const QString source = entry.section('=', 1);
        if (source == "text") {
            QFile f(dest);
            if (!f.open(QIODevice::WriteOnly) || f.write("not a library\n") < 0)
                return false;
        } else if (!QFile::copy(QStringLiteral(VL_TEST_PLUGIN_DIR "/lib%1.so").arg(source), dest)) {
            // QFile::copy() does not overwrite, so naming one destination twice fails here too.
            return false;
        }
    }
    return true;
}

// The name of the test plug-in that serves (level, type), empty when none.
QString ServedBy(const VPluginManager& manager, int level, int type) {
    Vl::VNode node(Vl::VLevel(level), type);
    // The widget has no parent, so the caller has to delete it.
    std::unique_ptr<QWidget> widget(manager.GetShowWidget(&node));
    return widget ? widget->objectName() : QString();
}

}  // namespace

// Each test builds its own manager on its own folder, except for the last one, which uses the
// shared instance.
class TestPluginManager : public QObject {
    Q_OBJECT

private slots:
    void pluginFolder_data();
    void pluginFolder();
    void firstOfTwinsWins();
    void showWidget();
    void instanceUsesConfiguredFolder();
};

void TestPluginManager::pluginFolder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("lookups");  // "level/type=plug-in", nothing after "=" for none
    QTest::addColumn<QStringList>("logged");  // lines between the first and the last; "...[" matches a prefix

    // Nothing is loaded, so lookups at several levels all come back empty and no line stands
    // between the first and the last.
    QTest::newRow("empty folder") << QStringList{} << QStringList{"3/3=", "3/1=", "1/0=", "2/0="}
                                  << QStringList{};
    QTest::newRow("two kinds") << QStringList{"libclock.so=tp_clock", "libpicture.so=tp_picture"}
                               << QStringList{"3/3=tp_clock", "3/1=tp_picture", "3/2=", "2/3="}
                               << QStringList{"Load [libclock.so]", "Load [libpicture.so]"};
    QTest::newRow("text file") << QStringList{"notes.txt=text", "libclock.so=tp_clock"}
                               << QStringList{"3/3=tp_clock"}
                               << QStringList{"Load [notes.txt] failse at[not a plug-in library file]",
                                              "Load [libclock.so]"};
    // The name passes the library check, so the failure comes from the loader. Its wording is the
    // system's, hence the expected line stops at "[" and is matched as a prefix.
    QTest::newRow("text file named as a library")
        << QStringList{"libfake.so=text", "libclock.so=tp_clock"} << QStringList{"3/3=tp_clock"}
        << QStringList{"Load [libfake.so] failse at[", "Load [libclock.so]"};
    // This library loads and is logged like the others, yet serves nothing because its root object
    // does not answer the interface.
    QTest::newRow("plug-in without the identifier")
        << QStringList{"libother.so=tp_other", "libpicture.so=tp_picture"}
        << QStringList{"3/1=tp_picture", "3/3="} << QStringList{"Load [libother.so]", "Load [libpicture.so]"};
    QTest::newRow("hidden file") << QStringList{".libclock.so=tp_clock"} << QStringList{"3/3="}
                                 << QStringList{};
}

void TestPluginManager::pluginFolder() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, logged);
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), files));

    // Has to exist before the manager, whose constructor writes the lines under test.
    MessageCapture messages;
    VPluginManager manager(folder.path());
    QStringList lines = messages.messages();
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.takeFirst(), QStringLiteral("begin to load plugins"));
    QCOMPARE(lines.takeLast(), QStringLiteral("Load finish"));
    // Together with the search below, which wants exactly one match for each expected line, this
    // rules out extra lines. The order is not compared, as the folder lists its files in no fixed
    // order.
    QCOMPARE(lines.size(), logged.size());
    for (const QString& expected : logged) {
        const bool prefix = expected.endsWith('[');
        const int found = int(std::count_if(lines.begin(), lines.end(), [&](const QString& l) {
            return prefix ? l.startsWith(expected) : l == expected;
        }));
        QVERIFY2(found == 1, qPrintable(expected + " in\n" + lines.join('\n')));
    }

    for (const QString& lookup : lookups) {
        // "3/1=tp_picture" splits into level 3, type 1 and the expected name tp_picture; "3/3="
        // leaves the name empty, meaning that no plug-in serves that kind.
        const int level = lookup.section('/', 0, 0).toInt();
        const int type = lookup.section('/', 1).section('=', 0, 0).toInt();
        const QString expected = lookup.section('=', 1);
        QCOMPARE(ServedBy(manager, level, type), expected);
        QCOMPARE(manager.HavePlugin(Vl::VLevel(level), type), !expected.isEmpty());
        QCOMPARE(manager.GetPlugin(Vl::VLevel(level), type) != nullptr, !expected.isEmpty());
    }
}

// Two plug-ins of one kind: the one the folder lists first serves it.
void TestPluginManager::firstOfTwinsWins() {
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"liba.so=tp_clock", "libb.so=tp_clock_twin"}));
    // Reads the folder with the same filter and sorting as the manager, so the first name here is
    // also the first one it loads. Neither twin can be expected by name, because the order depends
    // on the file system.
    const QStringList listed = QDir(folder.path()).entryList(QDir::Files, QDir::Unsorted);
    QCOMPARE(listed.size(), 2);
    const QString first = listed.first() == "liba.so" ? "tp_clock" : "tp_clock_twin";

    MessageCapture messages;
    VPluginManager manager(folder.path());
    // Both twins are loaded; the choice between them falls at lookup.
    QVERIFY(messages.contains("Load [liba.so]"));
    QVERIFY(messages.contains("Load [libb.so]"));
    QCOMPARE(ServedBy(manager, 3, 3), first);
}

void TestPluginManager::showWidget() {
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"libclock.so=tp_clock"}));
    VPluginManager manager(folder.path());

    Vl::VNode clock(Vl::EN_Area, 3);
    std::unique_ptr<QWidget> widget(manager.GetShowWidget(&clock));
    QVERIFY(widget);
    QVERIFY(!widget->parent());
    // The test plug-in puts the node's id on its widget, which shows that the manager handed over
    // this very node.
    QCOMPARE(widget->property("node_id").toInt(), clock.id());

    // No plug-in for the kind: no widget, and nothing is loaded.
    Vl::VNode picture(Vl::EN_Area, 1);
    // Started after the manager was built, so the lines of loading are not in it and any message
    // would come from the two lookups.
    MessageCapture messages;
    QVERIFY(!manager.GetShowWidget(&picture));
    QVERIFY(!manager.GetShowWidget(nullptr));
    QVERIFY(messages.messages().isEmpty());
}

void TestPluginManager::instanceUsesConfiguredFolder() {
    // A value inherited from the environment would hide the default folder tested next.
    qunsetenv("VL_DEVICE_PLUGIN_DIR");
    QCOMPARE(VPluginManager::PluginDir(), QCoreApplication::applicationDirPath() + "/plugins");

    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"libclock.so=tp_clock"}));
    // Must be set before the first call of instance() in this process, which reads the folder and
    // keeps its plug-ins from then on.
    qputenv("VL_DEVICE_PLUGIN_DIR", QFile::encodeName(folder.path()));
    QCOMPARE(VPluginManager::PluginDir(), folder.path());
    QVERIFY(VPluginManager::instance()->HavePlugin(Vl::EN_Area, 3));
    QVERIFY(!VPluginManager::instance()->HavePlugin(Vl::EN_Area, 1));
    QCOMPARE(VPluginManager::instance(), VPluginManager::instance());
}

// The plug-ins make real widgets, so the test needs a full application object and not just a core
// one.
QTEST_MAIN(TestPluginManager)
#include "tst_pluginmanager.moc"
