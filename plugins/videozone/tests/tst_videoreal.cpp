// The real tools: a short clip made by ffmpeg is probed through MediaInfo
// and converted by mencoder; the result must decode cleanly at the card's
// size, turned, at 20 frames per second with MP3 sound at 44.1 kHz. Clips
// that are not videos end in a message and no file, and so does a
// conversion that ends early (its disk filled, its source is cut): a cut
// file never counts as converted, not even one an older run left.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "clipfixture.h"
#include "smallfs.h"
#include "vappconfig.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranscoder.h"

using namespace Vl::Videozone;

class VideoRealTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void convertsClip();
    void rejectsNonVideo_data();
    void rejectsNonVideo();
    void earlyEndIsNotDone_data();
    void earlyEndIsNotDone();
    void cutFileOfOlderRunIsMadeAgain();

private:
    Vl::VNode* Area(const QString& source, const QString& digest);
    // "key=value" lines of ffprobe for the file's streams.
    QStringList Streams(const QString& path);
    // A transcoder that runs mencoder, bound to area (when given).
    static std::unique_ptr<VTranscoder> Mencoder(Vl::VNode* area);
    // The output folder's converted and partial files of a digest.
    QStringList Outputs(const QString& digest) const;

    QTemporaryDir app_;
    QString ffmpeg_;
    std::unique_ptr<Vl::VNode> screen_;
    std::unique_ptr<Videozone> plugin_;
};

void VideoRealTest::initTestCase() {
    ffmpeg_ = QStandardPaths::findExecutable("ffmpeg");
    if (ffmpeg_.isEmpty() || QStandardPaths::findExecutable("mencoder").isEmpty())
        QSKIP("needs the packages ffmpeg and mencoder");
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    QDir().mkpath(Vl::VAppConfig::OutputDir());
    plugin_.reset(new Videozone);
}

Vl::VNode* VideoRealTest::Area(const QString& source, const QString& digest) {
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* area = plugin_->Create();
    area->SetAttribute("width", 160);
    area->SetAttribute("height", 96);
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", source);
    item->insert("md5Value", digest);
    program->AddChild(area);
    return area;
}

QStringList VideoRealTest::Streams(const QString& path) {
    QProcess probe;
    probe.start(QStandardPaths::findExecutable("ffprobe"),
                {"-v", "error", "-show_entries", "stream=codec_name,width,height,r_frame_rate,sample_rate",
                 "-of", "default=noprint_wrappers=1", path});
    probe.waitForFinished(30000);
    return QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
}

void VideoRealTest::convertsClip() {
    const QString clip = app_.filePath("clip.avi");
    QVERIFY(VideoTest::MakeClip(clip, 4));

    const QString digest(32, '7');
    Vl::VNode* area = Area(clip, digest);
    const auto transcoder = Mencoder(area);
    QSignalSpy progress(transcoder.get(), &VTranscoder::Progress);
    QSignalSpy finished(transcoder.get(), &VTranscoder::Finished);
    transcoder->RequestConversion();
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished[0][2].toBool(), qPrintable(finished[0][3].toString()));
    QVERIFY(!progress.isEmpty());
    const Vl::VList::Item* item = area->GetList("tempList")->items()->at(0);
    QCOMPARE(item->value("videoRatio"), QString("0.5625"));
    QCOMPARE(item->value("Audio"), QString("false"));  // it has sound

    const QString mp4 = Vl::VAppConfig::OutputDir() + digest + "R160_96.mp4";
    const QStringList streams = Streams(mp4);
    QVERIFY2(streams.contains("width=96") && streams.contains("height=160"), qPrintable(streams.join(' ')));
    QVERIFY2(streams.contains("r_frame_rate=20/1"), qPrintable(streams.join(' ')));
    QVERIFY2(streams.contains("codec_name=mp3") && streams.contains("sample_rate=44100"),
             qPrintable(streams.join(' ')));
    QProcess decode;
    decode.start(ffmpeg_, {"-v", "error", "-i", mp4, "-f", "null", "-"});
    QVERIFY(decode.waitForFinished(60000));
    QCOMPARE(decode.exitCode(), 0);
    QCOMPARE(QString::fromUtf8(decode.readAllStandardError()), QString());
}

void VideoRealTest::rejectsNonVideo_data() {
    QTest::addColumn<QByteArray>("content");
    QTest::newRow("empty clip") << QByteArray();
    QTest::newRow("text") << QByteArray("not a video at all\n");
}

void VideoRealTest::rejectsNonVideo() {
    QFETCH(QByteArray, content);
    const QString source = app_.filePath("bad.avi");
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(content);
    f.close();
    Vl::VNode* area = Area(source, QString(32, '8'));
    const auto transcoder = Mencoder(area);
    QSignalSpy finished(transcoder.get(), &VTranscoder::Finished);
    transcoder->RequestConversion();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 60000);
    QVERIFY(!finished[0][2].toBool());
    QVERIFY(!finished[0][3].toString().isEmpty());
    QVERIFY(!transcoder->IsRunning());
    QCOMPARE(QDir(Vl::VAppConfig::OutputDir()).entryList({QString(32, '8') + "*"}), QStringList());
}

std::unique_ptr<VTranscoder> VideoRealTest::Mencoder(Vl::VNode* area) {
    auto transcoder = std::make_unique<VTranscoder>();
    transcoder->set_program("mencoder");
    if (area)
        transcoder->SetNode(area);
    return transcoder;
}

QStringList VideoRealTest::Outputs(const QString& digest) const {
    return QDir(Vl::VAppConfig::OutputDir()).entryList({digest + "*.mp4", digest + "*.ts"}, QDir::Files);
}

// A run that ends early is not taken: mencoder ends with 0 when its disk
// fills, and a source cut short converts into a file of proper headers that
// lasts only as long as what was there. The row says why; once there is room
// the next send converts it.
void VideoRealTest::earlyEndIsNotDone_data() {
    QTest::addColumn<bool>("diskFills");  // else the source is cut in half
    QTest::addColumn<QString>("why");     // how the message starts
    QTest::newRow("its disk fills") << true << "The converted file is cut: ";
    QTest::newRow("its source is cut short") << false << "The converted video lasts ";
}

void VideoRealTest::earlyEndIsNotDone() {
    QFETCH(bool, diskFills);
    QFETCH(QString, why);
    const QString clip = app_.filePath(QString("early-%1.avi").arg(diskFills));
    QVERIFY(VideoTest::MakeClip(clip, 16));
    const QString digest(32, diskFills ? '9' : '6');
    Vl::VNode* area = Area(clip, digest);
    VlTest::SmallFs disk;
    if (diskFills) {
        QString trouble;
        QVERIFY2(disk.Mount(Vl::VAppConfig::OutputDir(), 1 << 20, &trouble), qPrintable(trouble));
        QVERIFY(disk.Fill(100 * 1024));
    } else {
        QFile source(clip);
        QVERIFY(source.resize(source.size() / 2));
    }

    const auto transcoder = Mencoder(area);
    QSignalSpy finished(transcoder.get(), &VTranscoder::Finished);
    transcoder->RequestConversion();
    QVERIFY(finished.wait(60000));
    QVERIFY2(!finished[0][2].toBool(), "a cut file was taken as converted");
    QVERIFY2(finished[0][3].toString().startsWith(why), qPrintable(finished[0][3].toString()));
    // Tried three times, then left until the next send.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 120000);
    QVERIFY(transcoder->IsGivenUp(area, 0));
    QCOMPARE(Outputs(digest), QStringList());
    QCOMPARE(area->GetShadowAttribute("already"), QString("0"));
    QVERIFY2(transcoder->WhyNotReady(area).contains(why), qPrintable(transcoder->WhyNotReady(area)));
    QVERIFY(transcoder->LastFailure(area, 0).startsWith(why));
    if (!diskFills)
        return;

    disk.Unfill();
    // The send's notice, and the one the host gives again when nothing
    // runs after it.
    transcoder->BeginToSend(screen_.get());
    if (!transcoder->IsRunning())
        transcoder->BeginToSend(screen_.get());
    QVERIFY(transcoder->IsRunning());
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 4, 60000);
    QVERIFY2(finished[3][2].toBool(), qPrintable(finished[3][3].toString()));
    QCOMPARE(Outputs(digest), QStringList{digest + "R160_96.mp4"});
    QCOMPARE(area->GetShadowAttribute("already"), QString("1"));
    QCOMPARE(transcoder->LastFailure(area, 0), QString());
}

// A file an older version took although it was cut (the disk had filled)
// carries its source's digest: checked once, it is removed and made again.
void VideoRealTest::cutFileOfOlderRunIsMadeAgain() {
    const QString clip = app_.filePath("again.avi");
    QVERIFY(VideoTest::MakeClip(clip, 8));
    const QString digest(32, '5');
    Vl::VNode* area = Area(clip, digest);
    const QString mp4 = Vl::VAppConfig::OutputDir() + digest + "R160_96.mp4";
    {
        // The earlier session's conversion.
        const auto earlier = Mencoder(area);
        QSignalSpy converted(earlier.get(), &VTranscoder::AllConverted);
        earlier->RequestConversion();
        QVERIFY(converted.wait(60000));
    }
    const qint64 whole = QFileInfo(mp4).size();
    // What the older version left: its headers, half of its data.
    QFile cut(mp4);
    QVERIFY(cut.resize(whole / 2));

    const auto transcoder = Mencoder(nullptr);
    QSignalSpy started(transcoder.get(), &VTranscoder::Started);
    QSignalSpy finished(transcoder.get(), &VTranscoder::Finished);
    transcoder->BeginToSend(screen_.get());
    QCOMPARE(area->GetShadowAttribute("already"), QString("0"));
    QCOMPARE(started.size(), 1);
    QVERIFY(transcoder->LastFailure(area, 0).startsWith("The converted file is cut: "));
    QVERIFY(finished.wait(60000));
    QVERIFY2(finished[0][2].toBool(), qPrintable(finished[0][3].toString()));
    QCOMPARE(QFileInfo(mp4).size(), whole);
    transcoder->BeginToSend(screen_.get());
    QCOMPARE(area->GetShadowAttribute("already"), QString("1"));
    QCOMPARE(started.size(), 1);
}

QTEST_MAIN(VideoRealTest)
#include "tst_videoreal.moc"
