#include "vl/card/cardconfig.h"

#include "vl/card/cardroot.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <map>
#include <mutex>
#include <sstream>

namespace Vl {
namespace Card {

namespace {

std::mutex g_mutex;
std::map<std::string, std::string> g_values;
std::string g_loaded_root;
bool g_loaded = false;

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

void LoadLocked() {
    const std::string root = VCardRoot::Root();
    if (g_loaded && g_loaded_root == root)
        return;
    g_values.clear();
    std::string data;
    if (ReadWholeFile(VCardRoot::Path("/etc/vlcard.conf"), &data)) {
        std::istringstream in(data);
        std::string line;
        while (std::getline(in, line)) {
            line = Trim(line);
            if (line.empty() || line[0] == '#')
                continue;
            size_t eq = line.find('=');
            if (eq == std::string::npos)
                continue;
            g_values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    g_loaded_root = root;
    g_loaded = true;
}

}  // namespace

std::string VCardConfig::Get(const std::string& key, const std::string& def) {
    std::string env_name = "VL_" + key;
    std::transform(env_name.begin(), env_name.end(), env_name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (const char* env = std::getenv(env_name.c_str()))
        return env;
    std::lock_guard<std::mutex> lock(g_mutex);
    LoadLocked();
    auto it = g_values.find(key);
    return it == g_values.end() ? def : it->second;
}

int VCardConfig::GetInt(const std::string& key, int def) {
    const std::string v = Get(key, std::string());
    if (v.empty())
        return def;
    char* end = nullptr;
    long n = std::strtol(v.c_str(), &end, 0);
    return (end && *end == '\0') ? int(n) : def;
}

void VCardConfig::Reload() {
    std::lock_guard<std::mutex> lock(g_mutex);
    g_loaded = false;
}

}  // namespace Card
}  // namespace Vl
