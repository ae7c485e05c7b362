// The ports a test process asks for are its own: a port once handed out is
// never handed out again, although each is let go at once. The system
// offers a freed port again now and then, and a card whose watchdog port
// came out equal to its session port turned the PC's log-in away.
#include <set>

#include <QtTest>

#include "vltestsupport.h"

class TstFreePort : public QObject {
    Q_OBJECT

private slots:
    void neverTheSamePortTwice();
};

void TstFreePort::neverTheSamePortTwice() {
    // Far more asks than a suite's kits make, so that the system's repeats
    // (some once in 3,000 kits of four) come up in every run.
    const QHostAddress address = VlTest::uniqueLoopbackAddress();
    std::set<quint16> seen;
    for (int i = 0; i < 3000; ++i) {
        const quint16 port = VlTest::freePort(address);
        QVERIFY2(port != 0, qPrintable(QStringLiteral("no port at ask %1").arg(i)));
        QVERIFY2(seen.insert(port).second,
                 qPrintable(QStringLiteral("port %1 again at ask %2").arg(port).arg(i)));
    }
}

QTEST_GUILESS_MAIN(TstFreePort)
#include "tst_freeport.moc"
