// Whole simulated cards (vl-cardboot, the real server and player, the real
// display tick and timers) playing for a minute: the sample sent by the
// editor, and a screen with a program of every area kind, whose pictures
// have no hold time and some of whose programs are never due, on a card
// whose device watchdog does not answer. Whatever
// repeats every frame, pass or second must not reach the card's logs
// again and again: each log grows by a few KB at most.
#include <QDir>
#include <QImage>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "bootedcard.h"
#include "vltestsupport.h"

namespace {

constexpr qint64 kGrowthLimit = 3000;
// The simulated card's record of its commands (var/log/vl-commands.log)
// is no log of the card's: a card writes its overlays' enable files for
// every program it starts, and the record has the card's bound.
const QStringList kLogs{"server.log", "dravo.log"};

const char kPage[] =
    R"(<ListItem ClearInterval="0" ClearSreenEffects="41" DisplayEffects="1" DisplayInterval="0" )"
    R"(FileName="/sub/page.png" RemainInterval="0"/>)";

QString Area(int type) {
    const QString geometry = type == 8 ? QStringLiteral(R"(<Attribute Name="x">32</Attribute>)"
                                                        R"(<Attribute Name="y">16</Attribute>)"
                                                        R"(<Attribute Name="width">64</Attribute>)"
                                                        R"(<Attribute Name="height">32</Attribute>)")
                                       : QStringLiteral(R"(<Attribute Name="X">32</Attribute>)"
                                                        R"(<Attribute Name="Y">16</Attribute>)"
                                                        R"(<Attribute Name="Width">64</Attribute>)"
                                                        R"(<Attribute Name="Height">32</Attribute>)");
    QString content;
    if (type == 8)
        content =
            R"(<Attribute Name="DisplayEffects">1</Attribute><Attribute Name="RemainInterval">0</Attribute>)"
            R"(<List Name="FileList" Index="0"><ListItem FileName="/sub/page.png"/></List>)";
    else if (type == 1 || type == 2)
        content = QStringLiteral(R"(<List Name="EffectsList" Index="0">%1</List>)").arg(kPage);
    return QStringLiteral(R"(<Node Level="3" Type="%1">%2%3</Node>)").arg(type).arg(geometry, content);
}

QString Program(const QString& name, const QString& areas, const QString& more = QString()) {
    return QStringLiteral(
               R"(<Node Level="2" Type="0"><Attribute Name="name">%1</Attribute>)"
               R"(<Attribute Name="PlayCount">1</Attribute><Attribute Name="DateMode">%2</Attribute>)"
               R"(%3%4</Node>)")
        .arg(name, more.isEmpty() ? "unlimit" : "by_week", more, areas);
}

// Programs of picture, text and spreadsheet pages without a hold time, of
// the kinds this card has no plug-in for (temperature, humidity, video),
// and one on no day of the week.
bool WriteEveryKind(const QString& folder) {
    QDir().mkpath(folder + "/sub");
    QImage page(64, 32, QImage::Format_RGB32);
    page.fill(Qt::green);
    if (!page.save(folder + "/sub/page.png"))
        return false;
    QString programs = Program("picture", Area(1)) + Program("text", Area(2)) + Program("sheet", Area(8)) +
                       Program("temperature", Area(4)) + Program("humidity", Area(7)) +
                       Program("video", Area(0));
    QString noDay;
    for (const char* day : {"Mon", "Tue", "Wed", "Thu", "Fri", "Sat", "Sun"})
        noDay += QStringLiteral(R"(<Attribute Name="%1">0</Attribute>)").arg(QLatin1String(day));
    programs += Program("never", Area(1), noDay);
    const QString screen =
        QStringLiteral(
            R"(<?xml version="1.0" encoding="UTF-8"?><Node Level="1" Type="0">)"
            R"(<Attribute Name="DeviceModel">Z6</Attribute><Attribute Name="width">128</Attribute>)"
            R"(<Attribute Name="height">64</Attribute>%1</Node>)")
            .arg(programs);
    return VlTest::writeFile(folder + "/config.qvx", screen.toUtf8());
}

qint64 Size(BootedCard& card, const QString& log) { return QFileInfo(card.root().path() + "/" + log).size(); }

}  // namespace

class TstCardLogs : public QObject {
    Q_OBJECT
private slots:
    void playingKeepsLogsQuiet();
};

void TstCardLogs::playingKeepsLogsQuiet() {
    QTemporaryDir work;
    BootedCard sample(QStringLiteral("Z6-SIM-000001"), 192, 64);
    BootedCard kinds(QStringLiteral("Z6-SIM-000002"), 128, 64);
    sample.useOnePort();
    // The second card's device watchdog is away: its programs beat into
    // nothing every second.
    kinds.root().setSetting("watchdog_port", QString::number(VlTest::freePort(kinds.address())));
    QVERIFY2(sample.start(), sample.boot().output().constData());
    QVERIFY2(kinds.start(), kinds.boot().output().constData());

    // The sample, as the editor generates and sends it.
    const QString project = work.path() + "/project";
    QDir().mkpath(project);
    const QString source = QStringLiteral(VL_SOURCE_DIR "/samples/demo");
    for (const QString& file : QDir(source).entryList(QDir::Files))
        QVERIFY(QFile::copy(source + "/" + file, project + "/" + file));
    const QString app = work.path() + "/app";
    QDir().mkpath(app);
    QFile::copy(qEnvironmentVariable("VL_BIN_DIR") + "/WeekType.xml", app + "/WeekType.xml");
    const QHostAddress pc(sample.address().toIPv4Address() + 1);
    QProcess editor;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_SETTINGS_FILE", work.path() + "/settings.ini");
    editor.setProcessEnvironment(env);
    editor.setProcessChannelMode(QProcess::MergedChannels);
    editor.start(VlTest::binary("vleditor"),
                 {"--batch", "--output", app, "--cards", sample.id(), "--search-ms", "15000", "--timeout-ms",
                  "60000", "--adapters", pc.toString() + "/255.255.255.0", "--broadcast", pc.toString(),
                  "--search-port", QString::number(VlTest::freePort(pc)), "--search-address",
                  QStringLiteral("%1:%2").arg(sample.address().toString()).arg(sample.udpPort()),
                  project + "/demo.qvx"});
    QVERIFY(editor.waitForFinished(120000));
    if (editor.exitCode() != 0)
        QFAIL(editor.readAll().constData());

    // Every kind, as any PC sends it.
    const QString folder = work.path() + "/kinds";
    QVERIFY(WriteEveryKind(folder));
    QProcess send;
    send.setProcessEnvironment(kinds.pcEnvironment(work.path() + "/sendapp"));
    send.setProcessChannelMode(QProcess::MergedChannels);
    send.start(
        VlTest::binary("vl-send"),
        {"--wait", "20", "--add",
         QStringLiteral("%1:%2").arg(kinds.address().toString()).arg(kinds.udpPort()), kinds.id(), folder});
    QVERIFY(send.waitForFinished(60000));
    if (send.exitCode() != 0)
        QFAIL(send.readAll().constData());

    // Both load their screen; what loading says is not counted: the
    // player's notes to the end of the load and of its first turn through
    // the programs (the kinds card's last one is on no day of the week),
    // and the server's second reading of the screen size the player sent,
    // which follows the brightness it sent.
    struct Loaded {
        BootedCard* card;
        QByteArray last_note, size;
    };
    for (const Loaded& loaded : {Loaded{&sample, "Exit [vdravo.cpp:Load:", "(w, h): (192, 64)"},
                                 Loaded{&kinds, "NOt AT Week", "(w, h): (128, 64)"}}) {
        QVERIFY2(loaded.card->logSays("dravo.log", loaded.last_note, 1, 20000),
                 loaded.card->log("dravo.log").right(3000).constData());
        QVERIFY2(loaded.card->logSays("server.log", loaded.size, 2, 20000),
                 loaded.card->log("server.log").right(3000).constData());
    }
    QList<qint64> before;
    for (BootedCard* card : {&sample, &kinds})
        for (const QString& log : kLogs)
            before << Size(*card, log);
    QTest::qWait(60000);
    int i = 0;
    for (BootedCard* card : {&sample, &kinds}) {
        for (const QString& log : kLogs) {
            const qint64 grown = Size(*card, log) - before[i++];
            const QByteArray text = VlTest::readFile(card->root().path() + "/" + log);
            QVERIFY2(grown <= kGrowthLimit, qPrintable(QStringLiteral("%1 of %2 grew by %3 bytes:\n%4")
                                                           .arg(log, card->id())
                                                           .arg(grown)
                                                           .arg(QString::fromLocal8Bit(text.right(1500)))));
        }
    }
}

QTEST_GUILESS_MAIN(TstCardLogs)
#include "tst_cardlogs.moc"
