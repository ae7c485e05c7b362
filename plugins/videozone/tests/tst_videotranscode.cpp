// The converter's run control with a stand-in program (data/fakeconverter.sh,
// whose behaviour each source's first line picks): the argument vector,
// progress, sizes and bit rates, stopping a run, readiness before a send,
// sources or programs that must not produce a video, and nothing a run
// started outliving it.
#include <QtTest>

#include <QTemporaryDir>

#include <memory>

#include "leftovers.h"
#include "vappconfig.h"
#include "videomodel.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranscoder.h"

using namespace Vl::Videozone;

// Each test, and each data row of one, gets its own sources folder, tree and transcoder from
// init(). The application folder and the plug-in are made once and shared, so whatever a test
// leaves in them has to be cleared by init() or by the test itself.
class VideoTranscodeTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();
    void converts();
    void sizesAndBitRates_data();
    void sizesAndBitRates();
    void stopMidRun();
    void beginToSendStopsAtFirstMissingArea();
    void hostileInput_data();
    void hostileInput();
    void progressText_data();
    void progressText();
    void nothingOfARunOutlivesIt_data();
    void nothingOfARunOutlivesIt();

private:
    Vl::VNode* AddArea(Vl::VNode* program, int width, int height);
    // A source file whose first line tells the stand-in what to do.
    QString Source(const QString& name, const QByteArray& mode);
    // The item takes its "w" and "h" from the area at the time of the call, so the area's size has
    // to be set first.
    void AddItem(Vl::VNode* area, const QString& source, const QString& digest);
    // The argument vectors of the stand-in's calls so far.
    QList<QStringList> Calls() const;

    QTemporaryDir app_;
    // Replaced in init() and not dropped in cleanup(), so one test's source files stay until the
    // next test starts.
    std::unique_ptr<QTemporaryDir> sources_;
    std::unique_ptr<Vl::VNode> screen_;
    std::unique_ptr<VTranscoder> transcoder_;
    std::unique_ptr<Videozone> plugin_;
    QString log_;
    // What the probe set in init() answers for whatever file it is asked about.
    ProbeResult probe_;
};

// Both variables go into the environment before any converter is started, as a child process takes
// the environment its parent has at that moment.
void VideoTranscodeTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    plugin_.reset(new Videozone);
    log_ = app_.filePath("calls.log");
    qputenv("VIDEO_FAKE_LOG", log_.toUtf8());
}

// Qt Test calls this before every data row as well as before every plain test. The output folder
// has to be emptied because a converted file that is already there means no run, and the log
// because the tests count the calls in it.
void VideoTranscodeTest::init() {
    QDir(Vl::VAppConfig::OutputDir()).removeRecursively();
    QDir().mkpath(Vl::VAppConfig::OutputDir());
    QFile::remove(log_);
    sources_.reset(new QTemporaryDir);
    screen_.reset(new Vl::VNode(Vl::EN_Screen, 0));
    transcoder_.reset(new VTranscoder);
    transcoder_->set_program(QStringLiteral(VL_TEST_DATA_DIR "/data/fakeconverter.sh"));
    // Without this the sizes and bit rate set by one row of sizesAndBitRates() would reach the
    // next test.
    probe_ = ProbeResult();
    // The function reads probe_ when it is called, not now, so a test may still fill probe_ after
    // init(), as long as it does so before it asks for a conversion.
    transcoder_->set_probe([this](const QString&) { return probe_; });
}

// The transcoder goes first: it keeps pointers to areas of the tree, as node() and ActiveArea()
// show, and must not outlive them.
void VideoTranscodeTest::cleanup() {
    transcoder_.reset();
    screen_.reset();
}

// The area comes from the plug-in's own Create(), so it has the "tempList" and the starting
// attributes that the tests rely on, such as a shadow "already" of 0.
Vl::VNode* VideoTranscodeTest::AddArea(Vl::VNode* program, int width, int height) {
    Vl::VNode* area = plugin_->Create();
    area->SetAttribute("width", width);
    area->SetAttribute("height", height);
    program->AddChild(area);
    return area;
}

// The path is returned even when the file could not be written; a test would then notice by its
// conversion failing.
QString VideoTranscodeTest::Source(const QString& name, const QByteArray& mode) {
    QFile f(sources_->filePath(name));
    if (f.open(QIODevice::WriteOnly))
        f.write(mode + "\n");
    return f.fileName();
}

void VideoTranscodeTest::AddItem(Vl::VNode* area, const QString& source, const QString& digest) {
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", source);
    item->insert("md5Value", digest);
    item->insert("w", area->GetAttribute("width"));
    item->insert("h", area->GetAttribute("height"));
}

// The log holds one argument per line and a line "--" after each call. "a.avi", "-o", "--" on
// three lines thus gives one call with two arguments. Whatever follows the last "--", be it the
// empty piece after the final line end or a call still being written, is dropped. With no log yet
// the list is empty, which the tests read as no call made.
QList<QStringList> VideoTranscodeTest::Calls() const {
    QFile f(log_);
    QList<QStringList> calls;
    if (!f.open(QIODevice::ReadOnly))
        return calls;
    QStringList current;
    for (const QByteArray& line : f.readAll().split('\n')) {
        if (line == "--") {
            calls << current;
            current.clear();
        } else {
            current << QString::fromUtf8(line);
        }
    }
    return calls;
}

// Two items of one area are converted in one request, one after the other, and a second request
// then finds nothing left to do.
void VideoTranscodeTest::converts() {
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* area = AddArea(program, 160, 96);
    const QString a(32, 'a');
    const QString b(32, 'b');
    AddItem(area, Source("first.avi", "ok"), a);
    AddItem(area, Source("second.avi", "ok"), b);
    transcoder_->SetNode(area);
    // The spies are attached before the request, since a signal sent earlier than that would not
    // be recorded.
    QSignalSpy progress(transcoder_.get(), &VTranscoder::Progress);
    QSignalSpy finished(transcoder_.get(), &VTranscoder::Finished);
    QSignalSpy all(transcoder_.get(), &VTranscoder::AllConverted);
    transcoder_->RequestConversion();
    QCOMPARE(area->GetAttribute("transcoding"), QString("1"));
    // wait() runs the event loop, which the converter's process needs to report its output and its
    // end; it gives false if no signal comes within 10 seconds.
    QVERIFY(all.wait(10000));
    // Finished carries the area, the row, whether it went well and a message, so index 2 is the
    // success flag. In Progress index 2 is the percentage.
    QCOMPARE(finished.size(), 2);
    QVERIFY(finished[0][2].toBool() && finished[1][2].toBool());
    QCOMPARE(progress.last()[2].toInt(), 100);
    QCOMPARE(area->GetAttribute("barvalue"), QString("100"));
    QCOMPARE(area->GetAttribute("transcoding"), QString("0"));
    QCOMPARE(area->GetShadowAttribute("already"), QString("1"));
    // The converter writes a .ts file and the finished video carries the same name with .mp4. For
    // a digest of 32 letters "a" in an area of 160 by 96 that is the digest followed by
    // "R160_96.mp4". The .ts must be gone by the end.
    for (const QString& digest : {a, b}) {
        const QString mp4 = Vl::VAppConfig::OutputDir() + digest + "R160_96.mp4";
        QVERIFY2(QFileInfo(mp4).size() > 0, qPrintable(mp4));
        QVERIFY(!QFile::exists(mp4.left(mp4.size() - 4) + ".ts"));
    }
    const QList<QStringList> calls = Calls();
    QCOMPARE(calls.size(), 2);
    // The whole vector is compared, so a changed, added or reordered option fails here. The probe
    // gave no source size, hence the scale is the area's own 160:96.
    QCOMPARE(calls[0],
             (QStringList{sources_->filePath("first.avi"), "-o",
                          Vl::VAppConfig::OutputDir() + a + "R160_96.ts", "-oac", "mp3lame", "-lameopts",
                          "mode=0:cbr:br=96:q=6", "-srate", "44100", "-ofps", "20", "-ovc", "lavc",
                          "-lavcopts", "vcodec=mpeg4:vbitrate=800", "-vf", "scale=160:96,rotate=1"}));
    // All present: nothing more runs.
    transcoder_->RequestConversion();
    // Checked without running the event loop in between: the request itself must have decided that
    // both files are present.
    QVERIFY(!transcoder_->IsRunning());
    QCOMPARE(Calls().size(), 2);
}

// Each row gives an area, what the probe says of the source, and the bit rate, scale and names
// expected from them. With "keep" on, the name part starts with "MR" instead of "R", so the two
// ways of scaling never share a file.
void VideoTranscodeTest::sizesAndBitRates_data() {
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("keep");
    QTest::addColumn<QString>("souWidth");
    QTest::addColumn<QString>("souHeight");
    QTest::addColumn<int>("kbps");
    QTest::addColumn<QString>("vbitrate");
    QTest::addColumn<QString>("scale");
    QTest::addColumn<QString>("mini");  // MiniWidth x MiniHeight
    QTest::addColumn<QString>("mp4");   // suffix and size part of the name

    // The height is the tighter side: 1920 * 160 / 1080 is 284.4, cut to 284. A source at 512
    // keeps its bit rate, being below 800.
    QTest::newRow("kept, 1080p in 320x160") << 320 << 160 << 1 << "1920"
                                            << "1080" << 512 << "512"
                                            << "284:160"
                                            << "284x160"
                                            << "MR320_160";
    // Here the width is the tighter side: 1080 * 320 / 1920 is 180, which leaves part of the 240
    // unused. The file name still carries the area's size, not the scaled one.
    QTest::newRow("kept, 1080p in 320x240") << 320 << 240 << 1 << "1920"
                                            << "1080" << 800 << "800"
                                            << "320:180"
                                            << "320x180"
                                            << "MR320_240";
    // The filter is given a width of 64 although the area is 48 wide, while the mini size and the
    // file name keep the 48. The bit rate of 801 is the first one cut to 800.
    QTest::newRow("stretched, narrow") << 48 << 200 << 0 << "1920"
                                       << "1080" << 801 << "800"
                                       << "64:200"
                                       << "48x200"
                                       << "R48_200";
    QTest::newRow("fast source") << 320 << 160 << 0 << "640"
                                 << "360" << 15000 << "800"
                                 << "320:160"
                                 << "320x160"
                                 << "R320_160";
    // With no source size there are no proportions to keep, so the whole area is used even with
    // "keep" on. A bit rate of 0 counts as unknown and gives 800, not 0.
    QTest::newRow("no bit rate, no size") << 320 << 160 << 1 << ""
                                          << "" << 0 << "800"
                                          << "320:160"
                                          << "320x160"
                                          << "MR320_160";
}

// One item is converted per row, and the result is checked in three places: the converter's
// arguments, the item's attributes and the name of the file.
void VideoTranscodeTest::sizesAndBitRates() {
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, keep);
    QFETCH(QString, souWidth);
    QFETCH(QString, souHeight);
    QFETCH(int, kbps);
    QFETCH(QString, vbitrate);
    QFETCH(QString, scale);
    QFETCH(QString, mini);
    QFETCH(QString, mp4);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* area = AddArea(program, width, height);
    area->SetAttribute("KeepProportions", keep);
    const QString digest(32, 'e');
    AddItem(area, Source("clip.avi", "ok"), digest);
    // Set before the request, because the transcoder may ask the probe as soon as a conversion is
    // wanted.
    probe_.width = souWidth;
    probe_.height = souHeight;
    probe_.kbps = kbps;
    transcoder_->SetNode(area);
    QSignalSpy finished(transcoder_.get(), &VTranscoder::Finished);
    transcoder_->RequestConversion();
    QVERIFY(finished.wait(10000));
    QVERIFY(finished[0][2].toBool());
    // value() gives an empty list or string when there was no call or too few arguments, so the
    // comparisons fail with a message instead of reading out of range.
    const QStringList args = Calls().value(0);
    // Index 14 is the value after "-lavcopts" and index 16 the one after "-vf", counted in the
    // vector that converts() spells out.
    QCOMPARE(args.value(14), "vcodec=mpeg4:vbitrate=" + vbitrate);
    QCOMPARE(args.value(16), "scale=" + scale + ",rotate=1");
    const Vl::VList::Item* item = area->GetList("tempList")->items()->at(0);
    QCOMPARE(item->value("MiniWidth") + "x" + item->value("MiniHeight"), mini);
    // "resolution" holds the same width:height text as the scale filter, so in the narrow row it
    // says 64:200 while the mini size says 48x200.
    QCOMPARE(item->value("resolution"), scale);
    QCOMPARE(item->value("SouWidth"), souWidth);
    QVERIFY(QFile::exists(Vl::VAppConfig::OutputDir() + digest + mp4 + ".mp4"));
}

// The list is done, slow, next. The first already has its file, the second hangs until it is
// stopped, and the third shows that the queue goes on after a stop.
void VideoTranscodeTest::stopMidRun() {
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* area = AddArea(program, 64, 64);
    const QString done(32, '0');
    const QString slow(32, '1');
    const QString next(32, '2');
    AddItem(area, Source("done.avi", "ok"), done);
    AddItem(area, Source("slow.avi", "hang"), slow);
    AddItem(area, Source("next.avi", "ok"), next);
    // One byte is enough for the file to count as converted, so row 0 is passed over and the run
    // begins at row 1.
    QFile converted(Vl::VAppConfig::OutputDir() + done + "R64_64.mp4");
    QVERIFY(converted.open(QIODevice::WriteOnly));
    converted.write("x");
    converted.close();
    const QString slow_mp4 = Vl::VAppConfig::OutputDir() + slow + "R64_64.mp4";
    transcoder_->SetNode(area);
    QSignalSpy progress(transcoder_.get(), &VTranscoder::Progress);
    QSignalSpy finished(transcoder_.get(), &VTranscoder::Finished);
    transcoder_->RequestConversion();
    QVERIFY(progress.wait(10000));
    // The run is at row 1, and the percentage of 5 is the first one reported for it.
    QCOMPARE(progress[0][1].toInt(), 1);
    QCOMPARE(progress[0][2].toInt(), 5);

    // A row above the running one goes: the run keeps its item.
    delete area->GetList("tempList")->items()->takeAt(0);
    // The item has left the list before the transcoder is told, so the item being converted is at
    // row 0 already and ActiveRow() has to follow it from 1 to 0.
    transcoder_->RowRemoved(area, 0);
    QCOMPARE(transcoder_->ActiveRow(), 0);
    QCOMPARE(area->GetAttribute("transcodingValue"), QString("0"));
    // Only the notice is given; the list keeps its second item, which is needed further down.
    transcoder_->RowRemoved(area, 1);  // below it: nothing changes
    QCOMPARE(transcoder_->ActiveRow(), 0);

    // Another row or another area does not stop it.
    transcoder_->StopRow(area, 1);
    // The second area makes sure that a stop is matched by area as well as by row: row 0 is the
    // running one, but in the other area.
    Vl::VNode* other = AddArea(program, 64, 64);
    transcoder_->StopRow(other, 0);
    QVERIFY(transcoder_->IsRunning());

    // The playlist drops the row being converted: the run ends, the next
    // item follows.
    transcoder_->StopRow(area, 0);
    // Here the stop comes while the item is still in the list, and the item is deleted right
    // after. The transcoder therefore must not reach for the item when the stopped run ends.
    delete area->GetList("tempList")->items()->takeAt(0);
    // The first end is the stopped run, a failure, and the second is the next item. A stopped run
    // whose item is gone is not tried again, or there would be more than one failed end.
    QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 2, 10000);
    QVERIFY(!finished[0][2].toBool());
    QVERIFY(finished[1][2].toBool());
    QVERIFY(!QFile::exists(slow_mp4));
    QVERIFY(!QFile::exists(slow_mp4.left(slow_mp4.size() - 4) + ".ts"));
    QCOMPARE(area->GetAttribute("erroEnd"), QString("1"));

    // Stopping everything (the plug-in going away) starts nothing after.
    AddItem(area, Source("slow2.avi", "hang"), QString(32, '3'));
    transcoder_->RequestConversion();
    // The spy waits for a new signal, not for those it has already recorded, so the second slow
    // run is known to be going when Stop() is called.
    QVERIFY(progress.wait(10000));
    transcoder_->Stop();
    // There is no waiting here: when Stop() returns the run must be over, and the checks below
    // rely on that too.
    QVERIFY(!transcoder_->IsRunning());
    // The three calls are slow, next and slow2; the item that had its file never reached the
    // converter.
    QCOMPARE(Calls().size(), 3);
    QCOMPARE(QDir(Vl::VAppConfig::OutputDir()).entryList({"*.ts"}), QStringList());
}

// Three programs hold areas that are ready, empty, missing a file, and not yet looked at.
// BeginToSend() has to go through them in tree order and stop at the first that is missing a file.
void VideoTranscodeTest::beginToSendStopsAtFirstMissingArea() {
    QStringList digests;
    for (char c : {'a', 'b', 'c', 'd'})
        digests << QString(32, c);
    auto* first = new Vl::VNode(Vl::EN_Program, 0);
    auto* second = new Vl::VNode(Vl::EN_Program, 0);
    auto* third = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(first);
    screen_->AddChild(second);
    screen_->AddChild(third);
    Vl::VNode* done = AddArea(first, 64, 32);
    // An area without items has nothing to convert, so it must count as ready instead of holding
    // up the send.
    Vl::VNode* empty = AddArea(first, 64, 32);
    Vl::VNode* missing = AddArea(second, 64, 32);
    Vl::VNode* after = AddArea(second, 64, 32);
    Vl::VNode* later = AddArea(third, 64, 32);
    AddItem(done, Source("done.avi", "ok"), digests[0]);
    QFile ready(Vl::VAppConfig::OutputDir() + digests[0] + "R64_32.mp4");
    QVERIFY(ready.open(QIODevice::WriteOnly));
    ready.write("x");
    ready.close();
    // This source hangs, so the run is still on when the checks below look at it.
    AddItem(missing, Source("missing.avi", "hang"), digests[1]);
    AddItem(after, Source("after.avi", "ok"), digests[2]);
    AddItem(later, Source("later.avi", "ok"), digests[3]);
    // A mark saved while an earlier run was going means nothing now.
    later->SetAttribute("transcoding", 1);

    QSignalSpy bind(transcoder_.get(), &VTranscoder::BindRequested);
    transcoder_->BeginToSend(screen_.get());
    QCOMPARE(done->GetShadowAttribute("already"), QString("1"));
    QCOMPARE(empty->GetShadowAttribute("already"), QString("1"));
    QCOMPARE(missing->GetShadowAttribute("already"), QString("0"));
    QCOMPARE(after->GetShadowAttribute("already"), QString("0"));  // as made
    QCOMPARE(bind.size(), 1);
    // No panel is connected in this test, so the next check also shows that the transcoder binds
    // the area itself and does not depend on someone answering the signal.
    QCOMPARE(bind[0][0].value<Vl::VNode*>(), missing);
    QCOMPARE(transcoder_->node(), missing);
    QVERIFY(transcoder_->IsRunning());
    QCOMPARE(transcoder_->ActiveArea(), missing);
    QCOMPARE(missing->GetAttribute("transcoding"), QString("1"));
    // This area lies behind the one that stopped the walk and its mark is cleared all the same, so
    // the clearing covers the whole tree and not just the areas walked.
    QCOMPARE(later->GetAttribute("transcoding"), QString("0"));
    transcoder_->Stop();
}

// "runs" counts calls of the fake converter, not attempts. An attempt that fails before a program
// starts still ends with Finished but leaves no call, which is why some rows have 0 runs and still
// expect three failures.
void VideoTranscodeTest::hostileInput_data() {
    QTest::addColumn<QString>("name");      // source file made in the sources folder
    QTest::addColumn<QByteArray>("mode");   // its first line
    QTest::addColumn<QString>("fileName");  // "FileName" when not the made file
    QTest::addColumn<QString>("digest");
    QTest::addColumn<QString>("program");  // empty: the stand-in
    QTest::addColumn<int>("runs");         // stand-in calls expected
    QTest::addColumn<bool>("converted");

    const QString d(32, 'f');
    // The name reaches the converter as one argument. If it were put into a command line, the
    // quotes would end the name early and "-o stray" would become an option.
    QTest::newRow("quotes and options in the name")
        << "a\" -o stray \".mp4" << QByteArray("ok") << "" << d << "" << 1 << true;
    // The path is passed in absolute form, so its first character is not the dash and it cannot be
    // read as an option.
    QTest::newRow("name starting with a dash") << "-x.mp4" << QByteArray("ok") << "" << d << "" << 1 << true;
    // The digest becomes part of the output's name, so this one would lead two folders up from the
    // output folder. It is refused as a digest and nothing is tried.
    QTest::newRow("digest climbing out") << "a.avi" << QByteArray("ok") << ""
                                         << "../../x"
                                         << "" << 0 << false;
    QTest::newRow("placeholder digest") << "a.avi" << QByteArray("ok") << ""
                                        << "00"
                                        << "" << 0 << false;
    QTest::newRow("URL as file") << "a.avi" << QByteArray("ok") << "http://127.0.0.1:9/v.avi" << d << "" << 0
                                 << false;
    // SOURCES is a mark for the test function, which puts the path of the sources folder in its
    // place.
    QTest::newRow("folder as file") << "a.avi" << QByteArray("ok") << "SOURCES" << d << "" << 0 << false;
    QTest::newRow("empty clip") << "empty.avi" << QByteArray() << "" << d << "" << 3 << false;
    QTest::newRow("not a video") << "notes.avi" << QByteArray("hello") << "" << d << "" << 3 << false;
    QTest::newRow("tool exits 1") << "a.avi" << QByteArray("exit1") << "" << d << "" << 3 << false;
    QTest::newRow("tool crashes") << "a.avi" << QByteArray("crash") << "" << d << "" << 3 << false;
    QTest::newRow("tool writes nothing") << "a.avi" << QByteArray("empty") << "" << d << "" << 3 << false;
    // The program cannot be started, so the three attempts are reported as failures with no call
    // in the log.
    QTest::newRow("tool missing") << "a.avi" << QByteArray("ok") << "" << d << "/nonexistent/vlconverter" << 0
                                  << false;
}

// One item goes through a conversion, and the row decides which of three ends is expected: a
// video, three failures, or no attempt at all.
void VideoTranscodeTest::hostileInput() {
    QFETCH(QString, name);
    QFETCH(QByteArray, mode);
    QFETCH(QString, fileName);
    QFETCH(QString, digest);
    QFETCH(QString, program);
    QFETCH(int, runs);
    QFETCH(bool, converted);
    // What a shell would have made of the quoted name.
    const QStringList strays{sources_->filePath("stray"), Vl::VAppConfig::OutputDir() + "stray",
                             QDir::current().filePath("stray")};
    QString source = sources_->filePath(name);
    QFile f(source);
    QVERIFY(f.open(QIODevice::WriteOnly));
    if (!mode.isEmpty())
        f.write(mode + "\n");
    f.close();
    if (fileName == "SOURCES")
        source = sources_->path();
    else if (!fileName.isEmpty())
        source = fileName;
    if (!program.isEmpty())
        transcoder_->set_program(program);

    auto* program_node = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program_node);
    Vl::VNode* area = AddArea(program_node, 64, 64);
    AddItem(area, source, digest);
    // Taken after the source and the item are made and right before the request, so a difference
    // at the end comes from the run.
    const QStringList outside_before = QDir(app_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    transcoder_->SetNode(area);
    QSignalSpy finished(transcoder_.get(), &VTranscoder::Finished);
    transcoder_->RequestConversion();
    if (converted) {
        QVERIFY(finished.wait(10000));
        QVERIFY(finished[0][2].toBool());
        QCOMPARE(Calls().value(0).value(0), QFileInfo(source).absoluteFilePath());
    } else if (IsDigest(digest)) {
        // Three tries, a message each time, then the item is given up.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
        for (const QList<QVariant>& end : finished) {
            QVERIFY(!end[2].toBool());
            QVERIFY(!end[3].toString().isEmpty());
        }
        QVERIFY(transcoder_->IsGivenUp(area, 0));
        // The state is also kept on the item, where it can be read without asking the transcoder.
        QCOMPARE(area->GetList("tempList")->items()->at(0)->value("transcodingstate"), QString("failed"));
        // A refused send names the file and why.
        const QString why = transcoder_->WhyNotReady(area);
        QVERIFY2(why.startsWith(QFileInfo(source).fileName() + " cannot be "), qPrintable(why));
        // An item that was given up is not tried again by a mere new request, so the count of ends
        // stays at three.
        transcoder_->RequestConversion();
        QVERIFY(!transcoder_->IsRunning());
        QCOMPARE(finished.size(), 3);
    } else {
        // No digest, no output name: nothing runs.
        QVERIFY(!transcoder_->IsRunning());
        // Not even a failure is reported, as no attempt was begun.
        QCOMPARE(finished.size(), 0);
    }
    QCOMPARE(Calls().size(), runs);
    for (const QString& stray : strays)
        QVERIFY2(!QFile::exists(stray), qPrintable(stray));
    const QStringList outputs = QDir(Vl::VAppConfig::OutputDir()).entryList({"*.mp4", "*.ts"});
    // The complete list is compared, so a leftover .ts or a second video fails the row as well as
    // a missing one.
    QCOMPARE(outputs, converted ? QStringList{digest + "R64_64.mp4"} : QStringList());
    QCOMPARE(area->GetShadowAttribute("already"), converted ? QString("1") : QString("0"));
    // Nothing new beside the output folder and the stand-in's log.
    QStringList outside = QDir(app_.path()).entryList(QDir::AllEntries | QDir::NoDotAndDotDot);
    // Whether the log exists depends on the converter having been called, so it is taken out of
    // both lists.
    outside.removeAll("calls.log");
    QStringList before = outside_before;
    before.removeAll("calls.log");
    QCOMPARE(outside, before);
}

// The converter reports its progress as a percentage in parentheses within other text. The rows
// say which of several counts, which parentheses are passed over, and that -1 means none was
// found.
void VideoTranscodeTest::progressText_data() {
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("percent");
    QTest::newRow("status line") << QByteArray("Pos:   3.7s     97f ( 42%)  0.00fps Trem:   0min") << 42;
    // Status lines overwrite each other with carriage returns, so one read can hold several; the
    // latest, 12, is the one that counts.
    QTest::newRow("last of several") << QByteArray("( 10%)\r( 11%)\r( 12%)\r") << 12;
    QTest::newRow("banner parentheses first") << QByteArray("MEncoder (Debian)\nPos: 1s (7%)") << 7;
    QTest::newRow("no percent") << QByteArray("MEncoder 1.5 (Debian), built with gcc-12 (C)") << -1;
    QTest::newRow("not a number") << QByteArray("(abc%)") << -1;
    // The text may break off within the next status. The open parenthesis at the end must not hide
    // the complete 9 before it.
    QTest::newRow("broken tail") << QByteArray("( 9%) (") << 9;
    QTest::newRow("empty") << QByteArray() << -1;
}

void VideoTranscodeTest::progressText() {
    QFETCH(QByteArray, text);
    QFETCH(int, percent);
    QCOMPARE(VTranscoder::ParseProgress(text), percent);
}

// The converter may be a wrapper that starts the real program: however the
// run ends, what it started goes with it, also when the editor closes
// while it runs.
void VideoTranscodeTest::nothingOfARunOutlivesIt_data() {
    QTest::addColumn<QByteArray>("mode");
    QTest::addColumn<bool>("closed");  // the transcoder goes while the run is on
    QTest::newRow("converter fails") << QByteArray("leave-exit1") << false;
    QTest::newRow("converter crashes") << QByteArray("leave-crash") << false;
    QTest::newRow("editor closes mid-run") << QByteArray("leave-hang") << true;
}

// The fake converter's "leave" modes start a helper process and note its number in a file. The
// test makes the run end in one of several ways and then waits for each noted process to be gone.
void VideoTranscodeTest::nothingOfARunOutlivesIt() {
    QFETCH(QByteArray, mode);
    QFETCH(bool, closed);
    const QString children = log_ + ".children";
    // init() removes the log but not this file beside it, so numbers from the previous row would
    // be read again.
    QFile::remove(children);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen_->AddChild(program);
    Vl::VNode* area = AddArea(program, 64, 64);
    AddItem(area, Source("wrapped.avi", mode), QString(32, 'c'));
    transcoder_->SetNode(area);
    QSignalSpy finished(transcoder_.get(), &VTranscoder::Finished);
    transcoder_->RequestConversion();
    if (closed) {
        // The transcoder may go only after a helper has been noted; closed earlier, the run would
        // have had nothing to leave behind.
        QTRY_VERIFY_WITH_TIMEOUT(QFileInfo(children).size() > 0, 10000);
        transcoder_.reset();
    } else {
        // Three tries, each leaving its helper.
        QTRY_COMPARE_WITH_TIMEOUT(finished.size(), 3, 10000);
    }
    QFile file(children);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QList<QByteArray> pids = file.readAll().split('\n');
    // Splitting "12\n34\n" gives "12", "34" and one empty piece. More empty pieces would mean
    // blank lines, and none would mean that the last number was cut off.
    QCOMPARE(pids.count(QByteArray()), 1);  // the last line's end
    // A failing check returns from the function at once, so the helpers are cleared away by a
    // guard that runs on every way out.
    const auto cleanup = qScopeGuard([&pids] {
        for (const QByteArray& pid : pids)
            VlTest::KillLeftover(pid.toLongLong(), VlTest::SleeperCmdline());
    });
    // A process may need a moment to disappear after it was ended, so each number is polled for up
    // to 5 seconds.
    for (const QByteArray& pid : pids)
        if (!pid.isEmpty())
            QTRY_VERIFY2_WITH_TIMEOUT(!VlTest::ProcessRuns(pid.toLongLong()), pid.constData(), 5000);
}

QTEST_MAIN(VideoTranscodeTest)
#include "tst_videotranscode.moc"
