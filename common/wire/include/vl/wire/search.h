// SearchProtocol: the UDP search and device commands (card port 8878).
//
// Every datagram starts with the 15-byte VProtocolHeader; the card tells the
// requests apart by their length alone.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "vl/wire/device.h"
#include "vl/wire/transfer.h"

namespace Vl {
namespace Wire {

constexpr size_t kSearchRequestLength = 30;
constexpr size_t kSearchAnswerLength = 409;
constexpr size_t kDeviceStatusRequestLength = 33;
constexpr size_t kDeviceStatusAnswerLength = 41;
constexpr size_t kConnectServerStatusLength = 34;
constexpr size_t kSetRemoteAddrLength = 315;
constexpr size_t kUpdateLocalIPLength = 49;
constexpr size_t kUpdateLocalIPBodyLength = 34;  // bytes 15..48
constexpr size_t kUpdateLocalIPFailedLength = 53;
constexpr size_t kRemoteAddrField = 256;
constexpr size_t kRemoteUserField = 20;

constexpr uint8_t kSearchCommand = 14;
constexpr uint8_t kSearchAnswerCommand = 15;

enum DeviceCommand : uint32_t {
    kDeviceStatus = 1,
    kDeviceStatusConnectServer = 2,
    kSetRemoteAddrStatus = 4,
    kDisconnectFromRemoteServer = 5,
    kGetRemoteAddr = 6,
};

// 30-byte search, PC to card.
struct VAskIpAddress {
    uint32_t ip = 0;  // first octet most significant
    uint32_t mask = 0;
    uint8_t mac[6] = {};
    std::vector<uint8_t> Encode() const;
    static bool Decode(const uint8_t* data, size_t len, VAskIpAddress* out);
};

// 409-byte answer, card to PC.
struct VAnswerIpAddress {
    VProtocolHeader header;  // the request's header; ph_length is set to 409 on encoding
    uint32_t address = 0;
    uint32_t recv_thread_status = 0;
    uint32_t serial_thread_status = 0;
    VDevice device;
    std::vector<uint8_t> Encode() const;
    static bool Decode(const uint8_t* data, size_t len, VAnswerIpAddress* out);
};

// 33-byte GetDeviceStatus request.
struct VGetDeviceStatus {
    uint32_t cmd = 0;
    char id[kDeviceIdLength] = {};
    std::vector<uint8_t> Encode() const;
    static bool Decode(const uint8_t* data, size_t len, VGetDeviceStatus* out);
};

// 41-byte DeviceStatus answer (command 1).
struct VDeviceStatus {
    uint32_t cmd = kDeviceStatus;
    uint32_t status = 0;  // 0 fixed address, 1 dynamic
    uint32_t port = 0;    // custom port, 0 = none
    char id[kDeviceIdLength] = {};
    std::vector<uint8_t> Encode(const VProtocolHeader& request_header) const;
    static bool Decode(const uint8_t* data, size_t len, VDeviceStatus* out);
};

// 34-byte ConnectServerStatus (commands 2, 5) and SetRemoteAddrStatus (4).
struct VConnectServerStatus {
    uint32_t cmd = 0;
    char id[kDeviceIdLength] = {};
    uint8_t status = 0;
    std::vector<uint8_t> Encode(const VProtocolHeader& request_header) const;
    static bool Decode(const uint8_t* data, size_t len, VConnectServerStatus* out);
};

// 315-byte SetRemoteAddr request and GET_REMOTE_ADDR answer.
struct VSetRemoteAddr {
    uint32_t cmd = 0;
    char id[kDeviceIdLength] = {};
    int16_t domainFlag = 0;  // 1 addr is a host name, 0 dotted IPv4 text
    char addr[kRemoteAddrField] = {};
    int32_t port = 0;
    char username[kRemoteUserField] = {};
    std::vector<uint8_t> Encode(const VProtocolHeader& request_header) const;
    static bool Decode(const uint8_t* data, size_t len, VSetRemoteAddr* out);
    // The address and the user name up to their first NUL (or the whole field).
    std::string AddrText() const;
    std::string UserText() const;
};

// 49-byte UpdateLocalIP request (echoed as the confirmation).
struct VUpdateLocalIP {
    uint32_t ip = 0;  // as in a socket address (s_addr): first octet first on the wire
    uint32_t mask = 0;
    uint32_t gateway = 0;
    int32_t dhcpFlag = 0;  // 1 = DHCP
    int32_t port = 0;
    char id[kDeviceIdLength] = {};
    std::vector<uint8_t> Encode() const;
    static bool Decode(const uint8_t* data, size_t len, VUpdateLocalIP* out);
};

// Why a card did not take an address change.
enum AddressFault : uint32_t {
    kAddressRefused = 1,      // the interface refused the address or netmask
    kAddressFileUnread = 2,   // the card's network settings could not be read
    kAddressFileUnsaved = 3,  // they could not be saved
};

// 53 bytes, card to PC, in place of the echo of an UpdateLocalIP repeat when
// the change it repeats was not taken: the request's 49 bytes (header
// length 53), then the fault. A PC that knows only the echo ignores it.
struct VUpdateLocalIPFailed {
    VUpdateLocalIP request;
    uint32_t fault = 0;  // AddressFault
    std::vector<uint8_t> Encode(const VProtocolHeader& request_header) const;
    static bool Decode(const uint8_t* data, size_t len, VUpdateLocalIPFailed* out);
};

// A request header as the PC writes it: "ft", version, length, type 1.
VProtocolHeader SearchHeader(uint16_t length);

}  // namespace Wire
}  // namespace Vl
