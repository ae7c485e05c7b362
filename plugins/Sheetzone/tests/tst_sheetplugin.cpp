// The spreadsheet plug-in and its shared panel on a stand-in renderer: new
// areas, the walk before a send, copies, import/export, the send folder,
// the panel's edits, its send preparation and the rescaling of areas.
#include <QLineEdit>
#include <QPluginLoader>
#include <QSettings>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "unusedfiles.h"
#include "excelcontrolform.h"
#include "excelcontrolwidget.h"
#include "fakerenderer.h"
#include "sheetfixture.h"
#include "sheetpipeline.h"
#include "sheetzone.h"
#include "smallfs.h"
#include "vdialogs.h"
#include "vnotify.h"

using namespace Vl::VSheetzone;
using namespace SheetTest;
using Vl::VNode;

// Runs one plug-in object and its one panel through every case, with a fake renderer behind them.
// initTestCase makes the pair once; init gives each case, and each data row, a fresh renderer
// state and a new 256 x 64 screen, and cleanup takes both screen and page files away again. A
// typical case hangs areas under screen_, acts through the plug-in, the panel or a VNotify signal,
// and then reads attributes, page files, renderer_ and messages_. The slots run in the order
// declared, and the last one has to stay last.
class TestSheetPlugin : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void createDefaults();
    void sendWalkConvertsSheetAreasInTreeOrder();
    void sendWalkRemakesPagesOfAnotherSize_data();
    void sendWalkRemakesPagesOfAnotherSize();
    void copyNamesNoConversionHandsOut();
    void import_data();
    void import();
    void exportPutsSourceIntoFolder();
    void generatorKeepsExistingFiles();

    void geometry_data();
    void geometry();
    void bindClampsToScreen();
    void noEffectWritesOnlyWhatChanges();
    void continuousKeepsTheEffectChoice();
    void transparencyFromSliderAndTyping();
    void addFile_data();
    void addFile();
    void editOpensOnlySheets_data();
    void editOpensOnlySheets();
    void rescale();
    void preparationStopsAtFirstUnreadyArea();
    void deleteNodeRemovesPages();
    void unwrittenPagesStopTheSend_data();
    void unwrittenPagesStopTheSend();

    void pluginFileAnswersOneObject();

private:
    // Makes the file as well as the path, so an area given this path has a source that exists.
    // Cases that need an absent file use dir_.filePath() instead.
    QString Sheet(const QString& name) { return TouchFile(dir_.filePath(name)); }

    QTemporaryDir dir_;
    // SheetRenderer holds this object's address for the whole run, so init assigns a new value
    // into it and never replaces the object.
    FakeRenderer renderer_;
    Sheetzone* plugin_ = nullptr;
    ExcelControlwidget* panel_ = nullptr;
    // Dialog requests, message texts and opened files share this one log in the order they happen,
    // so a case can check both what was shown and that nothing else was.
    QStringList messages_;
    QString pick_;  // the file the dialog answers
    // Cases keep raw pointers to the nodes they hang under this screen; those are good only until
    // cleanup or a reset of the screen.
    std::unique_ptr<VNode> screen_;
};

void TestSheetPlugin::initTestCase() {
    // Files the areas leave unused go at once, as no saved project names them.
    VlTest::DeleteUnusedFiles(this);
    QVERIFY(dir_.isValid());
    UseFolder(dir_);
    plugin_ = new Sheetzone;
    panel_ = qobject_cast<ExcelControlwidget*>(plugin_->ControlWidget(nullptr));
    // A failure here stops the whole run: Qt Test calls no case after a failed initTestCase, so
    // the cases may use panel_ without checking it.
    QVERIFY(panel_);
    SheetRenderer::SetCurrent(&renderer_);
    // Editing a sheet would otherwise start a desktop program. The path is logged instead and true
    // reports that the opening worked.
    ExcelControlwidget::SetOpener([this](const QUrl& url) {
        messages_ << "open " + url.toLocalFile();
        return true;
    });
}

void TestSheetPlugin::init() {
    messages_.clear();
    // Clears the call count, the list of sources and a Failed status left by the case before. The
    // grid has to be set after this, or it would be wiped too.
    renderer_ = FakeRenderer();
    // Two columns of 30 and four rows of 10. With these an area of 64 x 16 gets four pages, a
    // count the copy case relies on.
    renderer_.grid.column_pt = Points({30, 30});
    renderer_.grid.row_pt = Points({10, 10, 10, 10});
    // An open-file request gets pick_ as its answer, and an empty pick_ acts as a cancelled
    // dialog. Any other request is only logged and gets the default answer. pick_ is not reset
    // between cases, so a case that opens the dialog must set it first.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kOpenFile) {
            messages_ << "dialog in " + request.text;
            answer.path = pick_;
        } else {
            messages_ << request.text;
        }
        return answer;
    });
    // The limits expected in the geometry cases are worked out from this size.
    screen_.reset(Screen(256, 64));
}

void TestSheetPlugin::cleanup() {
    Vl::VDialogs::SetHandler({});
    // The panel may still point at a node of this screen, so it is unbound before the screen is
    // destroyed.
    panel_->BindNode(nullptr);
    screen_.reset();
    // Page names left over from one case could satisfy or upset the file checks of the next. The
    // folder itself goes too, so it has to be made again for later pages.
    QDir(Vl::VAppConfig::ExcelImageDir()).removeRecursively();
    QDir().mkpath(Vl::VAppConfig::ExcelImageDir());
}

void TestSheetPlugin::createDefaults() {
    std::unique_ptr<VNode> node(plugin_->Create());
    QCOMPARE(int(node->level()), 3);
    QCOMPARE(node->type(), 8);
    // The whole map is compared, so an attribute too many fails as surely as one that is absent or
    // changed. The source path starts as a single blank, not as an empty string, and code that
    // asks whether an area has a sheet must expect that.
    const QMap<QString, QString> expected{{"name", "Excel"},
                                          {"x", "0"},
                                          {"y", "0"},
                                          {"width", "32"},
                                          {"height", "32"},
                                          {"transparency", "100"},
                                          {"SouceFilePath", " "},
                                          {"RemainInterval", "50"},
                                          {"ClearInterval", "5"},
                                          {"ClearSreenEffects", "0"},
                                          {"DisplayInterval", "5"},
                                          {"DisplayEffects", "0"},
                                          {"pagcout", "0"},
                                          {"ReserveColor", "1"},
                                          {"Talready", "0"},
                                          {"AlignstyleH", "2"},
                                          {"AlignstyleV", "2"},
                                          {"ContinuousUpward", "0"},
                                          {"Speed", "4"}};
    QCOMPARE(node->attributes(), expected);
    // Before its first pages an area has no list at all: GetList answers null here, not an empty
    // list.
    QVERIFY(!node->GetList(QStringLiteral("FileList")));
    QCOMPARE(plugin_->level(), Vl::EN_Area);
    QCOMPARE(plugin_->type(), 8);
    QVERIFY(!plugin_->icon().isNull());
}

// Three sheet areas in two programs and a text area: the panel's check runs
// first and stops at the first area not ready; then the plug-in converts
// every sheet area in tree order and no other node. A second send finds the
// pages and converts nothing.
void TestSheetPlugin::sendWalkConvertsSheetAreasInTreeOrder() {
    VNode* first = Program(screen_.get());
    VNode* second = Program(screen_.get());
    VNode* a = Area(first, QRect(0, 0, 64, 32), Sheet("a.xlsx"));
    // This area of type 2 carries a source path as well, so the walk has to choose by node type;
    // choosing by the attribute would add t.xlsx to the sources below.
    auto* text = new VNode(Vl::EN_Area, 2);
    text->SetAttribute(QStringLiteral("SouceFilePath"), Sheet("t.xlsx"));
    first->AddChild(text);
    VNode* b = Area(first, QRect(64, 0, 64, 32), Sheet("b.xlsx"));
    VNode* c = Area(second, QRect(0, 0, 64, 32), Sheet("c.xlsx"));
    // Each stored time equals that of the file, so the panel's check sees no changed source and
    // renders nothing itself. The three renderings counted below are then the plug-in's alone.
    for (VNode* area : {a, b, c})
        area->SetAttribute(QStringLiteral("FileEditLastTime"),
                           QFileInfo(area->GetAttribute("SouceFilePath"))
                               .lastModified()
                               .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));

    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    QCOMPARE(a->GetShadowAttribute(QStringLiteral("already")), QStringLiteral("0"));
    QCOMPARE(panel_->node(), a);
    // The exact list proves three things at once: tree order across both programs, one rendering
    // for each area, and no rendering for the text area.
    QCOMPARE(renderer_.sources,
             (QStringList{a->GetAttribute("SouceFilePath"), b->GetAttribute("SouceFilePath"),
                          c->GetAttribute("SouceFilePath")}));
    for (VNode* area : {a, b, c}) {
        QCOMPARE(area->GetAttributeToInt(QStringLiteral("Talready")), 1);
        QCOMPARE(area->GetAttributeToInt(QStringLiteral("pagcout")), PageNames(area).size());
    }

    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    // The count is a total over both sends, so 3 means the second one rendered nothing. The last
    // area being marked ready shows that the panel's check now got through the whole screen.
    QCOMPARE(renderer_.calls, 3);
    QCOMPARE(c->GetShadowAttribute(QStringLiteral("already")), QStringLiteral("1"));
}

// Pages made before the area was resized would be stretched on the card:
// the send makes them again at the area's size (64 x 32 here; a strip in
// continuous mode is as wide as the area and taller). The old files go;
// a run that fails keeps them.
void TestSheetPlugin::sendWalkRemakesPagesOfAnotherSize_data() {
    QTest::addColumn<bool>("continuous");
    QTest::addColumn<QSize>("pages");
    QTest::addColumn<bool>("renders");
    QTest::addColumn<bool>("remade");
    // The area is 64 x 32 in every row; the size given is that of the pages it already has.
    QTest::newRow("pages of the area's size") << false << QSize(64, 32) << true << false;
    QTest::newRow("pages of the first size") << false << QSize(32, 32) << true << true;
    // A matching width is not enough outside continuous mode: 16 against 32 in height has the
    // pages made again.
    QTest::newRow("pages as wide, less high") << false << QSize(64, 16) << true << true;
    // In continuous mode only the width counts, so a strip of 64 x 100 is kept for an area 32
    // high.
    QTest::newRow("strip as wide") << true << QSize(64, 100) << true << false;
    QTest::newRow("strip narrower") << true << QSize(32, 100) << true << true;
    QTest::newRow("rendering fails") << false << QSize(32, 32) << false << false;
}

void TestSheetPlugin::sendWalkRemakesPagesOfAnotherSize() {
    QFETCH(bool, continuous);
    QFETCH(QSize, pages);
    QFETCH(bool, renders);
    QFETCH(bool, remade);
    VNode* area = Area(Program(screen_.get()), QRect(0, 0, 64, 32), Sheet("a.xlsx"));
    area->SetAttribute(QStringLiteral("ContinuousUpward"), continuous ? 1 : 0);
    const QStringList old{"old0.png", "old1.png"};
    // The old pages get names a conversion would not choose, so a kept page and a remade one can
    // be told apart by name.
    SetPages(area, old, pages);
    if (!renders)
        renderer_.status = SheetRenderer::Status::Failed;
    // The source is as it was: the panel's check before the send has
    // nothing to do.
    area->SetAttribute(QStringLiteral("FileEditLastTime"),
                       QFileInfo(area->GetAttribute("SouceFilePath"))
                           .lastModified()
                           .toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")));

    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    // The conditional takes the whole "or" as its test: 0 calls when the pages fit, otherwise 1.
    // The failing row also expects 1, since its 32 x 32 pages do not fit and the attempt is made
    // before it fails.
    QCOMPARE(renderer_.calls, pages == QSize(64, 32) || (continuous && pages.width() == 64) ? 0 : 1);
    const QString images = Vl::VAppConfig::ExcelImageDir();
    const QStringList now = PageNames(area);
    if (!remade) {
        QCOMPARE(now, old);
        for (const QString& name : old)
            QVERIFY(QFileInfo::exists(images + name));
        return;
    }
    // Without this check an empty list would pass the loop below with nothing tested.
    QVERIFY(!now.isEmpty());
    for (const QString& name : now) {
        // The size is read from the file on disk, as that is what gets sent. A strip's height
        // depends on the sheet, so only fixed pages have theirs checked.
        const QSize made = QImage(images + name).size();
        QCOMPARE(made.width(), 64);
        if (!continuous)
            QCOMPARE(made.height(), 32);
    }
    for (const QString& name : old)
        QVERIFY2(!QFileInfo::exists(images + name), qPrintable(name));
}

// The copy's pages get names of their own that name no file and that no
// conversion hands out; the copy converts its own pages and the original's
// stay as they were. (Names shared with the original would let another
// area's later conversion write the copy's pages.)
void TestSheetPlugin::copyNamesNoConversionHandsOut() {
    VNode* program = Program(screen_.get());
    VNode* original = Area(program, QRect(0, 0, 64, 16), Sheet("a.xlsx"));
    plugin_->FileConversion(original);
    const QStringList pages = PageNames(original);
    QCOMPARE(pages.size(), 4);

    // Sets up the state right after an area is duplicated: same source and the very page names of
    // the original, which Copy then has to replace.
    VNode* copy = Area(program, QRect(0, 0, 64, 16), original->GetAttribute("SouceFilePath"));
    SetPages(copy, pages);
    plugin_->Copy(copy);
    const QStringList names = PageNames(copy);
    QCOMPARE(names.size(), 4);
    // A set drops duplicates, so a size of 4 shows that the four names also differ from each
    // other.
    QCOMPARE(QSet<QString>(names.begin(), names.end()).size(), 4);
    for (const QString& name : names) {
        QVERIFY2(!QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + name), qPrintable(name));
        // Conversions name their pages excelfile, with or without a number, so a name with another
        // beginning can't meet one of theirs.
        QVERIFY2(!name.startsWith(QLatin1String("excelfile")), qPrintable(name));
    }

    // Another area converting many pages never takes the copy's names.
    VNode* other = Area(program, QRect(0, 0, 64, 8), Sheet("b.xlsx"));
    renderer_.grid.row_pt = Points(Sizes(12, 10));
    plugin_->FileConversion(other);
    for (const QString& name : PageNames(other))
        QVERIFY(!names.contains(name));

    // Back to four rows, so that the copy's own conversion gives four pages like the original's.
    renderer_.grid.row_pt = Points({10, 10, 10, 10});
    plugin_->FileConversion(copy);
    QCOMPARE(PageNames(copy).size(), 4);
    for (const QString& name : PageNames(copy))
        QVERIFY(!pages.contains(name) && QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + name));
    for (const QString& name : pages)
        QVERIFY(QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + name));
}

void TestSheetPlugin::import_data() {
    QTest::addColumn<QString>("source");
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QString>("expected");
    QTest::newRow("folder with slash") << "C:/sheets/b.xls"
                                       << "/in/"
                                       << "/in/b.xls";
    // Import joins folder and file name as they are: "/in" and "b.xls" become "/inb.xls". A caller
    // has to pass the closing slash.
    QTest::newRow("folder without slash runs on") << "C:/sheets/b.xls"
                                                  << "/in"
                                                  << "/inb.xls";
    // A backslash separates folders on every platform here, because a project may carry paths
    // written on another system.
    QTest::newRow("backslash path") << "D:\\x\\b.xlsx"
                                    << "/in/"
                                    << "/in/b.xlsx";
    // An area without a sheet must not end up with a path made of the folder and a blank.
    QTest::newRow("new area's blank stays") << " "
                                            << "/in/"
                                            << " ";
    QTest::newRow("empty stays") << ""
                                 << "/in/"
                                 << "";
}

void TestSheetPlugin::import() {
    QFETCH(QString, source);
    QFETCH(QString, folder);
    QFETCH(QString, expected);
    std::unique_ptr<VNode> node(Area(nullptr, QRect(0, 0, 32, 32), source));
    // Listens from before the import, so the rows whose path stays also prove that no change was
    // signalled.
    QSignalSpy changes(node.get(), &VNode::AttributeChanged);
    plugin_->Import(node.get(), folder);
    QCOMPARE(node->GetAttribute(QStringLiteral("SouceFilePath")), expected);
    QCOMPARE(changes.count(), source == expected ? 0 : 1);
}

void TestSheetPlugin::exportPutsSourceIntoFolder() {
    const QString source = Sheet("export.xlsx");
    std::unique_ptr<VNode> node(Area(nullptr, QRect(0, 0, 32, 32), source));
    SetPages(node.get(), {"kept.png"});
    const QString folder = dir_.filePath(QStringLiteral("exported"));
    // The folder does not exist yet and has no closing slash; Export makes it and adds the
    // separator, unlike Import. Only the source goes there, not the area's page.
    plugin_->Export(node.get(), folder);
    QCOMPARE(node->GetAttribute(QStringLiteral("SouceFilePath")), folder + "/export.xlsx");
    QVERIFY(QFileInfo::exists(folder + "/export.xlsx"));
    QVERIFY(!QFileInfo::exists(folder + "/kept.png"));

    // With no file to copy, the path must stay as it was and not point at an exported file that is
    // not there.
    node->SetAttribute(QStringLiteral("SouceFilePath"), dir_.filePath("missing.xlsx"));
    plugin_->Export(node.get(), folder);
    QCOMPARE(node->GetAttribute(QStringLiteral("SouceFilePath")), dir_.filePath("missing.xlsx"));
}

// A page already in the send folder is kept; names that are no plain file
// names (from a hand-edited project) are neither read nor written.
void TestSheetPlugin::generatorKeepsExistingFiles() {
    std::unique_ptr<VNode> node(Area(nullptr, QRect(0, 0, 32, 32)));
    SetPages(node.get(), {"p0.png", "p1.png", "../p2.png"});
    // What the last name would reach, were it followed.
    QFile::copy(Vl::VAppConfig::ExcelImageDir() + "p0.png", Vl::VAppConfig::WorkDir() + "p2.png");
    const QString folder = dir_.filePath(QStringLiteral("send")) + "/";
    QDir().mkpath(folder);
    // Text under an image's name: if the page were written over it, the bytes read back below
    // would differ.
    TouchFile(folder + "p0.png");
    // Has to be set before the call. It also acts as a check, since Qt Test fails the case if the
    // announced message never comes.
    QTest::ignoreMessage(QtInfoMsg, QRegularExpression("page name skipped.*\\.\\./p2\\.png"));
    plugin_->Generator(node.get(), folder, nullptr);
    QFile kept(folder + "p0.png");
    QVERIFY(kept.open(QIODevice::ReadOnly));
    QCOMPARE(kept.readAll(), QByteArray("sheet"));
    // p1.png loads as an image, so it was really copied from the image folder. The exact listing
    // after it rules out further files.
    QVERIFY(!QImage(folder + "p1.png").isNull());
    QCOMPARE(QDir(folder).entryList(QDir::Files), (QStringList{"p0.png", "p1.png"}));
    // The send folder lies directly in dir_, so "../p2.png" followed on the writing side would
    // land here.
    QVERIFY(!QFileInfo::exists(dir_.filePath("p2.png")));
}

void TestSheetPlugin::geometry_data() {
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("typed");
    QTest::addColumn<QString>("key");
    QTest::addColumn<int>("stored");
    // The area is moved back until it fits: 256 - 64 = 192.
    QTest::newRow("x 250 with width 64 on 256") << QRect(0, 0, 64, 32) << "spinBox_x" << 250 << "x" << 192;
    // From x 250 only 6 pixels are left, but the minimum of 8 wins over the screen's edge.
    QTest::newRow("width 100 at x 250: minimum 8")
        << QRect(250, 0, 6, 32) << "spinBox_w" << 100 << "width" << 8;
    // There is room for 256 - 10 = 246, so 100 is stored as typed.
    QTest::newRow("width that fits") << QRect(10, 0, 6, 32) << "spinBox_w" << 100 << "width" << 100;
    // As for x, but downwards: 64 - 16 = 48.
    QTest::newRow("y 60 with height 16 on 64") << QRect(0, 0, 32, 16) << "spinBox_y" << 60 << "y" << 48;
    // A size is cut to the room left and the position stays: 64 - 20 = 44.
    QTest::newRow("height 60 at y 20") << QRect(0, 20, 32, 16) << "spinBox_h" << 60 << "height" << 44;
}

void TestSheetPlugin::geometry() {
    QFETCH(QRect, area);
    QFETCH(QString, box);
    QFETCH(int, typed);
    QFETCH(QString, key);
    QFETCH(int, stored);
    VNode* node = Area(Program(screen_.get()), area);
    plugin_->ControlWidget(node);
    auto* spin = panel_->findChild<QSpinBox*>(box);
    spin->setValue(typed);
    // setValue does not send editingFinished, which a user causes by leaving the box, so it is
    // sent by hand.
    emit spin->editingFinished();
    QCOMPARE(node->GetAttributeToInt(key), stored);
    // The box must show the corrected value too, or panel and area would disagree.
    QCOMPARE(spin->value(), stored);
}

void TestSheetPlugin::bindClampsToScreen() {
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 400, 100));
    panel_->BindNode(node);
    // Binding alone writes the cut size into the area (400 to 256, 100 to 64); it does not merely
    // show it in the boxes.
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("width")), 256);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("height")), 64);
    QCOMPARE(panel_->form()->spinBox_w->value(), 256);
}

void TestSheetPlugin::noEffectWritesOnlyWhatChanges() {
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 32, 32));
    // The display effect starts at 1 and NoEffect leaves it there, so the only signal is the
    // clearing effect going to 41. Writing a value again that is already stored would show up as a
    // second change.
    node->SetAttribute(QStringLiteral("DisplayEffects"), 1);
    panel_->BindNode(node);
    QSignalSpy changes(node, &VNode::AttributeChanged);
    panel_->form()->NoEffect->click();
    QCOMPARE(changes.count(), 1);
    QCOMPARE(changes.at(0).at(0).toString(), QStringLiteral("ClearSreenEffects"));
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("ClearSreenEffects")), 41);
    panel_->form()->Random->click();
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("DisplayEffects")), 0);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("ClearSreenEffects")), 0);
}

// The transparency reaches the area from the box's pop-up slider and when
// typed; leaving the box unchanged writes nothing.
void TestSheetPlugin::transparencyFromSliderAndTyping() {
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 32, 32));
    panel_->BindNode(node);
    VSpinBox* alpha = panel_->form()->horizontalSlider_transparency;
    QLineEdit* edit = alpha->findChild<QLineEdit*>();
    // The click on the inner edit field brings up the slider, which may take a moment; hence the
    // waiting check that follows.
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY(alpha->slider()->isVisible());
    // Moving the slider reaches the area at once, with no need to leave the box.
    alpha->slider()->setValue(30);
    QCOMPARE(node->GetAttribute(QStringLiteral("transparency")), QStringLiteral("30"));
    alpha->slider()->hide();
    // Selecting the old text lets the typed digits replace it, not add to it.
    edit->selectAll();
    QTest::keyClicks(edit, "75");
    QTest::keyClick(edit, Qt::Key_Return);
    QCOMPARE(node->GetAttribute(QStringLiteral("transparency")), QStringLiteral("75"));
    // Made only now, so the changes from the slider and the keys are not counted.
    QSignalSpy changes(node, &VNode::AttributeChanged);
    emit alpha->editingFinished();
    QCOMPARE(changes.count(), 0);
}

// The effect list shows the saved choice while continuous mode is on;
// switching it off writes that choice first, for the preview to restore.
void TestSheetPlugin::continuousKeepsTheEffectChoice() {
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 32, 32));
    node->SetAttribute(QStringLiteral("ContinuousUpward"), 1);
    node->SetAttribute(QStringLiteral("DisplayEffects"), 45);
    // The saved choice differs from the effect number 45 on purpose: the list must take its
    // position from t_index, not from DisplayEffects.
    node->SetAttribute(QStringLiteral("t_index"), 7);
    panel_->BindNode(node);
    const ExcelControlForm* form = panel_->form();
    QCOMPARE(form->DisplayEffects->currentIndex(), 7);
    QVERIFY(!form->groupBox_Commoneffects->isEnabled());
    QVERIFY(form->comboBox_speed->isEnabled());
    QStringList order;
    connect(node, &VNode::AttributeChanged, this, [&order](const QString& key) { order << key; });
    form->DisplayEffects->setCurrentIndex(9);  // written while the group is off only by hand
    // Drops whatever setting the list by hand has signalled, so only the click's own writes are
    // compared.
    order.clear();
    form->checkBox_moveup->click();
    QCOMPARE(order, (QStringList{"t_index", "ContinuousUpward"}));
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("t_index")), 9);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("ContinuousUpward")), 0);
    QVERIFY(form->groupBox_Commoneffects->isEnabled());
    QVERIFY(!form->comboBox_speed->isEnabled());
}

void TestSheetPlugin::addFile_data() {
    QTest::addColumn<QString>("pick");
    QTest::addColumn<bool>("takes");
    QTest::addColumn<QString>("message");
    QTest::newRow("a new sheet") << "new.xlsx" << true << "";
    QTest::newRow("the same sheet again") << "same.xlsx" << false << "";
    // The n's fill the path up to 201 characters, one over the limit of 200. With a folder path of
    // 20 characters that is 201 - 20 - 1 - 5 = 175, the 1 for the slash and the 5 for ".xlsx".
    QTest::newRow("201 characters") << QString(201 - dir_.path().size() - 1 - 5, 'n') + ".xlsx" << false
                                    << "The file name is too long!";
    QTest::newRow("cancelled") << "" << false << "";
}

void TestSheetPlugin::addFile() {
    QFETCH(QString, pick);
    QFETCH(bool, takes);
    QFETCH(QString, message);
    const QString same = Sheet("same.xlsx");
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 32, 32), same);
    // No file time can read like this, so any other value afterwards means the pick stored a new
    // time.
    node->SetAttribute(QStringLiteral("FileEditLastTime"), QStringLiteral("earlier"));
    SetPages(node, {"old.png"});
    panel_->BindNode(node);
    pick_ = pick.isEmpty() ? QString() : dir_.filePath(pick);
    if (!pick.isEmpty() && pick_.size() > 200)
        QCOMPARE(pick_.size(), 201);
    if (!pick_.isEmpty())
        TouchFile(pick_);

    // The temporary object saves its value when it is destroyed at the end of the statement, so
    // the panel finds it on the click. With this remembered folder the dialog has to start in the
    // home folder.
    QSettings(QStringLiteral("tabelFilePath.ini")).setValue(QStringLiteral("TABELPATH/path"), "C:");
    panel_->form()->pushButton_addFile->click();
    QCOMPARE(messages_.value(0), "dialog in " + QDir::homePath());
    // value(1) gives an empty string when there was no second entry, so rows with no message
    // expect exactly that.
    QCOMPARE(messages_.value(1), message);
    QCOMPARE(node->GetAttribute(QStringLiteral("SouceFilePath")), takes ? pick_ : same);
    QCOMPARE(node->GetAttribute(QStringLiteral("FileEditLastTime")) != QLatin1String("earlier"), takes);
    // Taking a new sheet makes the old pages worthless: their names and files go together. When
    // nothing is taken, both must stay.
    QCOMPARE(PageNames(node).isEmpty(), takes);
    QCOMPARE(QFileInfo::exists(Vl::VAppConfig::ExcelImageDir() + "old.png"), !takes);
    if (takes) {
        QCOMPARE(panel_->form()->lineEdit_path->text(), pick_);
        // The next dialog starts where this sheet was.
        messages_.clear();
        // The second dialog is cancelled; only the folder it starts in matters.
        pick_.clear();
        panel_->form()->pushButton_addFile->click();
        QCOMPARE(messages_.value(0), "dialog in " + dir_.path());
    }
}

void TestSheetPlugin::editOpensOnlySheets_data() {
    QTest::addColumn<QString>("file");
    QTest::addColumn<bool>("exists");
    QTest::addColumn<bool>("opens");
    QTest::newRow("xlsx") << "book.xlsx" << true << true;
    // The ending is compared without regard to case.
    QTest::newRow("xls") << "book.XLS" << true << true;
    QTest::newRow("missing") << "gone.xlsx" << false << false;
    // The file exists, but a path in a project must not be able to start a program. The user gets
    // the same message as for a file that is not there.
    QTest::newRow("a program") << "run.sh" << true << false;
}

void TestSheetPlugin::editOpensOnlySheets() {
    QFETCH(QString, file);
    QFETCH(bool, exists);
    QFETCH(bool, opens);
    const QString path = dir_.filePath(file);
    if (exists)
        TouchFile(path);
    panel_->BindNode(Area(Program(screen_.get()), QRect(0, 0, 32, 32), path));
    panel_->form()->pushButton_edit->click();
    // The log must hold exactly one entry: either the sheet was opened or the message was shown,
    // never both.
    QCOMPARE(messages_, opens ? QStringList{"open " + path} : QStringList{"The file does not exist!"});
}

void TestSheetPlugin::rescale() {
    screen_.reset(Screen(128, 64));
    VNode* program = Program(screen_.get());
    VNode* a = Area(program, QRect(100, 40, 40, 20));
    VNode* b = Area(program, QRect(120, 0, 8, 8));
    // Widths double and heights halve, with the result kept on the new screen. Area a would be at
    // x 200 with width 80 and end at 280, so it moves back to 256 - 80 = 176. Area b ends exactly
    // at 240 + 16 = 256 and stays, but its height of 4 is raised to the minimum of 8.
    plugin_->ResizeNodeContent(QSize(128, 64), QSize(256, 32), screen_.get());
    const auto rect = [](VNode* n) {
        return QRect(n->GetAttributeToInt("x"), n->GetAttributeToInt("y"), n->GetAttributeToInt("width"),
                     n->GetAttributeToInt("height"));
    };
    QCOMPARE(rect(a), QRect(176, 20, 80, 10));
    QCOMPARE(rect(b), QRect(240, 0, 16, 8));
}

// The first program's area cannot be converted: it is marked not ready and
// shown in the panel; the second program is not looked at.
void TestSheetPlugin::preparationStopsAtFirstUnreadyArea() {
    VNode* first = Area(Program(screen_.get()), QRect(0, 0, 32, 32), Sheet("bad.xlsx"));
    VNode* later = Area(Program(screen_.get()), QRect(0, 0, 32, 32), Sheet("good.xlsx"));
    VNode* missing = Area(screen_->children().at(0), QRect(0, 0, 32, 32), dir_.filePath("none.xlsx"));
    // Moves this area to the front, so the check meets an absent source before the one that fails.
    // An absent source counts as ready and must not stop the check.
    screen_->children().at(0)->RemoveChild(missing);
    screen_->children().at(0)->InsertChild(0, missing);
    renderer_.status = SheetRenderer::Status::Failed;
    // Called directly, not through the send notice, so the plug-in's own walk does not add to the
    // renderer's list.
    panel_->BeginToSend(screen_.get());
    QCOMPARE(missing->GetShadowAttribute(QStringLiteral("already")), QStringLiteral("1"));
    QCOMPARE(first->GetShadowAttribute(QStringLiteral("already")), QStringLiteral("0"));
    QCOMPARE(panel_->node(), first);
    QVERIFY(messages_.isEmpty());
    QCOMPARE(renderer_.sources, QStringList{first->GetAttribute("SouceFilePath")});
    // An attribute never set reads as an empty string, which tells "not looked at" apart from "0",
    // not ready.
    QCOMPARE(later->GetShadowAttribute(QStringLiteral("already")), QString());
}

void TestSheetPlugin::deleteNodeRemovesPages() {
    VNode* node = Area(Program(screen_.get()), QRect(0, 0, 32, 32));
    SetPages(node, {"d0.png", "d1.png"});
    // Never bound to the panel: the host's notice reaches the plug-in, which
    // leaves the pages for the host to delete.
    QStringList freed;
    // The notice names the program, not the area, so the plug-in has to search below the node
    // being deleted. It adds full paths to the list it is given.
    emit Vl::VNotify::instance()->DeletingNode(node->parent(), &freed);
    const QString dir = Vl::VAppConfig::ExcelImageDir();
    QCOMPARE(freed, QStringList({dir + "d0.png", dir + "d1.png"}));
    QCOMPARE(QDir(dir).entryList(QDir::Files), QStringList({"d0.png", "d1.png"}));
}

// Pages made anew (inverted on the canvas, or converted again at another
// alignment) that the full disk refuses: the old pages under the same names
// show the area as it was, so the send stops on them, naming the page and
// the system's reason, however often it is tried.
void TestSheetPlugin::unwrittenPagesStopTheSend_data() {
    QTest::addColumn<QString>("change");
    QTest::newRow("inverted") << "ReserveColor";
    QTest::newRow("converted again") << "AlignstyleH";
}

void TestSheetPlugin::unwrittenPagesStopTheSend() {
    QFETCH(QString, change);
    const QString images = Vl::VAppConfig::ExcelImageDir();
    VlTest::SmallFs fs;
    QString why;
    // Where such a small file system can't be mounted, the case is skipped, not failed.
    if (!fs.Mount(images, 1 << 20, &why))
        QSKIP(qPrintable(why));
    VNode* area = Area(Program(screen_.get()), QRect(0, 0, 64, 32), Sheet("a.xlsx"));
    // The preview has to exist while attributes change, since it is what reacts to them by making
    // pages.
    std::unique_ptr<QWidget> canvas(plugin_->ShowWidget(area));
    // This pipeline shares the fake renderer, so its conversion counts in renderer_.calls too; the
    // later comparison therefore starts from a count taken after it.
    SheetPipeline pipeline(&renderer_, SheetPipeline::Messages::kNone);
    QVERIFY(pipeline.Convert(area, QSize(64, 32), images, nullptr));
    const QStringList pages = PageNames(area);
    QVERIFY(!pages.isEmpty());
    QVERIFY(fs.Fill());

    area->SetAttribute(change, change == "ReserveColor" ? 1 : 0, true);
    // What the old pages gave back is taken too.
    QVERIFY(fs.Fill());
    // The preview shows its next page on each of these: it does not make
    // the pages again and again while the disk stays full.
    const int conversions = renderer_.calls;
    for (int transparency : {90, 80, 70})
        area->SetAttribute(QStringLiteral("transparency"), transparency, true);
    QCOMPARE(renderer_.calls, conversions);
    const QString folder = dir_.filePath(QStringLiteral("send")) + "/";
    // Twice, because a first failed send could leave a mark that lets the second one pass with the
    // old pages.
    for (int send = 0; send < 2; ++send) {
        QDir(folder).removeRecursively();
        QDir().mkpath(folder);
        emit Vl::VNotify::instance()->SendScreen(screen_.get());
        const Vl::VGenerated made = plugin_->Generator(area, folder, nullptr);
        QVERIFY2(!made.ok(), qPrintable(QDir(folder).entryList(QDir::Files).join(" ")));
        // Accepts, for example, "excelfile.png: No space left on device" or the same with
        // "excelfile_3.png", right after the image folder's path. The path is escaped because it
        // may hold characters with a meaning in the pattern.
        QVERIFY2(
            made.error.contains(QRegularExpression(QRegularExpression::escape(images) +
                                                   "excelfile(_[0-9]+)?\\.png: No space left on device")),
            qPrintable(made.error));
    }

    // With room, the next send makes them and sends them.
    fs.Unfill();
    QDir(folder).removeRecursively();
    QDir().mkpath(folder);
    // Nothing on the area was changed since the failure, so the send itself has to know that the
    // pages are still owed.
    emit Vl::VNotify::instance()->SendScreen(screen_.get());
    const Vl::VGenerated made = plugin_->Generator(area, folder, nullptr);
    QVERIFY2(made.ok(), qPrintable(made.error));
    for (const QString& name : PageNames(area))
        QVERIFY2(QFileInfo::exists(folder + name), qPrintable(name));
}

// Last: the file's own copy of the plug-in connects to the send notice too.
void TestSheetPlugin::pluginFileAnswersOneObject() {
    QPluginLoader loader(QStringLiteral(VL_SHEET_PLUGIN));
    // Loads the library and makes its object, or answers null, in which case errorString tells
    // why.
    QObject* first = loader.instance();
    QVERIFY2(first, qPrintable(loader.errorString()));
    // The type can be read from the metadata without an object, so it has to agree with what
    // type() answers below.
    QCOMPARE(loader.metaData().value("MetaData").toObject().value("kind").toObject().value("type").toInt(),
             8);
    // Qt keeps one root object for each loaded library, so a second loader on the same file must
    // give the same pointer.
    QCOMPARE(QPluginLoader(QStringLiteral(VL_SHEET_PLUGIN)).instance(), first);
    // The cast goes through the interface a host uses, and gives null if the object does not
    // declare it.
    auto* plugin = qobject_cast<Vl::IPcNodePlugin*>(first);
    QVERIFY(plugin);
    QCOMPARE(plugin->type(), 8);
}

QTEST_MAIN(TestSheetPlugin)
#include "tst_sheetplugin.moc"
