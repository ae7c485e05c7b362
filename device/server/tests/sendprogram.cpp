// Sends a program folder to a running server, the way the PC does it:
//   vl-server-sendprogram ADDRESS PORT FOLDER
// Exit status 0 when the card confirmed the transfer.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <QCoreApplication>
#include <cstdio>

#include "serverkit.h"

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    if (argc != 4) {
        fprintf(stderr, "usage: vl-server-sendprogram ADDRESS PORT FOLDER\n");
        return 2;
    }
    int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(quint16(atoi(argv[2])));
    if (inet_pton(AF_INET, argv[1], &to.sin_addr) != 1 ||
        ::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0) {
        perror("connect");
        return 1;
    }
    auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeTransfer);
    if (!ServerKit::sendAll(fd, QByteArray(reinterpret_cast<const char*>(login.data()), 8)) ||
        ServerKit::recvExact(fd, 8).mid(4, 1) != QByteArray(1, 1)) {
        fprintf(stderr, "log-in refused\n");
        return 1;
    }
    QStringList skipped;
    const bool ok = ProgramSender(fd).sendFolder(QString::fromLocal8Bit(argv[3]), &skipped);
    close(fd);
    printf("%s (%d videos already on the card)\n", ok ? "Send Success!" : "Send failed", int(skipped.size()));
    return ok ? 0 : 1;
}
