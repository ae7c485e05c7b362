// The picture properties panel: binding clamps to the screen, geometry
// edits, the picture list (add, delete, order) and the effect controls.
#include <QtTest>

#include <QComboBox>
#include <QLabel>
#include <QListView>
#include <QProgressDialog>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>

#include <memory>

#include "progresswatch.h"
#include "vbackgroundjob.h"
#include "scaledpictures.h"
#include "stallmeter.h"
#include "vappconfig.h"
#include "vcontrolwidget.h"
#include "formoutline.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vnodephoto.h"
#include "sampleareas.h"
#include "widgetfit.h"

using Vl::VNodePhoto::VControlWidget;

// Drives the real panel through its controls, found by object name, and checks what lands in the
// node. QtTest calls init and cleanup around each test and each data row, so panel and screen are
// new every time, while the folder, the plug-in and the dialog handler serve the whole run.
class PhotoPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void cleanup();
    void formOutline();
    void sampleAreaFits();
    void bindClampsToScreen();
    void geometry_data();
    void geometry();
    void addSkipsNonPictures();
    void damagedPictureIsNamed();
    void addSelectsNextRow();
    void deleteOnlyItem();
    void gifDisablesEffects();
    void presets_data();
    void presets();
    void reorder();
    void addLargePicture_data();
    void addLargePicture();
    void quickAddShowsNoProgress();
    void previewsOfOtherAreasDropped();

private:
    Vl::VNode* NewArea(QSize size = QSize(32, 32));
    // Null when the panel has no child of this name and type, so a control renamed in the panel
    // has to be renamed in these tests too.
    template <typename T>
    T* Control(const char* name) const {
        return panel_->findChild<T*>(QLatin1String(name));
    }
    // Follows area_: after another NewArea this is the list of the new area.
    Vl::VList* List() const { return area_->GetList("EffectsList"); }
    QString File(const char* name) const { return dir_.path() + "/" + name; }
    void Add(const QStringList& names);

    QTemporaryDir dir_;
    Vl::VNodePhoto::VNodePhoto plugin_;
    std::unique_ptr<VControlWidget> panel_;
    std::unique_ptr<Vl::VNode> screen_;
    // The area made last. It is not reset between tests, so a test calls NewArea before it uses
    // this or List().
    Vl::VNode* area_ = nullptr;
    // What the handler answers to a dialog: these paths and button_. Both are read when the dialog
    // is asked for, so they are set before the click.
    QStringList chosen_;
    // The dialogs asked for since init, in order; their number shows that no unexpected one came
    // up.
    QList<Vl::VDialogs::Request> asked_;
    QMessageBox::StandardButton button_ = QMessageBox::Ok;
};

void PhotoPanelTest::initTestCase() {
    QVERIFY(dir_.isValid());
    // Comes before the first VAppConfig::instance(), so that the settings code finds the temporary
    // folder if it looks the variable up there.
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    Vl::VAppConfig::instance();
    QImage image(40, 20, QImage::Format_RGB32);
    image.fill(Qt::red);
    QVERIFY(image.save(File("one.png")));
    QVERIFY(image.save(File("three.jpg")));
    // Text under a picture's name: the suffix alone must not get it into the list.
    QFile text(File("two.png"));
    QVERIFY(text.open(QIODevice::WriteOnly));
    text.write("plain words");
    text.close();
    QVERIFY(QFile::copy(QStringLiteral(VL_TEST_DATA_DIR "/data/anim.gif"), File("anim.gif")));
    QFile cut(File("cut.jpg"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(VlTest::CutJpeg());
    cut.close();
    // Replaces the real dialogs for the whole run, which would otherwise wait for a user. Each
    // request is noted before it is answered.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        asked_ << request;
        Vl::VDialogs::Answer answer;
        answer.paths = chosen_;
        answer.button = button_;
        return answer;
    });
}

// As the host closes: the plug-in ends the thread that reads its pictures.
void PhotoPanelTest::cleanupTestCase() { plugin_.Shutdown(); }

// The screen is 128 x 32 and has one child, under which NewArea puts the areas; the limits in the
// geometry tests come from this size.
void PhotoPanelTest::init() {
    asked_.clear();
    chosen_.clear();
    button_ = QMessageBox::Ok;
    panel_.reset(new VControlWidget);
    panel_->Translate();
    screen_.reset(new Vl::VNode(Vl::VLevel(1), 0));
    screen_->SetAttribute("width", 128);
    screen_->SetAttribute("height", 32);
    screen_->AddChild(new Vl::VNode(Vl::VLevel(2), 0));
}

// The panel goes first, as it may still be bound to an area under the screen.
void PhotoPanelTest::cleanup() {
    panel_.reset();
    screen_.reset();
}

// Adds an area beside those made earlier in the same test, which stay in place. The panel knows
// nothing of it until LoadNode.
Vl::VNode* PhotoPanelTest::NewArea(QSize size) {
    area_ = plugin_.Create();
    area_->SetAttribute("Width", size.width());
    area_->SetAttribute("Height", size.height());
    screen_->children().first()->AddChild(area_);
    return area_;
}

// Takes the way of the user: the click opens the file dialog, and the handler answers with these
// files of the folder. An empty list is a dialog closed without a choice.
void PhotoPanelTest::Add(const QStringList& names) {
    chosen_.clear();
    for (const QString& name : names)
        chosen_ << dir_.path() + "/" + name;
    Control<QToolButton>("Add")->click();
}

// The panel as built keeps every control with its name, caption, range,
// initial state and place in the tab order.
void PhotoPanelTest::formOutline() {
    const QStringList lost =
        VlTest::OutlineLosses(panel_.get(), QStringLiteral(VL_TEST_DATA_DIR "/photopanel.outline"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
}

// Bound to an area with two pictures, the first selected, the panel at
// its first size cuts no caption off.
void PhotoPanelTest::sampleAreaFits() {
    panel_->LoadNode(NewArea());
    Add({"one.png", "three.jpg"});
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
    const QStringList cut = VlTest::CutTexts(panel_.get());
    VlTest::SaveShot(panel_.get(), QStringLiteral("picture-panel"));
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// The area is too large both ways, 100 x 40 on a screen cut to 64 x 32. Binding alone must correct
// the node, not only what the boxes show. Del is off as the list is still empty.
void PhotoPanelTest::bindClampsToScreen() {
    screen_->SetAttribute("width", 64);
    NewArea(QSize(100, 40));
    panel_->LoadNode(area_);
    QCOMPARE(area_->GetAttributeToInt("Width"), 64);
    QCOMPARE(area_->GetAttributeToInt("Height"), 32);
    QCOMPARE(Control<QSpinBox>("Width")->value(), 64);
    QCOMPARE(Control<QSpinBox>("Height")->value(), 32);
    QVERIFY(!Control<QToolButton>("Del")->isEnabled());
    QVERIFY(Control<QToolButton>("Add")->isEnabled());
}

void PhotoPanelTest::geometry_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<int>("input");
    QTest::addColumn<int>("stored");
    // The area is 50 x 20 at (0, 0) on a 128 x 32 screen.
    QTest::newRow("X pushed inside") << "X" << 100 << 78;
    // The right edge comes to 30 + 50 = 80, within 128, so the value stays; the row above ends at
    // 128 - 50 = 78.
    QTest::newRow("X inside") << "X" << 30 << 30;
    // The lowest place for a height of 20 is 32 - 20 = 12.
    QTest::newRow("Y pushed inside") << "Y" << 20 << 12;
    // The area starts at 0, so the whole width of the screen is the limit; the height below is cut
    // to 32 in the same way.
    QTest::newRow("Width cut at the edge") << "Width" << 200 << 128;
    QTest::newRow("Height cut at the edge") << "Height" << 40 << 32;
}

// The control's object name is also the attribute's name, so one column serves for both.
void PhotoPanelTest::geometry() {
    QFETCH(QString, control);
    QFETCH(int, input);
    QFETCH(int, stored);
    NewArea(QSize(50, 20));
    panel_->LoadNode(area_);
    auto* box = Control<QSpinBox>(qPrintable(control));
    box->setValue(input);
    // Setting the value from code does not send this signal, which a user causes with Enter or by
    // leaving the box.
    emit box->editingFinished();
    QCOMPARE(area_->GetAttributeToInt(control), stored);
    // The box must show the corrected value too, or panel and node would disagree.
    QCOMPARE(box->value(), stored);
}

void PhotoPanelTest::addSkipsNonPictures() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png", "two.png", "three.jpg"});
    QCOMPARE(asked_.size(), 2);  // the file dialog, then one warning
    QCOMPARE(asked_[0].kind, Vl::VDialogs::Request::kOpenFiles);
    QCOMPARE(asked_[1].kind, Vl::VDialogs::Request::kMessage);
    QVERIFY(asked_[1].text.contains(File("two.png")));
    QCOMPARE(List()->items()->size(), 2);
    // What a new item is given, as strings, since the list stores its values so.
    const QHash<QString, QString> defaults{{"DisplayEffects", "0"},
                                           {"DisplayInterval", "5"},
                                           {"ClearSreenEffects", "0"},
                                           {"ClearInterval", "5"},
                                           {"RemainInterval", "50"}};
    QStringList files;
    for (QHash<QString, QString>* item : *List()->items()) {
        files << item->value("FileName");
        for (auto it = defaults.cbegin(); it != defaults.cend(); ++it)
            QCOMPARE(item->value(it.key()), it.value());
    }
    // The refused file was in the middle: the ones around it keep their order.
    QCOMPARE(files, (QStringList{File("one.png"), File("three.jpg")}));
    // The folder of the files is remembered, not a file in it.
    QCOMPARE(Vl::VAppConfig::s_setting->value("LastImageFilePath").toString(), dir_.path());
    // No file chosen: nothing changes.
    Add({});
    QCOMPARE(List()->items()->size(), 2);
}

// A JPEG cut off decodes, grey where its bytes are missing: the panel adds
// it no more than a file it cannot read, and names it under the preview
// when a project already holds it.
void PhotoPanelTest::damagedPictureIsNamed() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"cut.jpg"});
    QCOMPARE(asked_.size(), 2);
    // The warning names the file by its full path; the label checked further down shows the bare
    // file name.
    QCOMPARE(asked_[1].text, "Load [" + File("cut.jpg") + "] Failure!File is corrupted?\n" + File("cut.jpg") +
                                 " is damaged (the file ends before the picture does): the sign shows its "
                                 "missing part grey");
    QCOMPARE(List()->items()->size(), 0);

    // Put into the list directly, past the check that Add makes, as a loaded project would do. The
    // panel is bound again to take the items in.
    List()->AddItem()->insert("FileName", File("cut.jpg"));
    List()->AddItem()->insert("FileName", File("one.png"));
    panel_->LoadNode(area_);
    panel_->show();
    // isVisible() is true only while the window itself is shown, so the label cannot be checked
    // before this.
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
    auto* problem = Control<QLabel>("PictureProblem");
    QVERIFY(problem->isVisible());
    QCOMPARE(problem->text(),
             QString("cut.jpg is damaged (the file ends before the picture does): the sign shows its missing "
                     "part grey"));
    // The slot is called by its name, as a click on the second row would do. That picture is
    // whole, so the message must go.
    QMetaObject::invokeMethod(panel_.get(), "OnFileListClicked",
                              Q_ARG(QModelIndex, Control<QListView>("FileList")->model()->index(1, 0)));
    QVERIFY(!problem->isVisible());
}

// The first two files go into an empty list and leave row 0 selected. One more file moves the
// selection from 0 to 1, not to the last of the three rows, and the node's index goes with it.
void PhotoPanelTest::addSelectsNextRow() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png", "three.jpg"});
    auto* list = Control<QListView>("FileList");
    QCOMPARE(list->currentIndex().row(), 0);
    Add({"anim.gif"});
    QCOMPARE(list->currentIndex().row(), 1);
    QCOMPARE(List()->index(), 1);
    QCOMPARE(list->model()->rowCount(), 3);
}

void PhotoPanelTest::deleteOnlyItem() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png"});
    // The question is answered with Cancel first: the item must survive the click.
    button_ = QMessageBox::Cancel;
    Control<QToolButton>("Del")->click();
    QCOMPARE(List()->items()->size(), 1);
    button_ = QMessageBox::Ok;
    // Announced before the click that causes it; QtTest fails the test if the message does not
    // come.
    QTest::ignoreMessage(QtDebugMsg, "wrong index[-1]");
    Control<QToolButton>("Del")->click();
    QCOMPARE(List()->items()->size(), 0);
    // An empty list has index -1, and every control that needs an item is off.
    QCOMPARE(List()->index(), -1);
    for (const char* name : {"Next", "Previous", "Del"})
        QVERIFY2(!Control<QWidget>(name)->isEnabled(), name);
    for (const char* name :
         {"DisplayEffects", "DisplayInterval", "ClearSreenEffects", "ClearInterval", "RemainInterval"})
        QVERIFY2(!Control<QWidget>(name)->isEnabled(), name);
}

// Effects do not apply to a GIF, so choosing one switches their controls off. Going back to the
// still picture must switch them on again.
void PhotoPanelTest::gifDisablesEffects() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png", "anim.gif"});
    auto* list = Control<QListView>("FileList");
    QMetaObject::invokeMethod(panel_.get(), "OnFileListClicked",
                              Q_ARG(QModelIndex, list->model()->index(1, 0)));
    QVERIFY(!Control<QWidget>("DisplayEffects")->isEnabled());
    QMetaObject::invokeMethod(panel_.get(), "OnFileListClicked",
                              Q_ARG(QModelIndex, list->model()->index(0, 0)));
    QVERIFY(Control<QWidget>("DisplayEffects")->isEnabled());
}

// Each row gives the button and the two effect numbers it must store, as strings.
void PhotoPanelTest::presets_data() {
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("display");
    QTest::addColumn<QString>("clear");
    QTest::newRow("no effect") << "NoEffect"
                               << "1"
                               << "41";
    QTest::newRow("random") << "Random"
                            << "0"
                            << "0";
}

void PhotoPanelTest::presets() {
    QFETCH(QString, button);
    QFETCH(QString, display);
    QFETCH(QString, clear);
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png"});
    // A new item already has 0 for both effects, so the "random" row would pass without its button
    // doing anything. Setting list and controls to 7 first makes the change visible.
    List()->SetItemAttribute(0, "DisplayEffects", 7);
    List()->SetItemAttribute(0, "ClearSreenEffects", 7);
    Control<QComboBox>("DisplayEffects")->setCurrentIndex(7);
    Control<QComboBox>("ClearSreenEffects")->setCurrentIndex(7);
    Control<QPushButton>(qPrintable(button))->click();
    QCOMPARE(List()->items()->at(0)->value("DisplayEffects"), display);
    QCOMPARE(List()->items()->at(0)->value("ClearSreenEffects"), clear);
    // A box cuts a value to its range, so this also proves that the range reaches 999999999. It is
    // stored without editingFinished, unlike the geometry.
    Control<QSpinBox>("RemainInterval")->setValue(999999999);
    QCOMPARE(List()->items()->at(0)->value("RemainInterval"), QString("999999999"));
}

// Next moves the selected picture from row 0 to row 1 and the selection goes along, which is why
// Previous then brings the same picture back.
void PhotoPanelTest::reorder() {
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png", "three.jpg"});
    Control<QToolButton>("Next")->click();
    QCOMPARE(List()->items()->at(1)->value("FileName"), File("one.png"));
    QCOMPARE(List()->index(), 1);
    Control<QToolButton>("Previous")->click();
    QCOMPARE(List()->items()->at(0)->value("FileName"), File("one.png"));
    QCOMPARE(List()->index(), 0);
    auto* list = Control<QListView>("FileList");
    // The view shows the bare file name, while the list holds the full path.
    QCOMPARE(list->model()->index(0, 0).data().toString(), QString("one.png"));
}

void PhotoPanelTest::addLargePicture_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("read") << false;
    QTest::newRow("cancelled") << true;
}

// A picture of 48 megapixels, as a PNG (whose reader cannot scale while it
// reads), is added: it is read beside the window under the progress dialog
// of slow work, the window keeps turning, and Cancel adds nothing.
void PhotoPanelTest::addLargePicture() {
    QFETCH(bool, cancel);
    // The file stays in the folder, so only the first of the two rows pays for writing it. The
    // image takes 8000 x 6000 x 4 = 192,000,000 bytes and is freed at the end of this block,
    // before anything is measured.
    if (!QFileInfo::exists(File("large.png"))) {
        QImage large(8000, 6000, QImage::Format_RGB32);
        large.fill(Qt::red);
        QVERIFY(large.save(File("large.png")));
    }
    NewArea();
    panel_->LoadNode(area_);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
    // The read counts as slow work however fast this machine reads it.
    Vl::VBackgroundJob::SetProgressDelayMs(0);
    // A guard, because a failing check returns from the test at once; the delay would otherwise
    // stay 0 for the tests that follow, and quickAddShowsNoProgress counts on it.
    const auto restore = qScopeGuard([] { Vl::VBackgroundJob::SetProgressDelayMs(500); });
    // Must exist before Add, which brings up the dialog it watches for.
    const VlTest::ProgressWatch progress(cancel);
    VlTest::StallMeter meter;
    meter.Start();
    Add({"large.png"});
    const VlTest::StallMeter::Stall stall = meter.Settle();
    QVERIFY2(stall.own_ms <= 300, qPrintable(QString::number(stall.own_ms)));
    QVERIFY(progress.seen());
    QCOMPARE(asked_.size(), 1);  // the file dialog only
    QCOMPARE(List()->items()->size(), cancel ? 0 : 1);
    // The preview is empty exactly when the read was cancelled.
    QCOMPARE(Control<QLabel>("Preview")->pixmap(Qt::ReturnByValue).isNull(), cancel);
}

// A small picture is read at once: no progress box comes up, not even for
// a moment.
void PhotoPanelTest::quickAddShowsNoProgress() {
    NewArea();
    panel_->LoadNode(area_);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_.get()));
    // Installed on the application, it sees the events of all objects and counts each progress
    // dialog shown, even one closed again before Add returns. Returning false lets every event
    // through.
    struct ShowSpy : QObject {
        int shown = 0;
        bool eventFilter(QObject* object, QEvent* event) override {
            if (event->type() == QEvent::Show && qobject_cast<QProgressDialog*>(object))
                ++shown;
            return false;
        }
    } spy;
    // Installed only around Add, so nothing shown earlier is counted.
    qApp->installEventFilter(&spy);
    Add({"one.png"});
    qApp->removeEventFilter(&spy);
    QCOMPARE(List()->items()->size(), 1);
    QCOMPARE(spy.shown, 0);
}

// The panel keeps the previews of the area it shows only: binding another
// area, or deleting the one shown, lets the others go.
void PhotoPanelTest::previewsOfOtherAreasDropped() {
    // Found by its type: the cache is a child object of the panel.
    auto* previews = panel_->findChild<Vl::VNodePhoto::ScaledPictures*>();
    QVERIFY(previews);
    NewArea();
    panel_->LoadNode(area_);
    Add({"one.png", "three.jpg"});
    QCOMPARE(List()->items()->size(), 2);
    // Checked without waiting: both previews are kept by the time Add returns.
    QCOMPARE(previews->count(), 2);
    Vl::VNode* first = area_;
    // Moves area_ on, so the first area is remembered above to be bound again at the end.
    NewArea();
    panel_->LoadNode(area_);
    QCOMPARE(previews->count(), 0);
    Add({"one.png"});
    QCOMPARE(previews->count(), 1);
    QStringList freed;
    // Sent by hand while the area still exists. Receivers may name files in freed that go with the
    // node, and the panel must name none.
    emit Vl::VNotify::instance()->DeletingNode(area_, &freed);
    QCOMPARE(previews->count(), 0);
    QVERIFY2(freed.isEmpty(), qPrintable(freed.join(' ')));  // the user's pictures stay theirs
    // Back to the first area: its shown picture is read again.
    panel_->LoadNode(first);
    // Waits, as the preview is now read on the picture thread and arrives through the event loop.
    QTRY_COMPARE(previews->count(), 1);
}

// The main made here sets up the QApplication before the test object, as widgets cannot be built
// without one.
QTEST_MAIN(PhotoPanelTest)
#include "tst_photopanel.moc"
