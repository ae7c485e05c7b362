// The program node plug-in: key set of new programs, background pictures
// and music placed in the send folder, export and import of file keys.
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QPluginLoader>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "vl/pc/pcnodeplugin.h"
#include "vnode.h"

// Each test builds its own screen, has the plug-in create programs, runs Generator or Import on
// them and reads the changed keys back from the nodes. Only the plug-in and one temporary folder
// are shared, and initTestCase must have set plugin_ before a test can run.
class TstPagenode : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void createKeySet();
    void backgrounds_data();
    void backgrounds();
    void music_data();
    void music();
    void importRoots_data();
    void importRoots();

private:
    // A screen of w x h holding one program made by the plug-in.
    Vl::VNode* Program(Vl::VNode* screen);
    // Belongs to the loaded library, not to the test. It outlives the local QPluginLoader in
    // initTestCase, because destroying a loader does not unload its library.
    Vl::IPcNodePlugin* plugin_ = nullptr;
    QTemporaryDir dir_;
};

void TstPagenode::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toLocal8Bit());
    QPluginLoader loader(qEnvironmentVariable("VL_PC_PLUGIN_DIR") + QStringLiteral("/libpagenode.so"));
    // The cast gives null when the library did not load and also when its root object lacks the
    // interface; the check below covers both.
    plugin_ = qobject_cast<Vl::IPcNodePlugin*>(loader.instance());
    QVERIFY2(plugin_, qPrintable(loader.errorString()));
}

// Goes through Create() so that the program starts with the plug-in's own keys, then hangs it
// under the screen, whose width and height the generated pictures are expected to have. Callers do
// not delete the result.
Vl::VNode* TstPagenode::Program(Vl::VNode* screen) {
    Vl::VNode* program = plugin_->Create();
    screen->AddChild(program);
    return program;
}

void TstPagenode::createKeySet() {
    QCOMPARE(int(plugin_->level()), 2);
    QCOMPARE(plugin_->type(), 0);
    // This node gets no parent, so the test has to free it.
    std::unique_ptr<Vl::VNode> node(plugin_->Create());
    QMap<QString, QString> expected{{"name", "Program"},
                                    {"play_model", "0"},
                                    {"bg_model", "0"},
                                    {"bg_color", "0"},
                                    {"bg_image", ""},
                                    {"bg_alpha", "0"},
                                    {"playmusic", "0"},
                                    {"checkstate", "0"},
                                    {"musicpath", ""},
                                    {"setVolume", "100"},
                                    {"path", "D:/"},
                                    {"NotAddMusic", "0"},
                                    {"PlayCount", "1"},
                                    {"play_time", "02:00:00"},
                                    {"start_time_period", "00:00:00"},
                                    {"end_time_period", "23:59:59"},
                                    {"specified_time_period", "0"},
                                    {"DateMode", "unlimit"}};
    for (const char* day : {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"})
        expected.insert(day, "1");
    // February counts 29 days, so M1 is 29 ones in any year; M0 is 31 ones.
    const int days[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    for (int m = 0; m < 12; ++m)
        expected.insert(QStringLiteral("M%1").arg(m), QString(days[m], '1'));
    // Compares the whole map, so a key added to new programs fails here just as a lost or changed
    // one does.
    QCOMPARE(node->attributes(), expected);
    QVERIFY(!node->HaveAttribute("Month"));
    QVERIFY(!node->HaveAttribute("screnWidth"));
}

void TstPagenode::backgrounds_data() {
    QTest::addColumn<QString>("source");        // file name of the background
    QTest::addColumn<QStringList>("existing");  // files already in the send folder
    QTest::addColumn<int>("programs");          // programs sharing the background
    QTest::addColumn<QString>("expected_name");
    QTest::addColumn<int>("entries");
    QTest::newRow("first") << "sky.png" << QStringList() << 1 << "sky0.png" << 1;
    QTest::newRow("shared-by-two") << "sky.png" << QStringList() << 2 << "sky0.png" << 1;
    // The number counts up past names already used: sky0.png and sky1.png exist, so the result is
    // sky2.png and the folder ends with three files.
    QTest::newRow("names-taken") << "sky.png" << QStringList{"sky0.png", "sky1.png"} << 1 << "sky2.png" << 1;
    QTest::newRow("base-name-to-first-dot") << "sky.night.jpg" << QStringList() << 1 << "sky0.png" << 1;
    // An empty source stands for a picture that does not exist. The empty expected name then means
    // that bg_image keeps its full path.
    QTest::newRow("missing-file") << "" << QStringList() << 1 << "" << 0;
}

void TstPagenode::backgrounds() {
    QFETCH(QString, source);
    QFETCH(QStringList, existing);
    QFETCH(int, programs);
    QFETCH(QString, expected_name);
    QFETCH(int, entries);
    QTemporaryDir in, out;
    const QString picture = source.isEmpty() ? in.path() + "/gone.png" : in.path() + "/" + source;
    if (!source.isEmpty()) {
        QImage image(10, 5, QImage::Format_RGB32);
        image.fill(Qt::red);
        // Saved as PNG whatever the name says, so sky.night.jpg holds PNG data.
        QVERIFY(image.save(picture, "PNG"));
    }
    for (const QString& name : existing) {
        // An empty file is enough to occupy the name.
        QFile f(out.path() + "/" + name);
        QVERIFY(f.open(QIODevice::WriteOnly));
    }
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("width", 40);
    screen.SetAttribute("height", 20);
    QList<QHash<QString, QString>*> files;
    for (int i = 0; i < programs; ++i) {
        Vl::VNode* program = Program(&screen);
        program->SetAttribute("bg_image", picture);
        // The programs of a row share one list and one folder. The second program of shared-by-two
        // must come out with sky0.png again, not sky1.png, and add no entry.
        plugin_->Generator(program, out.path() + "/", &files);
        QCOMPARE(program->GetAttribute("bg_image"), expected_name.isEmpty() ? picture : expected_name);
    }
    QCOMPARE(files.size(), entries);
    if (entries) {
        QCOMPARE(files[0]->value("FileName"), picture);
        QCOMPARE(files[0]->value("Width"), QStringLiteral("40"));
        QCOMPARE(files[0]->value("Height"), QStringLiteral("20"));
        QCOMPARE(files[0]->value("DstFileName"), expected_name);
        // The 10 x 5 source has to come out stretched to the 40 x 20 screen.
        QCOMPARE(QImage(out.path() + "/" + expected_name).size(), QSize(40, 20));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), existing.size() + 1);
    }
    // The list holds bare pointers to hashes, which the caller frees.
    qDeleteAll(files);
}

void TstPagenode::music_data() {
    QTest::addColumn<int>("playmusic");
    QTest::addColumn<bool>("file_exists");
    QTest::addColumn<bool>("sent");  // the music goes out with the program
    QTest::newRow("music-off") << 0 << true << false;
    QTest::newRow("music-copied") << 1 << true << true;
    QTest::newRow("music-unreadable") << 1 << false << false;
}

void TstPagenode::music() {
    QFETCH(int, playmusic);
    QFETCH(bool, file_exists);
    QFETCH(bool, sent);
    QTemporaryDir in, out;
    const QString song = in.path() + "/song.MP3";
    // The content does not have to be playable, since the file is copied byte for byte; the copy
    // is named after the MD5 digest of these bytes.
    const QByteArray bytes("ID3 not really music");
    if (file_exists) {
        QFile f(song);
        QVERIFY(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    Vl::VNode screen(Vl::EN_Screen, 0);
    Vl::VNode* program = Program(&screen);
    program->SetAttribute("playmusic", playmusic);
    program->SetAttribute("checkstate", playmusic);
    program->SetAttribute("musicpath", song);
    QList<QHash<QString, QString>*> files;
    plugin_->Generator(program, out.path() + "/", &files);
    QVERIFY(files.isEmpty());  // the music has no entry
    const QString digest = QCryptographicHash::hash(bytes, QCryptographicHash::Md5).toHex();
    if (sent) {
        // The suffix keeps its case: song.MP3 becomes the digest plus .MP3.
        QCOMPARE(program->GetAttribute("musicpath"), digest + ".MP3");
        QFile copy(out.path() + "/" + digest + ".MP3");
        QVERIFY(copy.open(QIODevice::ReadOnly));
        QCOMPARE(copy.readAll(), bytes);
        QCOMPARE(program->GetAttribute("playmusic"), QStringLiteral("1"));
    } else {
        // Whether music was switched off or its file cannot be opened, the program goes out
        // without a path and with playmusic 0, so it does not point at a file that was not sent.
        QCOMPARE(program->GetAttribute("musicpath"), QString());
        QCOMPARE(program->GetAttribute("playmusic"), QStringLiteral("0"));
        QCOMPARE(QDir(out.path()).entryList(QDir::Files).size(), 0);
    }
}

void TstPagenode::importRoots_data() {
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QString>("imported");
    QTest::newRow("picture") << "C:/a/b.png"
                             << "D:/proj/b.png";
    QTest::newRow("music") << "C:/m/tune.mp3"
                           << "D:/proj/tune.mp3";
    // No file named: nothing to re-root. The folder itself would pass for
    // an existing background and be sent as a picture that is none.
    QTest::newRow("none") << ""
                          << "";
}

void TstPagenode::importRoots() {
    QFETCH(QString, stored);
    QFETCH(QString, imported);
    Vl::VNode screen(Vl::EN_Screen, 0);
    Vl::VNode* program = Program(&screen);
    program->SetAttribute("bg_image", stored);
    program->SetAttribute("musicpath", stored);
    // The folder is replaced and the file name kept, for both keys alike: C:/a/b.png becomes
    // D:/proj/b.png.
    plugin_->Import(program, "D:/proj/");
    QCOMPARE(program->GetAttribute("bg_image"), imported);
    QCOMPARE(program->GetAttribute("musicpath"), imported);
}

QTEST_MAIN(TstPagenode)
#include "tst_pagenode.moc"
