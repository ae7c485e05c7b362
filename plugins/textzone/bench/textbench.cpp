// Keystrokes in a text area's editor: the window's time per key, and the
// time until the preview picture (made beside the window) shows the text
// typed; against a bare QTextDocument taking the same keystroke and drawing
// one page. Peak resident memory of the process at the end.
//   textbench <words> [keystrokes]   editor preview
//   textbench bare <words>           bare document, one page
//   textbench whole <words>          whole document in one picture
//   textbench select <kb>            selecting an area whose document is
//                                    <kb> KB of HTML: the time until the
//                                    editor shows it, and the longest the
//                                    window's timers were held until two
//                                    seconds after
//   textbench short                  a small editor run for the suite
#include <QApplication>
#include <QElapsedTimer>
#include <QFileInfo>
#include <QPainter>
#include <QTemporaryDir>
#include <QTimer>
#include <QFile>
#include <QEventLoop>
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

// A kWidth x kHeight area whose work files go into dir.
std::unique_ptr<Vl::VNode> NewArea(Vl::VNodeSubtitle::VNodeSubtitle* plugin, const QTemporaryDir& dir) {
    qputenv("VL_APP_DIR", (dir.path() + QLatin1Char('/')).toUtf8());
    std::unique_ptr<Vl::VNode> area(plugin->Create());
    area->SetAttribute(QStringLiteral("Width"), kWidth);
    area->SetAttribute(QStringLiteral("Height"), kHeight);
    return area;
}

int Editor(int words, int keys) {
    QTemporaryDir dir;
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    std::unique_ptr<Vl::VNode> area = NewArea(&plugin, dir);
    area->SetAttribute(QStringLiteral("DisplayEffects"), 2);
    Vl::VNodeSubtitle::TextEdit edit;
    edit.SetNode(area.get());
    // The area's (empty) document is read beside the window.
    while (edit.loading())
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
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

int Select(int kb) {
    constexpr int kAfterShownMs = 2000;
    QTemporaryDir dir;
    Vl::VNodeSubtitle::VNodeSubtitle plugin;
    std::unique_ptr<Vl::VNode> area = NewArea(&plugin, dir);
    QByteArray html = "<html><body style=\"font-size:12px; color:#fff\"><p>";
    const QString words = Words(kb * 1024 / 6);
    html += words.left(kb * 1024 - 60).replace(QLatin1Char('\n'), QStringLiteral("</p><p>")).toUtf8();
    html += "</p></body></html>";
    QFile file(area->GetAttribute(QStringLiteral("FileName")));
    if (!file.open(QIODevice::WriteOnly) || file.write(html) != html.size())
        return 1;
    file.close();
    Vl::VNodeSubtitle::TextEdit edit;
    edit.resize(800, 600);
    edit.show();
    QTextDocument* shown = nullptr;
    const int chars = kb * 1024 / 2;
    // The window's timers: how long the longest wait between two ticks.
    QElapsedTimer clock;
    qint64 last = 0, held = 0;
    QTimer tick;
    tick.setInterval(5);
    QObject::connect(&tick, &QTimer::timeout, [&] {
        held = qMax(held, clock.elapsed() - last);
        last = clock.elapsed();
    });
    QEventLoop loop;
    QTimer look;
    look.setInterval(1);
    QObject::connect(&look, &QTimer::timeout, [&] {
        shown = edit.editor()->document();
        if (shown->characterCount() > chars)
            loop.quit();
    });
    clock.start();
    tick.start();
    look.start();
    edit.SetNode(area.get());
    if (edit.editor()->document()->characterCount() <= chars)
        loop.exec();
    const qint64 shown_ms = clock.elapsed();
    // What the window does with the text once shown (its preview, its
    // layout) holds it too.
    look.stop();
    QTimer::singleShot(kAfterShownMs, &loop, &QEventLoop::quit);
    loop.exec();
    held = qMax(held, clock.elapsed() - last);
    std::printf(
        "select: %d KB document, shown after %lld ms, the window held at most %lld ms until %d ms after, "
        "peak RSS %ld kB\n",
        kb, shown_ms, held, kAfterShownMs, PeakKb());
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    if (args.value(0) == QLatin1String("short"))
        return Editor(300, 3);
    if (args.value(0) == QLatin1String("select"))
        return Select(qMax(1, args.value(1).toInt()));
    if (args.value(0) == QLatin1String("bare") || args.value(0) == QLatin1String("whole"))
        return Bare(args.value(1).toInt(), 10, args.value(0) == QLatin1String("whole"));
    if (args.isEmpty() || args.value(0).toInt() <= 0) {
        std::fprintf(
            stderr,
            "usage: textbench <words> [keystrokes] | bare <words> | whole <words> | select <kb> | short\n");
        return 2;
    }
    const int keys = args.size() > 1 ? qMax(1, args.value(1).toInt()) : 10;
    return Editor(args.value(0).toInt(), keys);
}
