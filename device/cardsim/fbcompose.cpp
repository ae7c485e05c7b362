// vl-fbcompose --card-root R --out F.png [--x X --y Y --width W --height H]
// Writes what the simulated card's LED screen shows as a PNG.
#include "cardscreen.h"

#include <QStringList>

#include <cstdio>

int main(int argc, char** argv) {
    QString root, out;
    int x = 0, y = 0, w = -1, h = -1;
    for (int i = 1; i < argc; ++i) {
        const QString a = QString::fromLocal8Bit(argv[i]);
        const bool has = i + 1 < argc;
        const QString v = has ? QString::fromLocal8Bit(argv[i + 1]) : QString();
        if (a == "--card-root" && has)
            root = v;
        else if (a == "--out" && has)
            out = v;
        else if (a == "--x" && has)
            x = v.toInt();
        else if (a == "--y" && has)
            y = v.toInt();
        else if (a == "--width" && has)
            w = v.toInt();
        else if (a == "--height" && has)
            h = v.toInt();
        else {
            std::fprintf(
                stderr, "usage: vl-fbcompose --card-root R --out F.png [--x X --y Y --width W --height H]\n");
            return 2;
        }
        ++i;
    }
    if (root.isEmpty() || out.isEmpty()) {
        std::fprintf(stderr,
                     "usage: vl-fbcompose --card-root R --out F.png [--x X --y Y --width W --height H]\n");
        return 2;
    }
    const QRect crop = (w > 0 && h > 0) ? QRect(x, y, w, h) : QRect();
    const QImage img = Vl::Card::ComposeScreen(root, crop);
    if (img.isNull()) {
        std::fprintf(stderr, "vl-fbcompose: no framebuffer under %s\n", qPrintable(root));
        return 1;
    }
    if (!img.save(out, "PNG")) {
        std::fprintf(stderr, "vl-fbcompose: cannot write %s\n", qPrintable(out));
        return 1;
    }
    std::printf("%s\n", qPrintable(out));
    return 0;
}
