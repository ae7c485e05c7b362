// SessionFrame: the multiplexer on the card's session port (8870).
//
// A client first sends SessionLogIn {u32 8, u32 sub-type} and reads the
// 8-byte SessionLogInBack {u32 8, status, 0, 0, 0}. Every later message of
// sub-types 0-3 is {u32 total length, u32 sub-type, inner packet}; the card's
// answers carry no prefix.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

namespace Vl {
namespace Wire {

enum SessionSubType : uint32_t {
    kSubTypeTransfer = 0,
    kSubTypeSettings = 1,
    kSubTypeUpgrade = 2,
    kSubTypePlayer = 3,
    kSubType3G = 4,
};

enum SessionLogInStatus : uint8_t {
    kLogInRefused = 0,
    kLogInAccepted = 1,
    kLogInUpgradeBusy = 2,
    kLogIn3G = 4,
};

constexpr size_t kSessionLogInLength = 8;
constexpr size_t kSessionPrefixLength = 8;
constexpr size_t kSessionMaxMessage = 9216;         // the card's receive buffer
constexpr uint32_t kMultiplexVersion = 0x0100030A;  // player 1.0.3.10 and later speak SessionFrame

std::array<uint8_t, kSessionLogInLength> EncodeSessionLogIn(uint32_t sub_type);
bool DecodeSessionLogIn(const uint8_t* data, size_t len, uint32_t* sub_type);

std::array<uint8_t, kSessionLogInLength> EncodeSessionLogInBack(uint8_t status);
bool DecodeSessionLogInBack(const uint8_t* data, size_t len, uint8_t* status);

// The 8 bytes in front of an inner packet of n bytes: {u32 n + 8, u32 sub_type}.
std::array<uint8_t, kSessionPrefixLength> EncodeSessionPrefix(uint32_t sub_type, size_t n);

// The length word every message of the session port begins with (the
// log-in's too); false when fewer than 4 bytes are given.
bool PeekSessionLength(const uint8_t* data, size_t len, uint32_t* length);

// The prefix at data: its total length and sub-type; false when fewer than
// 8 bytes are given.
bool DecodeSessionPrefix(const uint8_t* data, size_t len, uint32_t* length, uint32_t* sub_type);

// The prefix followed by inner[0..n).
std::vector<uint8_t> WrapSessionMessage(uint32_t sub_type, const uint8_t* inner, size_t n);
inline std::vector<uint8_t> WrapSessionMessage(uint32_t sub_type, const std::vector<uint8_t>& inner) {
    return WrapSessionMessage(sub_type, inner.data(), inner.size());
}

}  // namespace Wire
}  // namespace Vl
