// A screen with clock areas made in the editor, its files generated as for
// a send and sent through the control server of a simulated card, then
// played by the card's player: the composed LED screen at a fixed instant.
#include <QtTest>

#include <sys/socket.h>

#include "cardscreen.h"
#include "clockzone.h"
#include "drwclockimage.h"
#include "goldenimage.h"
#include "serverkit.h"
#include "vltestsupport.h"
#include "vtranslation.h"
#include "vxmldataaccess.h"

using Vl::Clockzone::Clockzone;

class ClockSendTest : public QObject {
    Q_OBJECT

private slots:
    void playerShowsGeneratedClocks();

private:
    Vl::VNode* AddClock(Clockzone& plugin, Vl::VNode* program, int clock_type, const QRect& place);
};

Vl::VNode* ClockSendTest::AddClock(Clockzone& plugin, Vl::VNode* program, int clock_type,
                                   const QRect& place) {
    Vl::VNode* area = plugin.Create();
    program->AddChild(area);
    const QList<QPair<QString, int>> numbers = {
        {"ClockType", clock_type},
        {"x", place.x()},
        {"y", place.y()},
        {"width", place.width()},
        {"height", place.height()},
        {"hourScaleType", 3},
        {"digitalSpace", 2},
        {"analogSpace", 1},
        {"digitalTimeSize", 14},
        {"digitalDateColor", 0x00FFFF},
        {"digitalToptextColor", 0xFF8000},
    };
    for (const auto& n : numbers)
        area->SetAttribute(n.first, n.second, false);
    area->SetAttribute(QStringLiteral("timeZone"), QStringLiteral("+08:00"), false);
    for (const QString& key : area->attributes().keys()) {
        if (key.endsWith(QLatin1String("Font")))
            area->SetAttribute(key, QStringLiteral("WenQuanYi Micro Hei"), false);
    }
    return area;
}

void ClockSendTest::playerShowsGeneratedClocks() {
    // The editor: its folder with the week types and the Chinese texts.
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toUtf8());
    QDir(app_dir.path()).mkpath(QStringLiteral("translations"));
    QVERIFY(QFile::copy(QStringLiteral(CLOCK_TRANSLATION_FILE),
                        app_dir.path() + QStringLiteral("/translations/vl_zh_CN.qm")));
    QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/clockzone/WeekType.xml"),
                        app_dir.path() + QStringLiteral("/WeekType.xml")));
    QVERIFY(Vl::VTranslation::instance()->SetLanguage(QStringLiteral("2052")));

    Clockzone plugin;
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute(QStringLiteral("width"), 256, false);
    screen.SetAttribute(QStringLiteral("height"), 128, false);
    screen.SetAttribute(QStringLiteral("DeviceModel"), QString::fromLatin1(kCardId).left(2), false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute(QStringLiteral("PlayCount"), 1, false);
    program->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("unlimit"), false);
    screen.AddChild(program);
    Vl::VNode* digital = AddClock(plugin, program, 1, QRect(0, 0, 144, 128));
    Vl::VNode* analog = AddClock(plugin, program, 0, QRect(144, 8, 112, 112));

    // Generate as the send does: render, copy the images, write the screen file.
    QTemporaryDir send;
    for (Vl::VNode* area : {digital, analog}) {
        QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(area));
        plugin.Generator(area, send.path(), nullptr);
    }
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, send.path() + QStringLiteral("/config.qvx")));
    QCOMPARE(QDir(send.path()).entryList(QDir::Files).size(), 1 + 29 + 25);

    // The card: its control server and its player, at 10:30:45 on 7 March
    // 2024 in the clocks' zone.
    ServerKit card;
    card.root().setSetting(QStringLiteral("server_address"), card.address().toString());
    QVERIFY(card.start());
    QProcessEnvironment env = VlTest::cardEnvironment(card.root().path());
    env.insert(QStringLiteral("VL_CLOCK_NOW"), QStringLiteral("2024-03-07T02:30:45"));
    VlTest::Child player;
    QVERIFY(player.start(VlTest::binary(QStringLiteral("dravo")), {}, env));
    QTRY_VERIFY_WITH_TIMEOUT(player.output().contains("Login server success"), 5000);

    // The PC sends the generated folder.
    const int session = card.pcSession();
    QVERIFY(session >= 0);
    QVERIFY2(ProgramSender(session).sendFolder(send.path()), card.output().right(2000).constData());
    ::shutdown(session, SHUT_RDWR);

    // The window stands at (128, 0) of the card's screen.
    const QRect window(128, 0, 256, 128);
    const auto lit = [](const QImage& image, const QRect& part) {
        for (int y = part.top(); y <= part.bottom(); ++y)
            for (int x = part.left(); x <= part.right(); ++x)
                if (image.pixel(x, y) != qRgb(0, 0, 0))
                    return true;
        return false;
    };
    QString why = QStringLiteral("nothing shown");
    const bool shown = VlTest::waitUntil(
        [&] {
            const QImage composed = Vl::Card::ComposeScreen(card.root().path(), window);
            if (composed.isNull() || !lit(composed, QRect(0, 0, 144, 128)) ||
                !lit(composed, QRect(144, 8, 112, 112)))
                return false;
            why = ClockTest::CompareWithGolden(composed, QStringLiteral("clocks/player_screen.png"));
            return why.isEmpty();
        },
        10000);
    QVERIFY2(shown,
             qPrintable(why + QLatin1String("\n") + QString::fromLocal8Bit(player.output().right(2000))));
}

QTEST_MAIN(ClockSendTest)
#include "tst_clocksend.moc"
