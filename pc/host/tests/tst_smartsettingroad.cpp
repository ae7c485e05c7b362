// The smart-setting wizard from the editor's Device menu to a simulated card
// (control server, player, display ticks, and the serial sink in place of
// the display hardware): a whole run that installs the traced setting file,
// a run the user quits, a card that dies during the upload, and a second
// card of another screen size run from the first card's file.
#include "bootedcard.h"
#include "cardroad.h"
#include "mainwindow.h"
#include "serverkit.h"
#include "smartsetting.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlinksettings.h"
#include "vpaintpoint.h"
#include "vsearchpools.h"
#include "vsmartsetting.h"
#include "vsmartsettingfile.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QTableWidget>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <functional>
#include <memory>

namespace {

using Frames = QList<QPair<int, quint32>>;

const quint32 kCardScreen = (64u << 16) | 192u;  // 192 x 64
// The second card: another id, name and screen size.
const char kSecondId[] = "Z6-0000000002";
const char kSecondName[] = "second";
const quint32 kSecondScreen = (32u << 16) | 128u;  // 128 x 32

template <typename W>
W* Child(QWidget* w, const char* name) {
    return w->findChild<W*>(QLatin1String(name));
}

Frames Records(const QByteArray& file) {
    Frames out;
    Vl::Wire::SettingFile f;
    if (Vl::Wire::SettingFile::Decode(reinterpret_cast<const uint8_t*>(file.constData()), size_t(file.size()),
                                      &f))
        for (const auto& r : f.records)
            out << qMakePair(int(r.key & 0xFF), r.value);
    return out;
}

QByteArray ReadFile(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The screen-size record of a setting file, 0 without one.
quint32 ScreenOf(const QByteArray& file) {
    for (const auto& r : Records(file))
        if (r.first == int(kScreenSize))
            return r.second;
    return 0;
}

// What the card puts on its display hardware when it uploads a file.
Frames Upload(const QByteArray& file) { return Frames{{1, 0}, {2, 0}} + Records(file) + Frames{{2, 1}}; }

// The answers to the wizard's questions; the hook runs before each answer.
struct Answers {
    Answers() {
        previous = Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& r) {
            Vl::VDialogs::Answer a;
            asked << r.title + ": " + r.text;
            if (hook)
                hook(r);
            if (r.kind == Vl::VDialogs::Request::kSaveFile)
                a.path = save_path;
            else
                a.button = (r.buttons & QMessageBox::Yes) ? QMessageBox::Yes : QMessageBox::Ok;
            return a;
        });
    }
    ~Answers() { Vl::VDialogs::SetHandler(previous); }
    QStringList asked;
    QString save_path;
    std::function<void(const Vl::VDialogs::Request&)> hook;
    Vl::VDialogs::Handler previous;
};

}  // namespace

class SmartSettingRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void tracedFileBecomesTheCardsOwn();
    void quitRestoresTheStoredFile();
    void busyCardIsNotOpened();
    void eachCardKeepsItsScreenSize_data();
    void eachCardKeepsItsScreenSize();
    // Last: the first card's server is gone after it.
    void cardDiesDuringTheUpload();

private:
    // A serial sink log from line `from` on, as frames.
    static Frames SinkFrames(const QString& log, int from);
    static int SinkLines(const QString& log);
    bool WaitForFrames(int from, int count, int timeout_ms = 15000);
    // Opens the wizard on the card listed as `card`.
    VSmartSetting* OpenWizard(VMainWindow* window, const QString& card = QStringLiteral("card"));
    // Answers pages 0 to 5 (16 x 16 module, scan "1") and returns the frames
    // that should reach the hardware meanwhile.
    Frames AnswerPages(VSmartSetting* wizard);
    void ClickCell(QTableWidget* table, int row, int column);
    // Traces the 16 x 16 module on the last page: the line starts down the
    // left column, then one click per column numbers it in every line.
    void TraceModule(VSmartSetting* wizard);
    // A whole run on the card listed as `card`, saved as path: the file.
    QByteArray RunAndSave(VMainWindow* window, const QString& card, const QString& path);

    QTemporaryDir app_;
    std::unique_ptr<ServerKit> kit_;
    std::unique_ptr<BootedCard> second_;
    VlTest::Child sink_, ticks_, dravo_;
    QString sink_log_;
    QByteArray old_file_;
};

void SmartSettingRoadTest::initTestCase() {
    QVERIFY(app_.isValid());
    qRegisterMetaType<VSmartSetting*>();
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    kit_.reset(new ServerKit);
    kit_->root().setSetting("server_address", kit_->address().toString());
    kit_->root().setSetting("device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR"));
    // The card's file before any run: the defaults with an 8-line module, on
    // a 192 x 64 screen, and a gamma of its own.
    VCommandTable table;
    SmartSettingFile::InstallDefaults(&table);
    table.Add(14, 0x10081008, 2176);
    table.Add(4, 4, 2160);
    table.Add(kScreenSize, kCardScreen, 0);
    table.Add(255, 22, 0);
    old_file_ = SmartSettingFile::Compose(table, 0, {});
    kit_->writeCardFile("/home/root/dravo_data/setting.ss", old_file_);
    const QString root = kit_->root().path();
    const QProcessEnvironment env = VlTest::cardEnvironment(root);
    sink_log_ = root + "/serial.log";
    QVERIFY(sink_.start(VlTest::binary("vl-serialsink"),
                        {"--link", kit_->cardPath("/dev/ttyO0"), "--log", sink_log_}, env));
    QVERIFY(sink_.waitForOutput("->"));
    QVERIFY(kit_->start(false));
    QVERIFY(ticks_.start(VlTest::binary("vl-ticksim"), {"--card-root", root, "--hz", "30"}, env));
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, env));
    QVERIFY(dravo_.waitForOutput("Login server success", 10000));

    CardRoad::HearCard(kit_.get());

    // The second card answers its search on its session port, so the
    // editor reaches each card on a port of its own.
    second_.reset(new BootedCard(QString::fromLatin1(kSecondId), 128, 32));
    second_->useOnePort();
    QFile name(second_->cardPath("/usr/share/id/name"));
    QVERIFY(name.open(QIODevice::WriteOnly | QIODevice::Truncate) && name.write(kSecondName) > 0);
    name.close();
    QVERIFY(second_->start());
    QUdpSocket search;
    QVERIFY(search.bind(second_->address(), 0));
    const std::vector<uint8_t> ask = Vl::Wire::VAskIpAddress().Encode();
    search.writeDatagram(reinterpret_cast<const char*>(ask.data()), qint64(ask.size()), second_->address(),
                         second_->udpPort());
    QVERIFY(search.waitForReadyRead(3000));
    QByteArray answer(int(search.pendingDatagramSize()), Qt::Uninitialized);
    search.readDatagram(answer.data(), answer.size());
    VSearchPools::GetInstance()->RecvPacket(answer, second_->address().toString(),
                                            second_->address().toString(),
                                            QString::number(second_->udpPort()));
}

void SmartSettingRoadTest::cleanup() {
    // A wizard left open holds the card's one settings session.
    for (QWidget* w : QApplication::topLevelWidgets())
        if (qobject_cast<VSmartSetting*>(w) || qobject_cast<VSmartSettingOpener*>(w))
            w->deleteLater();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void SmartSettingRoadTest::cleanupTestCase() {
    second_.reset();
    dravo_.stop();
    ticks_.stop();
    kit_.reset();
    sink_.stop();
    VSearchPools::Shutdown();
}

Frames SmartSettingRoadTest::SinkFrames(const QString& path, int from) {
    QFile log(path);
    Frames frames;
    if (!log.open(QIODevice::ReadOnly))
        return frames;
    const QList<QByteArray> lines = log.readAll().split('\n');
    for (int i = from; i < lines.size(); ++i) {
        const QByteArray bytes = QByteArray::fromHex(lines[i]);
        if (bytes.size() == 7)
            frames << qMakePair(int(uint8_t(bytes[1])),
                                Vl::Wire::GetU32(reinterpret_cast<const uint8_t*>(bytes.constData()) + 2));
    }
    return frames;
}

int SmartSettingRoadTest::SinkLines(const QString& path) {
    QFile log(path);
    return log.open(QIODevice::ReadOnly) ? log.readAll().count('\n') : 0;
}

bool SmartSettingRoadTest::WaitForFrames(int from, int count, int timeout_ms) {
    return VlTest::waitUntil([&] { return SinkFrames(sink_log_, from).size() >= count; }, timeout_ms);
}

VSmartSetting* SmartSettingRoadTest::OpenWizard(VMainWindow* window, const QString& card) {
    window->findChild<QAction*>(QStringLiteral("smart_setting_action"))->trigger();
    VSmartSettingOpener* opener = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* o = qobject_cast<VSmartSettingOpener*>(w))
            opener = o;
    if (!opener)
        return nullptr;
    QSignalSpy opened(opener, &VSmartSettingOpener::WizardOpened);
    auto* list = Child<QComboBox>(opener, "DeviceList");
    list->setCurrentIndex(list->findText(card));
    Child<QPushButton>(opener, "OK")->click();
    if (!opened.wait(10000)) {
        qWarning() << "no wizard:" << Child<QLabel>(opener, "Tips")->text();
        return nullptr;
    }
    return opened.at(0).at(0).value<VSmartSetting*>();
}

Frames SmartSettingRoadTest::AnswerPages(VSmartSetting* wizard) {
    auto next = [wizard] { Child<QPushButton>(wizard, "Next")->click(); };
    auto page = [wizard] { return wizard->page(wizard->current())->widget(); };
    // The test states stay put while the test answers.
    auto still = [&] { Child<QCheckBox>(page(), "ASValue")->click(); };
    Frames expected{{1, 1}, {4, 16}, {5, 1}, {13, 15}, {31, 0}, {32, 0}, {33, 0}};
    Child<QSpinBox>(page(), "WidthValue")->setValue(16);
    next();
    expected += Frames{{22, 0}, {14, 0x10101010}, {31, 0}, {6, 0}};
    still();
    Child<QComboBox>(page(), "DSValue")->setCurrentIndex(1);
    next();
    expected += Frames{{6, 0}, {7, 1}};
    still();
    Child<QComboBox>(page(), "DSValue")->setCurrentIndex(1);
    next();
    expected += Frames{{7, 0}, {5, 1}, {13, 1}};
    still();
    next();
    expected += Frames{{8, 57}, {13, 15}, {31, 1}};
    Child<QSpinBox>(page(), "LinesValue")->setValue(16);
    next();
    expected += Frames{{14, 0x10101010}, {32, 1}};
    Child<QComboBox>(page(), "LinesValue")->setCurrentText("1");
    next();
    expected += Frames{{33, 1}, {4, 16}, {32, 0}, {31, 0}, {15, 0}, {15, 0}};
    return expected;
}

void SmartSettingRoadTest::ClickCell(QTableWidget* table, int row, int column) {
    const QModelIndex index = table->model()->index(row, column);
    table->scrollTo(index);
    QTest::mouseClick(table->viewport(), Qt::LeftButton, {}, table->visualRect(index).center());
}

void SmartSettingRoadTest::TraceModule(VSmartSetting* wizard) {
    QTableWidget* table = static_cast<VPaintPoint*>(wizard->page(6))->table();
    for (int r = 0; r < 16; ++r)
        ClickCell(table, r, 0);
    for (int c = 1; c < 16; ++c)
        ClickCell(table, 0, c);
}

QByteArray SmartSettingRoadTest::RunAndSave(VMainWindow* window, const QString& card, const QString& path) {
    Answers answers;
    answers.save_path = path;
    QPointer<VSmartSetting> wizard = OpenWizard(window, card);
    if (!wizard)
        return QByteArray();
    AnswerPages(wizard);
    TraceModule(wizard);
    if (!QTest::qWaitFor([&] { return !wizard; }, 10000))
        return QByteArray();
    return ReadFile(path);
}

void SmartSettingRoadTest::tracedFileBecomesTheCardsOwn() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    Answers answers;
    const QString saved_path = app_.filePath("setting/card.ss");
    answers.save_path = saved_path;
    const int from = SinkLines(sink_log_);

    QPointer<VSmartSetting> wizard = OpenWizard(&window);
    QVERIFY(wizard);
    QSignalSpy saved(wizard.data(), &VSmartSetting::SaveSettingFiled);
    Frames expected = AnswerPages(wizard);
    QCOMPARE(wizard->current(), 6);

    TraceModule(wizard);
    QTRY_VERIFY_WITH_TIMEOUT(!wizard, 10000);
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), saved_path);
    QCOMPARE(answers.asked, (QStringList{"Message: Alignment Description Ok And Save To File?",
                                         "Save File: " + app_.filePath("setting"), "Message: Finish?"}));

    QFile file(saved_path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray bytes = file.readAll();
    QCOMPARE(bytes.size(), 4672);
    // No file of the PC's own: what no page asked is the card's, not the
    // defaults' 128 x 128.
    QVERIFY(Records(bytes).contains(qMakePair(int(kScreenSize), kCardScreen)));
    QVERIFY(Records(bytes).contains(qMakePair(255, quint32(22))));
    // The card keeps the file as it came, and its boot copy with its own
    // limit as the luminance and record 11 cleared.
    QTRY_COMPARE_WITH_TIMEOUT(kit_->readCardFile("/home/root/dravo_data/setting.ss"), bytes, 10000);
    old_file_ = bytes;
    // The boot copy follows the working file.
    const Frames written = Records(bytes);
    QTRY_COMPARE_WITH_TIMEOUT(Records(kit_->readCardFile("/boot/setting.ss")).size(), written.size(), 10000);
    const Frames boot = Records(kit_->readCardFile("/boot/setting.ss"));
    for (int i = 0; i < boot.size(); ++i) {
        if (i == 0)
            QCOMPARE(boot[i], qMakePair(11, quint32(0)));
        else if (i == 4)
            QVERIFY(boot[i].first == 9 && boot[i].second <= 1000);
        else
            QCOMPARE(boot[i], written[i]);
    }

    // Live frames in order: the pages, the traced points, the closing
    // frames; then the session's end uploads the new file.
    for (int n = 1; n <= 256; ++n)
        expected << qMakePair(15, quint32(n));
    expected << qMakePair(2, 0u);
    for (const auto& r : Records(bytes).mid(327))
        expected << r;
    expected += Frames{{1, 0}, {2, 1}, {31, 0}, {32, 0}, {1, 0}, {2, 1}, {33, 0}};
    expected += Upload(bytes);
    QVERIFY(WaitForFrames(from, expected.size()));
    QCOMPARE(SinkFrames(sink_log_, from), expected);
    // The next run starts from the saved file.
    QCOMPARE(Vl::VAppConfig::s_setting->value(VSmartSettingOpener::kLastFileKey).toString(), saved_path);
}

void SmartSettingRoadTest::quitRestoresTheStoredFile() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    Answers answers;
    const int from = SinkLines(sink_log_);
    QPointer<VSmartSetting> wizard = OpenWizard(&window);
    QVERIFY(wizard);
    QSignalSpy saved(wizard.data(), &VSmartSetting::SaveSettingFiled);
    Frames expected{{1, 1}, {4, 16}, {5, 1}, {13, 15}, {31, 0}, {32, 0}, {33, 0}};
    Child<QPushButton>(wizard.data(), "Next")->click();
    Child<QCheckBox>(wizard->page(1)->widget(), "ASValue")->click();
    expected += Frames{{22, 0}, {14, 0x10101010}, {31, 0}, {6, 0}};
    wizard->close();
    QTRY_VERIFY(!wizard);
    QCOMPARE(answers.asked, QStringList{"Message: Quit?"});
    QCOMPARE(saved.count(), 1);
    QCOMPARE(saved.at(0).at(0).toString(), QString());
    // Command 10 puts the stored file back on the hardware, and so does the
    // session's end.
    expected += Frames{{31, 0}, {32, 0}, {1, 0}, {2, 1}, {33, 0}};
    expected += Upload(old_file_) + Upload(old_file_);
    QVERIFY(WaitForFrames(from, expected.size()));
    QCOMPARE(SinkFrames(sink_log_, from), expected);
    QCOMPARE(kit_->readCardFile("/home/root/dravo_data/setting.ss"), old_file_);
}

// The card serves one settings session besides its player's: while another
// PC holds it, the wizard does not open and the dialog says why.
void SmartSettingRoadTest::busyCardIsNotOpened() {
    const int other = kit_->pcSession(Vl::Wire::kSubTypeSettings);
    QVERIFY(other >= 0);
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.findChild<QAction*>(QStringLiteral("smart_setting_action"))->trigger();
    VSmartSettingOpener* opener = nullptr;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* o = qobject_cast<VSmartSettingOpener*>(w))
            opener = o;
    QVERIFY(opener);
    QSignalSpy opened(opener, &VSmartSettingOpener::WizardOpened);
    auto* ok = Child<QPushButton>(opener, "OK");
    ok->click();
    QVERIFY(!ok->isEnabled());
    QTRY_COMPARE_WITH_TIMEOUT(Child<QLabel>(opener, "Tips")->text(),
                              QStringLiteral("The card is busy with another settings session."), 10000);
    QVERIFY(ok->isEnabled());
    QCOMPARE(opened.count(), 0);
    // Once the other session has ended, the same dialog opens the wizard.
    kit_->closeConnection(other);
    VSmartSetting* wizard = nullptr;
    QTRY_VERIFY_WITH_TIMEOUT(([&] {
                                 if (opened.isEmpty() && ok->isEnabled())
                                     ok->click();
                                 return !opened.isEmpty();
                             }()),
                             10000);
    wizard = opened.at(0).at(0).value<VSmartSetting*>();
    QVERIFY(wizard);
    delete wizard;
}

void SmartSettingRoadTest::cardDiesDuringTheUpload() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    Answers answers;
    answers.save_path = app_.filePath("setting/late.ss");
    QPointer<VSmartSetting> wizard = OpenWizard(&window);
    QVERIFY(wizard);
    QSignalSpy saved(wizard.data(), &VSmartSetting::SaveSettingFiled);
    AnswerPages(wizard);
    // The card's server dies while the user reads the last question.
    answers.hook = [this](const Vl::VDialogs::Request& r) {
        if (r.text == QLatin1String("Finish?")) {
            kit_->child().process().kill();
            kit_->child().process().waitForFinished(5000);
        }
    };
    auto* page = static_cast<VPaintPoint*>(wizard->page(6));
    for (int r = 0; r < 16; ++r)
        page->CellClicked(r, 0);
    for (int c = 1; c < 16; ++c)
        page->CellClicked(0, c);
    QVERIFY(wizard);
    QCOMPARE(saved.count(), 0);
    QVERIFY(
        answers.asked.contains("Warning: The setting file did not reach the card, which keeps its own. "
                               "Check the connection and press Send to try again."));
    QCOMPARE(kit_->readCardFile("/home/root/dravo_data/setting.ss"), old_file_);
    answers.hook = nullptr;
    delete wizard.data();
}

void SmartSettingRoadTest::eachCardKeepsItsScreenSize_data() {
    QTest::addColumn<bool>("card_has_file");
    QTest::newRow("the card's own file") << true;
    // The card then tells its size in its search answer only.
    QTest::newRow("card without a working file") << false;
}

// A file saved on the 192 x 64 card seeds the run on the 128 x 32 card:
// what the pages ask is the new run's, the screen size stays the card's.
void SmartSettingRoadTest::eachCardKeepsItsScreenSize() {
    QFETCH(bool, card_has_file);
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    window.show();
    const QString first_path = app_.filePath("setting/first.ss");
    const QByteArray first = RunAndSave(&window, QStringLiteral("card"), first_path);
    QCOMPARE(ScreenOf(first), kCardScreen);
    QTRY_COMPARE_WITH_TIMEOUT(kit_->readCardFile("/home/root/dravo_data/setting.ss"), first, 10000);
    old_file_ = first;
    QCOMPARE(Vl::VAppConfig::s_setting->value(VSmartSettingOpener::kLastFileKey).toString(), first_path);

    const QString working = second_->cardPath("/home/root/dravo_data/setting.ss");
    if (!card_has_file)
        QVERIFY(QFile::remove(working));
    const QString log = second_->cardPath("/serial.log");
    const int from = SinkLines(log);
    const QByteArray second =
        RunAndSave(&window, QLatin1String(kSecondName), app_.filePath("setting/second.ss"));
    QCOMPARE(ScreenOf(second), kSecondScreen);
    // The card keeps the file and reads its size from the boot copy; the
    // session's end puts the file on the display line.
    QTRY_COMPARE_WITH_TIMEOUT(ReadFile(working), second, 10000);
    const QString boot_path = second_->cardPath("/boot/setting.ss");
    QTRY_VERIFY_WITH_TIMEOUT(Records(ReadFile(boot_path)).size() == Records(second).size(), 10000);
    const QByteArray boot = ReadFile(boot_path);
    int width = 0, height = 0;
    QVERIFY(Vl::Wire::SettingScreenSize(reinterpret_cast<const uint8_t*>(boot.constData()),
                                        size_t(boot.size()), &width, &height));
    QCOMPARE(QSize(width, height), QSize(128, 32));
    const Frames upload = Upload(second);
    QTRY_VERIFY_WITH_TIMEOUT(
        SinkFrames(log, from).mid(SinkFrames(log, from).size() - upload.size()) == upload, 15000);
    Frames sizes;
    for (const auto& f : SinkFrames(log, from))
        if (f.first == int(kScreenSize))
            sizes << f;
    QCOMPARE(sizes, (Frames{{int(kScreenSize), kSecondScreen}}));
}

QTEST_MAIN(SmartSettingRoadTest)
#include "tst_smartsettingroad.moc"
