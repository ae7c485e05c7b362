// Judges fsynclog logs: vl-fsynccheck [--programs a,b,...] LOG...
// Prints one line per kind of rename; exit status 1 when any is faulty.
#include "fsynccheck.h"

#include <cstdio>
#include <cstring>
#include <sstream>

int main(int argc, char** argv) {
    std::vector<std::string> programs;
    int first = 1;
    if (argc > 2 && std::strcmp(argv[1], "--programs") == 0) {
        std::stringstream list(argv[2]);
        std::string name;
        while (std::getline(list, name, ','))
            programs.push_back(name);
        first = 3;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: vl-fsynccheck [--programs a,b,...] LOG...\n");
        return 2;
    }
    VlTest::FsyncCheck check(programs);
    for (int i = first; i < argc; ++i)
        if (!check.FeedFile(argv[i])) {
            std::fprintf(stderr, "vl-fsynccheck: cannot read %s\n", argv[i]);
            return 2;
        }
    const auto verdicts = check.Finish();
    std::fputs(VlTest::FormatVerdicts(verdicts).c_str(), stdout);
    for (const auto& v : verdicts)
        if (!v.fault.empty())
            return 1;
    return 0;
}
