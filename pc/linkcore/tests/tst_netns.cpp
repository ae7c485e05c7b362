// A real broadcast search between two network namespaces that the test makes
// and removes: the PC's vl-search in one, the card's control server in the
// other, joined by a veth pair. Nothing touches the machine's own network.
#include "linktestutil.h"

#include <QProcess>
#include <QRegularExpression>
#include <unistd.h>

namespace {

bool Ip(const QStringList& args, QString* error = nullptr) {
    QProcess p;
    p.start(QStringLiteral("ip"), args);
    if (!p.waitForFinished(10000) || p.exitStatus() != QProcess::NormalExit || p.exitCode() != 0) {
        if (error)
            *error = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
        return false;
    }
    return true;
}

// Two namespaces and the veth pair between them; removed in the destructor.
struct Namespaces {
    QString pc, card, pc_if, card_if;
    QString error;
    bool made = false;

    Namespaces() {
        const QString tag = QString::number(::getpid());
        pc = QStringLiteral("vlpc") + tag;
        card = QStringLiteral("vlcard") + tag;
        pc_if = QStringLiteral("vp") + tag;
        card_if = QStringLiteral("vc") + tag;
        made = Ip({"netns", "add", pc}, &error) && Ip({"netns", "add", card}, &error) &&
               Ip({"-n", pc, "link", "add", pc_if, "type", "veth", "peer", "name", card_if, "netns", card},
                  &error);
    }
    ~Namespaces() {
        Ip({"netns", "del", pc});
        Ip({"netns", "del", card});
    }
    // Address and default route (the limited broadcast needs a route) of one side.
    bool Up(const QString& ns, const QString& iface, const QString& cidr) {
        return Ip({"-n", ns, "link", "set", "lo", "up"}) &&
               Ip({"-n", ns, "addr", "add", cidr, "dev", iface}) &&
               Ip({"-n", ns, "link", "set", iface, "up"}) &&
               Ip({"-n", ns, "route", "add", "default", "dev", iface});
    }
};

}  // namespace

class NetnsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void broadcastSearch_data();
    void broadcastSearch();
};

void NetnsTest::initTestCase() {
    if (!QFile::exists(VlTest::binary(QStringLiteral("server"))))
        QSKIP("the control server is not built");
    Namespaces probe;
    if (!probe.made)
        QSKIP(qPrintable(QStringLiteral("network namespaces cannot be made here (%1)").arg(probe.error)));
}

void NetnsTest::broadcastSearch_data() {
    QTest::addColumn<QString>("card_address");
    QTest::addColumn<bool>("real_server");
    // A simulated server never sends to 255.255.255.255, so the answer to a
    // PC outside the card's subnet comes from the stand-in card, which does.
    QTest::newRow("same subnet: the server answers the PC") << "10.77.1.2/24" << true;
    QTest::newRow("other subnet: the card answers by broadcast") << "10.77.2.2/24" << false;
}

void NetnsTest::broadcastSearch() {
    QFETCH(QString, card_address);
    QFETCH(bool, real_server);
    Namespaces ns;
    QVERIFY2(ns.made, qPrintable(ns.error));
    QVERIFY(ns.Up(ns.pc, ns.pc_if, QStringLiteral("10.77.1.1/24")));
    QVERIFY(ns.Up(ns.card, ns.card_if, card_address));

    // The card, with its default ports, inside its namespace.
    VlTest::TempCardRoot root(QStringLiteral("Z6-0000000077"));
    root.setSetting(QStringLiteral("net_interface"), ns.card_if);
    VlTest::PtyPair pty;
    QVERIFY(pty.linkAs(root.cardPath(QStringLiteral("/dev/ttyO0"))));
    VlTest::Child card;
    if (real_server) {
        QVERIFY(card.start(QStringLiteral("ip"),
                           {"netns", "exec", ns.card, VlTest::binary(QStringLiteral("server"))},
                           VlTest::cardEnvironment(root.path())));
        QVERIFY(card.waitForOutput("Wait for Accept Client.", 5000));
    } else {
        const QString ip = card_address.section(QLatin1Char('/'), 0, 0);
        QVERIFY(card.start(
            QStringLiteral("ip"),
            {"netns", "exec", ns.card, VlTest::binary(QStringLiteral("vl-fakecard")), "--address", "0.0.0.0",
             "--udp-port", "8878", "--tcp-port", "8870", "--root", root.path(), "--id", "Z6-0000000077",
             "--subnet", ip + "/255.255.255.0", "--broadcast", "255.255.255.255"}));
        QVERIFY(card.waitForOutput("ready", 5000));
    }

    // The PC: the machine's adapters as the namespace shows them, the search
    // broadcast to 255.255.255.255 from port 8877.
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char* k :
         {"VL_LINK_ADAPTERS", "VL_LINK_BROADCAST", "VL_LINK_SEARCH_PORT", "VL_LINK_CARD_PORT"})
        env.remove(QLatin1String(k));
    VlTest::Child search;
    QVERIFY(search.start(
        QStringLiteral("ip"),
        {"netns", "exec", ns.pc, VlTest::binary(QStringLiteral("vl-search")), "--seconds", "5"}, env));
    QVERIFY2(search.waitForOutput("found Z6-0000000077", 4000), search.output().constData());
    const QString line = QString::fromLocal8Bit(search.output());
    const QString card_ip = card_address.section(QLatin1Char('/'), 0, 0);
    QVERIFY2(line.contains(QStringLiteral("ip %1 port 8878 via 10.77.1.1").arg(card_ip)), qPrintable(line));
    if (!real_server)
        QVERIFY(card.waitForOutput("search from 10.77.1.1 answered by broadcast", 2000));
    search.stop();
    card.stop();
}

QTEST_GUILESS_MAIN(NetnsTest)
#include "tst_netns.moc"
