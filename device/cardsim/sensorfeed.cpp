/*
 * Checks a key code or light level against its range, then sends it as a short text datagram, such
 * as "key 5".
 */
#include "sensorfeed.h"

#include "sensorinterface.h"

#include <QByteArray>

namespace Vl {
namespace Card {

bool VSimSensorFeed::PressKey(int code) {
    return code >= 1 && code <= 26 && SendSensorDatagram("key " + QByteArray::number(code));
}

bool VSimSensorFeed::SetLuminance(int level) {
    return level >= 0 && level <= 0xFFFF && SendSensorDatagram("lum " + QByteArray::number(level));
}

}  // namespace Card
}  // namespace Vl
