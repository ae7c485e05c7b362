// vl-testcard, the screen test without the player: its commands reach the
// command runner as argument vectors (recorded on this machine), and it
// listens for the PC where the card's settings say.
#include "vltestsupport.h"

#include <QtTest>

class TstTestcardStandalone : public QObject {
    Q_OBJECT

private slots:
    void startsThroughTheRunner();
};

void TstTestcardStandalone::startsThroughTheRunner() {
    VlTest::TempCardRoot root;
    QVERIFY(root.isValid());
    const QHostAddress address = VlTest::uniqueLoopbackAddress();
    root.setSetting("screen_test_address", address.toString());
    root.setSetting("screen_test_port", "0");
    VlTest::Child program;
    QVERIFY(program.start(VlTest::binary("vl-testcard"), {"--card-root", root.path()}));
    QVERIFY(program.waitForOutput("screen test listens on " + address.toString().toUtf8()));
    const QList<QStringList> commands = root.recordedCommands();
    QCOMPARE(commands.value(0), (QStringList{"killall", "-1", "upgrade"}));
    QCOMPARE(commands.value(1), (QStringList{root.cardPath("/home/root/dravo/panelctl"), "23", "0"}));
}

QTEST_GUILESS_MAIN(TstTestcardStandalone)
#include "tst_testcard_standalone.moc"
