/*
 * Looks up settings by key, first in the environment, then in the settings file under the card
 * root, then in the caller's default. The file is parsed once into a map that all threads share
 * under one mutex, and parsed again after Reload or when the card root changes.
 */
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

// Never destroyed, like the card root: workers read settings up to exit.
struct Loaded {
    std::mutex mutex;
    std::map<std::string, std::string> values;
    std::string root;
    bool done = false;
};

Loaded& Config() {
    static Loaded* config = new Loaded;
    return *config;
}

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos)
        return std::string();
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

// Call with the mutex held. A missing file still counts as loaded, with no values, and is not
// tried again until Reload or another root.
void LoadLocked(Loaded& c) {
    const std::string root = VCardRoot::Root();
    if (c.done && c.root == root)
        return;
    c.values.clear();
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
            // Only the first '=' splits, so "a = b=c" gives "a" the value "b=c". A key given twice
            // keeps its last value.
            c.values[Trim(line.substr(0, eq))] = Trim(line.substr(eq + 1));
        }
    }
    c.root = root;
    c.done = true;
}

}  // namespace

std::string VCardConfig::Get(const std::string& key, const std::string& def) {
    // The key "log_size" is looked up as VL_LOG_SIZE. A variable set to nothing still wins over
    // the file.
    std::string env_name = "VL_" + key;
    std::transform(env_name.begin(), env_name.end(), env_name.begin(),
                   [](unsigned char c) { return char(std::toupper(c)); });
    if (const char* env = std::getenv(env_name.c_str()))
        return env;
    Loaded& c = Config();
    std::lock_guard<std::mutex> lock(c.mutex);
    LoadLocked(c);
    auto it = c.values.find(key);
    return it == c.values.end() ? def : it->second;
}

int VCardConfig::GetInt(const std::string& key, int def) {
    const std::string v = Get(key, std::string());
    if (v.empty())
        return def;
    char* end = nullptr;
    // Base 0 reads "0x10" as 16 and "010" as 8; text with anything after the number, like "12ab",
    // gives the default.
    long n = std::strtol(v.c_str(), &end, 0);
    return (end && *end == '\0') ? int(n) : def;
}

void VCardConfig::Reload() {
    Loaded& c = Config();
    std::lock_guard<std::mutex> lock(c.mutex);
    c.done = false;
}

}  // namespace Card
}  // namespace Vl
