// A card root in a temporary folder holding one file framebuffer, mapped so
// a test sees every byte the code under test writes.
#pragma once

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/framebuffer.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstring>

namespace VlTest {

constexpr uint32_t Argb(int r, int g, int b) {
    return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

class FbCard {
public:
    // bpp 0: no framebuffer at all.
    explicit FbCard(int xres = 480, int yres = 400, int bpp = 32) : xres_(xres), yres_(yres) {
        ok_ = dir_.isValid() && QDir().mkpath(dir_.path() + "/dev") && QDir().mkpath(dir_.path() + "/etc");
        Vl::Card::VCardRoot::SetRoot(dir_.path().toStdString());
        Vl::Card::VCardConfig::Reload();
        if (!ok_ || bpp == 0)
            return;
        Vl::Card::FbGeometry geo;
        geo.xres = xres;
        geo.yres = yres;
        geo.bits_per_pixel = bpp;
        geo.line_length = xres * bpp / 8;
        const std::string path = (dir_.path() + "/dev/fb0").toStdString();
        ok_ = Vl::Card::FbCreateFile(path, geo) && map_.Open(path);
    }

    bool ok() const { return ok_; }
    QString root() const { return dir_.path(); }
    int stride() const { return int(map_.geometry().line_length); }
    uint8_t* bytes() const { return map_.data(); }
    QByteArray frame() const {
        return QByteArray(reinterpret_cast<const char*>(map_.data()), int(map_.length()));
    }
    void fill(uint8_t byte) { std::memset(map_.data(), byte, map_.length()); }

    // The pixel at byte column col (in pixels) of memory line line.
    uint32_t mem(int line, int col) const {
        const uint8_t* p = map_.data() + size_t(line) * stride() + size_t(col) * 4;
        return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
    }
    // The pixel at a point of the 270-degree view the screen test draws in.
    uint32_t at(int x, int y) const { return mem(x, xres_ - 1 - y); }
    int logicalWidth() const { return yres_; }
    int logicalHeight() const { return xres_; }

    void setSetting(const QString& key, const QString& value) {
        QFile f(dir_.path() + "/etc/vlcard.conf");
        f.open(QIODevice::Append);
        f.write((key + "=" + value + "\n").toUtf8());
        f.close();
        Vl::Card::VCardConfig::Reload();
    }

private:
    QTemporaryDir dir_;
    int xres_, yres_;
    bool ok_ = false;
    Vl::Card::VFbMapping map_;
};

}  // namespace VlTest
