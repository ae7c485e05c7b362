// The picture plug-in's node model: new nodes, generation of the area's
// pictures into the send folder, export and import of the item files, and
// the rescaling of picture areas to a new screen size.
#include <QtTest>

#include <QImageReader>
#include <QMessageBox>
#include <QPainter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>

#include <memory>

#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vnodephoto.h"

using Vl::VNodePhoto::VNodePhoto;

// Qt Test runs the slots in order, and calls init() before each test and each data row. The source
// pictures and the plug-in last for the whole run, while the send folder is new each time, so
// numbering expected to begin at Photo0.png isn't disturbed by an earlier row.
class PhotoModelTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void create();
    void generator_data();
    void generator();
    void warningBoxNamesThePictures();
    void posterPicture();
    void importExport_data();
    void importExport();
    void resize_data();
    void resize();

private:
    // A picture area of the given size whose items name the given sources.
    Vl::VNode* Area(QSize size, const QStringList& sources);
    // Builds the path without looking at the disk, so a row can name a file that was not created,
    // such as gone.png.
    QString Source(const QString& key) const;

    QTemporaryDir app_;
    QTemporaryDir sources_;
    std::unique_ptr<QTemporaryDir> out_;
    // Declared last and so destroyed first, while the temporary folders still exist.
    VNodePhoto plugin_;
};

void PhotoModelTest::initTestCase() {
    QVERIFY(app_.isValid() && sources_.isValid());
    qputenv("VL_APP_DIR", app_.path().toUtf8());
    QImage wide(100, 50, QImage::Format_RGB32);
    wide.fill(Qt::red);
    QVERIFY(wide.save(Source("a.png")));
    QImage photo(60, 60, QImage::Format_RGB32);
    photo.fill(Qt::green);
    QVERIFY(photo.save(Source("b.jpg")));
    // The upper-case extension is deliberate: the generator rows expect the copy to be called
    // Photo.gif, in lower case.
    QVERIFY(QFile::copy(QStringLiteral(VL_TEST_DATA_DIR "/data/anim.gif"), Source("anim.GIF")));
    QFile broken(Source("broken.png"));
    QVERIFY(broken.open(QIODevice::WriteOnly));
    // This file exists but cannot be decoded, which the generator rows treat differently from a
    // missing one: both keep their path, but this one is reported.
    broken.write("not a picture at all");
}

// As the host closes: the plug-in ends the thread that reads its pictures.
void PhotoModelTest::cleanupTestCase() { plugin_.Shutdown(); }

void PhotoModelTest::init() {
    out_.reset(new QTemporaryDir);
    QVERIFY(out_->isValid());
}

QString PhotoModelTest::Source(const QString& key) const { return sources_.path() + QLatin1Char('/') + key; }

// The caller owns the returned node and puts it in a unique_ptr. Items get nothing but a FileName,
// in the order of the sources, so item i of the list belongs to source i.
Vl::VNode* PhotoModelTest::Area(QSize size, const QStringList& sources) {
    Vl::VNode* node = plugin_.Create();
    node->SetAttribute("Width", size.width());
    node->SetAttribute("Height", size.height());
    Vl::VList* list = node->GetList("EffectsList");
    for (const QString& key : sources)
        list->AddItem()->insert("FileName", Source(key));
    return node;
}

void PhotoModelTest::create() {
    std::unique_ptr<Vl::VNode> node(plugin_.Create());
    QCOMPARE(int(node->level()), 3);
    QCOMPARE(node->type(), 1);
    QCOMPARE(plugin_.type(), 1);
    QCOMPARE(node->GetAttribute("X"), QString("0"));
    QCOMPARE(node->GetAttribute("Y"), QString("0"));
    QCOMPARE(node->GetAttribute("Width"), QString("32"));
    QCOMPARE(node->GetAttribute("Height"), QString("32"));
    QCOMPARE(node->GetAttribute("Alpha"), QString("100"));
    QCOMPARE(node->GetAttribute("name"), QString("Image"));
    // A new area has no Index attribute at all, while its empty list reports index -1.
    QVERIFY(!node->HaveAttribute("Index"));
    QVERIFY(node->HaveList("EffectsList"));
    QCOMPARE(node->GetList("EffectsList")->items()->size(), 0);
    QCOMPARE(node->GetList("EffectsList")->index(), -1);
    QVERIFY(!plugin_.icon().isNull());
}

void PhotoModelTest::generator_data() {
    // Each area is "WxH:source,source"; after the run each area's items
    // name the listed files ("=" keeps the source path).
    QTest::addColumn<QStringList>("areas");
    QTest::addColumn<QStringList>("present");  // files already in the send folder
    QTest::addColumn<QStringList>("names");    // per area, comma separated
    QTest::addColumn<int>("entries");
    QTest::addColumn<bool>("reported");

    // Two items with the same source and the same area size share one written file, hence one
    // entry.
    QTest::newRow("one file for two items") << QStringList{"64x32:a.png,a.png"} << QStringList()
                                            << QStringList{"Photo0.png,Photo0.png"} << 1 << false;
    // The size is part of what makes a file reusable: the same source at 32x16 needs a second
    // picture.
    QTest::newRow("one picture, two area sizes") << QStringList{"64x32:a.png", "32x16:a.png"} << QStringList()
                                                 << QStringList{"Photo0.png", "Photo1.png"} << 2 << false;
    // Reuse reaches across areas because both calls of Generator get the same list of files. The
    // second area finds a.png as Photo0.png, and b.jpg takes the next number.
    QTest::newRow("same size in two areas reuses")
        << QStringList{"64x32:a.png", "64x32:a.png,b.jpg"} << QStringList()
        << QStringList{"Photo0.png", "Photo0.png,Photo1.png"} << 2 << false;
    // A number whose file is already in the folder is skipped, not overwritten, so the first
    // picture becomes Photo1.png.
    QTest::newRow("Photo0 already there")
        << QStringList{"64x32:b.jpg"} << QStringList{"Photo0.png"} << QStringList{"Photo1.png"} << 1 << false;
    QTest::newRow("GIF copied once, unscaled") << QStringList{"64x32:anim.GIF,anim.GIF"} << QStringList()
                                               << QStringList{"Photo.gif,Photo.gif"} << 1 << false;
    QTest::newRow("GIF name taken") << QStringList{"64x32:anim.GIF"} << QStringList{"Photo.gif"}
                                    << QStringList{"Photo_1.gif"} << 1 << false;
    // The missing file uses up no number: a.png, second in the list, still becomes Photo0.png.
    QTest::newRow("missing file kept, silent")
        << QStringList{"64x32:gone.png,a.png"} << QStringList() << QStringList{"=,Photo0.png"} << 1 << false;
    // An unreadable picture takes no name: the next picture is not shown in its place.
    QTest::newRow("unreadable picture takes no name")
        << QStringList{"64x32:broken.png,a.png"} << QStringList() << QStringList{"=,Photo0.png"} << 1 << true;
    QTest::newRow("area of no size") << QStringList{"0x32:a.png"} << QStringList() << QStringList{"="} << 0
                                     << true;
}

// Runs each area twice, once plainly and once after the send notice, into two folders that start
// out alike. It then compares the folders byte for byte, and checks the names, sizes and formats
// of the first run against the row.
void PhotoModelTest::generator() {
    QFETCH(QStringList, areas);
    QFETCH(QStringList, present);
    QFETCH(QStringList, names);
    QFETCH(int, entries);
    QFETCH(bool, reported);
    // What the area tells the user goes through the dialog handler: a
    // window-less send (--batch) prints it instead of showing a box.
    QStringList told;
    // The handler holds a reference to the local list, so it has to be taken out again before that
    // list goes.
    Vl::VDialogs::SetHandler([&told](const Vl::VDialogs::Request& request) {
        told << request.title + ": " + request.text;
        return Vl::VDialogs::Answer();
    });
    // A failing QVERIFY or QCOMPARE returns from the function at once, so the handler is removed
    // by a destructor. Being declared after the list of messages, this object is destroyed before
    // it.
    struct Restore {
        ~Restore() { Vl::VDialogs::SetHandler({}); }
    } restore;
    const QString dir = out_->path();
    for (const QString& name : present) {
        QFile file(dir + "/" + name);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("earlier");
    }
    // Shared by all areas of the row, which lets a later area reuse an earlier one's file. The
    // hashes are on the heap and are deleted at the end of the test.
    QList<QHash<QString, QString>*> files;
    // Keeps the nodes alive past the loop, since their rewritten items are examined after all
    // areas have run.
    std::vector<std::unique_ptr<Vl::VNode>> nodes;
    QList<QSize> sizes;
    // The same areas once more after the send notice, which scales the
    // pictures beside the window: the files written are the same bytes.
    QTemporaryDir noticed;
    QVERIFY(noticed.isValid());
    // The names given depend on what the folder already holds, so both folders must start with the
    // same files.
    for (const QString& name : present)
        QVERIFY(QFile::copy(dir + "/" + name, noticed.filePath(name)));
    // A list of its own: with the first run's entries in it, the second run could take pictures as
    // already written.
    QList<QHash<QString, QString>*> noticed_files;
    for (const QString& area : areas) {
        // For example, "64x32:a.png,b.jpg" gives the size 64 x 32 and the two sources a.png and
        // b.jpg.
        const QStringList parts = area.split(':');
        const QStringList wh = parts[0].split('x');
        sizes << QSize(wh[0].toInt(), wh[1].toInt());
        nodes.emplace_back(Area(sizes.last(), parts[1].split(',')));
        plugin_.Generator(nodes.back().get(), dir, &files);
        // A fresh node is needed because Generator has replaced the file names in the first one
        // with the names it wrote.
        std::unique_ptr<Vl::VNode> again(Area(sizes.last(), parts[1].split(',')));
        // The notice has to come before Generator and carry the same node, otherwise the second
        // run would just repeat the first.
        emit Vl::VNotify::instance()->SendScreen(again.get());
        plugin_.Generator(again.get(), noticed.path(), &noticed_files);
    }
    qDeleteAll(noticed_files);
    const QStringList written = QDir(dir).entryList(QDir::Files, QDir::Name);
    QCOMPARE(QDir(noticed.path()).entryList(QDir::Files, QDir::Name), written);
    for (const QString& name : written) {
        QFile one(dir + "/" + name), other(noticed.filePath(name));
        QVERIFY(one.open(QIODevice::ReadOnly) && other.open(QIODevice::ReadOnly));
        QVERIFY2(one.readAll() == other.readAll(), qPrintable(name));
    }
    // The warnings of the second run.
    if (reported)
        told.removeLast();
    // Counts files, not items: "a.png,a.png" in one area gives 1.
    QCOMPARE(files.size(), entries);
    for (int a = 0; a < areas.size(); ++a) {
        const QStringList expected = names[a].split(',');
        const QStringList keys = areas[a].split(':')[1].split(',');
        const QList<QHash<QString, QString>*>& items = *nodes[a]->GetList("EffectsList")->items();
        QCOMPARE(items.size(), expected.size());
        for (int i = 0; i < items.size(); ++i) {
            const QString name = items[i]->value("FileName");
            if (expected[i] == "=") {
                QCOMPARE(name, Source(keys[i]));
                continue;
            }
            QCOMPARE(name, expected[i]);
            const QString written = dir + "/" + name;
            // A GIF must arrive byte for byte, whatever the area's size. Any other picture must
            // have the area's size and be a PNG inside, even when its source was a JPEG.
            if (name.endsWith(".gif")) {
                QFile copy(written), original(Source(keys[i]));
                QVERIFY(copy.open(QIODevice::ReadOnly) && original.open(QIODevice::ReadOnly));
                QCOMPARE(copy.readAll(), original.readAll());
            } else {
                QImage image(written);
                QCOMPARE(image.size(), sizes[a]);
                QCOMPARE(QImageReader(written).format(), QByteArray("png"));
            }
        }
    }
    // Files already there stay as they were.
    for (const QString& name : present) {
        // The content written before the run shows that the file was neither replaced nor appended
        // to.
        QFile file(dir + "/" + name);
        QVERIFY(file.open(QIODevice::ReadOnly));
        QCOMPARE(file.readAll(), QByteArray("earlier"));
    }
    QCOMPARE(told.size(), reported ? 1 : 0);
    if (reported)
        QVERIFY2(told.first().startsWith("Warning: ") && told.first().contains(sources_.path()),
                 qPrintable(told.first()));
    // With a handler set, no message box may have been left open beside it.
    for (QWidget* w : QApplication::topLevelWidgets())
        QVERIFY2(!w->isVisible(), qPrintable(w->objectName()));
    qDeleteAll(files);
}

namespace {

// The peak of this process's resident memory in kB, since the last Reset.
struct PeakMemory {
    // On Linux, writing 5 to clear_refs sets the peak (VmHWM) back to the present resident size.
    // Without it, the peak left by building the poster would hide that of the send.
    static void Reset() {
        QFile clear("/proc/self/clear_refs");
        QVERIFY(clear.open(QIODevice::WriteOnly));
        clear.write("5");
    }
    // Finds the line that starts with the name and returns its number: "VmRSS:   1234 kB" gives
    // 1234. The result is -1 if the file cannot be opened or has no such line.
    static qint64 Field(const char* name) {
        QFile status("/proc/self/status");
        if (!status.open(QIODevice::ReadOnly))
            return -1;
        for (const QByteArray& line : status.readAll().split('\n'))
            if (line.startsWith(name))
                return line.mid(qstrlen(name)).trimmed().split(' ').value(0).toLongLong();
        return -1;
    }
};

}  // namespace

// A picture of 40 megapixels goes to the card without being held whole:
// left half red, right half blue, it arrives as the area's size with both
// halves, and the send's memory stays far below the 160 MB of its pixels.
void PhotoModelTest::posterPicture() {
    {
        // 8000 x 5000 pixels of 4 bytes are 160 MB. The enclosing block frees them before the
        // memory is measured.
        QImage poster(8000, 5000, QImage::Format_RGB32);
        poster.fill(Qt::blue);
        // The temporary painter ends with this statement, so the image is no longer being painted
        // on when it is saved.
        QPainter(&poster).fillRect(0, 0, 4000, 5000, Qt::red);
        QVERIFY(poster.save(Source("poster.png")));
    }
    std::unique_ptr<Vl::VNode> node(Area(QSize(64, 32), {"poster.png"}));
    QList<QHash<QString, QString>*> files;
    // The order matters: reset the peak, note the present size, then send, so that the difference
    // covers the send alone.
    PeakMemory::Reset();
    const qint64 before = PeakMemory::Field("VmRSS:");
    plugin_.Generator(node.get(), out_->path(), &files);
    const qint64 grown = PeakMemory::Field("VmHWM:") - before;
    qDeleteAll(files);
    qInfo("peak memory grew by %lld kB", grown);
    QVERIFY2(grown < 64 * 1024, qPrintable(QString::number(grown)));
    const QImage sent(out_->filePath(node->GetList("EffectsList")->items()->at(0)->value("FileName")));
    QCOMPARE(sent.size(), QSize(64, 32));
    // The picture shrinks by 125 across, which puts the colour boundary at 4000 / 125 = 32.
    // Columns 8 and 56 lie well away from it, where scaling cannot have mixed the colours.
    QCOMPARE(QColor(sent.pixel(8, 16)), QColor(Qt::red));
    QCOMPARE(QColor(sent.pixel(56, 16)), QColor(Qt::blue));
}

// In the window the warning is a box of its own, naming each picture left
// out, that the user closes before the send goes on.
void PhotoModelTest::warningBoxNamesThePictures() {
    std::unique_ptr<Vl::VNode> node(Area(QSize(64, 32), {"broken.png", "a.png"}));
    QString shown;
    QTimer closer;
    // Generator does not return while the box is open, so the box is closed from a timer that
    // fires in the box's own event loop. It must therefore be started before the call.
    closer.setInterval(20);
    connect(&closer, &QTimer::timeout, this, [&] {
        // Until a box is up there is no active modal widget, the cast gives null and the tick does
        // nothing.
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            shown = box->windowTitle() + ": " + box->text();
            box->button(QMessageBox::Ok)->click();
        }
    });
    closer.start();
    QList<QHash<QString, QString>*> files;
    plugin_.Generator(node.get(), out_->path(), &files);
    closer.stop();
    qDeleteAll(files);
    QVERIFY2(shown.startsWith("Warning: ") && shown.contains(Source("broken.png")) &&
                 !shown.contains(Source("a.png")),
             qPrintable(shown));
    QCOMPARE(node->GetList("EffectsList")->items()->at(1)->value("FileName"), QStringLiteral("Photo0.png"));
}

void PhotoModelTest::importExport_data() {
    QTest::addColumn<bool>("exporting");
    QTest::addColumn<QString>("dir");
    QTest::addColumn<QString>("expected");  // "<out>" stands for the export folder
    QTest::newRow("import, folder with separator") << false << "D:/proj/"
                                                   << "D:/proj/a.png";
    // Import joins folder and file name as they are, so "D:/proj" and "a.png" become
    // "D:/proja.png". A caller has to pass the closing separator; the export row shows that Export
    // needs none.
    QTest::newRow("import, folder without separator") << false << "D:/proj"
                                                      << "D:/proja.png";
    QTest::newRow("export copies into the folder") << true << "<out>"
                                                   << "<out>/a.png";
}

void PhotoModelTest::importExport() {
    QFETCH(bool, exporting);
    QFETCH(QString, dir);
    QFETCH(QString, expected);
    // The folder is filled in here because the data rows are built before init() makes the folder
    // for each of them.
    dir.replace("<out>", out_->path());
    expected.replace("<out>", out_->path());
    std::unique_ptr<Vl::VNode> node(Area(QSize(64, 32), {"a.png"}));
    if (exporting)
        plugin_.Export(node.get(), dir);
    else
        plugin_.Import(node.get(), dir);
    for (const QHash<QString, QString>* item : *node->GetList("EffectsList")->items())
        QCOMPARE(item->value("FileName"), expected);
    if (exporting)
        QVERIFY(QFileInfo(expected).isFile());
}

void PhotoModelTest::resize_data() {
    QTest::addColumn<QSize>("from");
    QTest::addColumn<QSize>("to");
    QTest::addColumn<bool>("direct");  // the area is a direct child of the given node
    QTest::addColumn<QRect>("expected");
    const QRect area(10, 5, 20, 10);
    QTest::newRow("doubled") << QSize(64, 32) << QSize(128, 64) << false << QRect(20, 10, 40, 20);
    // A quarter of the size: 20 x 10 would be 5 x 2, raised to the minimum of 8 x 8. The position
    // 10, 5 becomes 2, 1, but 1 + 8 passes the height of 8, so y moves to 0.
    QTest::newRow("minimum size, pushed inside")
        << QSize(64, 32) << QSize(16, 8) << false << QRect(2, 0, 8, 8);
    QTest::newRow("direct child untouched") << QSize(64, 32) << QSize(128, 64) << true << area;
    // An old width of 0 gives no ratio to scale by, and the area then keeps its height and y as
    // well.
    QTest::newRow("old width 0") << QSize(0, 32) << QSize(128, 64) << false << area;
}

// Builds a tree of screen, program and area, levels 1 to 3. Given the screen, the call rescales
// the area two levels down; given the program, whose direct child the area is, it leaves it alone.
void PhotoModelTest::resize() {
    QFETCH(QSize, from);
    QFETCH(QSize, to);
    QFETCH(bool, direct);
    QFETCH(QRect, expected);
    Vl::VNode screen(Vl::VLevel(1), 0);
    auto* program = new Vl::VNode(Vl::VLevel(2), 0);
    screen.AddChild(program);
    Vl::VNode* area = plugin_.Create();
    area->SetAttribute("X", 10);
    area->SetAttribute("Y", 5);
    area->SetAttribute("Width", 20);
    area->SetAttribute("Height", 10);
    program->AddChild(area);
    plugin_.ResizeNodeContent(from, to, direct ? program : &screen);
    QCOMPARE(QRect(area->GetAttributeToInt("X"), area->GetAttributeToInt("Y"),
                   area->GetAttributeToInt("Width"), area->GetAttributeToInt("Height")),
             expected);
}

// The message box test needs the application object that this macro creates. The moc file is
// included below because the Q_OBJECT class is defined in this source file and not in a header.
QTEST_MAIN(PhotoModelTest)
#include "tst_photozone.moc"
