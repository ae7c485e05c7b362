// vl-soakeditor: the editor's main window kept open for a long run, worked
// through its own menus and dialogs as a user would, on commands read line
// by line from standard input (the soak harness writes them), one at a
// time and each once the dialogs the last one closed are gone:
//
//   send N      Device > Send..., screen N alone checked, sent to every card
//               bound to it; one line "row <id> <result>" per card, then
//               "done send ok" or "done send fail"
//   brightness V  Device > Brightness..., default level V on every card
//   time        Device > Time Correction..., every card synchronised with
//               this PC; both print one line "row <id> <what> <status line>"
//               per card, then "done <command> ok|fail"
//   quit
//
//   vl-soakeditor --cards ID,ID [--plugins DIR] [--search-address IP:PORT]... FILE...
//
// At start it opens the screen files, searches until every card answered,
// binds each screen to all of them (as the binding dialog leaves it) and
// prints "ready". The device link's addresses and folders come from the
// environment, as vleditor's options set them.
#include "batchsend.h"
#include "ctiming.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "vbrightsetting.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vsearchpools.h"

#include <unistd.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QSocketNotifier>
#include <QTimer>

#include <cstdio>
#include <functional>

namespace {

void Say(const QString& line) {
    std::fprintf(stdout, "%s\n", qUtf8Printable(line));
    std::fflush(stdout);
}

bool WaitFor(const std::function<bool()>& done, int timeout_ms) {
    QElapsedTimer clock;
    clock.start();
    while (!done()) {
        if (clock.elapsed() > timeout_ms)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents | QEventLoop::WaitForMoreEvents, 20);
    }
    return true;
}

template <typename D>
D* TopLevel() {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<D*>(w); d && d->isVisible())
            return d;
    return nullptr;
}

template <typename W>
W* Child(QWidget* dialog, const char* name) {
    return dialog ? dialog->findChild<W*>(QLatin1String(name)) : nullptr;
}

// Picks the card in a settings dialog's device list; the dialog starts
// reading that card's state as a user's choice does.
bool PickCard(QWidget* dialog, const QString& id) {
    auto* list = Child<QComboBox>(dialog, "ExistingDevice");
    auto* label = Child<QLabel>(dialog, "ID");
    // Some dialogs fill the list once the main loop runs.
    if (!list || !label || !WaitFor([list] { return list->count() > 0; }, 5000))
        return false;
    for (int i = 0; i < list->count(); ++i) {
        list->setCurrentIndex(i);
        if (label->text() == QStringLiteral("ID: ") + id)
            return true;
    }
    return false;
}

// Waits until the dialog's status line reads one of texts; the text shown.
QString WaitTips(QWidget* dialog, const QStringList& texts, int timeout_ms) {
    auto* tips = Child<QLabel>(dialog, "Tips");
    if (!tips)
        return QStringLiteral("no status line");
    WaitFor([&] { return texts.contains(tips->text()); }, timeout_ms);
    return tips->text();
}

class Editor : public QObject {
public:
    Editor(VMainWindow* window, QStringList ids) : window_(window), ids_(std::move(ids)) {}

    void Feed(const QByteArray& data) {
        buffer_ += data;
        Schedule(0);
    }

private:
    void Schedule(int ms) {
        if (!scheduled_ && !busy_) {
            scheduled_ = true;
            QTimer::singleShot(ms, this, &Editor::Next);
        }
    }

    // One command at a time, each from the main loop, as a user's clicks
    // come: a dialog closed by the last one is deleted there first.
    void Next() {
        scheduled_ = false;
        closing_.removeAll(nullptr);
        if (!closing_.isEmpty() && settle_.isValid() && settle_.elapsed() < 10000) {
            Schedule(20);
            return;
        }
        // A dialog that outlives its closing holds its card's session.
        bool ok = closing_.isEmpty();
        for (const QPointer<QWidget>& w : closing_)
            Say(QStringLiteral("row - closed dialog %1 still there").arg(w->metaObject()->className()));
        closing_.clear();
        const int end = buffer_.indexOf('\n');
        if (end < 0)
            return;
        const QStringList words = QString::fromUtf8(buffer_.left(end)).simplified().split(' ');
        buffer_.remove(0, end + 1);
        busy_ = true;
        if (words.value(0) == QLatin1String("send")) {
            ok = Send(words.value(1).toInt()) && ok;
            Say(QStringLiteral("done send ") + (ok ? "ok" : "fail"));
        } else if (words.value(0) == QLatin1String("brightness")) {
            ok = Brightness(words.value(1).toInt()) && ok;
            Say(QStringLiteral("done brightness ") + (ok ? "ok" : "fail"));
        } else if (words.value(0) == QLatin1String("time")) {
            ok = Time() && ok;
            Say(QStringLiteral("done time ") + (ok ? "ok" : "fail"));
        }
        if (words.value(0) == QLatin1String("quit"))
            QCoreApplication::quit();
        busy_ = false;
        settle_.start();
        Schedule(0);
    }

    // Closes a dialog as its window's cross does; it is deleted once the
    // main loop runs again.
    void Close(QWidget* dialog) {
        if (!dialog)
            return;
        dialog->close();
        closing_.append(dialog);
    }

    bool Send(int screen) {
        window_->Send();
        QPointer<VClusterSend> dialog = TopLevel<VClusterSend>();
        if (!dialog) {
            Say(QStringLiteral("row - no send dialog"));
            return false;
        }
        for (int i = 0; i < window_->screens().size(); ++i) {
            QCheckBox* box = dialog->screen_box(i);
            if (box && box->isChecked() != (i == screen))
                box->click();
        }
        bool idle = false;
        connect(dialog, &VClusterSend::SendIdle, this, [&idle] { idle = true; });
        QPushButton* send = Child<QPushButton>(dialog, "send");
        if (!send) {
            Say(QStringLiteral("row - no send button"));
            return false;
        }
        send->click();
        // A video's first conversion can take a while.
        const bool ended = WaitFor(
            [&] { return idle && dialog->pending_count() == 0 && dialog->running_count() == 0; }, 300000);
        bool ok = ended;
        int rows = 0;
        for (const VSendRowStatus& row : dialog->RowStatus()) {
            if (row.screen != screen)
                continue;
            ++rows;
            Say(QStringLiteral("row %1 %2").arg(row.id, row.message.isEmpty() ? "not sent" : row.message));
            ok = ok && row.state == 2 && row.message == QLatin1String("Send Success!");
        }
        Close(dialog);
        return ok && rows == ids_.size();
    }

    bool Brightness(int level) {
        bool ok = true;
        window_->Brightness();
        QPointer<Vl::VBrightSetting> bright = TopLevel<Vl::VBrightSetting>();
        for (const QString& id : ids_) {
            QString tips = QStringLiteral("no dialog");
            if (bright && PickCard(bright, id)) {
                Child<QRadioButton>(bright, "bs_default")->click();
                Child<QSlider>(bright, "bs_default_brightness")->setValue(level);
                Child<QPushButton>(bright, "OK")->click();
                tips = WaitTips(bright, {"Set Bright Success!", "Set Bright Failure!"}, 20000);
            }
            Say(QStringLiteral("row %1 brightness %2").arg(id, tips));
            ok = ok && tips == QLatin1String("Set Bright Success!");
        }
        Close(bright);
        return ok;
    }

    bool Time() {
        bool ok = true;
        window_->TimeCorrection();
        QPointer<CTiming> timing = TopLevel<CTiming>();
        for (const QString& id : ids_) {
            QString tips = QStringLiteral("no dialog");
            if (timing && PickCard(timing, id) &&
                WaitTips(timing, {"Get Success!", "Get Time Failure!"}, 20000) ==
                    QLatin1String("Get Success!")) {
                Child<QRadioButton>(timing, "AccessSystem")->click();
                Child<QPushButton>(timing, "OK")->click();
                tips = WaitTips(timing, {"Time Correct Success!", "Time Correct Failure!"}, 20000);
            } else if (timing) {
                tips = Child<QLabel>(timing, "Tips")->text();
            }
            Say(QStringLiteral("row %1 time %2").arg(id, tips));
            ok = ok && tips == QLatin1String("Time Correct Success!");
        }
        Close(timing);
        return ok;
    }

    VMainWindow* window_;
    QStringList ids_;
    QByteArray buffer_;
    bool busy_ = false, scheduled_ = false;
    QList<QPointer<QWidget>> closing_;
    QElapsedTimer settle_;
};

}  // namespace

int main(int argc, char** argv) {
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    // Qt keeps up to 10 MB of style pixmaps, and every new send dialog's
    // rows, styled anew, add their own: over the first hour that cache
    // fills and would hide any growth of ours. Off here.
    QPixmapCache::setCacheLimit(0);
    QCommandLineParser parser;
    const QCommandLineOption cards("cards", "Card ids, comma-separated.", "ids");
    const QCommandLineOption plugins("plugins", "Plug-in folder.", "dir",
                                     qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    const QCommandLineOption search("search-address", "Also search this card address.", "ip:port");
    parser.addOptions({cards, plugins, search});
    parser.addPositionalArgument("files", "Screen files to open.", "files...");
    parser.process(app);
    const QStringList ids = parser.value(cards).split(',', Qt::SkipEmptyParts);

    // Nobody answers a message box here: the default answer, and the text
    // to the error output. The projects hold areas the card does not show
    // on purpose: the warning before a send is agreed to.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kMessage)
            qWarning("%s: %s", qUtf8Printable(request.title), qUtf8Printable(request.text));
        if (request.buttons & QMessageBox::Yes)
            answer.button = QMessageBox::Yes;
        return answer;
    });
    VDeviceDirectory directory;
    VPluginRegistry registry(&directory);
    registry.Load(parser.value(plugins));
    for (const QString& error : registry.errors())
        qWarning("%s", qUtf8Printable(error));
    AddSearchAddresses(&directory, parser.values(search));
    VSearchPools::GetInstance()->start();
    int status = 0;
    {
        VMainWindow window(&registry, &directory);
        for (const QString& file : parser.positionalArguments())
            if (!window.OpenFile(file)) {
                Say("cannot open " + file);
                status = 2;
            }
        const bool found = WaitFor(
            [&] { return !ids.isEmpty() && FoundCards(&directory, ids).size() == ids.size(); }, 30000);
        if (!found || ids.isEmpty()) {
            Say(QStringLiteral("cards not found"));
            status = 1;
        }
        if (status == 0) {
            BindScreens(window.screens(), FoundCards(&directory, ids));
            window.show();
            Editor editor(&window, ids);
            QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
            QObject::connect(&input, &QSocketNotifier::activated, &editor, [&] {
                char chunk[256];
                const ssize_t n = ::read(STDIN_FILENO, chunk, sizeof chunk);
                if (n <= 0) {
                    // The harness is gone.
                    input.setEnabled(false);
                    QCoreApplication::quit();
                    return;
                }
                editor.Feed(QByteArray(chunk, int(n)));
            });
            Say(QStringLiteral("ready"));
            status = app.exec();
        }
    }
    VSearchPools::Shutdown();
    return status;
}
