// The real tools: a short clip made by ffmpeg is probed through MediaInfo
// and converted by mencoder; the result must decode cleanly at the card's
// size, turned, at 20 frames per second with MP3 sound at 44.1 kHz. Clips
// that are not videos end in a message and no file.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "clipfixture.h"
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

private:
    Vl::VNode* Area(const QString& source, const QString& digest);
    // "key=value" lines of ffprobe for the file's streams.
    QStringList Streams(const QString& path);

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
    VTranscoder transcoder;
    transcoder.set_program("mencoder");
    transcoder.SetNode(area);
    QSignalSpy progress(&transcoder, &VTranscoder::Progress);
    QSignalSpy finished(&transcoder, &VTranscoder::Finished);
    transcoder.RequestConversion();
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
    VTranscoder transcoder;
    transcoder.set_program("mencoder");
    transcoder.SetNode(area);
    QSignalSpy finished(&transcoder, &VTranscoder::Finished);
    transcoder.RequestConversion();
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 60000);
    QVERIFY(!finished[0][2].toBool());
    QVERIFY(!finished[0][3].toString().isEmpty());
    QVERIFY(!transcoder.IsRunning());
    QCOMPARE(QDir(Vl::VAppConfig::OutputDir()).entryList({QString(32, '8') + "*"}), QStringList());
}

QTEST_MAIN(VideoRealTest)
#include "tst_videoreal.moc"
