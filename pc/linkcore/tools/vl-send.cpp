// Sends a program folder to one card and prints progress and the result.
//
//   vl-send [--wait SECONDS] [--add ip:port] [--relay HOST:PORT --relay-user NAME
//           --relay-password-file FILE] ID FOLDER [REMOTE]
// Waits up to --wait seconds (default 10) for the card to appear in the
// device table (found by the search, or announced by the relay server), then
// sends. The result goes on one line: its text ("Send Success!", "Device
// Disconnect: Send Data Fail!", ...), then why it failed where more is known.
// Exit status 0 only on "Send Success!", 1 on any other result, 2 when the
// arguments or the relay log-in are wrong. The last line gives the time from
// the start of the send to its result.
// FOLDER is not changed: what the send adds to it goes with the send only.
#include "remoteservices.h"
#include "vicom.h"
#include "vsearchpools.h"

#include <vnode.h>
#include <vxmldataaccess.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QTimer>
#include <cstdio>
#include <memory>

static bool Known(const QString& id) {
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    bool found = false;
    for (const VDeviceInfo* e : *pools->GetDeviceTable())
        found = found || e->id == id;
    pools->UnLockDeviceTable();
    return found;
}

// The sender records the folder's total size in its screen file, written
// back through the node tree: the user's file would lose its comments and
// layout. It is given a stand-in instead: links to every entry of folder
// (hidden ones too: the host's list of outside files is one) and a screen
// file of its own, written from the user's, which it adds to. A screen
// file that does not read whole is linked as it is: the sender refuses it
// without writing. False, with *error, when the stand-in cannot be made.
static bool StageFolder(const QString& folder, const QString& stage, QString* error) {
    const QString screen = QStringLiteral("config.qvx");
    const QFileInfoList entries =
        QDir(folder).entryInfoList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot);
    for (const QFileInfo& entry : entries) {
        const QString to = stage + QLatin1Char('/') + entry.fileName();
        if (entry.fileName() == screen) {
            Vl::VXmlDataAccess xml;
            std::unique_ptr<Vl::VNode> root(xml.Read(entry.filePath(), nullptr));
            if (root && xml.ReadComplete()) {
                if (xml.Write(root.get(), to))
                    continue;
                *error = QStringLiteral("%1: %2").arg(to, xml.ErrorString());
                return false;
            }
        }
        if (!QFile::link(entry.absoluteFilePath(), to)) {
            *error = QStringLiteral("cannot link %1 to %2").arg(to, entry.absoluteFilePath());
            return false;
        }
    }
    return true;
}

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    // Options come first: a folder name may start with dashes.
    parser.setOptionsAfterPositionalArgumentsMode(QCommandLineParser::ParseAsPositionalArguments);
    const QCommandLineOption wait_option("wait", "How long to wait for the card to be found.", "SECONDS",
                                         "10");
    const QCommandLineOption add_option("add", "Also search this card address (repeatable).", "ip:port");
    const QCommandLineOption relay("relay", "Relay server to reach the card through.", "host:port");
    const QCommandLineOption relay_user("relay-user", "User name at the relay server.", "name");
    const QCommandLineOption relay_password("relay-password-file", "File holding the relay password.",
                                            "file");
    parser.addOptions({wait_option, add_option, relay, relay_user, relay_password});
    const bool parsed = parser.parse(app.arguments());
    const QStringList args = parser.positionalArguments();
    if (!parsed || args.size() < 2 || args.size() > 3) {
        fprintf(stderr,
                "usage: vl-send [--wait SECONDS] [--add ip:port] [--relay HOST:PORT --relay-user NAME "
                "--relay-password-file FILE] ID FOLDER [REMOTE]\n");
        return 2;
    }
    const int wait_s = parser.value(wait_option).toInt();
    VSearchPools* pools = VSearchPools::GetInstance();
    for (const QString& address : parser.values(add_option)) {
        const QStringList ipport = address.split(QLatin1Char(':'));
        pools->AddSpecifyIPAndPort(ipport.value(0), ipport.value(1));
    }
    const QString id = args[0], remote = args.value(2);
    QString folder = args[1];
    QTemporaryDir stage;
    if (QFileInfo(folder).isDir()) {
        QString error;
        if (!stage.isValid() || !StageFolder(folder, stage.path(), &error)) {
            fprintf(stderr, "vl-send: %s\n", qPrintable(stage.isValid() ? error : stage.errorString()));
            return 2;
        }
        folder = stage.path();
    }
    pools->start();
    QString error;
    if (parser.isSet(relay) && !StartRelayClient(parser.value(relay), parser.value(relay_user),
                                                 parser.value(relay_password), &error)) {
        fprintf(stderr, "vl-send: %s\n", qPrintable(error));
        return 2;
    }

    VICom com(8870);
    QElapsedTimer sending;
    com.set_id(id);
    int result = -1;
    QObject::connect(&com, qOverload<VICom*, int>(&VICom::SetProcess), [](VICom*, int p) {
        printf("progress %d%%\n", p);
        fflush(stdout);
    });
    QObject::connect(&com, qOverload<VICom*, QString>(&VICom::SetDisplay), [](VICom*, QString msg) {
        printf("%s\n", qPrintable(msg));
        fflush(stdout);
    });
    QObject::connect(&com, &VICom::OnSendStatus, [&](VICom* c, int code) {
        result = code;
        const char* text = VICom::ResultText(code);
        const QString line = VICom::ResultLine(QString::fromLatin1(text ? text : "Unknown result"),
                                               code == 10 ? QString() : c->Cause());
        printf("%s\n", qPrintable(line));
        printf("send time %.3f s\n", sending.nsecsElapsed() / 1e9);
        fflush(stdout);
        c->Reset();
        QTimer::singleShot(0, &app, &QCoreApplication::quit);
    });

    QElapsedTimer t;
    t.start();
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&] {
        if (Known(id) || t.elapsed() > wait_s * 1000) {
            poll.stop();
            sending.start();
            com.SendFile(folder, remote);
        }
    });
    poll.start(20);
    app.exec();
    if (parser.isSet(relay))
        RemoteServices::Shutdown();
    VSearchPools::Shutdown();
    return result == 10 ? 0 : 1;
}
