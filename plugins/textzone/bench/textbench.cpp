// Keystrokes in a text area's editor: the window's time per key, and the
// time until the preview picture (made beside the window) shows the text
// typed; against a bare QTextDocument taking the same keystroke and drawing
// one page. Peak resident memory of the process at the end.
//   textbench <words> [keystrokes]   editor preview
//   textbench bare <words>           bare document, one page
//   textbench whole <words>          whole document in one picture
//   textbench short                  a small editor run for the suite
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextCursor>
#include <QTextDocument>

#include <sys/resource.h>

#include <cstdio>
#include <memory>

#include "textedit.h"
#include "vediter.h"
#include "vnode.h"
#include "vnodesubtitle.h"
#include "vpagepreview.h"

namespace {

constexpr int kWidth = 512;
constexpr int kHeight = 256;

QString Words(int n) {
    static const char* const kWords[] = {"sign",    "panel",  "light",   "screen",
                                         "morning", "notice", "station", "open"};
    QString text;
    text.reserve(n * 8);
    for (int i = 0; i < n; ++i) {
        text += QLatin1String(kWords[i % 8]);
        text += (i % 60 == 59) ? QLatin1Char('\n') : QLatin1Char(' ');
    }
    return text;
}

void Setup(QTextDocument* doc, int words) {
    QFont font(QStringLiteral("WenQuanYi Micro Hei"));
    font.setPixelSize(16);
    doc->setDefaultFont(font);
    doc->setPlainText(Words(words));
}

long PeakKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

void Type(QTextDocument* doc) {
    QTextCursor cursor(doc);
    cursor.movePosition(QTextCursor::End);
    cursor.insertText(QStringLiteral("x"));
}

int Editor(int words, int keys) {
    QTemporaryDir dir;
    qputenv("VL_APP_DIR", (dir.path() + QLatin1Char('/')).toUtf8());
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    std::unique_ptr<Vl::VNode> area(plugin.Create());
    area->SetAttribute(QStringLiteral("Width"), kWidth);
    area->SetAttribute(QStringLiteral("Height"), kHeight);
    area->SetAttribute(QStringLiteral("DisplayEffects"), 2);
    Vl::VNodeSubtitle::TextEdit edit;
    edit.SetNode(area.get());
    QTextDocument* doc = edit.editor()->document();
    Setup(doc, words);
    int pages = 0;
    QObject::connect(area.get(), &Vl::VData::AttributeChanged, [&](const QString& key) {
        if (key == QLatin1String("PreviewImage"))
            ++pages;
    });
    const QString path = area->GetAttribute(QStringLiteral("PreviewImage"));
    auto* previews = edit.findChild<Vl::VNodeSubtitle::PreviewRenderer*>();
    previews->Flush();
    pages = 0;
    QElapsedTimer timer;
    timer.start();
    for (int i = 0; i < keys; ++i)
        Type(doc);
    const double ms = double(timer.nsecsElapsed()) / 1e6 / keys;
    previews->Flush();
    const double settled = double(timer.nsecsElapsed()) / 1e6;
    std::printf(
        "editor: %d words, %d previews for %d keystrokes, %.2f ms per keystroke in the window, preview "
        "settled after %.1f ms, preview %lld bytes, peak RSS %ld kB\n",
        words, pages, keys, ms, settled, QFileInfo(path).size(), PeakKb());
    return QFileInfo(path).size() > 0 && pages >= 1 ? 0 : 1;
}

int Bare(int words, int keys, bool whole) {
    QTextDocument doc;
    Setup(&doc, words);
    doc.setPageSize(QSizeF(kWidth, kHeight));
    QElapsedTimer timer;
    timer.start();
    QSize drawn;
    for (int i = 0; i < keys; ++i) {
        Type(&doc);
        const QSizeF size = doc.size();
        QImage image(kWidth, whole ? int(size.height()) : kHeight, QImage::Format_ARGB32);
        image.fill(0);
        QPainter painter(&image);
        doc.drawContents(&painter, QRectF(QPointF(0, 0), image.size()));
        drawn = image.size();
    }
    const double ms = double(timer.nsecsElapsed()) / 1e6 / keys;
    std::printf("%s: %d words, %d pages, %.2f ms per keystroke, picture %dx%d, peak RSS %ld kB\n",
                whole ? "whole" : "bare", words, doc.pageCount(), ms, drawn.width(), drawn.height(),
                PeakKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("short"))
        return Editor(300, 3);
    if (args.value(0) == QLatin1String("bare") || args.value(0) == QLatin1String("whole"))
        return Bare(args.value(1).toInt(), 10, args.value(0) == QLatin1String("whole"));
    if (args.isEmpty() || args.value(0).toInt() <= 0) {
        std::fprintf(stderr,
                     "usage: textbench <words> [keystrokes] | bare <words> | whole <words> | short\n");
        return 2;
    }
    const int keys = args.size() > 1 ? qMax(1, args.value(1).toInt()) : 10;
    return Editor(args.value(0).toInt(), keys);
}
