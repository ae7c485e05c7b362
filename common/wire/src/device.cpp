/*
 * Converts a device description between its fields and a fixed-length record with unaligned
 * fields. The setters fill the fixed text fields from C strings. Encode and Decode use the same
 * offsets, so a change to one needs the same change in the other. Addresses and versions are held
 * as numbers with the first part most significant, and numbers go out little-endian except the
 * player version.
 */
#include "vl/wire/device.h"

#include <arpa/inet.h>

#include "vl/wire/bytes.h"

namespace Vl {
namespace Wire {

int DeviceTypeOfId(const char* id, size_t len) {
    if (len < 2)
        return -1;
    struct Model {
        char a, b;
        int type;
    };
    static const Model models[] = {{'Z', '6', 1}, {'J', '8', 2}, {'G', '8', 3}, {'Z', '8', 0}};
    for (const Model& m : models)
        if (id[0] == m.a && id[1] == m.b)
            return m.type;
    return -1;
}

void VDevice::setID(const char* text) {
    size_t n = 0;
    while (n < kDeviceIdLength && text[n] != 0)
        ++n;
    // Clearing first keeps the tail of a longer earlier id from surviving behind a shorter one.
    std::memset(id, 0, sizeof id);
    std::memcpy(id, text, n);
    // An id with an unknown or too short prefix gives -1, and the earlier device_type stays.
    int type = DeviceTypeOfId(id, n);
    if (type >= 0)
        device_type = type;
}

void VDevice::setMac(const char* text) {
    size_t n = 0;
    while (n < kDeviceMacLength && text[n] != 0)
        ++n;
    std::memset(mac, 0, sizeof mac);
    std::memcpy(mac, text, n);
}

void VDevice::setIp(uint32_t network_order) { ipaddr = ntohl(network_order); }

void VDevice::setDeviceName(const char* text) {
    size_t n = 0;
    while (n < kDeviceNameLength && text[n] != 0)
        ++n;
    std::memset(name, 0, sizeof name);
    std::memcpy(name, text, n);
}

// A text that fills its field has no terminator, so the field length bounds the read.
std::string VDevice::IdText() const { return GetText(reinterpret_cast<const uint8_t*>(id), kDeviceIdLength); }
std::string VDevice::NameText() const {
    return GetText(reinterpret_cast<const uint8_t*>(name), kDeviceNameLength);
}

void VDevice::Encode(uint8_t out[kDeviceRecordLength]) const {
    std::memset(out, 0, kDeviceRecordLength);
    std::memcpy(out, id, kDeviceIdLength);
    std::memcpy(out + 14, mac, kDeviceMacLength);
    PutU32(out + 31, ipaddr);
    PutU32(out + 35, maskaddr);
    PutU32(out + 39, gwaddr);
    // The player version goes out as its bytes a, b, c, d (most significant first).
    for (int i = 0; i < 4; ++i)
        out[43 + i] = uint8_t(dravo >> (24 - 8 * i));
    PutU32(out + 47, fpga);
    PutU32(out + 51, uint32_t(width));
    PutU32(out + 55, uint32_t(height));
    PutU32(out + 59, uint32_t(light));
    PutU32(out + 63, uint32_t(device_type));
    PutU32(out + 67, uint32_t(model_type));
    PutU32(out + 71, uint32_t(boot_screen_flag));
    PutU32(out + 75, uint32_t(usb_size));
    std::memcpy(out + 79, name, kDeviceNameLength);
}

// A short buffer returns false with *out untouched; bytes past the record are ignored.
bool VDevice::Decode(const uint8_t* data, size_t len, VDevice* out) {
    if (len < kDeviceRecordLength)
        return false;
    std::memcpy(out->id, data, kDeviceIdLength);
    std::memcpy(out->mac, data + 14, kDeviceMacLength);
    out->ipaddr = GetU32(data + 31);
    out->maskaddr = GetU32(data + 35);
    out->gwaddr = GetU32(data + 39);
    // Mirrors the byte order of Encode: bytes 1, 2, 3, 4 give 0x01020304.
    out->dravo =
        (uint32_t(data[43]) << 24) | (uint32_t(data[44]) << 16) | (uint32_t(data[45]) << 8) | data[46];
    out->fpga = GetU32(data + 47);
    out->width = GetS32(data + 51);
    out->height = GetS32(data + 55);
    out->light = GetS32(data + 59);
    out->device_type = GetS32(data + 63);
    out->model_type = GetS32(data + 67);
    out->boot_screen_flag = GetS32(data + 71);
    out->usb_size = GetS32(data + 75);
    std::memcpy(out->name, data + 79, kDeviceNameLength);
    return true;
}

uint32_t VersionFromText(const std::string& text) {
    if (text.empty())
        return 0;
    // The dotted-quad rules of inet_addr; anything else reads as all ones.
    return ntohl(inet_addr(text.c_str()));
}

}  // namespace Wire
}  // namespace Vl
