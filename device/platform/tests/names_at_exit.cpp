// A worker still running while the process exits builds card paths and
// reads settings after exit has run the static destructors. This reader is
// registered before the names are made (its file comes first in the link),
// so exit runs it after their destructors.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"

namespace {

// Longer than a string keeps in place: its text lives on the heap.
const char kRoot[] = "/tmp/a-card-root-long-enough-for-the-heap";

void ReadAtTheEnd() {
    const std::string path = Vl::Card::VCardRoot::Path("/boot/setting.ss");
    const std::string value = Vl::Card::VCardConfig::Get("net_interface", "eth0-a-default-long-enough");
    if (path != std::string(kRoot) + "/boot/setting.ss" || value != "eth0-a-default-long-enough") {
        std::fprintf(stderr, "at exit: \"%s\" \"%s\"\n", path.c_str(), value.c_str());
        std::_Exit(1);
    }
}

struct Early {
    Early() { std::atexit(ReadAtTheEnd); }
} early;

}  // namespace

int main() {
    unsetenv("VL_NET_INTERFACE");
    Vl::Card::VCardRoot::SetRoot(kRoot);
    // Loaded once here: no settings file under this root, the default stands.
    Vl::Card::VCardConfig::Get("net_interface", "");
    return 0;
}
