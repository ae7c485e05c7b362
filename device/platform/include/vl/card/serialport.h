// The serial line to the display hardware.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vl {
namespace Card {

class VSerialPort {
public:
    virtual ~VSerialPort() = default;
    // Opens the device at path (a path on this machine).
    virtual bool Open(const std::string& path) = 0;
    // speed in baud, data bits, parity 'n'/'o'/'e', stop bits; 0 or -1.
    virtual int SetCommConfig(int speed, int bits, char parity, int stop) = 0;
    // Bytes written, or -1.
    virtual int Write(const uint8_t* bytes, size_t length) = 0;
    virtual int fd() const = 0;
};

}  // namespace Card
}  // namespace Vl
