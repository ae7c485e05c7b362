// The small widgets and the editor's own settings: the colour swatch, the
// spin box with its pop-up slider, the About window, and the system
// settings with the settings-password prompt, also where their file cannot
// be written.
#include "about.h"
#include "smallfs.h"
#include "spintyping.h"
#include "vappconfig.h"
#include "vcolorbox.h"
#include "vspinbox.h"
#include "vsyssetting.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <functional>

namespace {

// Finds a child by object name and type. The result is null when either does not match, and the
// callers use it unchecked, so a renamed widget shows up as a crash rather than a failed
// comparison.
template <typename W>
W* Find(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QLatin1String(name));
}

// Runs `act` on the next modal dialog of type D that opens (message boxes
// are accepted and their texts kept).
class ModalWatcher : public QObject {
public:
    // A modal dialog keeps its caller inside a nested event loop, so the test cannot act on it
    // after the click that opened it. The timer keeps firing in that loop and does the work from
    // there.
    ModalWatcher() {
        connect(&poll_, &QTimer::timeout, this, [this] {
            QWidget* modal = QApplication::activeModalWidget();
            if (auto* box = qobject_cast<QMessageBox*>(modal)) {
                // Title and text are kept together, as "Warning: ...", before the box is accepted
                // and its caller goes on.
                texts << box->windowTitle() + QStringLiteral(": ") + box->text();
                box->accept();
            } else if (modal && prompt && modal->inherits("Vl::VPassWd") && modal != last_) {
                // Remembered so that prompt runs once for a dialog and not at each tick of the
                // timer.
                last_ = modal;
                prompt(static_cast<QDialog*>(modal));
            }
        });
        poll_.start(10);
    }
    // When this is not set, a password prompt is left open; a test that brings one up has to set
    // it first.
    std::function<void(QDialog*)> prompt;
    QStringList texts;

private:
    QTimer poll_;
    // A QPointer turns null when the dialog is deleted, so a later prompt that happens to get the
    // same address still counts as new.
    QPointer<QWidget> last_;
};

// The program's own settings object, the same one the dialogs use. instance() is called first so
// that the configuration exists before its pointer is read.
QSettings* Store() {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting;
}

// The digest as 16 raw bytes, not as hex text, which is the form the settings hold the log-in
// password in.
QByteArray Md5(const QString& text) {
    return QCryptographicHash::hash(text.toUtf8(), QCryptographicHash::Md5);
}

// A slider spin box of low to high showing 12, 60 x 24 at (100, 20) of
// window, shown and active; null when the window did not get so.
VSpinBox* ShownSpinBox(QWidget* window, int low, int high) {
    // Fixed geometry lets the tests work out where the slider must appear. The window owns the
    // box, so the callers do not delete it.
    window->setGeometry(200, 200, 300, 100);
    auto* spin = new VSpinBox(window);
    spin->setGeometry(100, 20, 60, 24);
    spin->setRange(low, high);
    spin->setValue(12);
    window->show();
    // Clicks and focus changes are only dependable in an active window, so a window that did not
    // become active gives null, and the caller's check ends the test there.
    return QTest::qWaitForWindowActive(window) ? spin : nullptr;
}

}  // namespace

// Tests the widgets through real clicks and keys, and the dialogs against a settings file in a
// temporary folder. The settings object is shared by all the tests; init() empties it, so each one
// starts from the defaults and stores what it needs before it creates its dialog.
class SetupWidgetsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void colorBoxPaints_data();
    void colorBoxPaints();
    void colorBoxPackedColour();
    void spinBoxPopsSlider();
    void spinBoxSliderEnds();
    void spinBoxSliderLeavesTheKeys();
    void spinBoxSliderWindowKeys_data();
    void spinBoxSliderWindowKeys();
    void spinBoxOwnership();
    void aboutShowsVersion();
    void aboutKeys_data();
    void aboutKeys();
    void passwordCodes_data();
    void passwordCodes();
    void sysSettingDefaults();
    void sysSettingAutoLoginNote();
    void sysSettingLogin_data();
    void sysSettingLogin();
    void sysSettingRefusesBadServer();
    void sysSettingReturnIsOK();
    void sysSettingPasswordSwitch_data();
    void sysSettingPasswordSwitch();
    void sysSettingReset();
    void sysSettingNotStored_data();
    void sysSettingNotStored();

private:
    QTemporaryDir app_;
    QWidget host_;
};

void SetupWidgetsTest::initTestCase() {
    QVERIFY(app_.isValid());
    // Has to be set before the first call to Store(). initTestCase() runs ahead of the first
    // init(), so the settings file ends up in the temporary folder and not among the user's
    // settings.
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    host_.setGeometry(100, 100, 800, 600);
}

// Runs before each data row too, so what one row has stored cannot reach the next.
void SetupWidgetsTest::init() { Store()->clear(); }

void SetupWidgetsTest::colorBoxPaints_data() {
    QTest::addColumn<QSize>("size");
    QTest::addColumn<QPoint>("at");
    QTest::addColumn<QString>(
        "expect");  // "colour", "background", "border on colour", "border on background"
    // The outline is a pixel wider and higher than its rectangle: it ends on
    // the last column and one row below height - 5.
    QTest::newRow("centre") << QSize(30, 16) << QPoint(15, 8) << "colour";
    QTest::newRow("left edge") << QSize(30, 16) << QPoint(0, 8) << "border on colour";
    QTest::newRow("top edge") << QSize(30, 16) << QPoint(15, 2) << "border on colour";
    QTest::newRow("right edge, last column") << QSize(30, 16) << QPoint(29, 8) << "border on background";
    // With a height of 16 the outline's last row is 16 - 5 + 1 = 12. The fill does not reach that
    // row, so the half-transparent line lies on the background; the same goes for column 29 at the
    // right.
    QTest::newRow("bottom edge") << QSize(30, 16) << QPoint(15, 12) << "border on background";
    QTest::newRow("top two rows free") << QSize(30, 16) << QPoint(15, 1) << "background";
    QTest::newRow("bottom three rows free") << QSize(30, 16) << QPoint(15, 13) << "background";
}

void SetupWidgetsTest::colorBoxPaints() {
    QFETCH(QSize, size);
    QFETCH(QPoint, at);
    QFETCH(QString, expect);
    const QColor colour(10, 200, 30);
    Vl::VColorBox box(colour, nullptr);
    box.resize(size);
    QImage image(size, QImage::Format_ARGB32);
    image.fill(Qt::white);
    // Empty render flags leave out the widget's own background, so pixels the swatch does not
    // paint keep the white of the image.
    box.render(&image, QPoint(), QRegion(), QWidget::RenderFlags());
    const QColor got = image.pixelColor(at);
    if (expect == QLatin1String("colour"))
        QCOMPARE(got, colour);
    else if (expect == QLatin1String("background"))
        QCOMPARE(got, QColor(Qt::white));
    else {
        // Half-transparent dark grey over what lies beneath.
        const QColor under = expect.endsWith(QLatin1String("colour")) ? colour : QColor(Qt::white);
        // Grey 64 at opacity 128 of 255 over c: white gives (8192 + 32385) / 255 = 159, and the
        // green of 200 gives 131. The tolerance of 2 allows for the painter's rounding.
        auto blend = [](int c) { return (64 * 128 + c * 127) / 255; };
        QVERIFY2(qAbs(got.red() - blend(under.red())) <= 2 && qAbs(got.green() - blend(under.green())) <= 2 &&
                     qAbs(got.blue() - blend(under.blue())) <= 2,
                 qPrintable(got.name()));
    }
}

void SetupWidgetsTest::colorBoxPackedColour() {
    Vl::VColorBox box(Qt::black, nullptr);
    // The packed number holds red, green and blue in its low three bytes. Its top byte is 0 here,
    // and yet the colour must come out opaque; a QColor, in contrast, keeps the alpha it has.
    box.set_color(0x00112233u);
    QCOMPARE(box.color(), QColor(0x11, 0x22, 0x33, 255));
    box.set_color(QColor(1, 2, 3, 4));
    QCOMPARE(box.color(), QColor(1, 2, 3, 4));
    // Too low for the swatch: painting still goes through.
    box.resize(30, 5);
    QImage image(box.size(), QImage::Format_ARGB32);
    // No result to compare: at a height of 5 the formula height - 5 leaves nothing to draw, and
    // the test is that rendering comes back.
    box.render(&image);
}

void SetupWidgetsTest::spinBoxPopsSlider() {
    QWidget window;
    VSpinBox* spin = ShownSpinBox(&window, 5, 80);
    QVERIFY(spin);
    QSignalSpy changed(spin, &VSpinBox::ValueChanged);

    // The click goes to the line edit inside the box, since that is the child a user's click on
    // the number hits.
    QTest::mouseClick(spin->findChild<QLineEdit*>(), Qt::LeftButton);
    VSlider* slider = spin->slider();
    QTRY_VERIFY(slider->isVisible());
    const QPoint at = spin->mapToGlobal(QPoint(0, 0));
    // The slider is centred below the box: 150 wide against 60, it starts 45 pixels further left,
    // and 3 pixels below the box's 24. A box at (300, 220) on the screen gives a slider at (255,
    // 247).
    QCOMPARE(slider->pos(), QPoint(at.x() - (150 - 60) / 2, at.y() + 24 + 3));
    QCOMPARE(slider->size(), QSize(150, 20));
    QCOMPARE(slider->minimum(), 5);
    QCOMPARE(slider->maximum(), 80);
    QCOMPARE(slider->value(), 12);
    // Opening copies the box's range and value to the slider, and that must not count as a change
    // by the user.
    QCOMPARE(changed.count(), 0);

    // Dragging the handle: the slider's value moves with it.
    slider->setSliderDown(true);
    slider->setSliderPosition(30);
    slider->setSliderDown(false);
    QCOMPARE(spin->value(), 30);
    QCOMPARE(changed.count(), 1);
    QCOMPARE(changed.at(0).at(0).toInt(), 30);

    // Typing changes the value when the edit ends, without the signal;
    // SetValue always emits.
    slider->hide();
    VlTest::SpinTyping user;
    QCOMPARE(user.Type(spin, "44"), QStringList());
    QCOMPARE(spin->value(), 44);
    QCOMPARE(changed.count(), 1);
    // The value is already 44, so this second signal shows that SetValue() emits without
    // comparing, unlike the usual setter of a spin box.
    spin->SetValue(44);
    QCOMPARE(changed.count(), 2);

    // A number out of range is refused with the reason, not cut to 15.
    QCOMPARE(user.Type(spin, "150"), QStringList{"150 is not allowed; enter a whole number from 5 to 80."});
    QCOMPARE(spin->value(), 44);
    // After a refusal the text goes back to the last valid number too, so what is shown and what
    // is held stay the same.
    QCOMPARE(spin->text(), QStringLiteral("44"));
    QCOMPARE(changed.count(), 2);
}

// Looks at when the slider reports its end. The count matters to anyone who connects to Finish:
// one closing may bring the signal twice.
void SetupWidgetsTest::spinBoxSliderEnds() {
    VSpinBox spin(nullptr);
    VSlider* slider = spin.slider();
    QSignalSpy finish(slider, &VSlider::Finish);
    slider->show();
    // The point lies outside the slider, as when a user clicks elsewhere. This way of ending
    // brings one signal, where close() below brings two.
    QTest::mousePress(slider, Qt::LeftButton, Qt::NoModifier, QPoint(-5, -5));
    QVERIFY(!slider->isVisible());
    QCOMPARE(finish.count(), 1);
    slider->show();
    slider->close();
    QCOMPARE(finish.count(), 3);  // the close, then the hide it brings
}

// Keys pressed while the slider is up, delivered as the window system
// delivers them: typing and Return reach the box, Escape closes the slider.
void SetupWidgetsTest::spinBoxSliderLeavesTheKeys() {
    QWidget window;
    VSpinBox* spin = ShownSpinBox(&window, 0, 100);
    QVERIFY(spin);
    VSlider* slider = spin->slider();
    QSignalSpy finish(slider, &VSlider::Finish);

    auto* edit = spin->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton);
    QTRY_VERIFY(slider->isVisible());
    QCOMPARE(QApplication::activePopupWidget(), slider);
    // Selects the 12 so that the typed digits replace it; otherwise they would be added to it.
    edit->selectAll();
    // Sent to the window and not to a widget, so that Qt chooses the receiver itself. With a
    // pop-up open that is the pop-up first, which has to pass the key on to the box.
    QTest::keyClick(window.windowHandle(), '4');
    QTest::keyClick(window.windowHandle(), '2');
    QCOMPARE(spin->text(), QStringLiteral("42"));
    QTest::keyClick(window.windowHandle(), Qt::Key_Return);
    // Return commits the text. The slider stays open and takes over the new value, so both can be
    // used in turn.
    QCOMPARE(spin->value(), 42);
    // The slider follows the box.
    QCOMPARE(slider->value(), 42);
    QVERIFY(slider->isVisible());
    QCOMPARE(finish.count(), 0);

    QTest::keyClick(window.windowHandle(), Qt::Key_Escape);
    QVERIFY(!slider->isVisible());
    QCOMPARE(finish.count(), 1);
    // Escape must end with the slider: the window behind it stays open, and the number entered
    // before is kept.
    QVERIFY(window.isVisible());
    QCOMPARE(spin->value(), 42);
}

// Keys pressed while the slider is up, through the window, which has a
// field on each side of the box and a Save (Ctrl+S) and a Delete action:
// the box's own keys stay with it; Tab and Backtab close the slider and
// move on, and the key after them goes to the field they moved to; any
// other key closes it and is the window's, so its shortcuts work.
void SetupWidgetsTest::spinBoxSliderWindowKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<bool>("up");        // the slider afterwards
    QTest::addColumn<QString>("ran");    // the window's action that ran
    QTest::addColumn<QString>("text");   // the box's
    QTest::addColumn<QString>("focus");  // the field with the focus: before, box or after
    const int none = Qt::NoModifier, ctrl = Qt::ControlModifier;
    // Not a key of the box, so the slider closes and the window's shortcut runs; the text is left
    // alone.
    QTest::newRow("Ctrl+S") << int(Qt::Key_S) << ctrl << false << "save"
                            << "12"
                            << "box";
    // One step down from 12, with the slider still open.
    QTest::newRow("Down") << int(Qt::Key_Down) << none << true << ""
                          << "11"
                          << "box";
    // The window has a Delete action, but the box is being edited and comes first: the selected
    // text is erased and the action does not run.
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << true << ""
                            << ""
                            << "box";
    QTest::newRow("a digit") << int(Qt::Key_7) << none << true << ""
                             << "7"
                             << "box";
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << ctrl << true << ""
                            << "12"
                            << "box";
    QTest::newRow("Tab") << int(Qt::Key_Tab) << none << false << ""
                         << "12"
                         << "after";
    // Qt reports Shift+Tab as a key of its own, Key_Backtab, with Shift still among the modifiers.
    QTest::newRow("Shift+Tab") << int(Qt::Key_Backtab) << int(Qt::ShiftModifier) << false << ""
                               << "12"
                               << "before";
}

void SetupWidgetsTest::spinBoxSliderWindowKeys() {
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(bool, up);
    QFETCH(QString, ran);
    QFETCH(QString, text);
    QFETCH(QString, focus);

    QWidget window;
    auto* before = new QSpinBox(&window);
    before->setGeometry(20, 20, 60, 24);
    VSpinBox* spin = ShownSpinBox(&window, 0, 100);
    QVERIFY(spin);
    auto* after = new QSpinBox(&window);
    after->setGeometry(180, 20, 60, 24);
    // The window was already shown by ShownSpinBox(), and a child added after that stays hidden
    // until it is shown itself. A hidden field could not take the focus from Tab.
    after->show();
    QWidget::setTabOrder(before, spin);
    QWidget::setTabOrder(spin, after);
    QStringList ran_actions;
    for (const auto& action : {std::make_pair("save", QKeySequence(QKeySequence::Save)),
                               std::make_pair("delete", QKeySequence(QKeySequence::Delete))}) {
        auto* act = new QAction(&window);
        act->setShortcut(action.second);
        // The name is copied into the lambda, because the list the loop runs over is gone by the
        // time the action is triggered.
        QObject::connect(act, &QAction::triggered,
                         [&ran_actions, name = action.first] { ran_actions << name; });
        window.addAction(act);
    }

    auto* edit = spin->findChild<QLineEdit*>();
    QTest::mouseClick(edit, Qt::LeftButton);
    VSlider* slider = spin->slider();
    QTRY_VERIFY(slider->isVisible());
    // As a user's next key comes: after the pop-up got the keyboard.
    QTRY_COMPARE(QGuiApplication::focusWindow(), slider->windowHandle());
    edit->selectAll();
    QTest::keyClick(window.windowHandle(), Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    // Joined with spaces, so an empty string means that no action ran, and a second action or a
    // second run would show as well.
    QCOMPARE(ran_actions.join(' '), ran);
    QCOMPARE(spin->text(), text);
    QSpinBox* const fields[] = {before, spin, after};
    // The row's word gives the place in the array, so a new row has to use one of these three; any
    // other would give the index -1.
    QSpinBox* focused = fields[QStringList{"before", "box", "after"}.indexOf(focus)];
    QTRY_VERIFY(focused->hasFocus());
    if (focused != spin) {
        // The next key reaches the field the focus moved to.
        const int was = focused->value();
        // The untouched fields stand at 0, so one step up gives 1. A slider that still held the
        // keyboard after Tab would keep the key from getting there.
        QTest::keyClick(window.windowHandle(), Qt::Key_Up);
        QCOMPARE(focused->value(), was + 1);
    }
    QCOMPARE(slider->isVisible(), up);
}

void SetupWidgetsTest::spinBoxOwnership() {
    auto* spin = new VSpinBox(nullptr);
    QPointer<VSlider> slider = spin->slider();
    delete spin;
    // The slider is a window of its own, yet it belongs to the box and must be deleted along with
    // it.
    QVERIFY(slider.isNull());

    VSpinBox keeps(nullptr);
    // The other way round: something else deletes the slider first. The box must notice, return
    // null, and still take clicks and values without it.
    delete keeps.slider();
    QVERIFY(!keeps.slider());
    QSignalSpy changed(&keeps, &VSpinBox::ValueChanged);
    QTest::mouseClick(keeps.findChild<QLineEdit*>(), Qt::LeftButton);
    keeps.SetValue(7);
    QCOMPARE(keeps.value(), 7);
    QCOMPARE(changed.count(), 1);
}

void SetupWidgetsTest::aboutShowsVersion() {
    // Set before the window is created, since the text is checked without any later update. It is
    // reset at the end because the version belongs to the whole application.
    QCoreApplication::setApplicationVersion(QStringLiteral("2.3.1"));
    Vl::About about(nullptr);
    QCOMPARE(Find<QLabel>(&about, "Text")->text(), QStringLiteral("Version V2.3.1"));
    QVERIFY(!Find<QLabel>(&about, "Logo")->pixmap()->isNull());
    QVERIFY(about.testAttribute(Qt::WA_ShowModal));
    QVERIFY(!(about.windowFlags() & Qt::WindowMaximizeButtonHint));
    QCoreApplication::setApplicationVersion(QString());
}

void SetupWidgetsTest::aboutKeys_data() {
    QTest::addColumn<int>("key");
    QTest::addColumn<bool>("closes");
    QTest::newRow("Space") << int(Qt::Key_Space) << true;
    QTest::newRow("Escape") << int(Qt::Key_Escape) << true;
    QTest::newRow("Return") << int(Qt::Key_Return) << true;
    QTest::newRow("Enter") << int(Qt::Key_Enter) << true;
    QTest::newRow("a letter") << int(Qt::Key_A) << false;
}

void SetupWidgetsTest::aboutKeys() {
    QFETCH(int, key);
    QFETCH(bool, closes);
    Vl::About about(nullptr);
    about.show();
    QVERIFY(QTest::qWaitForWindowExposed(&about));
    QTest::keyClick(&about, Qt::Key(key));
    QCOMPARE(about.isVisible(), !closes);
    if (!closes) {
        // After a key that must be ignored the window is still open, so the same row also checks
        // that the button closes it.
        QTest::mouseClick(Find<QWidget>(&about, "OK"), Qt::LeftButton);
        QVERIFY(!about.isVisible());
    }
}

void SetupWidgetsTest::passwordCodes_data() {
    QTest::addColumn<QStringList>("stored");  // empty: the key is absent
    QTest::addColumn<QString>("code");
    QTest::addColumn<bool>("accepted");
    const QStringList none;
    // Nothing is stored in the first rows, and that alone makes the factory codes valid.
    QTest::newRow("factory code 1") << none << "274" << true;
    QTest::newRow("factory code 2") << none << "915" << true;
    // The code must match exactly: blanks are not trimmed, and the beginning of a code is not
    // enough.
    QTest::newRow("trailing space") << none << "274 " << false;
    QTest::newRow("prefix") << none << "27" << false;
    QTest::newRow("empty") << none << "" << false;
    const QStringList own{Vl::PasswdCodes::Digest(QStringLiteral("Own-code"), 1000)};
    QTest::newRow("own code") << own << "Own-code" << true;
    QTest::newRow("own code, other case") << own << "own-code" << false;
    // Stored codes replace the factory ones instead of adding to them, so a factory code stops
    // working as soon as a code of one's own exists.
    QTest::newRow("factory code once replaced") << own << "274" << false;
    // A line that cannot be read as a digest must match nothing. It is refused quietly, without
    // stopping the check.
    QTest::newRow("malformed line") << QStringList{"pbkdf2-sha256:x:00:00"} << "x" << false;
}

void SetupWidgetsTest::passwordCodes() {
    QFETCH(QStringList, stored);
    QFETCH(QString, code);
    QFETCH(bool, accepted);
    // Stores the key only for rows that have lines: an absent key stands for the factory codes, so
    // an empty list must not be written in its place.
    if (!stored.isEmpty())
        Store()->setValue(QStringLiteral("PasswdCodes"), stored);
    QCOMPARE(Vl::PasswdCodes::Accepts(code), accepted);
    // The codes are never kept in clear.
    for (const QString& line : Vl::PasswdCodes::Stored())
        QVERIFY(!line.contains(QLatin1String(":274")) && line.startsWith(QLatin1String("pbkdf2-sha256:")));
}

// The automatic log-in stops the search of the local network; the box says
// so beside it, in full, at the dialog's own size.
void SetupWidgetsTest::sysSettingAutoLoginNote() {
    Vl::VSysSetting dialog(&host_);
    dialog.show();
    // The layout gives the widgets their final places when the dialog is shown; the geometry
    // compared below would mean nothing before that.
    QVERIFY(QTest::qWaitForWindowExposed(&dialog));
    auto* box = Find<QCheckBox>(&dialog, "AutoLogin");
    auto* note = Find<QLabel>(&dialog, "AutoLoginNote");
    QCOMPARE(note->text(), QStringLiteral("While on, the local network is not searched: only cards reached "
                                          "through the relay server are listed."));
    QVERIFY(note->isVisible());
    // Positions are relative to the parent, so they can be compared only if the box and the note
    // share one.
    QCOMPARE(note->parentWidget(), box->parentWidget());
    // The two overlap in height, which means they stand on the same line of the dialog even if
    // their heights differ.
    QVERIFY(note->geometry().top() <= box->geometry().bottom() &&
            box->geometry().top() <= note->geometry().bottom());
    QVERIFY(note->x() > box->geometry().right());
    // The note wraps, and its height must be enough for the lines its width leads to, or the last
    // ones would be cut off.
    QVERIFY(note->height() >= note->heightForWidth(note->width()));
    QVERIFY(note->geometry().right() < note->parentWidget()->width());
}

// The settings are empty here, so these are the values the dialog falls back on. Only the password
// switch is on by default.
void SetupWidgetsTest::sysSettingDefaults() {
    Vl::VSysSetting dialog(&host_);
    QVERIFY(!Find<QCheckBox>(&dialog, "SavePrompt")->isChecked());
    QVERIFY(!Find<QCheckBox>(&dialog, "DeletePrompt")->isChecked());
    QVERIFY(Find<QCheckBox>(&dialog, "UsePasswd")->isChecked());
    QVERIFY(!Find<QCheckBox>(&dialog, "AutoLogin")->isChecked());
    QCOMPARE(Find<QLineEdit>(&dialog, "UserName")->text(), QString());
    QCOMPARE(Find<QLineEdit>(&dialog, "Server")->text(), QString());
    QCOMPARE(Find<QSpinBox>(&dialog, "Port")->value(), 1);
    QCOMPARE(Find<QLineEdit>(&dialog, "Password")->echoMode(), QLineEdit::Password);
    QCOMPARE(dialog.pos(), QPoint(100 + (800 - dialog.width()) / 2, 100 + (600 - dialog.height()) / 2));
}

void SetupWidgetsTest::sysSettingLogin_data() {
    // Stored before: auto-login, user, password digest of, server, port.
    QTest::addColumn<bool>("was_auto");
    // Typed: auto-login, user, password, server, port.
    QTest::addColumn<bool>("auto_login");
    QTest::addColumn<QString>("user");
    QTest::addColumn<QString>("password");
    QTest::addColumn<QString>("server");
    QTest::addColumn<int>("port");
    QTest::addColumn<bool>("reconnect");
    QTest::addColumn<bool>("disconnect");
    QTest::addColumn<QByteArray>("digest");  // stored afterwards
    QTest::addColumn<QString>("stored_user");

    // Digest of the password that the test stores before each row. An expected digest equal to
    // this one means the stored password was left alone.
    const QByteArray old = Md5(QStringLiteral("secret"));
    // An empty password field stands for "unchanged", since the stored digest cannot be shown as
    // text. Turning the log-in on reconnects even when all the data is the same.
    QTest::newRow("turned on, same data, empty password")
        << false << true << "anna"
        << ""
        << "relay.example" << 9000 << true << false << old << "anna";
    QTest::newRow("already on, nothing edited") << true << true << "anna"
                                                << ""
                                                << "relay.example" << 9000 << false << false << old << "anna";
    // The typed password gives the digest already stored, so it counts as no change and the link
    // stays up.
    QTest::newRow("same password typed again") << true << true << "anna"
                                               << "secret"
                                               << "relay.example" << 9000 << false << false << old << "anna";
    QTest::newRow("user changed, empty password keeps the digest")
        << true << true << "bert"
        << ""
        << "relay.example" << 9000 << true << false << old << "bert";
    QTest::newRow("new password") << true << true << "anna"
                                  << "other"
                                  << "relay.example" << 9000 << true << false << Md5(QStringLiteral("other"))
                                  << "anna";
    QTest::newRow("server changed") << true << true << "anna"
                                    << ""
                                    << "10.0.0.9" << 9000 << true << false << old << "anna";
    QTest::newRow("port changed") << true << true << "anna"
                                  << ""
                                  << "relay.example" << 9001 << true << false << old << "anna";
    // The edited user and password are dropped with the switch: anna and the old digest stay
    // stored, ready for when the log-in is turned on again.
    QTest::newRow("turned off: nothing of the log-in stored")
        << true << false << "carl"
        << "x"
        << "relay.example" << 9000 << false << true << old << "anna";
    // The relay link the editor was started with is not the dialog's to end.
    QTest::newRow("stays off: no disconnect") << false << false << "anna"
                                              << ""
                                              << "relay.example" << 9000 << false << false << old << "anna";
}

void SetupWidgetsTest::sysSettingLogin() {
    QFETCH(bool, was_auto);
    QFETCH(bool, auto_login);
    QFETCH(QString, user);
    QFETCH(QString, password);
    QFETCH(QString, server);
    QFETCH(int, port);
    QFETCH(bool, reconnect);
    QFETCH(bool, disconnect);
    QFETCH(QByteArray, digest);
    QFETCH(QString, stored_user);
    QSettings* s = Store();
    // Stored before the dialog is created, because its fields must start from these values and its
    // decision to reconnect compares against them.
    s->setValue(QStringLiteral("AutoLogin"), was_auto);
    s->setValue(QStringLiteral("UserName"), QStringLiteral("anna"));
    s->setValue(QStringLiteral("Password"), Md5(QStringLiteral("secret")));
    s->setValue(QStringLiteral("Server"), QStringLiteral("relay.example"));
    s->setValue(QStringLiteral("ServerPort"), 9000);

    QPointer<Vl::VSysSetting> dialog = new Vl::VSysSetting(&host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    QSignalSpy reconnects(dialog.data(), &Vl::VSysSetting::reconnectServer);
    QSignalSpy disconnects(dialog.data(), &Vl::VSysSetting::disconnectServer);
    Find<QCheckBox>(dialog, "AutoLogin")->setChecked(auto_login);
    // Ticked in each row to show that the other settings are stored whatever becomes of the
    // log-in.
    Find<QCheckBox>(dialog, "SavePrompt")->setChecked(true);
    Find<QLineEdit>(dialog, "UserName")->setText(user);
    Find<QLineEdit>(dialog, "Password")->setText(password);
    Find<QLineEdit>(dialog, "Server")->setText(server);
    Find<QSpinBox>(dialog, "Port")->setValue(port);
    QTest::mouseClick(Find<QPushButton>(dialog, "OK"), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());

    // The spies outlive the dialog and keep what they recorded, so the signals can be counted
    // after it has deleted itself.
    QCOMPARE(reconnects.count(), reconnect ? 1 : 0);
    QCOMPARE(disconnects.count(), disconnect ? 1 : 0);
    QCOMPARE(s->value(QStringLiteral("AutoLogin")).toBool(), auto_login);
    QVERIFY(s->value(QStringLiteral("SavePrompt")).toBool());
    QCOMPARE(s->value(QStringLiteral("UserName")).toString(), stored_user);
    QCOMPARE(s->value(QStringLiteral("Password")).toByteArray(), digest);
    // Checked only where the log-in was stored anew. The mask 0x0077 covers the group and other
    // bits of QFileDevice: a file with mode 0600 gives 0, while 0644 would leave the two read bits
    // and fail.
    if (reconnect) {
        QCOMPARE(s->value(QStringLiteral("Server")).toString(), server);
        QCOMPARE(s->value(QStringLiteral("ServerPort")).toInt(), port);
        // Only the owner may read what logs in to the relay server.
        QCOMPARE(QFile::permissions(s->fileName()) & 0x0077, QFileDevice::Permissions());
    }
}

void SetupWidgetsTest::sysSettingRefusesBadServer() {
    ModalWatcher boxes;
    QPointer<Vl::VSysSetting> dialog = new Vl::VSysSetting(&host_);
    dialog->show();
    Find<QCheckBox>(dialog, "AutoLogin")->setChecked(true);
    Find<QCheckBox>(dialog, "SavePrompt")->setChecked(true);
    Find<QLineEdit>(dialog, "Server")->setText(QStringLiteral("bad server!"));
    QSignalSpy reconnects(dialog.data(), &Vl::VSysSetting::reconnectServer);
    QTest::mouseClick(Find<QPushButton>(dialog, "OK"), Qt::LeftButton);
    // The click returns only after the watcher has accepted the box, so the text is already there.
    QCOMPARE(boxes.texts, QStringList{"Warning: Server address is incorrect!"});
    QVERIFY(dialog->isVisible());
    // The address is checked before anything is written, so even a setting unrelated to it must
    // not have been stored.
    QVERIFY(!Store()->contains(QStringLiteral("SavePrompt")));
    QCOMPARE(reconnects.count(), 0);
    // The cursor goes to the field at fault, ready for the correction.
    QCOMPARE(dialog->focusWidget(), Find<QWidget>(dialog, "Server"));
    delete dialog;
}

void SetupWidgetsTest::sysSettingReturnIsOK() {
    QPointer<Vl::VSysSetting> dialog = new Vl::VSysSetting(&host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    // The dialog must be active, since Return in a field is meant to reach the dialog's default
    // button just as it does for a user.
    QVERIFY(QTest::qWaitForWindowActive(dialog));
    Find<QCheckBox>(dialog, "DeletePrompt")->setChecked(true);
    QTest::keyClick(Find<QLineEdit>(dialog, "UserName"), Qt::Key_Return);
    QTRY_VERIFY(dialog.isNull());
    QVERIFY(Store()->value(QStringLiteral("DeletePrompt")).toBool());
}

// The switch turns off only after a right code. A wrong one brings an error box and leaves the
// prompt open for the next try, so a row can give several.
void SetupWidgetsTest::sysSettingPasswordSwitch_data() {
    QTest::addColumn<QStringList>("tries");  // typed into the prompt, in turn; "" cancels
    QTest::addColumn<bool>("stays_on");
    QTest::addColumn<int>("errors");
    QTest::newRow("cancelled") << QStringList{""} << true << 0;
    QTest::newRow("right code") << QStringList{"915"} << false << 0;
    QTest::newRow("trailing space refused, then cancelled") << QStringList{"274 ", ""} << true << 1;
    QTest::newRow("wrong, then right") << QStringList{"1234", "274"} << false << 1;
}

void SetupWidgetsTest::sysSettingPasswordSwitch() {
    QFETCH(QStringList, tries);
    QFETCH(bool, stays_on);
    QFETCH(int, errors);
    ModalWatcher watcher;
    // Called once for the prompt; from then on a timer that belongs to the prompt enters the tries
    // and ends with it.
    watcher.prompt = [&tries](QDialog* prompt) {
        // Each try after the last error box is gone.
        auto* timer = new QTimer(prompt);
        connect(timer, &QTimer::timeout, prompt, [prompt, &tries, timer] {
            // While an error box is open it is the active modal window, and the watcher accepts
            // it. A code entered now would come too early.
            if (QApplication::activeModalWidget() != prompt || tries.isEmpty())
                return;
            const QString code = tries.takeFirst();
            if (code.isEmpty()) {
                // Stopped before the click, so that no further tick acts on a prompt that is
                // closing.
                timer->stop();
                QTest::mouseClick(Find<QPushButton>(prompt, "Cancel"), Qt::LeftButton);
                return;
            }
            Find<QLineEdit>(prompt, "password")->setText(code);
            // Queued, because a wrong code opens a box with an event loop of its own. A direct
            // click would keep this handler waiting inside that loop until the box is closed.
            QMetaObject::invokeMethod(Find<QPushButton>(prompt, "OK"), "click", Qt::QueuedConnection);
        });
        timer->start(20);
    };
    Vl::VSysSetting dialog(&host_);
    dialog.show();
    auto* box = Find<QCheckBox>(&dialog, "UsePasswd");
    QVERIFY(box->isChecked());
    // Comes back only when the prompt has ended, so the results can be compared without waiting.
    box->click();
    QCOMPARE(box->isChecked(), stays_on);
    // The switch is stored at once, without OK. An absent key would read as false, so the
    // cancelled rows also show that the value true has been written.
    QCOMPARE(Store()->value(QStringLiteral("UsePasswd")).toBool(), stays_on);
    QCOMPARE(watcher.texts.size(), errors);
    for (const QString& text : watcher.texts)
        QCOMPARE(text, QStringLiteral("Warning: Password Error!"));

    // Switching it on again needs no code.
    if (!stays_on) {
        box->click();
        QVERIFY(box->isChecked());
        QVERIFY(Store()->value(QStringLiteral("UsePasswd")).toBool());
    }
}

void SetupWidgetsTest::sysSettingReset() {
    Store()->setValue(QStringLiteral("SavePrompt"), true);
    // Both values differ from the defaults, so the checks after the click can tell that the reset
    // has changed them.
    Store()->setValue(QStringLiteral("UsePasswd"), false);
    Vl::VSysSetting dialog(&host_);
    QVERIFY(Find<QCheckBox>(&dialog, "SavePrompt")->isChecked());
    QVERIFY(!Find<QCheckBox>(&dialog, "UsePasswd")->isChecked());
    // The reset takes the stored keys away and shows the defaults. Setting the boxes must not work
    // like a click on the password switch, which would ask for a code and store the value.
    QTest::mouseClick(Find<QPushButton>(&dialog, "ResetSetting"), Qt::LeftButton);
    QVERIFY(!Find<QCheckBox>(&dialog, "SavePrompt")->isChecked());
    QVERIFY(Find<QCheckBox>(&dialog, "UsePasswd")->isChecked());
    // Shown only: the switch is stored by a click on it alone.
    QVERIFY(!Store()->contains(QStringLiteral("UsePasswd")));
}

void SetupWidgetsTest::sysSettingNotStored_data() {
    QTest::addColumn<bool>("full");
    QTest::addColumn<QString>("reason");
    // The reason is the text the system gives for the error, so the message is compared with its
    // English wording.
    QTest::newRow("full") << true << "No space left on device";
    QTest::newRow("read-only") << false << "Read-only file system";
}

// Delete Warning unticked and OK pressed where the settings file cannot be
// written: the box says so with the system's reason and the dialog stays;
// once the file can be written, OK stores it and closes the dialog.
void SetupWidgetsTest::sysSettingNotStored() {
    QFETCH(bool, full);
    QFETCH(QString, reason);
    VlTest::SmallFs fs;
    QString why;
    // Puts a file system of 64 KiB at the folder that holds the settings, so it can be filled or
    // made read-only without touching the rest of the disk. Where mounting is not possible the
    // test is skipped with the reason.
    if (!fs.Mount(app_.path(), 64 * 1024, &why))
        QSKIP(qPrintable(why));
    const QString file = Store()->fileName();
    Store()->setValue(QStringLiteral("DeletePrompt"), true);
    // Writes the value out now, so that the file has a known content before writing starts to
    // fail.
    Store()->sync();
    // What the next start reads.
    const auto stored = [&file]() -> QByteArray {
        // Reads the file itself, because QSettings would answer from memory with the new value
        // even when it could not be written. "unreadable" tells a file that does not open from one
        // that lacks the key.
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return "unreadable";
        for (const QByteArray& line : f.readAll().split('\n'))
            if (line.startsWith("DeletePrompt="))
                return line.trimmed();
        return QByteArray();
    };
    QCOMPARE(stored(), QByteArray("DeletePrompt=true"));
    QVERIFY(full ? fs.Fill() : fs.ReadOnly());

    ModalWatcher boxes;
    QPointer<Vl::VSysSetting> dialog = new Vl::VSysSetting(&host_);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    auto* box = Find<QCheckBox>(dialog, "DeletePrompt");
    QVERIFY(box->isChecked());
    box->click();
    QTest::mouseClick(Find<QPushButton>(dialog, "OK"), Qt::LeftButton);
    // The message names the file and says that the choice still holds until the editor ends: the
    // value is kept in memory although the file has not changed.
    QCOMPARE(boxes.texts,
             QStringList{QStringLiteral("Warning: The settings cannot be stored in %1: %2. They hold "
                                        "until the editor ends.")
                             .arg(QDir::toNativeSeparators(file), reason)});
    QVERIFY(dialog && dialog->isVisible());
    // The failed write must leave the old file whole: neither emptied nor cut short.
    QCOMPARE(stored(), QByteArray("DeletePrompt=true"));

    // The comma gives the first branch a value of true, as filling is undone without a result to
    // check, while ReadWrite() reports its own success.
    QVERIFY(full ? (fs.Unfill(), true) : fs.ReadWrite());
    QTest::mouseClick(Find<QPushButton>(dialog, "OK"), Qt::LeftButton);
    QTRY_VERIFY(dialog.isNull());
    // Still only the box from the first try, so the second OK went through without a warning.
    QCOMPARE(boxes.texts.size(), 1);
    QCOMPARE(stored(), QByteArray("DeletePrompt=false"));
}

// Creates the QApplication before the test object, which it needs because host_ is a widget.
QTEST_MAIN(SetupWidgetsTest)
#include "tst_setupwidgets.moc"
