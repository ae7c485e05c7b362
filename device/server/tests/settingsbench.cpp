// vl-server-settingsbench [--searches N] [--logo-kib K]
// The server on a temporary card, measured from outside:
//  - search-answer latency (p50, p99) while idle, and while a settings
//    session streams frames that are saved in real time (each one rewrites
//    setting.ss and its boot copy);
//  - the server's resident memory while a settings file, a brightness file
//    and a boot logo are uploaded.
// bench/server_settings.sh runs it with full counts; the test suite runs the
// short form to keep it working.
#include <QCoreApplication>
#include <QCommandLineParser>
#include <QElapsedTimer>
#include <QFile>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include "serverkit.h"

using namespace Vl::Wire;

namespace {

QByteArray Request(const SettingsMessage& m) { return ServerKit::frame(m.Encode(), kSubTypeSettings); }

// Reads the server's log so far: a server whose log pipe is full stops.
void Pump(ServerKit& kit) {
    kit.child().process().waitForReadyRead(0);
    kit.output();
}

// Microseconds of each search's round trip.
// One search every 5 ms, so that a phase lasts as long as its count says.
std::vector<double> Searches(ServerKit& kit, int count) {
    const QByteArray ask = ServerKit::bytes(VAskIpAddress().Encode());
    std::vector<double> us;
    QElapsedTimer t;
    for (int i = 0; i < count; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        Pump(kit);
        t.start();
        if (kit.udpExchange(ask, 2000).isEmpty())
            continue;
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    return us;
}

double Percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty())
        return -1;
    return sorted[std::min(sorted.size() - 1, size_t(p * double(sorted.size())))];
}

bool SendFile(ServerKit& kit, int fd, uint32_t command, const QByteArray& data) {
    for (int at = 0; at < data.size(); at += int(kSettingsMaxFileBlock)) {
        if (at % (8 * int(kSettingsMaxFileBlock)) == 0)
            Pump(kit);
        const int n = std::min(data.size() - at, int(kSettingsMaxFileBlock));
        if (!ServerKit::sendAll(
                fd, Request(SettingsMessage::FileBlock(
                        command, reinterpret_cast<const uint8_t*>(data.constData()) + at, size_t(n)))))
            return false;
    }
    if (!ServerKit::sendAll(fd, Request(SettingsMessage::FileEnd(command))))
        return false;
    QByteArray answer;
    for (int waited = 0; answer.isEmpty() && waited < 30; ++waited) {
        Pump(kit);
        answer = ServerKit::recvExact(fd, int(kSettingsFileEndAnswerLength), 1000);
    }
    return answer == ServerKit::bytes(SettingsFileEndAnswer(command, 1).Encode());
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    parser.addHelpOption();
    QCommandLineOption searchesOpt("searches", "searches per phase", "N", "2000");
    QCommandLineOption logoOpt("logo-kib", "boot logo size in KiB", "K", "1800");
    parser.addOptions({searchesOpt, logoOpt});
    parser.process(app);
    const int searches = parser.value(searchesOpt).toInt();
    const int logoKib = parser.value(logoOpt).toInt();

    ServerKit kit;
    SettingFile board;
    for (uint32_t key : kSettingLeadingKeys)
        board.records.push_back({key, key == kKeyScreenSize ? SettingScreenSizeValue(128, 64) : 0u});
    kit.writeCardFile("/home/root/dravo_data/setting.ss", ServerKit::bytes(board.Encode()));
    if (!kit.start()) {
        std::fprintf(stderr, "server did not start\n");
        return 1;
    }
    const qint64 pid = kit.child().process().processId();

    const std::vector<double> idle = Searches(kit, searches);

    // A wizard adjusting the luminance value frame by frame, saved in real
    // time; the display hardware's side is read so the line never backs up.
    const int fd = kit.pcSession(kSubTypeSettings);
    if (fd < 0 || !ServerKit::sendAll(fd, Request(SettingsMessage::Command(kSetRealTimeSaveOn)))) {
        std::fprintf(stderr, "no settings session\n");
        return 1;
    }
    // The hardware's side counts what the server passed on, and the sender
    // keeps only a few frames ahead of it, so the rate is the server's.
    std::atomic<bool> stop{false};
    std::atomic<long> sent{0}, passed{0};
    std::thread streamer([&] {
        for (uint32_t v = 1; !stop; v = v % 1000 + 1) {
            while (!stop && sent - passed > 16)
                std::this_thread::yield();
            if (!ServerKit::sendAll(fd, Request(SettingsMessage::Frame(kKeyLuminance, v))))
                break;
            ++sent;
        }
    });
    std::thread drain([&] {
        long bytes = 0;
        while (!stop) {
            bytes += kit.pty().readAll(20).size();
            passed = bytes / long(kSerialFrameLength);
        }
    });
    QElapsedTimer streamTime;
    streamTime.start();
    const std::vector<double> busy = Searches(kit, searches);
    const double seconds = double(streamTime.elapsed()) / 1000.0;
    const long savedFrames = passed;
    stop = true;
    streamer.join();
    drain.join();

    // Uploads, with the resident set sampled between blocks.
    const long rssBefore = VlTest::procStatusKib(pid, "VmRSS:");
    const int up = kit.pcSession(kSubTypeSettings);
    QByteArray brightness(512 * 1024, 'b');
    QByteArray logo(logoKib * 1024, 'l');
    logo.replace(0, 4, "logo");
    const QByteArray settingFile = ServerKit::bytes(board.Encode());
    bool ok = up >= 0 && ServerKit::sendAll(up, Request(SettingsMessage::Command(kSetUploadStart)));
    ok = ok && ServerKit::sendAll(up, Request(SettingsMessage::UploadPiece(
                                          reinterpret_cast<const uint8_t*>(settingFile.constData()),
                                          size_t(settingFile.size()))));
    ok = ok && ServerKit::sendAll(up, Request(SettingsMessage::Command(kSetSaveUpload)));
    ok = ok && SendFile(kit, up, kSetLuminanceFile, brightness) && SendFile(kit, up, kSetBootLogo, logo);
    const long rssAfter = VlTest::procStatusKib(pid, "VmRSS:");
    const long peak = VlTest::procStatusKib(pid, "VmHWM:");
    const bool logoStored = kit.readCardFile("/boot/disp.bin") == logo;

    std::printf("search answer, idle       p50 %.0f us  p99 %.0f us  (%zu searches)\n", Percentile(idle, 0.5),
                Percentile(idle, 0.99), idle.size());
    std::printf("search answer, streaming  p50 %.0f us  p99 %.0f us  (%zu searches, %.0f saved frames/s)\n",
                Percentile(busy, 0.5), Percentile(busy, 0.99), busy.size(), double(savedFrames) / seconds);
    std::printf(
        "server RSS, uploads       before %.1f MiB  after %.1f MiB  peak %.1f MiB  (logo %d KiB %s)\n",
        double(rssBefore) / 1024, double(rssAfter) / 1024, double(peak) / 1024, logoKib,
        ok && logoStored ? "stored" : "NOT STORED");
    return ok && logoStored && !idle.empty() && !busy.empty() ? 0 : 1;
}
