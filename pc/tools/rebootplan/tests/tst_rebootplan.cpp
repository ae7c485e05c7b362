// The reboot plan dialog: the zone table, the record its form writes and how
// it repairs what it reads, and the dialog against a scripted card.
#include "dialogtestutil.h"
#include "formoutline.h"
#include "rebootplancases.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"
#include "vnetsetting.h"
#include "vrebootplan.h"
#include "widgetfit.h"

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QScreen>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStackedWidget>
#include <QTabWidget>
#include <QTest>
#include <QTimeEdit>
#include <QTimeZone>

#include <memory>

using namespace LinkTest;
using Vl::Wire::VRebootSession;

namespace {

const QString kCard = QStringLiteral("Z6-0000000001");

template <typename W>
W* Find(QWidget* dialog, const char* name) {
    return dialog->findChild<W*>(QLatin1String(name));
}

QByteArray Bytes(const VRebootSession& s) {
    const auto b = s.Encode();
    return QByteArray(reinterpret_cast<const char*>(b.data()), int(b.size()));
}

VRebootSession Plan(const QByteArray& bytes) {
    VRebootSession s;
    VRebootSession::Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()), &s);
    return s;
}

// The weekday boxes, Monday first.
QList<bool> Weekdays(QWidget* dialog) {
    QList<bool> out;
    for (const char* name : {"Mon", "Tues", "Wednes", "Thurs", "Fri", "Satur", "Sun"})
        out << Find<QCheckBox>(dialog, name)->isChecked();
    return out;
}

}  // namespace

class RebootplanTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();

    void zoneCorrection_data();
    void zoneCorrection();
    void startingRow_data();
    void startingRow();
    void kathmanduRecord();
    void formWritesWhatTheCardCounts_data();
    void formWritesWhatTheCardCounts();
    void repair_data();
    void repair();
    void readBackSizes();
    void busyLineCycles();
    void placeholderRowAsksNothing();
    void readBackAndSet();
    void typedDays_data();
    void typedDays();
    void refusalHoldsTheForm_data();
    void refusalHoldsTheForm();
    void failureKeepsRowAndForm();
    void failedReadBackSendsNothing();
    void relayOnlyCard();
    void formOutline();
    void planFits();

private:
    VRebootplan* Open() {
        auto* d = new VRebootplan(&directory_, &host_);
        d->show();
        return d;
    }
    // Accepts the log-in of the card's last connection and waits for the
    // request of n bytes behind it.
    bool Request(const QByteArray& expected) {
        return peer_->acceptLogIn() && peer_->waitReceived(8 + expected.size()) &&
               peer_->received().mid(8) == expected;
    }
    // The dialog, active, on a card whose stored plan (*stored) restarts
    // every 2 days, read back, with the Number of Days tab shown.
    bool OpenOnDays(QPointer<VRebootplan>* d, VRebootSession* stored) {
        AddCard(kCard, pc_, card_, port_);
        *d = Open();
        if (!QTest::qWaitForWindowActive(*d) || !Request(Wrapped(Msg(27))))
            return false;
        *stored = VlTest::CardPlan();
        stored->day_interval = 2;
        if (!peer_->send(Msg(27, Bytes(*stored))))
            return false;
        auto* info = Find<QLabel>(*d, "Info");
        if (!QTest::qWaitFor([info] { return info->text() == QStringLiteral("Readback Success!"); }))
            return false;
        Find<QTabWidget>(*d, "Timing")->setCurrentIndex(1);
        return true;
    }

    QWidget host_;
    VDeviceDirectory directory_;
    QHostAddress pc_, card_;
    quint16 port_ = 0;
    std::unique_ptr<ScriptedCard> peer_;
};

void RebootplanTest::initTestCase() {
    qputenv("TZ", "UTC");
    host_.setGeometry(100, 100, 800, 600);
    pc_ = Address(0);
    card_ = Address(1);
    port_ = VlTest::freePort(card_);
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = port_;
    s.session_port = port_;
}

void RebootplanTest::init() {
    peer_.reset(new ScriptedCard(card_, port_));
    QVERIFY(peer_->listening());
}

void RebootplanTest::cleanup() {
    CloseDialogsAndLinks();
    peer_.reset();
    VSearchPools::Shutdown();
}

void RebootplanTest::zoneCorrection_data() {
    QTest::addColumn<int>("row");
    QTest::addColumn<int>("minutes");
    QTest::newRow("first row") << 0 << -720;
    QTest::newRow("Caracas") << 17 << -270;
    QTest::newRow("Newfoundland") << 23 << -210;
    QTest::newRow("UTC-00:00") << 33 << 0;
    QTest::newRow("plain UTC") << 35 << 0;
    QTest::newRow("Kathmandu") << 67 << 345;
    QTest::newRow("Beijing") << 74 << 480;
    QTest::newRow("last row") << 94 << 780;
    QTest::newRow("below the table") << -1 << 0;
    QTest::newRow("beyond the table") << 95 << 0;
}

void RebootplanTest::zoneCorrection() {
    QFETCH(int, row);
    QFETCH(int, minutes);
    QCOMPARE(int(VRebootplan::GetTimeZoneCorrection(row)), minutes);
}

// The standard offset picks the row, daylight saving does not.
void RebootplanTest::startingRow_data() {
    QTest::addColumn<QByteArray>("zone");
    QTest::addColumn<int>("row");
    QTest::newRow("Asia/Shanghai") << QByteArray("Asia/Shanghai") << 74;
    QTest::newRow("UTC") << QByteArray("UTC") << 33;
    QTest::newRow("Pacific/Marquesas: no such row") << QByteArray("Pacific/Marquesas") << 0;
    QTest::newRow("Asia/Kathmandu") << QByteArray("Asia/Kathmandu") << 67;
    QTest::newRow("Europe/Berlin in summer") << QByteArray("Europe/Berlin") << 36;
}

void RebootplanTest::startingRow() {
    QFETCH(QByteArray, zone);
    QFETCH(int, row);
    const QTimeZone tz(zone);
    QVERIFY(tz.isValid());
    const QDateTime summer(QDate(2026, 7, 1), QTime(12, 0), Qt::UTC);
    QCOMPARE(VRebootplan::GetFirstMatchTimeZone(VRebootplan::ZoneText(tz.standardTimeOffset(summer))), row);
}

void RebootplanTest::kathmanduRecord() {
    QPointer<VRebootplan> d = Open();
    Find<QCheckBox>(d, "TimingEnable")->click();
    Find<QComboBox>(d, "TimeZoneValue")->setCurrentIndex(67);
    Find<QTimeEdit>(d, "TimeValue")->setTime(QTime(3, 4, 5));
    Find<QComboBox>(d, "PloyList")->setCurrentIndex(1);
    Find<QCheckBox>(d, "Mon")->setChecked(true);
    Find<QCheckBox>(d, "Sun")->setChecked(true);
    VRebootSession s;
    d->UIToMemory(&s);
    QCOMPARE(Bytes(s).toHex(' '),
             QByteArray("01 43 00 59 01 03 04 05 00 01 00 00 00 01 00 00 00 82 00 00 00"));
    // The plan kind followed the list: the Ploy tab on its weekday page.
    QCOMPARE(Find<QTabWidget>(d, "Timing")->currentIndex(), 1);
    QVERIFY(Find<QRadioButton>(d, "WeekPloy")->isChecked());
    QCOMPARE(Find<QStackedWidget>(d, "PloyTab")->currentIndex(), 1);
}

// Each plan of the card's delay table goes through the form and comes out
// as the same record, so the card counts what the user entered.
void RebootplanTest::formWritesWhatTheCardCounts_data() {
    QTest::addColumn<QByteArray>("plan");
    for (const VlTest::RebootPlanCase& c : VlTest::kRebootPlanCases) {
        VRebootSession s = VlTest::RebootPlanOf(c);
        // Only what the form can hold: a zone of its table, a time of day,
        // a type, an interval and weekdays in range.
        if (c.type > 1 || c.interval < 1 || c.interval > 62 || c.mask > 254 || (c.mask & 1) || c.hour > 23)
            continue;
        bool found = false;
        for (int row = 0; row < VRebootplan::kZoneRows && !found; ++row) {
            if (VRebootplan::GetTimeZoneCorrection(row) == c.zoneOffset) {
                s.zone_index = uint16_t(row);
                found = true;
            }
        }
        if (found)
            QTest::newRow(c.name) << Bytes(s);
    }
}

void RebootplanTest::formWritesWhatTheCardCounts() {
    QFETCH(QByteArray, plan);
    QPointer<VRebootplan> d = Open();
    VRebootSession shown = Plan(plan);
    d->MemoryToUI(&shown);
    VRebootSession written;
    d->UIToMemory(&written);
    QCOMPARE(Bytes(written).toHex(' '), plan.toHex(' '));
}

void RebootplanTest::repair_data() {
    QTest::addColumn<QByteArray>("plan");
    QTest::addColumn<int>("zoneRow");
    QTest::addColumn<int>("ployRow");
    QTest::addColumn<int>("days");
    QTest::addColumn<QList<bool>>("weekdays");
    VRebootSession base;
    base.enable = 1;
    base.zone_index = 74;
    base.day_interval = 5;
    base.week_mask = 0x06;
    const QList<bool> monTue{true, true, false, false, false, false, false};
    const QList<bool> none{false, false, false, false, false, false, false};
    VRebootSession s = base;
    QTest::newRow("as read") << Bytes(s) << 74 << 0 << 5 << monTue;
    s = base;
    s.day_interval = 0;
    QTest::newRow("interval 0 shows 1") << Bytes(s) << 74 << 0 << 1 << monTue;
    s.day_interval = 63;
    QTest::newRow("interval 63 becomes 1") << Bytes(s) << 74 << 0 << 1 << monTue;
    s = base;
    s.week_mask = 256;
    QTest::newRow("mask 256 becomes 0") << Bytes(s) << 74 << 0 << 5 << none;
    s = base;
    s.plan_type = 7;
    QTest::newRow("type 7 becomes 0") << Bytes(s) << 74 << 0 << 5 << monTue;
    s.plan_type = 1;
    QTest::newRow("type 1") << Bytes(s) << 74 << 1 << 5 << monTue;
    s = base;
    s.zone_index = 95;
    QTest::newRow("zone beyond the table: the PC's own") << Bytes(s) << 33 << 0 << 5 << monTue;
}

void RebootplanTest::repair() {
    QFETCH(QByteArray, plan);
    QFETCH(int, zoneRow);
    QFETCH(int, ployRow);
    QFETCH(int, days);
    QFETCH(QList<bool>, weekdays);
    QPointer<VRebootplan> d = Open();
    VRebootSession s = Plan(plan);
    d->MemoryToUI(&s);
    QCOMPARE(Find<QComboBox>(d, "TimeZoneValue")->currentIndex(), zoneRow);
    QCOMPARE(Find<QComboBox>(d, "PloyList")->currentIndex(), ployRow);
    QCOMPARE(Find<QSpinBox>(d, "DayValue")->value(), days);
    QCOMPARE(Weekdays(d), weekdays);
    QCOMPARE(Find<QLabel>(d, "DayPloyInfo")->text(), QStringLiteral("Restart Once Every %1 Days").arg(days));
}

// Only a whole record is taken; anything else leaves the target as it was.
void RebootplanTest::readBackSizes() {
    VNetSetting net(&directory_);
    VRebootSession target;
    target.hour = 7;
    QSignalSpy plans(&net, &VNetSetting::RebootPloy);
    net.GetRebootPloy(&target);  // no card has an empty id: the link fails
    VRebootSession sent;
    sent.enable = 1;
    sent.hour = 9;
    net.GetPloyBack(Bytes(sent).left(20));
    net.GetPloyBack(Bytes(sent) + '\0');
    QCOMPARE(plans.count(), 0);
    QCOMPARE(int(target.hour), 7);
    net.GetPloyBack(Bytes(sent));
    QCOMPARE(plans.count(), 1);
    QCOMPARE(Bytes(target), Bytes(sent));
}

void RebootplanTest::busyLineCycles() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<VRebootplan> d = Open();
    auto* info = Find<QLabel>(d, "Info");
    QCOMPARE(info->text(), QStringLiteral("Is Being Read Back "));
    // The step counter is shared by every dialog: start wherever it stands.
    const QString base = QStringLiteral("Is Being Read Back  ");
    int last = -1;
    for (int i = 0; i < 4; ++i) {
        QVERIFY(QMetaObject::invokeMethod(d, "Loading"));
        const QString text = info->text();
        QVERIFY2(text.startsWith(base), qPrintable(text));
        const int pieces = text.mid(base.size()).count(QLatin1Char('.'));
        QCOMPARE(text.mid(base.size()), QStringLiteral(" .").repeated(pieces));
        QVERIFY(pieces >= 1 && pieces <= 3);
        if (last > 0)
            QCOMPARE(pieces, last % 3 + 1);
        last = pieces;
    }
    QVERIFY(!Find<QTabWidget>(d, "Timing")->isEnabled());
    QVERIFY(!Find<QPushButton>(d, "OK")->isEnabled());
}

// Without a card the placeholder is the only row: nothing is asked, nothing
// is sent, and no failure sends the dialog round in a loop.
void RebootplanTest::placeholderRowAsksNothing() {
    QPointer<VRebootplan> d = Open();
    QSignalSpy results(d->net_setting(), qOverload<bool, QString>(&VNetSetting::Result));
    QCOMPARE(Find<QComboBox>(d, "DevNameValue")->count(), 1);
    QVERIFY(!Find<QPushButton>(d, "OK")->isEnabled());
    QMetaObject::invokeMethod(d, "OKClicked");
    QVERIFY(!d->net_setting()->link());
    QCOMPARE(results.count(), 0);
    QCOMPARE(Find<QLabel>(d, "Info")->text(), QString());
}

// A card without a plan: defaults and the success text; then the plan set
// and the record the card receives.
void RebootplanTest::readBackAndSet() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<VRebootplan> d = Open();
    QCOMPARE(Find<QLineEdit>(d, "DevIDValue")->text(), kCard);
    QVERIFY(Request(Wrapped(Msg(27))));
    QVERIFY(peer_->send(Msg(27, QByteArray(21, '\0'))));
    auto* info = Find<QLabel>(d, "Info");
    QTRY_COMPARE(info->text(), QStringLiteral("Readback Success!"));
    QVERIFY(!Find<QCheckBox>(d, "TimingEnable")->isChecked());
    QCOMPARE(Find<QComboBox>(d, "TimeZoneValue")->currentIndex(), 33);
    QCOMPARE(Find<QTimeEdit>(d, "TimeValue")->time(), QTime(0, 0));
    QCOMPARE(Find<QSpinBox>(d, "DayValue")->value(), 1);
    QVERIFY(!Find<QWidget>(d, "TimingArea")->isVisibleTo(d));

    Find<QCheckBox>(d, "TimingEnable")->click();
    QVERIFY(Find<QWidget>(d, "TimingArea")->isVisibleTo(d));
    Find<QTimeEdit>(d, "TimeValue")->setTime(QTime(3, 0));
    Find<QSpinBox>(d, "DayValue")->setValue(5);
    QCOMPARE(Find<QLabel>(d, "DayPloyInfo")->text(), QStringLiteral("Restart Once Every 5 Days"));
    Find<QPushButton>(d, "OK")->click();
    QCOMPARE(info->text(), QStringLiteral("Sending setup information "));
    VRebootSession expected;
    expected.enable = 1;
    expected.zone_index = 33;
    expected.hour = 3;
    expected.day_interval = 5;
    const QByteArray request = Wrapped(Msg(28, Bytes(expected) + QByteArray(4, '\0')));
    QVERIFY(peer_->waitReceived(8 + Wrapped(Msg(27)).size() + request.size()));
    QCOMPARE(peer_->received().right(request.size()).toHex(' '), request.toHex(' '));
    QVERIFY(peer_->send(Msg(28)));
    QTRY_COMPARE(info->text(), QStringLiteral("Successfully Set!"));
    QVERIFY(Find<QPushButton>(d, "OK")->isEnabled());
}

// Days typed into the plan, with the real refusal: what OK sends is the
// number the box shows, never one cut from what was typed. A refusal on
// OK sends nothing; OK again sends the plan as shown.
void RebootplanTest::typedDays_data() {
    QTest::addColumn<QString>("typed");
    QTest::addColumn<bool>("press_return");
    QTest::addColumn<QString>("said");
    QTest::addColumn<int>("clicks");  // on OK until the plan goes
    QTest::addColumn<int>("sent");
    const QString range = "; enter a whole number from 1 to 62.";
    // It became 9, and the card got 9.
    QTest::newRow("99, OK") << "99" << false << "Warning: Number of Days: 99 is not allowed" + range << 2
                            << 2;
    QTest::newRow("99, Return, OK") << "99" << true << "Warning: Number of Days: 99 is not allowed" + range
                                    << 1 << 2;
    QTest::newRow("0, Return, OK") << "0" << true << "Warning: Number of Days: 0 is not allowed" + range << 1
                                   << 2;
    QTest::newRow("12, OK") << "12" << false << "" << 1 << 12;
    // Return takes the number; it presses no button (Refresh lost it).
    QTest::newRow("12, Return, OK") << "12" << true << "" << 1 << 12;
}

void RebootplanTest::typedDays() {
    QFETCH(QString, typed);
    QFETCH(bool, press_return);
    QFETCH(QString, said);
    QFETCH(int, clicks);
    QFETCH(int, sent);
    QPointer<VRebootplan> d;
    VRebootSession stored;
    QVERIFY(OpenOnDays(&d, &stored));
    auto* days = Find<QSpinBox>(d, "DayValue");
    QVERIFY(days->isVisible());
    DialogTest::BoxWatcher boxes;
    days->setFocus();
    days->selectAll();
    QTest::keyClicks(days, typed);
    if (press_return)
        QTest::keyClick(days, Qt::Key_Return);
    const int before = peer_->received().size();
    for (int i = 0; i < clicks; ++i) {
        Find<QPushButton>(d, "OK")->click();
        QTRY_VERIFY(!QApplication::activeModalWidget());
    }
    QTRY_COMPARE(boxes.texts, said.isEmpty() ? QStringList() : QStringList{said});
    QCOMPARE(days->text(), QString::number(sent));

    stored.day_interval = uint32_t(sent);
    const QByteArray request = Wrapped(Msg(28, Bytes(stored) + QByteArray(4, '\0')));
    QVERIFY(peer_->waitReceived(before + request.size()));
    QCOMPARE(peer_->received().mid(before).toHex(' '), request.toHex(' '));
}

// 99 days refused with the real box: it stands beside the field, inside the
// screen, and while it is up the form takes nothing, so a click on the field
// or on OK (through the window system, as the user's) sends nothing; once
// it is closed by its key, OK sends the plan as shown.
void RebootplanTest::refusalHoldsTheForm_data() {
    QTest::addColumn<bool>("by_return");  // else by a click on OK
    QTest::newRow("refused on Return") << true;
    QTest::newRow("refused on OK") << false;
}

void RebootplanTest::refusalHoldsTheForm() {
    QFETCH(bool, by_return);
    QPointer<VRebootplan> d;
    VRebootSession stored;
    QVERIFY(OpenOnDays(&d, &stored));
    auto* info = Find<QLabel>(d, "Info");
    auto* days = Find<QSpinBox>(d, "DayValue");
    auto* ok = Find<QPushButton>(d, "OK");
    QWindow* form = d->windowHandle();
    auto click = [form, d](QWidget* w) {
        QTest::mouseClick(form, Qt::LeftButton, Qt::NoModifier, w->mapTo(d, w->rect().center()));
    };
    const int before = peer_->received().size();

    days->setFocus();
    days->selectAll();
    QTest::keyClicks(days, "99");
    if (by_return)
        QTest::keyClick(days, Qt::Key_Return);
    else
        click(ok);
    QPointer<QMessageBox> box;
    QTRY_VERIFY((box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())));
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->text(),
             QStringLiteral("Number of Days: 99 is not allowed; enter a whole number from 1 to 62."));
    QCOMPARE(days->text(), QStringLiteral("2"));
    const QRect field(days->mapToGlobal(QPoint(0, 0)), days->size());
    QVERIFY2(!box->frameGeometry().intersects(field),
             qPrintable(QStringLiteral("box %1,%2 %3x%4 over the field %5,%6 %7x%8")
                            .arg(box->frameGeometry().x())
                            .arg(box->frameGeometry().y())
                            .arg(box->frameGeometry().width())
                            .arg(box->frameGeometry().height())
                            .arg(field.x())
                            .arg(field.y())
                            .arg(field.width())
                            .arg(field.height())));
    QVERIFY(days->screen()->availableGeometry().contains(box->frameGeometry()));

    // The form holds still behind the box.
    click(days);
    click(ok);
    QTest::keyClick(form, Qt::Key_Return);
    QCOMPARE(info->text(), QStringLiteral("Readback Success!"));
    QVERIFY(box);
    // Where no window manager steps in, the click made the form the active
    // window; the keys still go to the box, and its Return closes it.
    d->activateWindow();
    QTRY_VERIFY(box && QGuiApplication::focusWindow() == box->windowHandle());
    QTest::keyClick(box.data(), Qt::Key_Return);
    QTRY_VERIFY(box.isNull() && !QApplication::activeModalWidget());
    QCOMPARE(info->text(), QStringLiteral("Readback Success!"));
    QCOMPARE(peer_->received().size(), before);

    // Closed, the form goes on: OK sends the plan shown, and only that.
    click(ok);
    const QByteArray request = Wrapped(Msg(28, Bytes(stored) + QByteArray(4, '\0')));
    QVERIFY(peer_->waitReceived(before + request.size()));
    QCOMPARE(peer_->received().mid(before).toHex(' '), request.toHex(' '));
}

// A failed set keeps the card and the plan entered, and says so in red.
void RebootplanTest::failureKeepsRowAndForm() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<VRebootplan> d = Open();
    QVERIFY(Request(Wrapped(Msg(27))));
    VRebootSession stored;
    stored.enable = 1;
    stored.zone_index = 74;
    stored.zone_offset = 480;
    stored.hour = 4;
    stored.day_interval = 2;
    QVERIFY(peer_->send(Msg(27, Bytes(stored))));
    auto* info = Find<QLabel>(d, "Info");
    QTRY_COMPARE(info->text(), QStringLiteral("Readback Success!"));
    Find<QTimeEdit>(d, "TimeValue")->setTime(QTime(5, 30));
    Find<QPushButton>(d, "OK")->click();
    const int before = peer_->received().size();
    QVERIFY(peer_->waitReceived(before + 1));
    QVERIFY(peer_->send(Msg(17, U32(0))));  // not the answer to a set
    QTRY_COMPARE(info->text(), QStringLiteral("Set Failed! The card's answer was not understood."));
    QVERIFY(info->styleSheet().contains(QLatin1String("255, 0, 0")));
    QCOMPARE(Find<QComboBox>(d, "DevNameValue")->currentIndex(), 1);
    QCOMPARE(Find<QTimeEdit>(d, "TimeValue")->time(), QTime(5, 30));
    QCOMPARE(Find<QComboBox>(d, "TimeZoneValue")->currentIndex(), 74);
    QVERIFY(Find<QPushButton>(d, "OK")->isEnabled());
    // Nothing more is asked on its own: no request, no further result.
    QSignalSpy results(d->net_setting(), qOverload<bool, QString>(&VNetSetting::Result));
    QVERIFY(!results.wait(500));
}

// A card that does not answer the read-back leaves the form at the
// defaults; OK must not send them over the card's plan (enable 0 would
// switch it off). The dialog goes back to the placeholder with OK off, and
// the card is asked again when chosen again.
void RebootplanTest::failedReadBackSendsNothing() {
    AddCard(kCard, pc_, card_, port_);
    QPointer<VRebootplan> d = Open();
    QVERIFY(Request(Wrapped(Msg(27))));
    QVERIFY(peer_->send(Msg(17, U32(0))));  // not the answer to a read-back
    auto* info = Find<QLabel>(d, "Info");
    QTRY_COMPARE(info->text(), QStringLiteral("Readback Failed! The card's answer was not understood."));
    QVERIFY(info->styleSheet().contains(QLatin1String("255, 0, 0")));
    auto* devices = Find<QComboBox>(d, "DevNameValue");
    QCOMPARE(devices->currentIndex(), 0);
    QCOMPARE(Find<QLineEdit>(d, "DevIDValue")->text(), QStringLiteral(" "));
    auto* ok = Find<QPushButton>(d, "OK");
    QVERIFY(!ok->isEnabled());
    const int connections = peer_->connections();
    const QByteArray sent = peer_->received();
    QMetaObject::invokeMethod(d, "OKClicked");
    QTest::qWait(200);
    QCOMPARE(peer_->connections(), connections);
    QCOMPARE(peer_->received(), sent);

    // Chosen again, the card answers with its plan: that is what OK sends.
    devices->setCurrentIndex(1);
    QVERIFY(VlTest::waitUntil([&] { return peer_->connections() > connections; }));
    QVERIFY(Request(Wrapped(Msg(27))));
    QVERIFY(peer_->send(Msg(27, VlTest::CardPlanBytes())));
    QTRY_COMPARE(info->text(), QStringLiteral("Readback Success!"));
    QVERIFY(ok->isEnabled());
    const int before = peer_->received().size();
    ok->click();
    const QByteArray request = Wrapped(Msg(28, VlTest::CardPlanBytes() + QByteArray(4, '\0')));
    QVERIFY(peer_->waitReceived(before + request.size()));
    QCOMPARE(peer_->received().right(request.size()).toHex(' '), request.toHex(' '));
}

// The plan travels on the card's own settings session, which the relay
// server does not carry: a relayed card is named with the reason, never
// asked, and OK stays off.
void RebootplanTest::relayOnlyCard() {
    VSearchPools::GetInstance()->InsertToDeviceList(SearchAnswer(kCard, MultiplexVersion).constData());
    QPointer<VRebootplan> d = Open();
    QCOMPARE(Find<QLineEdit>(d, "DevIDValue")->text(), kCard);
    auto* info = Find<QLabel>(d, "Info");
    QCOMPARE(
        info->text(),
        QStringLiteral("Reached only through the relay server: its reboot plan cannot be set from here."));
    QVERIFY(info->styleSheet().contains(QLatin1String("255, 0, 0")));
    QVERIFY(!Find<QPushButton>(d, "OK")->isEnabled());
    QMetaObject::invokeMethod(d, "OKClicked");
    QVERIFY(!d->net_setting()->link());
}

// The dialog keeps every control with its name, caption, range, initial
// state and place in the tab order.
void RebootplanTest::formOutline() {
    std::unique_ptr<VRebootplan> dialog(new VRebootplan(&directory_, &host_));
    const QStringList lost =
        VlTest::OutlineLosses(dialog.get(), QStringLiteral(VL_TEST_DATA_DIR "/rebootplan.outline"));
    QVERIFY2(lost.isEmpty(), qPrintable(lost.join(QLatin1Char('\n'))));
}

// With a plan on, both tabs show their settings whole, whichever zone the
// card's plan names: the zone box is as wide as its longest row, and the
// plan type beside the time is not squeezed by it.
void RebootplanTest::planFits() {
    QPointer<VRebootplan> d = Open();
    QVERIFY(QTest::qWaitForWindowExposed(d));
    VRebootSession plan = VlTest::CardPlan();
    d->MemoryToUI(&plan);
    QVERIFY(Find<QWidget>(d, "TimingArea")->isVisible());
    auto* zones = Find<QComboBox>(d, "TimeZoneValue");
    for (int row = 0; row < VRebootplan::kZoneRows; ++row) {
        zones->setCurrentIndex(row);
        const QStringList cut = VlTest::CutTextsOnEveryTab(d);
        QVERIFY2(cut.isEmpty(),
                 qPrintable(zones->currentText() + QLatin1Char('\n') + cut.join(QLatin1Char('\n'))));
    }
}

QTEST_MAIN(RebootplanTest)
#include "tst_rebootplan.moc"
