// Turns a Linux console font (PSF 1 or 2, gzip or plain) into the C++
// tables of a PSplashFont: the printable Latin-1 characters 0x20-0x7E and
// 0xA0-0xFE, one 32-bit word per glyph row.
//
//   vl-fontgen FONT.psf[.gz] OUT.cpp SYMBOL NAME
#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "vl/card/commandline.h"

namespace {

const char kUsage[] =
    "usage: vl-fontgen FONT.psf[.gz] OUT.cpp SYMBOL NAME\n"
    "Writes the screen test's font tables, made from a Linux console font.\n";

bool ReadGz(const char* path, std::vector<uint8_t>* out) {
    gzFile f = gzopen(path, "rb");
    if (!f)
        return false;
    uint8_t buf[4096];
    int n;
    while ((n = gzread(f, buf, sizeof buf)) > 0)
        out->insert(out->end(), buf, buf + n);
    gzclose(f);
    return n == 0;
}

uint32_t Le32(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

struct Font {
    int count = 0, width = 0, height = 0, glyph_bytes = 0;
    const uint8_t* glyphs = nullptr;
    std::map<uint32_t, int> by_code;  // Unicode -> glyph
};

int Utf8(const uint8_t*& p, const uint8_t* end) {
    const uint8_t c = *p++;
    int extra = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    uint32_t v = extra == 3 ? c & 0x07 : extra == 2 ? c & 0x0F : extra == 1 ? c & 0x1F : c;
    while (extra-- > 0 && p < end)
        v = v << 6 | (*p++ & 0x3F);
    return int(v);
}

bool Parse(const std::vector<uint8_t>& d, Font* f) {
    const uint8_t* end = d.data() + d.size();
    bool has_table = false;
    const uint8_t* table = nullptr;
    if (d.size() >= 4 && d[0] == 0x36 && d[1] == 0x04) {
        f->count = (d[2] & 1) ? 512 : 256;
        has_table = (d[2] & 6) != 0;
        f->height = f->glyph_bytes = d[3];
        f->width = 8;
        f->glyphs = d.data() + 4;
        table = f->glyphs + size_t(f->count) * f->glyph_bytes;
        if (table > end)
            return false;
        for (int g = 0; g < f->count && has_table; ++g) {
            bool in_sequence = false;
            while (table + 2 <= end) {
                const uint32_t u = uint32_t(table[0]) | uint32_t(table[1]) << 8;
                table += 2;
                if (u == 0xFFFF)
                    break;
                if (u == 0xFFFE)
                    in_sequence = true;
                else if (!in_sequence)
                    f->by_code.emplace(u, g);
            }
        }
    } else if (d.size() >= 32 && Le32(d.data()) == 0x864AB572u) {
        const uint32_t header = Le32(&d[8]);
        has_table = Le32(&d[12]) & 1;
        f->count = int(Le32(&d[16]));
        f->glyph_bytes = int(Le32(&d[20]));
        f->height = int(Le32(&d[24]));
        f->width = int(Le32(&d[28]));
        if (header > d.size())
            return false;
        f->glyphs = d.data() + header;
        table = f->glyphs + size_t(f->count) * f->glyph_bytes;
        if (table > end)
            return false;
        for (int g = 0; g < f->count && has_table; ++g) {
            bool in_sequence = false;
            while (table < end) {
                if (*table == 0xFF) {
                    ++table;
                    break;
                }
                if (*table == 0xFE) {
                    in_sequence = true;
                    ++table;
                    continue;
                }
                const int u = Utf8(table, end);
                if (!in_sequence)
                    f->by_code.emplace(uint32_t(u), g);
            }
        }
    } else {
        return false;
    }
    if (!has_table)
        for (int g = 0; g < f->count; ++g)
            f->by_code.emplace(uint32_t(g), g);
    return f->width > 0 && f->width <= 32 && f->height > 0;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage}))
        return *end;
    if (argc != 5) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    std::vector<uint8_t> data;
    Font font;
    if (!ReadGz(argv[1], &data) || !Parse(data, &font)) {
        std::fprintf(stderr, "vl-fontgen: cannot read the console font %s\n", argv[1]);
        return 1;
    }
    std::vector<int> codes;
    for (int c = 0x20; c <= 0x7E; ++c)
        codes.push_back(c);
    for (int c = 0xA0; c <= 0xFE; ++c)
        codes.push_back(c);

    const int row_bytes = (font.width + 7) / 8;
    std::vector<int> offset(256, 2);  // slots without a character: a shared 0
    std::vector<int> index;
    std::vector<uint32_t> content;
    for (int c : codes) {
        auto it = font.by_code.find(uint32_t(c));
        if (it == font.by_code.end()) {
            std::fprintf(stderr, "vl-fontgen: %s has no glyph for 0x%02X\n", argv[1], c);
            return 1;
        }
        const uint8_t* glyph = font.glyphs + size_t(it->second) * font.glyph_bytes;
        offset[c] = int(index.size());
        index.push_back(font.width);  // high bits of c are 0 below 0x100
        index.push_back(int(content.size()));
        index.push_back(0);
        for (int r = 0; r < font.height; ++r) {
            uint32_t word = 0;
            for (int b = 0; b < row_bytes; ++b)
                word |= uint32_t(glyph[r * row_bytes + b]) << (24 - 8 * b);
            content.push_back(word);
        }
    }

    FILE* out = std::fopen(argv[2], "w");
    if (!out)
        return 1;
    std::fprintf(out, "// Made by vl-fontgen from %s; do not edit.\n", argv[1]);
    std::fprintf(out, "#include \"vl/testcard/psplash-fb.h\"\n\nnamespace {\n");
    auto ints = [&](const char* decl, const std::vector<int>& v) {
        std::fprintf(out, "const int %s[%zu] = {", decl, v.size());
        for (size_t i = 0; i < v.size(); ++i)
            std::fprintf(out, "%s%d,", i % 16 ? " " : "\n    ", v[i]);
        std::fprintf(out, "\n};\n");
    };
    ints("font_offset", offset);
    ints("font_index", index);
    std::fprintf(out, "const uint32_t font_content[%zu] = {", content.size());
    for (size_t i = 0; i < content.size(); ++i)
        std::fprintf(out, "%s0x%08X,", i % 6 ? " " : "\n    ", content[i]);
    std::fprintf(out, "\n};\n}  // namespace\n\n");
    std::fprintf(out, "const PSplashFont %s = {\"%s\", %d, 0xFF, font_offset, font_index, font_content};\n",
                 argv[3], argv[4], font.height);
    return std::fclose(out) == 0 ? 0 : 1;
}
