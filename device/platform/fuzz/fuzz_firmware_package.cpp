// libFuzzer target: a firmware package as the card judges it before the
// hand-over. The first 8 bytes are the package's header (type and version,
// as the stick monitor and the PC tool read it); the rest is what tar lists
// of its archive. An accepted archive names update.sh at its root and no
// member outside the folder it is unpacked into, nor anything but files and
// folders.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <string>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/firmware.h"
#include "vl/wire/upgrade.h"

namespace {

void Check(bool ok) {
    if (!ok)
        abort();
}

// The name of a listing line read independently of the card's reader: tar
// pads its columns with spaces, and the name follows the fifth column after
// one space. Empty when the line has fewer columns.
std::string NameOf(const std::string& line) {
    size_t pos = 0;
    for (int column = 0; column < 5; ++column) {
        while (pos < line.size() && line[pos] == ' ')
            ++pos;
        if (pos == line.size())
            return std::string();
        while (pos < line.size() && line[pos] != ' ')
            ++pos;
    }
    return pos + 1 < line.size() ? line.substr(pos + 1) : std::string();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    char dir[] = "/tmp/vl-fuzz-firmware-XXXXXX";
    if (!mkdtemp(dir))
        abort();
    // No var/log under this root: the runner records in memory only.
    Vl::Card::VCardRoot::SetRoot(dir);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const Vl::Wire::FirmwareFileHeader header = Vl::Wire::FirmwareFileHeader::Decode(data, size);
    if (header.Valid())
        Check(Vl::Wire::VersionFileWord(Vl::Wire::VersionWordText(header.version)) == header.version);
    const size_t skip = size < Vl::Wire::kFirmwareHeaderLength ? size : Vl::Wire::kFirmwareHeaderLength;
    const std::string listing(reinterpret_cast<const char*>(data + skip), size - skip);

    auto& runner = Vl::Card::VCommandRunner::instance();
    runner.ClearRecorded();
    runner.SetScripted("tar", 0, listing);
    // A name outside the card root: tar is not run, the listing above is
    // what it "prints".
    std::string why;
    const bool accepted = Vl::Card::CheckFirmwareArchive("package.tar.gz", &why);
    Check(accepted == why.empty());
    if (!accepted)
        return 0;
    bool script = false;
    std::istringstream lines(listing);
    std::string line;
    while (std::getline(lines, line)) {
        const std::string name = NameOf(line);
        const size_t type = line.find_first_not_of(' ');
        Check(!name.empty() && type != std::string::npos && (line[type] == '-' || line[type] == 'd'));
        Check(name[0] != '/' && ("/" + name + "/").find("/../") == std::string::npos);
        script = script || (line[type] == '-' && (name == "update.sh" || name == "./update.sh"));
    }
    Check(script);
    return 0;
}
