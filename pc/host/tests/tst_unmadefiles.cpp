// Sends whose files cannot all be made, the editor's output folder on a
// small file system of the test's own that is full or fills on the way: the
// batch line (exit status 1) and the send dialog's row name the file and the
// system's reason, nothing is sent, and the simulated card (control server
// and player) keeps playing what it had.
//
// VL_SHOT_DIR=DIR keeps the composed sign after each row as a PNG.
#include "cardroad.h"
#include "cardscreen.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QDir>
#include <QLabel>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kId = QString::fromLatin1(kCardId);
// The player's window, and with it the sign, starts at (128, 0) of its
// display.
const QPoint kWindowOrigin(128, 0);
const QSize kScreen(96, 32);
const QColor kBefore(0, 200, 0);
const QString kNoSpace = QStringLiteral("No space left on device");

// Bytes a file of n bytes takes on the small file system.
qint64 Pages(qint64 n) { return (n + 4095) / 4096 * 4096; }
// Room a row leaves for the screen file, which is written after the areas'
// files: a send that let an area's file go unmade would go through, and
// no row may fail on the screen file in its stead. The files that must
// not fit are larger.
constexpr qint64 kScreenFileRoom = 8 * 1024;

Vl::VNode* NewScreen(const QString& name) {
    auto* screen = new Vl::VNode(Vl::EN_Screen, 0);
    screen->SetAttribute("name", name);
    screen->SetAttribute("width", kScreen.width());
    screen->SetAttribute("height", kScreen.height());
    screen->SetAttribute("DeviceModel", kId.left(2));
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen->AddChild(program);
    return screen;
}

// A text area over the whole screen that moves up a document of many lines.
Vl::VNode* MovingText(const QString& document) {
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    text->SetAttribute("name", "News");
    text->SetAttribute("Width", kScreen.width());
    text->SetAttribute("Height", kScreen.height());
    text->SetAttribute("FileName", document);
    text->SetAttribute("DisplayEffects", 45);
    text->SetList("EffectsList", new Vl::VList("EffectsList"));
    QByteArray html;
    for (int line = 0; line < 400; ++line)
        html +=
            "<p style=\"font-size:12px; color:#fff\">Line " + QByteArray::number(line) + " of the news</p>";
    return VlTest::writeFile(document, html) ? text : nullptr;
}

}  // namespace

class TstUnmadeFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void batchSendStops_data();
    void batchSendStops();
    void sendDialogRowSaysWhy();

private:
    // The screen file of a row's screen "Row" and what its line says after
    // the card's name; *leave: the bytes the output folder keeps free.
    // Files the row needs in the output folder are made there.
    QString RowProject(const QString& kind, qint64* leave, QString* told);
    // vleditor --batch of project to the card, its output folder in app;
    // the exit status and the output.
    int Batch(const QString& project, const QString& app, QString* out);
    QImage Sign() const {
        return Vl::Card::ComposeScreen(kit_->root().path(), QRect(kWindowOrigin, kScreen));
    }
    // The name of the screen the card holds.
    QString Held() const {
        std::unique_ptr<Vl::VNode> screen(
            Vl::VXmlDataAccess().Read(kit_->cardPath("/home/root/dravo_data/factory/config.qvx"), nullptr));
        return screen ? screen->GetAttribute("name") : QString();
    }
    // The card still plays the screen "Before".
    void KeptBefore();

    QTemporaryDir app_, work_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<ServerKit> kit_;
    VlTest::Child ticks_, dravo_;
    VlTest::SmallFs fs_;
};

void TstUnmadeFiles::initTestCase() {
    QVERIFY(app_.isValid() && work_.isValid());
    QString why;
    if (!fs_.Mount(work_.filePath("probe"), 65536, &why))
        QSKIP(qPrintable(why));
    fs_.Unmount();
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", app_.filePath("settings.ini").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY2(plugins_.Find(3, 3), qPrintable(plugins_.errors().join("\n")));
    kit_.reset(new ServerKit);
    QVERIFY(CardRoad::StartPlaying(kit_.get(), &ticks_, &dravo_));
    CardRoad::HearCard(kit_.get());

    // What the card plays before: one green picture over the whole sign,
    // no effect and a long hold.
    const QString green = work_.filePath("green.png");
    QImage picture(kScreen, QImage::Format_RGB32);
    picture.fill(kBefore);
    QVERIFY(picture.save(green));
    std::unique_ptr<Vl::VNode> before(NewScreen("Before"));
    before->children().first()->AddChild(
        VlTest::PictureArea("Photo", {green}, "1", "41", "6000", QRect(QPoint(0, 0), kScreen)));
    const QString project = work_.filePath("before.qvx");
    QVERIFY(Vl::VXmlDataAccess().Write(before.get(), project));
    QString out;
    QCOMPARE(Batch(project, work_.filePath("before-app"), &out), 0);
    QVERIFY2(out.contains("Send Success!"), qPrintable(out));
    KeptBefore();
}

void TstUnmadeFiles::cleanup() { fs_.Unmount(); }

void TstUnmadeFiles::cleanupTestCase() {
    dravo_.stop();
    ticks_.stop();
    kit_.reset();
    VSearchPools::Shutdown();
}

void TstUnmadeFiles::KeptBefore() {
    const QPoint middle(kScreen.width() / 2, kScreen.height() / 2);
    const bool shown = VlTest::waitUntil(
        [&] { return Held() == "Before" && QColor(Sign().pixel(middle)) == kBefore; }, 15000);
    const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        Sign().save(
            QStringLiteral("%1/sign-%2.png")
                .arg(dir, QString::fromLatin1(QTest::currentDataTag() ? QTest::currentDataTag()
                                                                      : QTest::currentTestFunction())));
    QVERIFY2(shown, qPrintable(QStringLiteral("the card holds \"%1\" and shows %2\n%3")
                                   .arg(Held(), QColor(Sign().pixel(middle)).name(),
                                        QString::fromUtf8(dravo_.output().right(1500)))));
}

int TstUnmadeFiles::Batch(const QString& project, const QString& app, QString* out) {
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_SETTINGS_FILE", work_.filePath("batch-settings.ini"));
    editor.setProcessEnvironment(env);
    editor.start(VlTest::binary("vleditor"), CardRoad::BatchArguments(kit_.get(), project, app, 5000, 30000));
    if (!VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 60000)) {
        editor.kill();
        editor.waitForFinished();
    }
    *out = QString::fromUtf8(editor.readAllStandardOutput()) + "\n--- errors ---\n" +
           QString::fromUtf8(editor.readAllStandardError().right(3000));
    return editor.exitStatus() == QProcess::NormalExit ? editor.exitCode() : -1;
}

QString TstUnmadeFiles::RowProject(const QString& kind, qint64* leave, QString* told) {
    const QString sources = work_.filePath(kind);
    const QString output = app_.filePath("row/outputpath/");
    const QString send = QRegularExpression::escape(output + "send/0/");
    const QString not_sent = QStringLiteral("Screen Row is not sent: ");
    *leave = 0;
    QDir().mkpath(sources);
    std::unique_ptr<Vl::VNode> screen(NewScreen("Row"));
    Vl::VNode* program = screen->children().first();
    if (kind == "sheet pages") {
        // Two pages made before: the first fits, the second does not.
        const QString images = app_.filePath("row/work/excelimage");
        const QString source = sources + "/rows.fods";
        QDir().mkpath(images);
        if (!VlTest::writeFile(source, VlTest::ColouredRowsSheet()))
            return QString();
        Vl::VNode* sheet = VlTest::ConvertedSheetArea(
            "Sheet", source, images, {VlTest::NoisePicture(kScreen, 1), VlTest::NoisePicture(kScreen, 2)},
            QRect(QPoint(0, 0), kScreen));
        if (!sheet)
            return QString();
        program->AddChild(sheet);
        *leave = Pages(QFileInfo(images + "/Sheet-page1.png").size()) + kScreenFileRoom;
        *told = not_sent + send + "Sheet-page2\\.png: " + kNoSpace;
    } else if (kind == "text strip") {
        Vl::VNode* text = MovingText(sources + "/news.html");
        if (!text)
            return QString();
        program->AddChild(text);
        *leave = kScreenFileRoom;
        *told = not_sent + send + "sub/image\\.png: " + kNoSpace;
    } else if (kind == "temperature glyphs not drawn") {
        program->AddChild(VlTest::TemperatureArea("Now", QRect(QPoint(0, 0), kScreen)));
        *told = not_sent + QRegularExpression::escape(output) + "31Toptext\\.png: " + kNoSpace;
    } else if (kind == "clock glyphs not drawn") {
        Vl::VNode* clock = plugins_.Find(3, 3)->Create();
        VlTest::Place(clock, QRect(QPoint(0, 0), kScreen));
        program->AddChild(clock);
        *told = not_sent + QRegularExpression::escape(output) +
                "(analog|digital)_[0-9]+_[A-Za-z]+\\.png: " + kNoSpace;
    } else if (kind == "picture") {
        const QString picture = sources + "/noise.png";
        if (!VlTest::NoisePicture(kScreen, 7).save(picture))
            return QString();
        program->AddChild(
            VlTest::PictureArea("Photo", {picture}, "1", "41", "6000", QRect(QPoint(0, 0), kScreen)));
        *told = not_sent + send + "Photo0\\.png: " + kNoSpace;
    } else if (kind == "animation") {
        const QString gif = sources + "/moving.gif";
        if (!VlTest::writeFile(gif,
                               QByteArray("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff"
                                          "\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b",
                                          33)))
            return QString();
        program->AddChild(
            VlTest::PictureArea("Photo", {gif}, "1", "41", "6000", QRect(QPoint(0, 0), kScreen)));
        *told = not_sent + send + "Photo[0-9]*\\.gif: " + kNoSpace;
    } else if (kind == "program background") {
        const QString sky = sources + "/sky.png";
        if (!VlTest::NoisePicture(kScreen, 9).save(sky))
            return QString();
        program->SetAttribute("bg_image", sky);
        *told = not_sent + send + "sky0\\.png: " + kNoSpace;
    } else if (kind == "program music") {
        const QByteArray song(20000, 'm');
        if (!VlTest::writeFile(sources + "/song.mp3", song))
            return QString();
        program->SetAttribute("playmusic", 1);
        program->SetAttribute("musicpath", sources + "/song.mp3");
        *told = not_sent + send + QCryptographicHash::hash(song, QCryptographicHash::Md5).toHex() +
                "\\.mp3: " + kNoSpace;
    } else if (kind == "boot logo") {
        const QString logo = sources + "/logo.png";
        if (!VlTest::NoisePicture(kScreen, 11).save(logo))
            return QString();
        screen->SetAttribute("boot_logo", logo);
        *told = not_sent + send + "disp\\.bin: " + kNoSpace;
    } else if (kind == "video") {
        // Converted before: the send carries it from the output folder and
        // lists it there.
        const QString clip = sources + "/tall.mp4";
        const QByteArray bytes =
            VlTest::readFile(QStringLiteral(VL_SOURCE_DIR "/plugins/videozone/tests/data/tall.mp4"));
        const QString digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
        if (bytes.isEmpty() || !VlTest::writeFile(clip, bytes) ||
            !VlTest::writeFile(output + digest + "R" + QString::number(kScreen.width()) + "_" +
                                   QString::number(kScreen.height()) + ".mp4",
                               bytes))
            return QString();
        program->AddChild(VlTest::VideoArea("Clip", clip, digest, kScreen, QRect(QPoint(0, 0), kScreen)));
        *told = "cannot write the list of outside files: " + send + "\\.outsidefiles: " + kNoSpace;
    } else if (kind == "screen file") {
        *told =
            "cannot write " + QRegularExpression::escape(output + "send/0") + "/config\\.qvx: " + kNoSpace;
    } else {
        return QString();
    }
    const QString file = sources + "/row.qvx";
    return Vl::VXmlDataAccess().Write(screen.get(), file) ? file : QString();
}

void TstUnmadeFiles::batchSendStops_data() {
    QTest::addColumn<QString>("kind");
    for (const char* kind :
         {"sheet pages", "text strip", "temperature glyphs not drawn", "clock glyphs not drawn", "picture",
          "animation", "program background", "program music", "boot logo", "video", "screen file"})
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// A batch send of one area kind whose file does not fit: exit status 1, the
// card's line names the file and the reason, the card keeps its program.
void TstUnmadeFiles::batchSendStops() {
    QFETCH(QString, kind);
    const QString app = app_.filePath("row");
    QDir(app).removeRecursively();
    QString why;
    QVERIFY2(fs_.Mount(app + "/outputpath", 4 << 20, &why), qPrintable(why));
    qint64 leave = 0;
    QString told;
    const QString project = RowProject(kind, &leave, &told);
    QVERIFY(!project.isEmpty());
    QVERIFY(fs_.Fill(leave));

    QString out;
    const int status = Batch(project, app, &out);
    QVERIFY2(status == 1, qPrintable(out));
    const QRegularExpression line("^Row " + QRegularExpression::escape(kId) + " \\([^)]*\\): " + told + "$",
                                  QRegularExpression::MultilineOption);
    QVERIFY2(out.contains(line), qPrintable(line.pattern() + "\n" + out));
    QVERIFY2(!out.contains("Send Success!"), qPrintable(out));
    KeptBefore();
}

// Device > Send... of a screen whose moving text does not fit: the card's
// row in the send dialog says which file and why, and the card keeps its
// program.
void TstUnmadeFiles::sendDialogRowSaysWhy() {
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    VMainWindow window(&plugins_, &directory_);
    window.show();
    Vl::VNode* screen = NewScreen("Hall");
    Vl::VList* cards = new Vl::VList("communication");
    Vl::VList::Item* card = cards->AddItem();
    card->insert("id", kId);
    card->insert("name", kId);
    cards->set_index(0);
    screen->SetList("communication", cards);
    Vl::VNode* text = MovingText(work_.filePath("hall/news.html"));
    QVERIFY(text);
    screen->children().first()->AddChild(text);
    window.AddScreen(screen);
    window.Select(screen);
    QString why;
    QVERIFY2(fs_.Mount(app_.filePath("outputpath"), 4 << 20, &why), qPrintable(why));
    QVERIFY(fs_.Fill(kScreenFileRoom));

    QPointer<VClusterSend> send = OpenDialog<VClusterSend>(&window, "send_action");
    QVERIFY(send);
    // Bound to one card, the screen goes as the dialog opens.
    auto* message = send->row_widget(0)->findChild<QLabel*>("message");
    QTRY_VERIFY_WITH_TIMEOUT(send->pending_count() == 0 && !message->text().isEmpty(), 60000);
    const QString said = message->text();
    const QRegularExpression expected(
        "^Screen Hall is not sent: " +
        QRegularExpression::escape(app_.filePath("outputpath/send/0/sub/image.png")) + ": " + kNoSpace + "$");
    QVERIFY2(expected.match(said).hasMatch(), qPrintable(said));
    KeptBefore();
    delete send;
    Vl::VDialogs::SetHandler({});
}

QTEST_MAIN(TstUnmadeFiles)
#include "tst_unmadefiles.moc"
