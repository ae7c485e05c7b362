// Reading what a video holds: the report's bit rate in both of the
// library's wordings, its sound section, the size texts, and a probe of a
// real clip through the MediaInfo library.
#include <QtTest>

#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <memory>

#include "clipfixture.h"
#include "videoprobe.h"
#include "vlist.h"
#include "vnode.h"

using namespace Vl::Videozone;

// Checks the report parsers on hand-written text first, then the probe itself on a real file and
// on paths that give nothing. Each _data slot fills a table, and Qt Test runs the slot of the same
// name once per row. The parser tests need no file or tool, while realClip needs ffmpeg and is
// skipped without it.
class VideoProbeTest : public QObject {
    Q_OBJECT

private slots:
    void bitRate_data();
    void bitRate();
    void audioSection_data();
    void audioSection();
    void dimension_data();
    void dimension();
    void realClip();
    void missingFile();
};

// Rates are expected in kb/s, and 0 stands for no usable rate. The shared head carries an overall
// rate of 534, so a parser that took the first rate in the report would fail the rows built on it.
void VideoProbeTest::bitRate_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<int>("kbps");
    const QString head = "General\nOverall bit rate                         : 534 kb/s\n\nVideo\n";
    QTest::newRow("library wording") << head + "Bit rate                                 : 438 kb/s\n" << 438;
    QTest::newRow("old wording") << head + "Bit rate                                 : 1 500 Kbps\n" << 1500;
    // The mode line starts with the same words but holds no number, so the search must go on to
    // the next line.
    QTest::newRow("mode line skipped") << head + "Bit rate mode : Constant\nBit rate : 512 Kbps\n" << 512;
    // The earlier line wins: 2000, not 300.
    QTest::newRow("nominal first") << head + "Nominal bit rate : 2 000 kb/s\nBit rate : 300 kb/s\n" << 2000;
    // The space groups thousands and the fraction is dropped, so "1 411.2" becomes 1411.
    QTest::newRow("fraction, kb/s") << head + "Bit rate : 1 411.2 kb/s\n" << 1411;
    QTest::newRow("fraction, Kbps") << head + "Bit rate : 1 411.2 Kbps\n" << 1411;
    QTest::newRow("Mb/s") << head + "Bit rate : 15.0 Mb/s\n" << 15000;
    QTest::newRow("Mbps") << head + "Bit rate : 15.0 Mbps\n" << 15000;
    // The factor of 1000 must be applied before the fraction is dropped: 0.5 gives 500, while
    // cutting first would give 0.
    QTest::newRow("half Mbps") << head + "Bit rate : 0.5 Mbps\n" << 500;
    QTest::newRow("Windows line ends") << "Video\r\nBit rate : 96 kb/s\r\n" << 96;
    QTest::newRow("no bit-rate line") << head + "Width : 640 pixels\n" << 0;
    QTest::newRow("only overall") << QString("Overall bit rate : 534 kb/s\n") << 0;
    QTest::newRow("no unit") << head + "Bit rate : fast\n" << 0;
    QTest::newRow("no colon") << "Bit rate 438 kb/s\n" << 0;
    // Far beyond the range of an int, so the answer is 0 and not a wrapped number.
    QTest::newRow("absurd") << head + "Bit rate : 99999999999999999999 Mb/s\n" << 0;
    QTest::newRow("empty") << QString() << 0;
}

void VideoProbeTest::bitRate() {
    QFETCH(QString, report);
    QFETCH(int, kbps);
    QCOMPARE(ParseBitRate(report), kbps);
}

void VideoProbeTest::audioSection_data() {
    QTest::addColumn<QString>("report");
    QTest::addColumn<bool>("audio");
    QTest::newRow("sound") << "General\n\nVideo\nWidth : 1 pixels\n\nAudio\nFormat : MPEG Audio\n" << true;
    QTest::newRow("second sound") << "Video\n\nAudio #2\n" << true;
    QTest::newRow("silent") << "General\n\nVideo\nWidth : 1 pixels\n" << false;
    // Only a section heading counts, not the word within a line's value.
    QTest::newRow("word inside a line") << "Video\nTitle : Audio test\n" << false;
}

void VideoProbeTest::audioSection() {
    QFETCH(QString, report);
    QFETCH(bool, audio);
    QCOMPARE(HasAudioSection(report), audio);
}

// Grouping spaces and the unit go, and empty text stays empty instead of turning into "0".
void VideoProbeTest::dimension_data() {
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("digits");
    QTest::newRow("grouped") << "1 920 pixels"
                             << "1920";
    QTest::newRow("plain") << "360 pixels"
                           << "360";
    QTest::newRow("empty") << ""
                           << "";
}

void VideoProbeTest::dimension() {
    QFETCH(QString, text);
    QFETCH(QString, digits);
    QCOMPARE(ParseDimension(text), digits);
}

void VideoProbeTest::realClip() {
    QTemporaryDir dir;
    const QString clip = dir.filePath("clip.avi");
    if (QStandardPaths::findExecutable("ffmpeg").isEmpty())
        QSKIP("ffmpeg (package ffmpeg) makes the clip");
    QVERIFY(VideoTest::MakeClip(clip, 1));

    std::unique_ptr<Vl::VNode> area(new Vl::VNode(Vl::EN_Area, 0));
    area->SetAttribute("width", 320);
    area->SetAttribute("height", 160);
    auto* list = new Vl::VList("tempList");
    area->SetList("tempList", list);
    // The same file twice (once by a detour) and another file.
    for (const QString& name : {clip, dir.path() + "/../" + QFileInfo(dir.path()).fileName() + "/clip.avi",
                                dir.filePath("other.avi")}) {
        // Every row starts with "true", so a row the probe leaves alone can be told from one it
        // sets.
        Vl::VList::Item* item = list->AddItem();
        item->insert("FileName", name);
        item->insert("Audio", "true");
    }
    float ratio = 0;
    const int kbps = ProbeForTranscode(area.get(), 0, clip, &ratio);
    QVERIFY(kbps > 0);
    // Height over width: 360 / 640 = 0.5625. The area's own 320 x 160 would give 0.5.
    QCOMPARE(ratio, 0.5625f);
    const Vl::VList::Item* item = list->items()->at(0);
    QCOMPARE(item->value("SouWidth"), QString("640"));
    QCOMPARE(item->value("SouHeight"), QString("360"));
    QCOMPARE(item->value("videoRatio"), QString("0.5625"));
    // "false" marks a clip with sound. Rows 0 and 1 reach the same file by different paths and
    // both change; row 2 names another file and keeps its value.
    QCOMPARE(list->items()->at(0)->value("Audio"), QString("false"));
    QCOMPARE(list->items()->at(1)->value("Audio"), QString("false"));
    QCOMPARE(list->items()->at(2)->value("Audio"), QString("true"));

    QHash<QString, QString> added;
    ProbeVideoSize(&added, clip);
    QCOMPARE(added.value("SouWidth"), QString("640"));
    QCOMPARE(added.value("SouHeight"), QString("360"));
}

void VideoProbeTest::missingFile() {
    const ProbeResult r = Probe("/nonexistent/clip.avi");
    QVERIFY(r.width.isEmpty() && r.height.isEmpty());
    QCOMPARE(r.kbps, 0);
    QVERIFY(!r.audio);
    QVERIFY(MediaReport("http://127.0.0.1:9/clip.avi").isEmpty());
}

// The Q_OBJECT class is defined in this source file, so the moc output must be included after it
// for the meta-object code to be built.
QTEST_MAIN(VideoProbeTest)
#include "tst_videoprobe.moc"
