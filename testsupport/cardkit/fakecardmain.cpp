// The stand-in card as a process of its own, for tests that need it in
// another network namespace or want to watch it from outside.
//
//   vl-fakecard --address A --udp-port P --tcp-port T --root DIR [--id ID]
//               [--name NAME] [--version 1.0.3.10] [--direct]
//               [--subnet IP/MASK] [--broadcast ADDR] [--fault MODE]
//               [--count N] [--threads T]
// Faults: refuse-login, not-ready, wrong-answer, short-answer, no-answer,
// incomplete, bad-video-answer, vanish (closes after the first data packet),
// stall (stops reading for a second after the first data packet, then
// takes everything without looking).
// With --count N it is N cards, one per address from A on (addresses ending
// in .0 or .255 skipped), their ids counted up from ID's trailing number and
// their files below DIR/<address>; each line then starts with the monotonic
// clock in milliseconds (the same for every process) and the address.
// With --threads T the cards take turns over T threads.
// Prints "ready" when listening and one line per command it handles.
#include <sys/resource.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QRegularExpression>
#include <QThread>
#include <algorithm>
#include <cstdio>
#include <vector>

#include "standincard.h"

namespace {

// ID with n added to its trailing number, as wide as it was.
QString CountedId(const QString& id, int n) {
    const QRegularExpressionMatch m = QRegularExpression(QStringLiteral("(\\d+)$")).match(id);
    if (!m.hasMatch())
        return id + QString::number(n);
    const QString digits = m.captured(1);
    return id.left(m.capturedStart(1)) +
           QStringLiteral("%1").arg(digits.toLongLong() + n, digits.size(), 10, QLatin1Char('0'));
}

// Two descriptors a card and a few per transfer: more than the usual soft
// limit once there are hundreds of cards.
void RaiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "Address to listen on.", "A", "127.0.0.1");
    const QCommandLineOption udpPort("udp-port", "Search port.", "P", "0");
    const QCommandLineOption tcpPort("tcp-port", "Session port.", "T", "0");
    const QCommandLineOption root("root", "Folder the transferred files go to.", "DIR");
    const QCommandLineOption id("id", "Card id.", "ID", "Z8-FAKE-0001");
    const QCommandLineOption name("name", "Card name.", "NAME", "Fake card");
    const QCommandLineOption version("version", "Player version.", "V", "1.0.3.10");
    const QCommandLineOption direct("direct", "Sessions without log-in and session frames.");
    const QCommandLineOption subnet("subnet", "The card's network.", "IP/MASK");
    const QCommandLineOption broadcast("broadcast", "Where answers to outside searches go.", "ADDR",
                                       "255.255.255.255");
    const QCommandLineOption fault("fault", "Misbehave on purpose.", "MODE");
    const QCommandLineOption count("count", "Cards on consecutive addresses.", "N", "1");
    const QCommandLineOption threads("threads", "Threads the cards take turns over.", "T", "1");
    parser.addOptions({address, udpPort, tcpPort, root, id, name, version, direct, subnet, broadcast, fault,
                       count, threads});
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }

    VlTest::StandInCard::Settings s;
    s.address = QHostAddress(parser.value(address));
    s.search_port = quint16(parser.value(udpPort).toUInt());
    s.session_port = quint16(parser.value(tcpPort).toUInt());
    s.root = parser.value(root);
    s.version = parser.value(version);
    s.direct = parser.isSet(direct);
    s.broadcast = QHostAddress(parser.value(broadcast));
    if (parser.isSet(subnet)) {
        const QString v = parser.value(subnet);
        s.subnet_ip = QHostAddress(v.section(QLatin1Char('/'), 0, 0)).toIPv4Address();
        s.subnet_mask = QHostAddress(v.section(QLatin1Char('/'), 1, 1)).toIPv4Address();
    }
    if (parser.isSet(fault) && !VlTest::StandInFaultFromName(parser.value(fault), &s.fault)) {
        fprintf(stderr, "unknown fault %s\n", qPrintable(parser.value(fault)));
        return 2;
    }
    const int n = parser.value(count).toInt();
    if (n < 1) {
        fprintf(stderr, "--count needs a positive number\n");
        return 2;
    }
    const bool many = parser.isSet(count);
    if (many)
        RaiseDescriptorLimit();

    // Cards take turns over the threads, so that neighbours do not share one
    // event loop when a PC sends to several at once.
    const int thread_count = std::max(1, parser.value(threads).toInt());
    std::vector<QObject*> homes;
    for (int t = 0; t < thread_count; ++t) {
        auto* thread = new QThread(&app);
        auto* home = new QObject;
        home->moveToThread(thread);
        thread->start();
        homes.push_back(home);
    }
    quint32 ip = s.address.toIPv4Address();
    for (int k = 0; k < n; ++k, ++ip) {
        while ((ip & 0xFF) == 0 || (ip & 0xFF) == 0xFF)
            ++ip;
        VlTest::StandInCard::Settings own = s;
        QByteArray prefix;
        if (many) {
            own.address = QHostAddress(ip);
            prefix = own.address.toString().toLatin1() + ' ';
            if (!s.root.isEmpty())
                own.root = s.root + QLatin1Char('/') + own.address.toString();
        }
        const VlTest::StandInIdentity identity{
            many ? CountedId(parser.value(id), k) : parser.value(id),
            many ? QStringLiteral("%1 %2").arg(parser.value(name)).arg(k + 1) : parser.value(name)};
        QString error;
        QObject* home = homes[size_t(k % thread_count)];
        // Made in its own thread; it lives as long as the process.
        QMetaObject::invokeMethod(
            home,
            [&] {
                auto* card = new VlTest::StandInCard(own, home);
                if (!card->isValid()) {
                    error = card->errorString();
                    return;
                }
                card->add(identity);
                QObject::connect(card, &VlTest::StandInCard::said, [many, prefix](const QString& line) {
                    QByteArray out;
                    if (many) {
                        QElapsedTimer now;
                        now.start();
                        out = QByteArray::number(now.msecsSinceReference()) + ' ';
                    }
                    out += prefix + line.toUtf8() + '\n';
                    fwrite(out.constData(), 1, size_t(out.size()), stdout);
                    fflush(stdout);
                });
            },
            Qt::BlockingQueuedConnection);
        if (!error.isEmpty()) {
            fprintf(stderr, "%s%s\n", prefix.constData(), qPrintable(error));
            return 1;
        }
    }
    printf("ready\n");
    fflush(stdout);
    return app.exec();
}
