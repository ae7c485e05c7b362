// The screen panel: first binding, local display of UTC switch times, group
// conflicts, the "off now" notice, the bound cards, and the project file
// following the screen's name without ever leaving its folder.
#include <QCheckBox>
#include <QLabel>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTimeEdit>
#include <QtTest>

#include <ctime>
#include <memory>

#include "vl/time/vclock.h"

#include "fakeeditorhost.h"
#include "vcontrolwidget.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vnodescreen.h"

using Vl::VNodeScreen::VControlWidget;

// Drives the one panel the plugin hands out, bound in turn to screens made by Screen(). Qt Test
// runs init() and cleanup() around every test and every row of a _data() slot, so screens, folder
// and recorded warnings start fresh while plugin_ and panel_ live through the whole run. A test
// must therefore bind its own screen before it reads any control.
class ScreenPanelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void firstBinding();
    void localTimes();
    void conflicts_data();
    void conflicts();
    void offNowNotice_data();
    void offNowNotice();
    void boundCards();
    void rename_data();
    void rename();
    void renameNoticeOfAnotherScreen();
    void renameFails();
    void refusedRenameKeepsName_data();
    void refusedRenameKeepsName();
    void hostileTimes();

private:
    // Looks a control up by its object name, so the names set in BuildControls() are part of what
    // these tests fix. The result is null if no such child of that type exists.
    template <typename W>
    W* Find(const QString& name) const {
        return panel_->findChild<W*>(name);
    }
    // Group numbers here run from 1 to 4, as in the attribute names: "ts_on_" and 2 give
    // "ts_on_2".
    QTimeEdit* Edit(const char* stem, int group) const {
        return Find<QTimeEdit>(QStringLiteral("%1%2").arg(QLatin1String(stem)).arg(group));
    }
    QCheckBox* Use(int group) const { return Find<QCheckBox>(QStringLiteral("ts_en_%1").arg(group)); }
    // A new screen with its project file in folder_, named after the
    // screen unless a stem is given.
    Vl::VNode* Screen(const QString& name, const QString& stem = QString());

    // Declared before plugin_, which keeps using it after Start(), so that it is destroyed after
    // the plugin.
    FakeEditorHost host_;
    Vl::VNodeScreen::VNodeScreen plugin_;
    VControlWidget* panel_ = nullptr;
    std::unique_ptr<QTemporaryDir> top_;
    QString folder_;
    // Screens made by Screen(); the list owns them until cleanup() deletes them.
    QList<Vl::VNode*> screens_;
    // Text of each dialog requested since init(), in order.
    QStringList warnings_;
};

void ScreenPanelTest::initTestCase() {
    // UTC+8 all year.
    qputenv("TZ", "Asia/Shanghai");
    // Makes the C library take up the changed TZ before any time is converted. The eight-hour
    // shift expected by localTimes() and hostileTimes() rests on it.
    tzset();
    plugin_.Start(&host_);
    panel_ = qobject_cast<VControlWidget*>(plugin_.ControlWidget(nullptr));
    QVERIFY(panel_);
    // Answers each dialog request at once with a default answer and keeps its text, so rename
    // cases can run unattended and compare what the user would have been told.
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        warnings_ << request.text;
        return Vl::VDialogs::Answer();
    });
}

void ScreenPanelTest::init() {
    top_.reset(new QTemporaryDir);
    QVERIFY(top_->isValid());
    // The projects sit one level below the temporary directory, so a file that got out through
    // "../" would land in top_, where rename() looks for it.
    folder_ = top_->path() + "/projects";
    QVERIFY(QDir().mkpath(folder_));
    warnings_.clear();
}

// The panel outlives the test, so it is put back on the system clock and unbound before the
// screens are deleted; with no node bound it ignores any notice their deletion may cause.
void ScreenPanelTest::cleanup() {
    panel_->SetClock(nullptr);
    panel_->SetNode(nullptr);
    qDeleteAll(screens_);
    screens_.clear();
}

Vl::VNode* ScreenPanelTest::Screen(const QString& name, const QString& stem) {
    Vl::VNode* screen = plugin_.Create();
    screen->SetAttribute("name", name);
    screen->SetAttribute("width", 128);
    screen->SetAttribute("height", 64);
    // A stem that differs from the name gives a screen such as "Demo screen" in demo.qvx, where
    // the file name cannot stand in for the screen's name.
    const QString file = folder_ + "/" + (stem.isEmpty() ? name : stem) + ".qvx";
    QFile f(file);
    f.open(QIODevice::WriteOnly);
    // The file holds the screen's original name, which lets rename() tell whether another project
    // was overwritten.
    f.write(name.toUtf8());
    // The panel takes the project's path from this shadow attribute; with an empty one it would
    // rename nothing.
    screen->SetShadowAttribute("file", file);
    screens_ << screen;
    return screen;
}

void ScreenPanelTest::firstBinding() {
    Vl::VNode* screen = Screen("first");
    screen->SetAttribute("DeviceModel", "Z6");
    // Binds through the plugin, which must give back the same panel instead of a second one.
    QCOMPARE(plugin_.ControlWidget(screen), panel_);
    QVERIFY(!Find<QCheckBox>("en_time_swicht")->isChecked());
    for (int g = 1; g <= 4; ++g) {
        QVERIFY(!Use(g)->isChecked());
        QVERIFY(!Use(g)->isEnabled());
        // Binding runs the master switch's handler, and with the switch off that handler writes 0
        // for every group.
        QCOMPARE(screen->GetAttribute(QStringLiteral("ts_en_%1").arg(g)), QStringLiteral("0"));
    }
    QCOMPARE(screen->GetAttribute("en_time_swicht"), QStringLiteral("0"));
    QCOMPARE(Find<QLabel>("screen_size")->text(), QStringLiteral("128 * 64"));
    QCOMPARE(Find<QLabel>("device")->text(), QStringLiteral("Z6"));
    // Changes the bound screen from outside the panel; the label has to follow through the
    // attribute notice, without a new binding.
    screen->SetAttribute("width", 256);
    QCOMPARE(Find<QLabel>("screen_size")->text(), QStringLiteral("256 * 64"));

    // Master on: the groups can be used; a group in use locks its times.
    Find<QCheckBox>("en_time_swicht")->click();
    QCOMPARE(screen->GetAttribute("en_time_swicht"), QStringLiteral("1"));
    QVERIFY(Use(1)->isEnabled());
    Use(1)->click();
    QCOMPARE(screen->GetAttribute("ts_en_1"), QStringLiteral("1"));
    QVERIFY(!Edit("ts_on_", 1)->isEnabled());
    // Master off clears every group.
    Find<QCheckBox>("en_time_swicht")->click();
    QCOMPARE(screen->GetAttribute("ts_en_1"), QStringLiteral("0"));
    QVERIFY(!Use(1)->isChecked());
}

void ScreenPanelTest::localTimes() {
    Vl::VNode* screen = Screen("zone");
    panel_->SetNode(screen);
    // Local on and off times of groups 1 to 4 for a new screen, whose times this test does not
    // set. In UTC the first two are 06:00 to 12:00 and 13:00 to 20:00, so the second passes
    // midnight only in local time. The 08:00 entries are midnight UTC.
    const char* shown[4][2] = {{"14:00:00", "20:00:00"},
                               {"21:00:00", "04:00:00"},
                               {"08:00:00", "08:00:00"},
                               {"08:00:00", "08:00:00"}};
    for (int g = 1; g <= 4; ++g) {
        QCOMPARE(Edit("ts_on_", g)->time().toString("hh:mm:ss"), QLatin1String(shown[g - 1][0]));
        QCOMPARE(Edit("ts_off_", g)->time().toString("hh:mm:ss"), QLatin1String(shown[g - 1][1]));
    }
    // An edit is stored back in UTC.
    Edit("ts_off_", 2)->setTime(QTime(7, 30));
    // setTime() does not emit editingFinished, so the signal is sent by hand as if the user had
    // left the field. 07:30 less eight hours wraps to 23:30 of the day before, and only the time
    // of day is stored.
    emit Edit("ts_off_", 2)->editingFinished();
    QCOMPARE(screen->GetAttribute("ts_off_2"), QStringLiteral("23:30:00"));
}

void ScreenPanelTest::conflicts_data() {
    QTest::addColumn<QTime>("on1");
    QTest::addColumn<QTime>("off1");
    QTest::addColumn<int>("group");
    QTest::addColumn<QTime>("on");
    QTest::addColumn<QTime>("off");
    QTest::addColumn<QString>("message");  // empty: no conflict
    // Equal times do not run forward, so the off time moves 12 hours on, to 12:00. The group then
    // spans 00:00 to 12:00 and covers the first group's 06:00 start.
    QTest::newRow("00:00-00:00 counts as 00:00-12:00")
        << QTime(6, 0) << QTime(12, 0) << 3 << QTime(0, 0) << QTime(0, 0)
        << "The third group and first group conflict";
    // The off time 02:00 is compared as 14:00: 22:00 is before 23:00 and 13:00 is before 14:00, so
    // both halves of the rule hold.
    QTest::newRow("22:00-02:00 meets 13:00-23:00")
        << QTime(13, 0) << QTime(23, 0) << 2 << QTime(22, 0) << QTime(2, 0)
        << "The second group and first group conflict";
    // Here 10:00 is before 14:00, but 22:00 is not before 12:00, so one half fails and there is no
    // conflict.
    QTest::newRow("22:00-02:00 misses 10:00-12:00")
        << QTime(10, 0) << QTime(12, 0) << 2 << QTime(22, 0) << QTime(2, 0) << "";
    // Twelve hours past 13:00 would pass midnight, so the fourth group gets no end and cannot
    // conflict, although the clock times touch.
    QTest::newRow("23:00-13:00 meets nothing")
        << QTime(13, 0) << QTime(23, 0) << 4 << QTime(23, 0) << QTime(13, 0) << "";
    QTest::newRow("overlap by day") << QTime(8, 0) << QTime(10, 0) << 2 << QTime(9, 0) << QTime(11, 0)
                                    << "The second group and first group conflict";
    // The comparison is strict, so a group may start at the very moment another ends.
    QTest::newRow("touching ends") << QTime(8, 0) << QTime(10, 0) << 2 << QTime(10, 0) << QTime(11, 0) << "";
}

void ScreenPanelTest::conflicts() {
    QFETCH(QTime, on1);
    QFETCH(QTime, off1);
    QFETCH(int, group);
    QFETCH(QTime, on);
    QFETCH(QTime, off);
    QFETCH(QString, message);
    Vl::VNode* screen = Screen("conflict");
    // Must be on before binding: otherwise the group boxes are disabled, and click() does nothing
    // on a disabled box.
    screen->SetAttribute("en_time_swicht", 1);
    panel_->SetNode(screen);
    // The conflict check reads the times shown in the edits, not the node, so setting them without
    // editingFinished is enough.
    Edit("ts_on_", 1)->setTime(on1);
    Edit("ts_off_", 1)->setTime(off1);
    Use(1)->click();
    QVERIFY(Use(1)->isChecked());
    Edit("ts_on_", group)->setTime(on);
    Edit("ts_off_", group)->setTime(off);
    // click() emits clicked as a user's click does; setChecked() would not, and the conflict check
    // would not run.
    Use(group)->click();
    QLabel* tips = Find<QLabel>("SwitchWarnTips");
    QCOMPARE(Use(group)->isChecked(), message.isEmpty());
    QCOMPARE(screen->GetAttribute(QStringLiteral("ts_en_%1").arg(group)), message.isEmpty() ? "1" : "0");
    // isHidden() reads the label's own flag. isVisible() would be false in every row, because the
    // test does not show the panel.
    QCOMPARE(!tips->isHidden(), !message.isEmpty());
    if (!message.isEmpty())
        QCOMPARE(tips->text(), message);
    // The rule is symmetric.
    QCOMPARE(VControlWidget::GroupsConflict(on1, off1, on, off), !message.isEmpty());
    QCOMPARE(VControlWidget::GroupsConflict(on, off, on1, off1), !message.isEmpty());
}

void ScreenPanelTest::offNowNotice_data() {
    QTest::addColumn<bool>("group_used");
    QTest::addColumn<QTime>("on");
    QTest::addColumn<QTime>("off");
    QTest::addColumn<QTime>("now");
    QTest::addColumn<bool>("notice");
    QTest::newRow("inside the group") << true << QTime(8, 0) << QTime(18, 0) << QTime(12, 0) << false;
    // The clock is one second short of the off time and is then advanced by one second, so the
    // check runs at exactly 18:00:00, which still counts as inside.
    QTest::newRow("on the off time") << true << QTime(8, 0) << QTime(18, 0) << QTime(17, 59, 59) << false;
    QTest::newRow("after the group") << true << QTime(8, 0) << QTime(18, 0) << QTime(19, 0) << true;
    // At 12:00 the clock is outside 22:00 to 06:00, yet a group whose on time is not before its
    // off time is never reported as outside, and that suppresses the notice.
    QTest::newRow("group past midnight never counts")
        << true << QTime(22, 0) << QTime(6, 0) << QTime(12, 0) << false;
    // With no group in use there is no schedule to be outside of, so the notice stays empty.
    QTest::newRow("only the master switch") << false << QTime(8, 0) << QTime(18, 0) << QTime(19, 0) << false;
}

void ScreenPanelTest::offNowNotice() {
    QFETCH(bool, group_used);
    QFETCH(QTime, on);
    QFETCH(QTime, off);
    QFETCH(QTime, now);
    QFETCH(bool, notice);
    Vl::VManualClock clock(QDateTime(QDate(2026, 5, 4), now));
    // Set before binding so that the check at the end of SetNode() already reads the test's time.
    panel_->SetClock(&clock);
    Vl::VNode* screen = Screen("notice");
    screen->SetAttribute("en_time_swicht", 1);
    panel_->SetNode(screen);
    Edit("ts_on_", 1)->setTime(on);
    Edit("ts_off_", 1)->setTime(off);
    if (group_used)
        Use(1)->click();
    // One full period of the panel's timer, so the notice is worked out again with the times and
    // the group set above.
    clock.Advance(1000);
    QCOMPARE(!Find<QLabel>("time_swicht_tips")->text().isEmpty(), notice);
}

void ScreenPanelTest::boundCards() {
    // The search heard card Z6-SIM-000001 under its new name.
    host_.cards = {{"Z6-SIM-000001", "Hall <b>east</b>"}};

    Vl::VNode* screen = Screen("cards");
    Vl::VList* list = screen->GetList("communication");
    // Only the first card is known to the host, so the second must keep its stored name.
    for (const char* id : {"Z6-SIM-000001", "Z6-SIM-000002"}) {
        Vl::VList::Item* item = list->AddItem();
        item->insert("id", QLatin1String(id));
        item->insert("name", "old");
    }
    panel_->SetNode(screen);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>("tableView")->model());
    QCOMPARE(model->rowCount(), 2);
    QCOMPARE(model->item(0, 0)->text(), QStringLiteral("Hall <b>east</b>"));
    QCOMPARE(model->item(0, 1)->text(), QStringLiteral("Z6-SIM-000001"));
    QCOMPARE(model->item(1, 0)->text(), QStringLiteral("old"));
    // The fresh name is written into the screen's list as well as shown in the table.
    QCOMPARE(list->items()->at(0)->value("name"), QStringLiteral("Hall <b>east</b>"));

    // A screen without the list gains an empty one.
    Vl::VNode* bare = Screen("bare");
    delete bare->GetList("communication");
    // Clears the node's pointer to the list just deleted, so that binding finds no list.
    bare->SetList("communication", nullptr);
    QVERIFY(!bare->GetList("communication"));
    panel_->SetNode(bare);
    QVERIFY(bare->GetList("communication"));
    QCOMPARE(model->rowCount(), 0);
}

void ScreenPanelTest::rename_data() {
    QTest::addColumn<QStringList>("others");  // projects already in the folder
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("file");       // project file afterwards
    QTest::addColumn<QString>("node_name");  // the screen's name afterwards
    QTest::addColumn<bool>("warned");
    QTest::newRow("plain") << QStringList() << "b"
                           << "b.qvx"
                           << "b" << false;
    // c.qvx is taken, so the file becomes c_1.qvx and the screen takes the name from that file,
    // not the one typed.
    QTest::newRow("onto an existing file") << QStringList{"c"} << "c"
                                           << "c_1.qvx"
                                           << "c_1" << true;
    // The file keeps the full dotted name, while the screen's name ends at the first dot.
    QTest::newRow("dotted") << QStringList() << "d.e"
                            << "d.e.qvx"
                            << "d" << false;
    // The slash turns into an underscore, giving ".._x"; nothing stands before its first dot, so
    // the name is refused.
    QTest::newRow("parent folder") << QStringList() << "../x"
                                   << "a.qvx"
                                   << "a" << true;
    QTest::newRow("separator") << QStringList() << "a/b"
                               << "a_b.qvx"
                               << "a_b" << false;
    // Becomes "a_.._.._b", which has text before its first dot but is refused for the ".." it
    // contains.
    QTest::newRow("back slash") << QStringList() << "a\\..\\..\\b"
                                << "a.qvx"
                                << "a" << true;
    QTest::newRow("dots only") << QStringList() << "...."
                               << "a.qvx"
                               << "a" << true;
    QTest::newRow("empty") << QStringList() << ""
                           << "a.qvx"
                           << "a" << true;
}

void ScreenPanelTest::rename() {
    QFETCH(QStringList, others);
    QFETCH(QString, name);
    QFETCH(QString, file);
    QFETCH(QString, node_name);
    QFETCH(bool, warned);
    Vl::VNode* screen = Screen("a");
    for (const QString& other : others)
        Screen(other);
    panel_->SetNode(screen);
    // The attribute notice starts the whole rename before this call returns, so the results can be
    // checked directly.
    screen->SetAttribute("name", name);
    QCOMPARE(screen->GetShadowAttribute("file"), folder_ + "/" + file);
    QVERIFY(QFile::exists(folder_ + "/" + file));
    QCOMPARE(screen->GetAttribute("name"), node_name);
    QCOMPARE(!warnings_.isEmpty(), warned);
    // Every project stays in its folder, none is lost or overwritten.
    QCOMPARE(QDir(top_->path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot), QStringList{"projects"});
    // The moved file plus the untouched ones: a copy left behind or a lost project would change
    // the count.
    QCOMPARE(QDir(folder_).entryList(QDir::Files).size(), others.size() + 1);
    for (const QString& other : others) {
        QFile f(folder_ + "/" + other + ".qvx");
        QVERIFY(f.open(QIODevice::ReadOnly));
        // Each file still holds the name it was created with, so nothing was written over it.
        QCOMPARE(f.readAll(), other.toUtf8());
    }
}

void ScreenPanelTest::renameNoticeOfAnotherScreen() {
    Vl::VNode* earlier = Screen("earlier");
    Vl::VNode* bound = Screen("bound");
    panel_->SetNode(earlier);
    panel_->SetNode(bound);
    // The first screen is still connected to the panel; its notice must not be taken for one from
    // the bound screen, or bound.qvx would move.
    earlier->SetAttribute("name", "moved");
    QCOMPARE(bound->GetShadowAttribute("file"), folder_ + "/bound.qvx");
    QCOMPARE(bound->GetAttribute("name"), QStringLiteral("bound"));
    QVERIFY(QFile::exists(folder_ + "/bound.qvx"));
    QVERIFY(!QFile::exists(folder_ + "/moved.qvx"));
}

void ScreenPanelTest::renameFails() {
    Vl::VNode* screen = Screen("gone");
    // With the source missing QFile::rename() returns false, which leads into the failure branch.
    QFile::remove(folder_ + "/gone.qvx");
    panel_->SetNode(screen);
    screen->SetAttribute("name", "new");
    // "file" keeps the old path rather than naming a file that is not there.
    QCOMPARE(screen->GetShadowAttribute("file"), folder_ + "/gone.qvx");
    QCOMPARE(screen->GetAttribute("name"), QStringLiteral("gone"));
    // Putting the old name back must not start a second rename, which would add another warning.
    QCOMPARE(warnings_.size(), 1);
    QVERIFY(!QFile::exists(folder_ + "/new.qvx"));
}

// A screen whose name is not its file's: a refused name leaves it named as
// it was, and the warning says that name.
void ScreenPanelTest::refusedRenameKeepsName_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("file_gone");  // the project file cannot be renamed
    QTest::addColumn<QString>("said");    // FOLDER: the projects' folder
    QTest::newRow("out of the folder")
        << "../../escape/x" << false
        << "A screen cannot be named \"../../escape/x\"; it keeps the name \"Demo screen\".";
    QTest::newRow("empty") << "" << false
                           << "A screen cannot be named \"\"; it keeps the name \"Demo screen\".";
    QTest::newRow("file cannot be renamed")
        << "Shop" << true << "The project file FOLDER/demo.qvx could not be renamed to FOLDER/Shop.qvx.";
}

void ScreenPanelTest::refusedRenameKeepsName() {
    QFETCH(QString, name);
    QFETCH(bool, file_gone);
    QFETCH(QString, said);
    Vl::VNode* screen = Screen("Demo screen", "demo");
    if (file_gone)
        QVERIFY(QFile::remove(folder_ + "/demo.qvx"));
    panel_->SetNode(screen);
    screen->SetAttribute("name", name);
    QCOMPARE(screen->GetAttribute("name"), QStringLiteral("Demo screen"));
    // Comparing the whole list also proves that there was exactly one warning. replace() puts the
    // real folder into the expected text, since it differs on each run.
    QCOMPARE(warnings_, QStringList{said.replace("FOLDER", folder_)});
    QCOMPARE(screen->GetShadowAttribute("file"), folder_ + "/demo.qvx");
    // Taken afterwards: the file follows the name the screen kept.
    if (!file_gone) {
        // A second, valid name shows that the refusal left the panel listening again.
        screen->SetAttribute("name", "Shop");
        QCOMPARE(screen->GetAttribute("name"), QStringLiteral("Shop"));
        QVERIFY(QFile::exists(folder_ + "/Shop.qvx"));
    }
}

void ScreenPanelTest::hostileTimes() {
    Vl::VNode* screen = Screen("hostile");
    screen->SetAttribute("en_time_swicht", 1);
    for (int g = 1; g <= 4; ++g)
        screen->SetAttribute(QStringLiteral("ts_en_%1").arg(g), 0);
    // The first time is out of range and the second empty, so neither parses as a time.
    screen->SetAttribute("ts_on_1", "25:61:00");
    screen->SetAttribute("ts_off_1", "");
    const QMap<QString, QString> before = screen->attributes();
    panel_->SetNode(screen);
    // Binding writes the switches back with the values they already had and does not store the
    // midnight it shows, so the unreadable texts stay in the node.
    QCOMPARE(screen->attributes(), before);
    // Unreadable times show as midnight UTC.
    QCOMPARE(Edit("ts_on_", 1)->time(), QTime(8, 0));
    QCOMPARE(Edit("ts_off_", 1)->time(), QTime(8, 0));
}

QTEST_MAIN(ScreenPanelTest)
#include "tst_screenpanel.moc"
