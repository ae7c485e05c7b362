// The video properties panel: binding, geometry edits, the size lock, the
// screen-size rescale, area deletion, the playlist table and adding files,
// with the converted-file use counts each of them keeps. The one warning
// dialog is tested here too. Dialogs are answered through the dialog seam.
#include <QCheckBox>
#include <QCryptographicHash>
#include <QProgressBar>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QtTest>

#include <memory>

#include "unusedfiles.h"
#include "ui_vcontrolvideowidget.h"
#include "ui_warningdialog.h"
#include "panelpicks.h"
#include "vappconfig.h"
#include "vcontrolvideowidget.h"
#include "vdialogs.h"
#include "videomodel.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranscoder.h"
#include "warningdialog.h"

using Vl::Videozone::VControlvideoWidget;
using Vl::Videozone::WarningDialog;

namespace {

// The raw string macro argument joins the data folder with the file name at compile time. The clip
// is readable, so areas listing it can have a conversion started.
const QString kClip = QStringLiteral(VL_TEST_DATA_DIR "/data/wide.mp4");

// The MD5 of the number's decimal text, so the result has the form of a real digest and is
// accepted in a file name. Different numbers give different converted files. That matters because
// the output folder is not emptied between tests.
QString Digest(int n) {
    return QString::fromLatin1(
        QCryptographicHash::hash(QByteArray::number(n), QCryptographicHash::Md5).toHex());
}

// Opened at the first call and then kept for the whole run. The path is fixed at that moment, so
// the first call has to come after initTestCase() has set VL_APP_DIR.
QSettings* Config() {
    static QSettings* config =
        new QSettings(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat);
    return config;
}

// Takes the size as arguments instead of reading it from the area, so a test can still name the
// file of the old size after the area has changed. The suffix does come from the area as it is
// now.
QString Converted(const Vl::VNode* area, const QString& digest, int w, int h) {
    return Vl::VAppConfig::OutputDir() +
           Vl::Videozone::OutputName(digest, Vl::Videozone::OutputSuffix(area), w, h);
}

// Uses are counted per converted file.
QString UseKey(const Vl::VNode* area, const QString& digest, int w, int h) {
    // The key holds the bare file name without its folder, so equal digest, suffix and size mean
    // one shared count, whichever area or screen the item is in.
    return "FILENAME/" + QFileInfo(Converted(area, digest, w, h)).fileName();
}

// The converted files of digest in the output folder.
QStringList ConvertedOf(const QString& digest) {
    // The wildcard after the digest matches each size and suffix, which shows leftovers that a
    // check for one exact name would overlook.
    return QDir(Vl::VAppConfig::OutputDir()).entryList({digest + "*.mp4"}, QDir::Files);
}

// With VL_SHOTS_DIR set, the widget as shown is saved there (screenshots
// taken under Xvfb); otherwise nothing.
void Shot(QWidget* widget, const char* name) {
    // QVERIFY returns from the function it stands in, so a failed save ends only this helper; the
    // calling test runs on but is marked as failed.
    const QString dir = qEnvironmentVariable("VL_SHOTS_DIR");
    if (!dir.isEmpty())
        QVERIFY(widget->grab().save(dir + '/' + name));
}

// One byte is enough to stand for a converted file, as the tests look only at whether it exists.
// The file is closed when the function returns.
bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

}  // namespace

// Works the real panel the way the editor does: build areas with Area() and AddItem(), bind one
// with LoadNode(), call the slot behind a control, then compare the node, the widgets, the output
// folder and the counts in Config.ini. One panel and one plugin serve all the tests. init() and
// cleanup() reset the node tree, the prepared answers and the counts around each row, while files
// in the output folder stay.
class VideoPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void warningDialog();
    void bindingClampsAndWarnsOfMusic();
    void bindingCutMovesUses();
    void geometryEdits_data();
    void geometryEdits();
    void lockAndUnlock();
    void rescale_data();
    void rescale();
    void rescaleKeepsFileNames();
    void sharedFileGoesWithLastUse_data();
    void sharedFileGoesWithLastUse();
    void deleteNode_data();
    void deleteNode();
    void tableRows();
    void tableSaysWhyConversionFailed();
    void tableMoves();
    void tableDeletes_data();
    void tableDeletes();
    void deleteLastItem();
    void importCancelled_data();
    void importCancelled();
    void importAddsItems();

private:
    // A screen with one program; Area() adds video areas to it.
    Vl::VNode* Area(int x, int y, int w, int h, Vl::VNode* program = nullptr);
    void Resize(Vl::VNode* screen, QSize size);
    void AddItem(Vl::VNode* area, const QString& file, const QString& digest, int volume = 100);
    // Takes the slot as a member pointer, so one table-driven test can cover all four geometry
    // boxes.
    void Edit(QSpinBox* box, int value, void (VControlvideoWidget::*slot)());
    const Ui::Form* Form() const { return panel_->form(); }

    QTemporaryDir dir_;
    // A plain member, so it already exists when initTestCase() sets the environment; the panel is
    // only requested afterwards.
    Vl::Videozone::Videozone plugin_;
    // Comes from the plugin in initTestCase() and is shared by all tests, so it may still be bound
    // to an earlier test's area until LoadNode() is called.
    VControlvideoWidget* panel_ = nullptr;
    std::unique_ptr<Vl::VNode> screen_;
    // Belongs to the tree under screen_ and becomes invalid as soon as screen_ is reset.
    Vl::VNode* program_ = nullptr;
    // Each dialog request in order, warning dialogs excepted: those go to their own runner and are
    // counted in warnings_.
    QList<Vl::VDialogs::Request> asked_;
    QList<QMessageBox::StandardButton> buttons_;  // answers, in order; then Ok
    QStringList files_;                           // the file dialog's answer
    int warning_result_ = QDialog::Accepted;
    bool warning_tick_ = false;
    int warnings_ = 0;
};

void VideoPanelTest::initTestCase() {
    // Files the areas leave unused go at once, as no saved project names them.
    VlTest::DeleteUnusedFiles(this);
    QVERIFY(dir_.isValid());
    // Set before the panel is requested and before Config() is first called, so both work in the
    // temporary folder.
    qputenv("VL_APP_DIR", dir_.path().toLocal8Bit());
    // On Unix, QSettings puts user settings below this folder. The import tests write a remembered
    // path there, which must not land in the settings of whoever runs the tests.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    // A converter that runs until it is stopped: conversions started by the
    // panel stay "running" while a test looks.
    const QString tool = dir_.path() + "/slow-converter";
    QFile script(tool);
    QVERIFY(script.open(QIODevice::WriteOnly));
    // With exec the sleep takes over the shell's process, so stopping the converter ends the sleep
    // too instead of leaving it behind for up to a minute.
    script.write("#!/bin/sh\nexec sleep 60\n");
    // Needed before the script is run: closing flushes the text, and Linux refuses to execute a
    // file that is still open for writing.
    script.close();
    script.setPermissions(script.permissions() | QFile::ExeOwner);
    plugin_.transcoder()->set_program(tool);

    panel_ = qobject_cast<VControlvideoWidget*>(plugin_.ControlWidget(nullptr));
    QVERIFY(panel_);
    // Answers every request at once, so no test blocks on a dialog. Message boxes take the next
    // queued button, or Ok when none is queued; file dialogs read the paths, where an empty list
    // means cancelled.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        asked_ << request;
        // These two conditions pick out the question about following a new screen size, which is
        // drawn only for the screenshot.
        if (request.buttons == (QMessageBox::Ok | QMessageBox::Cancel) && request.title == "warning") {
            QMessageBox box(request.icon, request.title, request.text, request.buttons);
            Shot(&box, "rescale-question.png");
        }
        Vl::VDialogs::Answer answer;
        answer.button = buttons_.isEmpty() ? QMessageBox::Ok : buttons_.takeFirst();
        answer.paths = files_;
        return answer;
    });
    // Replaces running the warning dialog: it counts the call, ticks the box if the test wants
    // that, and returns the prepared result. The tick comes before the result, so "ticked, then
    // cancelled" can be played.
    VControlvideoWidget::SetWarningRunner([this](WarningDialog* dialog) {
        ++warnings_;
        Shot(dialog, "warning-dialog.png");
        if (warning_tick_)
            dialog->form()->checkBoxNotPrompt->click();
        return warning_result_;
    });
}

// Puts back the default answers (Ok, no files, warning accepted and not ticked) and builds a 1024
// x 512 screen with one program. Resetting screen_ also drops the areas of the row before.
void VideoPanelTest::init() {
    asked_.clear();
    buttons_.clear();
    files_.clear();
    warning_result_ = QDialog::Accepted;
    warning_tick_ = false;
    warnings_ = 0;
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    screen_->SetAttribute("width", 1024, false);
    screen_->SetAttribute("height", 512, false);
    program_ = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program_);
}

void VideoPanelTest::cleanup() {
    // Has to come before the tree goes: the conversions were started for areas in that tree, and
    // the transcoder's signals carry the area.
    plugin_.transcoder()->Stop();
    screen_.reset();
    // Removes the whole group, so the next test counts from zero. The converted files themselves
    // are not removed here.
    Config()->remove("FILENAME");
}

// The size is set before the area joins the program, and AddItem() copies it, so items have to be
// added after this call. With no program given, the one from init() is used.
Vl::VNode* VideoPanelTest::Area(int x, int y, int w, int h, Vl::VNode* program) {
    Vl::VNode* area = plugin_.Create();
    area->SetAttribute("x", x, false);
    area->SetAttribute("y", y, false);
    area->SetAttribute("width", w, false);
    area->SetAttribute("height", h, false);
    (program ? program : program_)->AddChild(area);
    return area;
}

// As the editor changes a screen's size.
void VideoPanelTest::Resize(Vl::VNode* screen, QSize size) {
    // The old size has to be read before it is overwritten: the plugin scales by the step from old
    // to new.
    const QSize old(screen->GetAttributeToInt("width"), screen->GetAttributeToInt("height"));
    screen->SetAttribute("width", size.width(), false);
    screen->SetAttribute("height", size.height(), false);
    plugin_.ResizeNodeContent(old, size, screen);
}

// Fills in the fields by hand that the panel writes on an import. It counts no use; tests that
// need counts call AddOutputUses() or set them in Config().
void VideoPanelTest::AddItem(Vl::VNode* area, const QString& file, const QString& digest, int volume) {
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", file);
    item->insert("md5Value", digest);
    item->insert("w", area->GetAttribute("width"));
    item->insert("h", area->GetAttribute("height"));
    item->insert("volume", QString::number(volume));
}

void VideoPanelTest::Edit(QSpinBox* box, int value, void (VControlvideoWidget::*slot)()) {
    // Setting the value only fills the box. The slot call after it stands for the user finishing
    // the edit.
    box->setValue(value);
    (panel_->*slot)();
}

// Checks the dialog without the panel: each click on the tick box sends 1 or 0 through SetSymbol,
// and the result tells Ok from closing.
void VideoPanelTest::warningDialog() {
    WarningDialog dialog;
    QSignalSpy symbols(&dialog, &WarningDialog::SetSymbol);
    dialog.SetTexts("Warning", "message", "No Longer Tips", "Ok", "Cancel");
    QCOMPARE(dialog.windowTitle(), QString("Warning"));
    QVERIFY(dialog.form()->textEdit->isReadOnly());

    dialog.form()->checkBoxNotPrompt->click();
    dialog.form()->checkBoxNotPrompt->click();
    QCOMPARE(symbols.count(), 2);
    QCOMPARE(symbols.at(0).at(0).toInt(), 1);
    QCOMPARE(symbols.at(1).at(0).toInt(), 0);

    dialog.show();
    dialog.form()->pushButtonOk->click();
    QCOMPARE(dialog.result(), int(QDialog::Accepted));
    // Shown again because QDialog rejects on close only while it is visible; closing the hidden
    // dialog would leave the result at Accepted.
    dialog.show();
    dialog.close();  // the title bar's close button
    QCOMPARE(dialog.result(), int(QDialog::Rejected));
}

void VideoPanelTest::bindingClampsAndWarnsOfMusic() {
    // Larger than the 1024 x 512 screen both ways, so binding has to cut both sides.
    Vl::VNode* area = Area(0, 0, 2000, 600);
    program_->SetAttribute("playmusic", 1, false);
    program_->SetAttribute("checkstate", 1, false);
    // Binding through the plugin must return the one shared panel, not a second one.
    QCOMPARE(plugin_.ControlWidget(area), panel_);
    QCOMPARE(area->GetAttributeToInt("width"), 1024);
    QCOMPARE(area->GetAttributeToInt("height"), 512);
    QCOMPARE(Form()->spinBox_w->value(), 1024);
    // A program that plays music and gets a video area bound causes one message. The two music
    // flags then go to 0 and NotAddMusic to 1.
    QCOMPARE(asked_.size(), 1);
    QCOMPARE(program_->GetAttribute("playmusic"), QString("0"));
    QCOMPARE(program_->GetAttribute("checkstate"), QString("0"));
    QCOMPARE(program_->GetAttribute("NotAddMusic"), QString("1"));

    panel_->LoadNode(area);
    // Binding again stays silent, because the flags that caused the message are already cleared.
    QCOMPARE(asked_.size(), 1);
}

void VideoPanelTest::bindingCutMovesUses() {
    // Left too large by a screen change the user declined to follow.
    Vl::VNode* area = Area(0, 0, 1100, 600);
    AddItem(area, kClip, Digest(80));
    // Gives the 1100 x 600 file one use. The bind below has to move this use rather than add a
    // second one.
    panel_->AddOutputUses(area, *area->GetList("tempList")->items());
    QVERIFY(Touch(Converted(area, Digest(80), 1100, 600)));

    panel_->LoadNode(area);
    QCOMPARE(area->GetAttributeToInt("width"), 1024);
    // The item now uses the file of the cut size; the old one had no other
    // use.
    QVERIFY(!QFileInfo::exists(Converted(area, Digest(80), 1100, 600)));
    QVERIFY(!Config()->contains(UseKey(area, Digest(80), 1100, 600)));
    // One use under the new name and none under the old: the total stays the same when a size
    // changes.
    QCOMPARE(Config()->value(UseKey(area, Digest(80), 1024, 512)).toInt(), 1);
}

void VideoPanelTest::geometryEdits_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QString>("box");
    QTest::addColumn<int>("typed");
    QTest::addColumn<int>("written");
    // The expected content of the box itself. The test compares it for x and y only.
    QTest::addColumn<int>("shown");

    const QSize wide(1024, 512);
    QTest::newRow("odd width up") << wide << QRect(0, 0, 320, 240) << "w" << 321 << 322 << 321;
    // 703 + 321 is exactly 1024. Rounding up to 322 would pass the screen's edge, so the even
    // value below is taken.
    QTest::newRow("odd width at edge down") << wide << QRect(703, 0, 320, 240) << "w" << 321 << 320 << 321;
    // 701 + 400 passes 1024, so the width becomes 1024 - 701 = 323. A width cut at the edge is
    // expected to stay odd.
    QTest::newRow("width cut at screen") << wide << QRect(701, 0, 320, 240) << "w" << 400 << 323 << 323;
    // Heights go up to the next multiple of 4, so 241 becomes 244, while widths only need to be
    // even.
    QTest::newRow("height to 4") << wide << QRect(0, 0, 320, 240) << "h" << 241 << 244 << 241;
    // 244 would not fit a screen 242 high, so the height goes down to 240.
    QTest::newRow("height down at edge")
        << QSize(1024, 242) << QRect(0, 0, 320, 200) << "h" << 241 << 240 << 241;
    // From y = 5 only 245 rows are left, and the multiple of 4 below that is 244.
    QTest::newRow("height cut at screen")
        << QSize(1024, 250) << QRect(0, 5, 320, 200) << "h" << 250 << 244 << 250;
    // A position that pushes the area over the edge is pulled back and the size is kept: 1024 -
    // 200 = 824, and in the next row 512 - 100 = 412.
    QTest::newRow("x pulled in") << wide << QRect(0, 0, 200, 100) << "x" << 900 << 824 << 824;
    QTest::newRow("y pulled in") << wide << QRect(0, 0, 200, 100) << "y" << 500 << 412 << 412;
}

void VideoPanelTest::geometryEdits() {
    QFETCH(QSize, screen);
    QFETCH(QRect, area);
    QFETCH(QString, box);
    QFETCH(int, typed);
    QFETCH(int, written);
    QFETCH(int, shown);

    screen_->SetAttribute("width", screen.width(), false);
    screen_->SetAttribute("height", screen.height(), false);
    Vl::VNode* node = Area(area.x(), area.y(), area.width(), area.height());
    panel_->LoadNode(node);
    const struct {
        const char* key;
        QSpinBox* spin;
        void (VControlvideoWidget::*slot)();
    } edits[] = {{"x", Form()->spinBox_x, &VControlvideoWidget::SendCmdtosetGeometryX},
                 {"y", Form()->spinBox_y, &VControlvideoWidget::SendCmdtosetGeometryY},
                 {"width", Form()->spinBox_w, &VControlvideoWidget::SendCmdtosetGeometryW},
                 {"height", Form()->spinBox_h, &VControlvideoWidget::SendCmdtosetGeometryH}};
    // The letter's place in "xywh" is the index into the table above, so both have to stay in the
    // same order.
    const auto& edit = edits[QString("xywh").indexOf(box)];

    // With write-back off nothing reaches the node.
    node->SetAttribute("sizesymbel", 0, false);
    const QString before = node->GetAttribute(edit.key);
    Edit(edit.spin, typed, edit.slot);
    QCOMPARE(node->GetAttribute(edit.key), before);

    node->SetAttribute("sizesymbel", 1, false);
    QSignalSpy changes(node, &Vl::VData::AttributeChanged);
    Edit(edit.spin, typed, edit.slot);
    QCOMPARE(node->GetAttributeToInt(edit.key), written);
    // The geometry command has to be the last change told, so that whoever acts on it finds the
    // new value already in the node.
    QCOMPARE(changes.last().at(0).toString(), QString("play_video_setGeometry"));
    // A moved area shows its corrected position in the box at once.
    if (box == "x" || box == "y")
        QCOMPARE(edit.spin->value(), shown);
}

void VideoPanelTest::lockAndUnlock() {
    Vl::VNode* area = Area(0, 0, 320, 240);
    panel_->LoadNode(area);
    QSignalSpy changes(area, &Vl::VData::AttributeChanged);
    // Locks the size but not the position: x and y stay open, while width, height and the
    // proportions box are closed.
    panel_->SetShowGeometry();
    QVERIFY(Form()->spinBox_x->isEnabled());
    QVERIFY(Form()->spinBox_y->isEnabled());
    QVERIFY(!Form()->spinBox_w->isEnabled());
    QVERIFY(!Form()->spinBox_h->isEnabled());
    QVERIFY(!Form()->KeepProportions->isEnabled());
    QCOMPARE(area->GetAttribute("play_video_setGeometry"), QString("0x0y320w240h"));
    // The lock is kept in pairs of attributes: these three go to 1 and the "/false" and "/true"
    // ones below to 0. Both groups have to change together.
    for (const char* key : {"Locking", "tableWidget_transcode", "verticalLayout"})
        QCOMPARE(area->GetAttributeToInt(key), 1);
    for (const char* key : {"Locking/false", "width/false", "height/false", "keepProportions/true"})
        QCOMPARE(area->GetAttributeToInt(key), 0);
    QStringList told;
    for (const auto& change : changes)
        told << change.at(0).toString();
    QVERIFY(told.contains("play_video_setGeometry"));
    // The lock itself is told last, after the geometry command.
    QCOMPARE(told.mid(told.size() - 2), (QStringList{"Locking", "Locking/false"}));

    // A new binding shows the lock as the node keeps it.
    panel_->LoadNode(Area(0, 0, 64, 32));
    panel_->LoadNode(area);
    QVERIFY(!Form()->spinBox_w->isEnabled());

    panel_->UnlockAreaSize();
    // A new node supplies the unlocked values to compare with, so they are not written out a
    // second time here. It never joins the tree and is therefore deleted by the test.
    Vl::VNode* fresh = plugin_.Create();
    for (const char* key : {"Locking", "Locking/false", "width/false", "height/false", "keepProportions/true",
                            "tableWidget_transcode", "verticalLayout"})
        QCOMPARE(area->GetAttribute(key), fresh->GetAttribute(key));
    delete fresh;
    QVERIFY(Form()->spinBox_w->isEnabled());
    QVERIFY(Form()->KeepProportions->isEnabled());
}

// "items" is the size expected in the playlist items, which has to match the area's expected size.
// An answer of -1 means that no question may come.
void VideoPanelTest::rescale_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QRect>("expected");
    QTest::addColumn<QSize>("items");

    // Everything is halved: 100, 50, 300 x 100 becomes 50, 25, 150 x 50.
    QTest::newRow("halved") << QSize(1024, 512) << QSize(512, 256) << QRect(100, 50, 300, 100)
                            << int(QMessageBox::Ok) << QRect(50, 25, 150, 50) << QSize(150, 50);
    // Doubling 800 x 400 would give 1600 x 800; the area is held at 1024 x 512 instead.
    QTest::newRow("doubled, capped") << QSize(1024, 512) << QSize(2048, 1024) << QRect(0, 0, 800, 400)
                                     << int(QMessageBox::Ok) << QRect(0, 0, 1024, 512) << QSize(1024, 512);
    QTest::newRow("cancelled") << QSize(1024, 512) << QSize(512, 256) << QRect(100, 50, 300, 100)
                               << int(QMessageBox::Cancel) << QRect(100, 50, 300, 100) << QSize(300, 100);
    // No factor can be worked out from a size of 0 x 0, so nothing is asked and nothing changes.
    QTest::newRow("from no size") << QSize(0, 0) << QSize(512, 256) << QRect(100, 50, 300, 100) << -1
                                  << QRect(100, 50, 300, 100) << QSize(300, 100);
}

void VideoPanelTest::rescale() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(QRect, area);
    QFETCH(int, answer);
    QFETCH(QRect, expected);
    QFETCH(QSize, items);

    // Two areas, so the question is seen to come once per change.
    QList<Vl::VNode*> areas{Area(area.x(), area.y(), area.width(), area.height()),
                            Area(area.x(), area.y(), area.width(), area.height())};
    for (int i = 0; i < 2; ++i) {
        // Each area has its own digest and so its own converted file and count; with a shared one,
        // the check for a count of 1 would fail.
        AddItem(areas[i], kClip, Digest(100 + i));
        QVERIFY(Touch(Converted(areas[i], Digest(100 + i), area.width(), area.height())));
        panel_->AddOutputUses(areas[i], *areas[i]->GetList("tempList")->items());
        QCOMPARE(Config()->value(UseKey(areas[i], Digest(100 + i), area.width(), area.height())).toInt(), 1);
    }
    if (answer >= 0)
        buttons_ << QMessageBox::StandardButton(answer);
    QSignalSpy asks(panel_, &VControlvideoWidget::Transcodeing);

    // Called directly, not through Resize(), because the starting size comes from the row and need
    // not be the screen's.
    plugin_.ResizeNodeContent(from, to, screen_.get());

    QCOMPARE(asked_.size(), answer >= 0 ? 1 : 0);
    const bool changed = answer == QMessageBox::Ok;
    // Once the change is accepted, each of the two areas asks for a new conversion; a declined one
    // asks for none.
    QCOMPARE(asks.count(), changed ? 2 : 0);
    for (int i = 0; i < 2; ++i) {
        Vl::VNode* node = areas[i];
        QCOMPARE(QRect(node->GetAttributeToInt("x"), node->GetAttributeToInt("y"),
                       node->GetAttributeToInt("width"), node->GetAttributeToInt("height")),
                 expected);
        const Vl::VList::Item* item = node->GetList("tempList")->items()->at(0);
        QCOMPARE(QSize(item->value("w").toInt(), item->value("h").toInt()), items);
        // After a change the file of the old size is gone along with its last use. After Cancel,
        // file and count both stay.
        QCOMPARE(QFileInfo::exists(Converted(node, Digest(100 + i), area.width(), area.height())), !changed);
        QCOMPARE(node->GetAttribute("erroEnd"), QString("1"));
        QCOMPARE(Config()->contains(UseKey(node, Digest(100 + i), area.width(), area.height())), !changed);
        if (changed)
            QCOMPARE(Config()->value(UseKey(node, Digest(100 + i), items.width(), items.height())).toInt(),
                     1);
    }
}

void VideoPanelTest::rescaleKeepsFileNames() {
    // Low and right on the screen; halved, the width is made even.
    screen_->SetAttribute("width", 320, false);
    screen_->SetAttribute("height", 128, false);
    // Halving the width of 102 gives 51, which is odd, so 52 is expected. The height of 22 stays,
    // although it is no multiple of 4.
    Vl::VNode* area = Area(200, 80, 102, 44);
    AddItem(area, kClip, Digest(60));
    panel_->AddOutputUses(area, *area->GetList("tempList")->items());
    QVERIFY(Touch(Converted(area, Digest(60), 102, 44)));
    // The pointer is used across both size changes, so the item has to be changed in place and not
    // replaced.
    const Vl::VList::Item* item = area->GetList("tempList")->items()->at(0);

    // No button is queued, so the question is answered with Ok by default.
    Resize(screen_.get(), QSize(160, 64));
    QCOMPARE(QRect(area->GetAttributeToInt("x"), area->GetAttributeToInt("y"),
                   area->GetAttributeToInt("width"), area->GetAttributeToInt("height")),
             QRect(100, 40, 52, 22));
    // The item names the file the converter writes: the area's size.
    QCOMPARE(QSize(item->value("w").toInt(), item->value("h").toInt()), QSize(52, 22));
    // Stands for the converter's result at 52 x 22. Its path comes from the plugin, so the next
    // change has to look for the same name. Had the item kept 51, this file would stay behind.
    QVERIFY(Touch(Vl::Videozone::OutputPath(area, 0)));

    // The next change finds that file: none of an old size stays behind.
    Resize(screen_.get(), QSize(320, 128));
    QCOMPARE(QSize(item->value("w").toInt(), item->value("h").toInt()), QSize(104, 44));
    // Both earlier files, of 102 x 44 and 52 x 22, have to be gone, whatever their names.
    QCOMPARE(ConvertedOf(Digest(60)), QStringList());
    QCOMPARE(Config()->value(UseKey(area, Digest(60), 104, 44)).toInt(), 1);
}

void VideoPanelTest::sharedFileGoesWithLastUse_data() {
    QTest::addColumn<bool>("importedFirst");
    QTest::newRow("imported screen first") << true;
    QTest::newRow("original screen first") << false;
}

// Two screens share one converted file with a count of 2. Resizing the first takes one use away
// and the file stays; resizing the second takes the last one and the file goes. Both orders are
// run, because neither screen may count as the file's owner.
void VideoPanelTest::sharedFileGoesWithLastUse() {
    QFETCH(bool, importedFirst);

    // A screen, and its export imported as a second screen: the imported
    // area names the clip in the import folder, but its converted file is
    // the original's (same digest, same size).
    screen_->SetAttribute("width", 320, false);
    screen_->SetAttribute("height", 128, false);
    Vl::VNode* original = Area(200, 80, 104, 16);
    AddItem(original, kClip, Digest(70));
    panel_->AddOutputUses(original, *original->GetList("tempList")->items());
    std::unique_ptr<Vl::VNode> second(new Vl::VNode(Vl::EN_Screen, 0));
    second->SetAttribute("width", 320, false);
    second->SetAttribute("height", 128, false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    second->AddChild(program);
    Vl::VNode* imported = Area(200, 80, 104, 16, program);
    AddItem(imported, kClip, Digest(70));
    plugin_.Import(imported, dir_.path() + "/imported/");
    // Adds the second use of the shared file. Without it the first resize would take the count to
    // zero and delete a file the other screen needs.
    plugin_.Copy(imported);  // as the editor does after an import
    const QString shared = Converted(original, Digest(70), 104, 16);
    QVERIFY(Touch(shared));

    Resize(importedFirst ? second.get() : screen_.get(), QSize(160, 64));
    QVERIFY(QFileInfo::exists(shared));  // the other screen's area uses it
    Resize(importedFirst ? screen_.get() : second.get(), QSize(160, 64));
    QVERIFY(!QFileInfo::exists(shared));
    QVERIFY(!Config()->contains(UseKey(original, Digest(70), 104, 16)));
    // Both areas arrive at 52 x 8 and share a file again, so its count is 2.
    QCOMPARE(Config()->value(UseKey(original, Digest(70), 52, 8)).toInt(), 2);
}

// "bound" says whether the panel has shown the area before it is deleted. The result must not
// depend on that.
void VideoPanelTest::deleteNode_data() {
    QTest::addColumn<int>("uses");
    QTest::addColumn<bool>("bound");
    QTest::addColumn<QString>("digest");
    QTest::newRow("last use") << 1 << true << Digest(1);
    QTest::newRow("three uses") << 3 << true << Digest(1);
    // The panel shows another area, or has never shown this one.
    QTest::newRow("last use, never shown") << 1 << false << Digest(1);
    // A project's "md5Value" that is no digest names no file to delete.
    QTest::newRow("path as digest") << 1 << true << QString("../x");
}

// Deleting an area takes back its uses and reports the files nobody uses any more in the list
// passed with the signal. The other area has the same digest but another size, so its file and
// count have to stay untouched.
void VideoPanelTest::deleteNode() {
    QFETCH(int, uses);
    QFETCH(bool, bound);
    QFETCH(QString, digest);

    Vl::VNode* doomed = Area(0, 0, 320, 240);
    Vl::VNode* other = Area(0, 0, 160, 120);
    AddItem(doomed, kClip, digest);
    AddItem(other, kClip, Digest(1));
    // Put together by hand, so that the "../x" row really has a file at the path such a digest
    // would lead to.
    const QString doomed_file = Vl::VAppConfig::OutputDir() + digest + "R320_240.mp4";
    const QString other_file = Converted(other, Digest(1), 160, 120);
    QVERIFY(Touch(doomed_file));
    QVERIFY(Touch(other_file));
    // Written directly, so the row can start from any count without adding as many items.
    Config()->setValue(UseKey(doomed, digest, 320, 240), uses);
    Config()->setValue(UseKey(other, Digest(1), 160, 120), 1);
    program_->SetAttribute("NotAddMusic", 1, false);

    // A binding of the other area must not redirect the deletion.
    if (bound)
        panel_->LoadNode(doomed);
    panel_->LoadNode(other);
    QStringList freed;
    // The list is read straight after the emit, so the receiver has to fill it before the signal
    // call returns.
    emit Vl::VNotify::instance()->DeletingNode(doomed, &freed);

    // The host deletes what is left unused, once the deletion is saved.
    QCOMPARE(freed, uses > 1 || digest != Digest(1) ? QStringList() : QStringList{doomed_file});
    QVERIFY(QFileInfo::exists(doomed_file));
    // The "../x" row is left out here: only counts under a real digest are compared.
    if (digest == Digest(1)) {
        QCOMPARE(Config()->contains(UseKey(doomed, digest, 320, 240)), uses > 1);
        if (uses > 1)
            QCOMPARE(Config()->value(UseKey(doomed, digest, 320, 240)).toInt(), uses - 1);
    }
    QVERIFY(QFileInfo::exists(other_file));
    QCOMPARE(Config()->value(UseKey(other, Digest(1), 160, 120)).toInt(), 1);
    QCOMPARE(program_->GetAttribute("NotAddMusic"), QString("0"));
}

// A row whose conversion was given up says why, where the user sees it.
void VideoPanelTest::tableSaysWhyConversionFailed() {
    const QString source = dir_.path() + "/broken.avi";
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("exit1\n");  // how the stand-in behaves: it fails
    file.close();
    Vl::VNode* area = Area(0, 0, 320, 240);
    AddItem(area, source, Digest(30));
    Vl::Videozone::VTranscoder* transcoder = plugin_.transcoder();
    const QString slow = transcoder->program();
    // Puts the slow converter back even when a check fails and returns early; the later tests need
    // one that keeps running.
    const auto restore = qScopeGuard([transcoder, slow] { transcoder->set_program(slow); });
    transcoder->set_program(VL_TEST_DATA_DIR "/data/fakeconverter.sh");
    // Set up before LoadNode(), which starts the conversion, so that no early signal is lost.
    QSignalSpy finished(transcoder, &Vl::Videozone::VTranscoder::Finished);
    panel_->LoadNode(area);
    // The row's text is read only after the third Finished signal, when the conversion has been
    // given up.
    QTRY_COMPARE(finished.size(), 3);
    QTableWidget* table = Form()->tableWidget_transcode;
    QCOMPARE(table->rowCount(), 1);
    QCOMPARE(table->item(0, 1)->text(), QString("Conversion failed: The converter ended with code 1."));
    // The column has to be wide enough for the whole reason, or the user would see it cut off.
    QVERIFY(table->columnWidth(1) >= table->fontMetrics().horizontalAdvance(table->item(0, 1)->text()));
}

void VideoPanelTest::tableRows() {
    Vl::VNode* area = Area(0, 0, 320, 240);
    for (int i = 0; i < 4; ++i) {
        const QString file = QString("%1/clip%2.mp4").arg(dir_.path()).arg(i);
        // QFile::copy() does not overwrite, so a clip already in the folder is used as it is.
        QVERIFY(QFile::exists(file) || QFile::copy(kClip, file));
        AddItem(area, file, Digest(10 + i), 100);
    }
    // A volume that is no number has to show as 0% in row 3, not fail or leave the cell empty.
    area->GetList("tempList")->items()->at(3)->insert("volume", "x");
    // Only row 1 has its converted file. That row shows an icon, while row 0 has a progress bar in
    // the same column.
    QVERIFY(Touch(Converted(area, Digest(11), 320, 240)));
    panel_->LoadNode(area);

    QTableWidget* table = Form()->tableWidget_transcode;
    QCOMPARE(table->rowCount(), 4);
    QCOMPARE(table->item(2, 0)->text(), QString("clip2.mp4"));
    QVERIFY(!(table->item(2, 0)->flags() & Qt::ItemIsEditable));
    QVERIFY(qobject_cast<QProgressBar*>(table->cellWidget(0, 1)));
    QVERIFY(!table->cellWidget(1, 1));
    QVERIFY(!table->item(1, 1)->icon().isNull());
    auto* row3 = qobject_cast<VSpinBox*>(table->cellWidget(3, 2));
    QVERIFY(row3);
    QCOMPARE(row3->text(), QString("0%"));
    QCOMPARE(table->rowHeight(0), 20);
    QCOMPARE(table->horizontalHeaderItem(0)->text(), QString("Video List"));
    // The first row is being converted (the slow converter runs for it).
    QTRY_VERIFY(plugin_.transcoder()->IsRunning());
    // Sent by hand, because the slow converter only sleeps and reports no progress.
    emit plugin_.transcoder()->Progress(area, 0, 42);
    QCOMPARE(qobject_cast<QProgressBar*>(table->cellWidget(0, 1))->value(), 42);
    panel_->resize(900, 260);
    Shot(panel_, "panel-rows.png");

    // The volume box of row 2, picked on its slider or typed, sets the
    // item's volume and tells the preview; left as it was, it tells nothing
    // (the preview would play the item again).
    auto* volume = qobject_cast<VSpinBox*>(table->cellWidget(2, 2));
    QVERIFY(volume);
    QVERIFY(VlTest::PickOnSlider(volume, 35));
    QCOMPARE(area->GetList("tempList")->items()->at(2)->value("volume"), QString("35"));
    // Two attributes go to the preview: the row whose volume changed, and the new value.
    QCOMPARE(area->GetAttribute("SetVideoVolume"), QString("2"));
    QCOMPARE(area->GetAttribute("videovolume"), QString("35"));
    QCOMPARE(volume->text(), QString("35%"));
    VlTest::TypeInto(volume, "60");
    QCOMPARE(area->GetList("tempList")->items()->at(2)->value("volume"), QString("60"));
    QCOMPARE(area->GetAttribute("videovolume"), QString("60"));
    // Created after the accepted changes, so any signal it counts comes from the unchanged or the
    // refused edit below.
    QSignalSpy commands(area, &Vl::VData::AttributeChanged);
    emit volume->editingFinished();
    QCOMPARE(commands.count(), 0);
    // Out of range: refused, naming the row's volume; nothing changes.
    asked_.clear();
    VlTest::TypeInto(volume, "150");
    QCOMPARE(asked_.size(), 1);
    QCOMPARE(asked_[0].text,
             QString("Volume of clip2.mp4: 150 is not allowed; enter a whole number from 0 to 100."));
    // The refused 150 has to leave the box too, which goes back to the last accepted 60.
    QCOMPARE(volume->value(), 60);
    QCOMPARE(area->GetList("tempList")->items()->at(2)->value("volume"), QString("60"));
    QCOMPARE(commands.count(), 0);

    // A double click on a name plays that item; other columns do nothing.
    panel_->SendPlayVideoCmd(3, 0);
    QCOMPARE(area->GetList("tempList")->index(), 3);
    panel_->SendPlayVideoCmd(1, 2);
    QCOMPARE(area->GetList("tempList")->index(), 3);

    // A node without playlist: an empty table with its headers.
    auto* bare = new Vl::VNode(Vl::EN_Area, 0);
    bare->SetAttribute("width", 64, false);
    program_->AddChild(bare);
    panel_->LoadNode(bare);
    QCOMPARE(table->rowCount(), 0);
    QCOMPARE(table->columnCount(), 3);
}

// A move shifts the selected row by one and the selection goes along, so repeated moves carry the
// same item. At either end of the list a move does nothing.
void VideoPanelTest::tableMoves() {
    Vl::VNode* area = Area(0, 0, 320, 240);
    for (int i = 0; i < 3; ++i)
        AddItem(area, QString("/v/clip%1.mp4").arg(i), Digest(20 + i));
    panel_->LoadNode(area);
    // Reads the order from the playlist rather than the table; the table is checked separately, so
    // the two cannot drift apart unseen.
    const auto order = [area] {
        QStringList names;
        for (const auto* item : *area->GetList("tempList")->items())
            names << QFileInfo(item->value("FileName")).fileName();
        return names;
    };
    QTableWidget* table = Form()->tableWidget_transcode;

    // The first argument is the row and the second the column; the column makes no difference to
    // what is moved.
    panel_->GettabelwidgetRow(0, 2);
    panel_->MoveUpTabWidget();
    panel_->GettabelwidgetRow(2, 0);
    panel_->MoveDownTabWidget();
    QCOMPARE(order(), (QStringList{"clip0.mp4", "clip1.mp4", "clip2.mp4"}));

    panel_->MoveUpTabWidget();
    QCOMPARE(order(), (QStringList{"clip0.mp4", "clip2.mp4", "clip1.mp4"}));
    QCOMPARE(VControlvideoWidget::SelectedRow(), 1);
    QCOMPARE(table->item(1, 0)->text(), QString("clip2.mp4"));
    // clip2 goes from row 1 to row 0 and then down twice to row 2, which restores the first order
    // and leaves the selection on it.
    panel_->MoveUpTabWidget();
    panel_->MoveDownTabWidget();
    panel_->MoveDownTabWidget();
    QCOMPARE(order(), (QStringList{"clip0.mp4", "clip1.mp4", "clip2.mp4"}));
    QCOMPARE(VControlvideoWidget::SelectedRow(), 2);
}

void VideoPanelTest::tableDeletes_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("left");
    QTest::addColumn<int>("selected");
    const QStringList all{"clip0.mp4", "clip1.mp4", "clip2.mp4", "clip3.mp4"};
    // After a deletion the selection moves one row up, from 2 to 1. In the next row it stays at 0,
    // since there is nothing above.
    QTest::newRow("row 2") << 2 << int(QMessageBox::Ok) << QStringList{"clip0.mp4", "clip1.mp4", "clip3.mp4"}
                           << 1;
    QTest::newRow("row 0") << 0 << int(QMessageBox::Ok) << QStringList{"clip1.mp4", "clip2.mp4", "clip3.mp4"}
                           << 0;
    QTest::newRow("cancelled") << 2 << int(QMessageBox::Cancel) << all << 2;
    // A selection past the end is possible, as the row number is stored unchecked. Delete has to
    // ignore it without asking.
    QTest::newRow("outside the list") << 7 << -1 << all << 7;
}

void VideoPanelTest::tableDeletes() {
    QFETCH(int, row);
    QFETCH(int, answer);
    QFETCH(QStringList, left);
    QFETCH(int, selected);

    Vl::VNode* area = Area(0, 0, 320, 240);
    for (int i = 0; i < 4; ++i) {
        const QString file = QString("/v/clip%1.mp4").arg(i);
        AddItem(area, file, Digest(30 + i));
        QVERIFY(Touch(Converted(area, Digest(30 + i), 320, 240)));
    }
    // Each file gets one use, so deleting its row is the last use and the file has to go.
    panel_->AddOutputUses(area, *area->GetList("tempList")->items());
    panel_->LoadNode(area);
    panel_->GettabelwidgetRow(row, 0);
    if (answer >= 0)
        buttons_ << QMessageBox::StandardButton(answer);
    QSignalSpy asks(panel_, &VControlvideoWidget::Transcodeing);

    panel_->DeleteTabelWidgetItem();

    QStringList names;
    for (const auto* item : *area->GetList("tempList")->items())
        names << QFileInfo(item->value("FileName")).fileName();
    QCOMPARE(names, left);
    QCOMPARE(Form()->tableWidget_transcode->rowCount(), left.size());
    QCOMPARE(VControlvideoWidget::SelectedRow(), selected);
    // Only a confirmed deletion leaves three of the four items, so the length tells which checks
    // apply.
    const bool deleted = left.size() == 3;
    QCOMPARE(asks.count(), deleted ? 1 : 0);
    if (answer >= 0) {
        QCOMPARE(asked_.size(), 1);
        QCOMPARE(asked_[0].text, QString("Delete clip%1.mp4 ?").arg(row));
    }
    if (deleted) {
        const QString file = QString("/v/clip%1.mp4").arg(row);
        // The area is told which source was removed, by its full path.
        QCOMPARE(area->GetAttribute("endplayname"), file);
        QVERIFY(!QFileInfo::exists(Converted(area, Digest(30 + row), 320, 240)));
        QVERIFY(!Config()->contains(UseKey(area, Digest(30 + row), 320, 240)));
    }
}

// Removing the last item does more than removing any other: a second message says the list is
// empty, the size lock opens, and the area is told to stop and return to its starting state.
void VideoPanelTest::deleteLastItem() {
    Vl::VNode* area = Area(0, 0, 320, 240);
    AddItem(area, "/v/only.mp4", Digest(40));
    panel_->AddOutputUses(area, *area->GetList("tempList")->items());
    panel_->LoadNode(area);
    panel_->SetShowGeometry();
    panel_->GettabelwidgetRow(0, 0);
    // Created after locking, so the signals it records come from the deletion alone.
    QSignalSpy changes(area, &Vl::VData::AttributeChanged);

    panel_->DeleteTabelWidgetItem();
    QVERIFY(area->GetList("tempList")->items()->isEmpty());
    QCOMPARE(asked_.size(), 2);
    QCOMPARE(asked_[1].text, QString("List is empty!"));
    QCOMPARE(area->GetAttributeToInt("Locking"), 0);
    QCOMPARE(area->GetAttributeToInt("Locking/false"), 1);
    QVERIFY(Form()->spinBox_w->isEnabled());
    QStringList told;
    for (const auto& change : changes)
        told << change.at(0).toString();
    QVERIFY(told.contains("play_stop"));
    QVERIFY(told.contains("play_video_file"));
    QCOMPARE(area->GetAttribute("initArea"), QString("initArea"));

    // Again on the empty table: only the unlock, no question.
    area->SetAttribute("Locking", 1, false);
    panel_->DeleteTabelWidgetItem();
    QCOMPARE(asked_.size(), 2);
    QCOMPARE(area->GetAttributeToInt("Locking"), 0);
}

void VideoPanelTest::importCancelled_data() {
    QTest::addColumn<int>("warning");
    QTest::addColumn<bool>("tick");
    QTest::addColumn<bool>("chooses");
    QTest::addColumn<int>("symbol");
    QTest::newRow("warning cancelled") << int(QDialog::Rejected) << false << true << 0;
    QTest::newRow("ticked, then cancelled") << int(QDialog::Rejected) << true << true << 1;
    QTest::newRow("file dialog cancelled") << int(QDialog::Accepted) << false << false << 0;
}

// An import has two places to cancel: the warning, then the file dialog. Either way the list stays
// empty, the size unlocked and the remembered folder unchanged; only a tick in the warning is
// kept.
void VideoPanelTest::importCancelled() {
    QFETCH(int, warning);
    QFETCH(bool, tick);
    QFETCH(bool, chooses);
    QFETCH(int, symbol);

    QSettings remembered(QSettings::NativeFormat, QSettings::UserScope, "fileconifg.ini", QString());
    remembered.setValue("VIDEO/path", "/remembered");
    Vl::VNode* area = Area(0, 0, 320, 240);
    panel_->LoadNode(area);
    warning_result_ = warning;
    warning_tick_ = tick;
    // Files are prepared even in the rows where the warning is cancelled. An import that went on
    // regardless would find them and fill the list, which the check for an empty list would show.
    if (chooses)
        files_ << kClip;

    panel_->AddVideoFileToTabwidget();
    QCOMPARE(warnings_, 1);
    QVERIFY(area->GetList("tempList")->items()->isEmpty());
    QCOMPARE(area->GetAttributeToInt("waringSymbol"), symbol);
    QCOMPARE(area->GetAttributeToInt("Locking"), 0);
    QVERIFY(Form()->spinBox_w->isEnabled());
    remembered.sync();
    QCOMPARE(remembered.value("VIDEO/path").toString(), QString("/remembered"));
    // The file dialog may open only after the warning was accepted. It starts in the remembered
    // folder, passed as the request's text.
    QCOMPARE(asked_.size(), warning == QDialog::Accepted ? 1 : 0);
    if (!asked_.isEmpty())
        QCOMPARE(asked_[0].text, QString("/remembered"));
}

// An import works in two steps. The items appear at once with the placeholder digest "00" and a
// name made from the source; the digests follow later, and only then does the converted file get
// its final name and its uses.
void VideoPanelTest::importAddsItems() {
    // The clip, a file that vanishes before its digest, and the clip again.
    const QString gone = dir_.path() + "/gone.mp4";
    QVERIFY(QFile::copy(kClip, gone));
    QVERIFY(QFile::remove(gone));
    QFile clip(kClip);
    QVERIFY(clip.open(QIODevice::ReadOnly));
    const QString digest = QCryptographicHash::hash(clip.readAll(), QCryptographicHash::Md5).toHex();

    Vl::VNode* area = Area(0, 0, 320, 240);
    panel_->LoadNode(area);
    // The same clip twice is allowed and makes two items. The path in the middle no longer exists,
    // so no digest can be made for it.
    files_ = QStringList{kClip, gone, kClip};
    warning_tick_ = true;
    panel_->AddVideoFileToTabwidget();

    Vl::VList* list = area->GetList("tempList");
    // Checked before the test runs the event loop: all three items are there, including the one
    // that is about to go.
    QCOMPARE(list->items()->size(), 3);
    const Vl::VList::Item* first = list->items()->at(0);
    QCOMPARE(first->value("AbsoluteathName"), QString("wideR320_240.mp4"));
    QCOMPARE(first->value("w"), QString("320"));
    QCOMPARE(first->value("volume"), QString("100"));
    QCOMPARE(first->value("md5Value"), QString("00"));
    QCOMPARE(first->value("SouWidth"), QString("160"));
    QCOMPARE(list->index(), 0);
    QCOMPARE(area->GetAttributeToInt("Locking"), 1);
    QCOMPARE(area->GetAttributeToInt("waringSymbol"), 1);
    QSettings remembered(QSettings::NativeFormat, QSettings::UserScope, "fileconifg.ini", QString());
    QCOMPARE(remembered.value("VIDEO/path").toString(), QFileInfo(kClip).absolutePath());

    // The digests arrive: the unreadable file's item goes, with its use.
    QTRY_COMPARE_WITH_TIMEOUT(list->items()->size(), 2, 10000);
    QTRY_COMPARE(list->items()->at(1)->value("md5Value"), digest);
    QCOMPARE(list->items()->at(0)->value("md5Value"), digest);
    // Both items use the clip's converted file, counted once it has a name.
    QCOMPARE(Config()->value(UseKey(area, digest, 320, 240)).toInt(), 2);
    QCOMPARE(Form()->tableWidget_transcode->rowCount(), 2);

    // Files already listed: no warning, the lock stays as it is.
    area->SetAttribute("waringSymbol", 0, false);
    files_ = QStringList{kClip};
    panel_->AddVideoFileToTabwidget();
    QCOMPARE(warnings_, 1);
    QCOMPARE(list->items()->size(), 3);
}

QTEST_MAIN(VideoPanelTest)
#include "tst_videopanel.moc"
