// The editor started with a relay server keeps that link when System
// Settings is closed with OK and automatic log-in left off.
#include "mainwindow.h"
#include "menudialog.h"
#include "pluginregistry.h"
#include "relaystandin.h"
#include "remoteservices.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vltestsupport.h"
#include "vsearchpools.h"
#include "vsyssetting.h"

#include <QCryptographicHash>
#include <QPushButton>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

class RelayKeptTest : public QObject {
    Q_OBJECT
private slots:
    void okKeepsTheRelayLink();
};

void RelayKeptTest::okKeepsTheRelayLink() {
    QTemporaryDir app;
    QVERIFY(app.isValid());
    qputenv("VL_APP_DIR", app.path().toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (app.path() + "/setting.ini").toLocal8Bit());
    const QHostAddress pc = VlTest::uniqueLoopbackAddress();
    VlTest::RelayStandIn relay;
    relay.setUsers({{QStringLiteral("carol"), QCryptographicHash::hash("pw", QCryptographicHash::Md5)}});
    QVERIFY(relay.listen(pc));
    QFile pw(app.path() + "/pw");
    QVERIFY(pw.open(QIODevice::WriteOnly));
    pw.write("pw\n");
    pw.close();

    // Connected before the client starts, so the first status cannot be missed.
    QSignalSpy relay_status(RemoteServices::GetInstance(), &RemoteServices::ConnectBack);
    QString error;
    QVERIFY2(
        StartRelayClient(pc.toString() + ":" + QString::number(relay.port()), "carol", pw.fileName(), &error),
        qPrintable(error));
    QTRY_VERIFY(!relay_status.isEmpty());
    QCOMPARE(relay_status.takeFirst().at(0).toInt(), int(RemoteServices::LoggedIn));

    VDeviceDirectory directory;
    VPluginRegistry registry(&directory);
    {
        VMainWindow window(&registry, &directory);
        auto* dialog = OpenDialog<Vl::VSysSetting>(&window, "system_settings_action");
        QVERIFY(dialog);
        QVERIFY(!Vl::VAppConfig::instance()->AutoLogin());
        // Turns null once the dialog is deleted, which is how the test knows it has gone.
        QPointer<Vl::VSysSetting> open(dialog);
        Find<QPushButton>(dialog, "OK")->click();
        QTRY_VERIFY(open.isNull());
        // A dropped link reports its close at once; none comes.
        QTest::qWait(500);
        QCOMPARE(relay_status.count(), 0);
    }
    // Runs after the block above has destroyed the window.
    RemoteServices::Shutdown();
    VSearchPools::Shutdown();
}

QTEST_MAIN(RelayKeptTest)
#include "tst_relaykept.moc"
