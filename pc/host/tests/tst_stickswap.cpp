// Export to USB Stick cut while the new program takes the earlier one's
// place on the stick: the editor (this program in a window of its own) is
// stopped at each step of that, and killed there, or the stick turns
// read-only or is pulled out before the step is made. The stick must then
// hold a whole program a card takes, the earlier one or the new, or (only
// between the two renames of a file system that cannot exchange names) be
// put right by the next editor that sweeps: a second editor's save, and a
// start. The card's own check of a screen file judges what a card takes.
// Where the stick has no room for both and the earlier one went first, an
// editor stopped by a signal says so as it ends.
#include <QAction>
#include <QApplication>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <stdio.h>

#include <memory>

#include "childeditor.h"
#include "leftoversweep.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "serverkit.h"
#include "smallfs.h"
#include "stoppedatrename.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vl/card/screencheck.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

using Files = QMap<QString, QByteArray>;
using Call = VlTest::StoppedAtRename::Call;

// The card's files in its stick folder, which every export keeps.
const Files kCardsOwn{{"vorel/setting.ss", "settings"},
                      {"vorel/luminance_file", "<brightness/>"},
                      {"vorel/tips/UpgradeFails.png", "tip"}};

}  // namespace

class TstStickSwap : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cutAtEachStep_data();
    void cutAtEachStep();
    void killedAtEveryCall_data();
    void killedAtEveryCall();
    void stoppedOnceTheEarlierWent();

private:
    // A 192 x 64 screen `name` for the card model "Z6", a program and a
    // text area, written to path.
    bool WriteProject(const QString& path, const QString& name);
    // What the card takes from the stick: its stick folder's files, when
    // its check of the screen file plays them (for this card's model, with
    // the flag that copies them); none otherwise.
    static Files CardTakes(const QString& stick);
    // Exports the project onto stick in this process's window.
    void Export(const QString& project, const QString& stick);
    // A window of this process as the second editor; once its start's
    // sweep has ended.
    std::unique_ptr<VMainWindow> Editor(const QString& project);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    VlTest::SmallFs fs_;
    QString earlier_project_, new_project_;
    Files earlier_, new_;  // what the card takes from a stick of each export
    QString picked_;
};

void TstStickSwap::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", QFile::encodeName(dir_.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(dir_.filePath("config")));
    QDir().mkpath(dir_.filePath("app"));
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        if (request.kind == Vl::VDialogs::Request::kMessage)
            qWarning("message: %s", qUtf8Printable(request.text));
        Vl::VDialogs::Answer answer;
        answer.path = picked_;
        answer.button = request.buttons & QMessageBox::Ok ? QMessageBox::Ok : QMessageBox::Yes;
        return answer;
    });
    Vl::VAppConfig::instance();
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(Vl::EN_Area, 2));
    earlier_project_ = dir_.filePath("projects/earlier.qvx");
    new_project_ = dir_.filePath("projects/new.qvx");
    QVERIFY(WriteProject(earlier_project_, "Earlier"));
    QVERIFY(WriteProject(new_project_, "Newer"));
    // What each export puts on a stick that holds the card's own files.
    for (const auto& made : {qMakePair(earlier_project_, &earlier_), qMakePair(new_project_, &new_)}) {
        const QString stick = dir_.filePath("reference-" + QFileInfo(made.first).baseName());
        for (auto it = kCardsOwn.cbegin(); it != kCardsOwn.cend(); ++it)
            QVERIFY(VlTest::writeFile(stick + "/" + it.key(), it.value()));
        Export(made.first, stick);
        *made.second = CardTakes(stick);
        QVERIFY2(
            made.second->value("vorel/config.qvx").contains(made.first == new_project_ ? "Newer" : "Earlier"),
            qPrintable(made.first));
    }
}

void TstStickSwap::cleanup() { fs_.Unmount(); }

bool TstStickSwap::WriteProject(const QString& path, const QString& name) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(Vl::EN_Screen, 0)->Create());
    screen->SetAttribute("name", name, false);
    screen->SetAttribute("DeviceModel", "Z6", false);
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(Vl::EN_Program, 0)->Create();
    screen->AddChild(program);
    program->AddChild(plugins_.Find(Vl::EN_Area, 2)->Create());
    return QDir().mkpath(QFileInfo(path).path()) && Vl::VXmlDataAccess().Write(screen.get(), path);
}

Files TstStickSwap::CardTakes(const QString& stick) {
    const QString folder = stick + "/vorel";
    const Vl::Card::VScreenVerdict verdict =
        Vl::Card::CheckScreenFile(QFile::encodeName(folder).toStdString());
    if (!verdict.playable() || verdict.model != "Z6" || !QFileInfo::exists(folder + "/tips/OfflinePlay.flag"))
        return {};
    Files files;
    const Files all = FolderContents(folder);
    for (auto it = all.cbegin(); it != all.cend(); ++it)
        files.insert("vorel/" + it.key(), it.value());
    return files;
}

void TstStickSwap::Export(const QString& project, const QString& stick) {
    VMainWindow window(&plugins_, &directory_);
    QVERIFY(window.OpenFile(project));
    picked_ = stick;
    window.findChild<QAction*>("export_usb_action")->trigger();
    QVERIFY2(QFileInfo::exists(stick + "/vorel/config.qvx"), qPrintable(stick));
}

std::unique_ptr<VMainWindow> TstStickSwap::Editor(const QString& project) {
    std::unique_ptr<VMainWindow> window(new VMainWindow(&plugins_, &directory_));
    QSignalSpy swept(window->leftovers(), &VLeftoverSweep::Swept);
    window->OpenFile(project);
    // The sweep's thread may have ended while the file opened.
    if (swept.isEmpty())
        swept.wait(30000);
    return window;
}

void TstStickSwap::cutAtEachStep_data() {
    QTest::addColumn<bool>("exchange");  // whether the stick's file system exchanges names
    QTest::addColumn<QString>("step");   // the call the editor is stopped at
    QTest::addColumn<QString>("event");  // what happens there
    QTest::addColumn<bool>("newer");     // whether the new program is in place once all is settled
    const QList<QPair<bool, QStringList>> roads{{true, {"exchange", "removal"}},
                                                {false, {"set aside", "put in", "removal"}}};
    for (const auto& road : roads)
        for (const QString& step : road.second)
            for (const char* event : {"killed", "read-only", "pulled out"})
                QTest::newRow(qPrintable(
                    QStringLiteral("%1, %2, %3").arg(road.first ? "exchange" : "two renames", step, event)))
                    << road.first << step << event << (step == "removal");
}

// A stick that holds the earlier export and the card's own files gets the
// new one, and the editor is stopped just before a step of putting it in
// place. After the cut, after the second editor's save and after a start,
// the card takes one whole program from the stick, the card's own files
// with it; nothing else is left on the stick once it is settled.
void TstStickSwap::cutAtEachStep() {
    QFETCH(bool, exchange);
    QFETCH(QString, step);
    QFETCH(QString, event);
    QFETCH(bool, newer);
    const QString media =
        dir_.filePath(QStringLiteral("media-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    const QString stick =
        dir_.filePath(QStringLiteral("stick-%1").arg(QTest::currentDataTag()).replace(' ', '_'));
    QString why;
    if (!fs_.Mount(media, 8 << 20, &why))
        QSKIP(qPrintable(why));
    QVERIFY(fs_.ShowAt(stick));
    for (auto it = earlier_.cbegin(); it != earlier_.cend(); ++it)
        QVERIFY(VlTest::writeFile(stick + "/" + it.key(), it.value()));
    QCOMPARE(CardTakes(stick), earlier_);

    const QString folder = stick + "/vorel";
    bool swapped = false;
    const auto wanted = [&](const Call& call) {
        if (call.path == folder && (call.kind == Call::kExchange || call.kind == Call::kRename))
            swapped = swapped || (call.kind == Call::kExchange) == exchange;
        if (step == "exchange")
            return call.kind == Call::kExchange && call.path == folder;
        if (step == "set aside")
            return call.kind == Call::kRename && call.from == folder;
        if (step == "put in")
            return call.kind == Call::kRename && call.path == folder;
        return swapped && call.kind == Call::kUnlink && call.path.startsWith(stick + "/vorel.vltmp-");
    };
    VlTest::StoppedAtRename editor;
    VlTest::StoppedAtRename::Options options;
    options.no_exchange = !exchange;
    const QString errors = media + ".errors";
    options.error_output = errors;
    QVERIFY2(editor.Start(QCoreApplication::applicationFilePath(),
                          {"--editor", "export_usb_action", new_project_, stick}, wanted, &why, options),
             qPrintable(why));
    // The second editor, started while the first is at work.
    std::unique_ptr<VMainWindow> second = Editor(earlier_project_);

    const bool between = step == "put in";  // the earlier one is set aside, the new one not in
    if (event == "killed") {
        editor.Kill();
    } else {
        QVERIFY(event == "read-only" ? fs_.ReadOnly() : fs_.Pull());
        QCOMPARE(editor.RunToEnd(), 0);
        QVERIFY(event == "read-only" ? fs_.ReadWrite() : fs_.Plug());
        const QByteArray said = VlTest::readFile(errors);
        QCOMPARE(said.contains("is not exported"), !newer);
        // Stranded between the renames, the message says so.
        QCOMPARE(said.contains("a card takes neither"), between);
    }
    if (between) {
        // The one moment without a program: the earlier one lies aside.
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QCOMPARE(CardTakes(stick), newer ? new_ : earlier_);
    }

    const Files settled = newer ? new_ : earlier_;
    QSignalSpy swept(second->leftovers(), &VLeftoverSweep::Swept);
    second->findChild<QAction*>("save_action")->trigger();
    // Swept comes from the sweep's thread, perhaps before the wait begins.
    QVERIFY(!swept.isEmpty() || swept.wait(30000));
    QCOMPARE(CardTakes(stick), settled);
    QCOMPARE(EntryNames(stick), QStringList{"vorel"});
    second.reset();

    Editor(earlier_project_);
    QCOMPARE(CardTakes(stick), settled);
    QCOMPARE(EntryNames(stick), QStringList{"vorel"});
}

void TstStickSwap::killedAtEveryCall_data() {
    QTest::addColumn<bool>("exchange");  // whether the stick's file system exchanges names
    QTest::newRow("exchange") << true;
    QTest::newRow("two renames") << false;
}

// Whatever the way the new program takes the earlier one's place, the
// editor is killed before each call that renames or removes anything on the
// stick, one run a call, until an export runs to its end. After each kill
// the card takes a whole program (only between two renames may vorel/ be
// missing), and after the second editor's save and a start it takes the
// same one or, where none was whole, the earlier; nothing else is left.
void TstStickSwap::killedAtEveryCall() {
    QFETCH(bool, exchange);
    const QString stick =
        dir_.filePath(QStringLiteral("stick-every-%1").arg(QTest::currentDataTag())).replace(' ', '_');
    const QString folder = stick + "/vorel";
    for (int at = 1;; ++at) {
        const QString tag = QStringLiteral("call %1").arg(at);
        QString why;
        if (!fs_.Mount(stick, 8 << 20, &why))
            QSKIP(qPrintable(why));
        for (auto it = earlier_.cbegin(); it != earlier_.cend(); ++it)
            QVERIFY(VlTest::writeFile(stick + "/" + it.key(), it.value()));
        int seen = 0;
        Call stopped;
        const auto wanted = [&](const Call& call) {
            if (call.kind == Call::kWrite ||
                (!call.path.startsWith(stick + "/") && !call.from.startsWith(stick + "/")))
                return false;
            stopped = call;
            return ++seen == at;
        };
        VlTest::StoppedAtRename editor;
        VlTest::StoppedAtRename::Options options;
        options.no_exchange = !exchange;
        options.error_output = stick + ".errors";
        if (!editor.Start(QCoreApplication::applicationFilePath(),
                          {"--editor", "export_usb_action", new_project_, stick}, wanted, &why, options)) {
            // Past its last call on the stick: the export ran to its end.
            QVERIFY2(why.contains("ended (0)"), qPrintable(tag + ": " + why));
            QVERIFY2(at > 2, qPrintable(tag));
            QCOMPARE(CardTakes(stick), new_);
            QCOMPARE(EntryNames(stick), QStringList{"vorel"});
            break;
        }
        std::unique_ptr<VMainWindow> second = Editor(earlier_project_);
        editor.Kill();
        const Files cut = CardTakes(stick);
        const QString seen_at = tag + ", before " + stopped.from + " -> " + stopped.path;
        // Set aside, not yet replaced: the one moment without vorel/.
        const bool between = !exchange && !QFileInfo::exists(folder);
        QVERIFY2(cut == earlier_ || cut == new_ || between, qPrintable(seen_at));
        const Files settled = cut == new_ ? new_ : earlier_;

        QSignalSpy swept(second->leftovers(), &VLeftoverSweep::Swept);
        second->findChild<QAction*>("save_action")->trigger();
        QVERIFY(!swept.isEmpty() || swept.wait(30000));
        QVERIFY2(CardTakes(stick) == settled, qPrintable(seen_at + ", after a save"));
        QVERIFY2(EntryNames(stick) == QStringList{"vorel"},
                 qPrintable(seen_at + ": " + EntryNames(stick).join(' ')));
        second.reset();

        Editor(earlier_project_);
        QVERIFY2(CardTakes(stick) == settled, qPrintable(seen_at + ", after a start"));
        QVERIFY2(EntryNames(stick) == QStringList{"vorel"}, qPrintable(seen_at));
        fs_.Unmount();
    }
}

// A full stick whose earlier program is large: the new one fits only once
// that has gone. The editor, stopped by SIGTERM as it copies the new one,
// says on its error output that the earlier one was removed.
void TstStickSwap::stoppedOnceTheEarlierWent() {
    const QString stick = dir_.filePath("stick-stopped");
    QString why;
    if (!fs_.Mount(stick, 4 << 20, &why))
        QSKIP(qPrintable(why));
    for (auto it = earlier_.cbegin(); it != earlier_.cend(); ++it)
        QVERIFY(VlTest::writeFile(stick + "/" + it.key(), it.value()));
    QVERIFY(VlTest::writeFile(stick + "/vorel/sub/earlier-pages.png", QByteArray(1 << 20, 'p')));
    QVERIFY(fs_.Fill());

    const QString folder = stick + "/vorel";
    VlTest::StoppedAtRename editor;
    VlTest::StoppedAtRename::Options options;
    options.error_output = dir_.filePath("stopped.errors");
    QVERIFY2(
        editor.Start(
            QCoreApplication::applicationFilePath(), {"--editor", "export_usb_action", new_project_, stick},
            [&](const Call& call) {
                return call.kind == Call::kRename && call.path.startsWith(folder + "/");
            },
            &why, options),
        qPrintable(why));
    QVERIFY(!QFileInfo::exists(folder + "/config.qvx"));
    // The copy waits while the window takes the signal.
    QCOMPARE(::kill(editor.pid(), SIGTERM), 0);
    QVERIFY(editor.RunOthersUntil(
        [&] { return VlTest::readFile(options.error_output).contains("stopped by"); }, 30000));
    QCOMPARE(editor.RunToEnd(), 128 + SIGTERM);
    const QByteArray said = VlTest::readFile(options.error_output);
    QVERIFY2(said.contains("vleditor: " + QFile::encodeName(stick) +
                           ": The stick had no room for this program "
                           "beside its earlier one, which was removed first"),
             said.constData());
}

int main(int argc, char** argv) {
    if (WindowTest::ChildEditorAsked(argc, argv))
        return WindowTest::RunChildEditor(argc, argv);
    QApplication app(argc, argv);
    TstStickSwap test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_stickswap.moc"
