// vl-mkcardroot DIR [--id ID] [--name NAME] [--version V] [--width W] [--height H]
//               [--fb WxHxBPP] [--set key=value]...
// Makes a ready card root: a whole simulated card inside DIR.
#include "vl/card/cardroot.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

int main(int argc, char** argv) {
    Vl::Card::VCardRoot::Options opt;
    std::string dir;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        auto next = [&]() -> std::string {
            if (i + 1 >= argc) {
                std::fprintf(stderr, "%s needs a value\n", a.c_str());
                std::exit(2);
            }
            return argv[++i];
        };
        if (a == "--id")
            opt.id = next();
        else if (a == "--name")
            opt.name = next();
        else if (a == "--version")
            opt.version = next();
        else if (a == "--width")
            opt.screen_width = std::atoi(next().c_str());
        else if (a == "--height")
            opt.screen_height = std::atoi(next().c_str());
        else if (a == "--fb") {
            const std::string v = next();
            if (std::sscanf(v.c_str(), "%dx%dx%d", &opt.fb_xres, &opt.fb_yres, &opt.fb_bpp) != 3) {
                std::fprintf(stderr, "--fb takes WxHxBPP\n");
                return 2;
            }
        } else if (a == "--set") {
            const std::string kv = next();
            const size_t eq = kv.find('=');
            if (eq == std::string::npos) {
                std::fprintf(stderr, "--set takes key=value\n");
                return 2;
            }
            opt.settings.emplace_back(kv.substr(0, eq), kv.substr(eq + 1));
        } else if (!a.empty() && a[0] != '-' && dir.empty())
            dir = a;
        else {
            std::fprintf(stderr,
                         "usage: vl-mkcardroot DIR [--id ID] [--name N] [--version V] [--width W] "
                         "[--height H] [--fb WxHxBPP] [--set key=value]...\n");
            return 2;
        }
    }
    if (dir.empty()) {
        std::fprintf(stderr, "usage: vl-mkcardroot DIR [options]\n");
        return 2;
    }
    std::string error;
    if (!Vl::Card::VCardRoot::Create(dir, opt, &error)) {
        std::fprintf(stderr, "vl-mkcardroot: %s\n", error.c_str());
        return 1;
    }
    std::printf("%s\n", dir.c_str());
    return 0;
}
