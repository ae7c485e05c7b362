// What the player's tests share: a player on a simulated card with a fake
// server, the wait until everything the player sent has arrived, and a
// remote-control key press.
#pragma once

#include "dravoplatform.h"
#include "fakeserver.h"
#include "sensorinterface.h"
#include "vdravo.h"
#include "stick.h"

#include "vl/time/vclock.h"
#include "vltestsupport.h"

#include <QSignalSpy>
#include <QtTest>

#include <memory>

namespace DravoTest {

// Everything the player sent before a marker has arrived once the marker has.
inline void Settle(FakeServer& server, Vl::VDravo& dravo) {
    const int markers = server.values(Vl::Wire::EN_UsbDevStateChang).size();
    dravo.stick()->StateChanged(true);
    QTRY_COMPARE(server.values(Vl::Wire::EN_UsbDevStateChang).size(), markers + 1);
}

// Sends "key N" as the remote control does and waits until the player has it.
inline void PressKey(int code) {
    QSignalSpy keys(Vl::SensorInterface::GetInstance(), &Vl::SensorInterface::RecvKeyPress);
    QVERIFY(Vl::SendSensorDatagram(QByteArray("key ") + QByteArray::number(code)));
    QVERIFY(keys.wait(5000));
}

// A player on a simulated card, its control server a FakeServer on loopback
// and its clock in the test's hand; test classes derive from it.
class PlayerFixture {
protected:
    // Once per test program: the card's ports.
    bool PrepareCard() {
        if (!root_.isValid())
            return false;
        port_ = VlTest::freePort();
        root_.setSetting("tcp_port", QString::number(port_));
        root_.setSetting("watchdog_port", QString::number(VlTest::freePort()));
        // The screen test's listener, on loopback.
        root_.setSetting("screen_test_address", "127.0.0.1");
        root_.setSetting("screen_test_port", QString::number(VlTest::freePort()));
        root_.activate();
        return true;
    }
    // A new server and player; the player has logged in and said all it
    // says on starting.
    bool StartPlayer() {
        server_.reset(new FakeServer);
        if (!server_->listen(port_))
            return false;
        dravo_.reset(new Vl::VDravo(Vl::VDravoPlatform::Simulated(&clock_)));
        dravo_->show();
        if (!QTest::qWaitFor([this] { return server_->player() != nullptr; }))
            return false;
        Settle();
        server_->clearReceived();
        return true;
    }
    void StopPlayer() {
        dravo_.reset();
        server_.reset();
    }
    void Settle() { DravoTest::Settle(*server_, *dravo_); }

    VlTest::TempCardRoot root_{QStringLiteral("VL-SIM-0001")};
    Vl::VManualClock clock_;
    quint16 port_ = 0;
    std::unique_ptr<FakeServer> server_;
    std::unique_ptr<Vl::VDravo> dravo_;
};

}  // namespace DravoTest
