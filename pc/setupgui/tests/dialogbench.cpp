// vl-setupgui-bench logo [--cards N] [--width W] [--height H]
// vl-setupgui-bench refresh [--entries N]
//
// logo: the boot-logo dialog sets one picture on N control servers (temporary
// cards on loopback, screens W x H) through the settings links, which all
// run on the links' one worker thread; then the same files go to N socat
// sinks over raw TCP from one thread. Prints both times and their ratio;
// exit status 0 when every card and sink holds the exact file.
//
// refresh: N cards in the device table, each with its own row and UDP
// channel in the network-information dialog, a card on loopback answering
// every status query. Prints the time until the table is built and until
// every row has its answer, and the datagrams per second.
//
// bench/setupgui_dialogs.sh runs the full counts; the test suite runs a
// short form to keep this working.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

#include "setfixedip.h"
#include "tcplinktestutil.h"
#include "vappconfig.h"
#include "vbootlogo.h"
#include "vbootlogofile.h"
#include "vdevicedirectory.h"

using LinkTest::Address;

namespace {

template <typename W>
W* Find(QWidget* parent, const char* name) {
    return parent->findChild<W*>(QLatin1String(name));
}

QString CardId(int i) { return QStringLiteral("Z6-%1").arg(i + 1, 10, 10, QLatin1Char('0')); }

// Raw TCP: one socat per card writes what arrives into a file; one thread
// sends every file at once and waits until every sink has ended.
double RawSeconds(const QList<QByteArray>& files, const QString& folder, bool* same) {
    std::vector<std::unique_ptr<QProcess>> sinks;
    std::vector<quint16> ports;
    for (int i = 0; i < files.size(); ++i) {
        const QHostAddress at = Address(1 + i);
        const quint16 port = VlTest::freePort(at);
        auto sink = std::make_unique<QProcess>();
        sink->start("socat",
                    {"-u", QStringLiteral("TCP-LISTEN:%1,bind=%2,reuseaddr").arg(port).arg(at.toString()),
                     QStringLiteral("OPEN:%1/raw%2.bin,creat,trunc").arg(folder).arg(i)});
        if (!sink->waitForStarted(5000))
            return -1;
        sinks.push_back(std::move(sink));
        ports.push_back(port);
    }
    std::vector<std::unique_ptr<QTcpSocket>> sockets;
    for (int i = 0; i < files.size(); ++i) {
        // The listener is up once a connection goes through.
        std::unique_ptr<QTcpSocket> s;
        const bool up = VlTest::waitUntil([&] {
            s = std::make_unique<QTcpSocket>();
            s->bind(Address(0));
            s->connectToHost(Address(1 + i), ports[size_t(i)]);
            return s->waitForConnected(1000);
        });
        if (!up)
            return -1;
        sockets.push_back(std::move(s));
    }
    QElapsedTimer t;
    t.start();
    for (int i = 0; i < files.size(); ++i)
        sockets[size_t(i)]->write(files[i]);
    VlTest::waitUntil(
        [&] {
            for (auto& s : sockets)
                if (s->bytesToWrite() > 0)
                    return false;
            return true;
        },
        60000);
    for (auto& s : sockets)
        s->disconnectFromHost();
    for (auto& sink : sinks)
        sink->waitForFinished(60000);
    const double seconds = t.nsecsElapsed() / 1e9;
    for (int i = 0; i < files.size(); ++i) {
        QFile f(QStringLiteral("%1/raw%2.bin").arg(folder).arg(i));
        *same = *same && f.open(QIODevice::ReadOnly) && f.readAll() == files[i];
    }
    return seconds;
}

int Logo(int cards, int width, int height) {
    const QHostAddress pc = Address(0);
    const quint16 tcp = VlTest::freePort(Address(1)), udp = VlTest::freePort(Address(1));
    std::vector<std::unique_ptr<LinkTest::LoopbackCard>> servers;
    for (int i = 0; i < cards; ++i) {
        servers.emplace_back(
            new LinkTest::LoopbackCard(CardId(i), QSize(width, height), Address(1 + i), pc, tcp, udp));
        if (!servers.back()->start()) {
            fprintf(stderr, "card %d did not start\n", i);
            return 1;
        }
    }
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = udp;
    s.session_port = tcp;
    for (auto& card : servers)
        if (!card->Hear(pc)) {
            fprintf(stderr, "a card did not answer the search\n");
            return 1;
        }

    QImage picture(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            picture.setPixel(x, y, qRgba(x * 255 / width, y * 255 / height, (x ^ y) & 255, 255));
    QTemporaryDir work;
    const QString path = work.filePath("logo.png");
    picture.save(path);

    // The dialog's own share: the picture scaled and written once per card.
    QElapsedTimer making;
    making.start();
    for (int i = 0; i < cards; ++i) {
        QFile f(work.filePath(QStringLiteral("made%1.bin").arg(i)));
        if (!f.open(QIODevice::WriteOnly) || f.write(Vl::BootLogoFile(QImage(path), width, height)) < 0)
            return 1;
    }
    const double making_seconds = making.nsecsElapsed() / 1e9;

    VDeviceDirectory directory;
    auto* dialog = new Vl::VBootLogo(&directory, nullptr, nullptr);
    dialog->show();
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "tableView")->model());
    VlTest::waitUntil([&] { return model->rowCount() == cards; });
    Find<QLineEdit>(dialog, "BootLogoPath")->setText(path);
    Find<QPushButton>(dialog, "SelectAll")->click();
    auto* set = Find<QPushButton>(dialog, "Set");
    QElapsedTimer t;
    t.start();
    set->click();
    const bool done = VlTest::waitUntil([&] { return set->isEnabled(); }, 120000);
    const double link_seconds = t.nsecsElapsed() / 1e9;

    bool same = done;
    QList<QByteArray> files;
    const QByteArray expected = Vl::BootLogoFile(picture, width, height);
    for (auto& card : servers) {
        files << expected;
        same = same && card->file("/boot/disp.bin") == expected;
    }
    delete dialog;
    LinkTest::CloseDialogsAndLinks();
    const double raw_seconds = RawSeconds(files, work.path(), &same);
    if (raw_seconds < 0) {
        fprintf(stderr, "raw TCP sinks did not come up\n");
        return 1;
    }
    const double mib = double(expected.size()) * cards / (1024.0 * 1024.0);
    printf("boot logo %d x %d (%d bytes) on %d cards, arrived identical: %s\n", width, height,
           int(expected.size()), cards, same ? "yes" : "NO");
    printf("dialog and settings links: %.3f s, %.1f MiB/s (making the %d files alone: %.3f s)\n",
           link_seconds, mib / link_seconds, cards, making_seconds);
    printf("raw TCP, one thread:       %.3f s, %.1f MiB/s\n", raw_seconds, mib / raw_seconds);
    printf("ratio (links / raw):       %.2f\n", link_seconds / raw_seconds);
    VSearchPools::Shutdown();
    return same ? 0 : 1;
}

// Answers every status query (33 bytes) with "DHCP on, no custom port";
// counts the datagrams it took and sent.
class StatusCard {
public:
    explicit StatusCard(const QHostAddress& at) {
        fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_in a{};
        a.sin_family = AF_INET;
        a.sin_addr.s_addr = htonl(at.toIPv4Address());
        bind(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
        socklen_t len = sizeof a;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&a), &len);
        port_ = ntohs(a.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~StatusCard() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    quint16 port() const { return port_; }
    int datagrams() const { return datagrams_; }

private:
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0)
                continue;
            uint8_t buf[64];
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(fd_, buf, sizeof buf, 0, reinterpret_cast<sockaddr*>(&from), &len);
            if (n != ssize_t(Vl::Wire::kDeviceStatusRequestLength))
                continue;
            Vl::Wire::VGetDeviceStatus query;
            Vl::Wire::VProtocolHeader header;
            Vl::Wire::VGetDeviceStatus::Decode(buf, size_t(n), &query);
            Vl::Wire::VProtocolHeader::Decode(buf, size_t(n), &header);
            Vl::Wire::VDeviceStatus answer;
            answer.status = 1;
            std::memcpy(answer.id, query.id, sizeof answer.id);
            const std::vector<uint8_t> out = answer.Encode(header);
            sendto(fd_, out.data(), out.size(), 0, reinterpret_cast<sockaddr*>(&from), len);
            datagrams_ += 2;
        }
    }

    int fd_ = -1;
    quint16 port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> datagrams_{0};
    std::thread thread_;
};

int Refresh(int entries) {
    const QHostAddress pc = Address(0), card = Address(1);
    StatusCard responder(card);
    VLinkSettings& s = VLinkSettings::Get();
    s.broadcast = card.toString();
    s.card_port = responder.port();
    for (int i = 0; i < entries; ++i)
        LinkTest::AddCard(CardId(i), pc, card, responder.port(), Vl::FixedIPVersion);

    QElapsedTimer t;
    t.start();
    VDeviceDirectory directory;
    auto* dialog = new Vl::SetFixedIP(&directory, nullptr);
    dialog->show();
    QAbstractItemModel* model = Find<QTableView>(dialog, "tableView")->model();
    VlTest::waitUntil([&] { return model->rowCount() == entries; }, 60000);
    const double table_seconds = t.nsecsElapsed() / 1e9;
    auto answered = [&] {
        int n = 0;
        auto* table = Find<QTableView>(dialog, "tableView");
        for (int row = 0; row < model->rowCount(); ++row)
            if (auto* status = qobject_cast<QLabel*>(table->indexWidget(model->index(row, 8))))
                n += status->text() == QStringLiteral("Get DHCP information success!");
        return n;
    };
    const bool all = VlTest::waitUntil([&] { return answered() == entries; }, 60000);
    const double answer_seconds = t.nsecsElapsed() / 1e9;
    const int datagrams = responder.datagrams();
    printf("%d cards: table built in %.3f s, every row answered in %.3f s (%s)\n", entries, table_seconds,
           answer_seconds, all ? "all" : "NOT ALL");
    // The queries go out as the rows are made; the rate counts from the
    // dialog's start and, apart, over the time after the table was built.
    printf("datagrams (queries and answers): %d, %.0f per second overall, %.0f per second after the table\n",
           datagrams, datagrams / answer_seconds, datagrams / std::max(answer_seconds - table_seconds, 1e-3));
    delete dialog;
    VSearchPools::Shutdown();
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication app(argc, argv);
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toLocal8Bit());
    QCommandLineParser parser;
    const QCommandLineOption cards("cards", "Cards for the logo.", "N", "6");
    const QCommandLineOption width("width", "Screen width.", "W", "896");
    const QCommandLineOption height("height", "Screen height.", "H", "512");
    const QCommandLineOption entries("entries", "Cards in the table for the refresh.", "N", "500");
    parser.addOptions({cards, width, height, entries});
    parser.addPositionalArgument("what", "logo or refresh");
    parser.process(app);
    const QString what = parser.positionalArguments().value(0);
    if (what == "logo")
        return Logo(parser.value(cards).toInt(), parser.value(width).toInt(), parser.value(height).toInt());
    if (what == "refresh")
        return Refresh(parser.value(entries).toInt());
    parser.showHelp(2);
}
