// Program sends to simulated cards: the whole road, the card's refusals and
// failures, stopping and parallel sends.
#include "linktestutil.h"
#include "vfilelockvector.h"
#include "vicom.h"

#include <QCryptographicHash>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <algorithm>

using namespace LinkTest;

namespace {

// What a VICom reported for one send.
struct Outcome {
    // A list, not a single value, so that comparing it with a one-element list also fails when a
    // send reports its result twice.
    QList<int> codes;
    QList<int> progress;
    QStringList texts;
    QStringList faults;
    int completes = 0;
};

// The lambdas write through the plain pointer and stay connected as long as the VICom lives, so
// the Outcome must exist whenever com can still emit. It has to be called before SendFile, or
// early signals are lost.
void Watch(VICom* com, Outcome* out) {
    QObject::connect(com, &VICom::OnSendStatus, [out](VICom*, int code) { out->codes << code; });
    QObject::connect(com, qOverload<VICom*, int>(&VICom::SetProcess),
                     [out](VICom*, int p) { out->progress << p; });
    QObject::connect(com, qOverload<VICom*, QString>(&VICom::SetDisplay),
                     [out](VICom*, QString t) { out->texts << t; });
    QObject::connect(com, &VICom::SendComplete, [out](VICom*) { ++out->completes; });
    QObject::connect(com, &VICom::Fault, [out](VICom*, const QString& f) { out->faults << f; });
}

// Gives contents in which misplaced pieces show. The term i * 7 repeats every 256 bytes, so i >> 9
// adds one more for each 512 bytes: with seed 3, b[0] and b[256] are both 3, but b[512] is 4. The
// whole pattern repeats only after 128 KiB. Different seeds keep the files of one test apart.
QByteArray Pattern(int size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 7 + (i >> 9));
    return b;
}

}  // namespace

// Qt Test calls init before each test and again before each data row, and runs a slot once per row
// of the _data slot that shares its name. A test builds a folder, starts a card that the Search
// can find, then drives a VICom and judges the Outcome together with the card's output and stored
// files.
class TransferTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void sendsFolderWithSubfoldersAndVideo();
    void skipsVideoTheCardHolds();
    void oldCardIsReachedWithoutLogIn();
    void folderUnlikeItsRecord_data();
    void folderUnlikeItsRecord();
    void faults_data();
    void faults();
    void stopEndsOnceWithStopCode();
    void resetWhileRunningReportsNothing();
    void forgottenSendStopsAtExit();
    void sixSendsAtOnce();

private:
    // A send folder with a large file, and a card that stalls what it
    // receives, found by the search.
    bool StartStallingCard(const Search& search, FakeCard* card, const QString& id);
    // Sends the folder to that card until the transfer is stuck in its send.
    bool SendUntilStalled(VICom* com, FakeCard* card, const QString& id);

    // Owns the directory that app_ and folder_ point into. Both paths are void once it is
    // replaced, so init sets all three together.
    std::unique_ptr<QTemporaryDir> tmp_;
    QString app_;
    QString folder_;
};

// The size is what makes the stall visible: a card that stops reading blocks the sender only once
// the buffers between them are full, and a small file would fit into those whole. 16 << 20 is
// 16,777,216 bytes.
bool TransferTest::StartStallingCard(const Search& search, FakeCard* card, const QString& id) {
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/big.bin"), Pattern(16 << 20, 9));
    return card->Start(search, 1, id, tmp_->path() + QStringLiteral("/card"),
                       {QStringLiteral("--fault"), QStringLiteral("stall")});
}

// Needs both waits. The card's "stall" line only says that the card has stopped; the PC may still
// be filling buffers then, and a test that acted at once would not catch the thread inside its
// blocked send. False when either wait runs out.
bool TransferTest::SendUntilStalled(VICom* com, FakeCard* card, const QString& id) {
    com->set_id(id);
    com->SendFile(folder_, QString());
    return card->child.waitForOutput("stall", 20000) && VlTest::waitUntil(TransferBlockedInSend, 10000);
}

void TransferTest::init() {
    // The new directory is made before the old one is deleted, so no test gets the path, or
    // leftover files, of the test before it.
    tmp_.reset(new QTemporaryDir);
    app_ = tmp_->path() + QStringLiteral("/app");
    folder_ = tmp_->path() + QStringLiteral("/send");
    QDir().mkpath(app_ + QStringLiteral("/outputpath"));
    // The environment belongs to the whole process. Without setting it anew, it would still name
    // the directory that the reset above has just removed.
    qputenv("VL_APP_DIR", app_.toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (tmp_->path() + QStringLiteral("/setting.ini")).toLocal8Bit());
}

void TransferTest::sendsFolderWithSubfoldersAndVideo() {
    Search search;
    // The video lies outside the send folder and only the screen file names it. The card must
    // still receive it, directly under its root, as the comparison further down expects.
    WriteFile(app_ + QStringLiteral("/outputpath/clip.mp4"), Pattern(100000, 3));
    WriteScreen(folder_, {{QStringLiteral("clip.mp4")}});
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(20000, 1));
    // 24,581 bytes, three times 8192 and 5 over, so that a short tail has to arrive as well. The
    // path is two levels deep, which makes the card create nested folders.
    WriteFile(folder_ + QStringLiteral("/sub/deeper/a.bin"), Pattern(8192 * 3 + 5, 2));
    WriteFile(folder_ + QStringLiteral("/sub/empty.txt"), QByteArray());

    FakeCard card;
    QVERIFY(card.Start(search, 1, QStringLiteral("Z8-T-1"), tmp_->path() + QStringLiteral("/card")));
    VICom com;
    com.set_id(QStringLiteral("Z8-T-1"));
    Outcome out;
    Watch(&com, &out);
    com.SendFile(folder_, QStringLiteral("/remote"));
    QVERIFY(VlTest::waitUntil([&] { return !out.codes.isEmpty(); }, 20000));
    // The last text follows the result.
    QVERIFY(VlTest::waitUntil([&] { return out.texts.contains(QStringLiteral("transfer thread exit.")); }));
    QCOMPARE(out.codes, QList<int>{10});
    QCOMPARE(out.progress.last(), 100);
    // SendComplete may come more than once and the check allows for it, unlike the result code,
    // which must come exactly once.
    QVERIFY(out.completes >= 1);
    QVERIFY(out.texts.contains(QStringLiteral("send file ok!")));
    QCOMPARE(out.texts.last(), QStringLiteral("transfer thread exit."));
    for (const QString& f : {QStringLiteral("page.png"), QStringLiteral("sub/deeper/a.bin"),
                             QStringLiteral("sub/empty.txt"), QStringLiteral("config.qvx")})
        QCOMPARE(Read(card.root + QLatin1Char('/') + f), Read(folder_ + QLatin1Char('/') + f));
    QCOMPARE(Read(card.root + QStringLiteral("/clip.mp4")),
             Read(app_ + QStringLiteral("/outputpath/clip.mp4")));
    // The card's output comes from another process and can lag behind the result. Reading the log
    // before "closed" has appeared could miss lines that the checks below look for.
    QVERIFY(VlTest::waitUntil([&] { return card.child.output().contains("closed"); }));
    const QByteArray log = card.child.output();
    QVERIFY(log.contains("login"));
    QVERIFY(log.contains("query clip.mp4"));
    QVERIFY(log.contains("cmd 12"));
    com.Reset();
}

void TransferTest::skipsVideoTheCardHolds() {
    Search search;
    WriteFile(app_ + QStringLiteral("/outputpath/held.mp4"), Pattern(50000, 4));
    WriteFile(app_ + QStringLiteral("/outputpath/new.mp4"), Pattern(50000, 5));
    WriteScreen(folder_, {{QStringLiteral("held.mp4")}, {QStringLiteral("new.mp4")}});
    const QString root = tmp_->path() + QStringLiteral("/card");
    // Differs from the PC's 50,000-byte file of that name in both length and contents, so an
    // overwrite would show in the comparison at the end even if the log said nothing of it.
    WriteFile(root + QStringLiteral("/held.mp4"), "the card's own copy");
    FakeCard card;
    QVERIFY(card.Start(search, 1, QStringLiteral("Z8-T-2"), root));
    VICom com;
    com.set_id(QStringLiteral("Z8-T-2"));
    Outcome out;
    Watch(&com, &out);
    com.SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return !out.codes.isEmpty(); }, 20000));
    QCOMPARE(out.codes, QList<int>{10});
    const QByteArray log = card.child.output();
    QVERIFY(log.contains("file new.mp4"));
    QVERIFY(!log.contains("file held.mp4"));
    QCOMPARE(Read(root + QStringLiteral("/held.mp4")), QByteArray("the card's own copy"));
    // The progress stays below 100 until the card confirms.
    QCOMPARE(out.progress.count(100), 1);
}

void TransferTest::oldCardIsReachedWithoutLogIn() {
    Search search;
    WriteScreen(folder_);
    FakeCard card;
    QVERIFY(card.Start(search, 1, QStringLiteral("Z8-T-3"), tmp_->path() + QStringLiteral("/card"),
                       {QStringLiteral("--direct"), QStringLiteral("--version"), QStringLiteral("1.0.3.9")}));
    VICom com;
    com.set_id(QStringLiteral("Z8-T-3"));
    Outcome out;
    Watch(&com, &out);
    com.SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return !out.codes.isEmpty(); }, 20000));
    QCOMPARE(out.codes, QList<int>{10});
    // The result code is 10 with or without a log-in, so only the card's output can tell which way
    // the send went.
    QVERIFY(!card.child.output().contains("login"));
    QCOMPARE(Read(card.root + QStringLiteral("/config.qvx")), Read(folder_ + QStringLiteral("/config.qvx")));
}

// The folder gained a file after its total was recorded, and may name a
// video this PC does not hold: the progress never passes 100, and a file
// missing here is named.
void TransferTest::folderUnlikeItsRecord_data() {
    QTest::addColumn<QString>("video");  // a video the program names, missing here ("" none)
    QTest::addColumn<int>("code");
    QTest::newRow("a file more than recorded") << "" << 10;
    QTest::newRow("a video missing on this PC") << "gone.mp4" << 0;
}

void TransferTest::folderUnlikeItsRecord() {
    QFETCH(QString, video);
    QFETCH(int, code);
    Search search;
    // The recorded total is 100 bytes while added.bin alone has 50,000. A percentage taken as sent
    // over recorded would reach 500 and more, which is what the limit checked below rules out.
    WriteScreen(folder_, video.isEmpty() ? QList<QStringList>{} : QList<QStringList>{{video}},
                QStringLiteral("100"));
    WriteFile(folder_ + QStringLiteral("/added.bin"), Pattern(50000, 3));
    FakeCard card;
    QVERIFY(card.Start(search, 1, QStringLiteral("Z8-T-4"), tmp_->path() + QStringLiteral("/card")));
    VICom com;
    com.set_id(QStringLiteral("Z8-T-4"));
    Outcome out;
    Watch(&com, &out);
    com.SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return !out.codes.isEmpty(); }, 20000));
    QCOMPARE(out.codes, QList<int>{code});
    // A send that fails early may report no progress at all, and max_element on an empty list
    // returns end(), which must not be dereferenced.
    if (!out.progress.isEmpty())
        QVERIFY(*std::max_element(out.progress.begin(), out.progress.end()) <= 100);
    if (video.isEmpty()) {
        QCOMPARE(out.progress.last(), 100);
        QCOMPARE(out.faults, QStringList());
        QCOMPARE(Read(card.root + QStringLiteral("/added.bin")),
                 Read(folder_ + QStringLiteral("/added.bin")));
    } else {
        // The fault text is compared whole, so the path is built in the form the message uses:
        // cleaned first, then with the separators of the platform.
        const QString path = QDir::cleanPath(app_ + QStringLiteral("/outputpath/") + video);
        QCOMPARE(out.faults, QStringList{QStringLiteral("The video %1 that the program names is missing on "
                                                        "this PC.")
                                             .arg(QDir::toNativeSeparators(path))});
    }
}

void TransferTest::faults_data() {
    QTest::addColumn<QStringList>("card");  // extra card options; empty: no card at all
    QTest::addColumn<QString>("video");     // a video of the screen ("" for none)
    // The value 8 is special: faults() turns it into 8 << 20, or 8,388,608 bytes. Every other
    // value is a plain byte count, so no row can ask for a picture of 8 bytes.
    QTest::addColumn<int>("size");          // bytes of the folder's one picture
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("cause");  // the text the send ends with, where it names the cause
    const QStringList none;
    auto fault = [](const char* f) { return QStringList{QStringLiteral("--fault"), QLatin1String(f)}; };
    // A marker for faults(), which then starts no card. An empty list would not do, since the rows
    // with bad video names use one for a card without extra options.
    QTest::newRow("card not in table")
        << QStringList{QStringLiteral("<absent>")} << "" << 10 << 2 << VICom::kCardNotFound;
    QTest::newRow("log-in refused") << fault("refuse-login") << "" << 10 << 3 << "";
    // The port is known only at run time, so the row carries a marker that faults() replaces with
    // a free port. Nothing listens on a free port, hence the refusal.
    QTest::newRow("connection refused twice")
        << QStringList{QStringLiteral("--tcp-port"), QStringLiteral("<other>")} << "" << 10 << 2
        << VICom::kConnectionRefused;
    QTest::newRow("handshake answered wrongly") << fault("wrong-answer") << "" << 10 << 12 << "";
    QTest::newRow("short answer") << fault("short-answer") << "" << 10 << 6 << "";
    QTest::newRow("no answer") << fault("no-answer") << "" << 10 << 6 << "";
    QTest::newRow("not ready") << fault("not-ready") << "" << 10 << 12 << "";
    QTest::newRow("bad video answer") << fault("bad-video-answer") << "v.mp4" << 10 << 12 << "";
    QTest::newRow("incomplete") << fault("incomplete") << "" << 10 << 7 << "";
    QTest::newRow("card vanishes mid-send") << fault("vanish") << "" << 8 << 7 << "";
    // Silent 1.5 s while it stores 512 KiB: beyond the 1 s a card may pause,
    // within the 2 s more its disk may take for them.
    QTest::newRow("card confirms after a slow flush") << fault("slow-flush") << "" << 512 * 1024 << 10 << "";
    QTest::newRow("video name leaves the output folder") << none << "../../etc/passwd" << 10 << 5 << "";
    QTest::newRow("absolute video name") << none << "/etc/passwd" << 10 << 5 << "";
    // 201 letters and ".mp4" make 205 characters. Unlike the two rows above, this video does exist
    // in the output folder, so code 5 comes from the length of its name and not from a missing
    // file.
    QTest::newRow("card name too long") << none << QString(201, QLatin1Char('n')) + ".mp4" << 10 << 5 << "";
}

void TransferTest::faults() {
    QFETCH(QStringList, card);
    QFETCH(QString, video);
    QFETCH(int, size);
    QFETCH(int, code);
    QFETCH(QString, cause);
    Search search;
    // Keeps the rows with a silent card short, and is the 1 s pause that the slow-flush row
    // outlasts with its 1.5 s. It must be set before the send starts.
    VLinkSettings::Get().timeout_ms = 1000;
    // Names that lead out of the output folder get no file: writing one would touch paths outside
    // the test's directory, and the send is expected to refuse them by name.
    if (!video.isEmpty() && !video.contains(QLatin1String("..")) && !video.startsWith(QLatin1Char('/')))
        WriteFile(app_ + QStringLiteral("/outputpath/") + video, "video");
    WriteScreen(folder_, video.isEmpty() ? QList<QStringList>{} : QList<QStringList>{{video}});
    // size is a power of two in MiB for the vanishing card, bytes otherwise.
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(size == 8 ? 8 << 20 : size, 1));
    FakeCard fake;
    if (card != QStringList{QStringLiteral("<absent>")}) {
        // Replaces the marker wherever it occurs in the options and leaves the other rows' options
        // as they are.
        card.replaceInStrings(QStringLiteral("<other>"), QString::number(VlTest::freePort(Address(1))));
        QVERIFY(
            fake.Start(search, 1, QStringLiteral("Z8-F-1"), tmp_->path() + QStringLiteral("/card"), card));
    }
    VICom com;
    com.set_id(QStringLiteral("Z8-F-1"));
    Outcome out;
    Watch(&com, &out);
    com.SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return !out.codes.isEmpty(); }, 20000));
    // The first code does not mean that the transfer is over. Closing texts can follow it, and the
    // next row must not start while this row's thread still runs.
    QVERIFY(WaitSendsEnded());
    QCOMPARE(out.codes, QList<int>{code});
    // value() yields an empty string for index -1, so a send without texts fails the comparison,
    // where last() on an empty list would break the run.
    if (!cause.isEmpty())
        QCOMPARE(out.texts.value(out.texts.size() - 1), cause);
    if (card == QStringList{QStringLiteral("<absent>")})
        QVERIFY(!out.texts.contains(QStringLiteral("init ok!")));
}

void TransferTest::stopEndsOnceWithStopCode() {
    Search search;
    FakeCard card;
    QVERIFY(StartStallingCard(search, &card, QStringLiteral("Z8-S-1")));
    VICom com;
    Outcome out;
    Watch(&com, &out);
    QVERIFY(SendUntilStalled(&com, &card, QStringLiteral("Z8-S-1")));
    // Stops a thread that sits in a blocked send and cannot look at a flag by itself. The card's
    // "closed" shows that the connection really ended; code 11 must then be the only result.
    com.Stop();
    QVERIFY(VlTest::waitUntil([&] { return card.child.output().contains("closed"); }, 10000));
    QVERIFY(WaitSendsEnded());
    QCOMPARE(out.codes, QList<int>{11});
    QVERIFY(out.progress.isEmpty() || out.progress.last() < 100);
    com.Reset();
}

void TransferTest::resetWhileRunningReportsNothing() {
    Search search;
    FakeCard card;
    QVERIFY(StartStallingCard(search, &card, QStringLiteral("Z8-R-1")));
    // Declared outside the block because it must outlive com, whose connected lambdas write to it.
    Outcome out;
    {
        VICom com;
        Watch(&com, &out);
        QVERIFY(SendUntilStalled(&com, &card, QStringLiteral("Z8-R-1")));
        com.Reset();
    }
    // An empty list of codes proves nothing while the thread may still report. Both waits come
    // first, after com is already gone, so that a late result would be caught.
    QVERIFY(VlTest::waitUntil([&] { return card.child.output().contains("closed"); }, 10000));
    QVERIFY(WaitSendsEnded());
    QVERIFY(out.codes.isEmpty());
}

// A send whose owner let go of it without stopping it (a closed send
// dialog's queue does) runs on; the ending editor stops it and waits for
// its thread, which must not outlive the process's statics.
void TransferTest::forgottenSendStopsAtExit() {
    Search search;
    FakeCard card;
    QVERIFY(StartStallingCard(search, &card, QStringLiteral("Z8-F-1")));
    auto* com = new VICom;
    QVERIFY(SendUntilStalled(com, &card, QStringLiteral("Z8-F-1")));
    // Exactly one also shows that no earlier test left a transfer running, which StopAll would
    // otherwise stop too.
    QCOMPARE(VICom::TransferThreads(), 1);

    // StopAll comes before the wait because a stalled transfer would not end by itself within the
    // 10 s. The object is deleted last, when no transfer thread is left to use it.
    VICom::StopAll();
    QVERIFY(VICom::WaitTransfersEnded(10000));
    QVERIFY(VlTest::waitUntil([&] { return card.child.output().contains("closed"); }, 10000));
    delete com;
}

void TransferTest::sixSendsAtOnce() {
    Search search;
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(3 << 20, 6));
    // The lock table is shared by the whole process. The folder is entered before the first send
    // starts, since all six read it at the same time.
    g_file_locks.Init();
    g_file_locks.PushName(folder_);
    FakeCard cards[6];
    std::unique_ptr<VICom> coms[6];
    Outcome outs[6];
    // Each card gets its own address, id and root, so a file that went to the wrong card would
    // show up as missing from the right one.
    for (int i = 0; i < 6; ++i) {
        const QString id = QStringLiteral("Z8-P-%1").arg(i);
        QVERIFY(cards[i].Start(search, 1 + i, id, tmp_->path() + QStringLiteral("/card%1").arg(i)));
        coms[i].reset(new VICom);
        coms[i]->set_id(id);
        Watch(coms[i].get(), &outs[i]);
    }
    // A loop of its own: all cards are up and all signals watched before the first send begins, so
    // the six really overlap.
    for (auto& c : coms)
        c->SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil(
        [&] {
            for (const Outcome& o : outs)
                if (o.codes.isEmpty())
                    return false;
            return true;
        },
        60000));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(outs[i].codes, QList<int>{10});
        QCOMPARE(Read(cards[i].root + QStringLiteral("/page.png")),
                 Read(folder_ + QStringLiteral("/page.png")));
    }
    // The first build counted and recorded the size; the config went out as recorded.
    QVERIFY(ReadAttribute(folder_ + QStringLiteral("/config.qvx"), QStringLiteral("send_file_attr_file_size"))
                .toLongLong() > 0);
    g_file_locks.Init();
}

// The guiless main creates a QCoreApplication, so the tests run without a display. The moc file is
// included because the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(TransferTest)
#include "tst_transfer.moc"
