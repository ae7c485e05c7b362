// Export, Export to USB Stick and Duplicate in the editor window when not
// every file can be written: on small file systems of the test's own that
// fill or are read-only, and while a video converter that hangs (a real
// process that sleeps) is waited for. Each fails whole, says the system's
// reason, and leaves the folder or stick as it was.
#include <QAction>
#include <QApplication>
#include <QCryptographicHash>
#include <QElapsedTimer>
#include <QImage>
#include <QProgressDialog>
#include <QPushButton>
#include <QRandomGenerator>
#include <QStatusBar>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>

#include <memory>

#include "filetree.h"
#include "leftovers.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "serverkit.h"
#include "smallfs.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

using Files = QMap<QString, QByteArray>;

QByteArray Noise(int bytes) {
    QByteArray noise(bytes, Qt::Uninitialized);
    QRandomGenerator generator(7);
    for (char& c : noise)
        c = char(generator.generate());
    return noise;
}

// A one-pixel GIF that carries `bytes` of comment: the card gets a GIF as
// it is, so its size is what the stick must hold.
QByteArray BigGif(int bytes) {
    QByteArray gif("GIF89a\x01\x00\x01\x00\x80\x00\x00\x00\x00\x00\xff\xff\xff", 19);
    gif += "\x21\xfe";
    const QByteArray noise = Noise(255);
    for (int n = 0; n < bytes; n += 255)
        gif += char(255) + noise;
    gif += QByteArray("\x00\x2c\x00\x00\x00\x00\x01\x00\x01\x00\x00\x02\x02\x44\x01\x00\x3b", 17);
    return gif;
}

QByteArray Saved(Vl::VNode* node) {
    QByteArray bytes;
    Vl::VXmlDataAccess().WriteNode(node, bytes);
    return bytes;
}

}  // namespace

class TstTransferFailures : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void exportFails_data();
    void exportFails();
    void usbExportOntoStickThatFills();
    void usbExportTipsNotWritten();
    void usbExportOntoReadOnlyStick();
    void usbExportWithoutRoomForBoth_data();
    void usbExportWithoutRoomForBoth();
    void usbExportOutputFolderFills_data();
    void usbExportOutputFolderFills();
    void usbExportWaitsForHungConverter();
    void usbExportCancelled_data();
    void usbExportCancelled();
    void duplicateFails_data();
    void duplicateFails();

private:
    // A 96 x 32 screen "Lobby" in the window: one program "Main" over a
    // small background, a text area and a picture area of the pictures
    // given; its sources lie in sources/.
    Vl::VNode* AddScreen(const QStringList& pictures);
    void Trigger(const char* action);
    // The export onto stick went through, "exported": the new screen file
    // and flag in vorel/ beside the card's settings, no earlier page left.
    void NewProgramOn(const QString& stick);

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    VlTest::SmallFs fs_;
    QString picked_;  // what the file and folder dialogs answer
    QStringList told_;
};

void TstTransferFailures::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", QFile::encodeName(dir_.filePath("app")));
    qputenv("VL_SETTINGS_FILE", QFile::encodeName(dir_.filePath("settings.ini")));
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QDir().mkpath(dir_.filePath("app"));
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        if (request.kind == Vl::VDialogs::Request::kMessage)
            told_ << request.text;
        Vl::VDialogs::Answer answer;
        answer.path = picked_;
        answer.button = QMessageBox::Yes;
        return answer;
    });
    // The video converter, read when the plug-in starts: a wrapper script
    // whose program hangs on a clip named hung.avi (and fails, as the real
    // one does, on the other test clips, which are no videos).
    const QString converter = dir_.filePath("converter");
    QVERIFY(VlTest::writeFile(
        converter, "#!/bin/sh\ncase \"$1\" in *hung.avi) ;; *) exit 1 ;; esac\nsleep 60 &\necho $! > '" +
                       QFile::encodeName(dir_.filePath("converter-child.pid")) + "'\necho $$ > '" +
                       QFile::encodeName(dir_.filePath("converter.pid")) + "'\nwait\n"));
    QFile(converter).setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue("VideoTranscoder", converter);
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (auto kind : {qMakePair(1, 0), qMakePair(2, 0), qMakePair(3, 2), qMakePair(3, 1), qMakePair(3, 0)})
        QVERIFY2(plugins_.Find(kind.first, kind.second), qPrintable(plugins_.errors().join("\n")));
}

void TstTransferFailures::init() {
    told_.clear();
    window_.reset(new VMainWindow(&plugins_, &directory_));
    window_->resize(900, 600);
    window_->show();
    QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
}

void TstTransferFailures::cleanup() {
    window_.reset();
    fs_.Unmount();
}

Vl::VNode* TstTransferFailures::AddScreen(const QStringList& pictures) {
    const QString sources = dir_.filePath("sources");
    QDir().mkpath(sources);
    QImage sky(8, 8, QImage::Format_RGB32);
    sky.fill(Qt::blue);
    sky.save(sources + "/sky.png");
    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    screen->SetAttribute("name", "Lobby");
    screen->SetAttribute("width", 96);
    screen->SetAttribute("height", 32);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    program->SetAttribute("name", "Main");
    program->SetAttribute("bg_image", sources + "/sky.png");
    screen->AddChild(program);
    VlTest::HelloText(plugins_.Find(3, 2), program, QSize(64, 32));
    if (!pictures.isEmpty())
        program->AddChild(VlTest::PictureArea("Image", pictures, "1", "41", "50", QRect(64, 0, 32, 32)));
    window_->AddScreen(screen);
    window_->Select(screen);
    return screen;
}

void TstTransferFailures::Trigger(const char* name) {
    QAction* action = window_->findChild<QAction*>(QLatin1String(name));
    QVERIFY2(action, name);
    action->trigger();
}

void TstTransferFailures::NewProgramOn(const QString& stick) {
    const Files after = FolderContents(stick);
    QVERIFY2(told_.isEmpty(), qPrintable(told_.join('\n')));
    QVERIFY2(window_->statusBar()->currentMessage().contains("exported"),
             qPrintable(window_->statusBar()->currentMessage()));
    QVERIFY(after.value("vorel/config.qvx").contains("Lobby"));
    QVERIFY(after.contains("vorel/tips/OfflinePlay.flag"));
    QCOMPARE(after.value("vorel/setting.ss"), QByteArray("settings"));
    QCOMPARE(QDir(stick + "/vorel/sub").entryList({"earlier*"}), QStringList());
}

void TstTransferFailures::exportFails_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("full") << "full"
                          << "No space left on device";
    // The background and the document fit, the last picture does not.
    QTest::newRow("fills midway") << "midway"
                                  << "No space left on device";
    QTest::newRow("read-only") << "read-only"
                               << "Read-only file system";
}

// File > Export onto a file system that cannot take it all: a message with
// the system's reason, nothing of the export left beside what was there,
// and the project as it was.
void TstTransferFailures::exportFails() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    const QString sources = dir_.filePath("sources");
    QDir().mkpath(sources);
    QStringList pictures = VlTest::WritePictures(sources);
    QVERIFY(!pictures.isEmpty());
    // Noise does not shrink as a PNG: bigger than what is left.
    const QString noisy = sources + "/noise.png";
    QImage noise(256, 256, QImage::Format_RGB32);
    const QByteArray bytes = Noise(256 * 256 * 4);
    memcpy(noise.bits(), bytes.constData(), size_t(bytes.size()));
    QVERIFY(noise.save(noisy));
    pictures << noisy;
    Vl::VNode* screen = AddScreen(pictures);
    const QByteArray project = Saved(screen);

    const QString folder = dir_.filePath("export-" + how);
    QString why;
    if (!fs_.Mount(folder, 1 << 20, &why))
        QSKIP(qPrintable(why));
    QVERIFY(VlTest::writeFile(folder + "/notes.txt", "the user's own"));
    if (how == "full")
        QVERIFY(fs_.Fill());
    else if (how == "midway")
        QVERIFY(fs_.Fill(96 * 1024));
    else
        QVERIFY(fs_.ReadOnly());
    const Files before = FolderContents(folder);
    QVERIFY(QFileInfo(noisy).size() > 96 * 1024);

    picked_ = folder + "/lobby.qvx";
    Trigger("export_action");
    QCOMPARE(told_.size(), 1);
    QVERIFY2(told_.first().contains(reason), qPrintable(told_.first()));
    QVERIFY2(!window_->statusBar()->currentMessage().contains("exported"),
             qPrintable(window_->statusBar()->currentMessage()));
    QCOMPARE(FolderContents(folder).keys(), before.keys());
    QCOMPARE(FolderContents(folder), before);
    QCOMPARE(Saved(screen), project);
}

// File > Export to USB Stick onto a stick that fills with the GIF the card
// gets as it is: a failure naming the reason, and the stick as it was (the
// card's own files there, no screen file, no flag that would make a card
// copy a program).
void TstTransferFailures::usbExportOntoStickThatFills() {
    const QString gif = dir_.filePath("sources/big.gif");
    QVERIFY(VlTest::writeFile(gif, BigGif(700 * 1024)));
    AddScreen({gif});
    const QString stick = dir_.filePath("stick-fills");
    QString why;
    if (!fs_.Mount(stick, 512 * 1024, &why))
        QSKIP(qPrintable(why));
    QVERIFY(VlTest::writeFile(stick + "/vorel/setting.ss", "settings"));
    QVERIFY(VlTest::writeFile(stick + "/vorel/tips/UpgradeFails.png", "tip"));
    const QStringList before = VlTest::FileTree(stick);
    const Files kept = FolderContents(stick);

    picked_ = stick;
    Trigger("export_usb_action");
    QVERIFY(!told_.isEmpty());
    QVERIFY2(told_.last().contains("No space left on device"), qPrintable(told_.join("\n")));
    QVERIFY2(!window_->statusBar()->currentMessage().contains("exported"),
             qPrintable(window_->statusBar()->currentMessage()));
    QVERIFY(!QFileInfo::exists(stick + "/vorel/tips/OfflinePlay.flag"));
    QVERIFY(!QFileInfo::exists(stick + "/vorel/config.qvx"));
    QCOMPARE(VlTest::FileTree(stick), before);
    QCOMPARE(FolderContents(stick), kept);
}

// File > Export to USB Stick when the editor's output folder has room for
// the screen's files but not for the stick's tip pictures: a failure
// naming the picture and the reason, and the stick as it was (before, a tip
// the disk did not take went onto the stick empty, "exported").
void TstTransferFailures::usbExportTipsNotWritten() {
    AddScreen({});
    QString why;
    if (!fs_.Mount(Vl::VAppConfig::OutputDir(), 1 << 20, &why))
        QSKIP(qPrintable(why));
    // What the export makes besides the tips, in pages of the file system:
    // an export onto a first stick shows it.
    const QString first = dir_.filePath("stick-measure");
    QVERIFY(QDir().mkpath(first));
    picked_ = first;
    Trigger("export_usb_action");
    QVERIFY2(told_.isEmpty(), qPrintable(told_.join("\n")));
    qint64 pages = 0;
    QDirIterator made(first + "/vorel", QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    while (made.hasNext()) {
        made.next();
        if (!made.filePath().contains("/tips/"))
            pages += (made.fileInfo().size() + 4095) / 4096;
    }
    // The work folder's mark, which the stick does not get.
    pages += 1;
    // Room for those and one page more: the first tip fits, the second not.
    QVERIFY(fs_.Fill((pages + 1) * 4096));
    const QString stick = dir_.filePath("stick-tips");
    QVERIFY(VlTest::writeFile(stick + "/vorel/setting.ss", "settings"));
    const QStringList before = VlTest::FileTree(stick);

    picked_ = stick;
    Trigger("export_usb_action");
    QCOMPARE(told_.size(), 1);
    QVERIFY2(told_.last().contains("/tips/DevNotMatch.png: No space left on device"),
             qPrintable(told_.last()));
    QVERIFY2(!window_->statusBar()->currentMessage().contains(stick),
             qPrintable(window_->statusBar()->currentMessage()));
    QCOMPARE(VlTest::FileTree(stick), before);
}

// File > Export to USB Stick onto a stick that is read-only: the failure
// says why the folder cannot be made there.
void TstTransferFailures::usbExportOntoReadOnlyStick() {
    AddScreen({});
    const QString stick = dir_.filePath("stick-read-only");
    QString why;
    QVERIFY2(fs_.Mount(stick, 256 * 1024, &why), qPrintable(why));
    QVERIFY(fs_.ReadOnly());

    picked_ = stick;
    Trigger("export_usb_action");
    QVERIFY(!told_.isEmpty());
    QVERIFY2(told_.last().contains(stick + "/vorel cannot be made: Read-only file system"),
             qPrintable(told_.join("\n")));
    QVERIFY(VlTest::FileTree(stick).isEmpty());
}

void TstTransferFailures::usbExportWithoutRoomForBoth_data() {
    QTest::addColumn<QString>("stick");
    QTest::addColumn<QString>("reason");  // why the export fails; empty: it does not
    // Its free bytes hold both programs, its entries not: the copy beside
    // the earlier program runs out, and the earlier one goes first after all.
    QTest::newRow("entries run out") << "entries"
                                     << "";
    // Full and read-only: not one file of the earlier program can go.
    QTest::newRow("full, read-only") << "read-only"
                                     << "Read-only file system";
}

// File > Export to USB Stick onto a stick that holds an earlier program and
// has no room for both: where the earlier program can go, it is replaced;
// where nothing of it can, the message does not say it went, and the
// stick is as it was.
void TstTransferFailures::usbExportWithoutRoomForBoth() {
    QFETCH(QString, stick);
    QFETCH(QString, reason);
    AddScreen({});
    // The entries the new program takes: an export onto a first stick shows it.
    const QString first = dir_.filePath("stick-count-" + stick);
    QVERIFY(QDir().mkpath(first));
    picked_ = first;
    Trigger("export_usb_action");
    QVERIFY2(told_.isEmpty(), qPrintable(told_.join("\n")));
    const int entries = VlTest::FileTree(first + "/vorel").size();

    const QString root = dir_.filePath("stick-" + stick);
    QString why;
    if (!fs_.Mount(root, 4 << 20, &why))
        QSKIP(qPrintable(why));
    const QString vorel = root + "/vorel/";
    QVERIFY(VlTest::writeFile(vorel + "setting.ss", "settings"));
    QVERIFY(VlTest::writeFile(vorel + "config.qvx", "<earlier screen/>"));
    QVERIFY(VlTest::writeFile(vorel + "tips/OfflinePlay.flag", "earlier"));
    for (int page = 0; page < 100; ++page)
        QVERIFY(VlTest::writeFile(vorel + QStringLiteral("sub/earlier%1.png").arg(page), "p"));
    if (stick == "entries") {
        QVERIFY(fs_.LimitEntries(entries));
    } else {
        QVERIFY(fs_.Fill());
        QVERIFY(fs_.ReadOnly());
    }
    const Files before = FolderContents(root);

    picked_ = root;
    Trigger("export_usb_action");
    if (!reason.isEmpty()) {
        const Files after = FolderContents(root);
        QCOMPARE(told_.size(), 1);
        QVERIFY2(told_.last().contains(reason), qPrintable(told_.last()));
        QVERIFY2(!told_.last().contains("which was removed first"), qPrintable(told_.last()));
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        return;
    }
    NewProgramOn(root);
    QCOMPARE(QDir(root).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden),
             QStringList{"vorel"});
}

void TstTransferFailures::usbExportOutputFolderFills_data() {
    QTest::addColumn<QString>("kind");
    QTest::addColumn<int>("leave");  // bytes the output folder keeps free
    // Room for the screen file and the card's tips, not for the file the
    // area names: the copy of the converted video, a sheet's page.
    QTest::newRow("video") << "video" << 3 * 4096;
    QTest::newRow("sheet pages") << "sheet" << 3 * 4096;
    QTest::newRow("text strip") << "text" << 0;
    QTest::newRow("temperature glyphs not drawn") << "temperature" << 0;
}

// File > Export to USB Stick while the editor's output folder, where the
// export is made before it goes onto the stick, fills: the message names
// the file the area could not get and the reason, and the stick is as it
// was, without a screen file or the flag that makes a card copy it.
void TstTransferFailures::usbExportOutputFolderFills() {
    QFETCH(QString, kind);
    QFETCH(int, leave);
    const QString output = Vl::VAppConfig::OutputDir();
    QString why;
    QVERIFY2(fs_.Mount(output, 2 << 20, &why), qPrintable(why));
    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    screen->SetAttribute("name", "Lobby");
    screen->SetAttribute("width", 96);
    screen->SetAttribute("height", 32);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    screen->AddChild(program);
    const QString sources = dir_.filePath("sources-" + kind);
    QDir().mkpath(sources);
    const QRect whole(0, 0, 96, 32);
    QString file;
    if (kind == "video") {
        const QByteArray clip =
            VlTest::readFile(QStringLiteral(VL_SOURCE_DIR "/plugins/videozone/tests/data/tall.mp4"));
        const QString digest = QCryptographicHash::hash(clip, QCryptographicHash::Md5).toHex();
        // Converted before, for the area's size.
        QVERIFY(VlTest::writeFile(sources + "/tall.mp4", clip) &&
                VlTest::writeFile(output + digest + "R96_32.mp4", clip));
        QVERIFY(clip.size() > leave);
        program->AddChild(VlTest::VideoArea("Clip", sources + "/tall.mp4", digest, QSize(96, 32), whole));
        file = "usb\\.vltmp-[^/]+/" + digest + "R96_32\\.mp4";
    } else if (kind == "sheet") {
        QVERIFY(VlTest::writeFile(sources + "/rows.fods", VlTest::ColouredRowsSheet()));
        Vl::VNode* sheet =
            VlTest::ConvertedSheetArea("Sheet", sources + "/rows.fods", Vl::VAppConfig::ExcelImageDir(),
                                       {VlTest::NoisePicture(whole.size(), 1)}, whole);
        QVERIFY(sheet);
        QVERIFY(QFileInfo(Vl::VAppConfig::ExcelImageDir() + "Sheet-page1.png").size() > leave);
        program->AddChild(sheet);
        file = "usb\\.vltmp-[^/]+/Sheet-page1\\.png";
    } else if (kind == "text") {
        Vl::VNode* text = VlTest::HelloText(plugins_.Find(3, 2), program, whole.size());
        text->SetAttribute("DisplayEffects", 45);
        file = "usb\\.vltmp-[^/]+/sub/image\\.png";
    } else {
        program->AddChild(VlTest::TemperatureArea("Now", whole));
        file = "31Toptext\\.png";
    }
    window_->AddScreen(screen);
    window_->Select(screen);
    QVERIFY(fs_.Fill(leave));
    const QString stick = dir_.filePath("stick-" + kind);
    QVERIFY(VlTest::writeFile(stick + "/vorel/setting.ss", "settings"));
    const Files kept = FolderContents(stick);

    picked_ = stick;
    Trigger("export_usb_action");
    QVERIFY(!told_.isEmpty());
    const QRegularExpression expected("Screen Lobby is not exported: " + QRegularExpression::escape(output) +
                                      file + ": No space left on device");
    QVERIFY2(told_.last().contains(expected), qPrintable(expected.pattern() + "\n" + told_.join("\n")));
    QVERIFY2(!window_->statusBar()->currentMessage().contains("exported"),
             qPrintable(window_->statusBar()->currentMessage()));
    QVERIFY(!QFileInfo::exists(stick + "/vorel/tips/OfflinePlay.flag"));
    QVERIFY(!QFileInfo::exists(stick + "/vorel/config.qvx"));
    QCOMPARE(FolderContents(stick), kept);
}

// File > Export to USB Stick while the video conversion it waits for
// hangs: the wait shows in a progress dialog whose Cancel ends the export
// at once, with nothing written to the stick, then or meanwhile, and stops
// the hung converter with what it started (a wrapper script's program).
void TstTransferFailures::usbExportWaitsForHungConverter() {
    // The converter of initTestCase hangs on this clip.
    const QString pid_file = dir_.filePath("converter.pid");
    const QString child_file = dir_.filePath("converter-child.pid");
    const QString clip = dir_.filePath("sources/hung.avi");
    QVERIFY(VlTest::writeFile(clip, "a clip"));
    QFile f(clip);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QString digest = QCryptographicHash::hash(f.readAll(), QCryptographicHash::Md5).toHex();
    Vl::VNode* screen = AddScreen({});
    screen->children().first()->AddChild(
        VlTest::VideoArea("Clip", clip, digest, QSize(32, 32), QRect(64, 0, 32, 32)));
    const QString stick = dir_.filePath("stick-waits");
    QVERIFY(VlTest::writeFile(stick + "/vorel/setting.ss", "settings"));
    const QStringList before = VlTest::FileTree(stick);

    // Presses Cancel in the first progress dialog shown and notes what the
    // stick held then. Without one, or when the export goes on after
    // Cancel, the converter is ended after a while, so that the export ends.
    bool seen = false;
    bool ended_by_kill = false;
    QStringList meanwhile;
    QString label;
    QElapsedTimer clock;
    QTimer watch;
    watch.setInterval(20);
    connect(&watch, &QTimer::timeout, this, [&] {
        for (QWidget* widget : QApplication::topLevelWidgets()) {
            auto* dialog = qobject_cast<QProgressDialog*>(widget);
            // Cancelled once the converter hangs, with its program started.
            if (!dialog || !dialog->isVisible() || seen || QFileInfo(pid_file).size() == 0)
                continue;
            seen = true;
            label = dialog->labelText();
            meanwhile = VlTest::FileTree(stick);
            clock.start();
            dialog->findChild<QPushButton*>()->click();
        }
        QFile pid(pid_file);
        const bool stuck = seen ? clock.elapsed() > 10000
                                : QDateTime::currentMSecsSinceEpoch() -
                                          QFileInfo(pid_file).lastModified().toMSecsSinceEpoch() >
                                      10000;
        if (stuck && !ended_by_kill && QTest::currentTestFunction() && pid.open(QIODevice::ReadOnly)) {
            ended_by_kill = true;
            for (const QString& file : {child_file, pid_file}) {
                QFile started(file);
                if (started.open(QIODevice::ReadOnly))
                    ::kill(pid_t(started.readAll().trimmed().toLongLong()), SIGKILL);
            }
        }
    });
    watch.start();
    picked_ = stick;
    Trigger("export_usb_action");
    watch.stop();
    QVERIFY2(seen, "no progress dialog while the export waited");
    QVERIFY2(label.contains("video conversion of Clip"), qPrintable(label));
    QVERIFY2(!ended_by_kill, "the export went on after Cancel until its converter was killed");
    QCOMPARE(meanwhile, before);
    QCOMPARE(VlTest::FileTree(stick), before);
    QVERIFY(!told_.isEmpty());
    QVERIFY2(told_.last().contains("cancelled"), qPrintable(told_.join("\n")));
    for (const QString& file : {pid_file, child_file}) {
        QFile pid(file);
        QVERIFY(pid.open(QIODevice::ReadOnly));
        const qint64 id = pid.readAll().trimmed().toLongLong();
        QTRY_VERIFY2_WITH_TIMEOUT(!VlTest::ProcessRuns(id), qPrintable(file + " still runs"), 3000);
    }
}

void TstTransferFailures::usbExportCancelled_data() {
    QTest::addColumn<QString>("phase");  // when Cancel is pressed
    QTest::addColumn<bool>("room");      // whether the stick holds both programs
    QTest::newRow("pages") << "pages" << true;
    QTest::newRow("copy") << "copy" << true;
    // The earlier program's files are going: the new one is in place then.
    QTest::newRow("removal") << "removal" << true;
    QTest::newRow("no room, removal") << "removal" << false;
    QTest::newRow("no room, copy") << "copy" << false;
}

// File > Export to USB Stick of a long text onto a stick that holds a whole
// earlier export (thousands of pages, the screen file, the flag), with
// Cancel pressed while the pages are made, while the new files are copied,
// or while the earlier ones are removed: the stick holds one whole program
// afterwards, the earlier one with a message that the export was
// cancelled, or the new one, "exported". Where the stick has no room for
// both, the earlier program goes first and the message says so.
void TstTransferFailures::usbExportCancelled() {
    QFETCH(QString, phase);
    QFETCH(bool, room);
    Vl::VNode* screen = AddScreen({});
    Vl::VNode* text = screen->children().first()->children().first();
    QVERIFY(VlTest::writeFile(text->GetAttribute("FileName"), VlTest::LongTextDocument(60)));
    const QString stick = dir_.filePath("stick-cancel-" + QString(QTest::currentDataTag()).replace(' ', '-'));
    QString why;
    if (!room)
        QVERIFY2(fs_.Mount(stick, 40 << 20, &why), qPrintable(why));
    const QString vorel = stick + "/vorel/";
    QVERIFY(VlTest::writeFile(vorel + "setting.ss", "settings"));
    QVERIFY(VlTest::writeFile(vorel + "config.qvx", "<earlier screen/>"));
    for (const char* tip : {"tips/OfflinePlay.flag", "tips/CopyFinish.png", "tips/DevNotMatch.png"})
        QVERIFY(VlTest::writeFile(vorel + tip, "earlier"));
    QDir().mkpath(vorel + "sub");
    for (int page = 0; page < 5908; ++page) {
        QFile file(vorel + QStringLiteral("sub/earlier%1.png").arg(page));
        QVERIFY(file.open(QIODevice::WriteOnly) && file.write("p") == 1);
    }
    if (!room)
        QVERIFY(fs_.Fill(10 << 20));
    const Files before = FolderContents(stick);

    // Presses Cancel once the phase has come. The stick's copy goes to a
    // folder of its own on the stick, or straight into vorel/.
    const auto arrived = [&] {
        QStringList places{vorel};
        for (const QString& staged : QDir(stick).entryList({"vorel.vltmp-*"}, QDir::Dirs))
            places << stick + "/" + staged + "/vorel/";
        for (const QString& place : places)
            if (QFileInfo::exists(place + "sub/image.png"))
                return true;
        return false;
    };
    // The earlier program is going: its screen file has left vorel/ (for
    // the new one, where both fit) and pages of it, there or set aside,
    // are still to be removed.
    const auto removing = [&] {
        if (room ? !VlTest::readFile(vorel + "config.qvx").contains("Lobby")
                 : QFileInfo::exists(vorel + "config.qvx"))
            return false;
        QStringList places{vorel};
        for (const QString& aside : QDir(stick).entryList({"vorel-earlier.vltmp-*"}, QDir::Dirs))
            places << stick + "/" + aside + "/";
        for (const QString& place : places)
            if (!QDir(place + "sub").entryList({"earlier*"}).isEmpty())
                return true;
        return false;
    };
    bool pressed = false;
    QTimer watch;
    watch.setInterval(1);
    connect(&watch, &QTimer::timeout, this, [&] {
        QProgressDialog* dialog = nullptr;
        for (QWidget* widget : QApplication::topLevelWidgets())
            if (widget->objectName() == "background_job_progress" && widget->isVisible())
                dialog = qobject_cast<QProgressDialog*>(widget);
        if (pressed || !dialog)
            return;
        const bool copying = dialog->labelText().startsWith("Copying onto the USB stick");
        if ((phase == "pages" && dialog->labelText().startsWith("Making the pages")) ||
            (phase == "copy" && copying && arrived()) || (phase == "removal" && copying && removing())) {
            pressed = true;
            dialog->findChild<QPushButton*>()->click();
        }
    });
    Vl::VBackgroundJob::SetProgressDelayMs(0);
    watch.start();
    picked_ = stick;
    Trigger("export_usb_action");
    watch.stop();
    Vl::VBackgroundJob::SetProgressDelayMs(500);
    const QStringList left = QDir(stick).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
    QVERIFY2(left == QStringList({".filler", "vorel"}) || left == QStringList({"vorel"}),
             qPrintable(left.join(' ')));
    const Files after = FolderContents(stick);
    QVERIFY2(pressed, "Cancel was not pressed");
    if (phase == "removal" && room) {
        // The new program whole: its screen file, flag and every page.
        NewProgramOn(stick);
        const QStringList pages = QDir(vorel + "sub").entryList({"image*.png"});
        QVERIFY2(pages.size() > 1000, qPrintable(QString::number(pages.size())));
        return;
    }
    QCOMPARE(told_.size(), 1);
    QVERIFY2(told_.last().contains("cancelled"), qPrintable(told_.last()));
    QVERIFY2(!window_->statusBar()->currentMessage().contains("exported"),
             qPrintable(window_->statusBar()->currentMessage()));
    if (room) {
        // The earlier program as it was, byte for byte.
        QVERIFY2(!told_.last().contains("removed"), qPrintable(told_.last()));
        QCOMPARE(after.keys(), before.keys());
        QVERIFY(after == before);
        return;
    }
    // No room for both: the earlier program went first, and the message
    // says so; nothing a card would take is left, the card's own files are.
    QVERIFY2(told_.last().contains("earlier one, which was removed first"), qPrintable(told_.last()));
    QVERIFY(!after.contains("vorel/config.qvx"));
    QVERIFY(!after.contains("vorel/tips/OfflinePlay.flag"));
    QCOMPARE(after.value("vorel/setting.ss"), QByteArray("settings"));
}

void TstTransferFailures::duplicateFails_data() {
    QTest::addColumn<QString>("how");
    QTest::addColumn<QString>("reason");
    QTest::newRow("work folder full") << "full"
                                      << "No space left on device";
    // The copy would share its name with the original.
    QTest::newRow("document missing") << "missing"
                                      << "missing";
}

// Edit > Duplicate of a program whose text document cannot be copied:
// refused with the reason, nothing added to the program's screen.
void TstTransferFailures::duplicateFails() {
    QFETCH(QString, how);
    QFETCH(QString, reason);
    QString why;
    if (!fs_.Mount(Vl::VAppConfig::WorkDir(), 256 * 1024, &why))
        QSKIP(qPrintable(why));
    Vl::VNode* screen = AddScreen({});
    Vl::VNode* program = screen->children().first();
    const QString document = program->children().first()->GetAttribute("FileName");
    if (how == "full")
        QVERIFY(fs_.Fill());
    else
        QVERIFY(QFile::remove(document));
    const QStringList work = VlTest::FileTree(Vl::VAppConfig::WorkDir());
    window_->Select(program);
    Trigger("duplicate_action");
    QCOMPARE(screen->children().size(), 1);
    QCOMPARE(told_.size(), 1);
    QVERIFY2(told_.first().contains(reason), qPrintable(told_.first()));
    if (how == "missing")
        QVERIFY2(told_.first().contains(document), qPrintable(told_.first()));
    QCOMPARE(VlTest::FileTree(Vl::VAppConfig::WorkDir()), work);
}

QTEST_MAIN(TstTransferFailures)
#include "tst_transferfailures.moc"
