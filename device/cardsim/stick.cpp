// vl-stick: plugs a simulated USB stick into a simulated card and pulls it
// out again. The stick is a folder of this machine; inserting it lists its
// partition, makes its device node, tells the server its size and sends the
// kernel's device event, as the card's kernel would.
//
//   vl-stick --card-root R insert --node sda1 --blocks N --size B --free B DIR
//   vl-stick --card-root R remove --node sda1
#include <getopt.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <sstream>
#include <string>

#include "vl/card/cardroot.h"
#include "vl/card/commandline.h"
#include "vl/card/simdevices.h"

using namespace Vl::Card;

namespace {

const char kPartitions[] = "/proc/partitions";
const char kHeader[] = "major minor  #blocks  name\n\n";
const char kStickSize[] = "/var/lib/vlcard/stick.size";

const option kOptions[] = {
    {"node", required_argument, nullptr, 'n'},
    {"blocks", required_argument, nullptr, 'b'},
    {"size", required_argument, nullptr, 's'},
    {"free", required_argument, nullptr, 'f'},
    {nullptr, 0, nullptr, 0},
};
const char kUsage[] =
    "usage: vl-stick --card-root DIR insert --node sda1 --blocks N --size BYTES --free BYTES STICKDIR\n"
    "       vl-stick --card-root DIR remove --node sda1\n"
    "Puts a USB stick (a folder of this machine) into a simulated card, or takes it out.\n";

void Usage() { fputs(kUsage, stderr); }

// The disk a partition node belongs to ("sda1" -> "sda").
std::string DiskOf(const std::string& node) {
    size_t end = node.find_last_not_of("0123456789");
    return node.substr(0, end + 1);
}

std::string Line(const std::string& node, long blocks) {
    char buf[128];
    snprintf(buf, sizeof buf, "   8        %d %10ld %s\n", node == DiskOf(node) ? 0 : 1, blocks,
             node.c_str());
    return buf;
}

// The partitions file without the lines of the given names.
std::string Without(const std::string& text, const std::string& a, const std::string& b) {
    std::istringstream in(text);
    std::string line, out;
    while (std::getline(in, line)) {
        std::istringstream f(line);
        std::string major, minor, blocks, name;
        f >> major >> minor >> blocks >> name;
        if (!name.empty() && (name == a || name == b))
            continue;
        out += line + "\n";
    }
    return out;
}

std::string Event(const char* action, const std::string& node) {
    std::string path = "/devices/platform/ehci/usb1/1-1/1-1:1.0/host0/block/" + DiskOf(node);
    if (node != DiskOf(node))
        path += "/" + node;
    return std::string(action) + "@" + path;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = CheckCommandLine(argc, argv, {kUsage, kOptions, true}))
        return *end;
    VCardRoot::ParseArgs(argc, argv);
    if (argc < 2) {
        Usage();
        return 2;
    }
    const std::string verb = argv[1];
    std::string node;
    long blocks = 0;
    long long size = 0, freeBytes = 0;
    optind = 2;
    int c;
    while ((c = getopt_long(argc, argv, "", kOptions, nullptr)) != -1) {
        switch (c) {
        case 'n':
            node = optarg;
            break;
        case 'b':
            blocks = std::atol(optarg);
            break;
        case 's':
            size = std::atoll(optarg);
            break;
        case 'f':
            freeBytes = std::atoll(optarg);
            break;
        default:
            Usage();
            return 2;
        }
    }
    if (node.empty() || node.find('/') != std::string::npos || (verb != "insert" && verb != "remove")) {
        Usage();
        return 2;
    }
    std::string text;
    ReadWholeFile(VCardRoot::Path(kPartitions), &text);
    if (text.empty())
        text = kHeader;
    MakePath(VCardRoot::Path("/proc"));
    MakePath(VCardRoot::Path("/dev"));
    MakePath(VCardRoot::Path("/var/lib/vlcard/sticks"));
    const std::string device = VCardRoot::Path("/dev/" + node);

    if (verb == "insert") {
        if (optind >= argc) {
            Usage();
            return 2;
        }
        char* full = realpath(argv[optind], nullptr);
        if (!full) {
            perror(argv[optind]);
            return 1;
        }
        text = Without(text, node, DiskOf(node));
        if (node != DiskOf(node))
            text += Line(DiskOf(node), blocks + 1);
        text += Line(node, blocks);
        // The stick's folder is named before its partition shows: a scan
        // still running from the last stick must not mount that one again.
        bool ok = WriteFileAtomic(SimStickRegistry(node), full) &&
                  WriteFileAtomic(VCardRoot::Path(kStickSize),
                                  std::to_string(size) + ":" + std::to_string(freeBytes)) &&
                  WriteFileAtomic(VCardRoot::Path(kPartitions), text) && WriteFileAtomic(device, "") &&
                  WriteFileAtomic(VCardRoot::Path("/dev/" + DiskOf(node)), "");
        free(full);
        if (!ok) {
            fprintf(stderr, "vl-stick: cannot write the card's files\n");
            return 1;
        }
        printf("inserted %s, event reached %d reader(s)\n", node.c_str(),
               SendSimUsbEvent(Event("add", node)));
        return 0;
    }
    WriteFileAtomic(VCardRoot::Path(kPartitions), Without(text, node, DiskOf(node)));
    unlink(device.c_str());
    unlink(VCardRoot::Path("/dev/" + DiskOf(node)).c_str());
    unlink(VCardRoot::Path(kStickSize).c_str());
    printf("removed %s, event reached %d reader(s)\n", node.c_str(), SendSimUsbEvent(Event("remove", node)));
    return 0;
}
