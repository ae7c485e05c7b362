// A screen with clock areas made in the editor, its files generated as for
// a send and sent through the control server of a simulated card, then
// played by the card's player: the composed LED screen at a fixed instant
// of the card's clock.
#include <QtTest>

#include <sys/socket.h>

#include "cardscreen.h"
#include "clockzone.h"
#include "drwclockimage.h"
#include "goldenimage.h"
#include "serverkit.h"
#include "vltestsupport.h"
#include "vxmldataaccess.h"

using Vl::Clockzone::Clockzone;

namespace {

// One clock area of the sent screen: its type, place and the keys that
// differ from what every clock here holds.
struct ClockArea {
    int clock_type;
    QRect place;
    QList<QPair<QString, int>> keys;
};

}  // namespace

using ClockAreas = QList<ClockArea>;
Q_DECLARE_METATYPE(ClockAreas)

class ClockSendTest : public QObject {
    Q_OBJECT

private slots:
    void playerShowsGeneratedClocks_data();
    void playerShowsGeneratedClocks();

private:
    Vl::VNode* AddClock(Clockzone& plugin, Vl::VNode* program, const ClockArea& area);
};

Vl::VNode* ClockSendTest::AddClock(Clockzone& plugin, Vl::VNode* program, const ClockArea& clock) {
    Vl::VNode* area = plugin.Create();
    program->AddChild(area);
    QList<QPair<QString, int>> numbers = {
        {"ClockType", clock.clock_type},
        {"x", clock.place.x()},
        {"y", clock.place.y()},
        {"width", clock.place.width()},
        {"height", clock.place.height()},
        {"hourScaleType", 3},
        {"digitalSpace", 2},
        {"analogSpace", 1},
        {"digitalTimeSize", 14},
        {"digitalDateColor", 0x00FFFF},
        {"digitalToptextColor", 0xFF8000},
        // Chinese weekdays and the lunar date, whatever the editor's language.
        {"analogWeekType", 0},
        {"digitalWeekType", 0},
        {"analogLurnDisplay", 1},
        {"digitalLurnDisplay", 1},
    };
    numbers += clock.keys;
    for (const auto& n : numbers)
        area->SetAttribute(n.first, n.second, false);
    area->SetAttribute(QStringLiteral("timeZone"), QStringLiteral("+08:00"), false);
    for (const char* key : {"analogToptext", "digitalToptext"})
        area->SetAttribute(QLatin1String(key), QString::fromUtf8("北京"), false);
    for (const QString& key : area->attributes().keys()) {
        if (key.endsWith(QLatin1String("Font")))
            area->SetAttribute(key, QStringLiteral("WenQuanYi Micro Hei"), false);
    }
    return area;
}

void ClockSendTest::playerShowsGeneratedClocks_data() {
    QTest::addColumn<ClockAreas>("clocks");
    QTest::addColumn<QString>("machineUtc");  // this machine's clock, pinned
    QTest::addColumn<qint64>("cardAheadMs");  // the simulated card's clock offset
    QTest::addColumn<QString>("golden");
    const ClockAreas analog_and_digital = {{1, QRect(0, 0, 144, 128), {}}, {0, QRect(144, 8, 112, 112), {}}};
    // 10:30:45 on 7 March 2024 in the clocks' zone on the card's clock.
    QTest::newRow("analog and digital")
        << analog_and_digital << "2024-03-07T02:30:45" << qint64(0) << "player_screen";
    // A PC's time correction moved the card's clock two hours ahead of this
    // machine's: the clocks show the card's time.
    QTest::newRow("card clock ahead")
        << analog_and_digital << "2024-03-07T00:30:45" << qint64(2 * 3600 * 1000) << "player_screen";
    // Year, month and day characters; hour, minute and second characters.
    const ClockAreas chinese = {
        {1, QRect(0, 0, 128, 128), {{"digitalDateType", 5}, {"digitalTimeType", 2}}},
        {1, QRect(128, 0, 128, 128), {{"digitalDateType", 6}, {"digitalTimeType", 3}}},
    };
    QTest::newRow("chinese formats") << chinese << "2024-03-07T02:30:45" << qint64(0)
                                     << "player_screen_chinese";
}

void ClockSendTest::playerShowsGeneratedClocks() {
    QFETCH(ClockAreas, clocks);
    QFETCH(QString, machineUtc);
    QFETCH(qint64, cardAheadMs);
    QFETCH(QString, golden);

    // The editor, untranslated: its folder holds only the week types.
    QTemporaryDir app_dir;
    qputenv("VL_APP_DIR", app_dir.path().toUtf8());
    QVERIFY(QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/clockzone/WeekType.xml"),
                        app_dir.path() + QStringLiteral("/WeekType.xml")));

    Clockzone plugin;
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute(QStringLiteral("width"), 256, false);
    screen.SetAttribute(QStringLiteral("height"), 128, false);
    screen.SetAttribute(QStringLiteral("DeviceModel"), QString::fromLatin1(kCardId).left(2), false);
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute(QStringLiteral("PlayCount"), 1, false);
    program->SetAttribute(QStringLiteral("DateMode"), QStringLiteral("unlimit"), false);
    screen.AddChild(program);
    QList<Vl::VNode*> areas;
    for (const ClockArea& clock : clocks)
        areas << AddClock(plugin, program, clock);

    // Generate as the send does: render, copy the images, write the screen file.
    QTemporaryDir send;
    int images = 0;
    for (Vl::VNode* area : areas) {
        QVERIFY(Vl::DrwClockIMage::instance()->RenderImages(area));
        plugin.Generator(area, send.path(), nullptr);
        images += area->GetAttributeToInt(QStringLiteral("ClockType")) == 0 ? 25 : 29;
    }
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, send.path() + QStringLiteral("/config.qvx")));
    QCOMPARE(QDir(send.path()).entryList(QDir::Files).size(), 1 + images);

    // The card: its control server and its player.
    ServerKit card;
    card.root().setSetting(QStringLiteral("server_address"), card.address().toString());
    if (cardAheadMs)
        card.writeCardFile(QStringLiteral("/var/lib/vlcard/clock_offset"),
                           QByteArray::number(cardAheadMs) + '\n');
    QVERIFY(card.start());
    QProcessEnvironment env = VlTest::cardEnvironment(card.root().path());
    env.insert(QStringLiteral("VL_CLOCK_NOW"), machineUtc);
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
            if (composed.isNull())
                return false;
            for (const ClockArea& clock : clocks)
                if (!lit(composed, clock.place))
                    return false;
            why = ClockTest::CompareWithGolden(composed, QStringLiteral("clocks/%1.png").arg(golden));
            return why.isEmpty();
        },
        10000);
    QVERIFY2(shown,
             qPrintable(why + QLatin1String("\n") + QString::fromLocal8Bit(player.output().right(2000))));
}

QTEST_MAIN(ClockSendTest)
#include "tst_clocksend.moc"
