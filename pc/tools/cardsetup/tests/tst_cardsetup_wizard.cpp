// The wizard driven as a user would, with a socket pair in place of the
// card: what each step sends, what it records, and where it goes next.
#include <QCheckBox>
#include <QComboBox>
#include <QLayout>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "smallfs.h"
#include "spintyping.h"
#include "tcplink3.h"
#include "vpaintpoint.h"
#include "vsettingpages.h"
#include "vsmartsetting.h"
#include "vsmartsettingfile.h"
#include "wizardtestutil.h"

namespace {

// Both texts are compared letter for letter with what the wizard shows, spelling included. The
// part before the colon is the box's title.
const QString kDataWarning = QStringLiteral("Message: Pelease Select Data Polarity");
const QString kOEWarning = QStringLiteral("Message: Pelease Select OE Polarity");

// Finds a widget by type and object name at any depth, and gives null when none fits. The callers
// use the result without a check, so a widget renamed in a page must be renamed here too.
// "LinesValue" exists as a spin box on page 4 and as a combo box on page 5, so callers name the
// type and start from the right page.
template <typename W>
W* Child(QWidget* w, const char* name) {
    return w->findChild<W*>(QLatin1String(name));
}

}  // namespace

// Each test row gets a fresh recorder and fresh answers from init(), opens a wizard itself, and
// then compares the frames the recorder took and the questions the answers were asked. A word
// "13=15" is a frame with key and value, "c10" a server command, "c21:1" a command with its
// argument, and "d62" a file piece of 62 bytes.
class CardsetupWizardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void navigation_data();
    void navigation();
    void walkForwardAndBack();
    void typedNumbers_data();
    void typedNumbers();
    void quitting_data();
    void quitting();
    void closingAfterTheSave();
    void addCommandDataReplaces();
    void refusedStartingFile();

    void scanCandidates_data();
    void scanCandidates();
    void linesLimitRecord37_data();
    void linesLimitRecord37();
    void colourOrder_data();
    void colourOrder();
    void virtualPixels();
    void oeNotChange();
    void autoSwitch();

    void tracing();
    void tracingWrongOffsetAndUndo();
    void tracingKeys();
    void sendIncomplete();
    void saveAndUpload();
    void saveFails_data();
    void saveFails();
    void uploadFailsWhenTheCardGoes();

private:
    // A wizard on the pair's near end, started with the defaults.
    VSmartSetting* Open(unsigned kind = 0);
    // Clicks a named button of the frame. Qt ignores click() on a disabled button, so a step that
    // is not possible leaves the wizard as it was.
    void Click(const char* button);
    // Sets the answer of the current polarity page.
    void Answer(int index);
    // Pages 0 to 5 answered (width 16, lines 16, scan "8"): page 6 current.
    void ToTracing(quint32 lines = 16, quint32 width = 16, int scanIndex = 3);
    VPaintPoint* Tracing() const { return static_cast<VPaintPoint*>(wizard_->page(6)); }
    void ClickCell(int row, int column);

    // Stands for the application's folder for the whole run; initTestCase() announces it to the
    // wizard through the environment.
    QTemporaryDir app_;
    std::unique_ptr<WizardTest::Recorder> peer_;
    // Answers the wizard's message boxes and keeps their texts in asked, in the order they came
    // up.
    std::unique_ptr<WizardTest::Answers> answers_;
    // A QPointer because a wizard that finishes or is closed deletes itself. The pointer then
    // turns null, which the tests wait for and which cleanup() relies on.
    QPointer<VSmartSetting> wizard_;
};

void CardsetupWizardTest::initTestCase() {
    QVERIFY(app_.isValid());
    // Set once before the first wizard exists; the save question then opens in this folder's
    // "setting".
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
}

void CardsetupWizardTest::init() {
    // A new socket pair for every test row, so that frames left unread by one do not show up in
    // the next.
    peer_.reset(new WizardTest::Recorder(true));
    QVERIFY(peer_->isValid());
    answers_.reset(new WizardTest::Answers);
}

void CardsetupWizardTest::cleanup() {
    // The wizard goes first because it still holds the socket of the recorder and may ask
    // questions while it exists. If it has deleted itself already, this deletes null and does
    // nothing.
    delete wizard_.data();
    answers_.reset();
    peer_.reset();
}

VSmartSetting* CardsetupWizardTest::Open(unsigned kind) {
    // The wizard is created with new and no parent, since it may delete itself; cleanup() removes
    // it otherwise.
    wizard_ = new VSmartSetting(peer_->wizardEnd(), kind, nullptr, true);
    wizard_->SetInitSettingFile(QString());
    wizard_->Start();
    wizard_->show();
    return wizard_;
}

void CardsetupWizardTest::Click(const char* button) { Child<QPushButton>(wizard_, button)->click(); }

// Acts on the current page, which must be one of the two polarity pages. Choosing nothing leaves
// the page unanswered, and Next is then refused with a warning.
void CardsetupWizardTest::Answer(int index) {
    Child<QComboBox>(wizard_->page(wizard_->current())->widget(), "DSValue")->setCurrentIndex(index);
}

// scanIndex picks from the candidates of page 5, which depend on lines. For 16 lines they are 1,
// 2, 4, 8, 16, so index 3 is "8". The clicks count on page 2 being visited, so the wizard must not
// be of kind 9, which skips it.
void CardsetupWizardTest::ToTracing(quint32 lines, quint32 width, int scanIndex) {
    Child<QSpinBox>(wizard_->page(0)->widget(), "WidthValue")->setValue(int(width));
    Click("Next");
    Answer(1);
    Click("Next");
    Answer(1);
    Click("Next");
    // Page 3 is left with the colours as it fills them in.
    Click("Next");
    Child<QSpinBox>(wizard_->page(4)->widget(), "LinesValue")->setValue(int(lines));
    Click("Next");
    Child<QComboBox>(wizard_->page(5)->widget(), "LinesValue")->setCurrentIndex(scanIndex);
    Click("Next");
}

void CardsetupWizardTest::ClickCell(int row, int column) {
    QTableWidget* table = Tracing()->table();
    // The page has just been put in; lay it out before aiming at a cell.
    wizard_->layout()->activate();
    // visualRect() is in viewport coordinates, and so the click goes to the viewport and not to
    // the table. Scrolling first brings the cell into view; the click would miss a cell outside
    // it.
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
}

// ---------------------------------------------------------------- frame

void CardsetupWizardTest::navigation_data() {
    // Rows give the clicks and the state after the last one. back and next are the expected states
    // of the two buttons.
    QTest::addColumn<uint>("kind");
    QTest::addColumn<QString>("steps");  // n Next, b Back, 1 first answer on a polarity page
    QTest::addColumn<int>("page");
    QTest::addColumn<bool>("back");
    QTest::addColumn<bool>("next");
    QTest::addColumn<QStringList>("warnings");
    QTest::addColumn<bool>("oeSent");
    QTest::newRow("start") << 0u << "" << 0 << false << true << QStringList() << false;
    // The first Next leaves page 0, the second is refused on page 1, so the wizard stays there and
    // one warning was shown.
    QTest::newRow("data polarity unanswered")
        << 0u << "nn" << 1 << true << true << QStringList{kDataWarning} << false;
    // The OE page was entered before it refused to go on, so its test frames did go out even
    // though the answer is missing.
    QTest::newRow("OE polarity unanswered")
        << 0u << "n1nn" << 2 << true << true << QStringList{kOEWarning} << true;
    // Six clicks on Next lead through pages 1 to 6, with an answer given on pages 1 and 2. Next is
    // disabled on the last page.
    QTest::newRow("to the last page") << 0u << "n1n1nnnn" << 6 << true << false << QStringList() << true;
    QTest::newRow("back from the last page")
        << 0u << "n1n1nnnnb" << 5 << true << true << QStringList() << true;
    QTest::newRow("back to the first page") << 0u << "nb" << 0 << false << true << QStringList() << false;
    // From page 1 the wizard goes straight to page 3, and in the next row Back returns from 3 to
    // 1. Neither way may enter page 2, so no key 7 is sent.
    QTest::newRow("kind 9 skips OE") << 9u << "n1n" << 3 << true << true << QStringList() << false;
    QTest::newRow("kind 9 back over OE") << 9u << "n1nb" << 1 << true << true << QStringList() << false;
    QTest::newRow("kind 9 to the last page")
        << 9u << "n1nnnn" << 6 << true << false << QStringList() << false;
}

void CardsetupWizardTest::navigation() {
    QFETCH(uint, kind);
    QFETCH(QString, steps);
    QFETCH(int, page);
    QFETCH(bool, back);
    QFETCH(bool, next);
    QFETCH(QStringList, warnings);
    QFETCH(bool, oeSent);
    Open(kind);
    for (const QChar step : steps) {
        if (step == 'n')
            Click("Next");
        else if (step == 'b')
            Click("Back");
        else
            Answer(1);
    }
    QCOMPARE(wizard_->current(), page);
    QCOMPARE(Child<QPushButton>(wizard_, "Back")->isEnabled(), back);
    QCOMPARE(Child<QPushButton>(wizard_, "Next")->isEnabled(), next);
    QCOMPARE(answers_->asked, warnings);
    // The frame takes its title from the current page, and the loop below checks that no other
    // page is visible beside it.
    QCOMPARE(wizard_->windowTitle(), wizard_->page(page)->title());
    for (int i = 0; i < VSmartSetting::kPageCount; ++i)
        QCOMPARE(wizard_->page(i)->widget()->isVisible(), i == page);
    // The OE page's test frames (key 7) only when the page was entered.
    const QStringList words = peer_->Take();
    // Matching the start of the word with its "=" tells key 7 from others that merely contain a 7.
    QCOMPARE(std::any_of(words.begin(), words.end(), [](const QString& w) { return w.startsWith("7="); }),
             oeSent);
    // An unanswered polarity page keeps switching its test state.
    if (!warnings.isEmpty())
        QVERIFY(static_cast<VPolarityPage*>(wizard_->page(page))->timer()->isActive());
}

// Every page's Enter, Apply and Stop, in the order a run takes them.
// A number typed on a page, then Next: taken as typed, or refused with its
// reason while the wizard stays on the page.
void CardsetupWizardTest::typedNumbers_data() {
    // said is the full text of the refusal; an empty one means that the number is taken and the
    // wizard moves on.
    QTest::addColumn<int>("page");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("said");
    QTest::newRow("width in range") << 0 << "WidthValue"
                                    << "32"
                                    << "";
    // It became 7.
    QTest::newRow("width 70000") << 0 << "WidthValue"
                                 << "70000"
                                 << "Width: 70000 is not allowed; enter a whole number from 1 to 64.";
    QTest::newRow("width empty") << 0 << "WidthValue"
                                 << ""
                                 << "Width: No number was given; enter a whole number from 1 to 64.";
    // Page 4 checks its box in the same way as page 0 does, with the same range of 1 to 64 but a
    // label of its own.
    QTest::newRow("lines 4096")
        << 4 << "LinesValue"
        << "4096"
        << "Lines Lit in One Module: 4096 is not allowed; enter a whole number from 1 to "
           "64.";
}

void CardsetupWizardTest::typedNumbers() {
    QFETCH(int, page);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    Open();
    // The window has to be on screen before text can be typed into the box.
    QVERIFY(QTest::qWaitForWindowExposed(wizard_));
    for (int p = 0; p < page; ++p) {
        // Pages 1 and 2 refuse Next without an answer; the other pages on the way accept their
        // defaults.
        if (p == 1 || p == 2)
            Answer(1);
        Click("Next");
    }
    QCOMPARE(wizard_->current(), page);
    auto* spin = Child<QSpinBox>(wizard_->page(page)->widget(), qPrintable(box));
    VlTest::SpinTyping user;
    user.Type(spin, typed, false);
    Click("Next");
    QCOMPARE(user.said(), said.isEmpty() ? QStringList() : QStringList{said});
    // A refusal must keep the page as well as show its text, so that the user can correct the
    // number.
    QCOMPARE(wizard_->current(), said.isEmpty() ? page + 1 : page);
    // Both boxes open with 16, and a refused entry must leave exactly that, not a number clipped
    // or cut down from what was typed.
    QCOMPARE(spin->value(), said.isEmpty() ? typed.toInt() : 16);
}

void CardsetupWizardTest::walkForwardAndBack() {
    // One user action with all the frames it causes, in order. The page being left sends its Apply
    // or Stop frames first and the page being opened its Enter frames after them, so most lists
    // are made of two halves.
    struct Step {
        const char* what;
        std::function<void()> act;
        QStringList words;
    };
    // Sent by Start() and the Enter of page 0. Every later list holds just what its own step
    // added.
    const QStringList basic{"1=1", "4=16", "5=1", "13=15", "31=0", "32=0", "33=0"};
    // 537927696 is 0x20102010: 16 lines, width 32, and both again. The lines are still the
    // default, because page 4 has not been reached.
    const QStringList steps_basic_apply{"22=0", "14=537927696"};  // {16, 32, 16, 32}
    Open();
    QCOMPARE(peer_->Take(), basic);
    // Every step starts from the state the one before left behind, so they cannot be reordered or
    // taken out singly.
    const std::vector<Step> steps = {
        {"basic apply, data enter",
         [&] {
             Child<QSpinBox>(wizard_->page(0)->widget(), "WidthValue")->setValue(32);
             Click("Next");
         },
         steps_basic_apply + QStringList{"31=0", "6=0"}},
        {"data apply (white/black), OE enter",
         [&] {
             Answer(1);
             Click("Next");
         },
         {"6=0", "7=1"}},
        {"OE back: data enter again", [&] { Click("Back"); }, {"31=0", "6=0"}},
        {"data apply (black/white), OE enter",
         [&] {
             Answer(2);
             Click("Next");
         },
         {"6=1", "7=1"}},
        {"OE apply (B brighter), colour enter",
         [&] {
             // After Back the polarity pages are answered again with the other choice, so the
             // records checked at the end are those of the second pass.
             Answer(2);
             Click("Next");
         },
         {"7=1", "5=1", "13=1"}},
        {"colour back", [&] { Click("Back"); }, {"13=15", "4=16", "5=1", "7=1"}},
        {"OE apply again, colour enter", [&] { Click("Next"); }, {"7=1", "5=1", "13=1"}},
        {"colour apply, lines enter", [&] { Click("Next"); }, {"8=57", "13=15", "31=1"}},
        {"lines back", [&] { Click("Back"); }, {"31=0", "13=1"}},
        {"colour apply again", [&] { Click("Next"); }, {"8=57", "13=15", "31=1"}},
        {"lines apply (8 lines), scan enter",
         [&] {
             // Only the line bytes of record 14 change: 537403400 is 0x20082008, with the width of
             // 32 from page 0 kept.
             Child<QSpinBox>(wizard_->page(4)->widget(), "LinesValue")->setValue(8);
             Click("Next");
         },
         {"14=537403400", "32=1"}},  // {8, 32, 8, 32}
        {"scan back", [&] { Click("Back"); }, {"32=0"}},
        {"lines apply again", [&] { Click("Next"); }, {"14=537403400", "32=1"}},
        {"scan apply (\"4\"), tracing enter",
         [&] {
             // Scan "4" on 8 lines gives 8 / 4 = 2, hence the frame 4=2.
             Child<QComboBox>(wizard_->page(5)->widget(), "LinesValue")->setCurrentText("4");
             Click("Next");
         },
         {"33=1", "4=2", "32=0", "31=0", "15=0", "15=0"}},
        {"tracing back", [&] { Click("Back"); }, {"31=1", "4=16", "32=1", "33=0"}},
    };
    for (const Step& s : steps) {
        s.act();
        // Take() also empties the recorder, so a frame sent too early or too late shows up in the
        // wrong step.
        QCOMPARE(peer_->Take(), s.words);
        // No step may raise a question or a warning; the step's label is printed if one does.
        QVERIFY2(answers_->asked.isEmpty(), s.what);
    }
    // The table holds the answers and not the last frames sent. Going back from page 6 sent 4=16
    // as a test picture, but record 4 must still be 2.
    QCOMPARE(wizard_->FindCommandData(VCommand(14))->value, 0x20082008u);
    QCOMPARE(wizard_->FindCommandData(VCommand(4))->value, 2u);
    QCOMPARE(wizard_->FindCommandData(VCommand(6))->value, 1u);
    QCOMPARE(wizard_->FindCommandData(VCommand(7))->value, 1u);
    QCOMPARE(wizard_->FindCommandData(VCommand(8))->value, 57u);
    QCOMPARE(wizard_->FindCommandData(VCommand(13))->value, 15u);
}

void CardsetupWizardTest::quitting_data() {
    QTest::addColumn<bool>("ok");
    QTest::addColumn<QStringList>("words");
    // The closing frames put the card's test picture away. Command 10 follows because nothing was
    // saved; closingAfterTheSave() shows the same frames without it.
    QTest::newRow("OK") << true << QStringList{"31=0", "32=0", "1=0", "2=1", "33=0", "c10"};
    QTest::newRow("Cancel") << false << QStringList();
}

void CardsetupWizardTest::quitting() {
    QFETCH(bool, ok);
    QFETCH(QStringList, words);
    Open();
    // Drops the frames of opening the wizard, so that just those of closing are compared.
    peer_->Take();
    QSignalSpy saved(wizard_.data(), &VSmartSetting::SaveSettingFiled);
    answers_->buttons = {ok ? QMessageBox::Ok : QMessageBox::Cancel};
    wizard_->close();
    QCOMPARE(answers_->asked, QStringList{"Message: Quit?"});
    QCOMPARE(peer_->Take(), words);
    QCOMPARE(saved.count(), ok ? 1 : 0);
    if (ok) {
        // An empty path tells the host that the wizard ended without a setting file.
        QCOMPARE(saved.at(0).at(0).toString(), QString());
        // The wizard is deleted from the event loop after close() has returned, so this has to
        // wait and cannot check at once.
        QTRY_VERIFY(!wizard_);
    } else {
        QVERIFY(wizard_->isVisible());
    }
}

void CardsetupWizardTest::closingAfterTheSave() {
    Open();
    peer_->Take();
    QSignalSpy saved(wizard_.data(), &VSmartSetting::SaveSettingFiled);
    // Called directly in place of a whole run. It reports the path at once, and close() must then
    // neither ask nor report a second time.
    wizard_->SmartSettingFinish("/x/y.ss");
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), QStringLiteral("/x/y.ss"));
    wizard_->close();
    QCOMPARE(peer_->Take(), (QStringList{"31=0", "32=0", "1=0", "2=1", "33=0"}));
    QVERIFY(answers_->asked.isEmpty());
    QCOMPARE(saved.count(), 1);
    QTRY_VERIFY(!wizard_);
}

void CardsetupWizardTest::addCommandDataReplaces() {
    Open();
    const int entries = wizard_->table().entries().size();
    wizard_->AddCommandData(VCommand(14), 5, 9);
    // Key 14 was in the table already, so the entry count stays and both its value and offset are
    // overwritten. A new key such as 200 adds one entry.
    QCOMPARE(wizard_->table().entries().size(), entries);
    QCOMPARE(wizard_->FindCommandData(VCommand(14))->value, 5u);
    QCOMPARE(wizard_->FindCommandData(VCommand(14))->offset, 9u);
    wizard_->AddCommandData(VCommand(200), 1, 2);
    QCOMPARE(wizard_->table().entries().size(), entries + 1);
    // A key that is not in the table gives a null pointer, not an entry with value 0.
    QVERIFY(!wizard_->FindCommandData(VCommand(201)));
}

void CardsetupWizardTest::refusedStartingFile() {
    const QString path = app_.filePath("bad.ss");
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    // 16 bytes are long enough for a header and one record, so it is the contents and not the size
    // that get this file refused.
    f.write("0123456789abcdef");
    f.close();
    wizard_ = new VSmartSetting(peer_->wizardEnd(), 0, nullptr, true);
    wizard_->SetInitSettingFile(path);
    QCOMPARE(answers_->asked.size(), 1);
    QVERIFY(answers_->asked[0].startsWith("Message: "));
    // The default of record 12 is still there, so a refused file leaves the table as it was.
    QCOMPARE(wizard_->FindCommandData(VCommand(12))->value, 6u);
    // A file that is not there (the last one was moved) is no error.
    wizard_->SetInitSettingFile(app_.filePath("gone.ss"));
    // Still the one message from before: the missing file added none.
    QCOMPARE(answers_->asked.size(), 1);
}

// ---------------------------------------------------------------- pages

void CardsetupWizardTest::scanCandidates_data() {
    // The candidates are the divisors of the lines, and the recorded scan is lines / chosen: 16 /
    // 8 = 2, and 12 / 3 = 4.
    QTest::addColumn<uint>("lines");
    QTest::addColumn<QStringList>("candidates");
    QTest::addColumn<QString>("chosen");
    QTest::addColumn<uint>("scan");
    QTest::newRow("16, \"8\"") << 16u << QStringList{"1", "2", "4", "8", "16"} << "8" << 2u;
    QTest::newRow("16, \"16\"") << 16u << QStringList{"1", "2", "4", "8", "16"} << "16" << 1u;
    QTest::newRow("16, \"1\"") << 16u << QStringList{"1", "2", "4", "8", "16"} << "1" << 16u;
    QTest::newRow("12") << 12u << QStringList{"1", "2", "3", "4", "6", "12"} << "3" << 4u;
    // 1 is listed both as the smallest divisor and as the line count itself, so it appears twice.
    QTest::newRow("1") << 1u << QStringList{"1", "1"} << "1" << 1u;
    QTest::newRow("2") << 2u << QStringList{"1", "2"} << "2" << 1u;
}

void CardsetupWizardTest::scanCandidates() {
    QFETCH(uint, lines);
    QFETCH(QStringList, candidates);
    QFETCH(QString, chosen);
    QFETCH(uint, scan);
    Open();
    // Changes the line count behind the wizard's back, in bytes 0 and 2. The page reads record 14
    // when it is entered, so this must come before Enter().
    wizard_->AddCommandData(VCommand(14), lines | 16u << 8 | lines << 16 | 16u << 24, 2176);
    Setting* page = wizard_->page(5);
    page->Enter();
    auto* combo = Child<QComboBox>(page->widget(), "LinesValue");
    QStringList shown;
    for (int i = 0; i < combo->count(); ++i)
        shown << combo->itemText(i);
    QCOMPARE(shown, candidates);
    combo->setCurrentText(chosen);
    // Enter() and the change of the combo may have sent frames; dropping them leaves those of
    // Apply() alone.
    peer_->Take();
    page->Apply();
    QCOMPARE(peer_->Take(), (QStringList{"33=1", QStringLiteral("4=%1").arg(scan), "32=0", "31=0", "15=0"}));
    QCOMPARE(wizard_->FindCommandData(VCommand(4))->value, scan);
    // Entered again, the page shows the same choice where it still exists.
    const int index = combo->currentIndex();
    // The page fills its list again on Enter() and has to find the earlier choice from the
    // recorded scan.
    page->Enter();
    QCOMPARE(combo->currentIndex(), index);
}

void CardsetupWizardTest::linesLimitRecord37_data() {
    // These limits fit 32 / lines in whole numbers: 8 gives 4, 16 gives 2, 32 gives 1 and 64 gives
    // 0. A value at or below its limit is kept, a larger one is lowered to it.
    QTest::addColumn<int>("lines");
    QTest::addColumn<uint>("before");
    QTest::addColumn<uint>("after");
    QTest::newRow("16 (limit 2)") << 16 << 1u << 1u;
    QTest::newRow("32 (limit 1)") << 32 << 1u << 1u;
    QTest::newRow("64 (limit 0)") << 64 << 1u << 0u;
    QTest::newRow("8 lowers 5 to 4") << 8 << 5u << 4u;
}

void CardsetupWizardTest::linesLimitRecord37() {
    QFETCH(int, lines);
    QFETCH(uint, before);
    QFETCH(uint, after);
    Open();
    // Set by hand so that the row decides the value before; Apply() must lower it without any
    // question to the user.
    wizard_->AddCommandData(VCommand(37), before, 2216);
    Child<QSpinBox>(wizard_->page(4)->widget(), "LinesValue")->setValue(lines);
    wizard_->page(4)->Apply();
    QCOMPARE(wizard_->FindCommandData(VCommand(37))->value, after);
}

void CardsetupWizardTest::colourOrder_data() {
    QTest::addColumn<uint>("screenType");
    // Combo A goes into bits 0 and 1, B into 2 and 3, C into 4 and 5, D into 6 and 7. The colours
    // 1, 2, 3, 0 as filled give 1 + 8 + 48 + 0 = 57, the 8=57 seen in the other tests.
    QTest::addColumn<QList<int>>("colours");  // combos A to D
    QTest::addColumn<uint>("order");
    QTest::addColumn<QStringList>("switching");  // frames of three time-outs
    QTest::newRow("four states, as filled")
        << 0u << QList<int>{1, 2, 3, 0} << uint(0 << 6 | 3 << 4 | 2 << 2 | 1)
        << QStringList{"13=2", "13=4", "13=8"};
    QTest::newRow("four states, changed")
        << 0u << QList<int>{3, 1, 0, 2} << uint(2 << 6 | 0 << 4 | 1 << 2 | 3)
        << QStringList{"13=2", "13=4", "13=8"};
    // With two states C and D are disabled and whatever they hold is ignored. A and B are repeated
    // in the upper bits: 2 + 4 + 32 + 64 = 102. The test state also turns back after two steps: 2,
    // 1, 2.
    QTest::newRow("two states") << 1u << QList<int>{2, 1, 3, 0} << uint(1 << 6 | 2 << 4 | 1 << 2 | 2)
                                << QStringList{"13=2", "13=1", "13=2"};
}

void CardsetupWizardTest::colourOrder() {
    QFETCH(uint, screenType);
    QFETCH(QList<int>, colours);
    QFETCH(uint, order);
    QFETCH(QStringList, switching);
    Open();
    // Writes the value in place through the pointer, so the record keeps its position. Enter()
    // reads it, so it must be set before.
    wizard_->FindCommandData(VCommand(22))->value = screenType;
    auto* page = static_cast<VColorChanel*>(wizard_->page(3));
    page->Enter();
    QCOMPARE(Child<QRadioButton>(page, "StateC")->isEnabled(), screenType == 0);
    QCOMPARE(Child<QComboBox>(page, "D")->isEnabled(), screenType == 0);
    // The box for virtual pixels is off for card kind 0; virtualPixels() uses kind 8, where it can
    // be checked.
    QVERIFY(!Child<QCheckBox>(page, "che_enabel_virtual")->isEnabled());
    QVERIFY(page->timer()->isActive());
    // Removes the frames of Enter(), which already shows the first state; the time-outs below
    // therefore start with the second one.
    peer_->Take();
    for (int i = 0; i < 3; ++i)
        page->TimeOut();
    // The time-outs are called directly, so the test does not wait for the real timer.
    QCOMPARE(peer_->Take(), switching);
    const char* names[] = {"A", "B", "C", "D"};
    for (int i = 0; i < 4; ++i)
        Child<QComboBox>(page, names[i])->setCurrentIndex(colours[i]);
    page->Apply();
    // A timer left running would go on sending test states for a page that is no longer shown.
    QVERIFY(!page->timer()->isActive());
    // After the order, 13=15 turns all four states on again, whichever one the switching had
    // reached.
    QCOMPARE(peer_->Take(), (QStringList{QStringLiteral("8=%1").arg(order), "13=15", "31=1"}));
    QCOMPARE(wizard_->FindCommandData(VCommand(8))->value, order);
    QCOMPARE(wizard_->FindCommandData(VCommand(13))->value, 15u);
    QCOMPARE(wizard_->FindCommandData(kVitrualPixels)->value, 0u);
}

void CardsetupWizardTest::virtualPixels() {
    // Kind 8 is one of the cards on which the page lets virtual pixels be enabled.
    Open(8);
    auto* page = static_cast<VColorChanel*>(wizard_->page(3));
    page->Enter();
    auto* check = Child<QCheckBox>(page, "che_enabel_virtual");
    QVERIFY(check->isEnabled());
    peer_->Take();
    check->click();
    // Checking the box also renames the entries of the colour combos, since one colour then occurs
    // in more than one place.
    QCOMPARE(Child<QComboBox>(page, "A")->itemText(0), QStringLiteral("Red[Bottom]"));
    Child<QComboBox>(page, "com_vitrual_pixels_type")->setCurrentIndex(2);
    page->Apply();
    // 38=2 is sent twice, so the list must keep both. The rest is the usual Apply of this page.
    QCOMPARE(peer_->Take(), (QStringList{"13=1", "38=2", "22=2", "38=2", "8=57", "13=15", "31=1"}));
    // The record is not the number sent: it holds 6, while the frames carry 2. Likewise 22=2 goes
    // to the card but record 22 stays 0, so the screen type answered earlier is not lost.
    QCOMPARE(wizard_->FindCommandData(kVitrualPixels)->value, 6u);
    QCOMPARE(wizard_->FindCommandData(VCommand(22))->value, 0u);
}

void CardsetupWizardTest::oeNotChange() {
    Open();
    auto* page = static_cast<VOEPolarity*>(wizard_->page(2));
    page->Enter();
    // Index 2 sets the polarity to 1 first, so that "Not Change." has an earlier value to keep.
    Child<QComboBox>(page, "DSValue")->setCurrentIndex(2);
    peer_->Take();
    page->Apply();
    QCOMPARE(peer_->Take(), (QStringList{"7=1", "5=1"}));
    page->Enter();
    Child<QComboBox>(page, "DSValue")->setCurrentIndex(3);
    peer_->Take();
    page->Apply();
    // "Not Change." keeps the earlier polarity and sends scan 4.
    QCOMPARE(peer_->Take(), (QStringList{"7=1", "5=0", "4=4"}));
    // Record 5 tells whether the OE choice was a real one: 1 after a polarity was chosen, 0 after
    // "Not Change.". The writer uses it together with the scan when it decides about record 26.
    QCOMPARE(wizard_->FindCommandData(VCommand(5))->value, 0u);
    QCOMPARE(wizard_->FindCommandData(VCommand(7))->value, 1u);
}

void CardsetupWizardTest::autoSwitch() {
    Open();
    Click("Next");
    auto* page = static_cast<VDataPolarity*>(wizard_->page(1));
    // Entering the page has sent 6=0 already; without this the first tick could not be told from
    // it.
    peer_->Take();
    // The timer itself switches the state.
    QSignalSpy ticks(page->timer(), &QTimer::timeout);
    // Waits for a real tick, with two seconds to spare for a slow machine. The later switch is
    // made by calling TimeOut().
    QVERIFY(ticks.wait(VPolarityPage::kSwitchMs + 2000));
    QCOMPARE(peer_->Take(), QStringList{"6=1"});
    page->TimeOut();
    QCOMPARE(peer_->Take(), QStringList{"6=0"});
    // Unchecked, it stops; a click on a state sends that state.
    Child<QCheckBox>(page, "ASValue")->click();
    // Stopped by the check box, the timer must stay stopped when a state is then picked by hand,
    // or the choice would be switched away again.
    QVERIFY(!page->timer()->isActive());
    Child<QRadioButton>(page, "B")->click();
    QCOMPARE(peer_->Take(), QStringList{"6=1"});
    QVERIFY(!page->timer()->isActive());
}

// ---------------------------------------------------------------- tracing

// 2 x 2 with scan 2: two lines of two points.
void CardsetupWizardTest::tracing() {
    Open();
    // Index 0 is scan "1", so record 4 is 2 / 1 = 2, and this is also the number of lines to
    // trace.
    ToTracing(2, 2, 0);
    VPaintPoint* page = Tracing();
    QCOMPARE(page->lineCount(), 2);
    QCOMPARE(wizard_->size(), QSize(640, 560));
    peer_->Take();
    // "No" to the save question ends the tracing without a file, so this test sees the points go
    // out but no upload.
    answers_->buttons = {QMessageBox::No};
    // The first clicks, one per line, set the line starts 1 and 2. After that a click numbers one
    // point in every line at once.
    ClickCell(0, 0);
    ClickCell(0, 1);
    QCOMPARE(page->table()->item(0, 1)->text(), QStringLiteral("2"));
    // (1, 0) numbers 3 there and 4 at the same offset from the second
    // start; the table is full: the points go to the card (cell index above,
    // number - 1 below), then the save question, answered "No".
    ClickCell(1, 0);
    QCOMPARE(answers_->asked, QStringList{"Message: Alignment Description Ok And Save To File?"});
    // 15=n follows the count of points. The points then go out as key 16: cell (1, 0) has index 1
    // * 2 + 0 = 2 and number 3, so its value is 2 << 16 | 2 = 131074. The final 15=0 belongs to
    // the table being emptied.
    QCOMPARE(peer_->Take(),
             (QStringList{"15=1", "15=2", "15=3", "15=4", "2=0", "16=0", "16=65537", "16=131074", "16=196611",
                          "c21:1", "1=0", "2=1", "c21:0", "1=1", "15=0"}));
    QCOMPARE(page->pointCount(), 0);
}

void CardsetupWizardTest::tracingWrongOffsetAndUndo() {
    Open();
    ToTracing(2, 2, 0);
    VPaintPoint* page = Tracing();
    ClickCell(0, 0);
    ClickCell(0, 1);
    peer_->Take();
    // From the first start (0, 0) this is one row down and one to the right. The same offset from
    // the second start (0, 1) would be (1, 2), outside the table, so the step cannot be completed
    // and number 3 stands alone.
    ClickCell(1, 1);
    QCOMPARE(answers_->asked, QStringList{"Message: Click the first point of a line wrong."});
    QCOMPARE(page->table()->item(1, 1)->text(), QStringLiteral("3"));
    QVERIFY(!page->complete());
    // Takes back the lone 3 and not the two starts. The cell's item is removed altogether, so the
    // cell counts as free.
    Click("Undo");
    QVERIFY(!page->table()->item(1, 1));
    QCOMPARE(page->pointCount(), 2);
    // A start taken back opens its line again.
    Click("Undo");
    QCOMPARE(page->pointCount(), 1);
    // 15=3 came from the wrong click, 15=2 and 15=1 from the two undos.
    QCOMPARE(peer_->Take(), (QStringList{"15=3", "15=2", "15=1"}));
    ClickCell(1, 1);
    // With the second start gone, the click is again the choice of a start and gets number 2,
    // though the same cell was 3 before.
    QCOMPARE(page->table()->item(1, 1)->text(), QStringLiteral("2"));
}

void CardsetupWizardTest::tracingKeys() {
    Open();
    // 4 lines at scan "4" make record 4 equal to 1, so every step adds one number and none is
    // mirrored elsewhere.
    ToTracing(4, 4, 2);  // scan "4": every cell a line of its own
    VPaintPoint* page = Tracing();
    QTableWidget* table = page->table();
    ClickCell(0, 0);
    table->setFocus();
    // Each key moves from the current cell and numbers the one it reaches: Right to (0, 1), Down
    // to (1, 1), End to (1, 3).
    QTest::keyClick(table, Qt::Key_Right);
    QTest::keyClick(table, Qt::Key_Down);
    QTest::keyClick(table, Qt::Key_End);
    QTest::keyClick(table, Qt::Key_Home);  // (1, 0)
    QCOMPARE(table->item(0, 1)->text(), QStringLiteral("2"));
    QCOMPARE(table->item(1, 1)->text(), QStringLiteral("3"));
    QCOMPARE(table->item(1, 3)->text(), QStringLiteral("4"));
    QCOMPARE(table->item(1, 0)->text(), QStringLiteral("5"));
    // Onto a numbered cell, or a click on one: only the current cell moves.
    QTest::keyClick(table, Qt::Key_Up);
    ClickCell(1, 1);
    QTest::keyClick(table, Qt::Key_PageDown);
    // Up reached (0, 0) and the click (1, 1), both numbered already, and PageDown added nothing
    // either. That Left leads to (1, 0) next shows that PageDown left the current cell at (1, 1).
    QCOMPARE(page->pointCount(), 5);
    QTest::keyClick(table, Qt::Key_Left);  // (1, 0) again: numbered
    QTest::keyClick(table, Qt::Key_Down);  // (2, 0)
    QCOMPARE(table->item(2, 0)->text(), QStringLiteral("6"));
    QVERIFY(answers_->asked.isEmpty());
}

void CardsetupWizardTest::sendIncomplete() {
    Open();
    ToTracing(2, 2, 0);
    ClickCell(0, 0);
    peer_->Take();
    // One of four points is set, so Send must refuse and empty the table; no point frames go out,
    // just the count of 0.
    Click("Send");
    QCOMPARE(answers_->asked,
             QStringList{"Message: Alignment Description of Failure, Please Redraw Point Again."});
    QCOMPARE(peer_->Take(), QStringList{"15=0"});
    QCOMPARE(Tracing()->pointCount(), 0);
}

void CardsetupWizardTest::saveAndUpload() {
    Open();
    // Scan "1" on 16 lines gives 16 lines to trace, the largest number of starts for this module.
    ToTracing(16, 16, 0);  // scan "1": 16 lines of 16 points
    QSignalSpy saved(wizard_.data(), &VSmartSetting::SaveSettingFiled);
    const QString path = app_.filePath("setting/run.ss");
    answers_->save_path = path;
    VPaintPoint* page = Tracing();
    // The line starts down the left, then each click numbers a column.
    QCOMPARE(page->lineCount(), 16);
    // CellClicked() is called directly; the mouse path is covered by ClickCell() in the other
    // tests. The 16 starts and 15 clicks of 16 points each make 16 + 240 = 256.
    for (int r = 0; r < 16; ++r)
        page->CellClicked(r, 0);
    for (int c = 1; c < 16; ++c)
        page->CellClicked(0, c);
    // The last click leads through the questions, the save and the upload, after which the wizard
    // closes and deletes itself.
    QTRY_VERIFY(!wizard_);
    QCOMPARE(answers_->asked, (QStringList{"Message: Alignment Description Ok And Save To File?",
                                           "save: " + app_.filePath("setting"), "Message: Finish?"}));
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), path);
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    // The same size that writtenLayout() takes apart in the file test for 256 points.
    QCOMPARE(bytes.size(), 4672);
    QStringList words = peer_->Take();
    const int end = words.indexOf("c21:1");
    QVERIFY(end > 0);
    // Cuts off the frames of opening, the pages and the traced points; the first c21:1 comes after
    // the points.
    words = words.mid(end);
    // After the save: buffer, 75 pieces of 62 and one of 22, install; then
    // the closing frames.
    QStringList expected{"c21:1", "1=0", "2=1", "c1"};
    // 75 * 62 = 4650, and the last piece brings the remaining 22 bytes of the 4672.
    for (int i = 0; i < 75; ++i)
        expected << "d62";
    expected << "d22"
             << "c21:0"
             << "c5"
             << "c22"
             << "31=0"
             << "32=0"
             << "1=0"
             << "2=1"
             << "33=0"
             << "c21:0";
    // The order matters as much as the content: the pieces must lie between c1 and c5, and the
    // closing frames come after the install. Command 10 is missing here because a file was saved.
    QCOMPARE(words, expected);
}

void CardsetupWizardTest::saveFails_data() {
    QTest::addColumn<QString>("how");  // what stands in the save's way
    QTest::addColumn<QString>("reason");
    // The reasons are the system's own words and are compared as part of the full message.
    QTest::newRow("a folder in the way") << QString("folder") << "Filename refers to a directory";
    QTest::newRow("full disk") << QString("full") << "No space left on device";
    QTest::newRow("read-only disk") << QString("read-only") << "Read-only file system";
}

// The save fails on a small file system of the test's own: the earlier file
// stays as it was, nothing goes to the card, and the message says why.
void CardsetupWizardTest::saveFails() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    VlTest::SmallFs disk;
    QString why;
    // Mounting may not be allowed where the test runs, and the row is then skipped with the
    // reason.
    if (!disk.Mount(app_.filePath("disk"), 256 * 1024, &why))
        QSKIP(qPrintable(why));
    const QByteArray earlier = "an earlier setting file\n";
    const QString kept = disk.dir() + "/run.ss";
    // The earlier file is written while the disk still has room and is writable; filling or
    // locking it comes afterwards.
    QFile file(kept);
    QVERIFY(file.open(QIODevice::WriteOnly) && file.write(earlier) == earlier.size());
    file.close();
    QString path = kept;
    // Here the save aims at a folder named like a setting file. The earlier file lies beside it
    // and must survive as well.
    if (how == "folder") {
        path = disk.dir() + "/taken.ss";
        QVERIFY(QDir().mkpath(path));
    } else if (how == "full") {
        QVERIFY(disk.Fill());
    } else {
        QVERIFY(disk.ReadOnly());
    }
    // Taken before the save and compared after it. Hidden names are listed too, so a temporary
    // file left behind would be noticed.
    const QStringList entries =
        QDir(disk.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
    Open();
    ToTracing(2, 2, 0);
    answers_->save_path = path;
    ClickCell(0, 0);
    ClickCell(0, 1);
    ClickCell(1, 0);
    // The last question must be this message, with the full path in it, so the user learns which
    // file failed and why.
    QCOMPARE(answers_->asked.last(),
             "Message: Intelligent Setting has not been saved.\n" + path + ": " + reason);
    QVERIFY(!answers_->asked.contains("Message: Finish?"));
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), earlier);
    QCOMPARE(QDir(disk.dir()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot), entries);
    const QStringList words = peer_->Take();
    // The failed save ends like an answer of "No" in its effect on the card: test picture back,
    // count 0. The upload would have begun with c1, which must not appear.
    QCOMPARE(words.mid(words.size() - 3), (QStringList{"1=1", "15=0", "c21:0"}));
    QVERIFY(!words.contains("c1"));
    // The wizard stays open after the failure, so the user can try again.
    QVERIFY(wizard_);
}

void CardsetupWizardTest::uploadFailsWhenTheCardGoes() {
    Open();
    ToTracing(2, 2, 0);
    answers_->save_path = app_.filePath("gone.ss");
    ClickCell(0, 0);
    ClickCell(0, 1);
    peer_->Take();
    // The card goes away between the save question and the upload.
    answers_->buttons = {QMessageBox::Yes};
    // Closed before the last click, which sends the points, asks, saves and uploads in one go. The
    // point frames therefore fail as well as the upload.
    peer_->CloseFarEnd();
    ClickCell(1, 0);
    QVERIFY(wizard_);
    QVERIFY(!wizard_->finished());
    // Looks at the questions asked so far each time it is called, so it can be used in a waiting
    // check. Comparing the start alone leaves the rest of the message free.
    auto said = [this](const char* start) {
        return std::any_of(answers_->asked.begin(), answers_->asked.end(),
                           [start](const QString& a) { return a.startsWith(QLatin1String(start)); });
    };
    QVERIFY(said("Warning: The setting file did not reach the card"));
    // The frames that failed before it are reported once, after the step.
    QTRY_VERIFY(said("Warning: The card did not take the last setting"));
    // Several frames failed, but the user must see one message for them and not one per frame.
    QCOMPARE(std::count_if(answers_->asked.begin(), answers_->asked.end(),
                           [](const QString& a) { return a.startsWith("Warning: The card did not take"); }),
             1);
    // The table stays full, so Send can try again.
    QVERIFY(Tracing()->complete());
    // The file is saved before the upload starts, so it is there although the card never got it.
    QVERIFY(QFile::exists(app_.filePath("gone.ss")));
}

// The generated code for the Q_OBJECT class above is included right after this, since the class
// has no header of its own.
QTEST_MAIN(CardsetupWizardTest)
#include "tst_cardsetup_wizard.moc"
