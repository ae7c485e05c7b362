// Keys typed in the editor window while a panel's percentage box has its
// slider up: the window's shortcuts still work (Ctrl+S saves the value the
// box shows), and Tab closes the slider and moves on to the next field,
// which takes the next key. A blank typed over the number is refused
// whatever key ends it, and the number the box had stays.
#include <QAbstractButton>
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "spintyping.h"
#include "vdevicedirectory.h"
#include "vnode.h"
#include "vspinbox.h"
#include "vxmldataaccess.h"

class TstSliderKeys : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void keysWithTheSliderUp_data();
    void keysWithTheSliderUp();
    void blankRefused_data();
    void blankRefused();

private:
    // A saved 192 x 64 screen with one program holding one area of type.
    QString WriteProject(int type);
    // Writes such a project (*file), shows window with it open and its area
    // (*area) selected: the panel's transparency box, or null.
    VSpinBox* TransparencyBox(VMainWindow* window, int type, QString* file, Vl::VNode** area);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
};

void TstSliderKeys::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.filePath("app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", dir_.filePath("settings.ini").toLocal8Bit());
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(1, 0) && plugins_.Find(2, 0) && plugins_.Find(3, 3) && plugins_.Find(3, 4));
}

QString TstSliderKeys::WriteProject(int type) {
    std::unique_ptr<Vl::VNode> screen(plugins_.Find(1, 0)->Create());
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    program->AddChild(plugins_.Find(3, type)->Create());
    const QString path = dir_.filePath(QStringLiteral("keys%1.qvx").arg(type));
    return Vl::VXmlDataAccess().Write(screen.get(), path) ? path : QString();
}

VSpinBox* TstSliderKeys::TransparencyBox(VMainWindow* window, int type, QString* file, Vl::VNode** area) {
    *file = WriteProject(type);
    if (file->isEmpty())
        return nullptr;
    window->resize(1000, 700);
    window->show();
    if (!QTest::qWaitForWindowActive(window) || !window->OpenFile(*file))
        return nullptr;
    *area = window->screens().first()->children().first()->children().first();
    window->Select(*area);
    QWidget* panel = window->findChild<QWidget*>("panel_dock");
    VSpinBox* box = nullptr;
    for (VSpinBox* found : panel->findChildren<VSpinBox*>())
        if (found->isVisible() && found->objectName().contains("transparency", Qt::CaseInsensitive))
            box = found;
    return box;
}

void TstSliderKeys::keysWithTheSliderUp_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("typed");  // into the box; none: three steps down
    QTest::addColumn<QString>("key");    // "Ctrl+S" or "Tab"
    QTest::addColumn<int>("shown");
    for (const auto& kind : {std::make_pair("clock", 3), std::make_pair("temperature", 4)}) {
        QTest::addRow("%s, stepped, Ctrl+S", kind.first) << kind.second << ""
                                                         << "Ctrl+S" << 97;
        QTest::addRow("%s, typed, Ctrl+S", kind.first) << kind.second << "55"
                                                       << "Ctrl+S" << 55;
        QTest::addRow("%s, stepped, Tab", kind.first) << kind.second << ""
                                                      << "Tab" << 97;
    }
}

void TstSliderKeys::keysWithTheSliderUp() {
    QFETCH(int, type);
    QFETCH(QString, typed);
    QFETCH(QString, key);
    QFETCH(int, shown);

    VMainWindow window(&plugins_, &directory_);
    QString file;
    Vl::VNode* area = nullptr;
    VSpinBox* box = TransparencyBox(&window, type, &file, &area);
    QVERIFY(box);
    QTRY_COMPARE(box->value(), 100);
    QTRY_VERIFY(!window.isWindowModified());

    // Where Tab goes from the box when no slider is up.
    box->setFocus();
    QTRY_VERIFY(box->hasFocus());
    QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
    QWidget* next = QApplication::focusWidget();
    QVERIFY(next && !box->isAncestorOf(next) && next != box);

    // The user clicks into the box and steps it down three times, or
    // types over its number.
    auto* edit = box->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton);
    VSlider* slider = box->slider();
    QTRY_VERIFY(slider->isVisible());
    QTRY_COMPARE(QGuiApplication::focusWindow(), slider->windowHandle());
    if (typed.isEmpty()) {
        for (int i = 0; i < 3; ++i)
            QTest::keyClick(window.windowHandle(), Qt::Key_Down);
    } else {
        edit->setSelection(0, 3);
        for (const QChar c : typed)
            QTest::keyClick(window.windowHandle(), c.toLatin1());
    }
    QCOMPARE(box->text(), QString::number(shown) + box->suffix());
    QVERIFY(slider->isVisible());

    if (key == QLatin1String("Ctrl+S")) {
        QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::ControlModifier);
        QTRY_VERIFY(!window.isWindowModified());
        std::unique_ptr<Vl::VNode> saved(Vl::VXmlDataAccess().Read(file, nullptr));
        QVERIFY(saved);
        QCOMPARE(saved->children().first()->children().first()->GetAttributeToInt("transparency"), shown);
        QCOMPARE(box->value(), shown);
    } else {
        QTest::keyClick(window.windowHandle(), Qt::Key_Tab);
        QTRY_COMPARE(QApplication::focusWidget(), next);
        // The next key reaches the field Tab went to.
        int pressed = 0;
        struct Spy : QObject {
            int* count;
            explicit Spy(int* c) : count(c) {}
            bool eventFilter(QObject*, QEvent* event) override {
                if (event->type() == QEvent::KeyPress)
                    ++*count;
                return false;
            }
        } spy(&pressed);
        next->installEventFilter(&spy);
        QTest::keyClick(window.windowHandle(), Qt::Key_End);
        next->removeEventFilter(&spy);
        QCOMPARE(pressed, 1);
        QCOMPARE(area->GetAttributeToInt("transparency"), shown);
    }
    QVERIFY(!slider->isVisible());
}

void TstSliderKeys::blankRefused_data() {
    QTest::addColumn<int>("type");
    QTest::addColumn<QStringList>("keys");  // after Ctrl+A, Space; then Ctrl+S
    const int clock = 3;
    QTest::newRow("clock, Down") << clock << QStringList{"Down"};
    QTest::newRow("clock, Up") << clock << QStringList{"Up"};
    QTest::newRow("clock, PageDown") << clock << QStringList{"PgDown"};
    QTest::newRow("clock, PageUp") << clock << QStringList{"PgUp"};
    QTest::newRow("clock, wheel") << clock << QStringList{"wheel"};
    QTest::newRow("clock, Ctrl+S") << clock << QStringList();
    QTest::newRow("clock, Escape") << clock << QStringList{"Escape"};
    QTest::newRow("temperature, Down") << 4 << QStringList{"Down"};
}

// Ctrl+A, Space and a key in the transparency box with its slider up: the
// blank is no number, and is refused as such, whatever the key; the box
// keeps 100, and Ctrl+S saves that.
void TstSliderKeys::blankRefused() {
    QFETCH(int, type);
    QFETCH(QStringList, keys);

    VMainWindow window(&plugins_, &directory_);
    QString file;
    Vl::VNode* area = nullptr;
    VSpinBox* box = TransparencyBox(&window, type, &file, &area);
    QVERIFY(box);
    QTRY_COMPARE(box->value(), 100);

    auto* edit = box->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton);
    VSlider* slider = box->slider();
    QTRY_VERIFY(slider->isVisible());
    QTRY_COMPARE(QGuiApplication::focusWindow(), slider->windowHandle());
    QTest::keyClick(window.windowHandle(), Qt::Key_A, Qt::ControlModifier);
    QTest::keyClick(window.windowHandle(), Qt::Key_Space);
    for (const QString& key : keys) {
        if (key == "wheel")
            VlTest::TurnWheel(box, -1);
        else
            QTest::keyClick(window.windowHandle(), Qt::Key(QKeySequence(key)[0]));
    }
    // Nothing was taken from the blank.
    QCOMPARE(box->value(), 100);
    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::ControlModifier);

    // The real box says why, once.
    QMessageBox* said = nullptr;
    QTRY_VERIFY((said = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
    QVERIFY2(said->text().endsWith("No number was given; enter a whole number from 0 to 100."),
             qPrintable(said->text()));
    said->button(QMessageBox::Ok)->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QCOMPARE(box->text(), QStringLiteral("100") + box->suffix());
    QTest::keyClick(window.windowHandle(), Qt::Key_S, Qt::ControlModifier);
    QTRY_VERIFY(!window.isWindowModified());
    QVERIFY(!QApplication::activeModalWidget());
    std::unique_ptr<Vl::VNode> saved(Vl::VXmlDataAccess().Read(file, nullptr));
    QVERIFY(saved);
    QCOMPARE(saved->children().first()->children().first()->GetAttributeToInt("transparency"), 100);
    QCOMPARE(area->GetAttributeToInt("transparency"), 100);
}

QTEST_MAIN(TstSliderKeys)
#include "tst_sliderkeys.moc"
