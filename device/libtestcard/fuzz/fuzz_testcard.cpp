// Bytes from the network as the card takes them: cut into blocks in chunks
// of any size, each block acted on by the engine on a small file fb0, with
// ticks and key presses in between; the same bytes as a run-length image
// and as text drawn at odd places.
#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"
#include "vl/testcard/psplash-fb.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/screentest.h"

#include <QByteArray>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

struct Card {
    Card() {
        char dir[] = "/tmp/fuzz_testcard-XXXXXX";
        if (!mkdtemp(dir))
            std::abort();
        Vl::Card::VCardRoot::SetRoot(dir);
        Vl::Card::MakePath(std::string(dir) + "/dev");
        Vl::Card::FbGeometry geo;
        geo.xres = 96;
        geo.yres = 64;
        geo.bits_per_pixel = 32;
        geo.line_length = 96 * 4;
        if (!Vl::Card::FbCreateFile(std::string(dir) + "/dev/fb0", geo))
            std::abort();
        // The engine logs every block; the fuzzer's own report is on stderr.
        if (!std::freopen("/dev/null", "w", stdout))
            std::abort();
        Vl::Card::VTestcard::Options options;
        options.clock = &clock;
        options.listen = false;
        engine = new Vl::Card::VTestcard(options);
        fb = psplash_fb_new(270, "/dev/fb0");
        if (!fb)
            std::abort();
    }
    Vl::VManualClock clock;
    Vl::Card::VTestcard* engine;
    PSplashFB* fb;
};

int Int16(const uint8_t* p) { return int(int16_t(uint16_t(p[0]) << 8 | p[1])); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Card card;
    if (size < 8)
        return 0;
    const size_t chunk = 1 + data[0] % 41;
    const int ticks = data[1] % 16;
    const uint8_t keys = data[2];
    const int x = Int16(data + 3), y = Int16(data + 5);
    const int shape = data[7];
    data += 8;
    size -= 8;

    if (keys & 1)
        card.engine->BoardKeyPress();
    if (keys & 2)
        card.engine->SmartSettingDrawLine();
    if (keys & 4)
        card.engine->RemoteColorKeyG();

    Vl::Wire::ScreenTestFramer framer;
    std::vector<uint8_t> block;
    for (size_t at = 0; at < size; at += chunk) {
        framer.Feed(data + at, std::min(chunk, size - at));
        while (framer.Next(&block)) {
            card.engine->RecvPcData(
                QByteArray(reinterpret_cast<const char*>(block.data()), int(block.size())));
            for (int t = 0; t < ticks; ++t) {
                card.clock.Advance(350);
                card.engine->Tick();
            }
            if (keys & 8)
                card.engine->Refresh();
        }
    }
    const std::vector<uint8_t> rest = framer.TakeRest();
    if (!rest.empty())
        card.engine->RecvPcData(QByteArray(reinterpret_cast<const char*>(rest.data()), int(rest.size())));
    if (keys & 16)
        card.engine->SetEnterType(Vl::Card::kNormalPlay);

    psplash_fb_draw_image(card.fb, x, y, 1 + shape % 70, 1 + shape / 4, 3 + (keys >> 7), data, size);
    const std::string text(reinterpret_cast<const char*>(data), size);
    psplash_fb_draw_text(card.fb, x, y, 255, 255, 255, &radeon_font, text.c_str());
    int w = 0, h = 0;
    psplash_fb_text_size(card.fb, &w, &h, &radeon_font, text.c_str());
    return 0;
}
