// The stand-in card as a process of its own, for tests that need it in
// another network namespace or want to watch it from outside.
//
//   vl-fakecard --address A --udp-port P --tcp-port T --root DIR [--id ID]
//               [--name NAME] [--version 1.0.3.10] [--direct]
//               [--subnet IP/MASK] [--broadcast ADDR] [--fault MODE]
// Faults: refuse-login, not-ready, wrong-answer, short-answer, no-answer,
// incomplete, bad-video-answer, vanish (closes after the first data packet),
// stall (stops reading for a second after the first data packet, then
// takes everything without looking).
// Prints "ready" when listening and one line per command it handles.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <cstdio>

#include "standincard.h"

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
    parser.addOptions({address, udpPort, tcpPort, root, id, name, version, direct, subnet, broadcast, fault});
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

    VlTest::StandInCard card(s);
    if (!card.isValid()) {
        fprintf(stderr, "%s\n", qPrintable(card.errorString()));
        return 1;
    }
    card.add({parser.value(id), parser.value(name)});
    QObject::connect(&card, &VlTest::StandInCard::said, [](const QString& line) {
        printf("%s\n", qPrintable(line));
        fflush(stdout);
    });
    printf("ready\n");
    fflush(stdout);
    return app.exec();
}
