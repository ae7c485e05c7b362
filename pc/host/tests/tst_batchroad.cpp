// vleditor --batch with several screen files on whole simulated cards
// (control server and player under vl-cardboot): each screen goes to the
// cards it is bound to and plays there; a card that two screens would reach
// is refused and keeps what it played.
//
// VL_SHOT_DIR=DIR keeps each composed sign as a PNG.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QImage>
#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>
#include <vector>

#include "bootedcard.h"
#include "cardscreen.h"
#include "sampleareas.h"
#include "vlist.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

// The player's window, and with it the sign, starts at (128, 0) of its
// display.
const QPoint kWindowOrigin(128, 0);
const QSize kScreen(96, 32);
const QStringList kIds{"Z6-SIM-000001", "Z6-SIM-000002", "Z6-SIM-000003"};
// A screen may be bound to a card that is not there.
const QString kAbsent = "Z6-SIM-000009";

// Every file of a card's program folder, its name and its bytes' digest.
QByteArray Factory(const QString& folder) {
    QByteArray all;
    QDirIterator it(folder, QDir::Files | QDir::Hidden, QDirIterator::Subdirectories);
    QStringList names;
    while (it.hasNext())
        names << it.next();
    names.sort();
    for (const QString& name : names) {
        QFile file(name);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly))
            digest.addData(&file);
        all += name.toUtf8() + ' ' + digest.result().toHex() + '\n';
    }
    return all;
}

}  // namespace

class TstBatchRoad : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void screensGoToTheirCards_data();
    void screensGoToTheirCards();
    void screenFileTooLargeIsNamed_data();
    void screenFileTooLargeIsNamed();

private:
    // Runs vleditor --batch on files for cards (--cards); its exit status,
    // -1 when it did not end, and what it printed to *out and *report.
    int Batch(const QStringList& files, const QString& cards, QString* out, QString* report);
    // A screen file <name>.qvx of one picture of colour over the whole
    // screen, bound to the cards of these indexes (none: unbound; 3: a
    // card that is not there).
    QString ScreenFile(const QString& name, const QColor& colour, const QList<int>& bound);
    QImage Sign(int card) const {
        return Vl::Card::ComposeScreen(cards_[card]->root().path(), QRect(kWindowOrigin, kScreen));
    }
    // The name of the screen the card holds, empty for none.
    QString Held(int card) const;

    QTemporaryDir work_;
    std::vector<std::unique_ptr<BootedCard>> cards_;
};

void TstBatchRoad::initTestCase() {
    QVERIFY(work_.isValid());
    for (const QString& id : kIds) {
        cards_.emplace_back(new BootedCard(id, kScreen.width(), kScreen.height()));
        // The search answer comes from the session port, which the editor
        // then uses for that card.
        cards_.back()->useOnePort();
        QVERIFY2(cards_.back()->start(), cards_.back()->boot().output().constData());
    }
}

void TstBatchRoad::cleanupTestCase() { cards_.clear(); }

QString TstBatchRoad::ScreenFile(const QString& name, const QColor& colour, const QList<int>& bound) {
    const QString picture = work_.filePath(name + ".png");
    QImage image(kScreen, QImage::Format_RGB32);
    image.fill(colour);
    if (!image.save(picture))
        return QString();
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", name);
    screen.SetAttribute("width", kScreen.width());
    screen.SetAttribute("height", kScreen.height());
    screen.SetAttribute("DeviceModel", "Z6");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen.AddChild(program);
    // No effect and a long hold: the picture stays whole on the sign.
    program->AddChild(
        VlTest::PictureArea("Photo", {picture}, "1", "41", "6000", QRect(QPoint(0, 0), kScreen)));
    if (!bound.isEmpty()) {
        auto* list = new Vl::VList("communication");
        for (int card : bound) {
            Vl::VList::Item* item = list->AddItem();
            const QString id = kIds.value(card, kAbsent);
            item->insert("id", id);
            item->insert("name", id);
        }
        list->set_index(0);
        screen.SetList("communication", list);
    }
    const QString file = work_.filePath(name + ".qvx");
    return Vl::VXmlDataAccess().Write(&screen, file) ? file : QString();
}

int TstBatchRoad::Batch(const QStringList& files, const QString& cards, QString* out, QString* report) {
    QStringList args{"--batch",     "--output", work_.filePath("pc"), "--cards", cards,
                     "--search-ms", "15000",    "--timeout-ms",       "60000"};
    const QHostAddress pc(cards_.front()->address().toIPv4Address() + 1);
    args << "--adapters" << pc.toString() + "/255.255.255.0"
         << "--broadcast" << pc.toString() << "--search-port" << QString::number(VlTest::freePort(pc));
    // On loopback the search asks each card's address directly.
    for (const auto& card : cards_)
        args << "--search-address"
             << QStringLiteral("%1:%2").arg(card->address().toString()).arg(card->udpPort());
    QProcess editor;
    editor.setWorkingDirectory(work_.path());
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("VL_SETTINGS_FILE", work_.filePath("settings.ini"));
    editor.setProcessEnvironment(env);
    editor.start(VlTest::binary("vleditor"), args + files);
    const bool ended = editor.waitForFinished(120000);
    *out = QString::fromUtf8(editor.readAllStandardOutput());
    *report = *out + "\n--- errors ---\n" + QString::fromUtf8(editor.readAllStandardError().right(3000));
    return ended && editor.exitStatus() == QProcess::NormalExit ? editor.exitCode() : -1;
}

QString TstBatchRoad::Held(int card) const {
    std::unique_ptr<Vl::VNode> screen(Vl::VXmlDataAccess().Read(
        cards_[card]->cardPath("/home/root/dravo_data/factory/config.qvx"), nullptr));
    return screen ? screen->GetAttribute("name") : QString();
}

void TstBatchRoad::screensGoToTheirCards_data() {
    QTest::addColumn<QStringList>("screens");  // "name colour card,card" (no cards: unbound)
    QTest::addColumn<QString>("cards");        // --cards
    QTest::addColumn<int>("status");
    QTest::addColumn<QStringList>("played");  // per card: the screen it plays, "" for none of these
    QTest::addColumn<QStringList>("told");    // lines of the output, a "*" standing for the card's name
    QTest::newRow("three screens, each bound to its own card")
        << QStringList{"Red #ff0000 0", "Green #00ff00 1", "Blue #0000ff 2"} << "all" << 0
        << QStringList{"Red", "Green", "Blue"}
        << QStringList{"Red Z6-SIM-000001 (*): Send Success!", "Green Z6-SIM-000002 (*): Send Success!",
                       "Blue Z6-SIM-000003 (*): Send Success!"};
    // The unbound screen goes to both listed cards, the first of which the
    // bound one reaches too.
    QTest::newRow("an unbound screen beside a bound one")
        << QStringList{"Yellow #ffff00 0", "Cyan #00ffff"} << "Z6-SIM-000001,Z6-SIM-000002" << 1
        << QStringList{"", "Cyan", ""}
        << QStringList{
               "Z6-SIM-000001 (*): refused: both Yellow.qvx and Cyan.qvx would be sent to this card, "
               "which keeps only one screen",
               "Cyan Z6-SIM-000002 (*): Send Success!"};
    QTest::newRow("a screen bound to a card not listed")
        << QStringList{"Magenta #ff00ff 2", "White #ffffff 0"} << "Z6-SIM-000001" << 1
        << QStringList{"White", "", ""}
        << QStringList{"Magenta.qvx: not sent: bound to none of the cards",
                       "White Z6-SIM-000001 (*): Send Success!"};
    // Its listed card did not answer: that is the cause, not its binding.
    QTest::newRow("a screen bound to a listed card not found")
        << QStringList{"Magenta #ff00ff 3", "White #ffffff 0"} << "Z6-SIM-000001,Z6-SIM-000009" << 1
        << QStringList{"White", "", ""}
        << QStringList{"Z6-SIM-000009: not found",
                       "Magenta.qvx: not sent: the cards it is bound to were not found (Z6-SIM-000009)",
                       "White Z6-SIM-000001 (*): Send Success!"};
    QTest::newRow("a listed card no screen is bound to")
        << QStringList{"Red #ff0000 0"} << "Z6-SIM-000001,Z6-SIM-000002" << 1 << QStringList{"Red", "", ""}
        << QStringList{"Red Z6-SIM-000001 (*): Send Success!",
                       "Z6-SIM-000002 (*): not sent: none of the screens is bound to it"};
}

void TstBatchRoad::screensGoToTheirCards() {
    QFETCH(QStringList, screens);
    QFETCH(QString, cards);
    QFETCH(int, status);
    QFETCH(QStringList, played);
    QFETCH(QStringList, told);
    QStringList files, names;
    QHash<QString, QColor> colours;
    for (const QString& screen : screens) {
        const QStringList parts = screen.split(' ');
        QList<int> bound;
        for (const QString& card : parts.value(2).split(',', Qt::SkipEmptyParts))
            bound << card.toInt();
        const QString file = ScreenFile(parts[0], QColor(parts[1]), bound);
        QVERIFY(!file.isEmpty());
        files << QFileInfo(file).fileName();
        names << parts[0];
        colours.insert(parts[0], QColor(parts[1]));
    }

    QString out, report;
    QVERIFY2(Batch(files, cards, &out, &report) == status, qPrintable(report));

    // Each card plays its own screen; the others hold none of this send's.
    for (int card = 0; card < int(cards_.size()); ++card) {
        const QString expected = played[card];
        if (expected.isEmpty()) {
            QVERIFY2(!names.contains(Held(card)), qPrintable(kIds[card] + " holds " + Held(card)));
            continue;
        }
        const QPoint middle(kScreen.width() / 2, kScreen.height() / 2);
        const bool shown = VlTest::waitUntil(
            [&] { return Held(card) == expected && QColor(Sign(card).pixel(middle)) == colours[expected]; },
            20000);
        const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
        if (!dir.isEmpty() && QDir().mkpath(dir))
            Sign(card).save(QStringLiteral("%1/%2-%3.png").arg(dir, QTest::currentDataTag(), kIds[card]));
        QVERIFY2(shown, qPrintable(QStringLiteral("%1 holds \"%2\" and shows %3\n%4")
                                       .arg(kIds[card], Held(card), QColor(Sign(card).pixel(middle)).name(),
                                            QString::fromUtf8(cards_[card]->log("dravo.log").right(1500)))));
    }

    // Every line about a card or a screen of this send, and no other.
    QStringList said;
    for (const QString& line : out.split('\n'))
        if (line.startsWith("Z6-") || std::any_of(names.begin(), names.end(), [&line](const QString& name) {
                return line.startsWith(name + ' ') || line.startsWith(name + ".qvx:");
            }))
            said << line;
    QCOMPARE(said.size(), told.size());
    for (const QString& line : told) {
        const QRegularExpression pattern("^" + QRegularExpression::escape(line).replace("\\*", "[^)]*") + "$",
                                         QRegularExpression::MultilineOption);
        QVERIFY2(out.contains(pattern), qPrintable(report));
    }
}

// A screen whose screen file would be larger than a card reads (a long
// text's pages in a small area) is named before anything is sent: the card
// would take every file, then refuse the program. It keeps the one it has.
void TstBatchRoad::screenFileTooLargeIsNamed_data() {
    QTest::addColumn<int>("kb");       // the text's document, 0: gone, its earlier pages listed
    QTest::addColumn<QString>("why");  // the end of the card's line, a regular expression
    QTest::newRow("the pages of an earlier generation, the document gone")
        << 0
        << "its screen file would have [0-9,.\\s]+ bytes, more than the 8.?388.?608 a card reads "
           "\\(Long / Main / Text makes 60.?000 pages\\)";
    QTest::newRow("a 520 KB text in a 32 x 16 area") << 520
                                                     << "Text makes [0-9,.\\s]+ pages, more than the "
                                                        "65.?536 a card's screen file can list";
}

void TstBatchRoad::screenFileTooLargeIsNamed() {
    QFETCH(int, kb);
    QFETCH(QString, why);
    Vl::VNode screen(Vl::EN_Screen, 0);
    screen.SetAttribute("name", "Long");
    screen.SetAttribute("width", kScreen.width());
    screen.SetAttribute("height", kScreen.height());
    screen.SetAttribute("DeviceModel", "Z6");
    auto* program = new Vl::VNode(Vl::EN_Program, 0);
    program->SetAttribute("name", "Main");
    screen.AddChild(program);
    auto* text = new Vl::VNode(Vl::EN_Area, 2);
    text->SetAttribute("name", "Text");
    const char* const zero[] = {
        "X", "Y", "DisplayEffects", "ClearSreenEffects", "BlockMargin", "HeadCloseToTail"};
    for (const char* key : zero)
        text->SetAttribute(key, "0");
    text->SetAttribute("Width", "32");
    text->SetAttribute("Height", "16");
    text->SetAttribute("DisplayInterval", "5");
    text->SetAttribute("ClearInterval", "5");
    text->SetAttribute("RemainInterval", "50");
    text->SetAttribute("ContentAlign", "132");
    const QString document = work_.filePath(QStringLiteral("long%1.html").arg(kb));
    text->SetAttribute("FileName", document);
    if (kb > 0) {
        QFile html(document);
        QVERIFY(html.open(QIODevice::WriteOnly));
        QVERIFY(html.write(VlTest::LongTextDocument(kb)) > 0);
    } else {
        // The pages as the text's last generation listed them; its document
        // is gone, so they stand as they are.
        auto* pages = new Vl::VList("EffectsList");
        const int count = 60000;
        for (int i = 0; i < count; ++i) {
            Vl::VList::Item* item = pages->AddItem();
            item->insert("FileName", QStringLiteral("/sub/image%1.png").arg(i));
            for (const char* key :
                 {"DisplayEffects", "DisplayInterval", "ClearSreenEffects", "ClearInterval"})
                item->insert(key, "0");
            item->insert("RemainInterval", "10");
        }
        pages->set_index(0);
        text->SetList("EffectsList", pages);
    }
    program->AddChild(text);
    auto* bound = new Vl::VList("communication");
    Vl::VList::Item* item = bound->AddItem();
    item->insert("id", kIds[0]);
    item->insert("name", kIds[0]);
    bound->set_index(0);
    screen.SetList("communication", bound);
    QVERIFY(Vl::VXmlDataAccess().Write(&screen, work_.filePath("Long.qvx")));

    const QString factory = cards_[0]->cardPath("/home/root/dravo_data/factory");
    const QByteArray held = Factory(factory);
    const int logins = cards_[0]->log("server.log").count("SD_CMD_RECV_PROGRAM");
    QString out, report;
    QCOMPARE(Batch({"Long.qvx"}, kIds[0], &out, &report), 1);
    const QRegularExpression said("^Long Z6-SIM-000001 \\([^)]*\\): .*Screen Long is not sent: " + why + "$",
                                  QRegularExpression::MultilineOption);
    QVERIFY2(out.contains(said), qPrintable(report));
    // The card was not even asked, and keeps what it had.
    QCOMPARE(cards_[0]->log("server.log").count("SD_CMD_RECV_PROGRAM"), logins);
    QCOMPARE(Factory(factory), held);
}

QTEST_MAIN(TstBatchRoad)
#include "tst_batchroad.moc"
