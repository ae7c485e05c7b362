// Video areas in the editor window, as a user works with them: a file added
// to one area while another is shown, then a send; Ctrl+D on an area and the
// copy deleted; a program deleted with video areas it never showed; a saved
// area whose converted file went missing, selected again. The
// plug-in is the one the editor loads; the converter is a stand-in
// (data/fakeconverter.sh: a source whose first line reads "ok" converts).
#include <QCryptographicHash>
#include <QSpinBox>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <memory>

#include "mainwindow.h"
#include "panelpicks.h"
#include "pluginregistry.h"
#include "sendprep.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

QSettings* Counts() {
    static QSettings* counts =
        new QSettings(Vl::VAppConfig::OutputDir() + "Config.ini", QSettings::IniFormat);
    return counts;
}

QString Digest(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    return QString::fromLatin1(QCryptographicHash::hash(file.readAll(), QCryptographicHash::Md5).toHex());
}

bool Touch(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write("x") == 1;
}

const Vl::VList::Item* ItemOf(const Vl::VNode* area, int row = 0) {
    const Vl::VList* list = area->GetList("tempList");
    return list && row < list->items()->size() ? list->items()->at(row) : nullptr;
}

}  // namespace

class TstVideoRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void digestReachesItsArea();
    void sendNeedsDigest_data();
    void sendNeedsDigest();
    void duplicateThenDeleteCopy_data();
    void duplicateThenDeleteCopy();
    void deletedProgramReleasesItsFiles_data();
    void deletedProgramReleasesItsFiles();
    void convertingIsNoEdit();

private:
    // A source the stand-in converts; its content (and so its digest) is
    // its name.
    QString Source(const QString& name);
    // A 192 x 64 screen with one program, not yet in the window.
    Vl::VNode* NewScreen();
    // The same, shown in the window with its program selected.
    Vl::VNode* Screen();
    // A video area made by its plug-in, 32 x 32 at the origin, under
    // program, holding source under digest (placeholder "00" for none).
    Vl::VNode* VideoArea(Vl::VNode* program, const QString& source, const QString& digest);
    QString Converted(const QString& digest) const {
        return Vl::VAppConfig::OutputDir() + digest + "R32_32.mp4";
    }
    QString Key(const QString& digest) const { return "FILENAME/" + digest + "R32_32.mp4"; }

    QTemporaryDir dir_;
    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    std::unique_ptr<VMainWindow> window_;
    QStringList files_;  // the file dialog's answer
};

void TstVideoRoad::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (dir_.path() + "/setting.ini").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QDir().mkpath(dir_.path() + "/app");
    QDir().mkpath(dir_.path() + "/sources");
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue("VideoTranscoder", VL_TEST_DATA_DIR "/data/fakeconverter.sh");
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request&) {
        Vl::VDialogs::Answer answer;
        answer.button = QMessageBox::Ok;
        answer.paths = files_;
        return answer;
    });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    QVERIFY(plugins_.Find(Vl::EN_Area, 0));
}

void TstVideoRoad::init() {
    files_.clear();
    window_.reset(new VMainWindow(&plugins_, &directory_));
}

void TstVideoRoad::cleanup() {
    window_.reset();
    Counts()->remove("FILENAME");
    // Let a conversion started for the last test end before the next one.
    QTest::qWait(0);
}

QString TstVideoRoad::Source(const QString& name) {
    QFile file(dir_.path() + "/sources/" + name);
    if (file.open(QIODevice::WriteOnly))
        file.write("ok\n" + name.toUtf8() + "\n");
    return file.fileName();
}

Vl::VNode* TstVideoRoad::NewScreen() {
    Vl::VNode* screen = plugins_.Find(Vl::EN_Screen, 0)->Create();
    screen->SetAttribute("width", 192);
    screen->SetAttribute("height", 64);
    screen->AddChild(plugins_.Find(Vl::EN_Program, 0)->Create());
    return screen;
}

Vl::VNode* TstVideoRoad::Screen() {
    Vl::VNode* screen = NewScreen();
    window_->AddScreen(screen);
    window_->Select(screen->children().first());
    return screen;
}

Vl::VNode* TstVideoRoad::VideoArea(Vl::VNode* program, const QString& source, const QString& digest) {
    Vl::VNode* area = plugins_.Find(Vl::EN_Area, 0)->Create();
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", source);
    item->insert("md5Value", digest);
    item->insert("w", "32");
    item->insert("h", "32");
    item->insert("volume", "100");
    program->AddChild(area);
    return area;
}

void TstVideoRoad::digestReachesItsArea() {
    Vl::VNode* screen = Screen();
    Vl::IPcNodePlugin* video = plugins_.Find(Vl::EN_Area, 0);
    window_->AddArea(video);
    Vl::VNode* first = window_->CurrentNode();
    window_->AddArea(video);
    Vl::VNode* second = window_->CurrentNode();
    first->SetAttribute("waringSymbol", 1, false);  // no warning before the first file
    window_->Select(first);

    // A file added, and another area clicked before its digest is in.
    const QString source = Source("left.avi");
    files_ << source;
    auto* add = window_->findChild<QToolButton*>("toolButton_addfile");
    QVERIFY(add);
    add->click();
    window_->Select(second);

    QTRY_COMPARE_WITH_TIMEOUT(ItemOf(first)->value("md5Value"), Digest(source), 10000);
    QVERIFY(second->GetList("tempList")->items()->isEmpty());
    QCOMPARE(Counts()->value(Key(Digest(source))).toInt(), 1);

    VSendPreparer preparer(&plugins_, &window_->screens());
    preparer.set_ready_wait_ms(30000);
    QString folder;
    QVERIFY2(preparer.Prepare(screen, &folder), qPrintable(preparer.errorString()));
    QVERIFY(QFileInfo(Converted(Digest(source))).size() > 0);
    QVERIFY(QFile(folder + "/config.qvx").open(QIODevice::ReadOnly));
}

void TstVideoRoad::sendNeedsDigest_data() {
    QTest::addColumn<bool>("sourceThere");
    // Saved before the digest came in: the send computes it.
    QTest::newRow("digest never came") << true;
    // Nothing to digest: the send is refused with what to do.
    QTest::newRow("source gone") << false;
}

void TstVideoRoad::sendNeedsDigest() {
    QFETCH(bool, sourceThere);
    Vl::VNode* screen = NewScreen();
    const QString source = Source("clip.avi");
    const QString digest = Digest(source);
    if (!sourceThere)
        QVERIFY(QFile::remove(source));
    Vl::VNode* area = VideoArea(screen->children().first(), source, "00");
    area->SetAttribute("name", "Clip", false);
    window_->AddScreen(screen);

    VSendPreparer preparer(&plugins_, &window_->screens());
    preparer.set_ready_wait_ms(30000);
    const bool sent = preparer.Prepare(screen);
    QCOMPARE(sent, sourceThere);
    if (sourceThere) {
        QCOMPARE(ItemOf(area)->value("md5Value"), digest);
        QVERIFY(QFileInfo(Converted(digest)).size() > 0);
        QCOMPARE(Counts()->value(Key(digest)).toInt(), 1);
    } else {
        QCOMPARE(preparer.errorString(),
                 QString("Screen %1 is not sent: the video conversion of Clip (clip.avi cannot be read: "
                         "put the file back or delete its row) failed")
                     .arg(screen->GetAttribute("name")));
        // Done as told: the next send goes.
        QCOMPARE(Source("clip.avi"), source);
        QVERIFY2(preparer.Prepare(screen), qPrintable(preparer.errorString()));
        QCOMPARE(ItemOf(area)->value("md5Value"), digest);
    }
}

void TstVideoRoad::duplicateThenDeleteCopy_data() {
    QTest::addColumn<int>("counted");  // uses counted before the area is shown
    QTest::addColumn<bool>("fileThere");
    QTest::addColumn<int>("left");  // uses left when the area and its copy are gone

    QTest::newRow("counted when its digest came") << 1 << true << 0;
    // Lost its file and count (its area was deleted and not saved): the
    // conversion that makes it again counts the use.
    QTest::newRow("converted again") << 0 << false << 0;
    QTest::newRow("converted again, used by a saved project") << 1 << false << 1;
    // Made before uses were counted per file: it stays.
    QTest::newRow("never counted") << 0 << true << -1;
}

void TstVideoRoad::duplicateThenDeleteCopy() {
    QFETCH(int, counted);
    QFETCH(bool, fileThere);
    QFETCH(int, left);

    Vl::VNode* screen = NewScreen();
    const QString source = Source("dup.avi");
    const QString digest = Digest(source);
    Vl::VNode* area = VideoArea(screen->children().first(), source, digest);
    window_->AddScreen(screen);
    if (counted)
        Counts()->setValue(Key(digest), counted);
    // A conversion of an earlier row may be there.
    if (fileThere)
        QVERIFY(Touch(Converted(digest)));
    else
        QFile::remove(Converted(digest));
    window_->Select(area);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(Converted(digest)).size() > 0, 10000);

    window_->Duplicate();  // Ctrl+D
    QCOMPARE(screen->children().first()->children().size(), 2);
    QVERIFY(window_->CurrentNode() != area);
    window_->DeleteNode();
    QVERIFY(QFile::exists(Converted(digest)));

    window_->Select(area);
    window_->DeleteNode();
    QVERIFY(screen->children().first()->children().isEmpty());
    // Its last counted use gone in a screen never saved, the conversion
    // goes; a use another project holds, or none counted, keeps it.
    QCOMPARE(QFile::exists(Converted(digest)), left != 0);
    QCOMPARE(Counts()->value(Key(digest), 0).toInt(), qMax(left, 0));
}

void TstVideoRoad::deletedProgramReleasesItsFiles_data() {
    QTest::addColumn<bool>("usedElsewhere");
    QTest::newRow("its only use") << false;
    QTest::newRow("used by another program") << true;
}

void TstVideoRoad::deletedProgramReleasesItsFiles() {
    QFETCH(bool, usedElsewhere);

    // Built before the window shows it: no area of it was ever shown.
    Vl::VNode* screen = NewScreen();
    Vl::VNode* kept = screen->children().first();
    Vl::VNode* doomed = plugins_.Find(Vl::EN_Program, 0)->Create();
    screen->AddChild(doomed);
    const QString digest = QString(32, 'd');
    for (int i = 0; i < 2; ++i)
        VideoArea(doomed, "/videos/clip.avi", digest);
    if (usedElsewhere)
        VideoArea(kept, "/videos/clip.avi", digest);
    Counts()->setValue(Key(digest), usedElsewhere ? 3 : 2);
    QVERIFY(Touch(Converted(digest)));
    window_->AddScreen(screen);

    window_->Select(doomed);
    window_->DeleteNode();
    QCOMPARE(screen->children().size(), 1);
    QCOMPARE(QFile::exists(Converted(digest)), usedElsewhere);
    QCOMPARE(Counts()->value(Key(digest), 0).toInt(), usedElsewhere ? 1 : 0);
}

void TstVideoRoad::convertingIsNoEdit() {
    const QString source = Source("look.avi");
    const QString digest = Digest(source);
    const QString file = dir_.path() + "/look.qvx";
    {
        std::unique_ptr<Vl::VNode> screen(NewScreen());
        VideoArea(screen->children().first(), source, digest);
        QVERIFY(Vl::VXmlDataAccess().Write(screen.get(), file));
    }
    // Converted once and saved: the project holds what a conversion writes.
    QVERIFY(window_->OpenFile(file));
    Vl::VNode* area = window_->screens().first()->children().first()->children().first();
    window_->Select(area);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(Converted(digest)).size() > 0, 10000);
    QTRY_COMPARE(area->GetAttribute("transcoding"), QString("0"));
    window_->Save();
    QFile saved(file);
    QVERIFY(saved.open(QIODevice::ReadOnly));
    const QByteArray bytes = saved.readAll();
    saved.close();

    // Opened again with the converted file gone: selecting the area
    // converts it anew, and that is no edit.
    window_.reset(new VMainWindow(&plugins_, &directory_));
    QVERIFY(QFile::remove(Converted(digest)));
    QVERIFY(window_->OpenFile(file));
    window_->show();
    area = window_->screens().first()->children().first()->children().first();
    window_->Select(area);
    QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(Converted(digest)).size() > 0, 10000);
    QTRY_COMPARE(area->GetAttribute("transcoding"), QString("0"));
    QTRY_VERIFY(!window_->isWindowModified());
    window_->Save();
    QVERIFY(saved.open(QIODevice::ReadOnly));
    QCOMPARE(saved.readAll(), bytes);
    saved.close();

    // An edit in the panel still counts.
    auto* x = window_->findChild<QSpinBox*>("spinBox_x");
    QVERIFY(x && x->isVisible());
    VlTest::TypeInto(x, "8");
    QCOMPARE(area->GetAttribute("x"), QString("8"));
    QTRY_VERIFY(window_->isWindowModified());
}

QTEST_MAIN(TstVideoRoad)
#include "tst_videoroad.moc"
