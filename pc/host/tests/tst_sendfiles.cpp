// What a send hands the card, byte for byte: the sample project and a
// project with one area of every kind go through the send preparation with
// the real plug-ins, and every file the link would carry (the send folder
// and the converted videos) must equal the one kept under sendfiles/. The
// files the editor makes again (converted videos, sheet pages, glyph
// images), removed from its folders by hand, reach a card from the window's
// send, and a USB stick, as those.
// VL_UPDATE_SENDFILES=1 writes the kept files anew from this run.
#include <QCryptographicHash>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QRegularExpression>
#include <QStandardPaths>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

#include "cardroad.h"
#include "mainwindow.h"
#include "menudialog.h"
#include "nodetransfer.h"
#include "pluginregistry.h"
#include "project.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "serverkit.h"
#include "vappconfig.h"
#include "vclustersend.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vofficeconverter.h"
#include "vprotocolsession.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"

namespace {

using Files = QMap<QString, QByteArray>;

QByteArray Read(const QString& path) {
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
}

// The kept files of one project, by their name on the card.
Files Kept(const QString& folder) {
    Files files;
    QDirIterator it(folder, QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files.insert(QDir(folder).relativeFilePath(path), Read(path));
    }
    return files;
}

bool Write(const QString& path, const QByteArray& bytes) {
    QDir().mkpath(QFileInfo(path).path());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(bytes) == bytes.size();
}

// A clock's glyph images are named by a set number drawn at random when
// they are rendered; in names and the screen file it becomes "N<k>", k the
// clock's place among the screen's clocks.
Files WithoutSetNumbers(const Files& sent) {
    QByteArray config = sent.value("config.qvx");
    static const QRegularExpression key(QStringLiteral("Name=\"ImageNo\">([0-9]+)<"));
    QList<QPair<QString, QString>> numbers;
    for (auto it = key.globalMatch(QString::fromUtf8(config)); it.hasNext();) {
        const QString number = it.next().captured(1);
        numbers << qMakePair(number, QStringLiteral("N%1").arg(numbers.size()));
    }
    Files files;
    for (auto it = sent.constBegin(); it != sent.constEnd(); ++it) {
        QString name = it.key();
        for (const auto& number : numbers)
            for (const char* kind : {"analog_", "digital_"})
                name.replace(QLatin1String(kind) + number.first, QLatin1String(kind) + number.second);
        files.insert(name, it.value());
    }
    for (const auto& number : numbers)
        config.replace("Name=\"ImageNo\">" + number.first.toUtf8() + "<",
                       "Name=\"ImageNo\">" + number.second.toUtf8() + "<");
    files.insert("config.qvx", config);
    return files;
}

// The files in the editor's folders that it makes again when one is
// missing: converted videos, sheet pages, clock and temperature glyph
// images.
QStringList MadeAgainFiles() {
    static const QRegularExpression made(
        QStringLiteral("\\.mp4$|^analog_|^digital_|^[0-9]+[A-Za-z]+\\.png$"));
    QStringList files;
    for (const QString& name : QDir(Vl::VAppConfig::OutputDir()).entryList(QDir::Files))
        if (made.match(name).hasMatch())
            files << Vl::VAppConfig::OutputDir() + name;
    for (const QString& name : QDir(Vl::VAppConfig::ExcelImageDir()).entryList(QDir::Files))
        files << Vl::VAppConfig::ExcelImageDir() + name;
    files.sort();
    return files;
}

// The files of a card's program, by their name in a send: videos under
// "video/".
Files CardFiles(ServerKit* card) {
    const QString folder = card->cardPath("/home/root/dravo_data/factory");
    Files files = Kept(folder);
    Files named;
    for (auto it = files.constBegin(); it != files.constEnd(); ++it)
        named.insert(it.key().endsWith(".mp4") ? "video/" + it.key() : it.key(), it.value());
    return named;
}

}  // namespace

class TstSendFiles : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void sameFiles_data();
    void sameFiles();
    void sameFilesTwice_data();
    void sameFilesTwice();
    void madeAgainWhenRemoved();
    void cleanupTestCase();

private:
    // The sample project, copied with its documents; its file.
    QString DemoProject();
    // One area of every kind on a 192 x 64 screen; its file, or empty with
    // *why when an outside program it needs is missing.
    QString AllKindsProject(QString* why);
    // The project of a data row: "demo" or "allkinds".
    QString Project(const QString& name, QString* why) {
        return name == "demo" ? DemoProject() : AllKindsProject(why);
    }
    // The files of a send of the project, by their name on the card.
    Files Sent(const QString& project);
    // The files a send of the open screen carries, by their name on the
    // card; project names the folder its documents are found in.
    Files Carried(Vl::VNode* screen, const QString& project);
    // The project's screen, opened from the project's folder.
    Vl::VNode* Open(const QString& project, QString* error);

    VDeviceDirectory directory_;
    VPluginRegistry plugins_{&directory_};
    QTemporaryDir dir_;
};

void TstSendFiles::initTestCase() {
    QVERIFY(dir_.isValid());
    // Clocks take their zone from the machine.
    qputenv("TZ", "UTC");
    qputenv("VL_APP_DIR", (dir_.path() + "/app").toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", (dir_.path() + "/setting.ini").toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (dir_.path() + "/config").toLocal8Bit());
    qputenv("VL_AUDIO_OUTPUT", "adummy");
    QDir().mkpath(dir_.path() + "/app");
    QFile::copy(qEnvironmentVariable("VL_BIN_DIR") + "/WeekType.xml", dir_.path() + "/app/WeekType.xml");
    // No one to answer questions.
    Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request&) { return Vl::VDialogs::Answer(); });
    plugins_.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    for (const auto& kind :
         QList<QPair<int, int>>{{1, 0}, {2, 0}, {3, 0}, {3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 7}, {3, 8}})
        QVERIFY2(plugins_.Find(kind.first, kind.second), qPrintable(plugins_.errors().join("\n")));
}

QString TstSendFiles::DemoProject() {
    const QString folder = dir_.path() + "/demo";
    QDir().mkpath(folder);
    const QString sample = QStringLiteral(VL_SOURCE_DIR "/samples/demo");
    for (const QString& file : QDir(sample).entryList(QDir::Files))
        QFile::copy(sample + "/" + file, folder + "/" + file);
    return folder + "/demo.qvx";
}

QString TstSendFiles::AllKindsProject(QString* why) {
    if (Vl::VOfficeConverter().Resolved().isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty()) {
        *why =
            "the spreadsheet area needs LibreOffice Calc (libreoffice-calc-nogui) and pdftoppm "
            "(poppler-utils)";
        return QString();
    }
    if (QStandardPaths::findExecutable("mencoder").isEmpty()) {
        *why = "the video area needs mencoder (package mencoder)";
        return QString();
    }
    const QString folder = dir_.path() + "/allkinds";
    QDir().mkpath(folder);

    Vl::VNode* screen = plugins_.Find(1, 0)->Create();
    std::unique_ptr<Vl::VNode> owner(screen);
    screen->SetAttribute("name", "Every kind", false);
    screen->SetAttribute("width", 192, false);
    screen->SetAttribute("height", 64, false);
    screen->SetAttribute("DeviceModel", "Z6", false);
    Vl::VNode* program = plugins_.Find(2, 0)->Create();
    program->SetAttribute("name", "All areas", false);
    screen->AddChild(program);

    Vl::VNode* text = VlTest::HelloText(plugins_.Find(3, 2), program, QSize(48, 32));
    // Sources are named relative to the project, as in the sample, so the
    // screen file does not depend on where the test runs.
    QFile::copy(text->GetAttribute("FileName"), folder + "/hello.html");
    text->SetAttribute("FileName", "hello.html", false);
    text->SetAttribute("PreviewImage", "", false);

    const QStringList pictures = VlTest::WritePictures(folder);
    if (pictures.isEmpty()) {
        *why = "cannot write the pictures";
        return QString();
    }
    program->AddChild(VlTest::PictureArea("Picture", pictures, "1", "41", "50", QRect(48, 0, 48, 32)));

    Vl::VNode* clock = plugins_.Find(3, 3)->Create();
    VlTest::Place(clock, QRect(96, 0, 48, 32));
    program->AddChild(clock);
    program->AddChild(VlTest::TemperatureArea("Temp", QRect(144, 0, 48, 32)));
    Vl::VNode* humidity = plugins_.Find(3, 7)->Create();
    VlTest::Place(humidity, QRect(0, 32, 48, 32));
    program->AddChild(humidity);

    // The area keeps the sheet's time of change.
    QFile fods(folder + "/rows.fods");
    const bool written =
        Write(fods.fileName(), VlTest::ColouredRowsSheet()) && fods.open(QIODevice::ReadOnly) &&
        fods.setFileTime(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5), Qt::UTC), QFile::FileModificationTime);
    fods.close();
    if (!written) {
        *why = "cannot write the sheet";
        return QString();
    }
    program->AddChild(VlTest::SheetArea("Sheet", "rows.fods", QRect(48, 32, 48, 32)));

    const QString clip = folder + "/tall.mp4";
    QFile::copy(QStringLiteral(VL_SOURCE_DIR "/plugins/videozone/tests/data/tall.mp4"), clip);
    const QString digest = QCryptographicHash::hash(Read(clip), QCryptographicHash::Md5).toHex();
    program->AddChild(VlTest::VideoArea("Clip", "tall.mp4", digest, QSize(48, 32), QRect(96, 32, 48, 32)));

    const QString file = folder + "/allkinds.qvx";
    if (!Vl::VXmlDataAccess().Write(screen, file)) {
        *why = "cannot write " + file;
        return QString();
    }
    return file;
}

Vl::VNode* TstSendFiles::Open(const QString& project, QString* error) {
    const QString before = QDir::currentPath();
    QDir::setCurrent(QFileInfo(project).path());
    Vl::VNode* screen = VProjectFile::Open(project, plugins_, error);
    QDir::setCurrent(before);
    return screen;
}

Files TstSendFiles::Sent(const QString& project) {
    QString error;
    std::unique_ptr<Vl::VNode> screen(Open(project, &error));
    if (!screen) {
        qWarning("%s", qPrintable(error));
        return Files();
    }
    return WithoutSetNumbers(Carried(screen.get(), project));
}

Files TstSendFiles::Carried(Vl::VNode* screen, const QString& project) {
    // Documents named relative to the project are found beside it.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QFileInfo(project).path());
    Files files;
    QList<Vl::VNode*> screens{screen};
    VSendPreparer preparer(&plugins_, &screens);
    preparer.set_folder_in_use([](const QString&) { return false; });
    const bool prepared = preparer.Prepare(screen);
    QDir::setCurrent(before);
    if (!prepared) {
        qWarning("%s", qPrintable(preparer.errorString()));
        return files;
    }
    // What the link carries: the folder's files and the videos it names.
    const QString folder = preparer.SendFolder(screen);
    SendFileList list;
    VideoNameTable videos;
    qint64 total = 0;
    if (!BuildSendFileList(folder, &list, &videos, &total))
        return files;
    // Videos by their full path, the folder's files from the folder on; the
    // screen file, read last, carries the total the list made.
    for (const QString& entry : list) {
        if (videos.contains(entry))
            files.insert("video/" + videos.value(entry), Read(entry));
        else
            files.insert(QDir::cleanPath(entry).mid(1), Read(folder + entry));
    }
    return files;
}

void TstSendFiles::sameFiles_data() {
    QTest::addColumn<QString>("name");
    QTest::newRow("sample project") << "demo";
    QTest::newRow("every area kind") << "allkinds";
}

void TstSendFiles::sameFiles() {
    QFETCH(QString, name);
    QString why;
    const QString project = Project(name, &why);
    if (project.isEmpty() && !why.startsWith("cannot"))
        QSKIP(qPrintable(why));
    QVERIFY2(!project.isEmpty(), qPrintable(why));
    const Files sent = Sent(project);
    QVERIFY(sent.contains("config.qvx"));

    const QString kept_folder = QStringLiteral(VL_TEST_DATA_DIR "/sendfiles/") + name;
    if (qEnvironmentVariableIntValue("VL_UPDATE_SENDFILES")) {
        QDir(kept_folder).removeRecursively();
        for (auto it = sent.constBegin(); it != sent.constEnd(); ++it)
            QVERIFY(Write(kept_folder + "/" + it.key(), it.value()));
        QSKIP("kept files written anew");
    }
    const Files kept = Kept(kept_folder);
    QCOMPARE(sent.keys(), kept.keys());
    for (auto it = sent.constBegin(); it != sent.constEnd(); ++it) {
        if (it.value() == kept.value(it.key()))
            continue;
        const QString where = QDir::tempPath() + "/sendfiles-differs/" + name + "/" + it.key();
        Write(where, it.value());
        QFAIL(qPrintable(
            QStringLiteral("%1 differs from the kept file; this run's is %2").arg(it.key(), where)));
    }
}

void TstSendFiles::sameFilesTwice_data() { sameFiles_data(); }

void TstSendFiles::sameFilesTwice() {
    // A send cut part-way resumes only when the second send's files are the
    // first one's: the screen unchanged, the same names and bytes, clock
    // glyphs included; a changed clock gets glyphs of new names.
    QFETCH(QString, name);
    QString why;
    const QString project = Project(name, &why);
    if (project.isEmpty() && !why.startsWith("cannot"))
        QSKIP(qPrintable(why));
    QVERIFY2(!project.isEmpty(), qPrintable(why));
    QString error;
    std::unique_ptr<Vl::VNode> screen(Open(project, &error));
    QVERIFY2(screen, qPrintable(error));
    const Files first = Carried(screen.get(), project);
    QVERIFY(first.contains("config.qvx"));
    const Files second = Carried(screen.get(), project);
    QCOMPARE(second.keys(), first.keys());
    for (auto it = second.constBegin(); it != second.constEnd(); ++it)
        QVERIFY2(it.value() == first.value(it.key()),
                 qPrintable(it.key() + " differs from the first send's"));

    Vl::VNode* clock = nullptr;
    for (Vl::VNode* program : screen->children())
        for (Vl::VNode* area : program->children())
            if (!clock && area->type() == 3)
                clock = area;
    QVERIFY(clock);
    clock->SetAttribute("analogToptext", "Changed", false);
    clock->SetAttribute("digitalToptext", "Changed", false);
    const Files changed = Carried(screen.get(), project);
    QVERIFY(changed.value("config.qvx") != first.value("config.qvx"));
    int glyphs = 0;
    for (const QString& file : changed.keys()) {
        if (!file.startsWith("analog_") && !file.startsWith("digital_"))
            continue;
        ++glyphs;
        QVERIFY2(!first.contains(file), qPrintable(file + " kept its name though the clock changed"));
    }
    QVERIFY(glyphs > 0);
}

void TstSendFiles::cleanupTestCase() { VSearchPools::Shutdown(); }

// Each kind of file the editor makes again, removed by hand after a send
// made it: the window's next send makes it again and the card receives it
// whole, as the first send had it; removed again, a USB export puts it on
// the stick whole.
void TstSendFiles::madeAgainWhenRemoved() {
    QString why;
    const QString project = AllKindsProject(&why);
    if (project.isEmpty() && !why.startsWith("cannot"))
        QSKIP(qPrintable(why));
    QVERIFY2(!project.isEmpty(), qPrintable(why));
    // The earlier cases' sends made pages of their own.
    for (const QString& file : MadeAgainFiles())
        QVERIFY(QFile::remove(file));
    // What a send carries while the files are there (sameFiles holds them to
    // the kept ones).
    const Files kept = Sent(project);
    QVERIFY(kept.contains("config.qvx"));
    const QStringList made = MadeAgainFiles();
    QCOMPARE(made.filter(QRegularExpression("\\.mp4$")).size(), 1);
    QCOMPARE(made.filter("/excelimage/").size(), 4);
    QVERIFY(made.filter("/analog_").size() > 10);
    QVERIFY(made.filter(QRegularExpression("/[0-9]+Number\\.png$")).size() == 2);
    // What the card and the stick get, less the screen file (it names the
    // send folder) and the stick's tips.
    const auto same = [&kept](Files got) {
        got = WithoutSetNumbers(got);
        QStringList differ;
        for (auto it = kept.constBegin(); it != kept.constEnd(); ++it)
            if (it.key() != "config.qvx" && got.value(it.key()) != it.value())
                differ << it.key();
        return differ;
    };

    ServerKit card;
    QVERIFY(card.start());
    CardRoad::HearCard(&card);
    const QString id = QString::fromLatin1(kCardId);
    QVERIFY(VlTest::waitUntil([&] { return directory_.Find(id).has_value(); }, 15000));
    const QString stick = dir_.path() + "/stick";
    QVERIFY(QDir().mkpath(stick));
    // The warning about what the card does not show: go on.
    const Vl::VDialogs::Handler quiet = Vl::VDialogs::SetHandler([](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        answer.button = request.buttons & QMessageBox::Yes ? QMessageBox::Yes : QMessageBox::Ok;
        return answer;
    });
    // Pictures and videos named relative are found from the working folder.
    const QString before = QDir::currentPath();
    QDir::setCurrent(QFileInfo(project).path());
    {
        VMainWindow window(&plugins_, &directory_);
        window.show();
        QVERIFY(window.OpenFile(project));
        Vl::VNode* screen = window.screens().first();
        auto* cards = new Vl::VList("communication");
        Vl::VList::Item* item = cards->AddItem();
        item->insert("id", id);
        item->insert("name", "hall sign");
        cards->set_index(0);
        screen->SetList("communication", cards);

        for (const QString& file : made)
            QVERIFY(QFile::remove(file));
        // Bound to one card, the screen goes as the dialog opens.
        QPointer<VClusterSend> send = OpenDialog<VClusterSend>(&window, "send_action");
        QVERIFY(send);
        QTRY_VERIFY_WITH_TIMEOUT(send->running_count() == 0 && send->pending_count() == 0, 300000);
        QCOMPARE(send->row_widget(0)->findChild<QLabel*>("message")->text(), QString("Send Success!"));
        delete send;
        QCOMPARE(MadeAgainFiles(), made);
        const QStringList card_differs = same(CardFiles(&card));
        QVERIFY2(card_differs.isEmpty(), qPrintable(card_differs.join(", ")));

        for (const QString& file : made)
            QVERIFY(QFile::remove(file));
        VSendPreparer preparer(&plugins_, &window.screens());
        QString error;
        QVERIFY2(VNodeTransfer(&plugins_).ExportUsb(&preparer, screen, stick + "/", &error),
                 qPrintable(error));
        QCOMPARE(MadeAgainFiles(), made);
        Files on_stick;
        const Files exported = Kept(stick + "/vorel");
        for (auto it = exported.constBegin(); it != exported.constEnd(); ++it)
            on_stick.insert(it.key().endsWith(".mp4") ? "video/" + it.key() : it.key(), it.value());
        const QStringList stick_differs = same(on_stick);
        QVERIFY2(stick_differs.isEmpty(), qPrintable(stick_differs.join(", ")));
    }
    QDir::setCurrent(before);
    Vl::VDialogs::SetHandler(quiet);
}

QTEST_MAIN(TstSendFiles)
#include "tst_sendfiles.moc"
