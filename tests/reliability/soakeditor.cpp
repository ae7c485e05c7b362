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
//   remote      Device > Remote Server..., the relay settings read back
//               from every card found on the network
//   netinfo     Device > Network Information..., every card's row answered
//               or timed out (on loopback the broadcast reaches none)
//   screentest  Device > Screen Test..., on every card: begin, then the
//               band, grid and gray tabs, stop
//   rebootplan  Device > Reboot Plan..., every card's plan read back and
//               set again as it was
//   A message box that comes up is closed and printed as "row - box ...";
//   it fails the command.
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
#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QLabel>
#include <QLineEdit>
#include <QPixmapCache>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QMessageBox>
#include <QSocketNotifier>
#include <QStandardItemModel>
#include <QTabWidget>
#include <QTableView>
#include <QTextBrowser>
#include <QTimer>

#include <cstdio>
#include <cstring>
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

// A visible top-level window of the class named.
QWidget* TopLevelNamed(const char* class_name) {
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && !std::strcmp(w->metaObject()->className(), class_name))
            return w;
    return nullptr;
}

// Turns the event loop for ms, as a user who looks at the screen a moment.
void Dwell(int ms) {
    WaitFor([] { return false; }, ms);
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

// Waits until a status line reads one of texts; the text shown.
QString WaitTips(QLabel* tips, const QStringList& texts, int timeout_ms) {
    if (!tips)
        return QStringLiteral("no status line");
    WaitFor([&] { return texts.contains(tips->text()); }, timeout_ms);
    return tips->text();
}

QString WaitTips(QWidget* dialog, const QStringList& texts, int timeout_ms) {
    return WaitTips(Child<QLabel>(dialog, "Tips"), texts, timeout_ms);
}

class Editor : public QObject {
public:
    Editor(VMainWindow* window, QStringList ids) : window_(window), ids_(std::move(ids)) {
        // Message boxes of the dialogs wait for a click nobody makes here.
        auto* boxes = new QTimer(this);
        connect(boxes, &QTimer::timeout, this, [this] {
            for (QWidget* w : QApplication::topLevelWidgets())
                if (auto* box = qobject_cast<QMessageBox*>(w); box && box->isVisible()) {
                    Say(QStringLiteral("row - box %1").arg(box->text().simplified()));
                    boxes_seen_ = true;
                    box->done(QMessageBox::Ok);
                }
        });
        boxes->start(200);
    }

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
        } else {
            const QMap<QString, bool (Editor::*)()> dialogs{{"remote", &Editor::Remote},
                                                            {"netinfo", &Editor::NetInfo},
                                                            {"screentest", &Editor::ScreenTest},
                                                            {"rebootplan", &Editor::RebootPlan}};
            if (const auto run = dialogs.value(words.value(0))) {
                boxes_seen_ = false;
                ok = (this->*run)() && ok;
                ok = ok && !boxes_seen_;
                Say(QStringLiteral("done %1 ").arg(words.value(0)) + (ok ? "ok" : "fail"));
            }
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

    bool Remote() {
        window_->RemoteServer();
        QPointer<QWidget> dialog = TopLevelNamed("ServerSetting");
        auto* table = Child<QTableView>(dialog, "DevTab");
        auto* model = table ? qobject_cast<QStandardItemModel*>(table->model()) : nullptr;
        bool ok = model && model->rowCount() == ids_.size();
        // A card's answer fills its port cell.
        ok = ok && WaitFor(
                       [&] {
                           for (int row = 0; row < model->rowCount(); ++row)
                               if (!model->item(row, 4)->data(Qt::EditRole).isValid())
                                   return false;
                           return true;
                       },
                       15000);
        for (int row = 0; model && row < model->rowCount(); ++row)
            Say(QStringLiteral("row %1 remote %2:%3")
                    .arg(model->item(row, 1)->text(), model->item(row, 3)->text(),
                         model->item(row, 4)->data(Qt::EditRole).toString()));
        Close(dialog);
        return ok;
    }

    bool NetInfo() {
        window_->NetworkInformation();
        QPointer<QWidget> dialog = TopLevelNamed("Vl::SetFixedIP");
        auto* tips = Child<QTextBrowser>(dialog, "Tips");
        // Each card's row ends with a line of its own, an answer or a timeout.
        const bool ok = tips && WaitFor(
                                    [&] {
                                        for (const QString& id : ids_)
                                            if (!tips->toPlainText().contains(id + ':'))
                                                return false;
                                        return true;
                                    },
                                    30000);
        if (tips)
            Say(QStringLiteral("row - netinfo %1").arg(tips->toPlainText().simplified().right(300)));
        Close(dialog);
        return ok;
    }

    bool ScreenTest() {
        window_->findChild<QAction*>(QStringLiteral("screen_test_action"))->trigger();
        QPointer<QWidget> dialog = TopLevelNamed("Vl::VTestcard");
        auto* list = Child<QComboBox>(dialog, "ExistingDevice");
        auto* tabs = Child<QTabWidget>(dialog, "tabWidget");
        auto* begin = Child<QPushButton>(dialog, "Begin");
        auto* stop = Child<QPushButton>(dialog, "Stop");
        const bool ok = list && tabs && begin && stop && WaitFor([&] { return list->count() > 0; }, 5000);
        for (int i = 0; ok && dialog && i < list->count(); ++i) {
            list->setCurrentIndex(i);
            tabs->setCurrentIndex(1);  // the colour band
            begin->click();
            Dwell(1500);
            for (int tab : {2, 0}) {  // the grid, then gray
                if (!dialog)
                    break;
                tabs->setCurrentIndex(tab);
                Dwell(1000);
            }
            if (dialog && stop->isEnabled())
                stop->click();
            Say(QStringLiteral("row %1 screentest").arg(list->currentText()));
        }
        Close(dialog);
        return ok;
    }

    bool RebootPlan() {
        window_->RebootPlan();
        QPointer<QWidget> dialog = TopLevelNamed("VRebootplan");
        auto* list = Child<QComboBox>(dialog, "DevNameValue");
        auto* info = Child<QLabel>(dialog, "Info");
        auto* set = Child<QPushButton>(dialog, "OK");
        bool ok = list && info && set && WaitFor([&] { return list->count() >= ids_.size(); }, 5000);
        int cards = 0;
        for (int i = 0; ok && dialog && i < list->count(); ++i) {
            list->setCurrentIndex(i);
            // The list's first entry names no card.
            auto* id = Child<QLineEdit>(dialog, "DevIDValue");
            if (!id || !ids_.contains(id->text()))
                continue;
            ++cards;
            const QStringList read{"Readback Success!", "Readback Failed!"};
            QString text = WaitTips(info, read, 20000);
            if (text == read.first() && set->isEnabled()) {
                set->click();
                text = WaitTips(info, {"Successfully Set!", "Set Failed!"}, 20000);
            }
            Say(QStringLiteral("row %1 rebootplan %2").arg(list->currentText(), text));
            ok = ok && text == QLatin1String("Successfully Set!");
        }
        Close(dialog);
        return ok && cards == ids_.size();
    }

    VMainWindow* window_;
    QStringList ids_;
    bool boxes_seen_ = false;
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
