// Duplicate, export, import and the USB-stick export of the editor host,
// each judged by what a send of the result holds; the warning about what
// the card will not show, from the window and as the batch prints it.
#include <QAction>
#include <QCheckBox>
#include <QApplication>
#include <QDirIterator>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QtTest>

#include <memory>

#include "dialogtestutil.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "nodetransfer.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "sametree.h"
#include "sendcheck.h"
#include "sendprep.h"
#include "progresswatch.h"
#include "project.h"
#include "stallmeter.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vrelevance.h"
#include "vxmldataaccess.h"

namespace {

using Files = QMap<QString, QByteArray>;

// Every file below folder by its relative path, the screen file left out.
Files FolderFiles(const QString& folder) {
    Files files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString rel = QDir(folder).relativeFilePath(path);
        if (rel == QLatin1String("config.qvx"))
            continue;
        QFile f(path);
        f.open(QIODevice::ReadOnly);
        files.insert(rel, f.readAll());
    }
    return files;
}

Vl::VNode* Child(Vl::VNode* node, int i) { return node ? node->children().value(i) : nullptr; }

// The names an area's pages have in the send folder.
QStringList PageNames(const Vl::VNode* text) {
    QStringList names;
    if (const Vl::VList* list = text->GetList("EffectsList"))
        for (const auto* item : *list->items())
            names << item->value("FileName");
    return names;
}

QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TstNodeTransfer : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void duplicate_data();
    void duplicate();
    void exportImportSendsTheSame();
    void importFromLargerScreenReopens();
    void importErrors();
    void importMalformed_data();
    void importMalformed();
    void importWithoutDocuments();
    void usbStickLayout();
    void unshown_data();
    void unshown();
    void windowMenus();
    void usbExportOfLargePicture_data();
    void usbExportOfLargePicture();
    void sendWarning_data();
    void sendWarning();
    void sendWindowsCloseInAnyOrder_data();
    void sendWindowsCloseInAnyOrder();
    void sendRowsSayWhyScreenFailed();
    void cleanup();

private:
    // A 96 x 32 screen "Lobby" of one program "Main" over a background
    // picture, with a text area and a picture area; its sources lie in
    // sources/. The test owns it.
    Vl::VNode* NewScreen();
    // Runs the send preparation of screen; its folder, or empty.
    QString Prepared(Vl::VNode* screen);

    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    QTemporaryDir dir_;
    QString app_;
    QList<Vl::VNode*> screens_;
};

void TstNodeTransfer::initTestCase() {
    QVERIFY(dir_.isValid());
    app_ = dir_.path() + "/app";
    qputenv("VL_APP_DIR", app_.toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (auto kind : {qMakePair(1, 0), qMakePair(2, 0), qMakePair(3, 2), qMakePair(3, 1)})
        QVERIFY2(plugins_.Find(kind.first, kind.second), qPrintable(plugins_.errors().join("\n")));
}

void TstNodeTransfer::cleanup() {
    Vl::VDialogs::SetHandler(nullptr);
    qDeleteAll(screens_);
    screens_.clear();
    qputenv("VL_APP_DIR", app_.toLocal8Bit());
}

Vl::VNode* TstNodeTransfer::NewScreen() {
    const QString sources = dir_.path() + "/sources";
    QDir().mkpath(sources);
    QImage sky(8, 8, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    sky.save(sources + "/sky.png");
    const QStringList pictures = VlTest::WritePictures(sources);

    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    screen->SetAttribute("name", "Lobby");
    screen->SetAttribute("width", 96);
    screen->SetAttribute("height", 32);
    screen->SetAttribute("DeviceModel", "Z8");
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    program->SetAttribute("name", "Main");
    program->SetAttribute("bg_image", sources + "/sky.png");
    screen->AddChild(program);
    VlTest::HelloText(plugins_.Find(3, 2), program, QSize(64, 32));
    program->AddChild(VlTest::PictureArea("Image", pictures, "1", "41", "50", QRect(64, 0, 32, 32)));
    screens_.append(screen);
    return screen;
}

QString TstNodeTransfer::Prepared(Vl::VNode* screen) {
    VSendPreparer preparer(&plugins_, &screens_);
    preparer.set_folder_in_use([](const QString&) { return false; });
    QString folder;
    if (!preparer.Prepare(screen, &folder)) {
        qWarning("%s", qPrintable(preparer.errorString()));
        return QString();
    }
    return folder;
}

void TstNodeTransfer::duplicate_data() {
    QTest::addColumn<int>("level");  // of the node duplicated
    QTest::newRow("area") << int(Vl::EN_Area);
    QTest::newRow("program") << int(Vl::EN_Program);
}

// The copy sits right after its original and sends the same pages under
// names of its own; its document is its own, so editing one leaves the
// other.
void TstNodeTransfer::duplicate() {
    QFETCH(int, level);
    Vl::VNode* screen = NewScreen();
    Vl::VNode* program = Child(screen, 0);
    Vl::VNode* text = Child(program, 0);
    const QString document = text->GetAttribute("FileName");
    const QByteArray html = Read(document);
    Vl::VNode* original = level == Vl::EN_Area ? text : program;
    Vl::VNode* copy = VNodeTransfer(&plugins_).Duplicate(original);
    QVERIFY(copy);
    QCOMPARE(original->parent()->children().indexOf(copy),
             original->parent()->children().indexOf(original) + 1);
    Vl::VNode* copied_text = level == Vl::EN_Area ? copy : Child(copy, 0);
    QVERIFY(copied_text && copied_text->type() == 2);
    QVERIFY(copied_text->GetAttribute("FileName") != document);
    QCOMPARE(Read(copied_text->GetAttribute("FileName")), html);
    QVERIFY(copied_text->GetAttribute("PreviewImage") != text->GetAttribute("PreviewImage"));
    QCOMPARE(text->GetAttribute("FileName"), document);
    QCOMPARE(Read(document), html);

    const QString folder = Prepared(screen);
    QVERIFY(!folder.isEmpty());
    std::unique_ptr<Vl::VNode> sent(Vl::VXmlDataAccess().Read(folder + "/config.qvx", nullptr));
    QVERIFY(sent);
    const int at = original->parent()->children().indexOf(original);
    Vl::VNode* sent_parent = level == Vl::EN_Area ? Child(sent.get(), 0) : sent.get();
    Vl::VNode* sent_original = Child(sent_parent, at);
    Vl::VNode* sent_copy = Child(sent_parent, at + 1);
    QVERIFY(sent_original && sent_copy);
    if (level == Vl::EN_Program) {
        // The background once for both: the same picture at the same size.
        QCOMPARE(sent_copy->GetAttribute("bg_image"), sent_original->GetAttribute("bg_image"));
        sent_original = Child(sent_original, 0);
        sent_copy = Child(sent_copy, 0);
    }
    const QStringList pages = PageNames(sent_original), copied_pages = PageNames(sent_copy);
    QCOMPARE(copied_pages.size(), pages.size());
    QVERIFY(!pages.isEmpty());
    for (int i = 0; i < pages.size(); ++i) {
        QVERIFY(pages[i] != copied_pages[i]);
        QVERIFY(!Read(folder + pages[i]).isEmpty());
        QCOMPARE(Read(folder + copied_pages[i]), Read(folder + pages[i]));
    }
    QVERIFY(!VNodeTransfer(&plugins_).Duplicate(screen));
}

// A screen exported, its sources gone, imported on another application
// folder from where the export was moved to: its send holds the same files,
// byte for byte, and a screen file that differs only in the folders of the
// PC's own paths. The project exported keeps its own paths.
void TstNodeTransfer::exportImportSendsTheSame() {
    Vl::VNode* screen = NewScreen();
    const QString original_folder = Prepared(screen);
    QVERIFY(!original_folder.isEmpty());
    const Files sent = FolderFiles(original_folder);
    std::unique_ptr<Vl::VNode> sent_tree(Vl::VXmlDataAccess().Read(original_folder + "/config.qvx", nullptr));
    QVERIFY(sent_tree);

    QByteArray before;
    Vl::VXmlDataAccess().WriteNode(screen, before);
    const QString exported = dir_.path() + "/export/lobby.qvx";
    QString error;
    QVERIFY2(VNodeTransfer(&plugins_).Export(screen, exported, &error), qPrintable(error));
    QByteArray after;
    Vl::VXmlDataAccess().WriteNode(screen, after);
    QCOMPARE(after, before);
    // The export names only files of its own folder.
    std::unique_ptr<Vl::VNode> file_tree(Vl::VXmlDataAccess().Read(exported, nullptr));
    QVERIFY(file_tree);
    const QString export_folder = QFileInfo(exported).absolutePath() + "/";
    QVERIFY(Child(file_tree.get(), 0)->GetAttribute("bg_image").startsWith(export_folder));
    QVERIFY(Child(Child(file_tree.get(), 0), 0)->GetAttribute("FileName").startsWith(export_folder));
    for (const auto* item : *Child(Child(file_tree.get(), 0), 1)->GetList("EffectsList")->items())
        QVERIFY(QFileInfo(item->value("FileName")).path() + "/" == export_folder);

    // Another PC: the export moved, the sources and this PC's files gone.
    const QString moved = dir_.path() + "/moved";
    QVERIFY(QDir().rename(dir_.path() + "/export", moved));
    QVERIFY(QDir(dir_.path() + "/sources").removeRecursively());
    QVERIFY(QDir(app_).removeRecursively());
    qputenv("VL_APP_DIR", (dir_.path() + "/other-pc").toLocal8Bit());
    Vl::VNode* imported = VNodeTransfer(&plugins_).Import(moved + "/lobby.qvx", nullptr, &error);
    QVERIFY2(imported, qPrintable(error));
    screens_.append(imported);
    QCOMPARE(imported->level(), Vl::EN_Screen);
    const QString imported_folder = Prepared(imported);
    QVERIFY(!imported_folder.isEmpty());
    QCOMPARE(FolderFiles(imported_folder), sent);
    std::unique_ptr<Vl::VNode> imported_tree(
        Vl::VXmlDataAccess().Read(imported_folder + "/config.qvx", nullptr));
    QVERIFY(imported_tree);
    // The text area's document is now a work file of the other PC.
    QString why;
    QVERIFY2(VlTest::SameTree(sent_tree.get(), imported_tree.get(), {"FileName", "PreviewImage"}, &why),
             qPrintable(why));

    // A program alone goes into the screen given.
    const QString program_file = dir_.path() + "/program/main.qvx";
    QVERIFY(VNodeTransfer(&plugins_).Export(Child(imported, 0), program_file, &error));
    Vl::VNode* program = VNodeTransfer(&plugins_).Import(program_file, imported, &error);
    QVERIFY2(program, qPrintable(error));
    QCOMPARE(imported->children().size(), 2);
    QCOMPARE(Child(imported, 1), program);
    QCOMPARE(QFileInfo(program->GetAttribute("bg_image")).path(), dir_.path() + "/program");
}

// A program exported from a larger screen keeps its areas' places when it
// is imported (a panel fits an area once the user picks it): the project
// saved with it opens again.
void TstNodeTransfer::importFromLargerScreenReopens() {
    Vl::VNode* large = NewScreen();
    large->SetAttribute("width", 384);
    large->SetAttribute("height", 128);
    Vl::VNode* picture = Child(Child(large, 0), 1);
    picture->SetAttribute("X", 300);
    picture->SetAttribute("Width", 80);
    picture->SetAttribute("Height", 100);
    QString error;
    const QString program_file = dir_.path() + "/larger/main.qvx";
    QVERIFY2(VNodeTransfer(&plugins_).Export(Child(large, 0), program_file, &error), qPrintable(error));

    Vl::VNode* small = NewScreen();
    QVERIFY2(VNodeTransfer(&plugins_).Import(program_file, small, &error), qPrintable(error));
    const QString project = dir_.path() + "/larger/small.qvx";
    QVERIFY2(VProjectFile::Save(small, project, &error), qPrintable(error));
    std::unique_ptr<Vl::VNode> reopened(VProjectFile::Open(project, plugins_, &error));
    QVERIFY2(reopened, qPrintable(error));
    QCOMPARE(Child(Child(reopened.get(), 1), 1)->GetAttribute("X"), QStringLiteral("300"));
}

void TstNodeTransfer::importErrors() {
    Vl::VNode* screen = NewScreen();
    QString error;
    const QString program_file = dir_.path() + "/errors/main.qvx";
    QVERIFY(VNodeTransfer(&plugins_).Export(Child(screen, 0), program_file, &error));
    QFile broken(dir_.path() + "/errors/broken.qvx");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<Node Level=\"1\" Type=\"0\"><Attribute Name=\"name\">cut");
    broken.close();
    const QList<QPair<QString, Vl::VNode*>> cases{
        {program_file, nullptr}, {broken.fileName(), screen}, {dir_.path() + "/errors/none.qvx", screen}};
    for (const auto& c : cases) {
        error.clear();
        QVERIFY(!VNodeTransfer(&plugins_).Import(c.first, c.second, &error));
        QVERIFY(!error.isEmpty());
    }
    QCOMPARE(screen->children().size(), 1);
    QVERIFY(!VNodeTransfer(&plugins_).Export(Child(Child(screen, 0), 0), dir_.path() + "/errors/area.qvx",
                                             &error));
}

void TstNodeTransfer::importMalformed_data() {
    QTest::addColumn<QByteArray>("inside");  // what the program holds besides its name
    QTest::addColumn<QString>("why");
    QTest::newRow("area without a type")
        << QByteArray("<Node Level=\"3\"><Attribute Name=\"name\">A</Attribute></Node>")
        << "line 4: a node without a level and type";
    QTest::newRow("attribute without a name")
        << QByteArray("<Attribute>1</Attribute>") << "line 4: an attribute without a name";
    QTest::newRow("list without a name")
        << QByteArray("<List Index=\"0\"/>") << "line 4: a list without a name";
    QTest::newRow("program in a program")
        << QByteArray("<Node Level=\"2\" Type=\"0\"/>") << "a node of level 2 inside a node of level 2";
}

// A program file the reader cannot take whole is refused, with where and
// what, rather than imported as a program short of what the file holds.
void TstNodeTransfer::importMalformed() {
    QFETCH(QByteArray, inside);
    QFETCH(QString, why);
    Vl::VNode* screen = NewScreen();
    const QString file = dir_.path() + "/malformed/" + QTest::currentDataTag() + ".qvx";
    QDir().mkpath(QFileInfo(file).path());
    QFile f(file);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(
        "<?xml version=\"1.0\"?>\n<Node Level=\"2\" Type=\"0\">\n<Attribute Name=\"name\">P</Attribute>\n" +
        inside + "\n</Node>\n");
    f.close();
    QString error;
    QVERIFY(!VNodeTransfer(&plugins_).Import(file, screen, &error));
    QVERIFY2(error.contains(why), qPrintable(error));
    QCOMPARE(screen->children().size(), 1);
}

// File > Import of an export whose text document and one picture did not
// come along: the import says which files are missing, and its area goes
// on naming the exported document, which the warning before a send names.
void TstNodeTransfer::importWithoutDocuments() {
    const QString exported = dir_.path() + "/nodocs/lobby.qvx";
    QStringList told;
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        if (request.kind == Vl::VDialogs::Request::kMessage)
            told << request.text;
        Vl::VDialogs::Answer answer;
        answer.path = exported;
        return answer;
    });
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* screen = NewScreen();
    screens_.removeOne(screen);  // the window's now
    window.AddScreen(screen);
    window.Select(screen);
    window.findChild<QAction*>("export_action")->trigger();
    QVERIFY2(told.isEmpty(), qPrintable(told.join('\n')));
    std::unique_ptr<Vl::VNode> file_tree(Vl::VXmlDataAccess().Read(exported, nullptr));
    QVERIFY(file_tree);
    const QString document = Child(Child(file_tree.get(), 0), 0)->GetAttribute("FileName");
    const QString picture =
        Child(Child(file_tree.get(), 0), 1)->GetList("EffectsList")->items()->at(0)->value("FileName");
    QVERIFY(QFile::remove(document));
    QVERIFY(QFile::remove(picture));

    window.findChild<QAction*>("import_action")->trigger();
    QCOMPARE(window.screens().size(), 2);
    QCOMPARE(told.size(), 1);
    QVERIFY2(told.first().contains(document) && told.first().contains(picture), qPrintable(told.first()));
    Vl::VNode* text = Child(Child(window.screens().last(), 0), 0);
    QCOMPARE(text->GetAttribute("FileName"), document);
    const QStringList lines = VSendCheck::Unshown(&plugins_, {window.screens().last()});
    QVERIFY2(lines.filter(document).size() == 1, qPrintable(lines.join('\n')));
}

// The stick gets the send's files under vorel/ with the tips the card
// reads; an earlier export's files go, the card's own files stay.
void TstNodeTransfer::usbStickLayout() {
    Vl::VNode* screen = NewScreen();
    const QString sent_folder = Prepared(screen);
    QVERIFY(!sent_folder.isEmpty());
    const Files sent = FolderFiles(sent_folder);

    const QString stick = dir_.path() + "/stick";
    const Files card_own{{"setting.ss", "settings"},
                         {"luminance_file", "<Node/>"},
                         {"DRAVO.tar.gz.1.0.3.12.bin", "firmware"},
                         {"tips/UpgradeFails.png", "tip"}};
    const Files earlier{
        {"config.qvx", "old"}, {"Photo7.png", "old"}, {"sub/old.png", "old"}, {"disp.bin", "old"}};
    for (const Files& files : {card_own, earlier})
        for (auto it = files.begin(); it != files.end(); ++it) {
            QDir().mkpath(QFileInfo(stick + "/vorel/" + it.key()).path());
            QFile f(stick + "/vorel/" + it.key());
            QVERIFY(f.open(QIODevice::WriteOnly));
            f.write(it.value());
        }

    VSendPreparer preparer(&plugins_, &screens_);
    QString error;
    QVERIFY2(VNodeTransfer(&plugins_).ExportUsb(&preparer, screen, stick + "/", &error), qPrintable(error));
    QVERIFY(!screen->HaveAttribute("ExportUsb"));
    Files on_stick = FolderFiles(stick + "/vorel");
    for (auto it = card_own.begin(); it != card_own.end(); ++it)
        QCOMPARE(on_stick.take(it.key()), it.value());
    QCOMPARE(on_stick.take("tips/OfflinePlay.flag"), QByteArray());
    for (const char* tip : {"tips/CopyFinish.png", "tips/DevNotMatch.png"}) {
        const QImage picture = QImage::fromData(on_stick.take(tip));
        QCOMPARE(picture.height(), 32);
        QVERIFY(picture.width() > 32);
    }
    QCOMPARE(on_stick, sent);
    std::unique_ptr<Vl::VNode> tree(Vl::VXmlDataAccess().Read(stick + "/vorel/config.qvx", nullptr));
    QVERIFY(tree);
    QCOMPARE(tree->GetAttribute("ExportUsb"), QStringLiteral("1"));
    QCOMPARE(tree->GetAttribute("DeviceModel"), QStringLiteral("Z8"));
}

void TstNodeTransfer::unshown_data() {
    QTest::addColumn<QList<int>>("areas");  // area types of the one program; 1 is a picture
    QTest::addColumn<QString>("picture");   // its file: "ok", "missing" or "text"
    QTest::addColumn<int>("border");        // "SetEffects" of the last area
    QTest::addColumn<QStringList>("lines");
    const QString temperature =
        "Z / P / A%1: temperature and humidity areas show nothing on the sign: their card plug-ins and "
        "sensors are outside this system";
    const QString skipped = "Z / P: the card skips this program: none of its areas can be shown";
    const QString border = "Z / P / A%1: its border is drawn on the canvas only, never on the sign";
    QTest::newRow("shown kinds") << QList<int>{2, 3, 8, 1} << "ok" << 0 << QStringList();
    QTest::newRow("video beside text")
        << QList<int>{2, 0} << "ok" << 0 << QStringList{"Z / P / A1: video areas are not played"};
    QTest::newRow("sensors alone") << QList<int>{4, 7} << "ok" << 0
                                   << QStringList{skipped, temperature.arg(0), temperature.arg(1)};
    // No plug-in on this PC makes it: the screen is not sent at all.
    QTest::newRow("unknown kind alone")
        << QList<int>{5} << "ok" << 0
        << QStringList{skipped,
                       "Z / P / A0: this PC has no plug-in for areas of type 5, so the screen is not sent"};
    QTest::newRow("picture missing") << QList<int>{1} << "missing" << 0
                                     << QStringList{
                                            "Z / P / A0: the picture %1 is missing: its slot stays black"};
    QTest::newRow("no picture") << QList<int>{1} << "text" << 0
                                << QStringList{"Z / P / A0: %1 is not a picture: its slot stays black"};
    // The decoder reads what there is and greys the rest without a word.
    QTest::newRow("picture cut off")
        << QList<int>{1} << "cut" << 0
        << QStringList{
               "Z / P / A0: %1 is damaged (the file ends before the picture does): the sign shows its "
               "missing part grey"};
    // Every border effect but "No Border" (0) is drawn; the frame pattern alone draws nothing.
    QTest::newRow("picture with a still border") << QList<int>{1} << "ok" << 1 << QStringList{border.arg(0)};
    QTest::newRow("video with a flickering border")
        << QList<int>{2, 0} << "ok" << 4
        << QStringList{"Z / P / A1: video areas are not played", border.arg(1)};
    QTest::newRow("no border, a pattern chosen") << QList<int>{1} << "ok" << 0 << QStringList();
}

void TstNodeTransfer::unshown() {
    QFETCH(QList<int>, areas);
    QFETCH(QString, picture);
    QFETCH(int, border);
    QFETCH(QStringList, lines);
    const QString file = dir_.path() + "/unshown-" + picture + (picture == "cut" ? ".jpg" : ".png");
    if (picture == "ok")
        QImage(4, 4, QImage::Format_RGB32).save(file);
    else if (picture == "text" || picture == "cut") {
        QFile f(file);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(picture == "cut" ? VlTest::CutJpeg() : QByteArray("not a picture"));
    }
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Z");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "P");
    screen.AddChild(program);
    for (int type : areas) {
        Vl::VNode* area =
            type == 1 ? VlTest::PictureArea("", {file}, "1", "41", "50") : new Vl::VNode(Vl::EN_Area, type);
        area->SetAttribute("name", QStringLiteral("A%1").arg(program->children().size()));
        area->SetAttribute("SetFrame", 7);
        program->AddChild(area);
    }
    program->children().last()->SetAttribute("SetEffects", border);
    for (QString& line : lines)
        line = line.contains("%1") ? line.arg(file) : line;
    QCOMPARE(VSendCheck::Unshown(&plugins_, {&screen}), lines);
}

// Edit > Duplicate, File > Export and File > Import as a user reaches them.
void TstNodeTransfer::windowMenus() {
    const QString exported = dir_.path() + "/menus/lobby.qvx";
    QStringList asked;
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        asked << request.title;
        Vl::VDialogs::Answer answer;
        answer.path = exported;
        return answer;
    });
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* screen = NewScreen();
    screens_.removeOne(screen);  // the window's now
    window.AddScreen(screen);
    const auto trigger = [&window](const char* name) {
        QAction* action = window.findChild<QAction*>(QLatin1String(name));
        QVERIFY2(action, name);
        action->trigger();
    };
    Vl::VNode* program = Child(screen, 0);
    window.Select(Child(program, 0));
    trigger("duplicate_action");
    QCOMPARE(program->children().size(), 3);
    QCOMPARE(Child(program, 1)->type(), 2);
    QTreeWidgetItem* program_item = window.tree()->topLevelItem(0)->child(0);
    QCOMPARE(program_item->childCount(), 3);
    QCOMPARE(program_item->child(2)->text(0), QStringLiteral("Image"));
    QCOMPARE(window.tree()->currentItem(), program_item->child(1));
    window.Select(screen);
    trigger("duplicate_action");
    QCOMPARE(asked.takeLast(), QStringLiteral("Warning"));
    QCOMPARE(screen->children().size(), 1);

    trigger("export_action");
    QCOMPARE(asked.takeLast(), QStringLiteral("Export Screen"));
    QVERIFY(QFileInfo::exists(exported));
    trigger("import_action");
    QCOMPARE(window.screens().size(), 2);
    Vl::VNode* imported = window.screens().last();
    QCOMPARE(window.tree()->topLevelItemCount(), 2);
    QCOMPARE(window.tree()->currentItem(), window.tree()->topLevelItem(1));
    QCOMPARE(Child(imported, 0)->children().size(), 3);

    // A program exported from the selection goes into the selected screen.
    window.Select(Child(Child(imported, 0), 0));
    trigger("export_action");
    QCOMPARE(asked.takeLast(), QStringLiteral("Export Program"));
    window.Select(screen);
    trigger("import_action");
    QCOMPARE(screen->children().size(), 2);
    QCOMPARE(window.tree()->topLevelItem(0)->childCount(), 2);
    QCOMPARE(window.tree()->currentItem(), window.tree()->topLevelItem(0)->child(1));
}

void TstNodeTransfer::usbExportOfLargePicture_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("exported") << false;
    QTest::newRow("cancelled") << true;
}

// File > Export to USB Stick with a picture of 48 megapixels, as a PNG: the
// picture is scaled for the card under the progress dialog of slow work
// while the window keeps turning; Cancel there leaves the stick untouched.
void TstNodeTransfer::usbExportOfLargePicture() {
    QFETCH(bool, cancel);
    const QString large = dir_.path() + "/sources/large.png";
    if (!QFileInfo::exists(large)) {
        QDir().mkpath(dir_.path() + "/sources");
        QImage picture(8000, 6000, QImage::Format_RGB32);
        picture.fill(Qt::red);
        QVERIFY(picture.save(large));
    }
    const QString stick = dir_.path() + (cancel ? "/stick-cancelled" : "/stick-large");
    QVERIFY(QDir().mkpath(stick));
    QStringList told;
    Vl::VDialogs::SetHandler([&](const Vl::VDialogs::Request& request) {
        told << request.text;
        Vl::VDialogs::Answer answer;
        answer.path = stick;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* screen = NewScreen();
    screens_.removeOne(screen);  // the window's now
    // Each row an area size of its own: a picture is scaled once per size.
    const QSize size = cancel ? QSize(64, 32) : QSize(96, 32);
    Child(screen, 0)->AddChild(VlTest::PictureArea("Large", {large}, "1", "41", "50", QRect(QPoint(), size)));
    window.AddScreen(screen);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    window.Select(screen);
    // The scaling's dialog whatever this machine's speed; the copy onto the
    // stick, synced once, may be over before one would show.
    Vl::VBackgroundJob::SetProgressDelayMs(0);
    const auto restore = qScopeGuard([] { Vl::VBackgroundJob::SetProgressDelayMs(500); });
    const VlTest::ProgressWatch progress(cancel);
    VlTest::StallMeter meter;
    meter.While(&Vl::VBackgroundJob::Running);
    meter.Start();
    window.findChild<QAction*>("export_usb_action")->trigger();
    const VlTest::StallMeter::Stall stall = meter.Settle();
    // A window held until the picture is scaled would turn once, after it.
    QVERIFY2(stall.turns >= 5, qPrintable(QString("the window turned %1 times meanwhile").arg(stall.turns)));
    QVERIFY(progress.seen());
    QCOMPARE(QFileInfo::exists(stick + "/vorel/config.qvx"), !cancel);
    if (cancel) {
        QVERIFY2(told.last().contains("cancelled"), qPrintable(told.last()));
        return;
    }
    std::unique_ptr<Vl::VNode> tree(Vl::VXmlDataAccess().Read(stick + "/vorel/config.qvx", nullptr));
    QVERIFY(tree);
    const Vl::VNode* area = Child(Child(tree.get(), 0), 2);
    QVERIFY(area);
    const QImage sent(stick + "/vorel/" + area->GetList("EffectsList")->items()->at(0)->value("FileName"));
    QCOMPARE(sent.size(), size);
    QCOMPARE(QColor(sent.pixel(48, 16)), QColor(Qt::red));
}

void TstNodeTransfer::sendWarning_data() {
    QTest::addColumn<QStringList>("sensors");  // screens given a temperature area
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("asked");
    QTest::addColumn<bool>("prepared");  // the sent screen's folder
    QTest::newRow("all shown") << QStringList{"Lobby"} << int(QMessageBox::No) << false << true;
    QTest::newRow("declined") << QStringList{"Lobby", "Hall"} << int(QMessageBox::No) << true << false;
    QTest::newRow("agreed") << QStringList{"Lobby", "Hall"} << int(QMessageBox::Yes) << true << true;
}

// Device > Send... on the second of two screens: once the send starts, the
// warning tells what the card will not show of that screen alone, naming
// the screen of each area, and the screen is prepared only if the user
// agrees. Declined, its cards' rows say so.
void TstNodeTransfer::sendWarning() {
    QFETCH(QStringList, sensors);
    QFETCH(int, answer);
    QFETCH(bool, asked);
    QFETCH(bool, prepared);
    VMainWindow window(&plugins_, &directory_);
    window.show();
    Vl::VNode* lobby = NewScreen();
    Vl::VNode* hall = NewScreen();
    hall->SetAttribute("name", "Hall");
    // Two cards: the send dialog waits for the user's choice.
    for (const char* id : {"Z8SIM0001", "Z8SIM0002"}) {
        Vl::VList::Item* card = hall->GetList("communication")->AddItem();
        card->insert("id", id);
        card->insert("name", id);
    }
    for (Vl::VNode* screen : {lobby, hall}) {
        screens_.removeOne(screen);
        window.AddScreen(screen);
        if (sensors.contains(screen->GetAttribute("name")))
            Child(screen, 0)->AddChild(VlTest::TemperatureArea("Now"));
    }
    window.Select(hall);
    const QString folder = VSendPreparer(&plugins_, &window.screens()).SendFolder(hall);
    QDir(folder).removeRecursively();
    // The real box, answered as the user does.
    DialogTest::BoxWatcher boxes{QMessageBox::StandardButton(answer)};
    const QStringList& questions = boxes.texts;
    window.findChild<QAction*>("send_action")->trigger();
    QPointer<VClusterSend> dialog;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<VClusterSend*>(w))
            dialog = d;
    QVERIFY2(dialog, qPrintable(questions.join("\n")));
    QVERIFY(dialog->screen_box(1)->isChecked() && !dialog->screen_box(0)->isChecked());

    dialog->findChild<QPushButton*>("send")->click();
    QCOMPARE(dialog->pending_count(), 0);
    QCOMPARE(questions.size(), asked ? 1 : 0);
    if (asked) {
        const QString& text = questions.first();
        QVERIFY2(
            text.contains("Hall / Main / Temp: temperature and humidity areas show nothing on the sign") &&
                !text.contains("Lobby") && text.endsWith("Send anyway?"),
            qPrintable(text));
    }
    QCOMPARE(QFile::exists(folder + "/config.qvx"), prepared);
    if (!prepared)
        for (int row = 0; row < 2; ++row)
            QCOMPARE(dialog->row_widget(row)->findChild<QLabel*>("message")->text(),
                     QString("Not sent: you answered No to the warning."));
    delete dialog;
}

void TstNodeTransfer::sendWindowsCloseInAnyOrder_data() {
    QTest::addColumn<QStringList>("order");
    QTest::newRow("bind, send, editor") << QStringList{"bind", "send", "editor"};
    QTest::newRow("send, editor") << QStringList{"send", "editor"};
    QTest::newRow("editor") << QStringList{"editor"};
}

// Send on a screen bound to no card opens the binding window over the send
// dialog. The send dialog takes its binding window with it, and the editor
// window both, since they work on its screens.
void TstNodeTransfer::sendWindowsCloseInAnyOrder() {
    QFETCH(QStringList, order);
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer reply;
        reply.button = QMessageBox::Discard;
        return reply;
    });
    QPointer<VMainWindow> window(new VMainWindow(&plugins_, &directory_));
    Vl::VNode* screen = NewScreen();
    screens_.removeOne(screen);
    window->AddScreen(screen);
    window->show();
    QPointer<VClusterSend> send = OpenDialog<VClusterSend>(window.data(), "send_action");
    QVERIFY(send);
    QPointer<VRelevance> bind = send->binding_dialog();
    QVERIFY(bind && bind->isVisible());
    for (const QString& name : order) {
        QWidget* w = name == "editor" ? static_cast<QWidget*>(window)
                     : name == "send" ? static_cast<QWidget*>(send)
                                      : static_cast<QWidget*>(bind);
        QVERIFY(w->close());
        // The editor window goes as main() ends; the others delete themselves.
        if (name == "editor")
            delete window;
        QTRY_VERIFY(bind.isNull() && (name == "bind" || send.isNull()));
    }
    QVERIFY(window.isNull());
}

// A screen whose video the real converter cannot convert (the clip is no
// video): the send is refused, and each card's row in the send dialog says
// why; it shows no size, and no Cancel that could stop nothing.
void TstNodeTransfer::sendRowsSayWhyScreenFailed() {
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue("VideoTranscoder", "mencoder");
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer reply;
        reply.button = QMessageBox::Yes;
        return reply;
    });
    const QString clip = dir_.path() + "/sources/notavideo.avi";
    QDir().mkpath(dir_.path() + "/sources");
    QFile f(clip);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write("not a video at all\n");
    f.close();
    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    screen->SetAttribute("name", "Hall");
    screen->SetAttribute("width", 96);
    screen->SetAttribute("height", 32);
    screen->SetAttribute("DeviceModel", "Z8");
    Vl::VList* cards = screen->GetList("communication");
    for (const char* id : {"Z8SIM0001", "Z8SIM0002"}) {
        Vl::VList::Item* card = cards->AddItem();
        card->insert("id", id);
        card->insert("name", id);
    }
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    Vl::VNode* video = plugins_.Find(3, 0)->Create();
    video->SetAttribute("name", "Clip", false);
    Vl::VList::Item* item = video->GetList("tempList")->AddItem();
    item->insert("FileName", clip);
    item->insert("md5Value", "00");
    item->insert("w", "32");
    item->insert("h", "32");
    item->insert("volume", "100");
    program->AddChild(video);
    VMainWindow window(&plugins_, &directory_);
    window.AddScreen(screen);
    window.show();
    QPointer<VClusterSend> send = OpenDialog<VClusterSend>(&window, "send_action");
    QVERIFY(send);
    send->findChild<QPushButton*>("select_all")->click();
    send->findChild<QPushButton*>("send")->click();
    QTRY_COMPARE_WITH_TIMEOUT(send->pending_count(), 0, 120000);
    for (int row = 0; row < 2; ++row) {
        QWidget* widget = send->row_widget(row);
        const QString said = widget->findChild<QLabel*>("message")->text();
        QVERIFY2(said.startsWith("Screen Hall is not sent: the video conversion of Clip (") &&
                     said.endsWith(") failed"),
                 qPrintable(said));
        QCOMPARE(widget->findChild<QLabel*>("file size")->text(), QString());
        QVERIFY(!send->row_cancel_button(row)->isEnabled());
    }
    delete send;
}

QTEST_MAIN(TstNodeTransfer)
#include "tst_nodetransfer.moc"
