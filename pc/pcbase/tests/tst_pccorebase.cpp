// Folders, settings, unique names, time conversion and address checks of
// the PC common library, and the host's selection frame.
#include <QLineEdit>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPointer>
#include <QSettings>
#include <QSignalSpy>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <time.h>

#include "ipaddresswidget.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vdialogs.h"
#include "vnotify.h"
#include "vproxywidget.h"
#include "vcheckedspinbox.h"
#include "spintyping.h"
#include "vtranslation.h"
#include "vwindowfit.h"
#include "widgetfit.h"

using Vl::VAppConfig;

namespace {

// A failed QVERIFY returns from Touch alone: the test is marked as failed, but its caller carries
// on with the next statement. The one byte written makes the file non-empty.
void Touch(const QString& path) {
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write("x");
}

// A left-button press at from, a move to to and the release, in the
// frame's coordinates; whether the frame took the press.
bool Drag(QWidget* frame, const QPoint& from, const QPoint& to) {
    // These constructors take no global position, so Qt fills it from the real cursor. Only the
    // local position describes the drag, and code that reads the global one would get unrelated
    // numbers here.
    QMouseEvent press(QEvent::MouseButtonPress, from, Qt::LeftButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &press);
    // For a move the button is NoButton and the held buttons are passed separately. The whole
    // distance comes in a single event, so nothing builds up over intermediate steps.
    QMouseEvent move(QEvent::MouseMove, to, Qt::NoButton, Qt::LeftButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &move);
    // The set of held buttons is the state after the event, so it is already empty on the release.
    // Move and release are sent even when the press was refused, which lets a caller check that a
    // refused drag changes nothing.
    QMouseEvent release(QEvent::MouseButtonRelease, to, Qt::LeftButton, Qt::NoButton, Qt::NoModifier);
    QApplication::sendEvent(frame, &release);
    return press.isAccepted();
}

}  // namespace

// Qt Test runs the private slots in the order declared, starting with initTestCase, and calls each
// _data slot first to fill the rows of the slot named after it. The tests share one process and
// with it the environment, the settings store, the translation, the dialog handler and the
// selection frame. A test that changes one of these puts it back before it ends, and a new test
// has to do the same.
class TestPcCoreBase : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void folders();
    void settingsStore();
    void uniqueNames_data();
    void uniqueNames();
    void exportFile();
    void timeConversion_data();
    void timeConversion();
    void timeConversionFollowsTheSystemZone();
    void isValidIP_data();
    void isValidIP();
    void translation();
    void ipAddressWidget();
    void ipAddressText_data();
    void ipAddressText();
    void spinBoxKeepsTyping_data();
    void spinBoxKeepsTyping();
    void spinBoxBounds();
    void spinBoxRefusalOutlivesHolder();
    void spinBoxEndsEdits_data();
    void spinBoxEndsEdits();
    void tableTitlesWhole_data();
    void tableTitlesWhole();
    void selectionFrameDrags_data();
    void selectionFrameDrags();
    void selectionFrameFollows();

private:
    // Holds the application folder and the settings file for the whole run. It is removed with the
    // test object, so the paths put into the environment stay valid for as long as tests run.
    QTemporaryDir app_dir_;
};

// Both variables must be set before the first call of VAppConfig::instance(), so that the
// configuration starts out on the temporary folder and not on the user's own. If a check fails
// here, Qt Test skips the test functions, so the later ones can use s_setting without testing it
// for null.
void TestPcCoreBase::initTestCase() {
    QVERIFY(app_dir_.isValid());
    qputenv("VL_APP_DIR", app_dir_.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", app_dir_.filePath(QStringLiteral("settings/test.ini")).toUtf8());
    VAppConfig::instance();
    QVERIFY(VAppConfig::s_setting);
}

void TestPcCoreBase::folders() {
    const QString app = app_dir_.path() + QLatin1Char('/');
    QCOMPARE(VAppConfig::AppDir(), app);
    QCOMPARE(VAppConfig::WorkDir(), app + QStringLiteral("work/"));
    // Each folder has to lie below the temporary one, end in a slash so that a file name can be
    // appended directly, and already exist on disk when its getter returns.
    for (const QString& dir : {VAppConfig::WorkDir(), VAppConfig::SubPreviewDir(),
                               VAppConfig::ExcelImageDir(), VAppConfig::OutputDir()}) {
        QVERIFY2(dir.startsWith(app) && dir.endsWith(QLatin1Char('/')), qPrintable(dir));
        QVERIFY2(QFileInfo(dir).isDir(), qPrintable(dir));
    }
    // A trailing separator in the variable gives no double one.
    qputenv("VL_APP_DIR", (app_dir_.path() + QStringLiteral("//")).toUtf8());
    QCOMPARE(VAppConfig::AppDir(), app);
    // The plain value goes back because later tests run in the same environment.
    qputenv("VL_APP_DIR", app_dir_.path().toUtf8());
    QVERIFY(QRegularExpression(QStringLiteral("^\\d+\\.\\d+\\.\\d+\\.\\d+$"))
                .match(VAppConfig::Version())
                .hasMatch());
}

// The first checks need a store without these two keys, so they see the defaults. The test then
// writes the opposite of each default, so a getter that ignored the store would fail.
void TestPcCoreBase::settingsStore() {
    QSettings* store = VAppConfig::s_setting;
    QCOMPARE(store->fileName(), app_dir_.filePath(QStringLiteral("settings/test.ini")));
    VAppConfig* config = VAppConfig::instance();
    QCOMPARE(config->AutoLogin(), false);
    QCOMPARE(config->UsePasswd(), true);

    store->setValue(QStringLiteral("AutoLogin"), true);
    store->setValue(QStringLiteral("UsePasswd"), false);
    store->setValue(QStringLiteral("EditorBgColor"), 0x3c3c3c);
    store->sync();
    QCOMPARE(config->AutoLogin(), true);
    QCOMPARE(config->UsePasswd(), false);
    // The value is compared through toInt(), so it does not matter whether it comes back as a
    // number or as the text an ini file holds.
    QSettings reread(store->fileName(), QSettings::IniFormat);
    QCOMPARE(reread.value(QStringLiteral("EditorBgColor")).toInt(), 0x3c3c3c);

    // After the reset the same config pointer must report the defaults again, and a key that was
    // set has to be gone from the store, not merely emptied.
    VAppConfig::ResetSetting();
    QCOMPARE(config->AutoLogin(), false);
    QCOMPARE(config->UsePasswd(), true);
    QVERIFY(!store->contains(QStringLiteral("EditorBgColor")));
}

// An entry of existing that ends in a slash becomes a folder, any other a file. With n = 0 the
// bare name is tried first; with n = 1 the search starts at the suffix _1, even when the bare name
// is free. The number goes before the last dot, so a.tar.gz becomes a.tar_1.gz, and to the end
// when there is no dot.
void TestPcCoreBase::uniqueNames_data() {
    QTest::addColumn<QStringList>("existing");
    QTest::addColumn<QString>("name");
    QTest::addColumn<int>("n");
    QTest::addColumn<QString>("expected");
    QTest::newRow("free name") << QStringList() << "page.png" << 0 << "page.png";
    QTest::newRow("taken name") << QStringList({"page.png"}) << "page.png" << 0 << "page_1.png";
    QTest::newRow("several taken") << QStringList({"page.png", "page_1.png", "page_2.png"}) << "page.png" << 0
                                   << "page_3.png";
    QTest::newRow("numbered from n") << QStringList() << "Screen.vlp" << 1 << "Screen_1.vlp";
    QTest::newRow("numbered, taken") << QStringList({"Screen_1.vlp"}) << "Screen.vlp" << 1 << "Screen_2.vlp";
    QTest::newRow("double extension") << QStringList({"a.tar.gz"}) << "a.tar.gz" << 0 << "a.tar_1.gz";
    QTest::newRow("no extension") << QStringList({"notes"}) << "notes" << 0 << "notes_1";
    QTest::newRow("source path, only its name counts")
        << QStringList() << "/some/where/../clip.avi" << 0 << "clip.avi";
    QTest::newRow("taken by a folder") << QStringList({"dir.d/"}) << "dir.d" << 0 << "dir_1.d";
}

void TestPcCoreBase::uniqueNames() {
    QFETCH(QStringList, existing);
    QFETCH(QString, name);
    QFETCH(int, n);
    QFETCH(QString, expected);
    // Each row gets its own empty folder, so the names taken in one row do not count in the next.
    QTemporaryDir dir;
    for (const QString& file : existing) {
        if (file.endsWith(QLatin1Char('/')))
            QVERIFY(QDir(dir.path()).mkdir(file));
        else
            Touch(dir.filePath(file));
    }
    const QString path = VAppConfig::GetUniqueName(dir.path(), name, n);
    QCOMPARE(path, dir.filePath(expected));
    // The function only proposes a path and creates nothing. The name is free at the moment of the
    // call, and two calls without a file written in between may give the same answer.
    QVERIFY(!QFileInfo::exists(path));
}

void TestPcCoreBase::exportFile() {
    QTemporaryDir source_dir;
    QTemporaryDir target_dir;
    const QString source = source_dir.filePath(QStringLiteral("logo.png"));
    Touch(source);
    // This folder is deliberately not created here: the first export has to make it, otherwise the
    // copy checked below could not be there.
    const QString target = target_dir.filePath(QStringLiteral("export"));

    const QString first = Vl::ExportFile(source, target);
    QCOMPARE(first, target + QStringLiteral("/logo.png"));
    QVERIFY(QFileInfo(first).isFile());
    // A second export of the same name does not overwrite the first copy.
    const QString second = Vl::ExportFile(source, target);
    QCOMPARE(second, target + QStringLiteral("/logo_1.png"));
    // A file already in the folder stays where it is.
    QCOMPARE(Vl::ExportFile(first, target), first);
    // Nothing to copy: the value comes back unchanged.
    QCOMPARE(Vl::ExportFile(QString(), target), QString());
    const QString missing = source_dir.filePath(QStringLiteral("gone.png"));
    // A source that does not exist gives back its own path, not an empty string, so the result
    // alone does not tell that a copy was made.
    QCOMPARE(Vl::ExportFile(missing, target), missing);
    // The two files are logo.png and logo_1.png. The three calls after the second export must not
    // have added another.
    QCOMPARE(QDir(target).entryList(QDir::Files).size(), 2);
}

// The date column is the local date and decides whether summer time applies: 12:00 in Berlin is
// 11:00 UTC in January but 10:00 in July. Some rows cross midnight, such as 03:30:15 on 1 July in
// Shanghai, which is 19:30:15 UTC on 30 June. Since only a time of day is returned, the change of
// date is not visible in the result.
void TestPcCoreBase::timeConversion_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<QDate>("date");
    QTest::addColumn<QTime>("local");
    QTest::addColumn<QTime>("utc");
    QTest::newRow("UTC+8") << QByteArray("Asia/Shanghai") << QDate(2026, 1, 15) << QTime(14, 0)
                           << QTime(6, 0);
    QTest::newRow("UTC+8 wraps back")
        << QByteArray("Asia/Shanghai") << QDate(2026, 7, 1) << QTime(3, 30, 15) << QTime(19, 30, 15);
    QTest::newRow("winter, UTC+1") << QByteArray("Europe/Berlin") << QDate(2026, 1, 15) << QTime(12, 0)
                                   << QTime(11, 0);
    QTest::newRow("summer, UTC+2") << QByteArray("Europe/Berlin") << QDate(2026, 7, 15) << QTime(12, 0)
                                   << QTime(10, 0);
    QTest::newRow("summer wraps forward")
        << QByteArray("Europe/Berlin") << QDate(2026, 7, 15) << QTime(1, 0) << QTime(23, 0);
    QTest::newRow("west of UTC") << QByteArray("America/New_York") << QDate(2026, 7, 15) << QTime(22, 0)
                                 << QTime(2, 0);
}

void TestPcCoreBase::timeConversion() {
    QFETCH(QByteArray, zone);
    QFETCH(QDate, date);
    QFETCH(QTime, local);
    QFETCH(QTime, utc);
    const QTimeZone tz(zone);
    // An unknown zone name gives an invalid QTimeZone. This makes a system without zone data fail
    // here, instead of in a confusing comparison of times.
    QVERIFY(tz.isValid());
    QCOMPARE(Vl::Local2UTC(local, tz, date), utc);
    // The way back needs the date that belongs to the UTC time, which may be the neighbour of the
    // local one: 22:00 on 15 July in New York is 02:00 UTC on 16 July.
    const QDate utc_date = QDateTime(date, local, tz).toUTC().date();
    QCOMPARE(Vl::UTC2Local(utc, tz, utc_date), local);
}

// Without a zone argument the conversions use the system zone. The results are only collected
// while TZ is changed and compared after it is restored, because a failing QCOMPARE returns at
// once and would leave the wrong zone to the later tests. No date is passed either; Shanghai has
// no summer time, so the expected hours hold on any day.
void TestPcCoreBase::timeConversionFollowsTheSystemZone() {
    const QByteArray saved = qgetenv("TZ");
    qputenv("TZ", "Asia/Shanghai");
    // Changing the variable is not enough for the C library; tzset() makes it read TZ again.
    tzset();
    const QTime utc = Vl::Local2UTC(QTime(14, 0));
    const QTime local = Vl::UTC2Local(QTime(6, 0));
    qputenv("TZ", "UTC");
    tzset();
    // Asking again after a second change shows that the zone of the first conversion is not kept.
    const QTime same = Vl::UTC2Local(QTime(6, 0));
    // A null value means that TZ was not set at all. Writing it back as an empty string would be a
    // different setting, so the variable is removed instead.
    if (saved.isNull())
        qunsetenv("TZ");
    else
        qputenv("TZ", saved);
    tzset();
    QCOMPARE(utc, QTime(6, 0));
    QCOMPARE(local, QTime(14, 0));
    QCOMPARE(same, QTime(6, 0));
}

void TestPcCoreBase::isValidIP_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("expected");
    QTest::newRow("dotted") << "192.168.1.10" << 1;
    QTest::newRow("zeros") << "0.0.0.0" << 1;
    QTest::newRow("top") << "255.255.255.255" << 1;
    QTest::newRow("octet too large") << "256.1.1.1" << 2;
    QTest::newRow("three octets") << "10.0.1" << 2;
    QTest::newRow("five octets") << "1.2.3.4.5" << 2;
    QTest::newRow("empty octet") << "1..3.4" << 2;
    QTest::newRow("trailing dot") << "1.2.3.4." << 2;
    QTest::newRow("digits only") << "123" << 2;
    QTest::newRow("empty") << "" << 2;
    QTest::newRow("space inside") << "192.168.1. 10" << 2;
    QTest::newRow("host name") << "relay.example.com" << 0;
    QTest::newRow("single label") << "relayhost" << 0;
    QTest::newRow("letters and digits") << "1.2.3.4a" << 0;
    QTest::newRow("hyphen inside") << "my-relay.example.net" << 0;
    QTest::newRow("fully qualified") << "relay.example.com." << 0;
    QTest::newRow("hyphen first") << "-relay.example.com" << 2;
    QTest::newRow("empty label") << "relay..com" << 2;
    QTest::newRow("underscore") << "re_lay.com" << 2;
    QTest::newRow("port attached") << "relay.com:9000" << 2;
    QTest::newRow("label too long") << QString(64, QLatin1Char('a')) + ".com" << 2;
}

void TestPcCoreBase::isValidIP() {
    QFETCH(QString, text);
    QFETCH(int, expected);
    QCOMPARE(IsValidIP(text), expected);
}

void TestPcCoreBase::translation() {
    Vl::VTranslation* translation = Vl::VTranslation::instance();
    QCOMPARE(translation->SelectLanguages().id, QStringLiteral("1033"));
    QStringList ids;
    // The order is compared as well as the ids, so moving an entry in the list breaks this test.
    for (const Vl::VLang& lang : Vl::VTranslation::Languages())
        ids << lang.id;
    QCOMPARE(ids, QStringList({"2052", "1028", "1033"}));

    QSignalSpy spy(translation, &Vl::VTranslation::LanguageChanged);
    QVERIFY(translation->SetLanguage(QStringLiteral("2052")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(translation->SelectLanguages().id, QStringLiteral("2052"));
    QCOMPARE(translation->SelectLanguages().locale, QStringLiteral("zh_CN"));
    // An unknown id returns false, emits no signal and leaves the chosen language as it was.
    QVERIFY(!translation->SetLanguage(QStringLiteral("9999")));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(translation->SelectLanguages().id, QStringLiteral("2052"));
    // Without a catalogue the texts stay as written.
    QCOMPARE(translation->translate("VDynamicImage", "Move Left"), QStringLiteral("Move Left"));
    QCOMPARE(translation->translate("Clockzone", QString::fromUtf8("时钟")), QString::fromUtf8("时钟"));
    // The translation object is shared with the tests that follow, so the starting language is
    // restored.
    QVERIFY(translation->SetLanguage(QStringLiteral("1033")));
}

void TestPcCoreBase::ipAddressWidget() {
    Vl::IpAddressWidget widget;
    widget.setText(QStringLiteral("192.168.1.10"));
    QCOMPARE(widget.text(), QStringLiteral("192.168.1.10"));
    widget.setText(QStringLiteral("999.1.1.1"));
    // A refused setText() empties the field; the address shown before is not kept. The typing
    // below relies on this, since it starts from an empty field.
    QCOMPARE(widget.text(), QString());

    QSignalSpy spy(&widget, &Vl::IpAddressWidget::editingFinished);
    widget.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widget));
    widget.setFocus();
    // Every key stays: an address out of range is refused by whoever uses
    // it, never turned into another one (300 cut to 30).
    QTest::keyClicks(widget.focusWidget(), QStringLiteral("10.0.300.1"));
    QCOMPARE(widget.text(), QStringLiteral("10.0.300.1"));
    QTest::keyClick(widget.focusWidget(), Qt::Key_Return);
    // Return ends the edit even though 300 is out of range; the signal says that typing is over,
    // not that the address is valid.
    QCOMPARE(spy.count(), 1);

    // Destroying the focused editor is no edit.
    Vl::IpAddressWidget* focused = new Vl::IpAddressWidget;
    focused->show();
    QVERIFY(QTest::qWaitForWindowExposed(focused));
    focused->activateWindow();
    focused->setFocus();
    QTest::keyClicks(focused->focusWidget(), QStringLiteral("1.2.3.4"));
    // Without this check the test could pass for the wrong reason: an editor that does not have
    // the focus loses none when it is destroyed, and so has no occasion to report an edit.
    QVERIFY(focused->focusWidget()->hasFocus());
    QSignalSpy destroyed_spy(focused, &Vl::IpAddressWidget::editingFinished);
    delete focused;
    QCOMPARE(destroyed_spy.count(), 0);

    // At the size it asks for, the widest address shows whole, and that is
    // less than a line edit asks for any text.
    Vl::IpAddressWidget widest;
    widest.setText(QStringLiteral("255.255.255.255"));
    widest.resize(widest.sizeHint());
    widest.show();
    QVERIFY(QTest::qWaitForWindowExposed(&widest));
    auto* edit = widest.findChild<QLineEdit*>();
    // Moving the cursor to the end makes a line edit scroll if its text does not fit, which is
    // what the next check looks for.
    edit->end(false);
    // Scrolled to its end, it would have its first digit out of sight.
    QCOMPARE(edit->cursorPositionAt(QPoint(0, edit->height() / 2)), 0);
    QVERIFY2(widest.sizeHint().width() < QLineEdit().sizeHint().width(),
             qPrintable(QString::number(widest.sizeHint().width())));
}

void TestPcCoreBase::ipAddressText_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<bool>("address");
    QTest::addColumn<quint32>("value");
    QTest::newRow("plain") << "192.168.1.10" << true << 0xC0A8010Au;
    QTest::newRow("spaces around") << " 10.0.0.1 " << true << 0x0A000001u;
    QTest::newRow("leading zero is decimal") << "010.1.1.1" << true << 0x0A010101u;
    QTest::newRow("number above 255") << "999.1.1.1" << false << 0u;
    QTest::newRow("three numbers") << "99.1.1" << false << 0u;
    QTest::newRow("five numbers") << "1.2.3.4.5" << false << 0u;
    QTest::newRow("hexadecimal") << "0x1.1.1.1" << false << 0u;
    QTest::newRow("empty number") << "1..2.3" << false << 0u;
    QTest::newRow("empty") << "" << false << 0u;
}

void TestPcCoreBase::ipAddressText() {
    QFETCH(QString, text);
    QFETCH(bool, address);
    QFETCH(quint32, value);
    quint32 got = 0;
    QCOMPARE(Vl::IpAddressWidget::ToIPv4(text, &got), address);
    QCOMPARE(got, value);
}

void TestPcCoreBase::spinBoxKeepsTyping_data() {
    QTest::addColumn<int>("low");
    QTest::addColumn<int>("high");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("refused");  // the reason, empty when taken
    QTest::newRow("in range") << 1 << 65535 << "8080"
                              << "";
    QTest::newRow("above") << 1 << 65535 << "70000"
                           << "Port: 70000 is not allowed; enter a whole number from 1 to 65535.";
    QTest::newRow("far above") << 0 << 255 << "99999999"
                               << "Port: 99999999 is not allowed; enter a whole number from 0 to 255.";
    QTest::newRow("below") << 10000 << 65535 << "80"
                           << "Port: 80 is not allowed; enter a whole number from 10000 to 65535.";
    QTest::newRow("nothing") << 1 << 65535 << ""
                             << "Port: No number was given; enter a whole number from 1 to 65535.";
}

void TestPcCoreBase::spinBoxKeepsTyping() {
    QFETCH(int, low);
    QFETCH(int, high);
    QFETCH(QString, typed);
    QFETCH(QString, refused);
    QStringList shown;
    // The handler takes the place of the dialogs, so a refusal is recorded and does not wait for a
    // click. SetHandler() returns the previous handler, which is put back at the end because this
    // one refers to a local list.
    const auto old = Vl::VDialogs::SetHandler([&shown](const Vl::VDialogs::Request& r) {
        shown << r.title + QStringLiteral(": ") + r.text;
        return Vl::VDialogs::Answer();
    });
    QWidget window;
    auto* box = new Vl::VCheckedSpinBox(&window);
    box->set_label(QStringLiteral("Port"));
    box->setRange(low, high);
    box->setValue(1234);
    // The value is read back and not assumed to be 1234, as that number lies outside two of the
    // ranges, 0 to 255 and 10000 to 65535.
    const int before = box->value();
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // Typing keeps every key, whatever the range.
    box->setFocus();
    box->selectAll();
    // The field is emptied by a key of its own, so the row that types nothing really ends its edit
    // with no text.
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, typed);
    QCOMPARE(box->text(), typed);
    QTest::keyClick(box, Qt::Key_Return);
    // A refused number changes nothing: after 70000 the box holds its earlier value, and the next
    // check wants that value shown again in place of the typed text.
    QCOMPARE(box->value(), refused.isEmpty() ? typed.toInt() : before);
    QCOMPARE(box->text(), QString::number(box->value()));
    QCOMPARE(shown, refused.isEmpty() ? QStringList() : QStringList{"Warning: " + refused});

    // Leaving the box refuses the same way.
    shown.clear();
    box->selectAll();
    QTest::keyClick(box, Qt::Key_Backspace);
    QTest::keyClicks(box, typed);
    other->setFocus();
    QCOMPARE(shown, refused.isEmpty() ? QStringList() : QStringList{"Warning: " + refused});
    // The refusal has already put the held value back, so nothing is pending and Check() has no
    // reason to complain a second time.
    QVERIFY(box->Check());
    Vl::VDialogs::SetHandler(old);
}

// Bounds that change with the rest of a form (an area's X beside its
// width): the arrows stop at them, a number past them is refused with
// the reason, and a value already past them (from an older file) is left
// alone until the user types another.
void TestPcCoreBase::spinBoxBounds() {
    QStringList shown;
    const auto old = Vl::VDialogs::SetHandler([&shown](const Vl::VDialogs::Request& r) {
        shown << r.text;
        return Vl::VDialogs::Answer();
    });
    // Before the window: the box still asks for its bounds while the window
    // takes it down.
    int high = 56;
    QWidget window;
    auto* box = new Vl::VCheckedSpinBox(&window);
    box->set_label(QStringLiteral("X"));
    box->setRange(0, 9999);
    // The bounds are asked for through the callback, so a change of high takes effect without
    // telling the box. They are narrower than the range of 0 to 9999, and their third member is
    // the reason shown in brackets in the message.
    box->set_bounds([&high] { return Vl::VCheckedSpinBox::Bounds{0, high, QStringLiteral("room")}; });
    auto* other = new QLineEdit(&window);
    other->move(0, 40);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();

    box->setValue(55);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up);
    // The first step goes from 55 to 56 and the second stops there. Running into a bound with the
    // arrows is no refusal, so no message appears.
    QCOMPARE(box->value(), 56);
    QCOMPARE(shown, QStringList());

    high = 20;  // the width grew
    box->selectAll();
    QTest::keyClicks(box, "30");
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(shown, QStringList{"X: 30 is not allowed; enter a whole number from 0 to 20 (room)."});
    // The box returns to 56 although that is itself above the new limit of 20; it is not pulled
    // down to 20.
    QCOMPARE(box->value(), 56);
    // Held from before, left as it is: nothing to refuse.
    shown.clear();
    other->setFocus();
    QVERIFY(box->Check());
    QCOMPARE(shown, QStringList());
    // The arrows go back toward the bounds, never further out.
    box->setFocus();
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(box->value(), 56);
    QTest::keyClick(box, Qt::Key_Down);
    // One step down gives 55, still above 20 but nearer to it. The box does not jump to the bound.
    QCOMPARE(box->value(), 55);

    // An upper bound below the lower one means an empty interval. Even 0 is refused then, and the
    // message names no range.
    high = -1;  // no room at all
    box->selectAll();
    QTest::keyClicks(box, "0");
    QTest::keyClick(box, Qt::Key_Return);
    QCOMPARE(shown, QStringList{"X: 0 is not allowed; no number fits here (room)."});
    Vl::VDialogs::SetHandler(old);
}

// A box in a widget that goes while its refusal is up (a table's cell
// editor, closed as soon as its edit ends): the refusal stays readable and
// nothing is freed twice.
void TestPcCoreBase::spinBoxRefusalOutlivesHolder() {
    QWidget window;
    window.resize(200, 80);
    QPointer<QWidget> holder = new QWidget(&window);
    auto* box = new Vl::VCheckedSpinBox(holder);
    box->set_label(QStringLiteral("Port"));
    box->setRange(1, 65535);
    box->setValue(8870);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));

    // The real box: once it is up the holder goes, then it is read and closed.
    QStringList said;
    // A timer fires in whatever event loop is running, so this works whether the key press waits
    // inside the dialog or returns while it is still open.
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        auto* shown = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!shown)
            return;
        // The tick that first sees the dialog only deletes the holder. The text is read on a later
        // tick, so reading it shows that the dialog outlived the widget that raised it.
        if (holder) {
            delete holder.data();
            return;
        }
        said << shown->windowTitle() + QStringLiteral(": ") + shown->text();
        shown->accept();
    });
    poll.start(10);
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "70000");
    QTest::keyClick(box, Qt::Key_Return);
    QTRY_COMPARE(said,
                 QStringList{"Warning: Port: 70000 is not allowed; enter a whole number from 1 to 65535."});
    QVERIFY(holder.isNull());
    // Waits until the dialog is gone, as a modal window left open would keep input from the
    // windows of later tests.
    QTRY_VERIFY(!QApplication::activeModalWidget());
}

// What the box shows is what its listeners get: a step at once, typing when
// the edit ends or when the editor is told to write what it holds.
void TestPcCoreBase::spinBoxEndsEdits_data() {
    QTest::addColumn<int>("start");
    QTest::addColumn<QString>("typed");  // before the action, without Return
    QTest::addColumn<QString>("action");
    QTest::addColumn<int>("value");     // afterwards
    QTest::addColumn<int>("finished");  // edits ended
    QTest::addColumn<QString>("said");
    const QString refused = "Transparency: 150 is not allowed; enter a whole number from 0 to 100.";
    QTest::newRow("arrow up") << 10 << ""
                              << "up" << 11 << 1 << "";
    QTest::newRow("arrow down") << 10 << ""
                                << "down" << 9 << 1 << "";
    QTest::newRow("wheel") << 10 << ""
                           << "wheel" << 11 << 1 << "";
    QTest::newRow("arrow at the top") << 100 << ""
                                      << "up" << 100 << 0 << "";
    QTest::newRow("typed the top, then an arrow") << 10 << "100"
                                                  << "up" << 100 << 1 << "";
    QTest::newRow("typed, then an arrow") << 10 << "52"
                                          << "up" << 53 << 1 << "";
    QTest::newRow("typed past the range, then an arrow") << 10 << "150"
                                                         << "up" << 10 << 0 << refused;
    QTest::newRow("typed, then the save notice") << 10 << "52"
                                                 << "save" << 52 << 1 << "";
    QTest::newRow("typed past the range, then the save notice") << 10 << "150"
                                                                << "save" << 10 << 0 << refused;
    QTest::newRow("nothing typed, save notice") << 10 << ""
                                                << "save" << 10 << 0 << "";
}

void TestPcCoreBase::spinBoxEndsEdits() {
    QFETCH(int, start);
    QFETCH(QString, typed);
    QFETCH(QString, action);
    QFETCH(int, value);
    QFETCH(int, finished);
    QFETCH(QString, said);
    QStringList shown;
    const auto old = Vl::VDialogs::SetHandler([&shown](const Vl::VDialogs::Request& r) {
        shown << r.text;
        return Vl::VDialogs::Answer();
    });
    // A box of a panel never shown has no text yet: nobody typed into it.
    Vl::VCheckedSpinBox unseen;
    unseen.set_label(QStringLiteral("Unseen"));
    QWidget window;
    auto* box = new Vl::VCheckedSpinBox(&window);
    box->set_label(QStringLiteral("Transparency"));
    box->setRange(0, 100);
    box->setValue(start);
    window.show();
    QVERIFY(QTest::qWaitForWindowActive(&window));
    box->setFocus();
    if (!typed.isEmpty()) {
        box->selectAll();
        QTest::keyClicks(box, typed);
    }
    // The spy starts after the typing, so it counts only what the action itself causes.
    QSignalSpy ended(box, &QAbstractSpinBox::editingFinished);
    // Whatever is not an arrow or the wheel runs as the save notice, so a misspelt action in a row
    // would not be reported.
    if (action == QLatin1String("up") || action == QLatin1String("down")) {
        QTest::keyClick(box, action == QLatin1String("up") ? Qt::Key_Up : Qt::Key_Down);
    } else if (action == QLatin1String("wheel")) {
        VlTest::TurnWheel(box, 1);
    } else {
        emit Vl::VNotify::instance()->SaveEdits();
    }
    // The focus never left the box.
    QVERIFY(box->hasFocus());
    QCOMPARE(box->value(), value);
    QCOMPARE(box->text(), QString::number(value));
    QCOMPARE(ended.count(), finished);
    QCOMPARE(shown, said.isEmpty() ? QStringList() : QStringList{said});
    Vl::VDialogs::SetHandler(old);
}

// Columns fitted to their contents show their titles whole, also where
// only the title sets the width and the header may elide it.
void TestPcCoreBase::tableTitlesWhole_data() {
    QTest::addColumn<int>("points");
    for (int points = 7; points <= 14; ++points)
        QTest::newRow(qPrintable(QStringLiteral("%1 pt").arg(points))) << points;
}

void TestPcCoreBase::tableTitlesWhole() {
    QFETCH(int, points);
    QTableView table;
    QFont font = table.font();
    font.setPointSize(points);
    table.setFont(font);
    QStandardItemModel model;
    model.setHorizontalHeaderLabels({"Set", "ID", "Width", "Height", "Name"});
    // The single row has empty cells, which leaves the titles as the only thing that can set the
    // column widths.
    model.setRowCount(1);
    table.setModel(&model);
    Vl::FitTableColumns(&table);
    // As the dialogs do, after fitting.
    table.horizontalHeader()->setTextElideMode(Qt::ElideRight);
    // The table is made as wide as its columns need, so that a cut title points to the fitting and
    // not to a window that is too small.
    table.resize(Vl::TableWidthForColumns(&table), 120);
    table.show();
    QVERIFY(QTest::qWaitForWindowExposed(&table));
    const QStringList cut = VlTest::CutTexts(&table);
    QVERIFY2(cut.isEmpty(), qPrintable(cut.join(QLatin1Char('\n'))));
}

// A 20 x 10 preview at (10, 4) of a 64 x 32 canvas; the press lands on
// the frame where the row says (a grip, or the middle for a move) and the
// pointer moves by delta. The preview stays on the canvas and at least
// 8 x 8.
void TestPcCoreBase::selectionFrameDrags_data() {
    QTest::addColumn<QString>("where");
    QTest::addColumn<QPoint>("delta");
    QTest::addColumn<QRect>("expected");
    QTest::newRow("move") << "middle" << QPoint(5, 3) << QRect(15, 7, 20, 10);
    QTest::newRow("move stops at the far edges") << "middle" << QPoint(100, 100) << QRect(44, 22, 20, 10);
    QTest::newRow("move stops at the origin") << "middle" << QPoint(-100, -100) << QRect(0, 0, 20, 10);
    QTest::newRow("right grip") << "right" << QPoint(10, 5) << QRect(10, 4, 30, 10);
    QTest::newRow("right grip stops at the edge") << "right" << QPoint(100, 0) << QRect(10, 4, 54, 10);
    QTest::newRow("left grip stops at 8 wide") << "left" << QPoint(100, 0) << QRect(22, 4, 8, 10);
    QTest::newRow("top grip stops at 8 high") << "top" << QPoint(0, 50) << QRect(10, 6, 20, 8);
    QTest::newRow("bottom right grip") << "bottom right" << QPoint(5, 6) << QRect(10, 4, 25, 16);
    QTest::newRow("top left grip stops at the origin")
        << "top left" << QPoint(-50, -50) << QRect(0, 0, 30, 14);
}

void TestPcCoreBase::selectionFrameDrags() {
    QFETCH(QString, where);
    QFETCH(QPoint, delta);
    QFETCH(QRect, expected);
    QWidget canvas;
    canvas.resize(64, 32);
    auto* preview = new QWidget(&canvas);
    preview->setGeometry(10, 4, 20, 10);
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    // Wrapping the preview also makes the frame a child of the canvas. mapFrom() below needs that,
    // because it works only from a widget's ancestors.
    frame->set_widget(preview);
    frame->show();
    QCOMPARE(frame->parentWidget(), &canvas);
    const QRect r = preview->geometry();
    // QRect::right() is the last pixel inside, 10 + 20 - 1 = 29, so 1 is added to reach the edge
    // at 30; the bottom right corner is corrected in the same way. A name that is not in the map
    // would give the point (0, 0).
    const QMap<QString, QPoint> at{{"middle", r.center()},
                                   {"right", QPoint(r.right() + 1, r.center().y())},
                                   {"left", QPoint(r.left(), r.center().y())},
                                   {"top", QPoint(r.center().x(), r.top())},
                                   {"bottom right", r.bottomRight() + QPoint(1, 1)},
                                   {"top left", r.topLeft()}};
    const QPoint from = frame->mapFrom(&canvas, at.value(where));
    QVERIFY(Drag(frame, from, from + delta));
    QCOMPARE(preview->geometry(), expected);
    frame->set_widget(nullptr);
    // The frame is a shared instance while the canvas lives on the stack. As a child it would be
    // deleted together with the canvas, so it is taken out first; the same holds at the end of the
    // next test.
    frame->setParent(nullptr);
}

// The frame lies over its widget, a grip's half larger, however the widget
// moves; a press beside its grips is left to the canvas.
void TestPcCoreBase::selectionFrameFollows() {
    QWidget canvas;
    canvas.resize(64, 32);
    auto* preview = new QWidget(&canvas);
    preview->setGeometry(10, 4, 20, 10);
    canvas.show();
    Vl::VProxyWidget* frame = Vl::VProxyWidget::instance();
    frame->set_grip(6);
    frame->set_widget(preview);
    frame->show();
    // A grip of 6 puts 4 pixels on each side, half the grip and one more: 10 - 4 = 6, 4 - 4 = 0,
    // 20 + 8 = 28 and 10 + 8 = 18. With a grip of 2 the margin is 2.
    QCOMPARE(frame->geometry(), QRect(6, 0, 28, 18));
    preview->setGeometry(30, 12, 16, 16);
    // The frame has to follow at once, within the setGeometry() call, since no events are
    // processed in between. The same goes for the change of grip below.
    QCOMPARE(frame->geometry(), QRect(26, 8, 24, 24));
    frame->set_grip(2);
    QCOMPARE(frame->geometry(), QRect(28, 10, 20, 20));

    // Between the top-left grip and the top grip, outside the widget.
    frame->set_grip(6);
    // In the frame's coordinates this is (34 - 26, 8 - 8) = (8, 0): inside the frame's rectangle,
    // but above the widget, which begins at y = 12.
    const QPoint beside = frame->mapFrom(&canvas, QPoint(34, 8));
    QVERIFY(!Drag(frame, beside, beside + QPoint(5, 5)));
    QCOMPARE(preview->geometry(), QRect(30, 12, 16, 16));

    // Unwrapped, the frame no longer follows.
    frame->set_widget(nullptr);
    preview->move(0, 0);
    // The frame keeps its last place, although the widget it used to cover is now at the origin.
    QCOMPARE(frame->geometry(), QRect(26, 8, 24, 24));
    frame->setParent(nullptr);
}

// Supplies main() with the application object that the widgets need. The moc output is included
// after it because the class with Q_OBJECT is defined in this source file and not in a header.
QTEST_MAIN(TestPcCoreBase)
#include "tst_pccorebase.moc"
