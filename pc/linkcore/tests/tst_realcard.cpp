// The device link against the card's real control server on loopback, each
// card in its own temporary card root.
#include "linktestutil.h"
#include "vfilelockvector.h"
#include "vicom.h"

#include <QTemporaryDir>

using namespace LinkTest;

namespace {

// A control server on its own loopback address; TCP and UDP share one port,
// which the search takes as the card's standard port.
struct RealCard {
    std::unique_ptr<VlTest::TempCardRoot> root;
    VlTest::PtyPair pty;
    VlTest::Child child;
    QHostAddress address;

    bool Launch(const Search& search, int offset, const QString& id) {
        root.reset(new VlTest::TempCardRoot(id));
        address = Address(offset);
        const QString a = address.toString(), port = QString::number(search.card_port);
        root->setSetting(QStringLiteral("net_interface"), QStringLiteral("lo"));
        root->setSetting(QStringLiteral("bind_address"), a);
        root->setSetting(QStringLiteral("tcp_port"), port);
        root->setSetting(QStringLiteral("udp_port"), port);
        // On loopback the card takes the PC for a host outside its subnet and
        // answers to its broadcast address: let that be the PC's address.
        root->setSetting(QStringLiteral("broadcast_address"), search.pc.toString());
        root->setSetting(QStringLiteral("watchdog_address"), a);
        root->setSetting(QStringLiteral("watchdog_port"), QString::number(VlTest::freePort(address)));
        return pty.linkAs(root->cardPath(QStringLiteral("/dev/ttyO0"))) &&
               child.start(VlTest::binary(QStringLiteral("server")), {},
                           VlTest::cardEnvironment(root->path())) &&
               child.waitForOutput("Wait for Accept Client.", 5000);
    }
    void Search(const LinkTest::Search& search) {
        search.pools()->AddSpecifyIPAndPort(address.toString(), QString::number(search.card_port));
    }
    QString Factory(const QString& name) const {
        return root->cardPath(QStringLiteral("/home/root/dravo_data/factory/") + name);
    }
};

// Sends folder to id and returns the result code (-1: none in time).
int Send(const QString& id, const QString& folder, int timeout_ms = 30000) {
    VICom com;
    com.set_id(id);
    int code = -1;
    QObject::connect(&com, &VICom::OnSendStatus, [&](VICom* c, int r) {
        code = r;
        c->Reset();
    });
    com.SendFile(folder, QString());
    VlTest::waitUntil([&] { return code != -1; }, timeout_ms);
    return code;
}

QByteArray Pattern(int size, char seed) {
    QByteArray b(size, Qt::Uninitialized);
    for (int i = 0; i < size; ++i)
        b[i] = char(seed + i * 13 + (i >> 11));
    return b;
}

}  // namespace

class RealCardTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void threeCardsAppearAndAgeOut();
    void folderArrivesAndHeldVideoStays();
    void sixSendsAtOnce();
    void stopDuringLargeSend();
    void sendTool_data();
    void sendTool();

private:
    std::unique_ptr<QTemporaryDir> tmp_;
    QString app_;
    QString folder_;
};

void RealCardTest::initTestCase() {
    if (!QFile::exists(VlTest::binary(QStringLiteral("server"))))
        QSKIP("the control server is not built");
}

void RealCardTest::init() {
    tmp_.reset(new QTemporaryDir);
    app_ = tmp_->path() + QStringLiteral("/app/");
    folder_ = tmp_->path() + QStringLiteral("/send");
    QDir().mkpath(app_ + QStringLiteral("outputpath"));
    qputenv("VL_APP_DIR", app_.toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (tmp_->path() + QStringLiteral("/setting.ini")).toLocal8Bit());
}

void RealCardTest::threeCardsAppearAndAgeOut() {
    Search search(300, 300);
    RealCard cards[3];
    for (int i = 0; i < 3; ++i)
        QVERIFY(cards[i].Launch(search, 1 + i, QStringLiteral("Z6-000000000%1").arg(i)));
    QElapsedTimer t;
    t.start();
    for (RealCard& c : cards)
        c.Search(search);
    QVERIFY(VlTest::waitUntil([&] { return search.Count() == 3; }, 3000));
    QVERIFY2(VlTest::kSanitized || t.elapsed() < 500, qPrintable(QString::number(t.elapsed())));
    const VDeviceInfo e = search.Entry(QStringLiteral("Z6-0000000001"));
    QCOMPARE(e.ip, cards[1].address.toString());
    QCOMPARE(e.DravoVersion(), 0x0100030Au);
    QCOMPARE(e.model, QStringLiteral("Z6"));
    // Five ticks without an answer: between 4 and 5 periods after the last
    // one. The last card answers until it is stopped, so the clock starts
    // just before that stop (stopping a card can itself take a while).
    cards[0].child.stop();
    cards[1].child.stop();
    t.restart();
    cards[2].child.stop();
    QVERIFY(VlTest::waitUntil([&] { return search.Count() == 0; }, 5000));
    // A sanitized card on a busy machine misses ticks before it is stopped,
    // so there only the ageing out itself is judged.
    QVERIFY2(VlTest::kSanitized || (t.elapsed() >= 900 && t.elapsed() < 2500),
             qPrintable(QString::number(t.elapsed())));
}

void RealCardTest::folderArrivesAndHeldVideoStays() {
    Search search;
    RealCard card;
    QVERIFY(card.Launch(search, 1, QStringLiteral("Z6-0000000011")));
    card.Search(search);
    QVERIFY(search.WaitFor(QStringLiteral("Z6-0000000011")));
    WriteFile(app_ + QStringLiteral("outputpath/clip.mp4"), Pattern(300000, 1));
    WriteScreen(folder_, {{QStringLiteral("clip.mp4")}});
    const QStringList files{"page.png", "sub/p1.png", "sub/deeper/data.bin", "sub/empty.txt"};
    for (int i = 0; i < files.size(); ++i)
        WriteFile(folder_ + QLatin1Char('/') + files[i], Pattern(i == 3 ? 0 : 50000 * (i + 1) + i, char(i)));
    const int first = Send(QStringLiteral("Z6-0000000011"), folder_);
    if (first != 10)
        qWarning() << card.child.output();
    QCOMPARE(first, 10);
    for (const QString& f : files + QStringList{"config.qvx"})
        QVERIFY2(Read(card.Factory(f)) == Read(folder_ + QLatin1Char('/') + f), qPrintable(f));
    QCOMPARE(Read(card.Factory(QStringLiteral("clip.mp4"))),
             Read(app_ + QStringLiteral("outputpath/clip.mp4")));

    // Sent again, the video the card holds is kept, not sent: the card's
    // marked copy survives.
    WriteFile(card.Factory(QStringLiteral("clip.mp4")), "marked");
    QCOMPARE(Send(QStringLiteral("Z6-0000000011"), folder_), 10);
    QCOMPARE(Read(card.Factory(QStringLiteral("clip.mp4"))), QByteArray("marked"));
    QCOMPARE(Read(card.Factory(QStringLiteral("sub/p1.png"))), Read(folder_ + QStringLiteral("/sub/p1.png")));
}

void RealCardTest::sixSendsAtOnce() {
    Search search;
    WriteScreen(folder_);
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(4 << 20, 7));
    RealCard cards[6];
    std::unique_ptr<VICom> coms[6];
    int codes[6];
    for (int i = 0; i < 6; ++i) {
        QVERIFY(cards[i].Launch(search, 1 + i, QStringLiteral("Z6-000000010%1").arg(i)));
        cards[i].Search(search);
    }
    QVERIFY(VlTest::waitUntil([&] { return search.Count() == 6; }, 3000));
    g_file_locks.Init();
    g_file_locks.PushName(folder_);
    for (int i = 0; i < 6; ++i) {
        codes[i] = -1;
        coms[i].reset(new VICom);
        coms[i]->set_id(QStringLiteral("Z6-000000010%1").arg(i));
        connect(coms[i].get(), &VICom::OnSendStatus, [&, i](VICom*, int code) { codes[i] = code; });
    }
    for (auto& c : coms)
        c->SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return std::all_of(codes, codes + 6, [](int c) { return c != -1; }); },
                              60000));
    for (int i = 0; i < 6; ++i) {
        QCOMPARE(codes[i], 10);
        QCOMPARE(Read(cards[i].Factory(QStringLiteral("page.png"))),
                 Read(folder_ + QStringLiteral("/page.png")));
    }
    g_file_locks.Init();
}

void RealCardTest::stopDuringLargeSend() {
    Search search;
    RealCard card;
    QVERIFY(card.Launch(search, 1, QStringLiteral("Z6-0000000021")));
    card.Search(search);
    QVERIFY(search.WaitFor(QStringLiteral("Z6-0000000021")));
    WriteScreen(folder_);
    {
        QFile big(folder_ + QStringLiteral("/big.bin"));
        QVERIFY(big.open(QIODevice::WriteOnly));
        const QByteArray chunk = Pattern(1 << 20, 3);
        for (int i = 0; i < 100; ++i)
            big.write(chunk);
    }
    VICom com;
    com.set_id(QStringLiteral("Z6-0000000021"));
    QList<int> codes;
    QList<int> progress;
    connect(&com, &VICom::OnSendStatus, [&](VICom*, int c) { codes << c; });
    // Stopped at the first progress, with most of the 100 MiB still to go.
    connect(&com, qOverload<VICom*, int>(&VICom::SetProcess), [&](VICom* c, int p) {
        progress << p;
        c->Stop();
        c->Stop();
    });
    com.SendFile(folder_, QString());
    QVERIFY(VlTest::waitUntil([&] { return !codes.isEmpty(); }, 30000));
    QVERIFY(card.child.waitForOutput("SD_CMD_RECV_END", 10000));
    QVERIFY(WaitSendsEnded());
    QCOMPARE(codes, QList<int>{11});
    QVERIFY(progress.last() < 100);
    com.Reset();
    // The card took the stop as a cancelled send and is free for the next.
    const QString small = tmp_->path() + QStringLiteral("/small");
    WriteScreen(small);
    QCOMPARE(Send(QStringLiteral("Z6-0000000021"), small), 10);
}

void RealCardTest::sendTool_data() {
    QTest::addColumn<QString>("id");
    QTest::addColumn<QString>("result");  // the result's own text
    QTest::addColumn<QString>("why");     // said after it (%1: the output folder)
    QTest::addColumn<int>("exit");
    // A video the screen's areas name in config.qvx alone, as the folder's
    // form has it without the host's record; "" for none.
    QTest::addColumn<QString>("video");
    QTest::addColumn<bool>("present");  // the video lies in the output folder
    QTest::newRow("sent") << "Z6-0000000031"
                          << "Send Success!"
                          << "" << 0 << "" << true;
    QTest::newRow("unknown card") << "Z6-0000000099"
                                  << "Device Disconnect!"
                                  << "The card is not in the device list: it no longer answers the search."
                                  << 1 << "" << true;
    QTest::newRow("video named by the screen alone") << "Z6-0000000031"
                                                     << "Send Success!"
                                                     << "" << 0 << "clip.mp4" << true;
    QTest::newRow("video named by the screen, missing on the PC")
        << "Z6-0000000031"
        << "Get Memory Fail!"
        << "The video %1clip.mp4 that the program names is missing on this PC." << 1 << "clip.mp4" << false;
}

// vl-send finds the card by id, prints progress and the result, and exits 0 only on success.
void RealCardTest::sendTool() {
    QFETCH(QString, id);
    QFETCH(QString, result);
    QFETCH(QString, why);
    QFETCH(int, exit);
    QFETCH(QString, video);
    QFETCH(bool, present);
    Search search;
    RealCard card;
    QVERIFY(card.Launch(search, 1, QStringLiteral("Z6-0000000031")));
    VSearchPools::Shutdown();  // the tool searches on its own
    WriteScreen(folder_, video.isEmpty() ? QList<QStringList>() : QList<QStringList>{{video}}, QString(),
                VideoNames::kProgram);
    if (present && !video.isEmpty())
        WriteFile(app_ + QStringLiteral("outputpath/") + video, Pattern(70000, 3));
    WriteFile(folder_ + QStringLiteral("/page.png"), Pattern(100000, 2));
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const VLinkSettings& s = VLinkSettings::Get();
    env.insert(QStringLiteral("VL_LINK_ADAPTERS"), search.pc.toString() + QStringLiteral("/255.255.255.0"));
    env.insert(QStringLiteral("VL_LINK_SEARCH_PORT"), QString::number(s.search_port));
    env.insert(QStringLiteral("VL_LINK_CARD_PORT"), QString::number(s.card_port));
    env.insert(QStringLiteral("VL_LINK_SESSION_PORT"), QString::number(s.session_port));
    env.insert(QStringLiteral("VL_LINK_BROADCAST"), s.broadcast);
    VlTest::Child tool;
    QVERIFY(tool.start(
        VlTest::binary(QStringLiteral("vl-send")),
        {"--wait", "1", "--add", card.address.toString() + ":" + QString::number(s.card_port), id, folder_},
        env));
    QVERIFY(tool.process().waitForFinished(30000));
    const QByteArray out = tool.output();
    // The result on one line, the one before the send time; the cause is
    // told there alone.
    const QList<QByteArray> lines = out.split('\n');
    int time = 1;
    while (time < lines.size() && !lines[time].startsWith("send time "))
        ++time;
    QVERIFY2(time < lines.size(), out.constData());
    if (why.contains(QLatin1String("%1")))
        why = why.arg(app_ + QStringLiteral("outputpath/"));
    QCOMPARE(QString::fromUtf8(lines[time - 1]), why.isEmpty() ? result : result + ' ' + why);
    if (!why.isEmpty())
        QVERIFY2(out.count(why.toUtf8()) == 1, out.constData());
    QCOMPARE(tool.process().exitCode(), exit);
    if (exit == 0) {
        QVERIFY(out.contains("progress 100%"));
        QCOMPARE(Read(card.Factory(QStringLiteral("page.png"))), Read(folder_ + QStringLiteral("/page.png")));
    }
    if (!video.isEmpty())
        QCOMPARE(Read(card.Factory(video)),
                 present ? Read(app_ + QStringLiteral("outputpath/") + video) : QByteArray("<missing>"));
}

QTEST_GUILESS_MAIN(RealCardTest)
#include "tst_realcard.moc"
