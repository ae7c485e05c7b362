// vleditor: the LED program editor, or with --batch its non-interactive send.
#include <QApplication>
#include <QCommandLineParser>
#include <QDir>

#include "batchsend.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "remoteservices.h"
#include "stopsignals.h"
#include "vicom.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vdevicedirectory.h"

namespace {

// How long an ending editor waits for stopped sends to let go of the card.
constexpr int kTransfersEndMs = 5000;

QString DefaultPluginDir() {
    const QString env = qEnvironmentVariable("VL_PC_PLUGIN_DIR");
    return env.isEmpty() ? QCoreApplication::applicationDirPath() + QStringLiteral("/../plugins/pc") : env;
}

}  // namespace

int main(int argc, char** argv) {
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("LED program editor"));
    parser.addHelpOption();
    const QCommandLineOption batch("batch",
                                   "Send without a window: generate, send, print each card's result.");
    const QCommandLineOption project("project", "Screen file to open (repeatable).", "file");
    const QCommandLineOption output("output",
                                    "Application folder: work files and outputpath/ (send folders).", "dir");
    const QCommandLineOption cards("cards", "Card ids to send to, comma-separated, or \"all\" found.", "ids",
                                   "all");
    const QCommandLineOption search("search-ms", "How long to search for cards.", "ms", "3000");
    const QCommandLineOption timeout("timeout-ms", "Give up the send after this time.", "ms", "300000");
    const QCommandLineOption plugins("plugins", "Plug-in folder.", "dir");
    const QCommandLineOption broadcast("broadcast", "Search broadcast address.", "address");
    const QCommandLineOption adapters("adapters", "Search only from these addresses (ip/mask,...).", "list");
    const QCommandLineOption search_port("search-port", "Local UDP port of the search.", "port");
    const QCommandLineOption card_port("card-port", "UDP port the cards answer searches on.", "port");
    const QCommandLineOption session_port("session-port", "TCP session port of the cards.", "port");
    const QCommandLineOption search_address(
        "search-address", "Also search this card address (ip:port, repeatable).", "address");
    const QCommandLineOption relay("relay", "Relay server to reach cards through.", "host:port");
    const QCommandLineOption relay_user("relay-user", "User name at the relay server.", "name");
    const QCommandLineOption relay_password("relay-password-file", "File holding the relay password.",
                                            "file");
    parser.addOptions({batch, project, output, cards, search, timeout, plugins, broadcast, adapters,
                       search_port, card_port, session_port, search_address, relay, relay_user,
                       relay_password});
    parser.addPositionalArgument("files", "Screen files to open.", "[files...]");

    // The script mode needs no display, which has to be known before the
    // application starts; errors are reported once it runs.
    QStringList arguments;
    for (int i = 0; i < argc; ++i)
        arguments << QString::fromLocal8Bit(argv[i]);
    parser.parse(arguments);
    if (parser.isSet(batch) && !qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // The process's one device directory, handed to the window, the batch
    // send and their dialogs. Made ahead of the application, it outlives the
    // settings links' worker thread, which ends with the application.
    VDeviceDirectory directory;
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("vleditor"));
    parser.process(app);
    VStopSignals::Install();

    // The device link reads its settings from the environment.
    const QList<QPair<QCommandLineOption, const char*>> link_settings{
        {output, "VL_APP_DIR"},           {broadcast, "VL_LINK_BROADCAST"},
        {adapters, "VL_LINK_ADAPTERS"},   {search_port, "VL_LINK_SEARCH_PORT"},
        {card_port, "VL_LINK_CARD_PORT"}, {session_port, "VL_LINK_SESSION_PORT"}};
    for (const auto& setting : link_settings)
        if (parser.isSet(setting.first))
            qputenv(setting.second, parser.value(setting.first).toLocal8Bit());
    if (parser.isSet(output))
        QDir().mkpath(parser.value(output));

    // The relay client fills the same device table as the search; it logs
    // in with the options given, else with the stored automatic log-in.
    QObject::connect(RemoteServices::GetInstance(), &RemoteServices::ConnectBack,
                     [](RemoteServices::ErrorCode code) {
                         fprintf(stderr, "%s\n", qUtf8Printable(RelayStatusText(code)));
                     });
    if (parser.isSet(relay)) {
        QString error;
        if (!StartRelayClient(parser.value(relay), parser.value(relay_user), parser.value(relay_password),
                              &error)) {
            fprintf(stderr, "vleditor: %s\n", qUtf8Printable(error));
            return 2;
        }
    } else {
        StartRelayFromSettings();
    }

    const QString plugin_dir = parser.isSet(plugins) ? parser.value(plugins) : DefaultPluginDir();
    const QStringList files = parser.values(project) + parser.positionalArguments();
    int status;
    if (parser.isSet(batch)) {
        VBatchOptions options;
        options.projects = files;
        if (parser.value(cards) != QLatin1String("all"))
            options.card_ids = parser.value(cards).split(QLatin1Char(','), Qt::SkipEmptyParts);
        options.search_ms = parser.value(search).toInt();
        options.timeout_ms = parser.value(timeout).toInt();
        options.plugin_dir = plugin_dir;
        options.search_addresses = parser.values(search_address);
        // No one is there to answer a dialog: plug-ins' messages go to the
        // error output and every question is answered with its default.
        Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request& request) {
            if (request.kind == Vl::VDialogs::Request::kMessage)
                qWarning("%s: %s", qUtf8Printable(request.title), qUtf8Printable(request.text));
            return Vl::VDialogs::Answer();
        });
        for (const QString& fault : Vl::VAppConfig::FolderFaults())
            fprintf(stderr, "warning: the editor cannot write to %s\n", qUtf8Printable(fault));
        Vl::VAppConfig::KeepWriteRecord();
        status = VBatchSend(options, &directory).Run();
    } else {
        VPluginRegistry registry(&directory);
        registry.Load(plugin_dir);
        for (const QString& error : registry.errors())
            qWarning("%s", qUtf8Printable(error));
        AddSearchAddresses(&directory, parser.values(search_address));
        directory.Start();
        VMainWindow window(&registry, &directory);
        for (const QString& file : files)
            if (!VStopSignals::Received())
                window.OpenFile(file);
        // A stop that came while a box of the start was open ended its loop:
        // the main loop would begin anew and never end.
        if (VStopSignals::Received()) {
            status = VStopSignals::ExitStatus();
        } else {
            window.show();
            status = app.exec();
        }
    }
    // Sends still going as the editor ends (its window closed or stopped
    // with the send dialog open, a batch that timed out) are stopped, and
    // their threads end before the statics those read go.
    VICom::StopAll();
    if (!VICom::WaitTransfersEnded(kTransfersEndMs))
        qWarning("%d transfer(s) still running at exit", VICom::TransferThreads());
    RemoteServices::Shutdown();
    directory.Stop();
    return VStopSignals::Received() ? VStopSignals::ExitStatus() : status;
}
