// The cluster-send and screen-binding dialogs against simulated cards on a
// loopback address of this test: queueing (six at once, one card never
// twice), model and size refusals, per-row results, cancel, and the
// binding dialog's checks and lists.
#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QMessageBox>
#include <QProgressBar>
#include <QPushButton>
#include <QTableWidget>
#include <QTcpServer>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QTimer>
#include <QtMath>
#include <QtTest>

#include <memory>

#include "serverkit.h"
#include "smallfs.h"
#include "standincard.h"
#include "vappconfig.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vlinkfault.h"
#include "vlinksettings.h"
#include "vlist.h"
#include "vnode.h"
#include "vrelevance.h"
#include "vsearchpools.h"
#include "vsendfolder.h"
#include "vsendqueue.h"
#include "vltestsupport.h"
#include "vxmldataaccess.h"
#include "vl/wire/search.h"

namespace {

const char kMarkupName[] = "<b>Bold</b>";
const char kLongId[] = "Z8-MWMW-00001";  // 13 characters, wide ones

// A screen of model and size bound to the given cards.
Vl::VNode* Screen(const QString& name, const QStringList& ids, const QString& model = "Z8", int w = 128,
                  int h = 64) {
    auto* screen = new Vl::VNode(Vl::EN_Screen, 0);
    screen->SetAttribute("name", name);
    screen->SetAttribute("DeviceModel", model);
    screen->SetAttribute("width", w);
    screen->SetAttribute("height", h);
    auto* list = new Vl::VList("communication");
    for (const QString& id : ids) {
        Vl::VList::Item* item = list->AddItem();
        item->insert("id", id);
        item->insert("name", id == "Z8MARKUP01" ? QString(kMarkupName) : "card " + id);
    }
    screen->SetList("communication", list);
    return screen;
}

// Answers a message box that is about to open with the given button.
void AnswerNextBox(QMessageBox::StandardButton button, QString* text = nullptr, QString* label = nullptr,
                   QLabel* watch = nullptr) {
    QTimer::singleShot(50, [=] {
        auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
        if (!box)
            return AnswerNextBox(button, text, label, watch);
        if (text)
            *text = box->text();
        if (label && watch)
            *label = watch->text();
        box->button(button)->click();
    });
}

// Counts the style changes a widget goes through.
class StyleChangeCounter : public QObject {
public:
    StyleChangeCounter(QWidget* widget, int* count) : count_(count) { widget->installEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::StyleChange)
            ++*count_;
        return false;
    }

private:
    int* count_;
};

}  // namespace

// Stands in for the editor host: makes each asked screen's send folder.
class Host : public QObject {
    Q_OBJECT
public:
    QTemporaryDir root;
    QHash<Vl::VNode*, qint64> extra_bytes;  // a sparse file of that size in the folder
    QHash<Vl::VNode*, QString> folders;     // the last one made
    QHash<Vl::VNode*, QString> failures;    // not prepared, for this reason
public slots:
    void Prepare(QList<Vl::VNode*>& screens) {
        for (Vl::VNode* screen : screens) {
            if (failures.contains(screen)) {
                emit Ready(screen, QString(), failures.value(screen));
                continue;
            }
            const QString folder = root.path() + QStringLiteral("/s%1").arg(quintptr(screen));
            QDir().mkpath(folder);
            Vl::VXmlDataAccess().Write(screen, folder + "/config.qvx");
            if (extra_bytes.contains(screen)) {
                QFile big(folder + "/big.bin");
                big.open(QIODevice::WriteOnly);
                big.resize(extra_bytes[screen] - QFileInfo(folder + "/config.qvx").size());
            }
            folders[screen] = folder;
            emit Ready(screen, folder, QString());
        }
    }
signals:
    void Ready(Vl::VNode* screen, const QString& folder, const QString& failure);
};

class TstLinkui : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void cleanup();
    void sizeText_data();
    void sizeText();
    void folderSize();
    void eightCardsSixRun();
    void queueSendsWithoutWidgets();
    void rowsShowTheirResults();
    void queuedRowsRestyledOnce();
    void oneCardTwoScreensWaits();
    void refusals_data();
    void refusals();
    void failureCauses_data();
    void failureCauses();
    void failedRowKeepsItsProgress();
    void unpreparedAfterEarlierResult_data();
    void unpreparedAfterEarlierResult();
    void cancelActsOnPressedRow();
    void closeWhileSending();
    void cardNamesArePlainText();
    void focusedScreen();
    void closeWithBindingOpen_data();
    void closeWithBindingOpen();
    void bindPresentAndAbsent();
    void bindHighlightsListedScreen();
    void bindManyCardsFillsInTurns();
    void bindModelRefused();
    void bindSizeQuestion_data();
    void bindSizeQuestion();
    void deleteAbsentCard();
    void unvisitedScreenKeepsList();

private:
    // Opens a dialog on screens, wired to host_.
    VClusterSend* Dialog(QList<Vl::VNode*>* screens);
    bool WaitIdle(VClusterSend* dialog, int ms = 60000);
    QList<int> States(VClusterSend* dialog);
    std::unique_ptr<VlTest::StandInCard> cards_;
    std::unique_ptr<Host> host_;
    VDeviceDirectory directory_;
    QHostAddress pc_;
    QList<Vl::VNode*> screens_;
    QTemporaryDir app_dir_;
};

void TstLinkui::initTestCase() {
    const QHostAddress address = VlTest::uniqueLoopbackAddress();
    pc_ = address;
    const quint16 card_port = VlTest::freePort(address);
    const quint16 session_port = VlTest::freePort(address);
    qputenv("VL_APP_DIR", app_dir_.path().toLocal8Bit());
    qputenv("VL_LINK_ADAPTERS", (address.toString() + "/255.0.0.0").toLatin1());
    qputenv("VL_LINK_BROADCAST", address.toString().toLatin1());
    qputenv("VL_LINK_CARD_PORT", QByteArray::number(card_port));
    qputenv("VL_LINK_SEARCH_PORT", QByteArray::number(VlTest::freePort(address)));
    qputenv("VL_LINK_SESSION_PORT", QByteArray::number(session_port));
    cards_.reset(new VlTest::StandInCard(address, card_port, session_port));
    QVERIFY(cards_->isValid());
    for (int i = 1; i <= 8; ++i)
        cards_->add({QStringLiteral("Z8SIM000%1").arg(i), QStringLiteral("sim %1").arg(i), 128, 64, 0});
    cards_->add({"G8SIM0001", "other model", 128, 64, 0});
    cards_->add({"Z8USB0001", "usb stick", 128, 64, 409600});
    cards_->add({"Z8MARKUP01", kMarkupName, 128, 64, 0});
    cards_->add({kLongId, "long id", 128, 64, 0});
    host_.reset(new Host);
    VSearchPools::GetInstance()->start();
    QVERIFY(VlTest::waitUntil(
        [] {
            VSearchPools* pools = VSearchPools::GetInstance();
            pools->LockDeviceTable();
            const int n = pools->GetDeviceTable()->size();
            pools->UnLockDeviceTable();
            return n == 12;
        },
        10000));
}

// The search's thread ends before the process does.
void TstLinkui::cleanupTestCase() { VSearchPools::Shutdown(); }

void TstLinkui::cleanup() {
    cards_->release();
    qDeleteAll(screens_);
    screens_.clear();
    // A fresh root: folders are named by screen address, and a later screen
    // at a freed address would find the earlier one's files there.
    host_.reset(new Host);
}

VClusterSend* TstLinkui::Dialog(QList<Vl::VNode*>* screens) {
    auto* dialog = new VClusterSend(&directory_);
    dialog->setAttribute(Qt::WA_DeleteOnClose, false);
    dialog->set_nodes(screens);
    connect(dialog, &VClusterSend::AskSendReady, host_.get(), &Host::Prepare);
    VSendQueue* queue = dialog->queue();
    connect(host_.get(), &Host::Ready, queue,
            [queue, screens](Vl::VNode* screen, const QString& folder, const QString& failure) {
                queue->ScreenReady(int(screens->indexOf(screen)), folder, screen->GetAttribute("DeviceModel"),
                                   failure);
            });
    return dialog;
}

bool TstLinkui::WaitIdle(VClusterSend* dialog, int ms) {
    return VlTest::waitUntil(
        [dialog] { return dialog->running_count() == 0 && dialog->pending_count() == 0; }, ms);
}

QList<int> TstLinkui::States(VClusterSend* dialog) {
    QList<int> out;
    for (const VSendRowStatus& row : dialog->RowStatus())
        out.append(row.state);
    return out;
}

void TstLinkui::sizeText_data() {
    QTest::addColumn<quint64>("bytes");
    QTest::addColumn<QString>("text");
    QTest::newRow("bytes") << quint64(512) << "512Byte";
    QTest::newRow("kib") << quint64(1536) << "1KB";
    QTest::newRow("mib") << quint64(15728640) << "15MB";
    QTest::newRow("gib") << quint64(3221225472u) << "3GB";
}

void TstLinkui::sizeText() {
    QFETCH(quint64, bytes);
    QFETCH(QString, text);
    QCOMPARE(VClusterSend::SizeText(bytes), text);
}

void TstLinkui::folderSize() {
    // Videos live under the output folder, as the host records them for the
    // send: one named twice counts once, a missing one counts nothing; the
    // send folder is walked with subfolders, its hidden record left out.
    QTemporaryDir folder;
    QDir().mkpath(app_dir_.path() + "/outputpath");
    QFile video(app_dir_.path() + "/outputpath/clip.mp4");
    QVERIFY(video.open(QIODevice::WriteOnly));
    video.write(QByteArray(1000, 'v'));
    video.close();
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.AddChild(new Vl::VNode(Vl::EN_Program, 0));
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, folder.path() + "/config.qvx"));
    QList<VSendOutsideFile> outside;
    for (int i = 0; i < 2; ++i)
        for (const QString name : {"clip.mp4", "missing.mp4"})
            outside.append({app_dir_.path() + "/outputpath/" + name, name});
    QVERIFY(WriteSendOutsideFiles(folder.path(), outside));
    QDir().mkpath(folder.path() + "/sub");
    QFile page(folder.path() + "/sub/image.png");
    QVERIFY(page.open(QIODevice::WriteOnly));
    page.write(QByteArray(300, 'p'));
    page.close();
    const qint64 config = QFileInfo(folder.path() + "/config.qvx").size();
    QCOMPARE(qint64(VClusterSend::GetFileSize(folder.path())), 1000 + 300 + config);
    QCOMPARE(VClusterSend::GetFileSize(folder.path() + "/sub"), 0u);  // no screen file: nothing counted
}

void TstLinkui::eightCardsSixRun() {
    QStringList ids;
    for (int i = 1; i <= 8; ++i)
        ids << QStringLiteral("Z8SIM000%1").arg(i);
    screens_ << Screen("eight", ids);
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    QCOMPARE(dialog->running_count(), 6);
    QCOMPARE(States(dialog.get()), (QList<int>{1, 1, 1, 1, 1, 1, 0, 0}));
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 6; }, 20000));
    // Two of the running rows are stopped; each frees a slot for a waiting one.
    dialog->queue()->Stop(dialog->queue()->Rows().value(1).key);
    dialog->queue()->Stop(dialog->queue()->Rows().value(4).key);
    QVERIFY(VlTest::waitUntil(
        [&] { return States(dialog.get()) == QList<int>{1, 3, 1, 1, 3, 1, 1, 1} && cards_->held() == 6; },
        20000));
    cards_->release();
    QVERIFY(WaitIdle(dialog.get()));
    for (const VSendRowStatus& row : dialog->RowStatus()) {
        if (row.state == 3)
            continue;
        QCOMPARE(row.state, 2);
        QCOMPARE(row.message, QStringLiteral("Send Success!"));
        QCOMPARE(row.progress, 100);
    }
    // Send again: only the two stopped rows go out; the cards that have the
    // program are left alone.
    cards_->setHold(true);
    dialog->Send();
    QCOMPARE(dialog->running_count(), 2);
    QCOMPARE(States(dialog.get()), (QList<int>{2, 1, 2, 2, 1, 2, 2, 2}));
    QCOMPARE(dialog->RowStatus().value(0).message, QStringLiteral("Send Success!"));
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 2; }, 20000));
    cards_->release();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), (QList<int>{2, 2, 2, 2, 2, 2, 2, 2}));
    // With nothing left to send, Send gives the buttons back at once.
    dialog->Send();
    QCOMPARE(dialog->running_count(), 0);
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(cards_->held(), 0);
    QCOMPARE(States(dialog.get()), (QList<int>{2, 2, 2, 2, 2, 2, 2, 2}));
}

// The queue alone runs a send, as a script does: its limit, its waiting
// rows and each row's result, with no window made.
void TstLinkui::queueSendsWithoutWidgets() {
    QStringList ids;
    for (int i = 1; i <= 7; ++i)
        ids << QStringLiteral("Z8SIM000%1").arg(i);
    screens_ << Screen("queued", ids);
    VSendQueue queue(&directory_);
    for (const QString& id : ids)
        queue.AddRow(0, id, id);
    queue.AddRow(0, "G8SIM0001", "other model");
    QList<Vl::VNode*> asked = screens_;
    queue.BeginSend({0});
    QCOMPARE(queue.pending_count(), 1);
    cards_->setHold(true);
    host_->Prepare(asked);  // makes the folder; nothing listens to Ready
    queue.ScreenReady(0, host_->folders.value(screens_[0]), "Z8");
    QList<int> states;
    for (const VSendRow& row : queue.Rows())
        states << row.state;
    QCOMPARE(states, (QList<int>{1, 1, 1, 1, 1, 1, 0, 3}));
    QCOMPARE(queue.Rows().last().message, QStringLiteral("Screen Models and Device Models do not Match!"));
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 6; }, 20000));
    cards_->release();
    QVERIFY(
        VlTest::waitUntil([&] { return queue.running_count() == 0 && queue.pending_count() == 0; }, 60000));
    for (const VSendRow& row : queue.Rows().mid(0, 7)) {
        QCOMPARE(row.state, int(VSendRow::kSent));
        QCOMPARE(row.message, QStringLiteral("Send Success!"));
        QCOMPARE(row.progress, 100);
    }
    QVERIFY(QApplication::topLevelWidgets().isEmpty());
}

// Each row shows its own result under its bar, in the row's colour, with
// no click; its id is shown whole.
void TstLinkui::rowsShowTheirResults() {
    screens_ << Screen("mixed", {kLongId, "G8SIM0001"});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), (QList<int>{2, 3}));
    const struct {
        const char* text;
        const char* colour;
    } expected[] = {{"Send Success!", "color:gray"},
                    {"Screen Models and Device Models do not Match!", "color:red"}};
    for (int row = 0; row < 2; ++row) {
        QWidget* widget = dialog->row_widget(row);
        for (const char* name : {"id", "message"}) {
            auto* label = widget->findChild<QLabel*>(QLatin1String(name));
            QVERIFY(label->isVisibleTo(dialog.get()));
            QVERIFY2(label->width() >= label->fontMetrics().horizontalAdvance(label->text()), name);
            QVERIFY(label->geometry().right() < widget->width());
        }
        auto* message = widget->findChild<QLabel*>(QStringLiteral("message"));
        QCOMPARE(message->text(), QString::fromLatin1(expected[row].text));
        QCOMPARE(message->styleSheet(), QString::fromLatin1(expected[row].colour));
    }
    QCOMPARE(dialog->row_widget(0)->findChild<QLabel*>(QStringLiteral("id"))->text(), QString(kLongId));
    // A row's texts stay readable on the selection's colour, with the dialog
    // in front or behind: at least the 3:1 contrast of large text.
    const auto luminance = [](const QColor& c) {
        const auto channel = [](qreal v) {
            return v <= 0.03928 ? v / 12.92 : qPow((v + 0.055) / 1.055, 2.4);
        };
        return 0.2126 * channel(c.redF()) + 0.7152 * channel(c.greenF()) + 0.0722 * channel(c.blueF());
    };
    auto* process = dialog->findChild<QTreeWidget*>(QStringLiteral("process_tree"));
    for (int row = 0; row < 2; ++row) {
        auto* message = dialog->row_widget(row)->findChild<QLabel*>(QStringLiteral("message"));
        message->ensurePolished();
        const qreal text = luminance(message->palette().color(message->foregroundRole()));
        for (QPalette::ColorGroup group : {QPalette::Active, QPalette::Inactive}) {
            const qreal selected = luminance(process->palette().color(group, QPalette::Highlight));
            const qreal contrast = (qMax(text, selected) + 0.05) / (qMin(text, selected) + 0.05);
            QVERIFY2(contrast >= 3.0, qPrintable(QStringLiteral("row %1: %2").arg(row).arg(contrast)));
        }
    }
    // The rows line up, though their names and ids differ in width.
    for (const char* name : {"id", "progress", "cancel"}) {
        auto* first = dialog->row_widget(0)->findChild<QWidget*>(QLatin1String(name));
        auto* second = dialog->row_widget(1)->findChild<QWidget*>(QLatin1String(name));
        QVERIFY2(first->x() == second->x(), name);
    }
    // The rows and the buttons above them fit their texts.
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("process_tree"));
    QVERIFY(tree->columnWidth(0) >= dialog->row_widget(0)->width() + tree->indentation());
    for (QPushButton* button : dialog->findChildren<QPushButton*>())
        if (button->parentWidget() == dialog.get())
            QVERIFY2(button->width() >= button->sizeHint().width(), qPrintable(button->text()));
    // The status line still waits for a click.
    QCOMPARE(dialog->status_label()->text(),
             QStringLiteral("Click the name of the device for sending information"));
}

// Each send that ends must not touch the rows still queued: with hundreds of
// cards that work, repeated for every row each time, held the editor up.
void TstLinkui::queuedRowsRestyledOnce() {
    QStringList ids;
    for (int i = 1; i <= 8; ++i)
        ids << QStringLiteral("Z8SIM000%1").arg(i);
    screens_ << Screen("eight", ids);
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    QCOMPARE(States(dialog.get()), (QList<int>{1, 1, 1, 1, 1, 1, 0, 0}));
    // The last row waits for five sends to end before it starts.
    int restyled = 0;
    StyleChangeCounter counter(dialog->row_cancel_button(7), &restyled);
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 6; }, 20000));
    cards_->release();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), (QList<int>{2, 2, 2, 2, 2, 2, 2, 2}));
    QCOMPARE(restyled, 1);  // grey when it ended, nothing while it waited
}

void TstLinkui::oneCardTwoScreensWaits() {
    screens_ << Screen("first", {"Z8SIM0001"}) << Screen("second", {"Z8SIM0001"});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    QCOMPARE(States(dialog.get()), (QList<int>{1, 0}));
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 1; }, 20000));
    cards_->setHold(true);
    cards_->release();  // ends the first screen's transfer
    QVERIFY(VlTest::waitUntil([&] { return States(dialog.get()) == QList<int>{2, 1}; }, 20000));
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), (QList<int>{2, 2}));
}

void TstLinkui::refusals_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<qint64>("kib");
    QTest::addColumn<int>("state");
    QTest::addColumn<QString>("message");
    QTest::newRow("other-model") << "G8SIM0001" << qint64(1) << 3
                                 << "Screen Models and Device Models do not Match!";
    QTest::newRow("usb-stick-too-small") << "Z8USB0001" << qint64(500000) << 3
                                         << "The Program Content is too Large, U Disk Space is Insufficient";
    QTest::newRow("over-300-mib")
        << "Z8SIM0001" << qint64(307201) << 3
        << "The Program Content is too Large(More Than 300M), Import U Disk to Player";
    QTest::newRow("exactly-300-mib") << "Z8SIM0001" << qint64(307200) << 1 << "";
}

void TstLinkui::refusals() {
    QFETCH(QString, id);
    QFETCH(qint64, kib);
    QFETCH(int, state);
    QFETCH(QString, message);
    screens_ << Screen("refusal", {id});
    host_->extra_bytes[screens_.first()] = kib * 1024;
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    const VSendRowStatus row = dialog->RowStatus().value(0);
    QCOMPARE(row.state, state);
    QCOMPARE(row.message, message);
    if (state == 1) {
        dialog->row_cancel_button(0)->click();
        QVERIFY(WaitIdle(dialog.get()));
        QCOMPARE(dialog->RowStatus().value(0).message, QStringLiteral("Stop Send!"));
    }
}

// A failed send names its cause where the result text alone does not, in
// the row as the user sees it.
void TstLinkui::failureCauses_data() {
    QTest::addColumn<QString>("id");
    // In the device table: "refusing" at an address where nothing listens,
    // "silent" where the connection is taken and never answered; "" not.
    QTest::addColumn<QString>("card");
    QTest::addColumn<bool>("auto_login");
    QTest::addColumn<QString>("message");
    QTest::newRow("control server stopped")
        << "Z8STOP0001"
        << "refusing" << false
        << "Device Disconnect! The card refused the connection: its control server is not running.";
    QTest::newRow("takes the connection and never answers")
        << "Z8MUTE0001"
        << "silent" << false << "Device Disconnect! No answer from the card within 0.5 s.";
    QTest::newRow("not found")
        << "Z8GONE0001"
        << "" << false
        << "Device Disconnect! The card is not in the device list: it no longer answers the search.";
    QTest::newRow("not found while Auto Login is on")
        << "Z8GONE0001"
        << "" << true
        << "Device Disconnect! The card is not in the device list: while Auto Login is on, the local network "
           "is not searched.";
}

void TstLinkui::failureCauses() {
    QFETCH(QString, id);
    QFETCH(QString, card);
    QFETCH(bool, auto_login);
    QFETCH(QString, message);
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("AutoLogin"), auto_login);
    const auto restore = qScopeGuard([] { Vl::VAppConfig::s_setting->remove(QStringLiteral("AutoLogin")); });
    // Short for the silent card; a refusing one is tried again after a
    // second, within its wait.
    VLinkSettings& settings = VLinkSettings::Get();
    const int wait = settings.timeout_ms;
    if (card == "silent")
        settings.timeout_ms = 500;
    const auto restore_wait = qScopeGuard([&] { settings.timeout_ms = wait; });
    const auto unlist = qScopeGuard([&] {
        if (!card.isEmpty())
            VSearchPools::GetInstance()->DeleteFromDeviceList(id.toLatin1().constData());
    });
    QTcpServer mute;
    if (!card.isEmpty()) {
        // A port of its own: nothing else listens there.
        const QHostAddress address = VlTest::uniqueLoopbackAddress();
        const quint16 port = VlTest::freePort(address);
        if (card == "silent")
            QVERIFY(mute.listen(address, port));
        Vl::Wire::VAnswerIpAddress a;
        a.device.setID(id.toLatin1().constData());
        a.device.setVersionNO(MultiplexVersion, 0);
        const std::vector<uint8_t> bytes = a.Encode();
        VSearchPools::GetInstance()->RecvPacket(
            QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), pc_.toString(),
            address.toString(), QString::number(port));
    }
    screens_ << Screen("gone", {id});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->RowStatus().value(0).state, 3);
    QCOMPARE(dialog->RowStatus().value(0).message, message);
    QCOMPARE(dialog->row_widget(0)->findChild<QLabel*>("message")->text(), message);
    // Nothing is left to stop.
    QVERIFY(!dialog->row_cancel_button(0)->isVisible());
    // The cause is read whole in its row, on as many lines as it takes; a
    // long one wraps rather than widen the row past the screen.
    auto* label = dialog->row_widget(0)->findChild<QLabel*>("message");
    QTRY_VERIFY(label->height() >= label->heightForWidth(label->width()));
    QVERIFY(label->visibleRegion().boundingRect().height() >= label->heightForWidth(label->width()));
    const int one_line = label->fontMetrics().horizontalAdvance(message);
    if (one_line > 800)
        QVERIFY2(dialog->row_widget(0)->width() < one_line,
                 qPrintable(QStringLiteral("%1 >= %2").arg(dialog->row_widget(0)->width()).arg(one_line)));
}

// A card whose disk fills part-way through the program: its row fails,
// saying where the card's reason is, and its bar shows how far the program
// got, not an empty one.
void TstLinkui::failedRowKeepsItsProgress() {
    ServerKit card;
    const QString id = QString::fromLatin1(kCardId);
    card.root().setSetting("udp_port", QString::number(card.tcpPort()));
    card.writeCardFile("/usr/share/id/config", id.toLatin1());
    VlTest::SmallFs disk;
    QString why;
    QVERIFY2(disk.MountOver(card.cardPath("/home/root/dravo_data"), 4 << 20, &why), qPrintable(why));
    QVERIFY(disk.Fill(1 << 20));
    QVERIFY(card.start());
    VSearchPools::GetInstance()->AddSpecifyIPAndPort(card.address().toString(),
                                                     QString::number(card.tcpPort()));
    const auto unlist = qScopeGuard([&] { VSearchPools::GetInstance()->DeleteFromDeviceList(kCardId); });
    QVERIFY(VlTest::waitUntil([this, &id] { return directory_.Find(id).has_value(); }, 15000));

    screens_ << Screen("full card", {id}, id.left(2));
    // Far more than the socket buffers on the way hold: the card fails
    // while the PC still sends, whatever the load.
    host_->extra_bytes[screens_[0]] = 24 << 20;
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    const VSendRowStatus row = dialog->RowStatus().value(0);
    QCOMPARE(row.state, 3);
    auto* bar = dialog->row_widget(0)->findChild<QProgressBar*>(QStringLiteral("progress"));
    QVERIFY2(bar->value() > 0 && bar->value() < 100,
             qPrintable(QStringLiteral("%1 %, %2").arg(bar->value()).arg(row.message)));
    QCOMPARE(row.progress, bar->value());
    // The card tells the PC nothing but the end of the connection: the row
    // gives the result's own text, then that, once, and where the reason is.
    const QString said = dialog->row_widget(0)->findChild<QLabel*>(QStringLiteral("message"))->text();
    QCOMPARE(said, "Device Disconnect: Send Data Fail! " + VLinkFault::BrokenTransfer());
    QCOMPARE(row.message, said);
    QVERIFY(VlTest::waitUntil([&card] { return card.output().contains("No space left on device"); }, 5000));
}

// A send whose screen is not prepared (cancelled, failed, declined) after
// an earlier send's result: the row says why this one did not go, not what
// the earlier one did, and the next send sends it again.
void TstLinkui::unpreparedAfterEarlierResult_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<int>("first_state");
    QTest::addColumn<QString>("first_message");
    QTest::newRow("after a success") << "Z8SIM0005" << 2 << "Send Success!";
    QTest::newRow("after a failure")
        << "Z8GONE0002" << 3
        << "Device Disconnect! The card is not in the device list: it no longer answers the search.";
}

void TstLinkui::unpreparedAfterEarlierResult() {
    QFETCH(QString, id);
    QFETCH(int, first_state);
    QFETCH(QString, first_message);
    const QString why = "Screen unprepared: the generation was cancelled";
    screens_ << Screen("unprepared", {id});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    QWidget* row = dialog->row_widget(0);
    auto* message = row->findChild<QLabel*>(QStringLiteral("message"));
    auto* bar = row->findChild<QProgressBar*>(QStringLiteral("progress"));
    auto* size = row->findChild<QLabel*>(QStringLiteral("file size"));
    auto* done = row->findChild<QLabel*>(QStringLiteral("finish"));
    QCOMPARE(dialog->RowStatus().value(0).state, first_state);
    QCOMPARE(message->text(), first_message);
    QVERIFY(!size->text().isEmpty());
    // Its result, asked for in the status line.
    auto* tree = dialog->findChild<QTreeWidget*>(QStringLiteral("process_tree"));
    QTest::mouseClick(tree->viewport(), Qt::LeftButton, {},
                      tree->visualItemRect(tree->topLevelItem(0)->child(0)).center());
    QCOMPARE(dialog->status_label()->text(), first_message);

    host_->failures[screens_[0]] = why;
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->RowStatus().value(0).state, 3);
    QCOMPARE(message->text(), why);
    QCOMPARE(message->styleSheet(), QStringLiteral("color:red"));
    QCOMPARE(bar->value(), 0);
    QCOMPARE(size->text(), QString());
    QVERIFY(!done->isVisibleTo(dialog.get()));
    QCOMPARE(dialog->status_label()->text(),
             QStringLiteral("Click the name of the device for sending information"));

    // Prepared again, the card gets it again.
    host_->failures.clear();
    dialog->Send();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(dialog->RowStatus().value(0).state, first_state);
    QCOMPARE(message->text(), first_message);
}

void TstLinkui::cancelActsOnPressedRow() {
    screens_ << Screen("two", {"Z8SIM0001", "Z8SIM0002"});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    dialog->show();
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 2; }, 20000));
    dialog->row_cancel_button(0)->setFocus();
    dialog->row_cancel_button(1)->click();
    QVERIFY(VlTest::waitUntil([&] { return dialog->running_count() == 1; }, 20000));
    QCOMPARE(States(dialog.get()), (QList<int>{1, 3}));
    QCOMPARE(dialog->RowStatus()[1].message, QStringLiteral("Stop Send!"));
    cards_->release();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), (QList<int>{2, 3}));
}

void TstLinkui::closeWhileSending() {
    // The transfers outlive the dialog; they end without touching it.
    screens_ << Screen("closing", {"Z8SIM0003", "Z8SIM0004"});
    QPointer<VClusterSend> dialog(Dialog(&screens_));
    dialog->setAttribute(Qt::WA_DeleteOnClose, true);
    dialog->show();
    cards_->setHold(true);
    dialog->SelectAll();
    dialog->Send();
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 2; }, 20000));
    const QString folder = host_->folders.value(screens_[0]);
    QVERIFY(VSendQueue::FolderInUse(folder));
    cards_->setHold(true);
    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
    QVERIFY(VlTest::waitUntil([this] { return cards_->held() == 0; }, 20000));
    QTRY_VERIFY_WITH_TIMEOUT(!VSendQueue::FolderInUse(folder), 20000);
}

void TstLinkui::cardNamesArePlainText() {
    screens_ << Screen("markup", {"Z8MARKUP01"});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    QCOMPARE(dialog->RowStatus().value(0).name, QString(kMarkupName));
    const QList<QLabel*> labels = dialog->findChildren<QLabel*>();
    bool seen = false;
    for (QLabel* label : labels) {
        if (label->text() == kMarkupName) {
            seen = true;
            QCOMPARE(label->textFormat(), Qt::PlainText);
        }
    }
    QVERIFY(seen);
    QCOMPARE(dialog->status_label()->textFormat(), Qt::PlainText);
}

void TstLinkui::focusedScreen() {
    // One card: the send starts at once. None: the binding window opens, once.
    screens_ << Screen("one", {"Z8SIM0006"}) << Screen("none", {});
    std::unique_ptr<VClusterSend> dialog(Dialog(&screens_));
    cards_->setHold(true);
    dialog->NodeHasFocus(screens_[0]);
    QCOMPARE(dialog->running_count(), 1);
    dialog->NodeHasFocus(screens_[1]);
    QPointer<VRelevance> first = dialog->binding_dialog();
    QVERIFY(first);
    QCOMPARE(first->current_screen(), 1);
    first->close();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 5000);
    dialog->NodeHasFocus(screens_[1]);
    QVERIFY(!dialog->binding_dialog());
    cards_->release();
    QVERIFY(WaitIdle(dialog.get()));
    QCOMPARE(States(dialog.get()), QList<int>{2});
}

// The binding window closes before its dialog, saved or not, or goes with
// it: it works on the dialog's screens.
void TstLinkui::closeWithBindingOpen_data() {
    QTest::addColumn<bool>("dialog_first");
    QTest::addColumn<bool>("save");
    QTest::newRow("dialog first") << true << false;
    QTest::newRow("binding first") << false << false;
    QTest::newRow("binding OK first") << false << true;
}

void TstLinkui::closeWithBindingOpen() {
    QFETCH(bool, dialog_first);
    QFETCH(bool, save);
    screens_ << Screen("bind", {"Z8SIM0001"});
    QPointer<VClusterSend> dialog(Dialog(&screens_));
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->show();
    dialog->findChild<QPushButton*>(QStringLiteral("bind_devices"))->click();
    QPointer<VRelevance> binding = dialog->binding_dialog();
    QVERIFY(binding);
    if (!dialog_first) {
        if (save)
            binding->findChild<QPushButton*>(QStringLiteral("ok"))->click();
        else
            binding->close();
        QTRY_VERIFY_WITH_TIMEOUT(binding.isNull(), 5000);
        QCOMPARE(dialog->RowStatus().size(), 1);
    }
    dialog->close();
    QTRY_VERIFY_WITH_TIMEOUT(dialog.isNull(), 5000);
    QVERIFY(binding.isNull());
}

void TstLinkui::bindPresentAndAbsent() {
    screens_ << Screen("bind", {"Z8SIM0001", "Z8GONE0001"});
    auto* window = new VRelevance(&directory_);
    window->set_node(screens_);
    window->SetCurrentNode(screens_[0]);
    QCOMPARE(window->current_screen(), 0);
    const int present = window->row_id(0) == "Z8SIM0001" ? 0 : 1;
    const int absent = 1 - present;
    QCOMPARE(window->row_id(absent), QStringLiteral("Z8GONE0001"));
    QVERIFY(window->row_box(present)->isChecked() && window->row_box(present)->isEnabled());
    QVERIFY(!window->delete_button(present)->isEnabled());
    QVERIFY(window->row_box(absent)->isChecked() && !window->row_box(absent)->isEnabled());
    QVERIFY(window->delete_button(absent)->isEnabled());
    QCOMPARE(window->device_table()->rowCount(), 13);  // the other eleven cards follow
    window->close();
    delete window;
}

// The screen highlighted in the list is the one whose cards the table shows:
// when the window opens on the second screen, after the arrow keys, and
// after a click on a screen's box.
void TstLinkui::bindHighlightsListedScreen() {
    screens_ << Screen("first", {"Z8SIM0001"}) << Screen("second", {"Z8SIM0002"});
    std::unique_ptr<VRelevance> window(new VRelevance(&directory_));
    window->setAttribute(Qt::WA_DeleteOnClose, false);
    window->set_node(screens_);
    window->SetCurrentNode(screens_[1]);
    window->show();
    QVERIFY(QTest::qWaitForWindowExposed(window.get()));
    window->activateWindow();
    auto* list = window->findChild<QTableWidget*>(QStringLiteral("node_table"));
    QVERIFY(list);
    const auto shown = [&] {
        QSet<int> rows;
        for (const QModelIndex& i : list->selectionModel()->selectedIndexes())
            rows.insert(i.row());
        QString bound;
        for (int r = 0; r < window->device_table()->rowCount(); ++r)
            if (window->row_box(r)->isChecked())
                bound += window->row_id(r);
        QString boxes;
        for (int r = 0; r < list->rowCount(); ++r)
            boxes += qobject_cast<QCheckBox*>(list->cellWidget(r, 0))->isChecked() ? '1' : '0';
        return QStringLiteral("highlighted %1, boxes %2, cards of %3: %4")
            .arg(rows.size() == 1 ? QString::number(*rows.begin())
                                  : QStringLiteral("%1 rows").arg(rows.size()))
            .arg(boxes)
            .arg(window->current_screen())
            .arg(bound);
    };
    QTRY_VERIFY(QApplication::focusWidget() != nullptr);
    QCOMPARE(shown(), QStringLiteral("highlighted 1, boxes 01, cards of 1: Z8SIM0002"));
    list->setFocus();
    QTest::keyClick(QApplication::focusWidget(), Qt::Key_Up);
    QCOMPARE(shown(), QStringLiteral("highlighted 0, boxes 10, cards of 0: Z8SIM0001"));
    QTest::mouseClick(list->cellWidget(1, 0), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    QCOMPARE(shown(), QStringLiteral("highlighted 1, boxes 01, cards of 1: Z8SIM0002"));
    window->close();
}

// Hundreds of cards: the dialog makes their rows over several turns of the
// event loop (all at once held the editor up for a fifth of a second); a
// screen picked meanwhile whose card has no row yet gets it once.
void TstLinkui::bindManyCardsFillsInTurns() {
    VSearchPools* pools = VSearchPools::GetInstance();
    QStringList ids;
    for (int i = 0; i < 300; ++i) {
        ids << QStringLiteral("Z8MANY%1").arg(i, 4, 10, QLatin1Char('0'));
        Vl::Wire::VAnswerIpAddress a;
        a.device.setID(qPrintable(ids.last()));
        a.device.setDeviceName("many");
        const std::vector<uint8_t> bytes = a.Encode();
        pools->InsertToDeviceList(reinterpret_cast<const char*>(bytes.data()));
    }
    screens_ << Screen("many", {ids.last()});
    QPointer<VRelevance> window(new VRelevance(&directory_));
    window->set_node(screens_);
    QVERIFY(window->device_table()->rowCount() < 12 + 300);
    window->SetCurrentNode(screens_[0]);
    QTRY_COMPARE_WITH_TIMEOUT(window->device_table()->rowCount(), 12 + 300, 5000);
    QSet<QString> shown;
    for (int r = 0; r < window->device_table()->rowCount(); ++r)
        shown.insert(window->row_id(r));
    QCOMPARE(shown.size(), 12 + 300);
    for (int r = 0; r < window->device_table()->rowCount(); ++r) {
        if (window->row_id(r) != ids.last())
            continue;
        QVERIFY(window->row_box(r)->isChecked() && window->row_box(r)->isEnabled());
        QVERIFY(!window->delete_button(r)->isEnabled());
    }
    window->close();
    delete window;
    for (const QString& id : ids)
        pools->DeleteFromDeviceList(qPrintable(id));
}

void TstLinkui::bindModelRefused() {
    screens_ << Screen("model", {});
    QPointer<VRelevance> window(new VRelevance(&directory_));
    window->set_node(screens_);
    window->SetCurrentNode(screens_[0]);
    int row = -1;
    for (int r = 0; r < window->device_table()->rowCount(); ++r)
        if (window->row_id(r) == "G8SIM0001")
            row = r;
    QVERIFY(row >= 0);
    QString text;
    AnswerNextBox(QMessageBox::Ok, &text);
    window->row_box(row)->click();
    QCOMPARE(text, QStringLiteral("Screen Models and Device Models do not Match!"));
    QVERIFY(!window->row_box(row)->isChecked());
    window->findChild<QPushButton*>("ok")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    QCOMPARE(screens_[0]->GetList("communication")->items()->size(), 0);
}

void TstLinkui::bindSizeQuestion_data() {
    QTest::addColumn<int>("answer");
    QTest::addColumn<int>("items");
    QTest::newRow("ok-binds") << int(QMessageBox::Ok) << 1;
    QTest::newRow("cancel-unbinds") << int(QMessageBox::Cancel) << 0;
}

void TstLinkui::bindSizeQuestion() {
    QFETCH(int, answer);
    QFETCH(int, items);
    screens_ << Screen("size", {}, "Z8", 100, 50);
    QPointer<VRelevance> window(new VRelevance(&directory_));
    window->set_node(screens_);
    window->SetCurrentNode(screens_[0]);
    int row = -1;
    for (int r = 0; r < window->device_table()->rowCount(); ++r)
        if (window->row_id(r) == "Z8SIM0005")
            row = r;
    QVERIFY(row >= 0);
    QString text, label;
    AnswerNextBox(QMessageBox::StandardButton(answer), &text, &label, window->info_label());
    window->row_box(row)->click();
    QCOMPARE(text, QStringLiteral("Whether the size of the display is the benchmark?"));
    QCOMPARE(label,
             QStringLiteral("Screen (Width, Height):   (100, 50).   Device (Width, Height):   (128, 64)."));
    QVERIFY(window->info_label()->text().isEmpty());
    QCOMPARE(window->row_box(row)->isChecked(), items == 1);
    window->findChild<QPushButton*>("ok")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    Vl::VList* list = screens_[0]->GetList("communication");
    QCOMPARE(list->items()->size(), items);
    if (items) {
        const Vl::VList::Item item = *list->items()->first();
        QCOMPARE(item.value("id"), QStringLiteral("Z8SIM0005"));
        QCOMPARE(item.value("name"), QStringLiteral("sim 5"));
        QCOMPARE(item.value("mac"), QStringLiteral("02:00:00:00:00:01"));
        QCOMPARE(item.value("mask"), QStringLiteral("255.0.0.0"));
        QVERIFY(!item.value("ip").isEmpty());
        QVERIFY(item.contains("gateway"));
        QCOMPARE(list->index(), 0);
    }
}

void TstLinkui::deleteAbsentCard() {
    // "Delete" takes the card off the list at once, even when the window is
    // then cancelled.
    screens_ << Screen("delete", {"Z8GONE0001", "Z8SIM0002"});
    QPointer<VRelevance> window(new VRelevance(&directory_));
    window->set_node(screens_);
    window->SetCurrentNode(screens_[0]);
    int row = -1;
    for (int r = 0; r < window->device_table()->rowCount(); ++r)
        if (window->row_id(r) == "Z8GONE0001")
            row = r;
    QVERIFY(row >= 0);
    window->delete_button(row)->click();
    window->findChild<QPushButton*>("cancel")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    Vl::VList* list = screens_[0]->GetList("communication");
    QCOMPARE(list->items()->size(), 1);
    QCOMPARE(list->items()->first()->value("id"), QStringLiteral("Z8SIM0002"));
}

void TstLinkui::unvisitedScreenKeepsList() {
    screens_ << Screen("visited", {"Z8SIM0001"}) << Screen("untouched", {"Z8SIM0002", "Z8GONE0001"});
    QPointer<VRelevance> window(new VRelevance(&directory_));
    window->set_node(screens_);
    window->SetCurrentNode(screens_[0]);
    for (int r = 0; r < window->device_table()->rowCount(); ++r)
        if (window->row_id(r) == "Z8SIM0001")
            window->row_box(r)->click();  // unbind
    window->findChild<QPushButton*>("ok")->click();
    QTRY_VERIFY_WITH_TIMEOUT(window.isNull(), 5000);
    QCOMPARE(screens_[0]->GetList("communication")->items()->size(), 0);
    QCOMPARE(screens_[1]->GetList("communication")->items()->size(), 2);
}

QTEST_MAIN(TstLinkui)
#include "tst_linkui.moc"
