// The screen-test dialog against cards on loopback that answer the
// screen-test command by themselves and record every byte of their test
// port: the blocks byte for byte, the debounce on a manual clock, pause and
// resume, the exit on close, and a failed card begun again.
#include "dialogtestutil.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vtestcard.h"

#include <vl/wire/search.h>

#include <QAbstractButton>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QSlider>
#include <QSpinBox>
#include <QTabWidget>
#include <QTemporaryDir>
#include <QTest>

#include <memory>

using namespace DialogTest;
using namespace LinkTest;

namespace {

// A card as the dialog reaches it: the settings session logs in and answers
// the screen-test command on its own; the test port keeps what each of its
// connections sent.
class RecordingCard : public QObject {
public:
    // Both servers must listen before listening() is true; if the settings port cannot be opened,
    // the test port is not even tried. The two sides are independent: the settings side only
    // answers, the test side only records and never writes back.
    RecordingCard(const QHostAddress& address, quint16 settings_port, quint16 test_port) {
        connect(&settings_, &QTcpServer::newConnection, this, [this] {
            // The loop drains the queue because several connections can be waiting when the signal
            // is handled.
            while (QTcpSocket* s = settings_.nextPendingConnection())
                connect(s, &QTcpSocket::readyRead, this, [this, s] { Answer(s); });
        });
        connect(&test_, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket* s = test_.nextPendingConnection()) {
                // streams_ and received_ grow together and nothing is removed from either, so one
                // index names the same connection in both, in order of arrival.
                streams_ << s;
                received_ << QByteArray();
                const int index = received_.size() - 1;
                // The index is captured by value, so late bytes of an older connection still land
                // in its own record after a newer one has opened.
                connect(s, &QTcpSocket::readyRead, this,
                        [this, s, index] { received_[index] += s->readAll(); });
            }
        });
        listening_ = settings_.listen(address, settings_port) && test_.listen(address, test_port);
    }
    bool listening() const { return listening_; }
    int commands() const { return commands_; }
    // Counts every test connection ever taken, including those closed since.
    int streams() const { return received_.size(); }
    // Bytes of test connection i (the last when -1).
    QByteArray received(int i = -1) const { return received_.value(i < 0 ? received_.size() - 1 : i); }
    // Compares the whole record of the connection, not its tail, so a stray block sent earlier
    // makes the wait fail. Bytes that arrive after the match go unnoticed; tests that must rule
    // them out send a pause or an exit last and wait for that too. The wait runs on real time and
    // leaves the manual clock where it is.
    bool waitFor(const QByteArray& bytes, int i = -1) {
        return VlTest::waitUntil([&] { return received(i) == bytes; }, 15000);
    }
    // Ends the last test connection from the card's side.
    void cut() { streams_.last()->close(); }
    // The QPointer turns null once the socket object is deleted, and that counts as closed. An
    // index with no connection also gives true, so wait for bytes on the connection before relying
    // on this.
    bool streamClosed(int i) const {
        const QPointer<QTcpSocket> s = streams_.value(i);
        return !s || s->state() == QAbstractSocket::UnconnectedState;
    }

private:
    // Input is gathered per socket because TCP may split a message or join several. The loop takes
    // whole messages off the front until neither matches: a log-in followed by the screen-test
    // command in one read gets both answers, while half a message stays in the buffer for the next
    // read. Bytes that match neither stay at the front and hold up everything behind them.
    void Answer(QTcpSocket* s) {
        QByteArray& in = pending_[s];
        in += s->readAll();
        // The command is matched in its wrapped form, but the answer goes back as the bare
        // message.
        static const QByteArray kScreenTest = Wrapped(Msg(16));
        for (bool more = true; more;) {
            more = false;
            if (in.startsWith(LogIn())) {
                s->write(LogInBack(1));
                in.remove(0, LogIn().size());
                more = true;
            } else if (in.startsWith(kScreenTest)) {
                // Counted per command, not per connection, so a test can tell a resumed card
                // (still 1) from one begun anew (2).
                ++commands_;
                s->write(Msg(16));
                in.remove(0, kScreenTest.size());
                more = true;
            }
        }
    }

    QTcpServer settings_, test_;
    // Unanswered input of each settings connection, kept apart so that two sessions cannot mix
    // their bytes.
    QHash<QTcpSocket*, QByteArray> pending_;
    QList<QPointer<QTcpSocket>> streams_;
    QList<QByteArray> received_;
    int commands_ = 0;
    bool listening_ = false;
};

// Puts a card in the search table by handing over an encoded search answer, as if it had come from
// the network. An empty name makes the dialog show the address instead; null addresses with port 0
// stand for a card known only through the relay.
void AddCard(const QString& id, const QString& name, const QSize& screen, const QHostAddress& pc,
             const QHostAddress& card, quint16 port) {
    Vl::Wire::VAnswerIpAddress a;
    a.device.setID(id.toLatin1().constData());
    a.device.setVersionNO(MultiplexVersion, 0);
    a.device.setScreenSize(screen.width(), screen.height());
    a.device.setDeviceName(name.toUtf8().constData());
    const std::vector<uint8_t> bytes = a.Encode();
    VSearchPools::GetInstance()->RecvPacket(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), pc.toString(),
        card.toString(), QString::number(port));
}

// fromHex skips the spaces, so the constants can be grouped into four-byte words, high byte first.
QByteArray Hex(const char* hex) { return QByteArray::fromHex(hex); }

// The opening block: what a card gets first when Begin is clicked with the tab still as the dialog
// opens it.
const QByteArray kMultiPoints = Hex("00000003");
const QByteArray kPause = Hex("00000004");
const QByteArray kBegin = Hex("00000005");
const QByteArray kExit = Hex("00000006");
// The first card's 128 x 64 screen.
const QByteArray kBand = Hex("00000001 00000080 00000040");
// Nine words: the block type 2, then red, green and blue at 255, the colour choice 1, space 0x10 =
// 16, time 5, the flags 0x18 and a zero. Tests that change one setting differ from this in one
// word.
const QByteArray kGridDefaults =
    Hex("00000002 000000ff 000000ff 000000ff 00000001 00000010 00000005 00000018 00000000");

}  // namespace

// Around each test, init() starts two fresh cards, a fresh clock and a filled search table, and
// cleanup() takes them down. A test calls Open(), then usually Begin(), changes controls, moves
// the clock by hand and compares what the card recorded with the exact bytes expected.
class TestcardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void blocks_data();
    void blocks();
    void sliderDragSendsOnce();
    void tabSwitchInDebounceSendsOnce();
    void beginOnPausedCard();
    void closeSendsExit_data();
    void closeSendsExit();
    void failedCardBeginsOnFreshLink();
    void failureCauses_data();
    void failureCauses();
    void cardBoxShowsNetworkTextAsIs();
    void emptyTableOnlySwapsButtons();
    void typedOutOfRangeRefused_data();
    void typedOutOfRangeRefused();
    void relayOnlyCardNotTested();

private:
    Vl::VTestcard* Open();
    // Begin on card row; true once its test port got the opening block.
    bool Begin(int row);
    void Step(const QString& step);
    // Looks in the current dialog, so Open() has to come first.
    template <typename W>
    W* Get(const char* name) {
        return Find<W>(dialog_, name);
    }

    QTemporaryDir app_;
    QWidget host_;
    VDeviceDirectory directory_;
    QHostAddress pc_;
    quint16 settings_port_ = 0;
    // The dialog holds a bare pointer to this clock, so it is replaced only in init(), after
    // cleanup() has closed the previous dialog.
    std::unique_ptr<Vl::VManualClock> clock_;
    // Index i is the card at Address(1 + i) and also row i of the card box, as init() adds them in
    // that order.
    std::vector<std::unique_ptr<RecordingCard>> cards_;
    // A QPointer because the dialog deletes itself after closing; it then reads as null instead of
    // dangling.
    QPointer<Vl::VTestcard> dialog_;
    QStringList refusals_;  // what the spin boxes refused, with the reason
};

void TestcardTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    host_.setGeometry(100, 100, 800, 600);
    pc_ = Address(0);
    // One port pair serves all cards, since the dialog takes the ports from the shared settings.
    // The cards are told apart by their loopback address alone.
    settings_port_ = VlTest::freePort(Address(1));
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = settings_port_;
    s.session_port = settings_port_;
    s.test_port = VlTest::freePort(Address(1));
}

void TestcardTest::init() {
    refusals_.clear();
    // Takes the place of the real message box, so a refused value is noted and the test runs on
    // without a window to dismiss.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& r) {
        refusals_ << r.text;
        return Vl::VDialogs::Answer();
    });
    clock_.reset(new Vl::VManualClock);
    for (int i = 0; i < 2; ++i) {
        // The cards listen before they enter the search table, so a Begin on either finds its
        // ports open.
        cards_.emplace_back(
            new RecordingCard(Address(1 + i), settings_port_, VLinkSettings::Get().test_port));
        QVERIFY(cards_.back()->listening());
    }
    // This size comes back in the expected blocks: 128 is 0x80 and 64 is 0x40.
    AddCard("Z6-SIM-000001", "Hall", QSize(128, 64), pc_, Address(1), settings_port_);
    AddCard("Z6-SIM-000002", QString(), QSize(256, 32), pc_, Address(2), settings_port_);
}

void TestcardTest::cleanup() {
    Vl::VDialogs::SetHandler(nullptr);
    // The dialog and its links go first, while the cards they are connected to still exist. The
    // search table is emptied last, so the next test starts with just the cards its own init()
    // adds.
    CloseDialogsAndLinks();
    cards_.clear();
    VSearchPools::Shutdown();
}

// On return no quiet time is running, so any later block comes from the test's own changes.
Vl::VTestcard* TestcardTest::Open() {
    dialog_ = new Vl::VTestcard(&directory_, &host_, clock_.get());
    dialog_->show();
    // Construction itself starts the debounce once; let it run out.
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    return dialog_;
}

// Fits only a card's first test connection with the tab untouched, since the record must be
// exactly the multi-points block. The block comes without moving the clock. Tests that resume a
// card or begin it on another tab click the button themselves.
bool TestcardTest::Begin(int row) {
    Get<QComboBox>("ExistingDevice")->setCurrentIndex(row);
    Get<QPushButton>("Begin")->click();
    return cards_[row]->waitFor(kMultiPoints);
}

// "click NAME", "set NAME VALUE" (a slider or spin box step), "type NAME
// TEXT" (typed into a spin box, then Return), "tab INDEX".
void TestcardTest::Step(const QString& step) {
    // Splits at every space, so neither names nor values may contain one.
    const QStringList w = step.split(' ');
    const QByteArray name = w.value(1).toLatin1();
    if (w[0] == "click") {
        Get<QAbstractButton>(name)->click();
    } else if (w[0] == "set") {
        // A slider of that name is tried first, then a spin box. setValue() clamps to the
        // control's range without a message, whereas "type" goes through the keyboard and can be
        // refused.
        if (auto* slider = Get<QSlider>(name))
            slider->setValue(w[2].toInt());
        else
            Get<QSpinBox>(name)->setValue(w[2].toInt());
    } else if (w[0] == "type") {
        auto* spin = Get<QSpinBox>(name);
        // Selecting everything first makes the typed text replace the old value instead of joining
        // it; Return then commits it.
        spin->findChild<QLineEdit*>()->selectAll();
        QTest::keyClicks(spin, w[2]);
        QTest::keyClick(spin, Qt::Key_Return);
    } else if (w[0] == "tab") {
        Get<QTabWidget>("tabWidget")->setCurrentIndex(w[1].toInt());
    } else {
        // QFAIL leaves only this function: the test is marked as failed, but its caller carries on
        // with the next line.
        QFAIL(qPrintable("unknown step " + step));
    }
}

void TestcardTest::blocks_data() {
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QByteArray>("block");
    // Settings first, the tab last: whatever the changes, one block follows.
    QTest::newRow("opening: multi points") << QStringList() << QByteArray();
    // One byte follows the type word: 01 for automatic, then width and height. With 00 three words
    // follow instead, the red, green and blue levels, so the block is four bytes longer.
    QTest::newRow("gray auto: the screen size")
        << QStringList{"tab 0"} << Hex("00000000 01 00000080 00000040");
    QTest::newRow("gray by setting, red") << QStringList{"click BySetting", "set GrayRSp 255", "tab 0"}
                                          << Hex("00000000 00 000000ff 00000000 00000000");
    // The sliders feed the same levels as the spin boxes: 17 is 0x11 and 200 is 0xc8, while red
    // stays at 0.
    QTest::newRow("gray by setting, sliders")
        << QStringList{"click BySetting", "set GrayGSl 17", "set GrayBSl 200", "tab 0"}
        << Hex("00000000 00 00000000 00000011 000000c8");
    QTest::newRow("gray auto again hides the levels")
        << QStringList{"click BySetting", "set GrayRSp 9", "click AutoTest", "tab 0"}
        << Hex("00000000 01 00000080 00000040");
    QTest::newRow("colour band") << QStringList{"tab 1"} << kBand;
    QTest::newRow("grid defaults") << QStringList{"tab 2"} << kGridDefaults;
    // Both bias boxes start checked and make up the flags 0x18; a click on each clears them to 0.
    QTest::newRow("grid dual, no flags")
        << QStringList{"click DualColor", "click LeftBias", "click RightBias", "tab 2"}
        << Hex("00000002 000000ff 000000ff 000000ff 00000002 00000010 00000005 00000000 00000000");
    // Horizontal and Vertical add 6 to the default flags: 0x18 + 0x06 = 0x1e. The third colour
    // choice is 3, level 128 is 0x80 and time 100 is 0x64.
    QTest::newRow("grid tri, all flags, levels")
        << QStringList{"click TriColor",  "click Horizontal", "click Vertical", "set GridGSp 0",
                       "set GridBSl 128", "set TimeSp 100",   "tab 2"}
        << Hex("00000002 000000ff 00000000 00000080 00000003 00000010 00000064 0000001e 00000000");
    // 2 is below the minimum of 4, so the space stays 16 and the block equals the defaults.
    QTest::newRow("grid space typed below its range: refused, the default stays")
        << QStringList{"type SpaceSp 2", "tab 2"} << kGridDefaults;
    // Set from code, the values are clamped: 5000 becomes 1024 = 0x400 and time 0 becomes 1.
    QTest::newRow("grid space set above its range")
        << QStringList{"set SpaceSp 5000", "set TimeSp 0", "tab 2"}
        << Hex("00000002 000000ff 000000ff 000000ff 00000001 00000400 00000001 00000018 00000000");
}

void TestcardTest::blocks() {
    QFETCH(QStringList, steps);
    QFETCH(QByteArray, block);
    Open();
    QVERIFY(Begin(0));
    for (const QString& s : steps)
        Step(s);
    // The tab switch has already sent its block. Letting the quiet time pass gives a change still
    // waiting the chance to send a second one, which would show up before the pause.
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    // Stop's pause closes the record: nothing else went out before it.
    Get<QPushButton>("Stop")->click();
    QVERIFY2(cards_[0]->waitFor(kMultiPoints + block + kPause), cards_[0]->received().toHex().constData());
}

void TestcardTest::sliderDragSendsOnce() {
    Open();
    QVERIFY(Begin(0));
    Step("tab 2");
    QVERIFY(cards_[0]->waitFor(kMultiPoints + kGridDefaults));
    auto* slider = Get<QSlider>("GridRSl");
    // 55 steps with the clock standing still: none of them may send a block.
    for (int v = 254; v >= 200; --v)
        slider->setValue(v);
    // The spin box follows the slider; both show one value.
    QCOMPARE(Get<QSpinBox>("GridRSp")->value(), 200);
    // One more step just before the quiet time is up starts it again.
    clock_->Advance(Vl::VTestcard::kDebounceMs - 1);
    slider->setValue(199);
    clock_->Advance(Vl::VTestcard::kDebounceMs - 1);
    clock_->Advance(1);
    Get<QPushButton>("Stop")->click();
    QByteArray grid = kGridDefaults;
    // Byte 7 is the low byte of the red word, after the four bytes of the block type. Only the
    // last slider position, 199, reaches the card.
    grid[7] = char(199);
    QVERIFY2(cards_[0]->waitFor(kMultiPoints + kGridDefaults + grid + kPause),
             cards_[0]->received().toHex().constData());
}

void TestcardTest::tabSwitchInDebounceSendsOnce() {
    Open();
    QVERIFY(Begin(0));
    Step("tab 2");
    QVERIFY(cards_[0]->waitFor(kMultiPoints + kGridDefaults));
    // This change is still waiting when the tab switches. The switch sends the colour band at
    // once, and the waiting change must send neither the grid nor the band again.
    Step("set GridGSp 3");
    Step("tab 1");
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    Get<QPushButton>("Stop")->click();
    QVERIFY2(cards_[0]->waitFor(kMultiPoints + kGridDefaults + kBand + kPause),
             cards_[0]->received().toHex().constData());
}

void TestcardTest::beginOnPausedCard() {
    Open();
    QVERIFY(Begin(0));
    Step("tab 1");
    // Stop comes without moving the clock, which shows that a tab switch, unlike a changed
    // setting, does not wait for the quiet time.
    Get<QPushButton>("Stop")->click();
    QVERIFY(cards_[0]->waitFor(kMultiPoints + kBand + kPause));
    Get<QPushButton>("Begin")->click();
    QVERIFY(!Get<QPushButton>("Begin")->isEnabled());
    QVERIFY(Get<QPushButton>("Stop")->isEnabled());
    // kBegin at once, the tab's block only when the quiet time is over.
    QVERIFY(cards_[0]->waitFor(kMultiPoints + kBand + kPause + kBegin));
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    Get<QPushButton>("Stop")->click();
    QVERIFY(cards_[0]->waitFor(kMultiPoints + kBand + kPause + kBegin + kBand + kPause));
    // Resuming goes over the connection already open: no second test connection and no second
    // screen-test command.
    QCOMPARE(cards_[0]->streams(), 1);
    QCOMPARE(cards_[0]->commands(), 1);
}

void TestcardTest::closeSendsExit_data() {
    QTest::addColumn<bool>("escape");
    QTest::newRow("window closed") << false;
    QTest::newRow("Escape pauses the selected card first") << true;
}

void TestcardTest::closeSendsExit() {
    QFETCH(bool, escape);
    Open();
    QVERIFY(Begin(0));
    // The second card is begun and paused; a running card gets no blocks
    // while another is selected.
    QVERIFY(Begin(1));
    Get<QPushButton>("Stop")->click();
    QVERIFY(cards_[1]->waitFor(kMultiPoints + kPause));
    // The selected card is paused, so this block goes to nobody: neither card's expected record
    // has it.
    Step("tab 1");
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    // Back to the running card, because Escape acts on the selected one.
    Get<QComboBox>("ExistingDevice")->setCurrentIndex(0);
    if (escape)
        QTest::keyClick(dialog_.data(), Qt::Key_Escape);
    else
        dialog_->close();
    // Only Escape adds the pause. The second card was paused earlier and gets its exit either way,
    // without another pause.
    const QByteArray first = escape ? kMultiPoints + kPause + kExit : kMultiPoints + kExit;
    QVERIFY2(cards_[0]->waitFor(first), cards_[0]->received(0).toHex().constData());
    QVERIFY2(cards_[1]->waitFor(kMultiPoints + kPause + kExit), cards_[1]->received(0).toHex().constData());
    QTRY_VERIFY(dialog_.isNull());
    // The links go with the dialog and close their test connections.
    QTRY_VERIFY(cards_[0]->streamClosed(0) && cards_[1]->streamClosed(0));
    // Compared again once the connection is closed, when nothing more can follow the exit.
    QCOMPARE(cards_[0]->received(0), first);
}

void TestcardTest::failedCardBeginsOnFreshLink() {
    BoxWatcher boxes;
    Open();
    QVERIFY(Begin(0));
    // Closing from the card's side stands in for a broken link; the dialog must report it without
    // a click.
    cards_[0]->cut();
    QTRY_COMPARE(boxes.texts,
                 QStringList{"Warning: Send Debug Data Failure!\nThe connection to the card broke."});
    QVERIFY(Get<QPushButton>("Begin")->isEnabled());
    QVERIFY(!Get<QPushButton>("Stop")->isEnabled());
    // Changes while failed go nowhere.
    Step("tab 1");
    clock_->Advance(Vl::VTestcard::kDebounceMs);
    // Clicked directly because the new connection opens with the colour band, the tab now shown,
    // and not with the multi-points block that Begin() waits for.
    Get<QPushButton>("Begin")->click();
    QTRY_COMPARE(cards_[0]->streams(), 2);
    QVERIFY2(cards_[0]->waitFor(kBand), cards_[0]->received().toHex().constData());
    // The whole start is repeated, command included. The first connection's record below still
    // holds only its opening block, so the tab change made while failed was not sent there.
    QCOMPARE(cards_[0]->commands(), 2);
    QCOMPARE(cards_[0]->received(0), kMultiPoints);
    dialog_->close();
    QVERIFY(cards_[0]->waitFor(kBand + kExit));
    // Still the one box: neither the new start nor the close reported anything.
    QCOMPARE(boxes.texts.size(), 1);
}

// A third card that fails before its test begins: the box says why.
void TestcardTest::failureCauses_data() {
    QTest::addColumn<int>("login");  // the card's log-in answer; -1 never, -2 nothing listens
    QTest::addColumn<QString>("why");
    QTest::newRow("control server not running")
        << -2 << "The card refused the connection: its control server is not running.";
    QTest::newRow("takes the connection and never answers") << -1 << "No answer from the card within 0.5 s.";
    QTest::newRow("refuses the log-in") << 0 << "The card refused the log-in.";
}

void TestcardTest::failureCauses() {
    QFETCH(int, login);
    QFETCH(QString, why);
    VLinkSettings& settings = VLinkSettings::Get();
    const int wait = settings.timeout_ms;
    // Half a second keeps the test short and is the figure the "No answer" text quotes.
    settings.timeout_ms = 500;
    // The settings are shared by all tests, and a failing QVERIFY returns early; the guard puts
    // the old timeout back on either way out.
    const auto restore = qScopeGuard([&] { settings.timeout_ms = wait; });
    std::unique_ptr<ScriptedCard> card;
    // With -2 no card is made, so nothing listens at that address and the connection is refused.
    if (login != -2) {
        card.reset(new ScriptedCard(Address(3), settings_port_));
        QVERIFY(card->listening());
    }
    AddCard("Z6-SIM-000003", "Yard", QSize(64, 32), pc_, Address(3), settings_port_);
    BoxWatcher boxes;
    Open();
    Get<QComboBox>("ExistingDevice")->setCurrentIndex(2);
    Get<QPushButton>("Begin")->click();
    // With -1 the card listens but is never told to answer, so the timeout has to run out.
    if (login >= 0)
        QVERIFY(card->acceptLogIn(quint8(login)));
    QTRY_COMPARE_WITH_TIMEOUT(boxes.texts, QStringList{"Warning: Send Debug Data Failure!\n" + why}, 10000);
    QVERIFY(Get<QPushButton>("Begin")->isEnabled());
}

// Names and IDs come from the network and may look like markup; both must appear letter for
// letter.
void TestcardTest::cardBoxShowsNetworkTextAsIs() {
    AddCard("<b>Z6</b>-0003", "<img src=x>Yard", QSize(64, 32), pc_, Address(3), settings_port_);
    Open();
    auto* box = Get<QComboBox>("ExistingDevice");
    QCOMPARE(box->count(), 3);
    QCOMPARE(box->itemText(0), QString("Hall"));
    // No name: the address.
    QCOMPARE(box->itemText(1), Address(2).toString());
    QCOMPARE(box->itemText(2), QString("<img src=x>Yard"));
    auto* id = Get<QLabel>("ID");
    QCOMPARE(id->text(), QString("ID:Z6-SIM-000001"));
    box->setCurrentIndex(2);
    QCOMPARE(id->text(), QString("ID:<b>Z6</b>-0003"));
    // text() returns the same string whatever the format, so the format is checked as well: a
    // QLabel left on automatic would draw the tags as bold type.
    QCOMPARE(id->textFormat(), Qt::PlainText);
}

void TestcardTest::emptyTableOnlySwapsButtons() {
    // Undoes the two AddCard() calls of init(). The cards still listen, so the command count at
    // the end would show a Begin that reached one.
    VSearchPools::Shutdown();
    Open();
    auto* begin = Get<QPushButton>("Begin");
    auto* stop = Get<QPushButton>("Stop");
    QCOMPARE(Get<QComboBox>("ExistingDevice")->count(), 0);
    QVERIFY(begin->isEnabled() && !stop->isEnabled());
    begin->click();
    QVERIFY(!begin->isEnabled() && stop->isEnabled());
    stop->click();
    QVERIFY(begin->isEnabled() && !stop->isEnabled());
    QCOMPARE(cards_[0]->commands() + cards_[1]->commands(), 0);
}

// In the real box, the refusal names the field.
void TestcardTest::typedOutOfRangeRefused_data() {
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("reason");
    QTest::newRow("space above") << "SpaceSp"
                                 << "4096"
                                 << "Space: 4096 is not allowed; enter a whole number from 4 to 1024.";
    QTest::newRow("level far above") << "GridRSp"
                                     << "99999999"
                                     << "Red: 99999999 is not allowed; enter a whole number from 0 to 255.";
    QTest::newRow("time below") << "TimeSp"
                                << "0"
                                << "Time: 0 is not allowed; enter a whole number from 1 to 100.";
}

void TestcardTest::typedOutOfRangeRefused() {
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, reason);
    // Removes the recorder set by init(), so that the refusal opens a real box for the watcher to
    // read.
    Vl::VDialogs::SetHandler(nullptr);
    BoxWatcher boxes;
    Open();
    auto* spin = Get<QSpinBox>(box.toLatin1().constData());
    const int before = spin->value();
    Step("type " + box + " " + typed);
    QTRY_COMPARE(boxes.texts, QStringList{"Warning: " + reason});
    QCOMPARE(spin->value(), before);
    // The text is checked apart from the value, as the field could still show what was typed after
    // the value was restored.
    QCOMPARE(spin->text(), QString::number(before));
}

void TestcardTest::relayOnlyCardNotTested() {
    BoxWatcher boxes;
    AddCard("Z6-SIM-000003", "Far", QSize(64, 32), QHostAddress(), QHostAddress(), 0);
    Open();
    Get<QComboBox>("ExistingDevice")->setCurrentIndex(2);
    Get<QPushButton>("Begin")->click();
    // Compared without a retry: the warning must already have appeared when click() returns.
    QCOMPARE(boxes.texts,
             QStringList{
                 "Warning: Reached only through the relay server: its screen cannot be tested from here."});
    QVERIFY(Get<QPushButton>("Begin")->isEnabled());
    QVERIFY(!Get<QPushButton>("Stop")->isEnabled());
    // Runs the event loop for a moment, so a command sent by mistake would have time to reach a
    // card and be counted.
    QTest::qWait(100);
    QCOMPARE(cards_[0]->commands() + cards_[1]->commands(), 0);
}

QTEST_MAIN(TestcardTest)
#include "tst_testcard.moc"
