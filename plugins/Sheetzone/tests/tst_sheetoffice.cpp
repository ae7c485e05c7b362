// The real renderer: LibreOffice and poppler turn generated sheets into
// pages that follow the page arithmetic. Skips when they are not installed.
#include <QFileDialog>
#include <QGraphicsProxyWidget>
#include <QGraphicsScene>
#include <QGraphicsView>
#include <QMessageBox>
#include <QProcess>
#include <QProgressDialog>
#include <QPushButton>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <unistd.h>

#include "excelcontrolform.h"
#include "excelcontrolwidget.h"
#include "excelshowwidget.h"
#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vdialogs.h"
#include "vl/time/vclock.h"
#include "vnode.h"
#include "vofficeconverter.h"

using namespace Vl::VSheetzone;
using Vl::VNode;

namespace {

// A sheet of `rows` rows 22.5 pt high and three 60-pt columns; every fourth
// row a red band, the others white with a number in the first column.
QByteArray SheetXml(int rows) {
    QByteArray body;
    for (int r = 0; r < rows; ++r) {
        const QByteArray style = r % 4 == 3 ? "ce2" : "ce1";
        body += "<table:table-row table:style-name=\"ro1\"><table:table-cell table:style-name=\"" + style +
                "\" office:value-type=\"float\" office:value=\"" + QByteArray::number(r) + "\"><text:p>" +
                QByteArray::number(r) + "</text:p></table:table-cell><table:table-cell table:style-name=\"" +
                style +
                "\" table:number-columns-repeated=\"2\" office:value-type=\"string\"><text:p>.</text:p>"
                "</table:table-cell></table:table-row>";
    }
    return "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<office:document xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\" "
           "xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\" "
           "xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\" "
           "xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\" "
           "xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\" office:version=\"1.2\" "
           "office:mimetype=\"application/vnd.oasis.opendocument.spreadsheet\"><office:automatic-styles>"
           "<style:style style:name=\"co1\" style:family=\"table-column\"><style:table-column-properties "
           "style:column-width=\"60pt\"/></style:style>"
           "<style:style style:name=\"ro1\" style:family=\"table-row\"><style:table-row-properties "
           "style:row-height=\"22.5pt\" style:use-optimal-row-height=\"false\"/></style:style>"
           "<style:style style:name=\"ce1\" style:family=\"table-cell\"><style:table-cell-properties "
           "fo:background-color=\"#ffffff\"/></style:style>"
           "<style:style style:name=\"ce2\" style:family=\"table-cell\"><style:table-cell-properties "
           "fo:background-color=\"#ff0000\"/></style:style>"
           "</office:automatic-styles><office:body><office:spreadsheet><table:table table:name=\"S1\">"
           "<table:table-column table:style-name=\"co1\" table:number-columns-repeated=\"3\"/>" +
           body + "</table:table></office:spreadsheet></office:body></office:document>";
}

// The live processes (zombies left out) whose parent, or process group, is
// the one given.
QList<pid_t> Processes(pid_t parent, pid_t group) {
    QList<pid_t> found;
    for (const QString& entry : QDir(QStringLiteral("/proc")).entryList(QDir::Dirs)) {
        bool number = false;
        const pid_t pid = entry.toInt(&number);
        QFile stat(QStringLiteral("/proc/%1/stat").arg(entry));
        if (!number || !stat.open(QIODevice::ReadOnly))
            continue;
        // "pid (name) state ppid pgrp ...": the name may hold spaces.
        const QByteArray line = stat.readAll();
        const QList<QByteArray> rest = line.mid(line.lastIndexOf(')') + 2).split(' ');
        if (rest.value(0) != "Z" && (rest.value(1).toInt() == parent || rest.value(2).toInt() == group))
            found << pid;
    }
    return found;
}

bool IsRed(QRgb p) { return qRed(p) > 200 && qGreen(p) < 60 && qBlue(p) < 60 && qAlpha(p) == 255; }

}  // namespace

class TestSheetOffice : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void pagesFollowTheArithmetic();
    void xlsNamedWithADash();
    void filesItCannotUse_data();
    void filesItCannotUse();
    void pickThatFailsOrIsCancelled_data();
    void pickThatFailsOrIsCancelled();
    void converterKilledMidway();

private:
    VNode* Area(const QString& source, QSize size);
    QTemporaryDir dir_;
    QString xlsx_;
    QString xls_;
    QStringList messages_;
};

void TestSheetOffice::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", dir_.path().toUtf8());
    qputenv("VL_SETTINGS_FILE", dir_.filePath(QStringLiteral("test.ini")).toUtf8());
    // The panel keeps the last sheet folder in the user's settings store.
    qputenv("XDG_CONFIG_HOME", dir_.filePath(QStringLiteral("config")).toUtf8());
    Vl::VAppConfig::instance();
    if (Vl::VOfficeConverter().Resolved().isEmpty() ||
        QStandardPaths::findExecutable(OfficeSheetRenderer::RasterProgram()).isEmpty())
        QSKIP("LibreOffice Calc (libreoffice-calc-nogui) or pdftoppm (poppler-utils) is not installed");

    // The fixture: a flat-ODF sheet that LibreOffice itself saves as .xlsx.
    const QString fods = dir_.filePath(QStringLiteral("bands.fods"));
    QFile file(fods);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(SheetXml(10));
    file.close();
    const auto made = Vl::VOfficeConverter(Vl::VOfficeConverter::Program(), 300000)
                          .Convert(fods, QStringLiteral("xlsx"), dir_.filePath(QStringLiteral("books")));
    QCOMPARE(made.status, Vl::VOfficeConverter::Status::Converted);
    xlsx_ = made.output;
    // The same sheet in the older format, under a name that looks like an
    // option to the office suite.
    const auto old = Vl::VOfficeConverter(Vl::VOfficeConverter::Program(), 300000)
                         .Convert(fods, QStringLiteral("xls"), dir_.filePath(QStringLiteral("books")));
    QCOMPARE(old.status, Vl::VOfficeConverter::Status::Converted);
    xls_ = dir_.filePath(QStringLiteral("books/-bands.xls"));
    QVERIFY(QFile::rename(old.output, xls_));
}

void TestSheetOffice::init() {
    messages_.clear();
    Vl::VDialogs::SetHandler([this](const Vl::VDialogs::Request& request) {
        messages_.append(request.text);
        return Vl::VDialogs::Answer();
    });
}

VNode* TestSheetOffice::Area(const QString& source, QSize size) {
    auto* node = new VNode(Vl::VLevel(3), 8);
    node->SetAttribute(QStringLiteral("SouceFilePath"), source, false);
    node->SetAttribute(QStringLiteral("AlignstyleH"), 0, false);
    node->SetAttribute(QStringLiteral("AlignstyleV"), 0, false);
    node->SetAttribute(QStringLiteral("ReserveColor"), 0, false);
    return node;
}

void TestSheetOffice::pagesFollowTheArithmetic() {
    // Rows of about 30 px: three rows and four grid lines fill a page of an
    // area 100 high; a fourth row would not fit.
    OfficeSheetRenderer renderer;
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    QScopedPointer<VNode> node(Area(xlsx_, QSize(300, 100)));
    QVERIFY(pipeline.Convert(node.data(), QSize(300, 100), Vl::VAppConfig::ExcelImageDir(), nullptr));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));

    // Sizes come back through the .xlsx rounded to its own units: measure
    // against the renderer's grid, which must still be 3 equal columns and
    // 10 equal rows of about 80 and 30 pixels.
    const QVector<int> cols = ColumnPixels(pipeline.grid());
    const QVector<int> rows = RowPixels(pipeline.grid());
    QCOMPARE(cols.size(), 3);
    QCOMPARE(rows.size(), 10);
    QVERIFY(cols.count(cols.first()) == 3 && rows.count(rows.first()) == 10);
    const int column_px = cols.first();
    const int row_px = rows.first();
    QVERIFY2(qAbs(column_px - 80) <= 2 && qAbs(row_px - 30) <= 2,
             qPrintable(QStringLiteral("%1 x %2").arg(column_px).arg(row_px)));
    QCOMPARE(pipeline.content_width(), 3 * column_px + 4);
    const QList<int> heights = pipeline.page_heights();
    QCOMPARE(heights, (QList<int>{3 * row_px + 4, 3 * row_px + 4, 3 * row_px + 4, row_px + 2}));

    const QStringList names = SheetPipeline::PageNames(node.data());
    QCOMPARE(names.size(), 4);
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), 4);
    // Row 4 (index 3) is red: on page 1 it is the first row, just below the
    // shared grid line, and the band ends at that row's last pixel.
    const QImage page1 = QImage(QDir(Vl::VAppConfig::ExcelImageDir()).filePath(names.at(1)))
                             .convertToFormat(QImage::Format_ARGB32);
    QCOMPARE(page1.size(), QSize(300, 100));
    const int x = column_px + 1 + column_px / 2;  // middle of the second column
    QVERIFY(!IsRed(page1.pixel(x, 0)));
    QVERIFY(IsRed(page1.pixel(x, 1)));
    QVERIFY(IsRed(page1.pixel(x, row_px)));
    QVERIFY(!IsRed(page1.pixel(x, row_px + 1)));
    QVERIFY(!IsRed(page1.pixel(x, row_px + 2)));
    // Nothing right of the content, nothing below the page.
    QCOMPARE(qAlpha(page1.pixel(3 * column_px + 4, 10)), 0);
    QCOMPARE(qAlpha(page1.pixel(10, 3 * row_px + 4)), 0);
}

// The .xls of the same sheet gives the same pages; the leading "-" of its
// name is part of a path, never an option.
void TestSheetOffice::xlsNamedWithADash() {
    QFile source(xls_);
    QVERIFY(source.open(QIODevice::ReadOnly));
    const QByteArray before = source.readAll();
    source.close();
    OfficeSheetRenderer renderer;
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    QScopedPointer<VNode> node(Area(xls_, QSize(300, 100)));
    QVERIFY(pipeline.Convert(node.data(), QSize(300, 100), Vl::VAppConfig::ExcelImageDir(), nullptr));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
    const int row_px = RowPixels(pipeline.grid()).value(0);
    QCOMPARE(pipeline.page_heights(),
             (QList<int>{3 * row_px + 4, 3 * row_px + 4, 3 * row_px + 4, row_px + 2}));
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), 4);
    QVERIFY(source.open(QIODevice::ReadOnly));
    QCOMPARE(source.readAll(), before);
}

void TestSheetOffice::filesItCannotUse_data() {
    QTest::addColumn<QString>("name");
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<QString>("program");
    QTest::addColumn<QStringList>("acceptable");  // first line of the first message, if any
    QTest::addColumn<QStringList>("reasons");     // what the rest of it says

    const QString failed =
        QStringLiteral("File conversion failed! Please check file width or document is too large!");
    QTest::newRow("no converter")
        << "plain.xlsx" << QByteArray() << "no-such-office-program"
        << QStringList{QStringLiteral("Please confirm that you have installed no-such-office-program (Debian "
                                      "package libreoffice-calc-nogui)!")}
        << QStringList();
    QTest::newRow("text named .xlsx")
        << "notes.xlsx" << QByteArray("just some text\n") << QString()
        << QStringList{QString(), QStringLiteral("Error opening file!"), failed} << QStringList();
    // Read as some other kind of document: the suite has no spreadsheet of it.
    QByteArray noise(20000, Qt::Uninitialized);
    QRandomGenerator(7).fillRange(reinterpret_cast<quint32*>(noise.data()), noise.size() / 4);
    QTest::newRow("random bytes named .xlsx")
        << "random.xlsx" << noise << QString() << QStringList{failed}
        << QStringList{QStringLiteral("The converter soffice did not read random.xlsx as a spreadsheet."),
                       QStringLiteral("It said: Error: no export filter")};
    // Bytes in a pattern the suite does not take for a document at all.
    QByteArray pattern(20000, Qt::Uninitialized);
    for (int i = 0; i < pattern.size(); ++i)
        pattern[i] = char((i * 7919 + 13) ^ (i >> 5) ^ (i * i));
    QTest::newRow("patterned bytes named .xlsx")
        << "pattern.xlsx" << pattern << QString() << QStringList{QStringLiteral("Error opening file!")}
        << QStringList{QStringLiteral("The converter soffice could not read pattern.xlsx."),
                       QStringLiteral("It said: Error: source file could not be loaded")};
}

void TestSheetOffice::filesItCannotUse() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, program);
    QFETCH(QStringList, acceptable);
    QFETCH(QStringList, reasons);

    const QString source = dir_.filePath(name);
    QFile file(source);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(content);
    file.close();
    if (!program.isEmpty())
        Vl::VAppConfig::s_setting->setValue(QStringLiteral("OfficeProgram"), program);

    OfficeSheetRenderer renderer;
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kFirst);
    QScopedPointer<VNode> node(Area(source, QSize(100, 50)));
    const auto before = node->attributes();
    const bool converted =
        pipeline.Convert(node.data(), QSize(100, 50), Vl::VAppConfig::ExcelImageDir(), nullptr);
    Vl::VAppConfig::s_setting->remove(QStringLiteral("OfficeProgram"));

    // Either it converts cleanly, or it says why and changes nothing.
    const QStringList lines = messages_.value(0).split(QLatin1Char('\n'));
    QVERIFY2(acceptable.contains(lines.value(0)), qPrintable(messages_.join(QLatin1Char('\n'))));
    for (int k = 0; k < reasons.size(); ++k)
        QVERIFY2(lines.value(k + 1).startsWith(reasons.at(k)), qPrintable(messages_.value(0)));
    if (!converted)
        QCOMPARE(node->attributes(), before);
    QCOMPARE(converted, messages_.isEmpty());
    QFile check(source);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), content);  // the source is never written
}

// An area with pages of a sheet; in the panel another sheet is picked whose
// conversion fails, or is cancelled. The panel's 3-second source check runs
// during the conversion; the area, its pages and its saved keys stay as
// they were, with at most one message, over the editor's window.
void TestSheetOffice::pickThatFailsOrIsCancelled_data() {
    QTest::addColumn<bool>("cancel");
    QTest::newRow("a broken sheet") << false;
    QTest::newRow("a good sheet, cancelled") << true;
}

void TestSheetOffice::pickThatFailsOrIsCancelled() {
    QFETCH(bool, cancel);
    Vl::VDialogs::SetHandler({});
    const QString broken = dir_.filePath(QStringLiteral("broken.xlsx"));
    QFile junk(broken);
    QVERIFY(junk.open(QIODevice::WriteOnly));
    junk.write(QByteArray("PK\x03\x04").append(QByteArray(4000, '\x5a')));
    junk.close();

    // The area as the editor keeps it after converting the sheet.
    QScopedPointer<VNode> area(Area(xlsx_, QSize(64, 32)));
    area->SetAttribute(QStringLiteral("width"), 64, false);
    area->SetAttribute(QStringLiteral("height"), 32, false);
    {
        SheetPipeline pipeline(SheetRenderer::Current(), SheetPipeline::Messages::kAll);
        QVERIFY(pipeline.Convert(area.data(), QSize(64, 32), Vl::VAppConfig::ExcelImageDir(), nullptr));
    }
    area->SetAttribute(QStringLiteral("FileEditLastTime"),
                       QFileInfo(xlsx_).lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss")),
                       false);
    const QStringList kept{"SouceFilePath", "FileEditLastTime", "Talready", "pagcout"};
    QStringList keys;
    for (const QString& key : kept)
        keys << area->GetAttribute(key);
    const QStringList pages = SheetPipeline::PageNames(area.data());
    QVERIFY(!pages.isEmpty());
    QMap<QString, QByteArray> bytes;
    QMap<QString, QDateTime> times;
    for (const QString& name : pages) {
        QFile page(Vl::VAppConfig::ExcelImageDir() + name);
        QVERIFY(page.open(QIODevice::ReadOnly));
        bytes[name] = page.readAll();
        times[name] = page.fileTime(QFileDevice::FileModificationTime);
    }

    const QStringList files = QDir(Vl::VAppConfig::ExcelImageDir()).entryList(QDir::Files);

    // The editor's canvas: previews on a surface inside a graphics scene.
    QGraphicsScene scene;
    QGraphicsView window(&scene);
    window.resize(900, 600);
    auto* surface = new QWidget;
    surface->setFixedSize(256, 128);
    auto* preview = new ExcelShowwidget(area.data());
    preview->setParent(surface);
    scene.addWidget(surface);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    ExcelControlwidget panel;
    panel.BindNode(area.data());
    const QList<Vl::VClockTimer*> timers = panel.findChildren<Vl::VClockTimer*>();
    QCOMPARE(timers.size(), 1);
    Vl::VClockTimer* check = timers.first();
    int checks_while_converting = 0;
    connect(check, &Vl::VClockTimer::Timeout, &panel, [&checks_while_converting] {
        if (Vl::VBackgroundJob::Running())
            ++checks_while_converting;
    });

    // The user's side: the file dialog, the progress dialog, the messages.
    // Another sheet, saved at another time than the area's.
    const QString other = dir_.filePath(QStringLiteral("other.xls"));
    QFile::remove(other);
    QVERIFY(QFile::copy(xls_, other));
    QFile later(other);
    QVERIFY(later.open(QIODevice::ReadWrite));
    QVERIFY(
        later.setFileTime(QDateTime::currentDateTime().addSecs(-3600), QFileDevice::FileModificationTime));
    later.close();
    const QString pick = cancel ? other : broken;
    QStringList messages;
    bool inside = true;
    bool pressed = false;
    QTimer user;
    connect(&user, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            if (!top->isVisible())
                continue;
            if (auto* files = qobject_cast<QFileDialog*>(top)) {
                files->selectFile(pick);
                static_cast<QDialog*>(files)->accept();
            } else if (auto* box = qobject_cast<QMessageBox*>(top)) {
                messages << box->text();
                inside = inside && !box->graphicsProxyWidget() &&
                         window.frameGeometry().contains(box->frameGeometry());
                box->button(QMessageBox::Ok)->click();
            } else if (auto* progress = qobject_cast<QProgressDialog*>(top)) {
                auto* button = progress->findChild<QPushButton*>();
                if (cancel && checks_while_converting > 0 && button && !pressed) {
                    pressed = true;
                    button->click();
                }
            }
        }
    });
    bool picked = false;
    bool unasked = false;
    connect(&user, &QTimer::timeout, [&] { unasked = unasked || (picked && Vl::VBackgroundJob::Running()); });
    user.start(20);
    // Picked just before the check's turn, so it comes during the
    // conversion.
    QTRY_VERIFY_WITH_TIMEOUT(check->RemainingMs() < 300, 4000);
    panel.form()->pushButton_addFile->click();
    picked = true;
    QVERIFY(checks_while_converting > 0);
    QCOMPARE(messages.size(), cancel ? 0 : 1);
    QVERIFY2(inside, "the message box is not a window inside the editor's");
    // Two checks more: nothing is converted again by itself.
    QSignalSpy ticks(check, &Vl::VClockTimer::Timeout);
    QVERIFY(ticks.wait(4000));
    QVERIFY(ticks.wait(4000));
    QVERIFY(!Vl::VBackgroundJob::Running());
    user.stop();
    QVERIFY2(!unasked, "a sheet was converted again without being asked");

    QCOMPARE(messages.size(), cancel ? 0 : 1);
    QCOMPARE(panel.form()->lineEdit_path->text(), xlsx_);
    for (int k = 0; k < kept.size(); ++k)
        QCOMPARE(area->GetAttribute(kept.at(k)), keys.at(k));
    QCOMPARE(SheetPipeline::PageNames(area.data()), pages);
    for (const QString& name : pages) {
        QFile page(Vl::VAppConfig::ExcelImageDir() + name);
        QVERIFY2(page.open(QIODevice::ReadOnly), qPrintable(name + " is gone"));
        QCOMPARE(page.readAll(), bytes.value(name));
        QCOMPARE(page.fileTime(QFileDevice::FileModificationTime), times.value(name));
    }
    QCOMPARE(QDir(Vl::VAppConfig::ExcelImageDir()).entryList(QDir::Files), files);
    panel.BindNode(nullptr);
}

// The office suite is killed while it converts (as the system's memory
// killer might): the message names that, not the sheet, nothing of the
// suite stays behind, and the same sheet then converts.
void TestSheetOffice::converterKilledMidway() {
    QScopedPointer<VNode> node(Area(xlsx_, QSize(300, 100)));
    const auto before = node->attributes();
    OfficeSheetRenderer renderer;
    SheetPipeline pipeline(&renderer, SheetPipeline::Messages::kAll);
    pid_t killed = 0;
    QElapsedTimer running;
    QTimer watch;
    connect(&watch, &QTimer::timeout, [&] {
        const QList<pid_t> children = Processes(::getpid(), -1);
        if (killed || children.isEmpty()) {
            running.invalidate();
            return;
        }
        if (!running.isValid())
            running.start();
        else if (running.elapsed() >= 300 && ::kill(children.first(), SIGKILL) == 0)
            killed = children.first();
    });
    watch.start(20);
    QVERIFY(!pipeline.Convert(node.data(), QSize(300, 100), Vl::VAppConfig::ExcelImageDir(), nullptr));
    watch.stop();
    QVERIFY(killed > 0);
    QCOMPARE(messages_,
             QStringList{QStringLiteral("File conversion failed! The converter soffice ended before it "
                                        "was done (it was killed or crashed). Please try again.")});
    QCOMPARE(node->attributes(), before);
    // The suite's own program, started by the killed launcher, went too
    // (on a loaded machine its end takes seconds to be seen).
    QTRY_VERIFY_WITH_TIMEOUT(Processes(-1, killed).isEmpty(), 30000);

    messages_.clear();
    QVERIFY(pipeline.Convert(node.data(), QSize(300, 100), Vl::VAppConfig::ExcelImageDir(), nullptr));
    QVERIFY2(messages_.isEmpty(), qPrintable(messages_.join(QLatin1Char('\n'))));
    QCOMPARE(node->GetAttributeToInt(QStringLiteral("pagcout")), 4);
}

QTEST_MAIN(TestSheetOffice)
#include "tst_sheetoffice.moc"
