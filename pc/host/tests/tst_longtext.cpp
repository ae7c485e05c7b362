// A long text (210 KB, some 3,600 pages) in the editor window while its
// pages are made for a send or a USB stick, on an X server of the test's own:
// the progress dialog comes up while they are made, its Cancel stops the
// pages and nothing is sent or written, the window's loop keeps running
// meanwhile (how long each took goes to the log, which a loaded machine
// only slows), and a click made during the work (real input, through
// xdotool) reaches no widget afterwards. In the send dialog, a card's row
// after such a Cancel says so, whatever the send before it showed.
#include <QAbstractTextDocumentLayout>
#include <QAction>
#include <QCheckBox>
#include <QDirIterator>
#include <QDockWidget>
#include <QElapsedTimer>
#include <QLabel>
#include <QProcess>
#include <QProgressDialog>
#include <QProgressBar>
#include <QPushButton>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QToolButton>
#include <QtTest>

#include <atomic>
#include <memory>
#include <thread>

#include "cardroad.h"
#include "filetree.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "serverkit.h"
#include "stallmeter.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vnotify.h"
#include "windowfixture.h"

namespace {

constexpr int kWorkMs = 240000;

int Pictures(const QString& folder) { return QDir(folder).entryList({"*.png"}, QDir::Files).size(); }

// The pages (pictures) under a folder and its subfolders, counted each time
// the window's loop turns a timer: the most it saw, and how many different
// counts between none and all, each a turn of the loop while they were
// made.
class PageWatch : public QObject {
public:
    PageWatch(const QString& folder, int all) : folder_(folder), all_(all) {
        timer_.setInterval(20);
        connect(&timer_, &QTimer::timeout, this, [this] {
            int pages = 0;
            for (QDirIterator it(folder_, {"*.png"}, QDir::Files, QDirIterator::Subdirectories); it.hasNext();
                 it.next())
                ++pages;
            most_ = qMax(most_, pages);
            if (pages > 0 && pages < all_)
                between_.insert(pages);
        });
        timer_.start();
    }
    int most() const { return most_; }
    int between() const { return between_.size(); }

private:
    QTimer timer_;
    QString folder_;
    int all_;
    int most_ = 0;
    QSet<int> between_;
};

// When the background work's progress dialog came up, counted from
// Start(), and whether the work still ran then; presses its Cancel at once
// when asked to.
class ProgressClock : public QObject {
public:
    explicit ProgressClock(bool cancel) : cancel_(cancel) {
        timer_.setInterval(10);
        connect(&timer_, &QTimer::timeout, this, [this] {
            QProgressDialog* dialog = nullptr;
            for (QWidget* widget : QApplication::topLevelWidgets())
                if (widget->objectName() == "background_job_progress" && widget->isVisible())
                    dialog = qobject_cast<QProgressDialog*>(widget);
            if (!dialog || !dialog->isVisible() || shown_ms_ >= 0)
                return;
            shown_ms_ = clock_.elapsed();
            shown_during_work_ = Vl::VBackgroundJob::Running();
            if (cancel_) {
                cancelled_ms_ = clock_.elapsed();
                dialog->findChild<QPushButton*>()->click();
                stopping_shown_ = dialog->isVisible() && dialog->labelText() == "Stopping...";
            }
        });
    }
    void Start() {
        clock_.start();
        timer_.start();
    }
    qint64 elapsed() const { return clock_.elapsed(); }
    qint64 shown_ms() const { return shown_ms_; }
    qint64 cancelled_ms() const { return cancelled_ms_; }
    // The dialog stayed up after Cancel, saying the work is stopping.
    bool stopping_shown() const { return stopping_shown_; }
    bool shown_during_work() const { return shown_during_work_; }

private:
    QTimer timer_;
    QElapsedTimer clock_;
    bool cancel_;
    qint64 shown_ms_ = -1;
    qint64 cancelled_ms_ = -1;
    bool stopping_shown_ = false;
    bool shown_during_work_ = false;
};

// Counts the mouse presses each of the watched widgets gets.
class PressCounter : public QObject {
public:
    explicit PressCounter(QList<QWidget*> watched) : watched_(watched), presses_(watched.size(), 0) {
        qApp->installEventFilter(this);
    }
    int presses(QWidget* widget) const { return presses_.value(watched_.indexOf(widget)); }

protected:
    bool eventFilter(QObject* object, QEvent* event) override {
        const int i = watched_.indexOf(qobject_cast<QWidget*>(object));
        if (i >= 0 && event->type() == QEvent::MouseButtonPress)
            ++presses_[i];
        return false;
    }

private:
    QList<QWidget*> watched_;
    QVector<int> presses_;
};

}  // namespace

class TstLongText : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void cancel_data();
    void cancel();
    void windowKeepsRunning_data();
    void windowKeepsRunning();
    void clickDuringPages();
    void sendRowAfterCancel();
    void cancelRemovalOfLastSend();
    void selectLongDocument();
    void formatWhileLoading();

private:
    // Sends (Prepare) or exports to the stick; true when it went through.
    bool Run(const QString& road);
    // Binds screen_ to the card and opens the send dialog, which sends it
    // at once; its row's message label.
    QPointer<VClusterSend> OpenSend(ServerKit* card, QLabel** message);
    // The text area editor the window shows, if any.
    QWidget* ShownTextEdit();
    QString SendFolder() { return VSendPreparer(&plugins_, &window_->screens()).SendFolder(screen_); }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    Vl::VNode* screen_ = nullptr;
    Vl::VNode* area_ = nullptr;
    QString stick_;
    QStringList messages_;
    int pages_ = 0;  // the long text's
};

void TstLongText::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", QFile::encodeName(dir_.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    QDir().mkpath(dir_.filePath("app"));
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        if (request.kind == Vl::VDialogs::Request::kMessage)
            messages_ << request.title + ": " + request.text;
        Vl::VDialogs::Answer answer;
        answer.path = stick_;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(3, 2));
}

void TstLongText::init() {
    messages_.clear();
    // Every case starts without the pages of an earlier case's send: a
    // case that waits for the first page would find them at once.
    QVERIFY(QDir(Vl::VAppConfig::OutputDir() + "send").removeRecursively());
    stick_ = dir_.filePath(QStringLiteral("stick-%1").arg(QTest::currentTestFunction()));
    QDir().mkpath(stick_ + "/vorel");
    QFile earlier(stick_ + "/vorel/earlier.txt");
    QVERIFY(earlier.open(QIODevice::WriteOnly));
    earlier.close();

    window_.reset(new VMainWindow(&plugins_, &directory_));
    window_->resize(1600, 1000);
    window_->move(0, 0);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    screen_ = WindowTest::AddScreenWithProgram(&plugins_, window_.get(), 192, 64);
    window_->AddArea(plugins_.Find(3, 2));
    area_ = screen_->children().first()->children().last();
    // Written while the screen is selected, so the editor reads it when the
    // area is selected again.
    window_->Select(screen_);
    area_->SetAttribute("Width", 192);
    area_->SetAttribute("Height", 32);
    area_->SetAttribute("DisplayEffects", 4);
    QFile document(area_->GetAttribute("FileName"));
    QVERIFY(document.open(QIODevice::WriteOnly));
    QVERIFY(document.write(VlTest::LongTextDocument(210)) > 0);
    document.close();
    window_->Select(area_);
    // The editor shows the text's pages once it has laid it out: that work
    // of the window is done before the tests measure theirs.
    QLabel* pages = nullptr;
    for (QLabel* label : window_->findChildren<QLabel*>())
        if (QRegularExpression("^\\d+ / \\d+$").match(label->text()).hasMatch() && label->isVisible())
            pages = label;
    QVERIFY(pages);
    QTRY_VERIFY_WITH_TIMEOUT(pages->text().section(" / ", 1).toInt() > 3000, kWorkMs);
    pages_ = pages->text().section(" / ", 1).toInt();
    // The editor lays the text out bit by bit while the window is idle, in
    // steps of up to 200,000 characters: done here at once.
    for (QTextEdit* editor : window_->findChildren<QTextEdit*>())
        editor->document()->documentLayout()->documentSize();
    // The window's own work on the text (its previews) is over once its
    // timers keep their pace for a while.
    VlTest::StallMeter meter;
    QElapsedTimer quiet;
    QTimer probe;
    probe.setInterval(VlTest::StallMeter::kTickMs);
    connect(&probe, &QTimer::timeout, [&] {
        if (meter.Take().worst_ms > 20)
            quiet.restart();
    });
    meter.Start();
    quiet.start();
    probe.start();
    QTRY_VERIFY_WITH_TIMEOUT(quiet.elapsed() > 200, kWorkMs);
}

void TstLongText::cleanup() { window_.reset(); }

bool TstLongText::Run(const QString& road) {
    if (road == "send")
        return VSendPreparer(&plugins_, &window_->screens()).Prepare(screen_);
    const int shown = messages_.size();
    window_->Select(screen_);
    window_->findChild<QAction*>("export_usb_action")->trigger();
    return QFileInfo::exists(stick_ + "/vorel/config.qvx") && messages_.size() == shown;
}

void TstLongText::cancel_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("send") << "send";
    QTest::newRow("usb") << "usb";
}

// The progress dialog comes up while the pages are made, and its Cancel
// stops them: far from all of them are made, the send fails as cancelled
// and leaves no send folder, the stick keeps what it had.
void TstLongText::cancel() {
    QFETCH(QString, road);
    const QString folder = SendFolder();
    const QStringList output = VlTest::FileTree(Vl::VAppConfig::OutputDir());
    ProgressClock progress(true);
    const PageWatch pages(Vl::VAppConfig::OutputDir(), pages_);
    progress.Start();
    QVERIFY(!Run(road));
    const qint64 returned = progress.elapsed();
    qInfo("%s: progress after %lld ms, the work ended %lld ms after Cancel, %d of %d pages made",
          qPrintable(road), progress.shown_ms(), returned - progress.cancelled_ms(), pages.most(), pages_);
    QVERIFY2(progress.shown_ms() >= 0, "no progress dialog came up");
    QVERIFY2(progress.shown_during_work(), "the progress came up after the work");
    QVERIFY2(progress.stopping_shown(), "the progress went away at Cancel, before the work stopped");
    QVERIFY2(
        pages.most() < pages_ / 2,
        qPrintable(QString("the pages went on after Cancel: %1 of %2 made").arg(pages.most()).arg(pages_)));
    if (road == "send") {
        QVERIFY(!QFileInfo::exists(folder));
    } else {
        QCOMPARE(VlTest::FileTree(stick_), QStringList({"vorel", "vorel/earlier.txt"}));
        QVERIFY2(messages_.filter("cancelled").size() == 1, qPrintable(messages_.join('\n')));
        // Nothing made for the stick stays on this PC either.
        QCOMPARE(VlTest::FileTree(Vl::VAppConfig::OutputDir()), output);
    }
}

void TstLongText::windowKeepsRunning_data() {
    QTest::addColumn<QString>("road");
    QTest::newRow("send") << "send";
    // The send folder holds the pages of the send before, which go first.
    QTest::newRow("send-again") << "send-again";
    QTest::newRow("usb") << "usb";
}

// The window's loop runs while the pages are made, and every page arrives.
void TstLongText::windowKeepsRunning() {
    QFETCH(QString, road);
    const QString folder = SendFolder();
    if (road == "send-again") {
        QVERIFY(Run("send"));
        QVERIFY(Pictures(folder + "/sub") > 3000);
        road = "send";
    }
    VlTest::StallMeter meter;
    meter.Start();
    const PageWatch made(Vl::VAppConfig::OutputDir(), pages_);
    QVERIFY2(Run(road), qPrintable(messages_.join('\n')));
    meter.Settle(qPrintable(road + ": "));
    const int pages = Pictures((road == "send" ? folder : stick_ + "/vorel") + "/sub");
    QVERIFY2(pages > 3000, qPrintable(QString::number(pages)));
    // A window held until the pages are all made would see a count or two.
    QVERIFY2(made.between() >= 10,
             qPrintable(
                 QString("the window's loop saw %1 counts of pages as they were made").arg(made.between())));
}

// A click on the editor's right-align button while the pages are made is
// not kept for later: the button never gets it, the text stays as it was.
void TstLongText::clickDuringPages() {
    // The properties open tall enough to show the editor's tool bars.
    auto* dock = window_->findChild<QDockWidget*>("panel_dock");
    QVERIFY(dock);
    window_->resizeDocks({dock}, {450}, Qt::Vertical);
    QTRY_VERIFY(dock->height() >= 400);
    QToolButton* right = nullptr;
    for (QToolButton* button : window_->findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->text() == "Align Right" &&
            button->isVisible())
            right = button;
    QVERIFY(right);
    QVERIFY(!right->defaultAction()->isChecked());
    const QPoint target = right->mapToGlobal(right->rect().center());
    QCOMPARE(QApplication::widgetAt(target), right);
    // After the work, a click on the status bar: X delivers clicks in
    // order, so once it arrives, the earlier one has come or is gone.
    QWidget* status = window_->statusBar();
    const QPoint after = status->mapToGlobal(status->rect().center());
    const PressCounter presses({right, status});

    const QString sub = SendFolder() + "/sub";
    std::atomic_bool done{false};
    std::atomic_bool clicked{false};
    // Clicks once the first page is there: the window is at work then.
    std::thread clicker([&] {
        while (!done && Pictures(sub) == 0)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        if (done)
            return;
        clicked = QProcess::execute("xdotool", {"mousemove", QString::number(target.x()),
                                                QString::number(target.y()), "click", "1"}) == 0;
    });
    const bool sent = VSendPreparer(&plugins_, &window_->screens()).Prepare(screen_);
    done = true;
    clicker.join();
    QVERIFY(sent);
    QVERIFY2(clicked, "the click was made after the pages");
    QCOMPARE(QProcess::execute("xdotool", {"mousemove", QString::number(after.x()),
                                           QString::number(after.y()), "click", "1"}),
             0);
    QTRY_VERIFY_WITH_TIMEOUT(presses.presses(status) > 0, 10000);
    QCOMPARE(presses.presses(right), 0);
    QVERIFY(!right->defaultAction()->isChecked());
}

// The screen sent to a card from the send dialog, then sent again with
// Cancel pressed while its pages are made: the card's row says the send was
// cancelled, in red with an empty bar, not the earlier "Send Success!"; the
// send after that goes to the card again.
QPointer<VClusterSend> TstLongText::OpenSend(ServerKit* card, QLabel** message) {
    if (!card->start())
        return nullptr;
    CardRoad::HearCard(card);
    const QString id = QString::fromLatin1(kCardId);
    if (!VlTest::waitUntil([&] { return directory_.Find(id).has_value(); }, 15000))
        return nullptr;
    screen_->SetAttribute("DeviceModel", id.left(2));
    Vl::VList* cards = new Vl::VList("communication");
    Vl::VList::Item* item = cards->AddItem();
    item->insert("id", id);
    item->insert("name", "hall sign");
    cards->set_index(0);
    screen_->SetList("communication", cards);
    // Bound to one card, the screen goes as the dialog opens.
    QPointer<VClusterSend> send = OpenDialog<VClusterSend>(window_.get(), "send_action");
    if (send)
        *message = send->row_widget(0)->findChild<QLabel*>("message");
    return send;
}

void TstLongText::sendRowAfterCancel() {
    ServerKit card;
    // The first send is of a short text: the card takes it at once.
    const QString document = area_->GetAttribute("FileName");
    auto write = [&document](const QByteArray& bytes) {
        QFile file(document);
        return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
    };
    QVERIFY(write("<p style=\"font-size:12px; color:#fff\">Hello</p>"));
    QLabel* message = nullptr;
    QPointer<VClusterSend> send = OpenSend(&card, &message);
    QVERIFY(send);
    QWidget* row = send->row_widget(0);
    auto* bar = row->findChild<QProgressBar*>("progress");
    QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 60000);
    QCOMPARE(message->text(), QString("Send Success!"));
    QCOMPARE(bar->value(), 100);

    // Again, with the long text: its pages take seconds, and are cancelled.
    QVERIFY(write(VlTest::LongTextDocument(210)));
    ProgressClock progress(true);
    progress.Start();
    send->findChild<QPushButton*>("send")->click();
    QVERIFY2(progress.cancelled_ms() >= 0, "no progress dialog came up");
    QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 60000);
    const QString cancelled = "Screen " + screen_->GetAttribute("name") + ": the generation was cancelled";
    QCOMPARE(send->RowStatus().value(0).state, 3);
    QCOMPARE(message->text(), cancelled);
    QCOMPARE(message->styleSheet(), QString("color:red"));
    QCOMPARE(bar->value(), 0);
    QVERIFY(!row->findChild<QLabel*>("finish")->isVisibleTo(send));
    QCOMPARE(window_->statusBar()->currentMessage(), cancelled);

    // Sent again, once its pages are made: the card gets it, and the
    // window's status bar no longer says the send was cancelled.
    QVERIFY(write("<p style=\"font-size:12px; color:#fff\">Hello again</p>"));
    send->findChild<QPushButton*>("send")->click();
    QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 60000);
    QCOMPARE(message->text(), QString("Send Success!"));
    QVERIFY2(!window_->statusBar()->currentMessage().contains("cancelled"),
             qPrintable(window_->statusBar()->currentMessage()));
    delete send;
}

// The screen sent again from the send dialog while the pages of the send
// before are removed (many: it takes a while): the card's row shows no
// earlier result meanwhile, and Cancel stops the removal at once; the row
// says the send was cancelled.
void TstLongText::cancelRemovalOfLastSend() {
    ServerKit card;
    QVERIFY(
        VlTest::writeFile(area_->GetAttribute("FileName"), "<p style=\"font-size:12px; color:#fff\">Hi</p>"));
    QLabel* message = nullptr;
    QPointer<VClusterSend> send = OpenSend(&card, &message);
    QVERIFY(send);
    QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 60000);
    QCOMPARE(message->text(), QString("Send Success!"));
    const QString sub = SendFolder() + "/sub";
    for (int page = 0; page < 30000; ++page) {
        QFile file(sub + QStringLiteral("/earlier%1.png").arg(page));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("p") == 1);
    }

    QString shown;
    bool pressed = false;
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            if (pressed || !dialog || !dialog->isVisible() ||
                !dialog->labelText().startsWith("Removing the files of the last send"))
                continue;
            pressed = true;
            shown = message->text();
            dialog->findChild<QPushButton*>()->click();
        }
    });
    Vl::VBackgroundJob::SetProgressDelayMs(0);
    watch.start();
    send->findChild<QPushButton*>("send")->click();
    QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 60000);
    watch.stop();
    Vl::VBackgroundJob::SetProgressDelayMs(500);
    QVERIFY2(pressed, "no progress dialog while the pages were removed");
    QVERIFY2(shown != "Send Success!", "the row showed the earlier send's result");
    QCOMPARE(message->text(), "Screen " + screen_->GetAttribute("name") + ": the send was cancelled");
    // Stopped: the rest goes with the next send.
    QVERIFY2(Pictures(sub) > 0, "the removal went on after Cancel");
    delete send;
}

QWidget* TstLongText::ShownTextEdit() {
    QWidget* edit = nullptr;
    for (QWidget* widget : window_->findChildren<QWidget*>())
        if (widget->inherits("Vl::VNodeSubtitle::TextEdit") && widget->isVisible())
            edit = widget;
    return edit;
}

// Selecting a text area whose document is 2 MB: the window goes on drawing
// while the document is read, the editor says so and writes nothing over
// the file meanwhile (leaving it saves), and the whole text shows once read.
void TstLongText::selectLongDocument() {
    window_->Select(screen_);
    const QString path = area_->GetAttribute("FileName");
    const QByteArray document = VlTest::LongTextDocument(2048);
    QVERIFY(VlTest::writeFile(path, document));
    VlTest::StallMeter meter;
    meter.Start();
    QElapsedTimer clock;
    clock.start();
    window_->Select(area_);
    const qint64 returned = clock.elapsed();
    QWidget* edit = ShownTextEdit();
    QVERIFY(edit);
    auto* editor = edit->findChild<QTextEdit*>();
    QVERIFY(editor->isReadOnly());
    QVERIFY2(editor->placeholderText().startsWith("Loading"), qPrintable(editor->placeholderText()));
    // Turns of the window's loop while the document is read.
    int turns = 0;
    QTimer turn;
    turn.setInterval(VlTest::StallMeter::kTickMs);
    connect(&turn, &QTimer::timeout, [&] { turns += editor->isReadOnly() ? 1 : 0; });
    turn.start();
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(edit, &leave);
    // As a save does first: anything leaving wrote beside the window is on disk.
    emit Vl::VNotify::instance()->SaveEdits();
    QVERIFY2(QFileInfo(path).size() > 1000000, qPrintable(QString::number(QFileInfo(path).size())));
    QTRY_VERIFY_WITH_TIMEOUT(editor->document()->characterCount() > 1500000, 60000);
    const qint64 shown = clock.elapsed();
    QVERIFY(!editor->isReadOnly());
    QVERIFY2(turns >= 2,
             qPrintable(QString("the window's loop turned %1 times while the document was read").arg(turns)));
    meter.Settle("select: ");
    qInfo("select: returned after %lld ms, the text shown after %lld ms", returned, shown);
}

// An alignment chosen while a long document is read, then another area
// selected before it is in: the empty editor shown meanwhile is not saved
// over the document.
void TstLongText::formatWhileLoading() {
    window_->AddArea(plugins_.Find(3, 2));
    Vl::VNode* other = screen_->children().first()->children().last();
    QVERIFY(other != area_);
    window_->Select(screen_);
    const QString path = area_->GetAttribute("FileName");
    const QByteArray document = VlTest::LongTextDocument(2048);
    QVERIFY(VlTest::writeFile(path, document));
    window_->Select(area_);
    QWidget* edit = ShownTextEdit();
    QVERIFY(edit);
    auto* editor = edit->findChild<QTextEdit*>();
    QVERIFY2(editor->placeholderText().startsWith("Loading"), qPrintable(editor->placeholderText()));
    QAction* right = nullptr;
    for (QAction* action : edit->findChildren<QAction*>())
        if (action->text() == "Align Right")
            right = action;
    QVERIFY(right);
    right->trigger();
    QVERIFY2(editor->placeholderText().startsWith("Loading"), "the document was in before the next area");
    window_->Select(other);
    const QByteArray kept = VlTest::readFile(path);
    QCOMPARE(kept.size(), document.size());
    QVERIFY(kept == document);
}

QTEST_MAIN(TstLongText)
#include "tst_longtext.moc"
