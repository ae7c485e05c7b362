// The editor's non-interactive send, run as the program: exit status and the
// result line of each card, against simulated cards on loopback.
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "standincard.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

class TstBatch : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void send_data();
    void send();

private:
    QTemporaryDir dir_;
    QHostAddress address_;
    quint16 card_port_ = 0, session_port_ = 0;
    std::unique_ptr<VlTest::StandInCard> cards_;
};

void TstBatch::initTestCase() {
    address_ = VlTest::uniqueLoopbackAddress();
    card_port_ = VlTest::freePort(address_);
    session_port_ = VlTest::freePort(address_);
    cards_.reset(new VlTest::StandInCard(address_, card_port_, session_port_));
    QVERIFY(cards_->isValid());
    cards_->add({"Z8SIM0001", "left", 128, 64, 0});
    cards_->add({"Z8SIM0002", "right", 128, 64, 0});

    // A screen with one text area; its document sits beside the screen file.
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Lobby");
    screen.SetAttribute("width", 128);
    screen.SetAttribute("height", 64);
    screen.SetAttribute("DeviceModel", "Z8");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    screen.AddChild(program);
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    text->SetAttribute("Width", 128);
    text->SetAttribute("Height", 64);
    text->SetAttribute("FileName", dir_.path() + "/hello.html");
    text->SetList("EffectsList", new Vl::VList("EffectsList"));
    program->AddChild(text);
    QFile html(dir_.path() + "/hello.html");
    QVERIFY(html.open(QIODevice::WriteOnly));
    html.write("<p style=\"font-family:'WenQuanYi Micro Hei'; font-size:12px; color:#fff\">Hello</p>");
    html.close();
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/lobby.qvx"));
    screen.SetAttribute("DeviceModel", "G8");
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/other-model.qvx"));
    // Beside the text, an area the card has no plug-in for.
    screen.SetAttribute("DeviceModel", "Z8");
    program->SetAttribute("name", "Main");
    auto* sensor = new Vl::VNode(Vl::EN_Area, 4);
    sensor->SetAttribute("name", "Temp");
    program->AddChild(sensor);
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, dir_.path() + "/sensor.qvx"));
    QFile broken(dir_.path() + "/broken.qvx");
    QVERIFY(broken.open(QIODevice::WriteOnly));
    broken.write("<Node Level=\"1\"");
}

void TstBatch::send_data() {
    QTest::addColumn<QString>("project");
    QTest::addColumn<QString>("cards");
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("lines");
    QTest::newRow("every-card-found")
        << "lobby.qvx"
        << "all" << 0
        << QStringList{"Lobby Z8SIM0001 (left): Send Success!", "Lobby Z8SIM0002 (right): Send Success!"};
    QTest::newRow("given-card") << "lobby.qvx"
                                << "Z8SIM0002" << 0 << QStringList{"Lobby Z8SIM0002 (right): Send Success!"};
    QTest::newRow("card-not-found") << "lobby.qvx"
                                    << "Z8SIM0001,Z8NOPE0001" << 1
                                    << QStringList{"Z8NOPE0001: not found",
                                                   "Lobby Z8SIM0001 (left): Send Success!"};
    QTest::newRow("other-model")
        << "other-model.qvx"
        << "Z8SIM0001" << 1
        << QStringList{"Lobby Z8SIM0001 (left): Screen Models and Device Models do not Match!"};
    // Told on the output, and sent all the same.
    QTest::newRow("unshown-area") << "sensor.qvx"
                                  << "Z8SIM0001" << 0
                                  << QStringList{
                                         "warning: Lobby / Main / Temp: temperature and humidity areas show "
                                         "nothing on the sign: their card plug-ins and sensors are outside "
                                         "this system",
                                         "Lobby Z8SIM0001 (left): Send Success!"};
    QTest::newRow("broken-project") << "broken.qvx"
                                    << "all" << 2 << QStringList();
}

void TstBatch::send() {
    QFETCH(QString, project);
    QFETCH(QString, cards);
    QFETCH(int, status);
    QFETCH(QStringList, lines);
    QTemporaryDir app;
    QProcess editor;
    editor.setProcessChannelMode(QProcess::SeparateChannels);
    editor.start(VlTest::binary("vleditor"), {"--batch",
                                              "--project",
                                              dir_.path() + "/" + project,
                                              "--output",
                                              app.path(),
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
                                              QString::number(VlTest::freePort(address_)),
                                              "--card-port",
                                              QString::number(card_port_),
                                              "--session-port",
                                              QString::number(session_port_)});
    // The cards answer from this process: keep its event loop running.
    QVERIFY(VlTest::waitUntil([&] { return editor.state() == QProcess::NotRunning; }, 40000));
    const QString out = editor.readAllStandardOutput();
    const QString report = out + "\n" + editor.readAllStandardError().right(2000);
    QCOMPARE(editor.exitStatus(), QProcess::NormalExit);
    QVERIFY2(editor.exitCode() == status, qPrintable(report));
    for (const QString& line : lines)
        QVERIFY2(out.split('\n').contains(line), qPrintable(report));
}

QTEST_MAIN(TstBatch)
#include "tst_batch.moc"
