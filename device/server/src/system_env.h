// Queries of the card's system environment.
#pragma once

#include <cstdint>
#include <string>

int GetLocalIPAddress(const char* name);  // network byte order; 0 none or 127.0.0.1; -1 error
int GetLocalMac(const char* name, unsigned char buff[6]);
uint32_t GetLocalMask(const char* name);  // first octet most significant
uint32_t GetGateway(const char* name);
int GetDefaultGateway(const char* name, std::string* text);
int CheckIsFixedIPAddress();
namespace Vl {
namespace Card {
class VCardBackends;
}
}  // namespace Vl

int CheckIsUDiskCard(Vl::Card::VCardBackends& backends);  // usable stick space in KiB
long long GetFolderSize(const char* dirPath);
