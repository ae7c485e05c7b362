// What users expect of the editor window: names edited in the tree, areas
// picked and magnified on the canvas, the wheel over the panel scrolling
// the panel, pictures on the text panel's tool bars, and previews that
// follow the size their panel gives the area.
#include <QAbstractButton>
#include <QAbstractSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QListView>
#include <QMessageBox>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QToolBar>
#include <QTreeWidget>
#include <QWheelEvent>
#include <QtTest>

#include <functional>

#include "canvasview.h"
#include "documentwait.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "vdevicedirectory.h"
#include "vlist.h"
#include "vnode.h"
#include "vproxywidget.h"
#include "windowfixture.h"

using WindowTest::AddScreenWithProgram;

class TstWindowHabits : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void treeRenamesInPlace_data();
    void treeRenamesInPlace();
    void canvasPressSelects();
    void ctrlWheelMagnifies();
    void wheelOverPanelScrollsIt();
    void textToolBarsShowEditorPictures_data();
    void textToolBarsShowEditorPictures();
    void sensorPreviewsFollowThePanel_data();
    void sensorPreviewsFollowThePanel();
    void deleteKeyActsWhereFocused_data();
    void deleteKeyActsWhereFocused();

private:
    QTemporaryDir app_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
};

namespace {

QImage Picture(const QIcon& icon) { return icon.pixmap(22).toImage().convertToFormat(QImage::Format_ARGB32); }

// A wheel turn of one notch (up for a positive count) at pos of widget.
bool Wheel(QWidget* widget, const QPoint& pos, int notches,
           Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
    QWheelEvent wheel(pos, widget->mapToGlobal(pos), QPoint(), QPoint(0, 120 * notches), Qt::NoButton,
                      modifiers, Qt::NoScrollPhase, false);
    QApplication::sendEvent(widget, &wheel);
    return wheel.isAccepted();
}

// The first pixel of image, row by row, that is not black or transparent.
QPoint LitPixel(const QImage& image) {
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) == 255 && (image.pixel(x, y) & 0xFFFFFF) != 0)
                return QPoint(x, y);
    return QPoint(-1, -1);
}

}  // namespace

void TstWindowHabits::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", app_.filePath("settings.ini").toLocal8Bit());
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(3, 2) && plugins_.Find(3, 3) && plugins_.Find(3, 4) && plugins_.Find(3, 7));
}

// F2 or a double click edits a node's name in place; the name is trimmed,
// and an empty one leaves the old name. A node without a name has nothing
// to edit.
void TstWindowHabits::treeRenamesInPlace_data() {
    QTest::addColumn<QString>("node");
    QTest::addColumn<bool>("double_click");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected");
    QTest::newRow("program, F2") << "program" << false << "  Morning news "
                                 << "Morning news";
    QTest::newRow("area, double click") << "area" << true << "Door clock"
                                        << "Door clock";
    QTest::newRow("program emptied") << "program" << false << "   "
                                     << "Program";
    QTest::newRow("screen without a name") << "bare screen" << false << "Lobby"
                                           << "";
}

void TstWindowHabits::treeRenamesInPlace() {
    QFETCH(QString, node);
    QFETCH(bool, double_click);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window);
    Vl::VNode* program = screen->children().first();
    window.AddArea(plugins_.Find(3, 3));
    auto* bare = new Vl::VNode(Vl::EN_Screen, 0);
    bare->SetAttribute("width", 64);
    bare->SetAttribute("height", 32);
    window.AddScreen(bare);
    Vl::VNode* target = node == "program" ? program : node == "area" ? program->children().first() : bare;
    window.Select(target);

    QTreeWidget* tree = window.tree();
    QTreeWidgetItem* item = tree->currentItem();
    if (double_click) {
        // Press, release, the second press (a double click), release.
        const QPoint at = tree->visualItemRect(item).center();
        QTest::mouseClick(tree->viewport(), Qt::LeftButton, {}, at);
        QMouseEvent second(QEvent::MouseButtonDblClick, at, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(tree->viewport(), &second);
        QTest::mouseRelease(tree->viewport(), Qt::LeftButton, {}, at);
    } else
        QTest::keyClick(tree, Qt::Key_F2);
    QPointer<QLineEdit> editor = tree->viewport()->findChild<QLineEdit*>();
    if (expected.isEmpty()) {
        QVERIFY(!editor || !editor->isVisible());
        QVERIFY(!target->HaveAttribute("name"));
        return;
    }
    QVERIFY(editor);
    editor->selectAll();
    QTest::keyClicks(editor, typed);
    // The view commits a name on its next turn.
    QTest::keyClick(editor, Qt::Key_Return);
    QTRY_VERIFY(!editor);
    QCOMPARE(target->GetAttribute("name"), expected);
    QCOMPARE(item->text(0), expected);
}

// A press on an area's preview selects the area and puts the frame round
// it; a press beside the areas selects their program.
void TstWindowHabits::canvasPressSelects() {
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window, 192, 64);
    Vl::VNode* program = screen->children().first();
    window.AddArea(plugins_.Find(3, 4));
    window.AddArea(plugins_.Find(3, 3));
    Vl::VNode* temperature = program->children().at(0);
    Vl::VNode* clock = program->children().at(1);
    clock->SetAttribute("x", 100);
    window.Select(program);
    VCanvasView* canvas = window.canvas();
    const auto press = [canvas](const QPointF& at) {
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(at));
    };

    press(QPointF(110, 10));
    QCOMPARE(window.CurrentNode(), clock);
    QCOMPARE(Vl::VProxyWidget::instance()->widget(), canvas->PreviewOf(clock));
    QVERIFY(!Vl::VProxyWidget::instance()->isHidden());
    QWidget* clock_preview = canvas->PreviewOf(clock);
    press(QPointF(5, 5));
    QCOMPARE(window.CurrentNode(), temperature);
    QCOMPARE(Vl::VProxyWidget::instance()->widget(), canvas->PreviewOf(temperature));
    // Picking another area of the program keeps the previews.
    QCOMPARE(canvas->PreviewOf(clock), clock_preview);
    press(QPointF(70, 50));
    QCOMPARE(window.CurrentNode(), program);
    QVERIFY(Vl::VProxyWidget::instance()->isHidden());
}

// Ctrl+wheel magnifies the canvas in steps, each screen pixel a square of
// view pixels; the wheel alone leaves the size.
void TstWindowHabits::ctrlWheelMagnifies() {
    VMainWindow window(&plugins_, &directory_);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window, 64, 32);
    window.AddArea(plugins_.Find(3, 4));
    Vl::VNode* area = screen->children().first()->children().first();
    window.Select(screen->children().first());
    VCanvasView* canvas = window.canvas();
    auto* preview = qobject_cast<QLabel*>(canvas->PreviewOf(area));
    QVERIFY(preview);
    const auto drawn = [preview] { return preview->pixmap(Qt::ReturnByValue).toImage(); };
    QPoint lit;
    QTRY_VERIFY((lit = LitPixel(drawn())).x() >= 0);
    const QPoint middle = canvas->viewport()->rect().center();

    Wheel(canvas->viewport(), middle, 1);
    QCOMPARE(canvas->zoom(), 1.0);
    QVERIFY(Wheel(canvas->viewport(), middle, 1, Qt::ControlModifier));
    QVERIFY(Wheel(canvas->viewport(), middle, 1, Qt::ControlModifier));
    QCOMPARE(canvas->zoom(), 3.0);
    const QImage view = canvas->viewport()->grab().toImage();
    // Around a lit pixel, each screen pixel's magnified copy, sampled at its
    // middle, has the pixel's colour.
    const QImage own = drawn();
    const QPointF origin = preview->geometry().topLeft();
    for (int dy = -1; dy <= 1; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
            const QPoint p = lit + QPoint(dx, dy);
            // Clear pixels show the canvas's black.
            const QRgb expected = !own.rect().contains(p)       ? 0
                                  : qAlpha(own.pixel(p)) == 255 ? own.pixel(p)
                                  : qAlpha(own.pixel(p)) == 0   ? qRgb(0, 0, 0)
                                                                : 0;
            if (expected)
                QCOMPARE(view.pixel(canvas->mapFromScene(origin + p + QPointF(0.5, 0.5))), expected);
        }

    for (int i = 0; i < 8; ++i)
        Wheel(canvas->viewport(), middle, -1, Qt::ControlModifier);
    QCOMPARE(canvas->zoom(), VCanvasView::ZoomSteps().first());
}

// Over the panel the wheel scrolls the panel; a spin box takes it only
// once it has the focus, and never takes the focus from the wheel.
void TstWindowHabits::wheelOverPanelScrollsIt() {
    VMainWindow window(&plugins_, &directory_);
    window.resize(800, 420);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window, 192, 64);
    window.AddArea(plugins_.Find(3, 4));
    Vl::VNode* area = screen->children().first()->children().first();
    auto* scroll = window.findChild<QScrollArea*>("panel_scroll");
    QScrollBar* bar = scroll->verticalScrollBar();
    QTRY_VERIFY(bar->maximum() > 0);
    auto* spin = scroll->findChild<QSpinBox*>("spinBox_x");
    QVERIFY(spin && spin->isVisible());
    QVERIFY(spin->focusPolicy() != Qt::WheelFocus);
    QWidget* under_pointer = spin->findChild<QLineEdit*>();

    bar->setValue(0);
    Wheel(under_pointer, under_pointer->rect().center(), -1);
    QCOMPARE(spin->value(), 0);
    QCOMPARE(area->GetAttributeToInt("x"), 0);
    QVERIFY(bar->value() > 0);

    spin->setFocus();
    QTRY_VERIFY(spin->hasFocus());
    const int scrolled = bar->value();
    // A turn the line edit leaves goes on to its spin box.
    Wheel(spin, spin->rect().center(), 1);
    QCOMPARE(spin->value(), 1);
    QCOMPARE(area->GetAttributeToInt("x"), 1);
    QCOMPARE(bar->value(), scrolled);
}

// The text panel's tool buttons show the pictures the editor ships, not
// letters drawn in their place. (A picture the desktop's icon theme has is
// taken from the theme.)
void TstWindowHabits::textToolBarsShowEditorPictures_data() {
    QTest::addColumn<QString>("picture");
    QTest::addColumn<QString>("theme");
    const QList<QPair<const char*, const char*>> themed{{"fileopen", "document-open"},
                                                        {"filesave", "document-save"},
                                                        {"editundo", "edit-undo"},
                                                        {"editredo", "edit-redo"},
                                                        {"editcut", "edit-cut"},
                                                        {"editcopy", "edit-copy"},
                                                        {"editpaste", "edit-paste"},
                                                        {"textbold", "format-text-bold"},
                                                        {"textitalic", "format-text-italic"},
                                                        {"textunder", "format-text-underline"},
                                                        {"textleft", "format-justify-left"},
                                                        {"textcenter", "format-justify-center"},
                                                        {"textright", "format-justify-right"},
                                                        {"textjustify", "format-justify-fill"}};
    for (const auto& t : themed)
        QTest::newRow(t.first) << QStringLiteral(":/images/win/%1.png").arg(t.first) << t.second;
    for (const char* own : {"import.png", "ContentAlignTop", "ContentAlignCenter", "ContentAlignBottom",
                            "color_flip.png", "black_white_flip.png", "arrow_left.png", "arrow_right.png"})
        QTest::newRow(own) << QStringLiteral(":/images/%1").arg(own) << QString();
}

void TstWindowHabits::textToolBarsShowEditorPictures() {
    QFETCH(QString, picture);
    QFETCH(QString, theme);
    if (!theme.isEmpty() && QIcon::hasThemeIcon(theme))
        QSKIP("the desktop's icon theme has this picture");
    const QImage shipped(picture);
    QVERIFY2(!shipped.isNull(), qPrintable(picture + " is not shipped"));
    QCOMPARE(shipped.size(), QSize(22, 22));

    VMainWindow window(&plugins_, &directory_);
    AddScreenWithProgram(&plugins_, &window);
    window.AddArea(plugins_.Find(3, 2));
    QList<QImage> shown;
    for (QToolBar* bar : window.findChild<QWidget*>("panel_dock")->findChildren<QToolBar*>())
        for (QAction* action : bar->actions())
            if (!action->icon().isNull())
                shown << Picture(action->icon());
    QVERIFY(shown.size() >= 20);
    // Both through a pixmap, as the tool button draws them.
    QVERIFY(shown.contains(Picture(QIcon(picture))));
}

// A temperature or humidity area sized in its panel: the preview takes the
// new size at once (the frame holds it) and draws the whole caption, not
// its middle cut to the first 32 x 32.
void TstWindowHabits::sensorPreviewsFollowThePanel_data() {
    QTest::addColumn<int>("type");
    QTest::newRow("temperature") << 4;
    QTest::newRow("humidity") << 7;
}

void TstWindowHabits::sensorPreviewsFollowThePanel() {
    QFETCH(int, type);
    VMainWindow window(&plugins_, &directory_);
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window, 192, 64);
    window.AddArea(plugins_.Find(3, type));
    Vl::VNode* area = screen->children().first()->children().first();
    QWidget* panel = window.findChild<QWidget*>("panel_dock");
    auto* width = panel->findChild<QSpinBox*>("spinBox_w");
    auto* height = panel->findChild<QSpinBox*>("spinBox_h");
    QVERIFY(width && height);
    width->setValue(170);
    height->setValue(60);
    QCOMPARE(area->GetAttributeToInt("width"), 170);
    auto* preview = qobject_cast<QLabel*>(window.canvas()->PreviewOf(area));
    QVERIFY(preview);
    QTRY_COMPARE(preview->size(), QSize(170, 60));
    QTRY_COMPARE(preview->pixmap(Qt::ReturnByValue).size(), QSize(170, 60));
    // Caption and reading lie whole and centred in the new width.
    const QImage drawn = preview->pixmap(Qt::ReturnByValue).toImage();
    int left = -1, right = -1;
    for (int x = 0; x < drawn.width(); ++x)
        if (LitPixel(drawn.copy(x, 0, 1, drawn.height())).x() >= 0) {
            left = left < 0 ? x : left;
            right = x;
        }
    const QString span = QStringLiteral("%1..%2").arg(left).arg(right);
    QVERIFY2(left >= 0 && right > 100, qPrintable(span));
    QVERIFY2(qAbs((left + right) / 2 - 85) <= 3, qPrintable(span));
    QCOMPARE(Vl::VProxyWidget::instance()->geometry().size(), QSize(170, 60) + QSize(8, 8));
}

// Delete deletes the selected node only in the tree and on the canvas (and
// Edit > Delete), and the canvas stops drawing it. In a panel the key is
// the focused widget's: the picture list deletes its selected picture after
// asking, an editor or a number box its character; the area stays.
void TstWindowHabits::deleteKeyActsWhereFocused_data() {
    QTest::addColumn<QString>("focus");
    QTest::addColumn<int>("answer");  // to the box that asks, if one does
    QTest::addColumn<QString>("asked");
    QTest::addColumn<bool>("deleted");
    QTest::addColumn<QStringList>("left");  // the pictures, or the focused widget's text
    const QStringList all{"pic1.bmp", "pic2.bmp", "pic3.bmp", "pic4.bmp", "pic5.bmp", "pic6.bmp"};
    QStringList without = all;
    without.removeAt(2);
    QTest::newRow("picture list, cancel")
        << "picture list" << int(QMessageBox::Cancel) << "Delete pic3.bmp ?" << false << all;
    QTest::newRow("picture list, ok")
        << "picture list" << int(QMessageBox::Ok) << "Delete pic3.bmp ?" << false << without;
    QTest::newRow("text editor") << "text editor" << 0 << QString() << false << QStringList{"bc"};
    QTest::newRow("number box") << "number box" << 0 << QString() << false << QStringList{"2"};
    QTest::newRow("tree") << "tree" << 0 << QString() << true << QStringList();
    QTest::newRow("canvas") << "canvas" << 0 << QString() << true << QStringList();
    QTest::newRow("Edit menu") << "menu" << 0 << QString() << true << QStringList();
}

void TstWindowHabits::deleteKeyActsWhereFocused() {
    QFETCH(QString, focus);
    QFETCH(int, answer);
    QFETCH(QString, asked);
    QFETCH(bool, deleted);
    QFETCH(QStringList, left);
    VMainWindow window(&plugins_, &directory_);
    window.resize(1000, 700);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    QApplication::setActiveWindow(&window);
    QVERIFY(QTest::qWaitForWindowActive(&window));
    Vl::VNode* screen = AddScreenWithProgram(&plugins_, &window, 128, 64);
    Vl::VNode* program = screen->children().first();
    const bool text = focus == "text editor";
    window.AddArea(plugins_.Find(3, text ? 2 : 1));
    Vl::VNode* area = program->children().first();
    area->SetAttribute("X", 12);
    if (!text) {
        // Six pictures, as the list shows them.
        Vl::VList* list = area->GetList("EffectsList");
        QVERIFY(list);
        for (int i = 1; i <= 6; ++i) {
            const QString file = app_.filePath(QStringLiteral("pic%1.bmp").arg(i));
            QImage picture(16, 16, QImage::Format_RGB32);
            picture.fill(QColor::fromHsv(i * 50, 255, 255));
            QVERIFY(picture.save(file));
            Vl::VList::Item* item = list->AddItem();
            item->insert("FileName", file);
            for (const char* key : {"DisplayEffects", "ClearSreenEffects"})
                item->insert(key, "0");
            for (const char* key : {"DisplayInterval", "ClearInterval"})
                item->insert(key, "5");
            item->insert("RemainInterval", "50");
        }
        window.Select(program);
        window.Select(area);
    }
    QWidget* panel = window.findChild<QWidget*>("panel_dock");

    QWidget* target = nullptr;
    std::function<QStringList()> now;
    if (focus == "picture list") {
        auto* files = panel->findChild<QListView*>("FileList");
        QVERIFY(files && files->isVisible());
        QCOMPARE(files->model()->rowCount(), 6);
        // pic3.bmp picked with the pointer, once the panel is laid out.
        const auto third = [files] { return files->visualRect(files->model()->index(2, 0)).center(); };
        QTRY_VERIFY(files->viewport()->rect().contains(third()));
        QTest::mouseClick(files->viewport(), Qt::LeftButton, {}, third());
        target = files;
        now = [files] {
            QStringList names;
            for (int row = 0; row < files->model()->rowCount(); ++row)
                names << files->model()->index(row, 0).data().toString();
            return names;
        };
    } else if (focus == "text editor") {
        QTextEdit* editor = nullptr;
        QVERIFY(VlTest::DocumentsIn(panel));
        for (QTextEdit* edit : panel->findChildren<QTextEdit*>())
            if (edit->isVisible() && !edit->isReadOnly())
                editor = edit;
        QVERIFY(editor);
        editor->setFocus();
        QTest::keyClicks(editor, "abc");
        QTest::keyClick(editor, Qt::Key_Home);
        target = editor;
        now = [editor] { return QStringList{editor->toPlainText()}; };
    } else if (focus == "number box") {
        auto* x = panel->findChild<QSpinBox*>("X");
        QVERIFY(x && x->isVisible());
        QCOMPARE(x->text(), QStringLiteral("12"));
        x->setFocus();
        QTest::keyClick(x, Qt::Key_Home);
        target = x;
        now = [x] { return QStringList{x->text()}; };
    } else if (focus == "tree" || focus == "menu") {
        target = window.tree();
        target->setFocus();
    } else {
        VCanvasView* canvas = window.canvas();
        QTest::mouseClick(canvas->viewport(), Qt::LeftButton, {}, canvas->mapFromScene(QPointF(20, 10)));
        target = canvas;
    }
    QTRY_COMPARE(QApplication::focusWidget(), target);
    QCOMPARE(window.CurrentNode(), area);

    // The real question, answered as the user does.
    QStringList questions;
    QTimer answering;
    connect(&answering, &QTimer::timeout, this, [&] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            questions << box->text();
            box->button(QMessageBox::StandardButton(answer))->click();
        }
    });
    answering.start(10);
    if (focus == "menu")
        window.findChild<QAction*>("delete_action")->trigger();
    else
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Delete);
    answering.stop();

    QCOMPARE(program->children().isEmpty(), deleted);
    QCOMPARE(questions, asked.isEmpty() ? QStringList() : QStringList{asked});
    QCOMPARE(window.tree()->topLevelItem(0)->child(0)->childCount(), deleted ? 0 : 1);
    if (deleted) {
        // The canvas drops the area at once: only the program's own
        // preview is drawn, whichever node the tree selects next.
        QWidget* surface = window.canvas()->surface();
        QVERIFY(surface);
        QList<QWidget*> drawn;
        for (QWidget* child : surface->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
            if (child->isVisible() && child != Vl::VProxyWidget::instance())
                drawn << child;
        QWidget* background = window.canvas()->PreviewOf(program);
        QCOMPARE(drawn, background ? QList<QWidget*>{background} : QList<QWidget*>());
        return;
    }
    QCOMPARE(window.CurrentNode(), area);
    QCOMPARE(now(), left);
    if (focus == "picture list") {
        QStringList files;
        for (const Vl::VList::Item* item : *area->GetList("EffectsList")->items())
            files << QFileInfo(item->value("FileName")).fileName();
        QCOMPARE(files, left);
    }
}

QTEST_MAIN(TstWindowHabits)
#include "tst_windowhabits.moc"
