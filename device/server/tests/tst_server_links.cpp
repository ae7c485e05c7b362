// Link notifications from vl-linksim reach a running server's loop: the
// player hears of the lost link once, PC sessions are dropped, DHCP is
// restarted; a notification about another link changes none of that.
#include <QtTest>

#include "serverkit.h"

using namespace Vl::Wire;

namespace {

int LinkSim(const QString& root, const QStringList& args) {
    return QProcess::execute(VlTest::binary("vl-linksim"), QStringList{"--card-root", root} + args);
}

int Count(const QList<QStringList>& commands, const QString& program) {
    int n = 0;
    for (const QStringList& c : commands)
        n += !c.isEmpty() && c[0] == program;
    return n;
}

}  // namespace

class TestServerLinks : public QObject {
    Q_OBJECT
private slots:
    void notificationsReachTheLoop();
};

void TestServerLinks::notificationsReachTheLoop() {
    ServerKit kit;
    QVERIFY(kit.start());
    const int player = kit.playerSession();
    const int pc = kit.pcSession(kSubTypeSettings);
    QVERIFY(player >= 0 && pc >= 0);

    // ppp0 going down says nothing about the card's own link (its interface
    // here is "lo").
    QCOMPARE(LinkSim(kit.root().path(), {"--ifname", "ppp0", "down"}), 0);
    QVERIFY(ServerKit::silent(player, 300));
    QVERIFY(!ServerKit::closedByPeer(pc, 100));

    QCOMPARE(LinkSim(kit.root().path(), {"--ifname", "lo", "down"}), 0);
    const QByteArray told = ServerKit::recvExact(player, int(kDravoShortLength));
    DravoMessage m;
    QVERIFY(
        DravoMessage::Decode(reinterpret_cast<const uint8_t*>(told.constData()), size_t(told.size()), &m));
    QCOMPARE(m.code, uint32_t(EN_NetworkAbnormal));
    QVERIFY(ServerKit::closedByPeer(pc));
    QTRY_COMPARE(Count(kit.root().recordedCommands(), "udhcpc"), 1);

    // Down again: DHCP once more, the player is not told twice.
    QCOMPARE(LinkSim(kit.root().path(), {"--ifname", "lo", "down"}), 0);
    QTRY_COMPARE(Count(kit.root().recordedCommands(), "udhcpc"), 2);
    QVERIFY(ServerKit::silent(player, 300));

    // Back up, with the cable in (ethtool scripted to say so): the route
    // only.
    QCOMPARE(LinkSim(kit.root().path(), {"--ifname", "lo", "up"}), 0);
    QTRY_VERIFY(kit.root().recordedCommands().contains(QStringList{"route", "delete", "default"}));
    QCOMPARE(Count(kit.root().recordedCommands(), "udhcpc"), 2);
}

QTEST_GUILESS_MAIN(TestServerLinks)
#include "tst_server_links.moc"
