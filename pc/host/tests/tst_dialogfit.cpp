// The editor's card dialogs at the size they open with, filled as a user
// sees them (two control servers on loopback, each card named, a screen
// bound to both): no button, label, title, column or cell is cut off,
// nothing sticks out of its window, and no window is wider than a 1280 px
// screen. With VL_SHOT_DIR set, each dialog is saved there as a picture.
#include "ipaddresswidget.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "rebootplancases.h"
#include "tcplinktestutil.h"
#include "vdevicedirectory.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "widgetfit.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTableView>
#include <QTextEdit>
#include <QTreeWidget>
#include <QtTest>

#include <functional>
#include <memory>

using LinkTest::Address;
using Filled = std::function<bool(QWidget*)>;
Q_DECLARE_METATYPE(Filled)

namespace {

const char* const kIds[] = {"Z6-SIM-000001", "Z6-SIM-000002"};
const char* const kNames[] = {"Entrance east", "Controller"};
const char* const kRelayUsers[] = {"entrance-east-sign", "controller"};
const int kScreenWidth = 1280;
const int kScreenHeight = 800;

QAbstractItemModel* Model(QWidget* dialog, const char* view) {
    auto* v = dialog->findChild<QAbstractItemView*>(QLatin1String(view));
    return v ? v->model() : nullptr;
}

int Rows(QWidget* dialog, const char* view) {
    QAbstractItemModel* model = Model(dialog, view);
    return model ? model->rowCount() : -1;
}

// Opens the dialog of the editor's menu action; null when none came up.
QWidget* OpenFromMenu(QWidget* window, const QString& action) {
    const QWidgetList before = QApplication::topLevelWidgets();
    for (QAction* a : window->findChildren<QAction*>())
        if (a->text().remove(QLatin1Char('&')) == action)
            a->trigger();
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && !w->inherits("QMenu"))
            return w;
    return nullptr;
}

// Network Information's cell widget at row, column.
QWidget* NetCell(QWidget* dialog, int row, int column) {
    auto* table = dialog->findChild<QTableView*>(QStringLiteral("tableView"));
    return table && table->model()->rowCount() > row ? table->indexWidget(table->model()->index(row, column))
                                                     : nullptr;
}

// Whether text can be read whole somewhere in dialog: a label showing all
// of it, a tool tip or a log.
bool ReadableWhole(QWidget* dialog, const QString& text) {
    QList<QWidget*> widgets = dialog->findChildren<QWidget*>();
    widgets << dialog;
    for (QWidget* w : widgets) {
        if (w->toolTip() == text)
            return true;
        // A label wrapping its text needs the height of its lines.
        if (auto* l = qobject_cast<QLabel*>(w); l && l->text() == text &&
                                                (l->wordWrap() ? l->height() >= l->heightForWidth(l->width())
                                                               : l->width() >= l->sizeHint().width()))
            return true;
        if (auto* e = qobject_cast<QTextEdit*>(w); e && e->toPlainText().contains(text))
            return true;
    }
    return false;
}

}  // namespace

class DialogFitTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void fits_data();
    void fits();
    void longestTexts_data();
    void longestTexts();

private:
    QTemporaryDir app_;
    QHostAddress pc_;
    std::vector<std::unique_ptr<LinkTest::LoopbackCard>> cards_;
    VDeviceDirectory directory_;
    std::unique_ptr<VPluginRegistry> plugins_;
    std::unique_ptr<VMainWindow> window_;
};

void DialogFitTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    pc_ = Address(0);
    const quint16 tcp = VlTest::freePort(Address(1));
    const quint16 udp = VlTest::freePort(Address(1));
    qputenv("VL_UDP_PORT", QByteArray::number(udp));
    for (int i = 0; i < 2; ++i) {
        cards_.emplace_back(
            new LinkTest::LoopbackCard(kIds[i], QSize(192, 64), Address(i + 1), pc_, tcp, udp));
        QFile name(cards_.back()->root.cardPath(QStringLiteral("/usr/share/id/name")));
        QVERIFY(QDir().mkpath(QFileInfo(name).path()) && name.open(QIODevice::WriteOnly));
        name.write(kNames[i]);
        name.close();
        // Each card logs in to a relay server of its own (none listens there).
        QFile relay(cards_.back()->root.cardPath(QStringLiteral("/home/root/dravo_data/remote_server")));
        QVERIFY(relay.open(QIODevice::WriteOnly));
        relay.write(QStringLiteral("ip=127.0.0.1\nport=%1\nusername=%2\n")
                        .arg(VlTest::freePort(QHostAddress::LocalHost))
                        .arg(QLatin1String(kRelayUsers[i]))
                        .toLatin1());
        relay.close();
        // Each card restarts on a plan, which the reboot plan dialog shows.
        QFile plan(cards_.back()->root.cardPath(QStringLiteral("/home/root/dravo_data/reboot_ploy")));
        QVERIFY(plan.open(QIODevice::WriteOnly));
        plan.write(VlTest::CardPlanBytes());
        plan.close();
        // The first card is new enough to have its network set from the PC,
        // and its interface refuses every fixed address.
        if (i == 0) {
            QVERIFY(VlTest::writeFile(cards_.back()->root.cardPath("/etc/network/interfaces"),
                                      "auto eth0\niface eth0 inet dhcp\n"));
            QVERIFY(VlTest::writeFile(cards_.back()->root.cardPath("/var/lib/vlcard/scripted/ifconfig.rc"),
                                      "1\n"));
            QFile version(cards_.back()->root.cardPath(QStringLiteral("/home/root/dravo/version")));
            QVERIFY(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
            version.write("1.2.0.0\n");
        }
        QVERIFY(cards_.back()->start());
    }
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = udp;
    s.session_port = tcp;
    // Broadcasts go to the first card, never off this machine.
    s.broadcast = Address(1).toString();
    for (auto& card : cards_)
        QVERIFY(card->Hear(pc_));

    plugins_.reset(new VPluginRegistry(&directory_));
    plugins_->Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    window_.reset(new VMainWindow(plugins_.get(), &directory_));
    window_->resize(1000, 700);
    Vl::VNode* screen = plugins_->Find(Vl::EN_Screen, 0)->Create();
    screen->SetAttribute("width", 192);
    screen->SetAttribute("height", 64);
    auto* bound = new Vl::VList("communication");
    for (int i = 0; i < 2; ++i) {
        Vl::VList::Item* item = bound->AddItem();
        item->insert("id", QLatin1String(kIds[i]));
        item->insert("name", QLatin1String(kNames[i]));
    }
    screen->SetList("communication", bound);
    window_->AddScreen(screen);
    window_->show();
}

void DialogFitTest::cleanupTestCase() {
    window_.reset();
    LinkTest::CloseDialogsAndLinks();
    plugins_.reset();
    cards_.clear();
    VSearchPools::Shutdown();
}

// Also after a case that failed with its dialog still open.
void DialogFitTest::cleanup() { LinkTest::CloseDialogsAndLinks(); }

void DialogFitTest::fits_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shot");
    // When the dialog shows what a user waits for.
    QTest::addColumn<Filled>("filled");
    QTest::newRow("screen binding") << "Device Bind..."
                                    << "device-bind"
                                    << Filled([](QWidget* d) { return Rows(d, "device_table") == 2; });
    QTest::newRow("cluster send") << "Send..."
                                  << "cluster-send" << Filled([](QWidget* d) {
                                         return d->findChildren<QLabel*>(QStringLiteral("id")).size() == 2;
                                     });
    QTest::newRow("3G information") << "3G Information..."
                                    << "3g-information" << Filled([](QWidget* d) {
                                           auto* list = d->findChild<QComboBox*>(QStringLiteral("dev"));
                                           if (list->count() == 3 && list->currentIndex() != 1)
                                               list->setCurrentIndex(1);
                                           return d->findChild<QLabel*>(QStringLiteral("dev_id"))
                                               ->text()
                                               .endsWith(QLatin1String(kIds[0]));
                                       });
    QTest::newRow("boot logo") << "Boot Logo..."
                               << "boot-logo" << Filled([](QWidget* d) { return Rows(d, "tableView") == 2; });
    QTest::newRow("network information")
        << "Network Information..."
        << "network-information" << Filled([](QWidget* d) {
               // Both cards told their DHCP state.
               auto* table = d->findChild<QTableView*>(QStringLiteral("tableView"));
               if (!table || table->model()->rowCount() != 2)
                   return false;
               for (int row = 0; row < 2; ++row) {
                   auto* status = qobject_cast<QLabel*>(table->indexWidget(table->model()->index(row, 8)));
                   if (!status || status->text().startsWith(QLatin1String("Retrieving")))
                       return false;
               }
               return true;
           });
    QTest::newRow("remote server") << "Remote Server..."
                                   << "remote-server" << Filled([](QWidget* d) {
                                          // Both cards told their relay server.
                                          QAbstractItemModel* model = Model(d, "DevTab");
                                          return model && model->rowCount() == 2 &&
                                                 !model->index(0, 2).data().toString().isEmpty() &&
                                                 !model->index(1, 2).data().toString().isEmpty();
                                      });
    QTest::newRow("reboot plan")
        << "Reboot Plan..."
        << "reboot-plan" << Filled([](QWidget* d) {
               // The first card's plan read back: the time area shown.
               auto* list = d->findChild<QComboBox*>(QStringLiteral("DevNameValue"));
               auto* info = d->findChild<QLabel*>(QStringLiteral("Info"));
               return list->count() == 3 && d->isEnabled() &&
                      info->text() == QLatin1String("Readback Success!") &&
                      d->findChild<QWidget*>(QStringLiteral("TimingArea"))->isVisible();
           });
    QTest::newRow("firmware upgrade")
        << "Firmware Upgrade..."
        << "firmware-upgrade" << Filled([](QWidget* d) { return Rows(d, "device_table") == 2; });
}

void DialogFitTest::fits() {
    QFETCH(QString, action);
    QFETCH(QString, shot);
    QFETCH(Filled, filled);
    const QWidgetList before = QApplication::topLevelWidgets();
    QAction* trigger = nullptr;
    for (QAction* a : window_->findChildren<QAction*>())
        if (a->text().remove(QLatin1Char('&')) == action)
            trigger = a;
    QVERIFY(trigger);
    trigger->trigger();
    QPointer<QWidget> dialog;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (!before.contains(w) && w->isVisible() && !w->inherits("QMenu"))
            dialog = w;
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    QTRY_VERIFY_WITH_TIMEOUT(dialog && filled(dialog), 15000);
    // A window that grows for what just arrived settles within a turn or two.
    QStringList cut;
    const bool whole =
        QTest::qWaitFor([&] { return (cut = VlTest::CutTextsOnEveryTab(dialog)).isEmpty(); }, 2000);
    VlTest::SaveShot(dialog, shot);
    // Nor wider than the smallest screen the editor is used on; what needs
    // more scrolls there.
    QVERIFY2(dialog->frameGeometry().width() <= kScreenWidth,
             qPrintable(QStringLiteral("%1 px wide").arg(dialog->frameGeometry().width())));
    QVERIFY2(whole, qPrintable(QStringLiteral("%1x%2\n").arg(dialog->width()).arg(dialog->height()) +
                               cut.join(QLatin1Char('\n'))));
    delete dialog.data();
}

// Each dialog with the longest texts its status lines take: it stays
// inside its screen (and a 1280 x 800 one) wherever it opened, and each
// text can still be read whole there.

void DialogFitTest::longestTexts_data() {
    QTest::addColumn<QString>("action");
    QTest::addColumn<QString>("shot");
    // Brings the texts the dialog's own way; true once they show.
    QTest::addColumn<Filled>("show");
    QTest::addColumn<QStringList>("texts");
    const QString refused =
        "Set Failed! The card's network interface refused this address or netmask; the card keeps its "
        "earlier settings.";
    QTest::newRow("network information: the card refuses the address")
        << "Network Information..."
        << "network-information-refused" << Filled([refused](QWidget* d) {
               auto* status = qobject_cast<QLabel*>(NetCell(d, 0, 8));
               auto* select = NetCell(d, 0, 0) ? NetCell(d, 0, 0)->findChild<QCheckBox*>() : nullptr;
               if (!status || !select || !select->isEnabled())
                   return false;
               if (status->text() == refused)
                   return true;
               if (!select->isChecked()) {
                   // A fixed address for the first card, and Set.
                   select->setChecked(true);
                   auto* dhcp = NetCell(d, 0, 3)->findChild<QCheckBox*>();
                   if (dhcp->isChecked())
                       dhcp->click();
                   qobject_cast<Vl::IpAddressWidget*>(NetCell(d, 0, 4))->setText(QStringLiteral("127.0.0.2"));
                   qobject_cast<Vl::IpAddressWidget*>(NetCell(d, 0, 5))
                       ->setText(QStringLiteral("255.255.255.0"));
                   qobject_cast<Vl::IpAddressWidget*>(NetCell(d, 0, 6))->setText(QStringLiteral("127.0.0.1"));
                   d->findChild<QPushButton*>(QStringLiteral("Set"))->click();
               }
               return false;
           })
        << QStringList{refused};
    // Its longest status line, for a card reached only through the relay
    // server, in the window of fixed size.
    const QString relayed = "Reached only through the relay server: its reboot plan cannot be set from here.";
    QTest::newRow("reboot plan: a card the relay server reaches")
        << "Reboot Plan..."
        << "reboot-plan-relayed" << Filled([relayed](QWidget* d) {
               auto* info = d->findChild<QLabel*>(QStringLiteral("Info"));
               if (info->text() == QLatin1String("Readback Success!"))
                   QMetaObject::invokeMethod(d, "Result", Q_ARG(bool, false), Q_ARG(QString, relayed));
               return info->text() == relayed;
           })
        << QStringList{relayed};
    // The status lines of the clock and brightness dialogs, once the card
    // answered, with the longest text they show.
    const struct {
        const char* row;
        const char* action;
        const char* shot;
        const char* text;
    } lines[] = {
        {"time correction: a card the relay server reaches", "Time Correction...", "time-correction-relayed",
         "Reached only through the relay server: its clock cannot be set from here."},
        {"brightness: a card the relay server reaches", "Brightness...", "brightness-relayed",
         "Reached only through the relay server: its brightness cannot be set from here."},
    };
    for (const auto& line : lines) {
        const QString text = QLatin1String(line.text);
        QTest::newRow(line.row) << line.action << line.shot << Filled([text](QWidget* d) {
            auto* tips = d->findChild<QLabel*>(QStringLiteral("Tips"));
            if (tips->text() == text)
                return true;
            if (!tips->text().isEmpty() && !tips->text().endsWith(QLatin1String("...")))
                tips->setText(text);
            return false;
        }) << QStringList{text};
    }
}

void DialogFitTest::longestTexts() {
    QFETCH(QString, action);
    QFETCH(QString, shot);
    QFETCH(Filled, show);
    QFETCH(QStringList, texts);
    QPointer<QWidget> dialog = OpenFromMenu(window_.get(), action);
    QVERIFY(dialog);
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    const QRect opened = dialog->frameGeometry();
    QTRY_VERIFY_WITH_TIMEOUT(dialog && show(dialog), 15000);
    // What the texts make the window do is done within a turn or two.
    QTest::qWait(200);
    VlTest::SaveShot(dialog, shot);
    const QRect screen = dialog->screen()->availableGeometry();
    const QRect at = dialog->frameGeometry();
    const QString where = QStringLiteral("%1x%2 at %3,%4 on a screen of %5x%6")
                              .arg(at.width())
                              .arg(at.height())
                              .arg(at.x())
                              .arg(at.y())
                              .arg(screen.width())
                              .arg(screen.height());
    QVERIFY2(at.width() <= kScreenWidth && at.height() <= kScreenHeight, qPrintable(where));
    // Inside its screen; one designed larger than its screen keeps its
    // size, no more.
    if (screen.contains(opened))
        QVERIFY2(screen.contains(at), qPrintable(where));
    else
        QVERIFY2(at.width() <= qMax(opened.width(), screen.width()) &&
                     at.height() <= qMax(opened.height(), screen.height()),
                 qPrintable(where));
    for (const QString& text : texts)
        QVERIFY2(ReadableWhole(dialog, text), qPrintable(text));
    delete dialog.data();
}

QTEST_MAIN(DialogFitTest)
#include "tst_dialogfit.moc"
