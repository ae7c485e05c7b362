// The program panel (binding, schedule pages, daily window, music rules,
// hostile project values) and the program preview (background painting,
// music through libvlc).
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDataStream>
#include <QLabel>
#include <QLineEdit>
#include <QRadioButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "vl/time/vclock.h"

#include "dialogtestutil.h"
#include "fakeeditorhost.h"
#include "vcontrolwidget.h"
#include "formoutline.h"
#include "spintyping.h"
#include "vcolorbox.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnodeprogram.h"
#include "vshowwidget.h"
#include "vspinbox.h"
#include "widgetfit.h"

using Vl::VNodeProgram::VControlWidget;
using Vl::VNodeProgram::VShowWidget;

namespace {

// Writes a WAV file of silence, long enough to be still playing while a
// test looks.
bool WriteSilence(const QString& path, int seconds) {
    // Two bytes a sample, one channel: 30 seconds make 8000 * 2 * 30 = 480000 bytes of sound.
    const quint32 rate = 8000, bytes = rate * 2 * quint32(seconds);
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly))
        return false;
    QDataStream out(&file);
    // WAV numbers are little-endian, while QDataStream writes big-endian unless told otherwise.
    out.setByteOrder(QDataStream::LittleEndian);
    out.writeRawData("RIFF", 4);
    // The RIFF size leaves out the eight bytes before WAVE: it counts 4 for WAVE, 24 for the fmt
    // chunk, 8 for the data header, then the sound. For 30 seconds that is 480036.
    out << quint32(36 + bytes);
    out.writeRawData("WAVEfmt ", 8);
    // The fmt fields in order: body size 16, PCM, one channel, samples per second, bytes per
    // second (16000), bytes per sample frame (2), bits per sample (16).
    out << quint32(16) << quint16(1) << quint16(1) << rate << rate * 2 << quint16(2) << quint16(16);
    out.writeRawData("data", 4);
    out << bytes;
    // Zero is silence in signed 16-bit samples.
    file.write(QByteArray(int(bytes), '\0'));
    return file.error() == QFile::NoError;
}

}  // namespace

// One panel, built in initTestCase, serves all tests. init gives each test a fresh screen; the
// test sets keys on a program, binds it to the panel and compares controls with keys in both
// directions. Dialogs go to a handler that records the request and answers at once, unless a test
// swaps it. The preview tests build their own VShowWidget on a program instead.
class ProgramPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void formOutline();
    void newProgramBinding();
    void monthPages_data();
    void monthPages();
    void windowWarning_data();
    void windowWarning();
    void musicBesideVideo_data();
    void musicBesideVideo();
    void musicDialog();
    void hostileValues_data();
    void hostileValues();
    void typedNumbers_data();
    void typedNumbers();
    void refusedInTheRealBox();
    void steppedNumbers_data();
    void steppedNumbers();

    void previewPaints_data();
    void previewPaints();
    void previewPlaysMusic();
    void screenSizeReachesPreview();

private:
    // Controls are found by object name, so renaming one in the panel breaks the tests that use
    // it. An unknown name, or one of another widget type, gives null.
    template <typename W>
    W* Find(const char* name) const {
        return panel_->findChild<W*>(QLatin1String(name));
    }
    // A screen of 64 x 32 holding one new program; the screen owns it.
    Vl::VNode* NewProgram();

    QTemporaryDir dir_;
    // Declared before the plug-in that is started with it, so it is destroyed after the plug-in.
    FakeEditorHost host_;
    Vl::VNodeProgram::VNodeProgram plugin_;
    VControlWidget* panel_ = nullptr;
    std::unique_ptr<Vl::VNode> screen_;
    QList<Vl::VDialogs::Request> asked_;
    // The path the handler answers with; empty plays a cancelled dialog.
    QString file_answer_;
};

void ProgramPanelTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toLocal8Bit());
    // On Unix QSettings keeps user settings under this folder. Setting it before the panel is made
    // keeps the test out of the real user's settings; musicDialog checks that it took effect.
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    plugin_.Start(&host_);
    // Asked for without a node: the panel exists but shows no program, the state formOutline
    // needs.
    panel_ = qobject_cast<VControlWidget*>(plugin_.ControlWidget(nullptr));
    QVERIFY(panel_);
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        asked_ << request;
        Vl::VDialogs::Answer answer;
        answer.path = file_answer_;
        return answer;
    });
}

// The panel and its handler outlive each test, so old requests have to be cleared here, or the
// size checks on asked_ would count those of an earlier row.
void ProgramPanelTest::init() {
    asked_.clear();
    file_answer_.clear();
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    screen_->SetAttribute("width", 64);
    screen_->SetAttribute("height", 32);
}

void ProgramPanelTest::cleanup() {
    // The clock from windowWarning is a local of that test. Detaching here, not in the test, also
    // covers a check that failed and returned early.
    panel_->SetClock(nullptr);
    screen_.reset();
}

Vl::VNode* ProgramPanelTest::NewProgram() {
    Vl::VNode* program = plugin_.Create();
    screen_->AddChild(program);
    return program;
}

// The panel as built keeps every control with its name, caption, range,
// initial state and place in the tab order (it runs first, before any
// program is bound).
void ProgramPanelTest::formOutline() {
    const QStringList lost =
        VlTest::OutlineLosses(panel_, QStringLiteral(VL_TEST_DATA_DIR "/programpanel.outline"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
    VlTest::SaveShot(panel_, QStringLiteral("program-panel"));
}

// Follows one new program through the panel: first the controls have to show the keys Create()
// gave it, then edits in the controls have to reach those keys.
void ProgramPanelTest::newProgramBinding() {
    Vl::VNode* program = NewProgram();
    // Passing a node returns the panel made in initTestCase, now bound to that program, instead of
    // building another.
    QCOMPARE(plugin_.ControlWidget(program), panel_);
    QVERIFY(Find<QRadioButton>("loopTimes")->isChecked());
    QCOMPARE(Find<QSpinBox>("playCount")->value(), 1);
    // The two play models exclude each other: with loop times chosen the play time is disabled,
    // and fixedTime enables it further down.
    QVERIFY(!Find<QTimeEdit>("playTime")->isEnabled());
    QVERIFY(Find<QRadioButton>("colorMode")->isChecked());
    QCOMPARE(Find<Vl::VColorBox>("colorSwatch")->color(), QColor(Qt::black));
    QCOMPARE(Find<VSpinBox>("alphaBox")->text(), QStringLiteral("0%"));
    QVERIFY(!Find<QCheckBox>("musicCheck")->isChecked());
    QVERIFY(!Find<QLineEdit>("musicEdit")->isEnabled());
    QVERIFY(!Find<QToolButton>("musicButton")->isEnabled());
    QCOMPARE(Find<VSpinBox>("volumeBox")->text(), QStringLiteral("100%"));
    QVERIFY(Find<QRadioButton>("unlimit")->isChecked());
    QVERIFY(!Find<QStackedWidget>("datePages")->isEnabled());
    QCOMPARE(Find<QComboBox>("monthBox")->currentIndex(), 0);
    for (int d = 1; d <= 31; ++d)
        QVERIFY(Find<QCheckBox>(qPrintable(QStringLiteral("day%1").arg(d)))->isChecked());
    // Create() leaves Month out; binding wrote it, as the page now shown.
    QCOMPARE(program->GetAttribute("Month"), QStringLiteral("0"));

    // Edits land in the node at once.
    Find<QRadioButton>("fixedTime")->click();
    QCOMPARE(program->GetAttribute("play_model"), QStringLiteral("1"));
    QVERIFY(Find<QTimeEdit>("playTime")->isEnabled());
    Find<QRadioButton>("byWeek")->click();
    QCOMPARE(program->GetAttribute("DateMode"), QStringLiteral("by_week"));
    // Page 0 goes with the weekdays; page 1, checked in monthPages, with the days of a month.
    QCOMPARE(Find<QStackedWidget>("datePages")->currentIndex(), 0);
    Find<QCheckBox>("Sunday")->click();
    QCOMPARE(program->GetAttribute("Sunday"), QStringLiteral("0"));
    // The volume from the slider the box pops up, then typed.
    auto* volume = Find<VSpinBox>("volumeBox");
    QTest::mouseClick(volume->findChild<QLineEdit*>(), Qt::LeftButton);
    QTRY_VERIFY(volume->slider()->isVisible());
    volume->slider()->setValue(35);
    QCOMPARE(program->GetAttribute("setVolume"), QStringLiteral("35"));
    QCOMPARE(volume->text(), QStringLiteral("35%"));
    volume->slider()->hide();
    // Selected first, so the digits replace 35% instead of joining it.
    volume->findChild<QLineEdit*>()->selectAll();
    QTest::keyClicks(volume->findChild<QLineEdit*>(), "60");
    QTest::keyClick(volume->findChild<QLineEdit*>(), Qt::Key_Return);
    QCOMPARE(program->GetAttribute("setVolume"), QStringLiteral("60"));
    // The background colour shows in its box as soon as it is chosen.
    const Vl::VDialogs::Handler previous = Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer a;
        a.color = QColor(10, 200, 30);
        return a;
    });
    Find<QToolButton>("colorButton")->click();
    Vl::VDialogs::SetHandler(previous);
    QCOMPARE(Find<Vl::VColorBox>("colorSwatch")->color(), QColor(10, 200, 30));
    // The key holds the colour as a signed ARGB int. qRgb sets alpha to 255, so (10, 200, 30) is
    // stored as -16070626.
    QCOMPARE(program->GetAttributeToInt("bg_color"), int(qRgb(10, 200, 30)));
}

void ProgramPanelTest::monthPages_data() {
    QTest::addColumn<int>("month");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("button");
    QTest::addColumn<QString>("written");
    QTest::addColumn<int>("enabled_days");
    QTest::newRow("February: select all writes 29 days")
        << 1 << QString(29, '0') << "selectAll" << QString(29, '1') << 29;
    QTest::newRow("April: unselect all writes 30 days")
        << 3 << QString(30, '1') << "unselectAll" << QString(30, '0') << 30;
    QTest::newRow("January: invert") << 0 << QString("10") + QString(29, '0') << "invertSelect"
                                     << QString("01") + QString(29, '1') << 31;
    // Only two characters stored: days 3 to 29 show unchecked but can be clicked, and writing
    // fills the key up to 29.
    QTest::newRow("short key: select all mends it") << 1 << "11"
                                                    << "selectAll" << QString(29, '1') << 29;
    // Eleven characters too many; writing cuts the key to the length of the month.
    QTest::newRow("long key: select all mends it")
        << 1 << QString(40, '0') << "selectAll" << QString(29, '1') << 29;
}

void ProgramPanelTest::monthPages() {
    QFETCH(int, month);
    QFETCH(QString, stored);
    QFETCH(QString, button);
    QFETCH(QString, written);
    QFETCH(int, enabled_days);
    Vl::VNode* program = NewProgram();
    program->SetAttribute("DateMode", "by_date");
    program->SetAttribute("Month", month);
    const QString key = QStringLiteral("M%1").arg(month);
    program->SetAttribute(key, stored);
    panel_->SetNode(program);
    QCOMPARE(Find<QStackedWidget>("datePages")->currentIndex(), 1);
    QVERIFY(Find<QStackedWidget>("datePages")->isEnabled());
    for (int d = 1; d <= 31; ++d) {
        QCheckBox* box = Find<QCheckBox>(qPrintable(QStringLiteral("day%1").arg(d)));
        // Days the month lacks are disabled: 30 and 31 in February, 31 in April.
        QCOMPARE(box->isEnabled(), d <= enabled_days);
        // Day d is character d - 1. Where the key is too short there is no character, and the box
        // has to be unchecked.
        QCOMPARE(box->isChecked(), stored.size() >= d && stored.at(d - 1) == '1');
    }
    Find<QToolButton>(qPrintable(button))->click();
    QCOMPARE(program->GetAttribute(key), written);

    // One day clicked: only its character changes.
    QCheckBox* first = Find<QCheckBox>("day1");
    first->click();
    QString expected = written;
    expected[0] = first->isChecked() ? '1' : '0';
    QCOMPARE(program->GetAttribute(key), expected);
}

void ProgramPanelTest::windowWarning_data() {
    QTest::addColumn<bool>("used");
    QTest::addColumn<QString>("start");
    QTest::addColumn<QString>("end");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("warns");
    // A start later than the end means a window across midnight: 22:00 to 06:00 holds 23:00 and
    // 05:00 but not 12:00.
    QTest::newRow("past midnight, 23:00") << true << "22:00:00"
                                          << "06:00:00" << QTime(23, 0) << false;
    QTest::newRow("past midnight, 05:00") << true << "22:00:00"
                                          << "06:00:00" << QTime(5, 0) << false;
    QTest::newRow("past midnight, 12:00") << true << "22:00:00"
                                          << "06:00:00" << QTime(12, 0) << true;
    QTest::newRow("equal times never warn") << true << "08:00:00"
                                            << "08:00:00" << QTime(12, 0) << false;
    QTest::newRow("daytime, after the end") << true << "08:00:00"
                                            << "17:00:00" << QTime(18, 0) << true;
    // The test advances the clock by one second, so the check happens at 17:00:00 sharp; the end
    // itself still belongs to the window.
    QTest::newRow("daytime, on the end") << true << "08:00:00"
                                         << "17:00:00" << QTime(16, 59, 59) << false;
    QTest::newRow("window not used") << false << "08:00:00"
                                     << "17:00:00" << QTime(18, 0) << false;
}

void ProgramPanelTest::windowWarning() {
    QFETCH(bool, used);
    QFETCH(QString, start);
    QFETCH(QString, end);
    QFETCH(QTime, now);
    QFETCH(bool, warns);
    Vl::VManualClock clock(QDateTime(QDate(2026, 3, 2), now));
    panel_->SetClock(&clock);
    Vl::VNode* program = NewProgram();
    program->SetAttribute("specified_time_period", used ? 1 : 0);
    program->SetAttribute("start_time_period", start);
    program->SetAttribute("end_time_period", end);
    panel_->SetNode(program);
    QLabel* warning = Find<QLabel>("windowWarning");
    // Seeds the label so that a quiet row passes only if the check clears the text, not merely if
    // it writes nothing.
    warning->setText("stale");
    clock.Advance(1000);  // the once-a-second check
    QCOMPARE(!warning->text().isEmpty(), warns);
}

void ProgramPanelTest::musicBesideVideo_data() {
    QTest::addColumn<bool>("video");
    QTest::newRow("no sound: music on") << false;
    QTest::newRow("area with sound: refused") << true;
}

// Which areas play sound the host says, as their plug-ins tell it.
void ProgramPanelTest::musicBesideVideo() {
    QFETCH(bool, video);
    Vl::VNode* program = NewProgram();
    // Plays sound only if the host says so below. The second area never does, which shows that a
    // silent area does not stand in the way of music.
    auto* sounding = new Vl::VNode(Vl::EN_Area, 0);
    program->AddChild(sounding);
    program->AddChild(new Vl::VNode(Vl::EN_Area, 2));
    host_.sounding.clear();
    if (video)
        host_.sounding.insert(sounding);
    panel_->SetNode(program);
    QCheckBox* music = Find<QCheckBox>("musicCheck");
    // With a sounding area the click is taken back: one warning, both keys at 0, the box unchecked
    // and the file button still disabled.
    music->click();
    QCOMPARE(asked_.size(), video ? 1 : 0);
    if (video) {
        QCOMPARE(asked_[0].kind, Vl::VDialogs::Request::kMessage);
        QCOMPARE(asked_[0].title, QStringLiteral("Warning"));
    }
    const QString on = video ? "0" : "1";
    QCOMPARE(program->GetAttribute("playmusic"), on);
    QCOMPARE(program->GetAttribute("checkstate"), on);
    QCOMPARE(music->isChecked(), !video);
    QCOMPARE(Find<QToolButton>("musicButton")->isEnabled(), !video);
}

void ProgramPanelTest::musicDialog() {
    Vl::VNode* program = NewProgram();
    // The file button is disabled while music is off, and a click on a disabled button does
    // nothing.
    program->SetAttribute("checkstate", 1);
    panel_->SetNode(program);
    QSettings store(QSettings::NativeFormat, QSettings::UserScope, "vledit", "pagenode");
    // Stops the test before it writes anything if the settings would land outside the temporary
    // folder.
    QVERIFY2(store.fileName().startsWith(dir_.path() + "/config/"), qPrintable(store.fileName()));
    // A remembered path that is no usable folder here; the dialog is then expected to start in the
    // home folder.
    store.setValue("MUSICPATH/path", "D:");
    store.sync();

    // Cancelled: nothing changes.
    Find<QToolButton>("musicButton")->click();
    QCOMPARE(asked_.size(), 1);
    QCOMPARE(asked_[0].kind, Vl::VDialogs::Request::kOpenFile);
    QCOMPARE(asked_[0].text, QDir::homePath());
    // Splitting at spaces finds *.aac only where it stands between two other patterns; beside a
    // bracket the piece would read (*.aac or *.aac).
    QVERIFY(asked_[0].filter.split(' ').contains("*.aac"));
    QCOMPARE(program->GetAttribute("musicpath"), QString());

    file_answer_ = dir_.path() + "/song.aac";
    // Attached after the cancelled round, so the count of 1 belongs to the picked file alone and
    // shows that the key is announced once.
    QSignalSpy changes(program, &Vl::VData::AttributeChanged);
    Find<QToolButton>("musicButton")->click();
    QCOMPARE(program->GetAttribute("musicpath"), file_answer_);
    QCOMPARE(changes.count(), 1);
    QCOMPARE(Find<QLineEdit>("musicEdit")->text(), file_answer_);
    store.sync();
    QCOMPARE(store.value("MUSICPATH/path").toString(), file_answer_);
    Find<QToolButton>("musicButton")->click();
    QCOMPARE(asked_.last().text, file_answer_);
}

// The last column is what the control shows as text, in the form hostileValues builds: digits for
// spin boxes, 1 or 0 for check boxes, #rrggbb for the colour.
void ProgramPanelTest::hostileValues_data() {
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("shown");
    // The play count is held to 1 to 100: 0 shows 1 and 1000 shows 100. Text that is no number
    // shows 1.
    QTest::newRow("PlayCount 0") << "PlayCount"
                                 << "0"
                                 << "playCount"
                                 << "1";
    QTest::newRow("PlayCount 1000") << "PlayCount"
                                    << "1000"
                                    << "playCount"
                                    << "100";
    QTest::newRow("PlayCount x") << "PlayCount"
                                 << "x"
                                 << "playCount"
                                 << "1";
    QTest::newRow("month key of 5") << "M0"
                                    << "10101"
                                    << "day3"
                                    << "1";
    QTest::newRow("month key of 40") << "M0" << QString(40, '0') << "day31"
                                     << "0";
    // Does not fit in 32 bits, so the colour falls back to black.
    QTest::newRow("bg_color too large") << "bg_color"
                                        << "99999999999"
                                        << "colorSwatch"
                                        << "#000000";
    QTest::newRow("time 25:61:00") << "play_time"
                                   << "25:61:00"
                                   << "playTime"
                                   << "00:00:00";
    QTest::newRow("time empty") << "end_time_period"
                                << ""
                                << "endTime"
                                << "00:00:00";
    // monthBox shows months from 1 while the key counts from 0, so the entry 1 is index 0.
    QTest::newRow("Month 40") << "Month"
                              << "40"
                              << "monthBox"
                              << "1";
    QTest::newRow("volume -5") << "setVolume"
                               << "-5"
                               << "volumeBox"
                               << "0";
    QTest::newRow("alpha 900") << "bg_alpha"
                               << "900"
                               << "alphaBox"
                               << "100";
}

// Typed into the panel: taken as typed and stored, or refused with the
// reason and the key left alone.
void ProgramPanelTest::typedNumbers_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("typed");
    // Empty means that the number is accepted. In refused rows the stored column is the default
    // the new program already had.
    QTest::addColumn<QString>("said");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    QTest::newRow("play count in range") << "playCount"
                                         << "50"
                                         << ""
                                         << "PlayCount"
                                         << "50";
    // It became 99.
    QTest::newRow("play count 99999999")
        << "playCount"
        << "99999999"
        << "Loop Times: 99999999 is not allowed; enter a whole number from 1 to 100."
        << "PlayCount"
        << "1";
    QTest::newRow("play count 0") << "playCount"
                                  << "0"
                                  << "Loop Times: 0 is not allowed; enter a whole number from 1 to 100."
                                  << "PlayCount"
                                  << "1";
    QTest::newRow("volume 150") << "volumeBox"
                                << "150"
                                << "Volume: 150 is not allowed; enter a whole number from 0 to 100."
                                << "setVolume"
                                << "100";
    QTest::newRow("opacity in range") << "alphaBox"
                                      << "30"
                                      << ""
                                      << "bg_alpha"
                                      << "30";
}

void ProgramPanelTest::typedNumbers() {
    QFETCH(QString, control);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    Vl::VNode* program = NewProgram();
    panel_->SetNode(program);
    panel_->show();
    QVERIFY(QTest::qWaitForWindowExposed(panel_));
    auto* box = Find<QSpinBox>(qPrintable(control));
    QVERIFY(box->isEnabled());
    const QString before = program->GetAttribute(key);
    VlTest::SpinTyping user;
    QCOMPARE(user.Type(box, typed), said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(program->GetAttribute(key), said.isEmpty() ? stored : before);
    QCOMPARE(program->GetAttribute(key), stored);
    panel_->hide();
}

// The refusal as the user sees it, in the real box, names the field.
void ProgramPanelTest::refusedInTheRealBox() {
    Vl::VNode* program = NewProgram();
    panel_->SetNode(program);
    panel_->show();
    QApplication::setActiveWindow(panel_);
    QVERIFY(QTest::qWaitForWindowActive(panel_));
    // An empty handler lets the real message box come up; the recording one goes back in below.
    const Vl::VDialogs::Handler answering = Vl::VDialogs::SetHandler({});
    DialogTest::BoxWatcher boxes;
    auto* box = Find<QSpinBox>("alphaBox");
    box->setFocus();
    box->selectAll();
    QTest::keyClicks(box, "150");
    QTest::keyClick(box, Qt::Key_Return);
    // The watcher gives title and text joined with a colon. The field is named Transparency, as
    // the user knows it, not by the object name alphaBox.
    QTRY_COMPARE(
        boxes.texts,
        QStringList{"Warning: Transparency: 150 is not allowed; enter a whole number from 0 to 100."});
    QTRY_VERIFY(!QApplication::activeModalWidget());
    Vl::VDialogs::SetHandler(answering);
    QCOMPARE(program->GetAttribute("bg_alpha"), QStringLiteral("0"));
    panel_->hide();
}

// A number stepped with the keys or the wheel is stored at once, as the box
// shows it; one typed is stored when the editor is told to write what it
// holds (before every window action), without leaving the box.
void ProgramPanelTest::steppedNumbers_data() {
    QTest::addColumn<QString>("control");
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("stored");
    // A new program has opacity 0, volume 100 and play count 1, so a single step gives 1, 99 and
    // 2.
    QTest::newRow("opacity, arrow up") << "alphaBox"
                                       << "up"
                                       << "bg_alpha"
                                       << "1";
    QTest::newRow("opacity, wheel") << "alphaBox"
                                    << "wheel"
                                    << "bg_alpha"
                                    << "1";
    QTest::newRow("volume, arrow down") << "volumeBox"
                                        << "down"
                                        << "setVolume"
                                        << "99";
    QTest::newRow("play count, arrow up") << "playCount"
                                          << "up"
                                          << "PlayCount"
                                          << "2";
    // An action made of digits is typed; the number has to be stored while the box keeps the
    // focus.
    QTest::newRow("opacity typed, save notice") << "alphaBox"
                                                << "52"
                                                << "bg_alpha"
                                                << "52";
    QTest::newRow("play count typed, save notice") << "playCount"
                                                   << "7"
                                                   << "PlayCount"
                                                   << "7";
}

void ProgramPanelTest::steppedNumbers() {
    QFETCH(QString, control);
    QFETCH(QString, action);
    QFETCH(QString, key);
    QFETCH(QString, stored);
    Vl::VNode* program = NewProgram();
    panel_->SetNode(program);
    panel_->show();
    QApplication::setActiveWindow(panel_);
    QVERIFY(QTest::qWaitForWindowActive(panel_));
    auto* box = Find<QSpinBox>(qPrintable(control));
    QVERIFY(box->isEnabled());
    box->setFocus();
    // Keys go to the box only once it has the focus. The same check after the action proves that
    // the box was not left.
    QTRY_VERIFY(box->hasFocus());
    VlTest::StepOrType(box, action);
    QVERIFY(box->hasFocus());
    QCOMPARE(box->value(), stored.toInt());
    QCOMPARE(program->GetAttribute(key), stored);
    QCOMPARE(asked_.size(), 0);
    panel_->hide();
}

void ProgramPanelTest::hostileValues() {
    QFETCH(QString, key);
    QFETCH(QString, value);
    QFETCH(QString, control);
    QFETCH(QString, shown);
    Vl::VNode* program = NewProgram();
    // Makes the days of January the page in view, so the M0 rows have boxes to look at. The row's
    // key is set last because it may be Month itself.
    program->SetAttribute("DateMode", "by_date");
    program->SetAttribute("Month", 0);
    program->SetAttribute(key, value);
    // Taken after the row's value is in, so that value must survive binding: the panel corrects
    // what it shows, not what is stored.
    const QMap<QString, QString> before = program->attributes();
    QStringList announced;
    connect(program, &Vl::VData::AttributeChanged, this, [&announced](const QString& k) { announced << k; });
    panel_->SetNode(program);
    // Binding writes no value but the calendar page it shows; it announces
    // the music keys again.
    QMap<QString, QString> expected = before;
    // For Month 40 the box falls back to index 0 and the key becomes 0.
    expected["Month"] = QString::number(Find<QComboBox>("monthBox")->currentIndex());
    QCOMPARE(program->attributes(), expected);
    announced.removeAll("Month");
    announced.removeAll("musicpath");
    announced.removeAll("playmusic");
    announced.removeAll("checkstate");
    QCOMPARE(announced, QStringList());

    QWidget* widget = panel_->findChild<QWidget*>(control);
    QVERIFY(widget);
    QString text;
    // Turns the control into text by its type. Whatever matches no branch ends in the unchecked
    // QLabel cast, so a row with a new kind of control needs its own branch first.
    if (auto* spin = qobject_cast<QSpinBox*>(widget))
        text = QString::number(spin->value());
    else if (auto* box = qobject_cast<QCheckBox*>(widget))
        text = box->isChecked() ? "1" : "0";
    else if (auto* edit = qobject_cast<QTimeEdit*>(widget))
        text = edit->time().toString("hh:mm:ss");
    else if (auto* combo = qobject_cast<QComboBox*>(widget))
        text = combo->currentText();
    else if (auto* swatch = qobject_cast<Vl::VColorBox*>(widget))
        text = swatch->color().name();
    else
        text = static_cast<QLabel*>(widget)->text();
    QCOMPARE(text, shown);
}

void ProgramPanelTest::previewPaints_data() {
    QTest::addColumn<int>("model");
    QTest::addColumn<int>("alpha");
    QTest::addColumn<QRgb>("left");
    QTest::addColumn<QRgb>("right");
    // The test sets bg_color to -65536, which is 0xFFFF0000, opaque red. Model 0 paints the colour
    // and model 1 the picture.
    QTest::newRow("red at full opacity") << 0 << 100 << qRgb(255, 0, 0) << qRgb(255, 0, 0);
    QTest::newRow("picture stretched") << 1 << 100 << qRgb(0, 0, 255) << qRgb(0, 255, 0);
    QTest::newRow("opacity 0 paints nothing") << 0 << 0 << qRgba(0, 0, 0, 0) << qRgba(0, 0, 0, 0);
}

void ProgramPanelTest::previewPaints() {
    QFETCH(int, model);
    QFETCH(int, alpha);
    QFETCH(QRgb, left);
    QFETCH(QRgb, right);
    // Two pixels, blue then green, stretched over 64 x 32.
    QImage picture(2, 1, QImage::Format_RGB32);
    picture.setPixel(0, 0, qRgb(0, 0, 255));
    picture.setPixel(1, 0, qRgb(0, 255, 0));
    const QString path = dir_.path() + "/two.png";
    QVERIFY(picture.save(path));
    Vl::VNode* program = NewProgram();
    // Made before the keys are set, so it has to pick up the changes itself.
    VShowWidget preview(program);
    QCOMPARE(preview.size(), QSize(64, 32));
    program->SetAttribute("bg_color", -65536);
    program->SetAttribute("bg_image", path);
    program->SetAttribute("bg_model", model);
    program->SetAttribute("bg_alpha", alpha);
    QImage shot(preview.size(), QImage::Format_ARGB32_Premultiplied);
    shot.fill(Qt::transparent);
    // DrawChildren without DrawWindowBackground keeps the widget's own background out of the shot,
    // so at opacity 0 the pixels stay transparent.
    preview.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    shot = shot.convertToFormat(QImage::Format_ARGB32);
    // Corners and both sides of the middle: column 31 is the last blue one and 32 the first green.
    // Exact colours there mean that stretching does not blend the two pixels.
    for (int y : {0, 31}) {
        for (int x : {0, 31})
            QCOMPARE(shot.pixel(x, y), left);
        for (int x : {32, 63})
            QCOMPARE(shot.pixel(x, y), right);
    }

    // A deleted program paints nothing and ignores its timer.
    screen_->RemoveChild(program);
    // Taken off the screen first, so that the screen no longer holds the program when cleanup
    // deletes the screen.
    delete program;
    shot.fill(Qt::transparent);
    preview.render(&shot, QPoint(), QRegion(), QWidget::DrawChildren);
    QCOMPARE(shot.pixel(10, 10), qRgba(0, 0, 0, 0));
    // Calls directly what the timer would, so no tick has to be waited for.
    preview.PlayNextMusic();
    QVERIFY(!preview.IsPlaying());
}

void ProgramPanelTest::previewPlaysMusic() {
    const QString wav = dir_.path() + "/quiet.wav";
    // The waits below last at most 10 s plus three times the default 5 s, so 30 s of sound cannot
    // run out during them.
    QVERIFY(WriteSilence(wav, 30));
    Vl::VNode* program = NewProgram();
    VShowWidget preview(program);
    program->SetAttribute("setVolume", 40);
    program->SetAttribute("musicpath", wav);
    QVERIFY(!preview.IsPlaying());
    program->SetAttribute("playmusic", 1);
    QTRY_VERIFY_WITH_TIMEOUT(preview.IsPlaying(), 10000);
    // libvlc plays on threads of its own, so state and volume are polled.
    QTRY_COMPARE(preview.AppliedVolume(), 40);
    program->SetAttribute("setVolume", 70);
    QTRY_COMPARE(preview.AppliedVolume(), 70);
    program->SetAttribute("playmusic", 0);
    QTRY_VERIFY(!preview.IsPlaying());

    // A path of three characters is never played.
    program->SetAttribute("musicpath", "a.b");
    program->SetAttribute("playmusic", 1);
    preview.PlayNextMusic();
    QVERIFY(!preview.IsPlaying());

    // The node gone: the timer's ticks do nothing.
    program->SetAttribute("musicpath", wav, false);
    // playmusic is still 1 and the path is good again, so only the missing node can keep the
    // preview silent.
    screen_->RemoveChild(program);
    delete program;
    preview.PlayNextMusic();
    QVERIFY(!preview.IsPlaying());
}

// A new screen size goes to the bound program, whose preview follows.
void ProgramPanelTest::screenSizeReachesPreview() {
    Vl::VNode* program = NewProgram();
    VShowWidget preview(program);
    // This test has not bound its program yet and gives no screen, so the resize must not touch
    // the node.
    plugin_.ResizeNodeContent(QSize(64, 32), QSize(96, 48), nullptr);
    QVERIFY(!program->HaveAttribute("screnWidth"));
    panel_->SetNode(program);
    plugin_.ResizeNodeContent(QSize(64, 32), QSize(96, 48), screen_.get());
    QCOMPARE(program->GetAttribute("screnWidth"), QStringLiteral("96"));
    QCOMPARE(program->GetAttribute("screnheight"), QStringLiteral("48"));
    QCOMPARE(preview.size(), QSize(96, 48));
}

QTEST_MAIN(ProgramPanelTest)
#include "tst_programpanel.moc"
