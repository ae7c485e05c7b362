/*
 * Checks which files of a folder the plug-in manager loads, which it refuses and what it then
 * serves. FillFolder() copies built plug-ins into a temporary folder under chosen names, and the
 * manager goes through the folder in its constructor, so a capture has to be running before it is
 * made. The table-driven test compares three views of one run: the log, the answers by level and
 * type, and the libraries the process has really loaded. The others cover the PC form, ownership
 * of widgets and the singleton's folder.
 */
#include "capture.h"
#include "vnode.h"
#include "vpluginmanager.h"

#include <QDir>
#include <QFile>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QWidget>
#include <QtTest>

#include <memory>

using Vl::VPluginManager;

namespace {

// Fills a folder from "destination=source" entries: source is a test
// plug-in's target name, "pc clock" for the PC form of the real clock
// plug-in, or "text" for a small text file.
bool FillFolder(const QString& folder, const QStringList& files) {
    for (const QString& entry : files) {
        // "libclock.so=tp_clock" gives the destination libclock.so in the folder and the source
        // tp_clock, which is copied from the built file libtp_clock.so.
        const QString dest = folder + "/" + entry.section('=', 0, 0);
        const QString source = entry.section('=', 1);
        if (source == "text") {
            QFile f(dest);
            if (!f.open(QIODevice::WriteOnly) || f.write("not a library\n") < 0)
                return false;
        } else {
            const QString built = source == "pc clock"
                                      ? QStringLiteral(VL_PC_CLOCK_PLUGIN)
                                      : QStringLiteral(VL_TEST_PLUGIN_DIR "/lib%1.so").arg(source);
            if (!QFile::copy(built, dest))
                return false;
        }
    }
    return true;
}

// The name of the test plug-in that serves (level, type), empty when none.
QString ServedBy(const VPluginManager& manager, int level, int type) {
    // Declared before the widget, so that it is destroyed after the widget made for it. The test
    // plug-ins name their widgets after themselves, which is how the caller learns who answered.
    Vl::VNode node(Vl::VLevel(level), type);
    std::unique_ptr<QWidget> widget(manager.GetShowWidget(&node));
    return widget ? widget->objectName() : QString();
}

// Whether this process has loaded the library (loaders share one state per file).
bool IsLoaded(const QString& path) { return QPluginLoader(path).isLoaded(); }

}  // namespace

class TestPluginManager : public QObject {
    Q_OBJECT

private slots:
    void pluginFolder_data();
    void pluginFolder();
    void pcPluginRefusedBeforeLoading();
    void pcRefusesWhatDoesNotSayPc();
    void showWidget();
    // Has to be the first test to call instance(), as it sets the environment before the singleton
    // exists; the others make their own managers.
    void instanceUsesConfiguredFolder();
};

void TestPluginManager::pluginFolder_data() {
    QTest::addColumn<QStringList>("files");
    QTest::addColumn<QStringList>("lookups");  // "level/type=plug-in", nothing after "=" for none
    QTest::addColumn<QStringList>("logged");  // lines between the first and the last; "...[" matches a prefix
    QTest::addColumn<QStringList>("opened");  // files whose library code was loaded; no other was

    QTest::newRow("empty folder") << QStringList{} << QStringList{"3/3=", "3/1=", "1/0=", "2/0="}
                                  << QStringList{} << QStringList{};
    // 3/2 has the right level and 2/3 the clock's type; both stay unserved, since a lookup must
    // match in both numbers.
    QTest::newRow("two kinds") << QStringList{"libclock.so=tp_clock", "libpicture.so=tp_picture"}
                               << QStringList{"3/3=tp_clock", "3/1=tp_picture", "3/2=", "2/3="}
                               << QStringList{"Load [libclock.so]", "Load [libpicture.so]"}
                               << QStringList{"libclock.so", "libpicture.so"};
    // The log follows file names, so libclock.so comes before notes.txt although it is copied
    // second.
    QTest::newRow("text file") << QStringList{"notes.txt=text", "libclock.so=tp_clock"}
                               << QStringList{"3/3=tp_clock"}
                               << QStringList{"Load [libclock.so]",
                                              "Load [notes.txt] failse at[not a plug-in library file]"}
                               << QStringList{"libclock.so"};
    // The name passes here, so the refusal has another reason, whose wording is left open: the
    // entry ends in "[" and is matched as a prefix.
    QTest::newRow("text file named as a library")
        << QStringList{"libfake.so=text", "libclock.so=tp_clock"} << QStringList{"3/3=tp_clock"}
        << QStringList{"Load [libclock.so]", "Load [libfake.so] failse at["} << QStringList{"libclock.so"};
    // libother.so is absent from the opened files: its identifier is read from the metadata,
    // without loading the library's code.
    QTest::newRow("plug-in of another interface")
        << QStringList{"libother.so=tp_other", "libpicture.so=tp_picture"}
        << QStringList{"3/1=tp_picture", "3/3="}
        << QStringList{"Load [libother.so] failse at[not a node plug-in (identifier \"Vl.interface.Other/1.0\")]",
                       "Load [libpicture.so]"}
        << QStringList{"libpicture.so"};
    // A hidden file leaves no line at all, unlike a refused one.
    QTest::newRow("hidden file") << QStringList{".libclock.so=tp_clock"} << QStringList{"3/3="}
                                 << QStringList{} << QStringList{};
    // The card's area plug-ins from outside answer the identifier alone:
    // loaded, and asked what they serve.
    QTest::newRow("no metadata")
        << QStringList{"libclock.so=tp_clock", "libpicture.so=tp_bare_picture", "libvideo.so=tp_bare_video"}
        << QStringList{"3/3=tp_clock", "3/1=tp_bare_picture", "3/0=tp_bare_video", "3/2="}
        << QStringList{"Load [libclock.so]", "Load [libpicture.so]", "Load [libvideo.so]"}
        << QStringList{"libclock.so", "libpicture.so", "libvideo.so"};
    QTest::newRow("card form without a kind")
        << QStringList{"libnokind.so=tp_no_kind"} << QStringList{"3/1=tp_no_kind", "3/3="}
        << QStringList{"Load [libnokind.so]"} << QStringList{"libnokind.so"};
    // Its kind is known only once it is loaded; the first file still wins.
    QTest::newRow("twins, the one without metadata second")
        << QStringList{"liba.so=tp_picture", "libb.so=tp_bare_picture"} << QStringList{"3/1=tp_picture"}
        << QStringList{"Load [liba.so]",
                       "Load [libb.so] failse at[level 3 type 1 is served by liba.so already]"}
        << QStringList{"liba.so", "libb.so"};
    // Here the second file states its kind in its metadata, so it is refused unopened; in the row
    // above it had to be loaded before its kind was known.
    QTest::newRow("twins, the one without metadata first")
        << QStringList{"liba.so=tp_bare_picture", "libb.so=tp_picture"} << QStringList{"3/1=tp_bare_picture"}
        << QStringList{"Load [liba.so]",
                       "Load [libb.so] failse at[level 3 type 1 is served by liba.so already]"}
        << QStringList{"liba.so"};
    // An unknown form is refused unopened, while a plug-in with no metadata of this sort is loaded
    // and asked.
    QTest::newRow("form of neither side")
        << QStringList{"libodd.so=tp_odd_form"} << QStringList{"3/1="}
        << QStringList{"Load [libodd.so] failse at[no form and kind in its metadata]"} << QStringList{};
    // The mismatch shows only after loading, so the file counts as opened, yet neither the kind it
    // serves nor the one it states is available.
    QTest::newRow("metadata names another kind")
        << QStringList{"libwrong.so=tp_wrong_kind"} << QStringList{"3/1=", "3/2="}
        << QStringList{"Load [libwrong.so] failse at[serves level 3 type 1, its metadata says level 3 type 2]"}
        << QStringList{"libwrong.so"};
    // Of two plug-ins for one kind the first by file name serves it, whichever
    // plug-in that is; the other is never loaded.
    QTest::newRow("twins, clock first")
        << QStringList{"libb.so=tp_clock_twin", "liba.so=tp_clock"} << QStringList{"3/3=tp_clock"}
        << QStringList{"Load [liba.so]",
                       "Load [libb.so] failse at[level 3 type 3 is served by liba.so already]"}
        << QStringList{"liba.so"};
    // The contents are swapped between the names. The row above copies libb.so first, which rules
    // out the order of copying too.
    QTest::newRow("twins, twin first")
        << QStringList{"liba.so=tp_clock_twin", "libb.so=tp_clock"} << QStringList{"3/3=tp_clock_twin"}
        << QStringList{"Load [liba.so]",
                       "Load [libb.so] failse at[level 3 type 3 is served by liba.so already]"}
        << QStringList{"liba.so"};
}

void TestPluginManager::pluginFolder() {
    QFETCH(QStringList, files);
    QFETCH(QStringList, lookups);
    QFETCH(QStringList, logged);
    QFETCH(QStringList, opened);
    // A new folder for each row: the rows reuse names such as libclock.so, and the loaded state
    // belongs to the path.
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), files));

    MessageCapture messages;
    VPluginManager manager(folder.path());
    QStringList lines = messages.messages();
    // takeFirst() and takeLast() must not run on an empty list.
    QVERIFY(lines.size() >= 2);
    QCOMPARE(lines.takeFirst(), QStringLiteral("begin to load plugins"));
    QCOMPARE(lines.takeLast(), QStringLiteral("Load finish"));
    // In file name order.
    QCOMPARE(lines.size(), logged.size());
    for (int i = 0; i < logged.size(); ++i) {
        const bool prefix = logged[i].endsWith('[');
        QVERIFY2(prefix ? lines[i].startsWith(logged[i]) : lines[i] == logged[i],
                 qPrintable(logged[i] + " in\n" + lines.join('\n')));
    }

    for (const QString& lookup : lookups) {
        // "3/3=tp_clock" gives level 3, type 3 and the name tp_clock. "3/2=" gives an empty name,
        // and then the widget lookup, HavePlugin() and GetPlugin() must all say there is none.
        const int level = lookup.section('/', 0, 0).toInt();
        const int type = lookup.section('/', 1).section('=', 0, 0).toInt();
        const QString expected = lookup.section('=', 1);
        QCOMPARE(ServedBy(manager, level, type), expected);
        QCOMPARE(manager.HavePlugin(Vl::VLevel(level), type), !expected.isEmpty());
        QCOMPARE(manager.GetPlugin(Vl::VLevel(level), type) != nullptr, !expected.isEmpty());
    }

    // Checked for every file and in both directions, while the manager still exists. A
    // QPluginLoader made for a path does not load it by itself.
    for (const QString& entry : files) {
        const QString name = entry.section('=', 0, 0);
        QVERIFY2(IsLoaded(folder.filePath(name)) == opened.contains(name), qPrintable(name));
    }
}

// The real clock plug-in's PC form dropped into the card's folder: its
// metadata gives it away, so its code never runs; a card plug-in next to it
// still serves.
void TestPluginManager::pcPluginRefusedBeforeLoading() {
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"libclockzone.so=pc clock", "libpicture.so=tp_picture"}));

    MessageCapture messages;
    VPluginManager manager(folder.path());
    QVERIFY2(messages.messages().contains(
                 "Load [libclockzone.so] failse at[a pc plug-in; this folder takes card plug-ins]"),
             qPrintable(messages.messages().join('\n')));
    QVERIFY(!IsLoaded(folder.filePath("libclockzone.so")));
    QVERIFY(!manager.HavePlugin(Vl::EN_Area, 3));
    QCOMPARE(ServedBy(manager, 3, 1), QStringLiteral("tp_picture"));

    // A reference into the manager. The refused file has a record too, and the order is by file
    // name: libclockzone.so comes before libpicture.so.
    const QList<Vl::VPluginRecord>& records = manager.records();
    QCOMPARE(records.size(), 2);
    const Vl::VPluginRecord& pc = records[0];
    QCOMPARE(pc.path, folder.filePath("libclockzone.so"));
    QCOMPARE(pc.form, Vl::VPluginForm::Pc);
    // The kind is known although the code never ran, as it comes from the metadata. The inner
    // parentheses keep the comma in the braces from splitting the macro's argument.
    QVERIFY(pc.kind == (Vl::VPluginKind{3, 3}));
    QCOMPARE(pc.error, QStringLiteral("a pc plug-in; this folder takes card plug-ins"));
    QVERIFY(!pc.inUse());
    const Vl::VPluginRecord& card = records[1];
    QCOMPARE(card.form, Vl::VPluginForm::Card);
    QVERIFY(card.kind == (Vl::VPluginKind{3, 1}));
    QVERIFY(card.error.isEmpty());
    QVERIFY(card.inUse());
}

// The PC host takes none of that: a plug-in that does not say it is a PC
// one may be a card one, whose interface the PC would call wrongly.
void TestPluginManager::pcRefusesWhatDoesNotSayPc() {
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"liba.so=tp_bare_picture", "libb.so=tp_no_kind"}));
    // Counts how often the loader asks a loaded plug-in for its kind. It must stay 0, so the empty
    // answer below is never used.
    int asked = 0;
    const QList<Vl::VPluginRecord> records =
        Vl::LoadNodePlugins(folder.path(), Vl::VPluginForm::Pc, [&](QObject*) {
            ++asked;
            return std::optional<Vl::VPluginKind>();
        });
    QCOMPARE(records.size(), 2);
    // The card's manager accepts both of these plug-ins, in the rows "no metadata" and "card form
    // without a kind"; here the form asked for is Pc.
    QCOMPARE(records[0].error, QStringLiteral("no form and kind in its metadata"));
    QCOMPARE(records[1].error, QStringLiteral("a card plug-in; this folder takes pc plug-ins"));
    QCOMPARE(asked, 0);
    QVERIFY(!IsLoaded(folder.filePath("liba.so")));
    QVERIFY(!IsLoaded(folder.filePath("libb.so")));
}

void TestPluginManager::showWidget() {
    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"libclock.so=tp_clock"}));
    VPluginManager manager(folder.path());

    Vl::VNode clock(Vl::EN_Area, 3);
    std::unique_ptr<QWidget> widget(manager.GetShowWidget(&clock));
    QVERIFY(widget);
    // The widget comes without a parent, so no parent will delete it and the caller has to.
    QVERIFY(!widget->parent());
    QCOMPARE(widget->property("node_id").toInt(), clock.id());

    // No plug-in for the kind: no widget, and nothing is loaded.
    Vl::VNode picture(Vl::EN_Area, 1);
    // Started after the manager has loaded its folder, so that only messages from the two lookups
    // count.
    MessageCapture messages;
    QVERIFY(!manager.GetShowWidget(&picture));
    QVERIFY(!manager.GetShowWidget(nullptr));
    QVERIFY(messages.messages().isEmpty());
}

void TestPluginManager::instanceUsesConfiguredFolder() {
    // Cleared first, so that a value from the surrounding environment cannot hide the default
    // folder next to the program.
    qunsetenv("VL_DEVICE_PLUGIN_DIR");
    QCOMPARE(VPluginManager::PluginDir(), QCoreApplication::applicationDirPath() + "/plugins");

    QTemporaryDir folder;
    QVERIFY(FillFolder(folder.path(), {"libclock.so=tp_clock"}));
    qputenv("VL_DEVICE_PLUGIN_DIR", QFile::encodeName(folder.path()));
    QCOMPARE(VPluginManager::PluginDir(), folder.path());
    QVERIFY(VPluginManager::instance()->HavePlugin(Vl::EN_Area, 3));
    QVERIFY(!VPluginManager::instance()->HavePlugin(Vl::EN_Area, 1));
    QCOMPARE(VPluginManager::instance(), VPluginManager::instance());
}

// The plug-ins make widgets, which need a full QApplication.
QTEST_MAIN(TestPluginManager)
#include "tst_pluginmanager.moc"
