// The brightness and time-correction dialogs against a scripted card: what
// they show of the card's file and clock, what OK writes and sends, and what
// they refuse. The PC runs in UTC+8 here, so local times and UTC differ.
#include "ctiming.h"
#include "dialogtestutil.h"
#include "tcplinktestutil.h"
#include "vappconfig.h"
#include "vbrightsetting.h"
#include "vcorefunctions.h"
#include "vdevicedirectory.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QDateTimeEdit>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTemporaryDir>
#include <QTest>
#include <QTimeEdit>
#include <QTimer>

#include <memory>

using namespace LinkTest;
using DialogTest::BoxWatcher;
using DialogTest::Find;

namespace {

// The scripted card in peer_ plays kCard. kOther fills a second place in the list, either as a
// relayed card or at an address where this test has nothing listening.
const QString kCard = QStringLiteral("Z6-0000000001");
const QString kOther = QStringLiteral("Z6-0000000002");

// Builds the bytes of a card's brightness file from attribute pairs with the program's own XML
// writer, so the rows below give only the values that matter. Attributes left out are missing from
// the file, which is how the rows test missing numbers.
QByteArray BrightFile(const QMap<QString, QString>& attributes) {
    Vl::VNode node(Vl::VLevel(1), 1);
    for (auto it = attributes.begin(); it != attributes.end(); ++it)
        node.SetAttribute(it.key(), it.value(), false);
    QByteArray xml;
    Vl::VXmlDataAccess().WriteNode(&node, xml);
    return xml;
}

// The text colour as "#rrggbb" in lower case, without the alpha part; the expected strings must be
// written the same way.
QString Colour(QLabel* label) { return label->palette().color(QPalette::WindowText).name(); }

}  // namespace

// Each test, and each data row, gets a new scripted card and a new hand-driven clock from init(),
// while directory_, host_ and the port stay for the whole run. A dialog logs in to peer_ with 8
// bytes, so the first request starts at offset 8. A wrapped request without payload takes 14
// bytes, and one with an 8-byte time takes 22; the sums such as 8 + 14 + 22 below come from these.
class SetupGuiTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void brightnessWithoutCards();
    void brightnessShowsCardFile_data();
    void brightnessShowsCardFile();
    void brightnessSendsAndReadsBack();
    void brightnessRefusals_data();
    void brightnessRefusals();
    void brightnessProjectMode();
    void brightnessFreshCard();
    void relayOnlyCard_data();
    void relayOnlyCard();
    void timeShowsAndTicks();
    void timeWithoutCards();
    void timeLateAnswerDropped();
    void timeCustomAdjustment();
    void timeCustomFollowsClock();

private:
    // Accepts the log-in on the card's last connection and waits for n
    // more bytes.
    bool Session(int n);
    // Answers a brightness-file request with file.
    bool AnswerFetch(const QByteArray& file);

    // Stands in for the program's folder through VL_APP_DIR, so the brightness file is written
    // here and goes away with the test object.
    QTemporaryDir app_;
    QWidget host_;
    VDeviceDirectory directory_;
    QHostAddress pc_, card_;
    quint16 port_ = 0;
    std::unique_ptr<ScriptedCard> peer_;
    // The time dialogs get this as a raw pointer, so a dialog must be gone before init() replaces
    // the clock for the next test.
    std::unique_ptr<Vl::VManualClock> clock_;
};

void SetupGuiTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    host_.setGeometry(100, 100, 800, 600);
    pc_ = Address(0);
    card_ = Address(1);
    // One port number serves the whole run. Both link settings are pointed at it, so whichever of
    // them a dialog uses, it reaches the scripted card.
    port_ = VlTest::freePort(card_);
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = port_;
    s.session_port = port_;
}

// The new card is constructed before reset() drops the old one, and both would want the same
// address and port. That works only because cleanup() has already emptied peer_.
void SetupGuiTest::init() {
    peer_.reset(new ScriptedCard(card_, port_));
    QVERIFY(peer_->listening());
    // 10:00 is local time, which is 02:00 UTC in the zone main() sets. The clock moves only by
    // Advance().
    clock_.reset(new Vl::VManualClock(QDateTime(QDate(2026, 3, 1), QTime(10, 0))));
}

// Dialogs and links go first, while the card they talk to still exists; then the card gives up its
// port. Shutting the pools down last drops the cards a test has added, so that timeWithoutCards()
// finds an empty list whatever ran before it.
void SetupGuiTest::cleanup() {
    CloseDialogsAndLinks();
    peer_.reset();
    VSearchPools::Shutdown();
}

// waitReceived() counts from the start of the connection, so the 8 bytes of the log-in are added
// to n. Without a log-in the wait is not tried.
bool SetupGuiTest::Session(int n) { return peer_->acceptLogIn() && peer_->waitReceived(8 + n); }

// Checks that the request is exactly message 24 before answering. The answer is not a wrapped
// message: it is the file's size as a 32-bit number and then the file itself, so the 5 bytes of
// "<Node" go out as 9.
bool SetupGuiTest::AnswerFetch(const QByteArray& file) {
    return Session(14) && peer_->received().mid(8) == Wrapped(Msg(24)) &&
           peer_->send(U32(file.size()) + file);
}

void SetupGuiTest::brightnessWithoutCards() {
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    QCOMPARE(Find<QComboBox>(dialog, "ExistingDevice")->count(), 0);
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), QString());
    QVERIFY(Find<QRadioButton>(dialog, "bs_default")->isChecked());
    QCOMPARE(Find<QSlider>(dialog, "bs_default_brightness")->value(), 100);
    QCOMPARE(Find<QLineEdit>(dialog, "bs_default_brightness_tips")->text(), QStringLiteral("100 %"));
    // Centred on the host: a dialog 400 wide would start at 100 + (800 - 400) / 2 = 300. The
    // division is in whole pixels, as the dialog's must be to match.
    QCOMPARE(dialog->pos(), QPoint(100 + (800 - dialog->width()) / 2, 100 + (600 - dialog->height()) / 2));
    // The dialog deletes itself when closed, which is why the tests hold dialogs in a QPointer and
    // may see it turn null.
    QVERIFY(dialog->testAttribute(Qt::WA_DeleteOnClose));
}

void SetupGuiTest::brightnessShowsCardFile_data() {
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<QString>("mode");  // the button checked afterwards
    QTest::addColumn<QList<int>>("use");
    QTest::addColumn<QList<int>>("sliders");  // default, 1, 2, 3
    QTest::addColumn<QStringList>("times");   // UTC, as the file holds them
    // Slot 3 has a time and a brightness but is switched off, so its values must still be shown
    // while its fields stay open to edits. In UTC+8 the three times appear as 15:00, 03:00 and
    // 20:00.
    QTest::newRow("custom, slot 3 off") << BrightFile({{"bs_setting", "bs_custom"},
                                                       {"bs_default_brightness", "50"},
                                                       {"bs_custom_time_1", "07:00:00"},
                                                       {"bs_custom_time_2", "19:00:00"},
                                                       {"bs_custom_time_3", "12:00:00"},
                                                       {"bs_custom_brightness_1", "30"},
                                                       {"bs_custom_brightness_2", "60"},
                                                       {"bs_custom_brightness_3", "90"},
                                                       {"bs_en_1", "1"},
                                                       {"bs_en_2", "1"},
                                                       {"bs_en_3", "0"}})
                                        << "bs_custom" << QList<int>{1, 1, 0} << QList<int>{50, 30, 60, 90}
                                        << QStringList{"07:00:00", "19:00:00", "12:00:00"};
    // An absent number does not leave the slider at its starting 100 but takes it to the lowest
    // value, 1. The empty list of times makes the test skip the comparison of times.
    QTest::newRow("only the mode: missing numbers clamp to 1")
        << BrightFile({{"bs_setting", "bs_default"}}) << "bs_default" << QList<int>{0, 0, 0}
        << QList<int>{1, 1, 1, 1} << QStringList();
    // The test clicks bs_automatic before the answer comes, so that button must still be checked
    // although the file names a mode without a button. The rest of the file is applied all the
    // same: the default slider goes to 40.
    QTest::newRow("unknown mode keeps the one chosen")
        << BrightFile({{"bs_setting", "bs_other"}, {"bs_default_brightness", "40"}}) << "bs_automatic"
        << QList<int>{0, 0, 0} << QList<int>{40, 1, 1, 1} << QStringList();
}

void SetupGuiTest::brightnessShowsCardFile() {
    QFETCH(QByteArray, file);
    QFETCH(QString, mode);
    QFETCH(QList<int>, use);
    QFETCH(QList<int>, sliders);
    QFETCH(QStringList, times);
    AddCard(kCard, pc_, card_, port_);
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), "ID: " + kCard);
    // Moves the choice away from bs_default, which a new dialog starts with. Otherwise the row
    // that expects bs_default would pass even if the file's mode were ignored.
    Find<QRadioButton>(dialog, "bs_automatic")->click();
    QVERIFY(AnswerFetch(file));
    // The slider starts at 100 and no row expects 100 here, so this wait cannot end before the
    // file has been applied. The checks after it can then compare at once.
    QTRY_COMPARE(Find<QSlider>(dialog, "bs_default_brightness")->value(), sliders[0]);
    QVERIFY(Find<QRadioButton>(dialog, mode.toLatin1().constData())->isChecked());
    // The dialog is not shown in this test, so isVisible() would be false in each row;
    // isVisibleTo() tells whether the widget would appear along with the dialog.
    QCOMPARE(Find<QWidget>(dialog, "bs_custom_widget")->isVisibleTo(dialog),
             mode == QLatin1String("bs_custom"));
    for (int i = 0; i < 3; ++i) {
        const QByteArray n = QByteArray::number(i + 1);
        auto* box = Find<QCheckBox>(dialog, "bs_en_" + n);
        auto* time = Find<QTimeEdit>(dialog, "bs_custom_time_" + n);
        auto* slider = Find<QSlider>(dialog, "bs_custom_brightness_" + n);
        QCOMPARE(box->isChecked(), use[i] != 0);
        // A slot in use is locked against edits.
        QCOMPARE(time->isEnabled(), use[i] == 0);
        QCOMPARE(slider->isEnabled(), use[i] == 0);
        QCOMPARE(slider->value(), sliders[i + 1]);
        if (!times.isEmpty())
            QCOMPARE(time->time(), Vl::UTC2Local(QTime::fromString(times[i], QStringLiteral("hh:mm:ss"))));
    }
    // An empty tip means the fetch ended well; a failed one leaves its message here.
    QCOMPARE(Find<QLabel>(dialog, "Tips")->text(), QString());
}

// Follows one choice all the way round: set in the dialog, written to the work folder, sent in
// blocks, and read back by a second dialog from the same bytes.
void SetupGuiTest::brightnessSendsAndReadsBack() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    QVERIFY(AnswerFetch("<Node"));  // no node: the controls stay
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Get Bright Failure!"));
    QCOMPARE(Colour(Find<QLabel>(dialog, "Tips")), QStringLiteral("#ff0000"));

    Find<QRadioButton>(dialog, "bs_custom")->click();
    // The slot is switched on before its time and brightness are set. Setters work on a disabled
    // widget too, so the order does not matter to the test even where a slot in use is locked.
    Find<QCheckBox>(dialog, "bs_en_2")->click();
    Find<QTimeEdit>(dialog, "bs_custom_time_2")->setTime(QTime(6, 30, 15));
    Find<QSlider>(dialog, "bs_custom_brightness_2")->setValue(42);
    Find<QSlider>(dialog, "bs_default_brightness")->setValue(77);
    Find<QPushButton>(dialog, "OK")->click();
    // Compared without waiting: the click itself must already have written the file and changed
    // the tip, before the card has answered anything.
    QCOMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Sending Bright..."));
    QCOMPARE(Colour(Find<QLabel>(dialog, "Tips")), QStringLiteral("#0000ff"));

    // The blocks carry the file written into the work folder, then the end.
    QFile written(Vl::VBrightSetting::FilePath());
    QVERIFY(written.open(QIODevice::ReadOnly));
    const QByteArray file = written.readAll();
    QByteArray blocks;
    // Each block is a zero byte and at most 249 bytes of the file; a single byte 1 marks the end.
    // A file of 500 bytes would go as 249, 249 and 2 bytes, followed by the end block.
    for (int i = 0; i < file.size(); i += 249)
        blocks += Wrapped(Msg(14, '\0' + file.mid(i, 249)));
    blocks += Wrapped(Msg(14, "\x01"));
    // The blocks come right after the log-in and the fetch request on the same connection, so
    // sending does not open a second session.
    QVERIFY(peer_->waitReceived(8 + 14 + blocks.size()));
    QCOMPARE(peer_->received().mid(8 + 14), blocks);
    // The answer carries the message number of the blocks and the 32-bit value 1, which the dialog
    // takes as success.
    QVERIFY(peer_->send(Msg(14, U32(1))));
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Set Bright Success!"));
    QVERIFY(dialog);  // device mode stays open

    // Read() hands over the node, so the unique_ptr has to delete it.
    std::unique_ptr<Vl::VNode> node(Vl::VXmlDataAccess().Read(written.fileName(), nullptr));
    QVERIFY(node);
    QCOMPARE(node->GetAttribute("bs_setting"), QStringLiteral("bs_custom"));
    // The file holds UTC: 06:30:15 typed in UTC+8 is stored as 22:30:15. The day is not kept, so
    // wrapping past midnight loses nothing.
    QCOMPARE(node->GetAttribute("bs_custom_time_2"), Vl::Local2UTC(QTime(6, 30, 15)).toString("hh:mm:ss"));
    QCOMPARE(node->GetAttribute("bs_en_2"), QStringLiteral("1"));
    QCOMPARE(node->GetAttribute("bs_en_1"), QStringLiteral("0"));

    // A dialog that reads the same file back shows the same choice.
    delete dialog;
    // The first session must be over and the second connection must have arrived before
    // AnswerFetch() runs. It works on the last connection, which would otherwise still be the old
    // one.
    QTRY_VERIFY(peer_->closed());
    QPointer<Vl::VBrightSetting> again = new Vl::VBrightSetting(&directory_, false, &host_);
    QTRY_COMPARE(peer_->connections(), 2);
    QVERIFY(AnswerFetch(file));
    QTRY_COMPARE(Find<QSlider>(again, "bs_custom_brightness_2")->value(), 42);
    QVERIFY(Find<QRadioButton>(again, "bs_custom")->isChecked());
    QCOMPARE(Find<QTimeEdit>(again, "bs_custom_time_2")->time(), QTime(6, 30, 15));
    QCOMPARE(Find<QSlider>(again, "bs_default_brightness")->value(), 77);
    QVERIFY(Find<QCheckBox>(again, "bs_en_2")->isChecked());
}

// In both rows OK must stop with a warning and send nothing; they differ in how far it gets before
// that.
void SetupGuiTest::brightnessRefusals_data() {
    QTest::addColumn<bool>("custom_without_slots");
    QTest::addColumn<QString>("warning");
    QTest::newRow("custom without a slot in use")
        << true << QStringLiteral("Warning: Please select one or more of the time!");
    QTest::newRow("file cannot be written")
        << false << QStringLiteral("Warning: The brightness file cannot be written!");
}

void SetupGuiTest::brightnessRefusals() {
    QFETCH(bool, custom_without_slots);
    QFETCH(QString, warning);
    // A file left by an earlier test would make the isFile() check below fail, and would also keep
    // mkpath() from making a folder of that name.
    QFile::remove(Vl::VBrightSetting::FilePath());
    // A folder where the file goes makes the write fail.
    if (!custom_without_slots)
        QVERIFY(QDir().mkpath(Vl::VBrightSetting::FilePath()));
    AddCard(kCard, pc_, card_, port_);
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    // Ends the fetch with a known failure, so that its message is in place before OK is pressed
    // and no late answer can change the tip afterwards.
    QVERIFY(AnswerFetch("<Node"));
    QTRY_VERIFY(!Find<QLabel>(dialog, "Tips")->text().isEmpty());
    if (custom_without_slots)
        Find<QRadioButton>(dialog, "bs_custom")->click();
    BoxWatcher boxes;
    Find<QPushButton>(dialog, "OK")->click();
    QCOMPARE(boxes.texts, QStringList{warning});
    QVERIFY(dialog);
    // Shows how far OK got. The check for a slot comes before the tip is touched, so the old
    // failure stays; a failed write is found later and leaves the tip empty.
    QCOMPARE(Find<QLabel>(dialog, "Tips")->text(),
             QString(custom_without_slots ? "Get Bright Failure!" : ""));
    QVERIFY(!QFileInfo(Vl::VBrightSetting::FilePath()).isFile());
    // Nothing went to the card after the fetch.
    QCoreApplication::processEvents();
    // 8 bytes of log-in and 14 of the fetch request, 22 in all. Events are processed first so that
    // anything wrongly queued would have had a chance to arrive.
    QCOMPARE(peer_->received().size(), 8 + 14);
    // Frees the path for later tests. QFile::remove() cannot take away a folder, so project mode
    // could not write its file if this one stayed.
    QDir(Vl::VBrightSetting::FilePath()).removeRecursively();
}

// In project mode the result is only the file: the dialog needs no card, closes on OK and deletes
// itself, and the scripted card sees no connection.
void SetupGuiTest::brightnessProjectMode() {
    QFile::remove(Vl::VBrightSetting::FilePath());
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, true, &host_);
    dialog->show();
    Find<QRadioButton>(dialog, "bs_automatic")->click();
    Find<QPushButton>(dialog, "OK")->click();
    QTRY_VERIFY(!dialog);
    std::unique_ptr<Vl::VNode> node(Vl::VXmlDataAccess().Read(Vl::VBrightSetting::FilePath(), nullptr));
    QVERIFY(node);
    QCOMPARE(node->GetAttribute("bs_setting"), QStringLiteral("bs_automatic"));
    QCOMPARE(node->GetAttribute("bs_default_brightness"), QStringLiteral("100"));
    QCOMPARE(peer_->connections(), 0);
}

// A card that was never given a brightness file answers two zero bytes (an
// empty file the same): it plays at 100 %, and the dialog shows that.
void SetupGuiTest::brightnessFreshCard() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<Vl::VBrightSetting> dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    // Moves the controls away from mode default and 100, so the checks below can tell that the
    // answer has set them back.
    Find<QRadioButton>(dialog, "bs_automatic")->click();
    Find<QSlider>(dialog, "bs_default_brightness")->setValue(20);
    QVERIFY(Session(14));
    // Two bytes are fewer than the 4 of a size, so the dialog must recognise this answer without
    // waiting for more.
    QVERIFY(peer_->send(QByteArray(2, '\0')));
    auto* tips = Find<QLabel>(dialog, "Tips");
    QTRY_COMPARE(tips->text(), QStringLiteral("No brightness set on the card yet: it uses 100 %."));
    QCOMPARE(Colour(tips), QStringLiteral("#0000ff"));
    QVERIFY(Find<QRadioButton>(dialog, "bs_default")->isChecked());
    QCOMPARE(Find<QSlider>(dialog, "bs_default_brightness")->value(), 100);
    for (const char* slot : {"bs_custom_brightness_1", "bs_custom_brightness_2", "bs_custom_brightness_3"})
        QCOMPARE(Find<QSlider>(dialog, slot)->value(), 100);
    QVERIFY(Find<QPushButton>(dialog, "OK")->isEnabled());
}

// The brightness and the clock travel on the card's own settings session,
// which the relay server does not carry: a relayed card is named with the
// reason and never asked; a card on the network beside it is.
void SetupGuiTest::relayOnlyCard_data() {
    QTest::addColumn<bool>("brightness");  // else the time correction
    QTest::addColumn<QString>("why");
    QTest::newRow("brightness")
        << true << "Reached only through the relay server: its brightness cannot be set from here.";
    QTest::newRow("time correction")
        << false << "Reached only through the relay server: its clock cannot be set from here.";
}

void SetupGuiTest::relayOnlyCard() {
    QFETCH(bool, brightness);
    QFETCH(QString, why);
    // Inserted before kCard, so the relayed card is at index 0 and is the one the dialog chooses
    // on opening. The version in the search answer is what marks it as relayed here.
    VSearchPools::GetInstance()->InsertToDeviceList(SearchAnswer(kOther, MultiplexVersion).constData());
    AddCard(kCard, pc_, card_, port_);
    QPointer<QDialog> dialog;
    if (brightness)
        dialog = new Vl::VBrightSetting(&directory_, false, &host_);
    else
        dialog = new CTiming(&directory_, &host_, clock_.get());
    auto* list = Find<QComboBox>(dialog, "ExistingDevice");
    QTRY_COMPARE(list->count(), 2);
    auto* tips = Find<QLabel>(dialog, "Tips");
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), "ID: " + kOther);
    QCOMPARE(tips->text(), why);
    QCOMPARE(Colour(tips), QStringLiteral("#ff0000"));
    QVERIFY(!Find<QPushButton>(dialog, "OK")->isEnabled());
    // Choosing the card on the network must undo the refusal: the request goes out and OK can be
    // pressed again.
    list->setCurrentIndex(1);
    QVERIFY(Session(14));
    QCOMPARE(peer_->received().mid(8), Wrapped(Msg(brightness ? 24 : 15)));
    QVERIFY(Find<QPushButton>(dialog, "OK")->isEnabled());
    // The one connection belongs to kCard; showing the relayed card did not open any.
    QCOMPARE(peer_->connections(), 1);
}

// Takes the clock dialog through a fetch, a tick and a correction on one session. The manual clock
// makes each expected time exact.
void SetupGuiTest::timeShowsAndTicks() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<CTiming> dialog = new CTiming(&directory_, &host_, clock_.get());
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Getting Time..."));
    QCOMPARE(Colour(Find<QLabel>(dialog, "Tips")), QStringLiteral("#ffffff"));
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), "ID: " + kCard);
    QVERIFY(Session(14));
    QCOMPARE(peer_->received().mid(8), Wrapped(Msg(15)));
    const QDateTime card_time(QDate(2024, 5, 6), QTime(7, 8, 9));
    QByteArray ms(8, '\0');
    // A time travels as milliseconds since 1970 in UTC, in 8 bytes with the lowest first. 07:08:09
    // local is therefore sent as 23:08:09 UTC of the day before, and must be shown as 07:08:09
    // again.
    qToLittleEndian(card_time.toMSecsSinceEpoch(), ms.data());
    QVERIFY(peer_->send(Msg(15, ms)));
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Get Success!"));
    QCOMPARE(Find<QDateTimeEdit>(dialog, "DeviceTime")->dateTime(), card_time);
    clock_->Advance(1000);
    // The card is not asked again: the dialog carries its time forward by what the PC's clock has
    // moved, here one second.
    QCOMPARE(Find<QDateTimeEdit>(dialog, "DeviceTime")->dateTime(), card_time.addSecs(1));
    QCOMPARE(Find<QDateTimeEdit>(dialog, "ComputerTime")->dateTime(), clock_->Now());

    // Synchronize Directly sends the PC's time.
    Find<QPushButton>(dialog, "OK")->click();
    QByteArray now(8, '\0');
    qToLittleEndian(clock_->Now().toMSecsSinceEpoch(), now.data());
    QVERIFY(peer_->waitReceived(8 + 14 + 22));
    QCOMPARE(peer_->received().mid(8 + 14), Wrapped(Msg(12, now)));
    // A message 12 without payload is the card's confirmation. After it the dialog shows the card
    // at the PC's time, 10:00:01 at this point.
    QVERIFY(peer_->send(Msg(12)));
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Time Correct Success!"));
    QCOMPARE(Find<QDateTimeEdit>(dialog, "DeviceTime")->dateTime(), clock_->Now());
}

void SetupGuiTest::timeWithoutCards() {
    QPointer<CTiming> dialog = new CTiming(&directory_, &host_, clock_.get());
    // With no card there is nothing to correct, but the PC's clock still ticks, and the choice
    // between the two modes still opens and locks the field for the time.
    QTRY_VERIFY(!Find<QPushButton>(dialog, "OK")->isEnabled());
    QCOMPARE(Find<QLabel>(dialog, "Tips")->text(), QString());
    clock_->Advance(3000);
    QCOMPARE(Find<QDateTimeEdit>(dialog, "ComputerTime")->dateTime(), clock_->Now());
    QVERIFY(!Find<QDateTimeEdit>(dialog, "SettingTime")->isEnabled());
    Find<QRadioButton>(dialog, "ManuallyAdjust")->click();
    QVERIFY(Find<QDateTimeEdit>(dialog, "SettingTime")->isEnabled());
    Find<QRadioButton>(dialog, "AccessSystem")->click();
    QVERIFY(!Find<QDateTimeEdit>(dialog, "SettingTime")->isEnabled());
}

void SetupGuiTest::timeLateAnswerDropped() {
    AddCard(kCard, pc_, card_, port_);
    // Nothing in this test listens at Address(2), so no answer from the second card can change
    // what is shown while the stale one is tried.
    AddCard(kOther, pc_, Address(2), port_);
    QPointer<CTiming> dialog = new CTiming(&directory_, &host_, clock_.get());
    auto* list = Find<QComboBox>(dialog, "ExistingDevice");
    QTRY_COMPARE(list->count(), 2);
    list->setCurrentIndex(1);
    // Taken after the switch to the second card, so the comparison shows that the call below
    // changes nothing.
    const QDateTime shown = Find<QDateTimeEdit>(dialog, "DeviceTime")->dateTime();
    // The first card's answer, queued before the choice changed.
    dialog->GetTime(kCard, QDateTime(QDate(2001, 1, 1), QTime(1, 1)));
    QCOMPARE(Find<QDateTimeEdit>(dialog, "DeviceTime")->dateTime(), shown);
    QCOMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Getting Time..."));
}

void SetupGuiTest::timeCustomAdjustment() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<CTiming> dialog = new CTiming(&directory_, &host_, clock_.get());
    QVERIFY(Session(14));
    // The number is right but the 8 bytes of the time are missing, which the dialog reports as the
    // card's refusal.
    QVERIFY(peer_->send(Msg(15)));  // a short answer
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(),
                 QStringLiteral("Get Time Failure! The card answered that it could not do it."));
    // The failure closed the session: OK opens a new one.
    QTRY_VERIFY(peer_->closed());
    Find<QRadioButton>(dialog, "ManuallyAdjust")->click();
    Find<QDateTimeEdit>(dialog, "SettingTime")->setDateTime(QDateTime(QDate(2015, 1, 1), QTime(8, 0)));
    Find<QPushButton>(dialog, "OK")->click();
    QVERIFY(peer_->acceptLogIn(1, 1));
    // On the second connection no time is asked for: the correction follows the log-in directly,
    // hence 8 + 22 without the 14 of a request.
    QVERIFY(peer_->waitReceived(8 + 22, 1));
    QByteArray instant(8, '\0');
    // Written out as a number rather than computed, so that a wrong conversion in the dialog
    // cannot be matched by the same one here. 08:00 typed in UTC+8 is midnight UTC.
    qToLittleEndian(qint64(1420070400000), instant.data());  // 2015-01-01 00:00:00 UTC
    QCOMPARE(peer_->received(1).mid(8), Wrapped(Msg(12, instant)));
    // Message 15 answers a request for the time, not a correction. The dialog must reject an
    // answer with the wrong number instead of taking it as success.
    QVERIFY(peer_->send(Msg(15), 1));
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(),
                 QStringLiteral("Time Correct Failure! The card's answer was not understood."));
    QCOMPARE(Colour(Find<QLabel>(dialog, "Tips")), QStringLiteral("#ff0000"));
}

void SetupGuiTest::timeCustomFollowsClock() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<CTiming> dialog = new CTiming(&directory_, &host_, clock_.get());
    QVERIFY(Session(14));
    // Eight zero bytes are a full answer, the first instant of 1970, and count as a valid time.
    // Only a missing payload is a failure.
    QVERIFY(peer_->send(Msg(15, QByteArray(8, '\0'))));
    QTRY_COMPARE(Find<QLabel>(dialog, "Tips")->text(), QStringLiteral("Get Success!"));
    Find<QRadioButton>(dialog, "ManuallyAdjust")->click();
    auto* setting = Find<QDateTimeEdit>(dialog, "SettingTime");
    // Left alone, the time to set is the PC's time when OK is pressed.
    clock_->Advance(35000);
    QCOMPARE(setting->dateTime().toSecsSinceEpoch(), clock_->Now().toSecsSinceEpoch());
    // Takes the clock to 10:00:35.400, off the whole second. The instant sent must include the 400
    // ms, so it has to be the time at the press and not one cut to seconds.
    clock_->Advance(400);
    Find<QPushButton>(dialog, "OK")->click();
    QVERIFY(peer_->waitReceived(8 + 14 + 22));
    QByteArray now(8, '\0');
    qToLittleEndian(clock_->Now().toMSecsSinceEpoch(), now.data());
    QCOMPARE(peer_->received().mid(8 + 14), Wrapped(Msg(12, now)));
    // Once edited, the field is the user's: the tick leaves it.
    const QDateTime typed(QDate(2026, 3, 1), QTime(9, 30));
    // The PC's clock is at 10:00:35 here, so a tick that still wrote to the field would replace
    // 09:30 and be noticed.
    setting->setDateTime(typed);
    clock_->Advance(5000);
    QCOMPARE(setting->dateTime(), typed);
}

int main(int argc, char** argv) {
    // A PC east of UTC: local times and the instants sent differ.
    qputenv("TZ", "Asia/Shanghai");
    QApplication app(argc, argv);
    // The test object has a QWidget as a member, so it must be created after the QApplication and
    // destroyed before it; the order of the two declarations sees to both.
    SetupGuiTest test;
    return QTest::qExec(&test, argc, argv);
}

#include "tst_setupgui.moc"
