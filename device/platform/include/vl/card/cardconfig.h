// Settings of a card that differ between a real card and simulated ones on
// one machine: ports, bind addresses, the watchdog address.
//
// Read from "<root>/etc/vlcard.conf" (key=value lines, '#' comments); each
// key can be overridden by the environment variable VL_<KEY> in upper case.
// Missing keys take the real card's defaults.
#pragma once

#include <string>

namespace Vl {
namespace Card {

class VCardConfig {
public:
    static std::string Get(const std::string& key, const std::string& def);
    static int GetInt(const std::string& key, int def);
    static void Reload();  // after the root or the file changed

    // The known keys and their defaults.
    static std::string BindAddress() { return Get("bind_address", "0.0.0.0"); }
    static int TcpPort() { return GetInt("tcp_port", 8870); }  // session service
    static int UdpPort() { return GetInt("udp_port", 8878); }  // search and device commands
    static std::string BroadcastAddress() { return Get("broadcast_address", "255.255.255.255"); }
    static std::string WatchdogAddress() { return Get("watchdog_address", "127.0.0.1"); }
    static int WatchdogPort() { return GetInt("watchdog_port", 6666); }
    static int LogMaxBytes() { return GetInt("log_max_bytes", 1 << 20); }  // a log's size before its round
    static std::string ServerAddress() {
        return Get("server_address", "127.0.0.1");
    }  // the player's way to its server
};

}  // namespace Card
}  // namespace Vl
