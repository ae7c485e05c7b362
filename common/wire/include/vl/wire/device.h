// VDevice: what a card tells about itself (identity, addresses, versions,
// screen); 381 bytes in search answers and relay traffic.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace Vl {
namespace Wire {

constexpr size_t kDeviceRecordLength = 381;
constexpr size_t kDeviceIdLength = 14;
constexpr size_t kDeviceMacLength = 17;
constexpr size_t kDeviceNameLength = 250;

struct VDevice {
    char id[kDeviceIdLength] = {};    // NUL-padded; first two characters name the model
    char mac[kDeviceMacLength] = {};  // "aa:bb:..." text, no terminator
    uint32_t ipaddr = 0;              // first octet most significant; 0 = none
    uint32_t maskaddr = 0;
    uint32_t gwaddr = 0;
    uint32_t dravo = 0;  // player version a.b.c.d as a<<24|b<<16|c<<8|d
    uint32_t fpga = 0;
    int32_t width = 0;
    int32_t height = 0;
    int32_t light = 0;
    int32_t device_type = 0;  // 1 Z6, 2 J8, 3 G8, 0 Z8
    int32_t model_type = 0;   // 1 full colour
    int32_t boot_screen_flag = 0;
    int32_t usb_size = 0;  // KiB
    char name[kDeviceNameLength] = {};

    // The card writes the record through these.
    void setID(const char* text);        // at most 14 characters; model from the first two
    void setMac(const char* text);       // exactly 17 characters
    void setIp(uint32_t network_order);  // stored with the first octet most significant
    void setMask(uint32_t value) { maskaddr = value; }
    void setGateway(uint32_t value) { gwaddr = value; }
    void setVersionNO(uint32_t dravo_version, uint32_t fpga_version) {
        dravo = dravo_version;
        fpga = fpga_version;
    }
    void setScreenSize(int32_t w, int32_t h) {
        width = w;
        height = h;
    }
    void setLight(int32_t) {}
    void setDeviceType(int32_t v) { device_type = v; }
    void setModelType(int32_t v) { model_type = v; }
    void setBootScreenFlag(int32_t v) { boot_screen_flag = v; }
    void setUDiskSize(int32_t kib) { usb_size = kib; }
    void setDeviceName(const char* text);  // at most 250 characters

    std::string IdText() const;  // id up to its first NUL (at most 14 characters)
    std::string NameText() const;

    // The last 52 bytes go out as zeros.
    void Encode(uint8_t out[kDeviceRecordLength]) const;
    static bool Decode(const uint8_t* data, size_t len, VDevice* out);
};

// The model code that an ID's first two characters stand for (see
// device_type); -1 when they name no known model.
int DeviceTypeOfId(const char* id, size_t len);

// Packs "a.b.c.d" one byte per part, a first ("1.0.3.10" is 0x0100030A).
// Empty text packs to 0, anything else unreadable to 0xFFFFFFFF.
uint32_t VersionFromText(const std::string& text);

}  // namespace Wire
}  // namespace Vl
