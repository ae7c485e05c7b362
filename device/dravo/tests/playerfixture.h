// Steps the player's tests share: wait until everything the player sent has
// arrived, and press a remote-control key.
#pragma once

#include "fakeserver.h"
#include "sensorinterface.h"
#include "vdravo.h"

#include <QSignalSpy>
#include <QtTest>

namespace DravoTest {

// Everything the player sent before a marker has arrived once the marker has.
inline void Settle(FakeServer& server, Vl::VDravo& dravo) {
    const int markers = server.values(Vl::Wire::EN_UsbDevStateChang).size();
    dravo.UsbDevStateChang(true);
    QTRY_COMPARE(server.values(Vl::Wire::EN_UsbDevStateChang).size(), markers + 1);
}

// Sends "key N" as the remote control does and waits until the player has it.
inline void PressKey(int code) {
    QSignalSpy keys(Vl::SensorInterface::GetInstance(), &Vl::SensorInterface::RecvKeyPress);
    QVERIFY(Vl::SendSensorDatagram(QByteArray("key ") + QByteArray::number(code)));
    QVERIFY(keys.wait(5000));
}

}  // namespace DravoTest
