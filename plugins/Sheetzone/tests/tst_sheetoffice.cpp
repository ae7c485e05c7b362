// The real renderer: LibreOffice and poppler turn generated sheets into
// pages that follow the page arithmetic. Skips when they are not installed.
#include <QProcess>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vappconfig.h"
#include "vdialogs.h"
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
    QTest::addColumn<QStringList>("acceptable");  // first message, if any

    const QString failed =
        QStringLiteral("File conversion failed! Please check file width or document is too large!");
    QTest::newRow("no converter")
        << "plain.xlsx" << QByteArray() << "no-such-office-program"
        << QStringList{QStringLiteral("Please confirm that you have installed no-such-office-program (Debian "
                                      "package libreoffice-calc-nogui)!")};
    QTest::newRow("text named .xlsx")
        << "notes.xlsx" << QByteArray("just some text\n") << QString()
        << QStringList{QString(), QStringLiteral("Error opening file!"), failed};
}

void TestSheetOffice::filesItCannotUse() {
    QFETCH(QString, name);
    QFETCH(QByteArray, content);
    QFETCH(QString, program);
    QFETCH(QStringList, acceptable);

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
    QVERIFY2(acceptable.contains(messages_.value(0)), qPrintable(messages_.join(QLatin1Char('\n'))));
    if (!converted)
        QCOMPARE(node->attributes(), before);
    QCOMPARE(converted, messages_.isEmpty());
    QFile check(source);
    QVERIFY(check.open(QIODevice::ReadOnly));
    QCOMPARE(check.readAll(), content);  // the source is never written
}

QTEST_MAIN(TestSheetOffice)
#include "tst_sheetoffice.moc"
