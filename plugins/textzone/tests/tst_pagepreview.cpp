// The editor's page preview: page counts and the label, blank pages at the
// ends, paging at the ends, the strip of the continuous effects, restarts
// on size changes, and that the picture of each page equals the same page
// cut from the whole document drawn at once.
#include <QtTest>

#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextEdit>
#include <memory>

#include "vappconfig.h"
#include "vnode.h"
#include "vnodesubtitle.h"
#include "vpagepreview.h"

using Vl::VNodeSubtitle::VPagePreview;

namespace {

// Lines of text, each its own paragraph, in a 20 px font.
QString Lines(int n, const QString& word = QStringLiteral("Line")) {
    QString html =
        QStringLiteral("<p style=\"margin:0; font-family:'WenQuanYi Micro Hei'; font-size:20px\">");
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("%1 %2<br>").arg(word).arg(i + 1);
    return html + QStringLiteral("</p>");
}

QString BlankParagraphs(int n) {
    QString html = QStringLiteral("<p style=\"margin:0; font-size:20px\">");
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("&nbsp;<br>");
    return html + QStringLiteral("</p>");
}

}  // namespace

class PagePreviewTest : public QObject {
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void counts_data();
    void counts();
    void emptyDocument();
    void pagingAtTheEnds();
    void pagesMatchWholeDrawing();
    void stripMode();
    void sizeChangeRestarts();
    void refreshDisabled();
    void previewPathOutsideFolder();

private:
    // Binds a 100 x 60 area and sets the editor's text.
    void Bind(const QString& html, int effect = 2);
    QImage Written() const { return QImage(node_->GetAttribute("PreviewImage")); }
    // The whole document drawn at once into one picture, as the editor
    // used to, and the area picture composed from page `page` of it.
    QImage ReferencePage(int page, int offset);

    QTemporaryDir dir_;
    Vl::VNodeSubtitle::VNodeSubtitle plugin_;
    std::unique_ptr<Vl::VNode> node_;
    std::unique_ptr<QTextEdit> editor_;
    std::unique_ptr<QLabel> label_;
    std::unique_ptr<VPagePreview> preview_;
};

void PagePreviewTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/").toUtf8());
}

void PagePreviewTest::init() {
    preview_.reset();
    editor_ = std::make_unique<QTextEdit>();
    label_ = std::make_unique<QLabel>();
    preview_ = std::make_unique<VPagePreview>(editor_.get(), label_.get());
    node_.reset(plugin_.Create());
}

void PagePreviewTest::Bind(const QString& html, int effect) {
    node_->SetAttribute("Width", 100);
    node_->SetAttribute("Height", 60);
    node_->SetAttribute("DisplayEffects", effect);
    preview_->SetRefreshEnabled(false);
    editor_->setHtml(html);
    preview_->SetRefreshEnabled(true);
    preview_->SetNode(node_.get());
    preview_->TextChange();
}

QImage PagePreviewTest::ReferencePage(int page, int offset) {
    QTextDocument* doc = editor_->document();
    const QSizeF old = doc->pageSize();
    const int page_height = qMax(60, preview_->MaxLineSpacing());
    doc->setPageSize(QSizeF(100, page_height));
    QImage whole(qMax(100, int(doc->size().width())), qMax(60, int(doc->size().height())),
                 QImage::Format_ARGB32);
    whole.fill(0);
    {
        QPainter painter(&whole);
        doc->drawContents(&painter);
    }
    QImage cut = whole.copy(0, page_height * (page + offset), 100, page_height);
    doc->setPageSize(old);
    const QString path = dir_.path() + "/reference.png";
    if (!Vl::VNodeSubtitle::VNodeSubtitle::SaveImage(node_.get(), cut, path))
        return QImage();
    return QImage(path);
}

void PagePreviewTest::counts_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<QString>("label");
    QTest::newRow("one page") << Lines(1) << "1 / 1";
    QTest::newRow("several pages") << Lines(6) << "1 / 3";
    QTest::newRow("blank first page dropped") << BlankParagraphs(3) + Lines(2) << "1 / 2";
    QTest::newRow("only blank space") << BlankParagraphs(2) << "0 / 0";
}

void PagePreviewTest::counts() {
    QFETCH(QString, html);
    QFETCH(QString, label);
    QSignalSpy announced(node_.get(), &Vl::VData::AttributeChanged);
    Bind(html);
    QCOMPARE(label_->text(), label);
    QCOMPARE(Written().size(), QSize(100, 60));
    // Re-announced even though the name did not change.
    QVERIFY(announced.contains(QVariantList{"PreviewImage"}));
}

void PagePreviewTest::emptyDocument() {
    Bind(QString());
    QCOMPARE(label_->text(), QString("0 / 0"));
    QCOMPARE(QFileInfo(node_->GetAttribute("PreviewImage")).size(), 0);
    QCOMPARE(editor_->textColor(), QColor(255, 0, 0));
    QCOMPARE(preview_->current_page(), -1);
}

void PagePreviewTest::pagingAtTheEnds() {
    Bind(Lines(6));
    QCOMPARE(label_->text(), QString("1 / 3"));
    preview_->PrePage();
    QCOMPARE(label_->text(), QString("1 / 3"));
    preview_->NextPage();
    QCOMPARE(label_->text(), QString("2 / 3"));
    preview_->NextPage();
    preview_->NextPage();
    QCOMPARE(label_->text(), QString("3 / 3"));
    QCOMPARE(preview_->current_page(), 2);
    // A text change starts again at the first page.
    editor_->append("More");
    preview_->TextChange();
    QCOMPARE(preview_->current_page(), 0);
}

void PagePreviewTest::pagesMatchWholeDrawing() {
    Bind(BlankParagraphs(3) + Lines(6));
    const int pages = preview_->page_count();
    QVERIFY(pages >= 3);
    for (int page = 0; page < pages; ++page) {
        QCOMPARE(preview_->current_page(), page);
        const QImage expected = ReferencePage(page, 1);
        QVERIFY(!expected.isNull());
        QCOMPARE(Written(), expected);
        preview_->NextPage();
    }
}

void PagePreviewTest::stripMode() {
    Bind(QStringLiteral("<p style=\"font-size:20px\">A long line of scrolling text</p>"), 43);
    const QSize text = Vl::VNodeSubtitle::VNodeSubtitle::SetDocAntialias(editor_->document(), true);
    QCOMPARE(preview_->page_count(), (text.width() + 99) / 100);
    // The picture is the whole strip (and the blank area before it).
    QCOMPARE(Written().size(), QSize(text.width() + 100, 60));
    preview_->NextPage();
    QCOMPARE(Written().size(), QSize(text.width() + 100, 60));
}

void PagePreviewTest::sizeChangeRestarts() {
    Bind(Lines(6));
    preview_->NextPage();
    QCOMPARE(preview_->current_page(), 1);
    node_->SetAttribute("Width", 120);
    QCOMPARE(preview_->current_page(), -1);
    QTRY_COMPARE(label_->text(), QString("1 / 3"));
    QCOMPARE(Written().width(), 120);

    // A node bound earlier no longer moves the preview.
    Vl::VNode* earlier = node_.release();
    node_.reset(plugin_.Create());
    Bind(Lines(6));
    preview_->NextPage();
    earlier->SetAttribute("Width", 90);
    QCoreApplication::processEvents();
    QCOMPARE(preview_->current_page(), 1);
    delete earlier;
}

void PagePreviewTest::refreshDisabled() {
    Bind(Lines(6));
    QSignalSpy announced(node_.get(), &Vl::VData::AttributeChanged);
    preview_->SetRefreshEnabled(false);
    preview_->NextPage();
    preview_->NextPage();
    QCOMPARE(announced.count(), 0);
    QCOMPARE(label_->text(), QString("1 / 3"));
    preview_->SetRefreshEnabled(true);
    preview_->ResetPreview();
    QCOMPARE(label_->text(), QString("3 / 3"));
}

void PagePreviewTest::previewPathOutsideFolder() {
    const QString outside = dir_.path() + "/keep.txt";
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    node_->SetAttribute("PreviewImage", outside);
    Bind(QString());
    QCOMPARE(QFileInfo(outside).size(), 4);
    const QString used = node_->GetAttribute("PreviewImage");
    QVERIFY(used.startsWith(Vl::VAppConfig::SubPreviewDir()));
    Bind(Lines(1));
    QCOMPARE(QFileInfo(outside).size(), 4);
    QCOMPARE(node_->GetAttribute("PreviewImage"), used);
}

QTEST_MAIN(PagePreviewTest)
#include "tst_pagepreview.moc"
