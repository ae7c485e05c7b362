// Network Information... from the editor's Device menu on a real network
// the test makes: the PC (this test, offscreen, its device table filled by a
// real broadcast search) in one namespace with a bridge, two cards (control
// servers on temporary card roots, interface "eth0") in namespaces of their
// own behind it. The limited broadcasts never leave these namespaces. Made
// with ip(8) as root, or else inside an unprivileged user namespace; skipped
// where neither is allowed.
#include "ipaddresswidget.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "setfixedip.h"
#include "vdevicedirectory.h"
#include "vlinksettings.h"
#include "vltestsupport.h"
#include "vsearchpools.h"

#include <QCheckBox>
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableView>
#include <QTcpSocket>
#include <QTemporaryDir>
#include <QTextBrowser>
#include <QtTest>

#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <unistd.h>

#include <cstdlib>
#include <vector>

#include <memory>

namespace {

bool Ip(const QStringList& args, QString* error = nullptr) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    const bool ok = p.waitForFinished(10000) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
    if (!ok && error)
        *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return ok;
}

// Moves this thread (the test's main thread, before any socket or thread
// of the PC side exists) into a namespace; threads started later follow it.
bool Enter(const QString& path) {
    const int fd = open(QFile::encodeName(path).constData(), O_RDONLY | O_CLOEXEC);
    const bool ok = fd >= 0 && setns(fd, CLONE_NEWNET) == 0;
    if (fd >= 0)
        close(fd);
    return ok;
}

struct Card {
    QString id, ns, address;  // address as its DHCP would have given it
    std::unique_ptr<VlTest::TempCardRoot> root;
    std::unique_ptr<VlTest::PtyPair> pty;
    std::unique_ptr<VlTest::Child> server;
};

const char kNet[] = "10.78.0.";

}  // namespace

class NetInfoNetnsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void fixedAddressOnARealNetwork();

private:
    QWidget* Cell(QWidget* dialog, int row, int column) {
        auto* table = Find<QTableView>(dialog, "tableView");
        return table->indexWidget(table->model()->index(row, column));
    }
    Vl::IpAddressWidget* Editor(QWidget* dialog, int row, int column) {
        return qobject_cast<Vl::IpAddressWidget*>(Cell(dialog, row, column));
    }
    QCheckBox* Box(QWidget* dialog, int row, int column) {
        return Cell(dialog, row, column)->findChild<QCheckBox*>();
    }
    QLabel* Status(QWidget* dialog, int row) { return qobject_cast<QLabel*>(Cell(dialog, row, 8)); }
    QSpinBox* Port(QWidget* dialog, int row) { return Cell(dialog, row, 7)->findChild<QSpinBox*>(); }
    // The row of a card in the dialog (-1 when it has none).
    int RowOf(QWidget* dialog, const QString& id);
    // The address the device table holds for a card.
    QString TableAddress(const QString& id);

    QString tag_, pc_;
    QList<Card*> cards_;
    int home_ = -1;  // the namespace this process came from
    bool made_ = false;
    QTemporaryDir app_;
};

void NetInfoNetnsTest::initTestCase() {
    if (geteuid() != 0 || QStandardPaths::findExecutable("ip").isEmpty())
        QSKIP("network namespaces need root, or unprivileged user namespaces (unshare -Urnm), and ip(8)");
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    tag_ = QString::number(getpid());
    pc_ = "vlnip" + tag_;
    QString error;
    if (!Ip({"netns", "add", pc_}, &error))
        QSKIP(qPrintable("network namespaces cannot be made here: " + error));
    made_ = true;
    // The PC: a bridge the cards hang on, a default route for the limited broadcast.
    QVERIFY(Ip({"-n", pc_, "link", "add", "br0", "type", "bridge"}));
    QVERIFY(Ip({"-n", pc_, "addr", "add", QString(kNet) + "1/24", "dev", "br0"}));
    QVERIFY(Ip({"-n", pc_, "link", "set", "lo", "up"}));
    QVERIFY(Ip({"-n", pc_, "link", "set", "br0", "up"}));
    QVERIFY(Ip({"-n", pc_, "route", "add", "default", "dev", "br0"}));

    for (int i = 0; i < 2; ++i) {
        auto* card = new Card;
        cards_ << card;
        card->id = QStringLiteral("Z6-00000000%1").arg(11 + i);
        card->ns = QStringLiteral("vlnic%1%2").arg(i).arg(tag_);
        card->address = QString(kNet) + QString::number(11 + i);
        const QString pc_end = QStringLiteral("vlnp%1%2").arg(i).arg(tag_);
        QVERIFY(Ip({"netns", "add", card->ns}));
        QVERIFY(Ip(
            {"-n", pc_, "link", "add", pc_end, "type", "veth", "peer", "name", "eth0", "netns", card->ns}));
        QVERIFY(Ip({"-n", pc_, "link", "set", pc_end, "master", "br0"}));
        QVERIFY(Ip({"-n", pc_, "link", "set", pc_end, "up"}));
        QVERIFY(Ip({"-n", card->ns, "link", "set", "lo", "up"}));
        QVERIFY(Ip({"-n", card->ns, "addr", "add", card->address + "/24", "dev", "eth0"}));
        QVERIFY(Ip({"-n", card->ns, "link", "set", "eth0", "up"}));
        QVERIFY(Ip({"-n", card->ns, "route", "add", "default", "via", QString(kNet) + "1"}));

        // The card on its default ports, answering the status query.
        card->root.reset(new VlTest::TempCardRoot(card->id));
        QVERIFY(card->root->isValid());
        card->root->setSetting("net_interface", "eth0");
        QFile version(card->root->cardPath("/home/root/dravo/version"));
        QVERIFY(version.open(QIODevice::WriteOnly | QIODevice::Truncate));
        version.write("1.2.0.0\n");
        version.close();
        card->pty.reset(new VlTest::PtyPair);
        QVERIFY(card->pty->linkAs(card->root->cardPath("/dev/ttyO0")));
        card->server.reset(new VlTest::Child);
        QVERIFY(card->server->start("ip", {"netns", "exec", card->ns, VlTest::binary("server")},
                                    VlTest::cardEnvironment(card->root->path())));
        QVERIFY(card->server->waitForOutput("Wait for Accept Client."));
    }

    // From here on this test is the PC.
    home_ = open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
    QVERIFY(home_ >= 0);
    QVERIFY(Enter("/var/run/netns/" + pc_));
    for (const char* k : {"VL_LINK_ADAPTERS", "VL_LINK_BROADCAST", "VL_LINK_SEARCH_PORT", "VL_LINK_CARD_PORT",
                          "VL_LINK_SESSION_PORT"})
        qunsetenv(k);
    VLinkSettings::Reload();
    VSearchPools::GetInstance()->start();
    QVERIFY2(VlTest::waitUntil(
                 [this] {
                     return !TableAddress(cards_[0]->id).isEmpty() && !TableAddress(cards_[1]->id).isEmpty();
                 },
                 10000),
             "the search found no card");
}

void NetInfoNetnsTest::cleanupTestCase() {
    const QList<QWidget*> windows = QApplication::topLevelWidgets();
    qDeleteAll(windows);
    VSearchPools::Shutdown();
    if (home_ >= 0) {
        setns(home_, CLONE_NEWNET);
        close(home_);
    }
    for (Card* card : cards_) {
        if (card->server)
            card->server->stop();
        Ip({"netns", "del", card->ns});
    }
    qDeleteAll(cards_);
    if (made_)
        Ip({"netns", "del", pc_});
}

int NetInfoNetnsTest::RowOf(QWidget* dialog, const QString& id) {
    QAbstractItemModel* model = Find<QTableView>(dialog, "tableView")->model();
    for (int row = 0; row < model->rowCount(); ++row)
        if (model->index(row, 2).data().toString() == id)
            return row;
    return -1;
}

QString NetInfoNetnsTest::TableAddress(const QString& id) {
    QString ip;
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        if (e->id == id)
            ip = e->ip;
    pools->UnLockDeviceTable();
    return ip;
}

// Both cards report DHCP; the first gets a fixed address and port 12000, the
// second a gateway outside its segment and so nothing.
void NetInfoNetnsTest::fixedAddressOnARealNetwork() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    QPointer<Vl::SetFixedIP> dialog = OpenDialog<Vl::SetFixedIP>(&window, "network_information_action");
    QVERIFY(dialog);
    QTRY_VERIFY(RowOf(dialog, cards_[0]->id) >= 0 && RowOf(dialog, cards_[1]->id) >= 0);
    const int good = RowOf(dialog, cards_[0]->id), bad = RowOf(dialog, cards_[1]->id);
    for (int row : {good, bad}) {
        QTRY_COMPARE_WITH_TIMEOUT(Status(dialog, row)->text(),
                                  QStringLiteral("Get DHCP information success!"), 5000);
        QVERIFY(Box(dialog, row, 3)->isChecked());   // the card's DHCP
        QVERIFY(!Box(dialog, row, 7)->isChecked());  // no custom port yet
    }
    const int recorded_before = cards_[0]->root->recordedCommands().size();

    const QString fixed = QString(kNet) + "50";
    for (int row : {good, bad}) {
        Box(dialog, row, 0)->setChecked(true);
        Box(dialog, row, 3)->click();  // DHCP off
        Editor(dialog, row, 4)->setText(row == good ? fixed : QString(kNet) + "60");
        Editor(dialog, row, 5)->setText("255.255.255.0");
    }
    Editor(dialog, good, 6)->setText(QString(kNet) + "1");
    Editor(dialog, bad, 6)->setText("10.79.0.1");
    Box(dialog, good, 7)->click();
    Port(dialog, good)->setValue(12000);
    QElapsedTimer since;
    since.start();
    Find<QPushButton>(dialog, "Set")->click();
    // The card's echo says so (one copy a second until it comes); without
    // it the dialog gives up and says the card did not answer, so waiting
    // past its bound tells nothing more.
    QTRY_COMPARE_WITH_TIMEOUT(Status(dialog, good)->text(), QStringLiteral("Set Success!"),
                              Vl::VSetDeviceIP::kGiveUpMs + 5000);
    qInfo("fixed address set and confirmed in %lld ms", since.elapsed());
    QCOMPARE(Status(dialog, bad)->text(),
             QStringLiteral("IP address, the gateway must be on the same network segment!"));

    // What the card ran and wrote; the other card was not touched.
    const QList<QStringList> commands = cards_[0]->root->recordedCommands().mid(recorded_before);
    const QList<QStringList> expected{{"killall", "-9", "udhcpc"},
                                      {"ifconfig", "eth0", fixed, "netmask", "255.255.255.0"},
                                      {"route", "add", "default", "gw", QString(kNet) + "1"}};
    QCOMPARE(commands, expected);
    QFile interfaces(cards_[0]->root->cardPath("/etc/network/interfaces"));
    QVERIFY(interfaces.open(QIODevice::ReadOnly));
    QCOMPARE(QString::fromLatin1(interfaces.readAll()),
             QStringLiteral("auto lo\niface lo inet loopback\n\nauto eth0\niface eth0 inet static\n"
                            "        address 10.78.0.50\n        netmask 255.255.255.0\n"
                            "        network 10.78.0.0\n        gateway 10.78.0.1\n"));
    for (const QStringList& c : cards_[1]->root->recordedCommands())
        QVERIFY2(c.value(0) != "ifconfig" && c.value(0) != "route", qPrintable(c.join(' ')));

    // The custom port takes connections at once, on the address the card has now.
    QTcpSocket probe;
    probe.connectToHost(cards_[0]->address, 12000);
    QVERIFY2(probe.waitForConnected(5000), qPrintable(probe.errorString()));
    probe.abort();

    // The card's system applies the recorded address; the search finds the card there.
    QVERIFY(Ip({"-n", cards_[0]->ns, "addr", "flush", "dev", "eth0"}));
    QVERIFY(Ip({"-n", cards_[0]->ns, "addr", "add", fixed + "/24", "dev", "eth0"}));
    QVERIFY(Ip({"-n", cards_[0]->ns, "route", "add", "default", "via", QString(kNet) + "1"}));
    VSearchPools::GetInstance()->Refresh();
    QTRY_COMPARE_WITH_TIMEOUT(TableAddress(cards_[0]->id), fixed, 15000);

    // Asked again, the card reports its fixed address and port.
    Find<QPushButton>(dialog, "Refresh")->click();
    QTRY_VERIFY(RowOf(dialog, cards_[0]->id) >= 0);
    const int again = RowOf(dialog, cards_[0]->id);
    QTRY_COMPARE_WITH_TIMEOUT(Status(dialog, again)->text(), QStringLiteral("Get DHCP information success!"),
                              5000);
    QVERIFY(!Box(dialog, again, 3)->isChecked());
    QVERIFY(Box(dialog, again, 7)->isChecked());
    QCOMPARE(Port(dialog, again)->value(), 12000);
    delete dialog.data();
}

// Without root the test runs again inside user, network and mount
// namespaces of its own, where ip(8) may make more network namespaces; a
// private /run keeps their names apart from the machine's.
int main(int argc, char** argv) {
    if (geteuid() != 0 && !qEnvironmentVariableIsSet("VL_NETNS_USERNS") &&
        std::system("unshare -Urnm true >/dev/null 2>&1") == 0) {
        setenv("VL_NETNS_USERNS", "1", 1);
        std::vector<char*> args{const_cast<char*>("unshare"), const_cast<char*>("-Urnm"),
                                const_cast<char*>("--")};
        for (int i = 0; i < argc; ++i)
            args.push_back(argv[i]);
        args.push_back(nullptr);
        execvp("unshare", args.data());
    }
    if (qEnvironmentVariableIsSet("VL_NETNS_USERNS") && geteuid() == 0 &&
        mount("tmpfs", "/run", "tmpfs", 0, "mode=0755") != 0)
        return 1;
    QApplication app(argc, argv);
    NetInfoNetnsTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "tst_netinfo_netns.moc"
