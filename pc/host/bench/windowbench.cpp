// A text area's document in the real editor window, with its canvas, its
// previews and a clock area ticking beside the text: the longest the
// window's thread was held (its timers kept from running) while the area
// is selected, typed into and left. Run under Xvfb or offscreen:
//   windowbench select <kb> [lines|paragraph]   select the area, until the
//                                               text is in and 2 s after
//   windowbench reselect <kb> [lines|paragraph] the same area selected again
//   windowbench type <kb> [lines|paragraph]     10 keys typed, 300 ms apart
//   windowbench leave <kb> [lines|paragraph]    the pointer leaves the
//                                               editor, the screen selected
//   windowbench bound <kb>                      a document past the bound
//   windowbench first                           the first selection of an
//                                               area with a short text
// Each prints one line: the worst hold, how much of it the thread itself
// spent (not waiting for a core), when the text was in, the load average.
#include <QApplication>
#include <QElapsedTimer>
#include <QLabel>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTimer>
#include <QtTest>

#include <cstdio>
#include <memory>

#include "mainwindow.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "stallmeter.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "windowfixture.h"

namespace {

constexpr int kSettleMs = 2000;
constexpr int kWaitMs = 300000;

QByteArray OneParagraph(int kb) {
    QByteArray html =
        "<html><body style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\"><p>";
    for (int i = 0; html.size() < kb * 1024; ++i)
        html += i % 2 ? "panel " : "sign ";
    return html + "</p></body></html>";
}

int NotIn() {
    std::fprintf(stderr, "the text never came in\n");
    return 1;
}

QString Load() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? QString::fromLatin1(file.readAll()).section(' ', 0, 0)
                                          : QString();
}

class Bench {
public:
    Bench() {
        Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
        plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
        window_.reset(new VMainWindow(&plugins_, &directory_));
        window_->resize(1400, 900);
        window_->show();
        if (!QTest::qWaitForWindowExposed(window_.get()))
            std::fprintf(stderr, "the window was not shown\n");
    }
    // The first program shown: a screen with a clock and a text area.
    void Build() {
        screen_ = WindowTest::AddScreenWithProgram(&plugins_, window_.get(), 192, 64);
        // A clock beside the text, ticking on the canvas.
        if (Vl::IPcNodePlugin* clock = plugins_.Find(3, 3))
            window_->AddArea(clock);
        window_->AddArea(plugins_.Find(3, 2));
        area_ = screen_->children().first()->children().last();
        window_->Select(screen_);
        area_->SetAttribute("Width", 192);
        area_->SetAttribute("Height", 32);
    }
    void Write(const QByteArray& document) { WriteFile(area_->GetAttribute("FileName"), document); }
    static void WriteFile(const QString& path, const QByteArray& bytes) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly))
            file.write(bytes);
    }

    QTextEdit* Editor() {
        for (QWidget* widget : window_->findChildren<QWidget*>())
            if (widget->inherits("Vl::VNodeSubtitle::TextEdit") && widget->isVisible())
                return widget->findChild<QTextEdit*>();
        return nullptr;
    }
    // The text is in: shown to edit, or shown in parts with a note.
    bool TextIn() {
        QTextEdit* editor = Editor();
        if (!editor || editor->document()->characterCount() < 1000)
            return false;
        if (!editor->isReadOnly())
            return true;
        for (QLabel* label : editor->parentWidget()->findChildren<QLabel*>())
            if (label->wordWrap() && label->isVisible())
                return true;
        return false;
    }
    bool Refused() {
        QTextEdit* editor = Editor();
        return editor && editor->placeholderText().contains(QLatin1String("up to"));
    }

    // Runs what, then the loop until done() holds, and kSettleMs more.
    void Measure(const char* name, const std::function<void()>& what, const std::function<bool()>& done) {
        VlTest::StallMeter meter;
        meter.Start();
        QElapsedTimer clock;
        clock.start();
        what();
        const qint64 returned = clock.elapsed();
        qint64 in = -1;
        if (QTest::qWaitFor(done, kWaitMs))
            in = clock.elapsed();
        QTest::qWait(kSettleMs);
        const VlTest::StallMeter::Stall stall = meter.Take();
        std::printf(
            "%s: window held at most %lld ms (of its own making %lld ms, on CPU %lld ms), %d holds over 50 "
            "ms; returned after %lld ms, done after %lld ms; load %s\n",
            name, stall.worst_ms, stall.own_ms, stall.busy_ms, stall.over, returned, in, qPrintable(Load()));
        std::fflush(stdout);
    }

    void Select() { window_->Select(area_); }
    void SelectScreen() { window_->Select(screen_); }
    void LeaveEditor() {
        QEvent leave(QEvent::Leave);
        QApplication::sendEvent(Editor()->parentWidget(), &leave);
        window_->Select(screen_);
    }

    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    Vl::VNode* screen_ = nullptr;
    Vl::VNode* area_ = nullptr;
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    const QStringList args = app.arguments().mid(1);
    const QString what = args.value(0);
    const int kb = qMax(1, args.value(1).toInt());
    const bool paragraph = args.value(2) == QLatin1String("paragraph");
    QTemporaryDir dir;
    qputenv("VL_APP_DIR", QFile::encodeName(dir.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir.filePath("settings.ini")));
    QDir().mkpath(dir.filePath("app"));
    Bench bench;
    if (!bench.plugins_.Find(3, 2)) {
        std::fprintf(stderr, "no text area plug-in in VL_PC_PLUGIN_DIR\n");
        return 1;
    }
    const QByteArray document = paragraph ? OneParagraph(kb) : VlTest::LongTextDocument(kb);
    const QByteArray name = QStringLiteral("%1 %2 KB%3")
                                .arg(what)
                                .arg(kb)
                                .arg(paragraph ? " one paragraph" : " many lines")
                                .toUtf8();
    auto text_in = [&bench] { return bench.TextIn(); };
    if (what == QLatin1String("first")) {
        // The window's first program and area, selected.
        bench.Measure(
            "first selection",
            [&bench] {
                bench.Build();
                bench.Select();
            },
            [&bench] { return bench.Editor() != nullptr; });
        return 0;
    }
    bench.Build();
    bench.Write(document);
    // The area selected and its text in, the window quiet again.
    auto shown = [&bench, &text_in] {
        bench.Select();
        const bool in = QTest::qWaitFor(text_in, kWaitMs);
        QTest::qWait(kSettleMs);
        return in;
    };
    if (what == QLatin1String("select")) {
        bench.Measure(
            name, [&bench] { bench.Select(); }, text_in);
    } else if (what == QLatin1String("reselect")) {
        if (!shown())
            return NotIn();
        bench.SelectScreen();
        QTest::qWait(kSettleMs);
        bench.Measure(
            name, [&bench] { bench.Select(); }, text_in);
    } else if (what == QLatin1String("type")) {
        if (!shown())
            return NotIn();
        int typed = 0;
        QTimer keys;
        keys.setInterval(300);
        QObject::connect(&keys, &QTimer::timeout, [&] {
            if (typed++ < 10)
                QTest::keyClick(bench.Editor()->viewport(), Qt::Key_X);
        });
        bench.Measure(
            name, [&keys] { keys.start(); }, [&typed] { return typed >= 10; });
    } else if (what == QLatin1String("leave")) {
        if (!shown())
            return NotIn();
        bench.Measure(
            name, [&bench] { bench.LeaveEditor(); }, [] { return true; });
    } else if (what == QLatin1String("bound")) {
        bench.Measure(
            name, [&bench] { bench.Select(); }, [&bench] { return bench.Refused(); });
    } else {
        std::fprintf(
            stderr,
            "usage: windowbench select|reselect|type|leave <kb> [lines|paragraph] | bound <kb> | first\n");
        return 2;
    }
    return 0;
}
