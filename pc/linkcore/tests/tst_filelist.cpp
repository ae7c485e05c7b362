// The file list of a send folder and the per-folder locks.
#include "linktestutil.h"
#include "vfilelockvector.h"
#include "vprotocolsession.h"
#include "vsendfolder.h"

#include <QMutex>
#include <QTemporaryDir>
#include <QThread>

using namespace LinkTest;

// QtTest calls init() before each test function and before each data row, so no test sees the
// files of another. WriteScreen() fills folder_, and the videos belong in the outputpath folder
// below app_.
class FileListTest : public QObject {
    Q_OBJECT
private slots:
    void init();
    void listsVideosThenFoldersBreadthFirst_data();
    void listsVideosThenFoldersBreadthFirst();
    void recordedTotal_data();
    void recordedTotal();
    void countTooLargeIsRecordedAsFailure();
    void shownSizeIsSentTotal();
    void refusesVideoNamesOutsideTheOutputFolder_data();
    void refusesVideoNamesOutsideTheOutputFolder();
    void stripsTheFolderPrefixOnce();
    void unusableFolder_data();
    void unusableFolder();
    void lockRegistry();
    void lockOutlivesInitAndStaysWithItsOwner();

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString app_;
    QString folder_;
};

// Replacing tmp_ removes the previous directory with all it held. folder_ is only named here, not
// created: the "no folder" row of unusableFolder() depends on that, and the other tests get the
// folder from WriteScreen() or make it themselves.
void FileListTest::init() {
    tmp_.reset(new QTemporaryDir);
    app_ = tmp_->path() + QStringLiteral("/app/");
    folder_ = tmp_->path() + QStringLiteral("/send");
    QDir().mkpath(app_ + QStringLiteral("outputpath"));
    // The library finds its application folder through this variable, so it has to be set before
    // WriteScreen() or BuildSendFileList() asks for the output folder.
    qputenv("VL_APP_DIR", app_.toLocal8Bit());
}

void FileListTest::listsVideosThenFoldersBreadthFirst_data() {
    // The enum travels as an int, which needs no metatype declaration; the test casts it back.
    QTest::addColumn<int>("where");
    QTest::newRow("videos in the host's record") << int(VideoNames::kRecord);
    QTest::newRow("videos named only by the screen's areas") << int(VideoNames::kProgram);
    QTest::newRow("videos in both") << int(VideoNames::kBoth);
}

void FileListTest::listsVideosThenFoldersBreadthFirst() {
    QFETCH(int, where);
    // v1.mp4 is named first and again last, with an empty name in between. The list expected below
    // has v1.mp4 once, after v2.mp4, and nothing for the empty name.
    WriteScreen(folder_,
                {{QStringLiteral("v1.mp4"), QString(), QStringLiteral("v2.mp4")}, {QStringLiteral("v1.mp4")}},
                QString(), VideoNames(where));
    // Only v1.mp4 is created. v2.mp4 is expected in the list all the same, so being listed does
    // not depend on the file being there.
    WriteFile(app_ + QStringLiteral("outputpath/v1.mp4"), QByteArray(10, 'a'));
    for (const char* f : {"a.png", "b.txt", "c.png", ".hidden", "sub/x.png", "sub/deeper/y.bin", "abc/z.png"})
        WriteFile(folder_ + QLatin1Char('/') + QLatin1String(f), "x");
    SendFileList files;
    VideoNameTable videos;
    qint64 total = 0;
    QVERIFY(BuildSendFileList(folder_, &files, &videos, &total));
    // The same file, whichever way its path was written.
    for (QString& f : files)
        f = QDir::cleanPath(f);
    const QString out = QDir::cleanPath(app_ + QStringLiteral("/outputpath")) + QLatin1Char('/');
    // Videos carry their full path, files of the send folder a path that starts at that folder.
    // Within a folder the order descends by suffix and then by name (txt, qvx, c.png, a.png), sub
    // comes before abc, and a deeper level follows only after the whole level above it. ".hidden"
    // must not appear.
    QCOMPARE(files, (QStringList{out + "v2.mp4", out + "v1.mp4", "/b.txt", "/config.qvx", "/c.png", "/a.png",
                                 "/sub/x.png", "/abc/z.png", "/sub/deeper/y.bin"}));
    // The table maps a video's path to its bare name, and the two mentions of v1.mp4 share one
    // entry.
    QCOMPARE(videos.size(), 2);
    for (auto it = videos.cbegin(); it != videos.cend(); ++it)
        QCOMPARE(it.value(), QFileInfo(it.key()).fileName());
}

void FileListTest::recordedTotal_data() {
    QTest::addColumn<QString>("mark");
    QTest::addColumn<bool>("counted");
    QTest::newRow("none") << QString() << true;
    // A recorded 0 is treated like a missing total and counted afresh.
    QTest::newRow("zero") << QStringLiteral("0") << true;
    QTest::newRow("recorded") << QStringLiteral("12345") << false;
    // 3000000000 is above 2147483647, so a total passed through a signed 32-bit integer would come
    // back negative.
    QTest::newRow("above 2^31") << QStringLiteral("3000000000") << false;
}

void FileListTest::recordedTotal() {
    QFETCH(QString, mark);
    QFETCH(bool, counted);
    WriteScreen(folder_, {}, mark);
    WriteFile(folder_ + QStringLiteral("/a.bin"), QByteArray(1000, 'a'));
    // Has to be measured before the build, which writes the counted total into config.qvx and so
    // changes its size.
    const qint64 config_size = QFileInfo(folder_ + QStringLiteral("/config.qvx")).size();
    SendFileList files;
    VideoNameTable videos;
    // An impossible start value, so that a build that never sets the total is noticed.
    qint64 total = -5;
    QVERIFY(BuildSendFileList(folder_, &files, &videos, &total));
    const QString recorded =
        ReadAttribute(folder_ + QStringLiteral("/config.qvx"), "send_file_attr_file_size");
    if (counted) {
        // The screen file counts at its size before the total went into it.
        QCOMPARE(total, 1000 + config_size);
        QCOMPARE(recorded, QString::number(total));
    } else {
        // A recorded total wins over the real sizes: the folder does not hold 12345 bytes, yet
        // that number is returned and stays in the file.
        QCOMPARE(total, mark.toLongLong());
        QCOMPARE(recorded, mark);
    }
}

// Each file has 3 * 2^30 = 3221225472 bytes, which still fits an unsigned 32-bit number; the two
// together make 6442450944, which does not. The build must fail and leave "-1" as the recorded
// total.
void FileListTest::countTooLargeIsRecordedAsFailure() {
    WriteScreen(folder_);
    for (const char* f : {"/big1", "/big2"}) {
        QFile big(folder_ + QLatin1String(f));
        QVERIFY(big.open(QIODevice::WriteOnly));
        QVERIFY(big.resize(qint64(3) << 30));  // sparse
    }
    SendFileList files;
    VideoNameTable videos;
    qint64 total = 0;
    QVERIFY(!BuildSendFileList(folder_, &files, &videos, &total));
    QCOMPARE(ReadAttribute(folder_ + QStringLiteral("/config.qvx"), "send_file_attr_file_size"),
             QStringLiteral("-1"));
    files.clear();
    // The second build finds the "-1" of the first one and must fail again instead of taking it
    // for a recorded total.
    QVERIFY(!BuildSendFileList(folder_, &files, &videos, &total));
}

void FileListTest::shownSizeIsSentTotal() {
    // A video named twice goes out once and a missing one not at all: the
    // size the dialogs show is the total the card is told.
    WriteScreen(folder_,
                {{QStringLiteral("v1.mp4"), QStringLiteral("missing.mp4")}, {QStringLiteral("v1.mp4")}});
    WriteFile(app_ + QStringLiteral("outputpath/v1.mp4"), QByteArray(1000, 'v'));
    WriteFile(folder_ + QStringLiteral("/sub/a.png"), QByteArray(300, 'p'));
    const qint64 config_size = QFileInfo(folder_ + QStringLiteral("/config.qvx")).size();
    // Asked before the build, while the screen file still has the size measured above; the build
    // then has to arrive at the same sum by its own count.
    const quint64 shown = SendFolderSize(folder_);
    QCOMPARE(shown, quint64(1000 + 300 + config_size));
    SendFileList files;
    VideoNameTable videos;
    qint64 total = 0;
    QVERIFY(BuildSendFileList(folder_, &files, &videos, &total));
    QCOMPARE(quint64(total), shown);
    // The folder does hold the 300 bytes of a.png, but without a config.qvx it is no send folder
    // and its size is 0.
    QCOMPARE(SendFolderSize(folder_ + QStringLiteral("/sub")), quint64(0));  // no screen file
}

void FileListTest::refusesVideoNamesOutsideTheOutputFolder_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("parent") << QStringLiteral("../secret.mp4");
    // The first ".." only cancels "a"; the second one leaves the output folder.
    QTest::newRow("inner parent") << QStringLiteral("a/../../secret.mp4");
    // On Linux a backslash is an ordinary character in a file name, so this name is refused only
    // if backslashes are treated as separators too.
    QTest::newRow("backslash parent") << QStringLiteral("a\\..\\..\\secret.mp4");
    QTest::newRow("absolute") << QStringLiteral("/etc/passwd");
    QTest::newRow("drive") << QStringLiteral("C:/secret.mp4");
}

void FileListTest::refusesVideoNamesOutsideTheOutputFolder() {
    QFETCH(QString, name);
    // Each source is tried alone, so a refusal can be traced to the one place that names the
    // video. One bad name fails the whole build; it is not merely skipped.
    for (const VideoNames where : {VideoNames::kRecord, VideoNames::kProgram}) {
        WriteScreen(folder_, {{name}}, QString(), where);
        SendFileList files;
        VideoNameTable videos;
        qint64 total = 0;
        QVERIFY(!BuildSendFileList(folder_, &files, &videos, &total));
    }
}

void FileListTest::stripsTheFolderPrefixOnce() {
    WriteScreen(folder_);
    // A folder inside the send folder that repeats the send folder's path.
    const QString nested = folder_ + folder_ + QStringLiteral("/f.txt");
    WriteFile(nested, "x");
    SendFileList files;
    VideoNameTable videos;
    qint64 total = 0;
    QVERIFY(BuildSendFileList(folder_, &files, &videos, &total));
    QVERIFY2(files.contains(folder_ + QStringLiteral("/f.txt")), qPrintable(files.join(QLatin1Char(' '))));
}

void FileListTest::unusableFolder_data() {
    QTest::addColumn<QString>("config");  // content of config.qvx; "<none>": no folder at all
    QTest::newRow("no folder") << QStringLiteral("<none>");
    QTest::newRow("no screen file") << QString();
    // Well-formed XML without the expected node, unlike the next row, which breaks off inside a
    // tag.
    QTest::newRow("not a node file") << QStringLiteral("<html/>");
    QTest::newRow("screen file cut off")
        << QStringLiteral("<Node Level=\"1\" Type=\"0\"><Attribute Name=\"width\">64</Attribute><Node Lev");
}

void FileListTest::unusableFolder() {
    QFETCH(QString, config);
    if (config != QLatin1String("<none>")) {
        QDir().mkpath(folder_);
        if (!config.isEmpty())
            WriteFile(folder_ + QStringLiteral("/config.qvx"), config.toUtf8());
    }
    SendFileList files;
    VideoNameTable videos;
    qint64 total = 9;
    QVERIFY(!BuildSendFileList(folder_, &files, &videos, &total));
    // A failed build must leave a screen file it could not read byte for byte as it was. The rows
    // without such a file have nothing to compare.
    if (!config.isEmpty() && config != QLatin1String("<none>")) {
        QFile kept(folder_ + QStringLiteral("/config.qvx"));
        QVERIFY(kept.open(QIODevice::ReadOnly));
        QCOMPARE(QString::fromUtf8(kept.readAll()), config);
    }
}

void FileListTest::lockRegistry() {
    VFileLockVector locks;
    QVERIFY(!locks.GetLocker(QStringLiteral("/a")));
    QVERIFY(locks.PushName(QStringLiteral("/a")));
    const VFileLockRef first = locks.GetLocker(QStringLiteral("/a"));
    QVERIFY(first);
    // A name is registered once; a second push reports false and keeps the existing lock.
    QVERIFY(!locks.PushName(QStringLiteral("/a")));
    QCOMPARE(locks.GetLocker(QStringLiteral("/a")), first);
    VFileLockVector copy = locks;  // shares the registry
    QCOMPARE(copy.GetLocker(QStringLiteral("/a")), first);
    locks.Init();
    // Init() on one copy empties the registry for both.
    QVERIFY(!copy.GetLocker(QStringLiteral("/a")));
    QVERIFY(locks.PushName(QStringLiteral("/a")));
    // first still keeps the old lock alive, so the new one cannot have landed at the same address
    // and the comparison is meaningful.
    QVERIFY(locks.GetLocker(QStringLiteral("/a")) != first);
    // Unlocking a lock nobody holds leaves it free.
    VFileLockVector::Unlock(first);
    QVERIFY(VFileLockVector::TryLock(first));
    VFileLockVector::Unlock(first);
    QVERIFY(!VFileLockVector::TryLock(nullptr));
}

void FileListTest::lockOutlivesInitAndStaysWithItsOwner() {
    VFileLockVector locks;
    locks.PushName(QStringLiteral("/f"));
    VFileLockRef held = locks.GetLocker(QStringLiteral("/f"));
    // Watches the lock without keeping it alive, which shows when the last owner lets go.
    std::weak_ptr<VFileLock> watch = held;
    VFileLockVector::Lock(held);
    locks.Init();
    QVERIFY(!watch.expired());
    // Another thread can neither take nor release it.
    bool took = true;
    // took starts as true, so the check fails if the thread never ran. wait() comes before took is
    // read, so the two threads do not touch it at the same time.
    QThread* other = QThread::create([&] {
        VFileLockVector::Unlock(held);
        took = VFileLockVector::TryLock(held);
    });
    other->start();
    other->wait();
    delete other;
    // Covers both calls: had the foreign Unlock() released the lock, the TryLock() after it would
    // have succeeded.
    QVERIFY(!took);
    VFileLockVector::Unlock(held);
    QVERIFY(VFileLockVector::TryLock(held));
    VFileLockVector::Unlock(held);
    held.reset();
    // Init() gave up the registry's reference earlier, so held was the last one.
    QVERIFY(watch.expired());
}

// Runs on a QCoreApplication, so no display is needed. The moc file is included afterwards because
// the Q_OBJECT class is defined in this source file.
QTEST_GUILESS_MAIN(FileListTest)
#include "tst_filelist.moc"
