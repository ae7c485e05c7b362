// The relay stand-in as a process, for the demo and for tests that run it
// beside real programs.
//
//   vl-relay --port P [--address A] --users FILE [--log FILE] [--delay MS]
//            [--cut-after N]
// The users file has "name md5-of-password-in-hex" lines. On standard input,
// "cut" cuts every card's link now, "cut-after N" the link of the card that
// gets the next N-th tunnel message and "cut-on-data" every card's link once
// the next file block is forwarded. Prints "ready PORT" when listening.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QSocketNotifier>
#include <QTextStream>
#include <cstdio>
#include <unistd.h>

#include "relaystandin.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption address("address", "Address to listen on.", "A", "127.0.0.1");
    const QCommandLineOption port("port", "Port to listen on.", "P", "0");
    const QCommandLineOption users("users", "Users file.", "FILE");
    const QCommandLineOption log("log", "Message log.", "FILE");
    const QCommandLineOption delay("delay", "Delay of every forwarded message.", "MS", "0");
    const QCommandLineOption cutAfter("cut-after", "Cut the card after this many tunnel messages.", "N", "0");
    parser.addOptions({address, port, users, log, delay, cutAfter});
    if (!parser.parse(app.arguments()) || !parser.positionalArguments().isEmpty()) {
        fprintf(stderr, "%s\n", qPrintable(parser.errorText()));
        return 2;
    }
    VlTest::RelayStandIn relay;
    if (parser.isSet(users) && !relay.loadUsers(parser.value(users))) {
        fprintf(stderr, "cannot read %s\n", qPrintable(parser.value(users)));
        return 2;
    }
    relay.setDelay(parser.value(delay).toInt());
    relay.cutCardAfter(parser.value(cutAfter).toInt());
    if (!relay.listen(QHostAddress(parser.value(address)), quint16(parser.value(port).toUInt()))) {
        fprintf(stderr, "%s\n", qPrintable(relay.errorString()));
        return 1;
    }
    QFile logFile;
    if (parser.isSet(log)) {
        logFile.setFileName(parser.value(log));
        if (!logFile.open(QIODevice::WriteOnly | QIODevice::Append | QIODevice::Text)) {
            fprintf(stderr, "cannot write %s\n", qPrintable(parser.value(log)));
            return 2;
        }
    }
    QObject::connect(&relay, &VlTest::RelayStandIn::logged, &app, [&logFile](const QString& line) {
        if (logFile.isOpen()) {
            logFile.write(line.toUtf8() + '\n');
            logFile.flush();
        }
    });
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&relay, &input] {
        char line[64];
        const ssize_t n = read(STDIN_FILENO, line, sizeof line - 1);
        if (n <= 0) {
            input.setEnabled(false);
            return;
        }
        line[n] = 0;
        const QList<QByteArray> words = QByteArray(line).simplified().split(' ');
        if (words.value(0) == "cut")
            relay.cutCards();
        else if (words.value(0) == "cut-on-data")
            relay.cutCardsOnData();
        else if (words.value(0) == "cut-after" && words.size() == 2) {
            relay.cutCardAfter(words[1].toInt());
            printf("cutting after %d\n", words[1].toInt());
            fflush(stdout);
        }
    });
    printf("ready %u\n", relay.port());
    fflush(stdout);
    return app.exec();
}
