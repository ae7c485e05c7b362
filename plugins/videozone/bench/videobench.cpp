// Times the plug-in's conversion of a 4 s clip and of a 60 s 1080p clip
// against mencoder run by hand with the same arguments, and the file
// digest of 1 GiB against md5sum. Prints the ratios; removes its files.
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <memory>

#include "clipfixture.h"
#include "vappconfig.h"
#include "vfilemd5.h"
#include "videomodel.h"
#include "videoprobe.h"
#include "videozone.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranscoder.h"

using namespace Vl::Videozone;

namespace {

// Blocks until the program ends. True only for a normal exit with code 0 within the timeout; its
// output is dropped, its errors are passed on.
bool Run(const QString& program, const QStringList& args, int timeout_ms = 600000) {
    QProcess p;
    p.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    p.setStandardOutputFile(QProcess::nullDevice());
    p.start(program, args);
    return p.waitForFinished(timeout_ms) && p.exitStatus() == QProcess::NormalExit && p.exitCode() == 0;
}

// Takes a copy because it sorts. The list must not be empty; of three values it returns v.at(1).
qint64 Median(QList<qint64> v) {
    std::sort(v.begin(), v.end());
    return v.at(v.size() / 2);
}

// Plug-in conversion time (probe included) and by-hand time, in ms: the
// median of three rounds after one warm-up run, so both find the program
// and the clip in the page cache.
QPair<qint64, qint64> Convert(const QString& clip, int width, int height) {
    Vl::VNode screen(Vl::EN_Screen, 0);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    Videozone plugin;
    Vl::VNode* area = plugin.Create();
    area->SetAttribute("width", width);
    area->SetAttribute("height", height);
    program->AddChild(area);
    Vl::VList::Item* item = area->GetList("tempList")->AddItem();
    item->insert("FileName", clip);
    // The digest is made here, before the clock starts, so this pass over the clip is not timed.
    item->insert("md5Value", VFileMd5().DigestFile(clip));
    const QString mp4 = OutputPath(area, 0);

    const ProbeResult probe = Probe(clip);
    int kbps = probe.kbps;
    // An unknown rate or one above 800 becomes 800, while 500 stays 500.
    if (kbps > 800 || kbps <= 0)
        kbps = 800;
    const ScaledSize scaled =
        ComputeScaledSize(width, height, false, SourceRatio(probe.width, probe.height, width, height));
    const QString out = QDir::temp().filePath("videobench-hand.ts");
    // These must stay equal to the plug-in's own arguments, or the ratio compares two different
    // jobs.
    const QStringList args{clip,
                           "-o",
                           out,
                           "-oac",
                           "mp3lame",
                           "-lameopts",
                           "mode=0:cbr:br=96:q=6",
                           "-srate",
                           "44100",
                           "-ofps",
                           "20",
                           "-ovc",
                           "lavc",
                           "-lavcopts",
                           "vcodec=mpeg4:vbitrate=" + QString::number(kbps),
                           "-vf",
                           "scale=" + scaled.scale + ",rotate=1"};
    Run("mencoder", args);

    QList<qint64> ours, hand;
    QElapsedTimer clock;
    for (int round = 0; round < 3; ++round) {
        // Removed each round, so a finished file from the round before cannot stand in for a
        // conversion.
        QFile::remove(mp4);
        VTranscoder transcoder;
        transcoder.set_program("mencoder");
        transcoder.SetNode(area);
        // The spy is attached before the request, so that no signal is missed.
        QSignalSpy finished(&transcoder, &VTranscoder::Finished);
        clock.start();
        transcoder.RequestConversion();
        finished.wait(600000);
        ours << clock.elapsed();
        // The third signal argument tells success. A failure or timeout gives -1 for both times.
        if (finished.isEmpty() || !finished[0][2].toBool())
            return {-1, -1};
        clock.restart();
        Run("mencoder", args);
        hand << clock.elapsed();
    }
    QFile::remove(out);
    return {Median(ours), Median(hand)};
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QTemporaryDir dir;
    // Set before the first use of VAppConfig here, so that output goes to the temporary folder.
    qputenv("VL_APP_DIR", dir.path().toUtf8());
    QDir().mkpath(Vl::VAppConfig::OutputDir());

    struct Case {
        const char* name;
        QString size;
        int seconds;
    };
    for (const Case& c : {Case{"4 s 640x360", "640x360", 4}, Case{"60 s 1920x1080", "1920x1080", 60}}) {
        const QString clip = dir.filePath(QString("clip%1.avi").arg(c.seconds));
        if (!VideoTest::MakeClip(clip, c.seconds, c.size)) {
            fprintf(stderr, "cannot make the %s clip (ffmpeg)\n", c.name);
            return 1;
        }
        const auto t = Convert(clip, 320, 160);
        // The ratio is plug-in time over by-hand time: 1050 ms against 1000 ms gives 1.05, and
        // lower is better.
        printf("conversion %-16s plug-in %6lld ms, by hand %6lld ms, ratio %.3f (goal <= 1.05)\n", c.name,
               static_cast<long long>(t.first), static_cast<long long>(t.second), double(t.first) / t.second);
    }

    const QString big = dir.filePath("big.bin");
    {
        // The inner scope closes the file, which flushes its last bytes before md5sum reads it.
        QFile f(big);
        if (!f.open(QIODevice::WriteOnly))
            return 1;
        QByteArray block(1 << 20, '\0');
        // The unsigned product wraps and its top byte is kept, giving varied content: i = 1 yields
        // 158, i = 2 yields 60.
        for (int i = 0; i < block.size(); ++i)
            block[i] = char((i * 2654435761u) >> 24);
        // 1024 blocks of 1 MiB make 1 GiB. Each round overwrites one more byte, and earlier
        // changes stay in the block.
        for (int i = 0; i < 1024; ++i) {
            block[i] = char(i);  // every MiB a little different
            f.write(block);
        }
    }
    // This untimed run loads the file into the cache, so neither timed pass pays for the disk.
    Run("md5sum", {big});  // both read from the page cache
    QElapsedTimer clock;
    clock.start();
    Run("md5sum", {big});
    const qint64 system = clock.elapsed();
    clock.restart();
    const QString digest = VFileMd5().DigestFile(big);
    const qint64 ours = clock.elapsed();
    QFile::remove(big);
    // Here the ratio is turned round, md5sum's time over ours: 2000 ms against 4000 ms gives 0.5,
    // and higher is better.
    printf("digest 1 GiB: VFileMd5 %lld ms, md5sum %lld ms, speed ratio %.3f (goal >= 0.5) %s\n",
           static_cast<long long>(ours), static_cast<long long>(system), double(system) / ours,
           qPrintable(digest));
    return 0;
}
