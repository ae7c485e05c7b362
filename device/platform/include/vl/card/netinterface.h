// The card's Ethernet interface as the server reports it in its device
// record: address, netmask, default gateway and hardware address.
#pragma once

#include <cstdint>
#include <string>

namespace Vl {
namespace Card {

class VNetInterface {
public:
    virtual ~VNetInterface() = default;
    // The first IPv4 address of the interface in network byte order; 0 when
    // it has none or only 127.0.0.1; -1 when the interfaces cannot be read.
    virtual int Address(const std::string& name) = 0;
    // The netmask, first octet most significant; 0 when unknown.
    virtual uint32_t Mask(const std::string& name) = 0;
    // The default gateway through the interface, first octet most
    // significant; 0 when there is none.
    virtual uint32_t Gateway(const std::string& name) = 0;
    // The 6-byte hardware address; false when it cannot be read.
    virtual bool Mac(const std::string& name, uint8_t mac[6]) = 0;
};

// The kernel's view of an interface, as the card reads it.
int KernelInterfaceAddress(const std::string& name);
uint32_t KernelInterfaceMask(const std::string& name);
bool KernelInterfaceMac(const std::string& name, uint8_t mac[6]);
// The gateway of the main table's default route through name as dotted
// text: 0 when one was found, -1 otherwise (the last such route wins).
int KernelDefaultGateway(const std::string& name, std::string* text);
uint32_t KernelInterfaceGateway(const std::string& name);

// "aa:bb:cc:dd:ee:ff" (hex digits, either case) into 6 bytes.
bool ParseMac(const std::string& text, uint8_t mac[6]);

}  // namespace Card
}  // namespace Vl
