// A whole simulated card: the real control server and the real player in
// one temporary card root. A program sent to the server is played, and the
// composed screen shows the page image that was sent.
#include "screenfixture.h"

#include "cardscreen.h"
#include "serverkit.h"
#include "vltestsupport.h"

#include <QPainter>
#include <QtTest>

#include <sys/socket.h>

namespace {

// A page that shows where it stands: four coloured quarters.
QImage Page(QColor a, QColor b) {
    QImage page(64, 32, QImage::Format_ARGB32);
    page.fill(a);
    QPainter p(&page);
    p.fillRect(0, 0, 32, 16, b);
    p.fillRect(32, 16, 32, 16, b);
    return page;
}

// Differing pixels between the screen region and the page.
int Differences(const QImage& screen, const QImage& page) {
    if (screen.size() != page.size())
        return -1;
    int diff = 0;
    for (int y = 0; y < page.height(); ++y)
        for (int x = 0; x < page.width(); ++x)
            diff += (screen.pixel(x, y) & 0xffffff) != (page.pixel(x, y) & 0xffffff);
    return diff;
}

}  // namespace

class TestDravoCard : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void transferIsPlayed();
    void reconnectAfterServerRestart();

private:
    // A program folder as the PC sends it: config.qvx and the page image.
    QString MakeProgram(const QString& name, const QImage& page);
    // Sends the folder, then waits until the screen shows page; the time
    // from the end of the transfer to that frame.
    qint64 SendAndWait(const QString& folder, const QImage& page);
    int Logins() { return dravo_.output().count("Login server success"); }

    ServerKit kit_;
    VlTest::Child dravo_;
    QTemporaryDir work_;
};

void TestDravoCard::initTestCase() {
    QVERIFY(work_.isValid());
    kit_.root().setSetting("server_address", kit_.address().toString());
    QVERIFY(kit_.start());
    QProcessEnvironment env = VlTest::cardEnvironment(kit_.root().path());
    QVERIFY(dravo_.start(VlTest::binary("dravo"), {}, env));
    QVERIFY(dravo_.waitForOutput("GUI thread ID"));
    QTRY_COMPARE_WITH_TIMEOUT(Logins(), 1, 5000);
}

void TestDravoCard::cleanupTestCase() { dravo_.stop(); }

QString TestDravoCard::MakeProgram(const QString& name, const QImage& page) {
    const QString folder = work_.path() + "/" + name;
    QDir().mkpath(folder + "/sub");
    auto screen = DravoTest::MakeScreen({{"width", "128"}, {"height", "64"}, {"DeviceModel", "Z6"}});
    Vl::VNode* program = DravoTest::AddProgram(screen.get(), {}, 1, 2);
    Vl::VNode* area = program->children().at(0);
    area->SetAttribute("X", "32");
    area->SetAttribute("Y", "16");
    area->SetAttribute("Width", "64");
    area->SetAttribute("Height", "32");
    DravoTest::AddPage(area, folder, "sub/page0.png", page, 50);
    area->GetList("EffectsList")->items()->first()->insert("FileName", "/sub/page0.png");
    DravoTest::WriteScreen(screen.get(), folder + "/config.qvx");
    return folder;
}

qint64 TestDravoCard::SendAndWait(const QString& folder, const QImage& page) {
    const int fd = kit_.pcSession();
    if (fd < 0) {
        qWarning("no transfer session");
        return -1;
    }
    ProgramSender pc(fd);
    if (!pc.sendFolder(folder)) {
        qWarning("transfer failed: %s", kit_.output().right(2000).constData());
        return -1;
    }
    // The transfer ends when the PC leaves the session (the descriptor
    // itself belongs to the kit).
    ::shutdown(fd, SHUT_RDWR);
    QElapsedTimer since_end;
    since_end.start();
    // The area stands at (32, 16) of the window, the window at (128, 0).
    const QRect region(128 + 32, 16, 64, 32);
    const bool shown = VlTest::waitUntil(
        [&] { return Differences(Vl::Card::ComposeScreen(kit_.root().path(), region), page) == 0; }, 10000);
    return shown ? since_end.elapsed() : -1;
}

void TestDravoCard::transferIsPlayed() {
    const QImage page = Page(Qt::blue, Qt::yellow);
    const qint64 ms = SendAndWait(MakeProgram("first", page), page);
    QVERIFY2(ms >= 0, dravo_.output().right(3000).constData());
    qInfo("transfer end to first frame of the new program: %lld ms", ms);

    // The PNG that the compose tool writes shows the page, pixel for pixel.
    const QString png = work_.path() + "/screen.png";
    QProcess compose;
    compose.start(VlTest::binary("vl-fbcompose"), {"--card-root", kit_.root().path(), "--out", png, "--x",
                                                   "160", "--y", "16", "--width", "64", "--height", "32"});
    QVERIFY(compose.waitForFinished(10000));
    QCOMPARE(compose.exitCode(), 0);
    QCOMPARE(Differences(QImage(png), page), 0);

    // The player told the server its window size, which went to the display
    // hardware as serial command 3.
    bool size_sent = false;
    for (const auto& frame : kit_.serialFrames(500))
        size_sent = size_sent || (frame.first == 3 && frame.second == (128u | (64u << 16)));
    QVERIFY(size_sent);
}

void TestDravoCard::reconnectAfterServerRestart() {
    kit_.child().stop();
    QVERIFY(kit_.start(false));  // the serial line stays linked
    QTRY_COMPARE_WITH_TIMEOUT(Logins(), 2, 5000);
    const QImage page = Page(Qt::green, Qt::magenta);
    QVERIFY2(SendAndWait(MakeProgram("second", page), page) >= 0, dravo_.output().right(3000).constData());
}

QTEST_MAIN(TestDravoCard)
#include "tst_dravo_card.moc"
