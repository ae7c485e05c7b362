// The editor's non-interactive send, run as the program: exit status and the
// result line of each card, against simulated cards on loopback.
#include <QDir>
#include <QPointer>
#include <QProcess>
#include <QTemporaryDir>
#include <QUdpSocket>
#include <QtTest>

#include <memory>

#include "batchsend.h"
#include "pluginregistry.h"
#include "project.h"
#include "standincard.h"
#include "vlist.h"
#include "vdevicedirectory.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

class TstBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void send_data();
    void send();
    void failureNamesItsCause_data();
    void failureNamesItsCause();
    void sizeNoCardShows_data();
    void sizeNoCardShows();
    void heldSearchPortIsNamed_data();
    void heldSearchPortIsNamed();
    void areaWithoutItsPluginIsNotSent();
    void sampleSendSyncsNoOutputFile();
    void bindingFreesTheListItReplaces();

private:
    // The status stays -1 when the editor does not end in time or crashes, so it can match none of
    // the expected 0, 1 or 2. The report joins the standard output with the last 2000 characters
    // of the error output and serves as the failure message.
    struct Run {
        int status = -1;
        QString out, err, report;
    };
    // vleditor --batch against the stand-in listening on the given ports,
    // searching from search_port (a free one when 0).
    // app: the editor's folder (a new one when empty).
    Run RunBatch(const QString& project, const QString& cards, quint16 card_port, quint16 session_port,
                 const QProcessEnvironment& env = QProcessEnvironment::systemEnvironment(),
                 quint16 search_port = 0, const QString& app = QString());

    // A stand-in of its own beside the shared one: its address, new ports.
    VlTest::StandInCard::Settings OwnPorts() const {
        VlTest::StandInCard::Settings settings;
        settings.address = address_;
        settings.search_port = VlTest::freePort(address_);
        settings.session_port = VlTest::freePort(address_);
        // RunBatch gives the editor the same address for --broadcast, so both sides agree on where
        // the search goes.
        settings.broadcast = address_;
        return settings;
    }

    QTemporaryDir dir_;
    QHostAddress address_;
    // Passed to the editor as --card-port and --session-port by the tests that use the shared
    // cards.
    quint16 card_port_ = 0, session_port_ = 0;
    std::unique_ptr<VlTest::StandInCard> cards_;
};

void TstBatch::initTestCase() {
    // The address comes first because the free ports are looked for on it.
    address_ = VlTest::uniqueLoopbackAddress();
    card_port_ = VlTest::freePort(address_);
    session_port_ = VlTest::freePort(address_);
    cards_.reset(new VlTest::StandInCard(address_, card_port_, session_port_));
    QVERIFY(cards_->isValid());
    // The id and the name come back in the result lines, as in "Lobby Z8SIM0001 (left): Send
    // Success!", so the rows of send_data depend on these values.
    cards_->add({"Z8SIM0001", "left", 128, 64, 0});
    cards_->add({"Z8SIM0002", "right", 128, 64, 0});

    // A screen with one text area; its document sits beside the screen file.
    Vl::VNode screen(Vl::EN_Screen, 0);
    // This one tree is changed step by step and written four times, as lobby, other-model, sensor
    // and picture. Each file holds the tree as it stands at that moment, so moving an edit across
    // a Write changes what a later test sends.
    screen.SetAttribute("name", "Lobby");
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 64);
    screen.SetAttribute("DeviceModel", "Z8");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    text->SetAttribute("Width", 128);
    text->SetAttribute("Height", 64);
    // The path is absolute because RunBatch sets no working directory for the editor. The document
    // itself is written below, which is early enough as it is read only when an editor runs.
    text->SetAttribute("FileName", dir_.path() + "/hello.html");
    text->SetList("EffectsList", new Vl::VList("EffectsList"));
    program->AddChild(text);
    QFile html(dir_.path() + "/hello.html");
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<p style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\">Hello</p>");
    html.close();
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/lobby.qvx"));
    // Only the model differs from lobby.qvx, so the refusal expected in the other-model row can
    // come from nothing else.
    screen.SetAttribute("DeviceModel", "G8");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/other-model.qvx"));
    // Beside the text, an area the card has no plug-in for.
    screen.SetAttribute("DeviceModel", "Z8");
    // The program and area names make up the path "Lobby / Main / Temp" in the warning that
    // send_data expects.
    program->SetAttribute("name", "Main");
    auto* sensor = new Vl::VNode(Vl::EN_Area, 4);
    sensor->SetAttribute("name", "Temp");
    program->AddChild(sensor);
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/sensor.qvx"));
    // In place of the sensor, a picture area whose file is no picture.
    program->RemoveChild(sensor);
    // RemoveChild takes the node out of the tree, which leaves the test to free it.
    delete sensor;
    auto* picture = new Vl::VNode(Vl::EN_Area, 1);
    picture->SetAttribute("name", "Photo");
    picture->SetAttribute("Width", 32);
    picture->SetAttribute("Height", 32);
    auto* pictures = new Vl::VList("EffectsList");
    pictures->AddItem()->insert("FileName", dir_.path() + "/broken.png");
    picture->SetList("EffectsList", pictures);
    program->AddChild(picture);
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/picture.qvx"));
    // The file exists and can be opened, but its bytes are no image: the editor meets a picture it
    // cannot decode, not a missing one.
    QFile not_picture(dir_.path() + "/broken.png");
    QVERIFY(not_picture.open(QIODevice::WriteOnly));
    not_picture.write("not a picture");
    not_picture.close();
    // A project an earlier release saved, beside the same document.
    QVERIFY(QFile::copy(VL_TEST_DATA_DIR "/data/earlier-release.qvx", dir_.path() + "/earlier-release.qvx"));
    QFile broken(dir_.path() + "/broken.qvx");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // The element is never closed, so the XML cannot be parsed. The file is flushed and closed
    // when the QFile goes out of scope at the end of this method, before an editor reads it.
    broken.write("<Node Level=\"1\"");
}

// The lines of a row must each appear whole on the standard output, but other lines may stand
// beside them. An empty "told" skips the check of the error output.
void TstBatch::send_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("cards");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::addColumn<QString>("told");  // begins a line of the error output
    QTest::newRow("every-card-found")
        << "lobby.qvx"
        << "all" << 0
        << QStringList{"Lobby Z8SIM0001 (left): Send Success!", "Lobby Z8SIM0002 (right): Send Success!"}
        << QString();
    QTest::newRow("given-card") << "lobby.qvx"
                                << "Z8SIM0002" << 0 << QStringList{"Lobby Z8SIM0002 (right): Send Success!"}
                                << QString();
    // One missing card makes the status 1 but does not hold back the send to the card that was
    // found.
    QTest::newRow("card-not-found") << "lobby.qvx"
                                    << "Z8SIM0001,Z8NOPE0001" << 1
                                    << QStringList{"Z8NOPE0001: not found",
                                                   "Lobby Z8SIM0001 (left): Send Success!"}
                                    << QString();
    QTest::newRow("other-model")
        << "other-model.qvx"
        << "Z8SIM0001" << 1
        << QStringList{"Lobby Z8SIM0001 (left): Screen Models and Device Models do not Match!"} << QString();
    // Told on the output, and sent all the same.
    QTest::newRow("unshown-area") << "sensor.qvx"
                                  << "Z8SIM0001" << 0
                                  << QStringList{
                                         "warning: Lobby / Main / Temp: temperature and humidity areas show "
                                         "nothing on the sign: their card plug-ins and sensors are outside "
                                         "this system",
                                         "Lobby Z8SIM0001 (left): Send Success!"}
                                  << QString();
    // What the area says while its pictures are made is printed, as no one
    // is there to close a box.
    QTest::newRow("unreadable-picture")
        << "picture.qvx"
        << "Z8SIM0001" << 0 << QStringList{"Lobby Z8SIM0001 (left): Send Success!"}
        << "Warning: The picture area \"Photo\" is sent without these pictures";
    QTest::newRow("earlier-release") << "earlier-release.qvx"
                                     << "Z8SIM0001" << 0
                                     << QStringList{"Lobby Z8SIM0001 (left): Send Success!"} << QString();
    // Status 2 sets a project that cannot be opened apart from status 1, where the project was
    // read but a send did not succeed.
    QTest::newRow("broken-project") << "broken.qvx"
                                    << "all" << 2 << QStringList() << QString();
}

// The sample's screen file holds an empty card list, which a send to the
// cards found replaces: the list read from the file goes with it.
void TstBatch::bindingFreesTheListItReplaces() {
    QString error;
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    std::unique_ptr<Vl::VNode> screen(
        VProjectFile::Open(QStringLiteral(VL_SOURCE_DIR "/samples/demo/demo.qvx"), plugins, &error));
    QVERIFY2(screen, qPrintable(error));
    // A QPointer turns null when its object is destroyed. That is how the check after BindScreens
    // tells a freed list from one that was only taken out of the screen and leaked.
    QPointer<Vl::VList> read = screen->GetList("communication");
    QVERIFY(read && read->items()->isEmpty());
    // The found card is made up here, so no search, network or editor process is involved.
    BindScreens({screen.get()}, {{"Z6SIM0001", "sample", "127.0.0.2", "", "255.0.0.0", ""}});
    QVERIFY(read.isNull());
    const Vl::VList* bound = screen->GetList("communication");
    QVERIFY(bound && bound->items()->size() == 1);
    QCOMPARE(bound->items()->first()->value("id"), QStringLiteral("Z6SIM0001"));
}

TstBatch::Run TstBatch::RunBatch(const QString& project, const QString& cards, quint16 card_port,
                                 quint16 session_port, const QProcessEnvironment& env, quint16 search_port,
                                 const QString& app_dir) {
    // Removed again when this method returns. A test that needs the output of one run in the next
    // must pass a folder of its own as app_dir.
    QTemporaryDir app;
    QProcess editor;
    editor.setProcessEnvironment(env);
    // Result lines are looked for on the standard output and some warnings on the error output, so
    // the two must not be merged.
    editor.setProcessChannelMode(QProcess::SeparateChannels);
    editor.start(VlTest::binary("vleditor"),
                 {"--batch",
                  "--project",
                  dir_.path() + "/" + project,
                  "--output",
                  app_dir.isEmpty() ? app.path() : app_dir,
                  "--cards",
                  cards,
                  "--search-ms",
                  "3000",
                  "--timeout-ms",
                  "20000",
                  "--adapters",
                  address_.toString() + "/255.0.0.0",
                  "--broadcast",
                  address_.toString(),
                  "--search-port",
                  QString::number(search_port ? search_port : VlTest::freePort(address_)),
                  "--card-port",
                  QString::number(card_port),
                  "--session-port",
                  QString::number(session_port)});
    // The cards answer from this process: keep its event loop running.
    Run run;
    if (!VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 40000))
        return run;
    run.out = editor.readAllStandardOutput();
    run.err = editor.readAllStandardError();
    run.report = run.out + "\n" + run.err.right(2000);
    // exitCode means something only after a normal exit, so a crash keeps the -1.
    if (editor.exitStatus() == QProcess::NormalExit)
        run.status = editor.exitCode();
    return run;
}

void TstBatch::send() {
    QFETCH(QString, project);
    QFETCH(QString, cards);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QFETCH(QString, told);
    const Run run = RunBatch(project, cards, card_port_, session_port_);
    QVERIFY2(run.status == status, qPrintable(run.report));
    // Splitting first makes this a comparison of whole lines: a result line with extra text before
    // or after it does not count.
    for (const QString& line : lines)
        QVERIFY2(run.out.split('\n').contains(line), qPrintable(run.report));
    if (!told.isEmpty()) {
        // The expected text is escaped because it is meant literally, and anchored because it only
        // begins the line. The check below wants exactly one such line, so a warning printed twice
        // fails.
        const QStringList said =
            run.err.split('\n').filter(QRegularExpression("^" + QRegularExpression::escape(told)));
        QVERIFY2(said.size() == 1, qPrintable(run.report));
        // The picture's path is fixed here because unreadable-picture is the only row with a
        // "told" text. Another row with one would need its own path.
        QVERIFY2(run.err.contains(dir_.path() + "/broken.png"), qPrintable(run.report));
    }
}

// A card that fails the send: its one line gives the result's own text,
// then why, once.
void TstBatch::failureNamesItsCause_data() {
    // The fault travels as an int, which QTest can store without registering the enum, and is cast
    // back in the test.
    QTest::addColumn<int>("fault");
    QTest::addColumn<QString>("result");  // the result's own text
    QTest::addColumn<QString>("why");     // said after it
    // The "1 s" in this text comes from the VL_LINK_TIMEOUT_MS of 1000 that the test sets; change
    // the two together.
    QTest::newRow("takes the connection, then says nothing")
        << int(VlTest::StandInFault::NoAnswer) << "Device Disconnect: Recv Data Fail!"
        << "No answer from the card within 1 s.";
    QTest::newRow("refuses the program")
        << int(VlTest::StandInFault::Incomplete) << "Device Disconnect: Send Data Fail!"
        << "The card did not take the program (it cannot show its screen file, or could not put it in "
           "place) and keeps the one it had; its log says why, and /var/log/last_refusal keeps the last such "
           "reason.";
}

void TstBatch::failureNamesItsCause() {
    QFETCH(int, fault);
    QFETCH(QString, result);
    QFETCH(QString, why);
    VlTest::StandInCard::Settings settings = OwnPorts();
    settings.fault = VlTest::StandInFault(fault);
    VlTest::StandInCard failing(settings);
    QVERIFY2(failing.isValid(), qPrintable(failing.errorString()));
    failing.add({"Z8FAIL0001", "failing", 128, 64, 0});
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_LINK_TIMEOUT_MS", "1000");
    const Run run = RunBatch("lobby.qvx", "Z8FAIL0001", settings.search_port, settings.session_port, env);
    QVERIFY2(run.status == 1, qPrintable(run.report));
    // For the first row the whole line reads "Lobby Z8FAIL0001 (failing): Device Disconnect: Recv
    // Data Fail! No answer from the card within 1 s."
    QVERIFY2(run.out.split('\n').contains("Lobby Z8FAIL0001 (failing): " + result + ' ' + why),
             qPrintable(run.report));
    // Counted over the whole output, so the cause repeated on another line fails as well.
    QVERIFY2(run.out.count(why) == 1, qPrintable(run.report));
}

// A screen file edited to a size its model's cards cannot show is not
// opened, and nothing is sent: the error names the file and the value.
void TstBatch::sizeNoCardShows_data() {
    // Sizes are strings so that a row can write a value that is no number, such as "wide", into
    // the file.
    QTest::addColumn<QString>("model");
    QTest::addColumn<QString>("width");
    QTest::addColumn<QString>("height");
    QTest::addColumn<QString>("told");
    QTest::newRow("width -5") << "Z8"
                              << "-5"
                              << "64"
                              << "width -5 is not allowed; a Z8 drives screens 8 to 896 pixels wide";
    QTest::newRow("height above the model's") << "Z6"
                                              << "128"
                                              << "200"
                                              << "height 200 is not allowed; a Z6 drives screens 8 to 128 "
                                                 "pixels high";
    // 640 * 128 is 81920, above the 49152 allowed, and the message is expected to name the
    // product, not one of the sides.
    QTest::newRow("more pixels than the model drives")
        << "G8"
        << "640"
        << "128"
        << "640 * 128 is not allowed; a G8 drives up to 49152 pixels in all";
    QTest::newRow("no number") << "Z8"
                               << "128"
                               << "wide"
                               << "height \"wide\" is not a number";
}

void TstBatch::sizeNoCardShows() {
    QFETCH(QString, model);
    QFETCH(QString, width);
    QFETCH(QString, height);
    QFETCH(QString, told);
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Lobby");
    screen.SetAttribute("width", width);
    screen.SetAttribute("height", height);
    screen.SetAttribute("DeviceModel", model);
    screen.AddChild(new Vl::VNode(Vl::EN_Program, 0));
    // Each row overwrites the same file, which works because the rows run one after another.
    const QString file = dir_.path() + "/edited.qvx";
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, file));
    // With "all", both shared cards could be reached if the file were opened, which gives the
    // check for no "Send Success!" its meaning.
    const Run run = RunBatch("edited.qvx", "all", card_port_, session_port_);
    QVERIFY2(run.status == 2, qPrintable(run.report));
    // The error line starts with the full path, just as RunBatch passed it to --project.
    QVERIFY2(run.err.split('\n').contains(file + ": " + told), qPrintable(run.report));
    QVERIFY2(!run.out.contains("Send Success!"), qPrintable(run.report));
}

void TstBatch::heldSearchPortIsNamed_data() {
    QTest::addColumn<QString>("cards");
    QTest::addColumn<QString>("line");  // before the cause
    // A named card gets a line with its id; with "all" there is no id to name, so the general line
    // carries the cause.
    QTest::newRow("given card") << "Z8SIM0001"
                                << "Z8SIM0001: not found";
    QTest::newRow("every card") << "all"
                                << "no card found";
}

// Another program holds the search port, as an editor window open beside
// does: nothing can be found, and the line says why.
void TstBatch::heldSearchPortIsNamed() {
    QFETCH(QString, cards);
    QFETCH(QString, line);
    const quint16 port = VlTest::freePort(address_);
    // The socket must stay in scope until RunBatch returns, as its destructor would release the
    // port in the middle of the search.
    QUdpSocket window;
    QVERIFY(window.bind(address_, port));
    // The port is passed explicitly because RunBatch would otherwise pick a free one, and the
    // clash would never happen.
    const Run run = RunBatch("lobby.qvx", cards, card_port_, session_port_,
                             QProcessEnvironment::systemEnvironment(), port);
    QVERIFY2(run.status == 1, qPrintable(run.report));
    const QString cause = QStringLiteral(
                              ": the search port %1 of %2 is held by another program (for example an "
                              "open editor window)")
                              .arg(port)
                              .arg(address_.toString());
    QVERIFY2(run.out.split('\n').contains(line + cause), qPrintable(run.report));
}

// The editor's clock plug-in replaced by one built against the interface
// before this one: it is refused, and a screen with a clock goes to no
// card, the line naming the file refused on this PC, not a card's lack.
void TstBatch::areaWithoutItsPluginIsNotSent() {
    QTemporaryDir folder;
    const QDir build(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    // The current clock plug-in has to be left out: QFile::copy does not overwrite, so the older
    // one could not be copied to that name afterwards.
    for (const QString& name : build.entryList(QDir::Files))
        if (name != "libclockzone.so")
            QVERIFY(QFile::copy(build.filePath(name), folder.filePath(name)));
    QVERIFY(QFile::copy(VL_OLD_CLOCK_PLUGIN, folder.filePath("libclockzone.so")));
    Vl::VNode screen(Vl::EN_Screen, 0);
    for (const auto& key : QList<QPair<const char*, const char*>>{
             {"name", "Lobby"}, {"width", "128"}, {"height", "64"}, {"DeviceModel", "Z8"}})
        screen.SetAttribute(key.first, key.second);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen.AddChild(program);
    // The 3 is the area type that the expected message names in "no plug-in for areas of type 3".
    auto* clock = new Vl::VNode(Vl::EN_Area, 3);
    for (const auto& key : QList<QPair<const char*, const char*>>{
             {"name", "Clock"}, {"x", "0"}, {"y", "0"}, {"width", "64"}, {"height", "64"}})
        clock->SetAttribute(key.first, key.second);
    program->AddChild(clock);
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/clock.qvx"));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // Only the child's environment is changed; this process keeps the plug-in folder of the build.
    env.insert("VL_PC_PLUGIN_DIR", folder.path());
    const Run run = RunBatch("clock.qvx", "Z8SIM0001", card_port_, session_port_, env);
    QVERIFY2(run.status == 1, qPrintable(run.report));
    QVERIFY2(!run.out.contains("Send Success!"), qPrintable(run.report));
    QVERIFY2(
        run.err.contains(folder.filePath("libclockzone.so") + ": built for PC plug-in interface version "),
        qPrintable(run.report));
    // The text stops before the version number, and the patterns below leave what follows open, so
    // a new interface version does not break the test.
    const QString missing =
        "Lobby / Main / Clock: this PC has no plug-in for areas of type 3 (libclockzone.so: built for PC "
        "plug-in interface version ";
    QVERIFY2(!run.out.split('\n')
                  .filter(QRegularExpression("^warning: " + QRegularExpression::escape(missing) +
                                             ".*, so the screen is not sent$"))
                  .isEmpty(),
             qPrintable(run.report));
    // Said once, on the card's line.
    const QStringList not_sent = run.out.split('\n').filter("Screen Lobby is not sent");
    // The filter finds this text anywhere in a line, so the size check also catches a second
    // mention outside the card's own line.
    QVERIFY2(not_sent.size() == 1 &&
                 not_sent[0].contains(QRegularExpression("^Lobby Z8SIM0001 \\(left\\): Screen Lobby is not "
                                                         "sent: " +
                                                         QRegularExpression::escape(missing))),
             qPrintable(run.report));
}

// The sample project sent again, as a batch send repeats it: its clock's
// glyph set, which the file does not number, is the one the first send
// left, and nothing of the output folder is synced (the send folder is
// made anew for each send).
void TstBatch::sampleSendSyncsNoOutputFile() {
    const VlTest::StandInCard::Settings settings = OwnPorts();
    VlTest::StandInCard card(settings);
    QVERIFY2(card.isValid(), qPrintable(card.errorString()));
    card.add({"Z6SIM0001", "sample", 192, 64, 0});
    // The sample is sent from a copy, which keeps the runs away from the source folder.
    const QString sample = dir_.path() + "/sample";
    QDir().mkpath(sample);
    for (const QString& file : QDir(QStringLiteral(VL_SOURCE_DIR "/samples/demo")).entryList(QDir::Files))
        QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/samples/demo/") + file, sample + "/" + file));
    // Both runs share this folder. With a new one, the second send would find nothing left by the
    // first and would have to make the glyph set again.
    QTemporaryDir app;
    // This run fills the output folder and is not logged, so the log holds the second send alone.
    const Run first = RunBatch("sample/demo.qvx", "Z6SIM0001", settings.search_port, settings.session_port,
                               QProcessEnvironment::systemEnvironment(), 0, app.path());
    QVERIFY2(first.status == 0, qPrintable(first.report));

    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QString log = app.filePath("sync.log");
    // The library is preloaded into the editor and writes to the file named by VL_FSYNC_LOG, which
    // is read once the run has ended.
    env.insert("LD_PRELOAD", qEnvironmentVariable("VL_LIB_DIR") + "/libvlfsynclog.so");
    env.insert("VL_FSYNC_LOG", log);
    const Run again = RunBatch("sample/demo.qvx", "Z6SIM0001", settings.search_port, settings.session_port,
                               env, 0, app.path());
    QVERIFY2(again.status == 0, qPrintable(again.report));
    QFile file(log);
    QVERIFY(file.open(QIODevice::ReadOnly));
    int syncs = 0;
    bool logged = false;  // the library was loaded into the editor
    QStringList output_synced;
    // The closing slash keeps out a neighbouring folder whose name merely begins with
    // "outputpath".
    const QString output = QDir(app.path()).canonicalPath() + "/outputpath/";
    for (const QByteArray& line : file.readAll().split('\n')) {
        // Fields are separated by tabs, the third giving the kind of entry and the fourth a path.
        // Shorter lines, such as the empty piece after the last line break, are passed over.
        const QList<QByteArray> f = line.split('\t');
        logged = logged || (f.size() >= 4 && f[2] == "exe" && f[3].endsWith("/vleditor"));
        if (f.size() < 4 || (f[2] != "fsync" && f[2] != "sync"))
            continue;
        ++syncs;
        const QString path = QString::fromLocal8Bit(f[3]);
        if (path.startsWith(output))
            output_synced << path.mid(output.size());
    }
    // An empty list of synced files proves something only if the library really ran inside
    // vleditor, which its "exe" entry shows.
    QVERIFY(logged);
    // The total is printed for information only; syncs outside the output folder do not fail the
    // test.
    qInfo("syncs of the second send: %d", syncs);
    QVERIFY2(output_synced.isEmpty(),
             qPrintable(QString::number(output_synced.size()) + " synced: " + output_synced.join(' ')));
}

QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
