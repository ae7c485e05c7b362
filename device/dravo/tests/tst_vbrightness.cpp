// Brightness on its own, on the test's clock: what a brightness file puts
// in force when it is loaded, the table as the clock passes its times (in
// the screen's time zone), the light sensor only in its mode, and the
// remote's steps kept in the file; nothing is sent without the server.
#include "playerpartfixture.h"
#include "screenfixture.h"

#include "brightness.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vxmldataaccess.h"
#include "vl/wire/dravo.h"

#include <QtTest>

using DravoTest::Attributes;

namespace {

const QDate kDay(2026, 12, 14);

// A table of 06:00 -> 80 and 18:00 -> 40 (UTC) and the default 70.
Attributes Table() {
    // From 06:00 to 18:00 the value in force is 80; from 18:00 through midnight to 06:00 it is 40.
    // The default 70 counts when neither entry is enabled.
    return {{"bs_setting", "bs_custom"},
            {"bs_default_brightness", "70"},
            {"bs_custom_time_1", "06:00:00"},
            {"bs_custom_brightness_1", "80"},
            {"bs_en_1", "1"},
            {"bs_custom_time_2", "18:00:00"},
            {"bs_custom_brightness_2", "40"},
            {"bs_en_2", "1"}};
}

}  // namespace

// Qt Test runs init() and cleanup() around each data row, so a row starts with a new brightness
// object, noon on the clock and no brightness file.
class TestVBrightness : public QObject, private DravoTest::PlayerPartFixture {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void loadFile_data();
    void loadFile();
    void tableFollowsTheClock_data();
    void tableFollowsTheClock();
    void sensorOnlyInItsMode();
    void steps_data();
    void steps();

private:
    QString FilePath() const { return root_.cardPath("/home/root/dravo_data/luminance_file"); }
    // QVERIFY returns from the function it stands in, so this helper has to return void.
    void WriteFile(const Attributes& attributes) {
        auto file = DravoTest::MakeBrightFile(attributes);
        QVERIFY(DravoTest::WriteScreen(file.get(), FilePath()));
    }
    // Parses the file anew on each call, so a test sees what was saved to disk and not what the
    // brightness object holds. The text "no file" tells a failed read from a missing attribute.
    QString FileValue(const QString& key) const {
        Vl::VXmlDataAccess reader;
        std::unique_ptr<Vl::VNode> file(reader.Read(FilePath(), nullptr));
        return file ? file->GetAttribute(key) : QStringLiteral("no file");
    }
    QList<uint32_t> Sent() const { return server_.values(Vl::Wire::EN_Luminance); }

    std::unique_ptr<Vl::VBrightness> brightness_;
    quint32 luminance_ = 0;
};

void TestVBrightness::initTestCase() { QVERIFY(PrepareCard()); }

void TestVBrightness::init() {
    // The callback captures this and reads luminance_ when it is called, so a test can change the
    // reading after the object is built.
    brightness_.reset(new Vl::VBrightness(&screen_clock_, &server_, tips_.get(), Vl::VAppConfig::instance(),
                                          [this] { return luminance_; }));
    // steps() sets no time of its own: its table row relies on noon, when the 06:00 entry is in
    // force.
    clock_.SetNow(QDateTime(kDay, QTime(12, 0)));
}

void TestVBrightness::cleanup() {
    // The object holds raw pointers to the fixture's parts, so it goes before they are reset.
    brightness_.reset();
    // Rows with an empty attribute set write no file and need the last row's to be gone.
    QFile::remove(FilePath());
    screen_clock_.set_time_zone(0);
    luminance_ = 0;
    ResetParts();
}

void TestVBrightness::loadFile_data() {
    QTest::addColumn<Attributes>("file");  // empty: no file
    QTest::addColumn<QTime>("at");
    QTest::addColumn<int>("zone");
    QTest::addColumn<bool>("connected");
    QTest::addColumn<QList<uint32_t>>("sent");
    QTest::addColumn<int>("mode");
    // Times and values stay in the file; with both entries disabled the load falls back to the
    // default 70 and the mode is 0, not kCustom.
    Attributes none_enabled = Table();
    none_enabled["bs_en_1"] = none_enabled["bs_en_2"] = "0";
    const int custom = Vl::VBrightSchedule::kCustom;
    QTest::newRow("no file") << Attributes() << QTime(12, 0) << 0 << true << QList<uint32_t>{100} << 0;
    QTest::newRow("default") << Attributes{{"bs_setting", "bs_default"}, {"bs_default_brightness", "70"}}
                             << QTime(12, 0) << 0 << true << QList<uint32_t>{70} << 0;
    QTest::newRow("table at noon") << Table() << QTime(12, 0) << 0 << true << QList<uint32_t>{80} << custom;
    // At 03:00 none of the day's times has passed, so the last entry of the day before, 18:00 ->
    // 40, still holds.
    QTest::newRow("table before the first time")
        << Table() << QTime(3, 0) << 0 << true << QList<uint32_t>{40} << custom;
    // The table's times and the clock move alike: the same entries fire.
    QTest::newRow("table, eight hours east at noon UTC")
        << Table() << QTime(12, 0) << 8 * 3600 << true << QList<uint32_t>{80} << custom;
    // 20:00 UTC is 04:00 the next day on the screen; the entries move to 14:00 and 02:00, so the
    // one at 02:00 was the last to pass and gives 40.
    QTest::newRow("table, eight hours east at 20:00 UTC")
        << Table() << QTime(20, 0) << 8 * 3600 << true << QList<uint32_t>{40} << custom;
    QTest::newRow("table without entries")
        << none_enabled << QTime(12, 0) << 0 << true << QList<uint32_t>{70} << 0;
    // Loading in sensor mode sends nothing; a value goes out when ReadSensor() is called.
    QTest::newRow("sensor") << Attributes{{"bs_setting", "bs_automatic"}} << QTime(12, 0) << 0 << true
                            << QList<uint32_t>() << int(Vl::VBrightSchedule::kAutomatic);
    QTest::newRow("server down") << Attributes() << QTime(12, 0) << 0 << false << QList<uint32_t>() << 0;
}

void TestVBrightness::loadFile() {
    QFETCH(Attributes, file);
    QFETCH(QTime, at);
    QFETCH(int, zone);
    QFETCH(bool, connected);
    QFETCH(QList<uint32_t>, sent);
    QFETCH(int, mode);
    if (!file.isEmpty())
        WriteFile(file);
    // Clock, zone and connection must be set before LoadFile(), which picks the value and sends it
    // at once.
    clock_.SetNow(QDateTime(kDay, at));
    screen_clock_.set_time_zone(zone);
    server_.connected = connected;
    brightness_->LoadFile();
    QCOMPARE(Sent(), sent);
    QCOMPARE(int(brightness_->schedule().mode()), mode);
    // With nothing sent, brightness() stays at its starting value of 100.
    QCOMPARE(brightness_->brightness(), sent.isEmpty() ? 100 : int(sent.last()));
}

// Each switching time fires once as the clock passes it; the seconds
// between send nothing. The table's times and the clock move alike with
// the screen's time zone.
void TestVBrightness::tableFollowsTheClock_data() {
    QTest::addColumn<int>("zone");
    QTest::newRow("UTC") << 0;
    QTest::newRow("an hour east") << 3600;
}

void TestVBrightness::tableFollowsTheClock() {
    QFETCH(int, zone);
    WriteFile(Table());
    screen_clock_.set_time_zone(zone);
    clock_.SetNow(QDateTime(kDay, QTime(12, 0)));
    brightness_->LoadFile();
    QCOMPARE(Sent(), QList<uint32_t>{80});
    // The loop checks at 17:59:58 and 17:59:59 and leaves the clock on 18:00:00 exactly. An hour
    // east, the screen reads 19:00:00 then, and the entry has moved to 19:00 too.
    clock_.SetNow(QDateTime(kDay, QTime(17, 59, 58)));
    for (int i = 0; i < 2; ++i) {
        brightness_->CheckTable();
        clock_.Advance(1000);
    }
    QCOMPARE(Sent(), QList<uint32_t>{80});
    // The first check sends 40; the second, within the same second, must not send it again.
    brightness_->CheckTable();
    brightness_->CheckTable();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40}));
    // Past midnight the times wait for the clock again: 06:00 the next day.
    clock_.SetNow(QDateTime(kDay.addDays(1), QTime(5, 59, 59)));
    brightness_->CheckTable();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40}));
    clock_.Advance(1000);
    brightness_->CheckTable();
    QCOMPARE(Sent(), (QList<uint32_t>{80, 40, 80}));
}

void TestVBrightness::sensorOnlyInItsMode() {
    // The reading carries 300 in its upper sixteen bits and zero in the lower ones; in sensor mode
    // the test expects it to give 40.
    luminance_ = 300u << 16;
    WriteFile({{"bs_setting", "bs_default"}, {"bs_default_brightness", "70"}});
    brightness_->LoadFile();
    brightness_->ReadSensor();
    QCOMPARE(Sent(), QList<uint32_t>{70});
    // The same object loads a second file, so the mode must change on a reload too. The load adds
    // nothing to the list: the two 40s come from the two readings.
    WriteFile({{"bs_setting", "bs_automatic"}});
    brightness_->LoadFile();
    brightness_->ReadSensor();
    brightness_->ReadSensor();  // sent on every reading, changed or not
    QCOMPARE(Sent(), (QList<uint32_t>{70, 40, 40}));
}

void TestVBrightness::steps_data() {
    QTest::addColumn<Attributes>("file");  // empty: no file
    QTest::addColumn<bool>("up");
    QTest::addColumn<int>("expected");
    QTest::addColumn<QString>("key");  // of the file that holds it
    QTest::addColumn<QString>("tip");
    const Attributes def{{"bs_setting", "bs_default"}, {"bs_default_brightness", "47"}};
    // A step goes to the next multiple of ten, not ten away: 47 becomes 50 or 40, not 57 or 37.
    // The picture's number is the value over ten, less two: 50 shows lumi3.png.
    QTest::newRow("47 up") << def << true << 50 << "bs_default_brightness"
                           << "lumi3.png";
    QTest::newRow("47 down") << def << false << 40 << "bs_default_brightness"
                             << "lumi2.png";
    // At noon the first entry's 80 is in force, so the step down to 70 is written to that entry.
    QTest::newRow("table entry in force") << Table() << false << 70 << "bs_custom_brightness_1"
                                          << "lumi5.png";
    QTest::newRow("no file: down makes one") << Attributes() << false << 90 << "bs_default_brightness"
                                             << "lumi7.png";
    // An expected value of -1 means that nothing is sent; the key is then unused.
    QTest::newRow("sensor: only the tip") << Attributes{{"bs_setting", "bs_automatic"}} << true << -1 << ""
                                          << "invalid.png";
}

void TestVBrightness::steps() {
    QFETCH(Attributes, file);
    QFETCH(bool, up);
    QFETCH(int, expected);
    QFETCH(QString, key);
    QFETCH(QString, tip);
    if (!file.isEmpty())
        WriteFile(file);
    brightness_->LoadFile();
    // Drops what LoadFile() sent, so that the list holds the step's value alone.
    server_.sent.clear();
    QSignalSpy asked(tips_.get(), &Vl::VTips::Requested);
    brightness_->Step(up);
    QCOMPARE(BigTips(asked), QStringList{tip});
    if (expected < 0) {
        QVERIFY(Sent().isEmpty());
        return;
    }
    QCOMPARE(Sent(), QList<uint32_t>{uint32_t(expected)});
    QCOMPARE(FileValue(key), QString::number(expected));
    // A file made by the step must also name the mode.
    if (file.isEmpty())
        QCOMPARE(FileValue("bs_setting"), QStringLiteral("bs_default"));
}

// Supplies main(). The .moc file is included below because the Q_OBJECT class is declared in this
// source file and not in a header.
QTEST_MAIN(TestVBrightness)
#include "tst_vbrightness.moc"
