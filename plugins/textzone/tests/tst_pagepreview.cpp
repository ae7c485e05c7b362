// The editor's page preview: page counts, blank pages at the ends, the
// strip of the continuous effects, and that the picture of each page equals
// the same page cut from the whole document drawn at once; through the
// editor: the page label, paging at the ends and restarts on size changes;
// and typing into a long text in the real panel, with the area on the
// canvas, keeps the window drawing.
#include <QtTest>

#include <QAction>
#include <QLabel>
#include <QPainter>
#include <QTemporaryDir>
#include <QTextDocument>
#include <QToolButton>
#include <memory>

#include "sampleareas.h"
#include "stallmeter.h"
#include "textedit.h"
#include "vappconfig.h"
#include "vlist.h"
#include "vediter.h"
#include "vl/file/vwholefile.h"
#include "vnode.h"
#include "vnodesubtitle.h"
#include "vpagepreview.h"
#include "vltestsupport.h"
#include "vtextpanel.h"

using Vl::VNodeSubtitle::RenderPreviewPage;
using Vl::VNodeSubtitle::TextEdit;

namespace {

// Lines of text in a 20 px font, two to a 60 px page.
QString Lines(int n) {
    QString html =
        QStringLiteral("<p style=\"margin:0; font-family:'WenQuanYi Micro Hei'; font-size:20px\">");
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("Line %1<br>").arg(i + 1);
    return html + QStringLiteral("</p>");
}

QString BlankLines(int n) {
    QString html = QStringLiteral("<p style=\"margin:0; font-size:20px\">");
    for (int i = 0; i < n; ++i)
        html += QStringLiteral("&nbsp;<br>");
    return html + QStringLiteral("</p>");
}

// Columns and rows holding ink of exactly colour, as (left, top, right,
// bottom); a null rectangle when there is none.
QRect InkOf(const QImage& picture, QRgb colour) {
    const QImage image = picture.convertToFormat(QImage::Format_ARGB32);
    QRect ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (image.pixel(x, y) == colour)
                ink |= QRect(x, y, 1, 1);
    return ink;
}

QLabel* PageLabel(TextEdit* edit) {
    for (QLabel* label : edit->findChildren<QLabel*>())
        if (label->text().contains(QLatin1String(" / ")))
            return label;
    return nullptr;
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
    void pagesMatchWholeDrawing();
    void stripMode();
    void paragraphsOnOneLine_data();
    void paragraphsOnOneLine();
    void previewPathOutsideFolder();
    void sameAsCardPage_data();
    void sameAsCardPage();
    void editorPaging();
    void editorRestartsOnSize();
    void typingLongText();

private:
    // Renders page `page` of html in a 100 x 60 area; returns the page shown.
    int Render(const QString& html, int page = -1, int effect = 2);
    QImage Written() const { return QImage(node_->GetAttribute("PreviewImage")); }
    // The whole document drawn at once into one picture, as the editor
    // used to, unsmoothed as the card's pages, and the area picture
    // composed from one page of it.
    QImage ReferencePage(int page);
    static bool WriteFile(const QString& path, const QString& text) {
        QFile file(path);
        return file.open(QIODevice::WriteOnly) && file.write(text.toUtf8()) >= 0;
    }
    // Writes html as the area's document and binds edit to the area.
    bool BindEditor(TextEdit* edit, const QString& html);
    // True once edit's previews asked for so far are written and shown.
    static bool Settled(TextEdit* edit, int ms = 60000) {
        auto* renderer = edit->findChild<Vl::VNodeSubtitle::PreviewRenderer*>();
        return renderer && QTest::qWaitFor([renderer] { return !renderer->Busy(); }, ms);
    }

    QTemporaryDir dir_;
    Vl::VNodeSubtitle::VNodeSubtitle plugin_;
    std::unique_ptr<Vl::VNode> node_;
    QTextDocument doc_;
    int count_ = 0;
};

void PagePreviewTest::initTestCase() {
    QVERIFY(dir_.isValid());
    qputenv("VL_APP_DIR", (dir_.path() + "/").toUtf8());
}

void PagePreviewTest::init() {
    node_.reset(plugin_.Create());
    node_->SetAttribute("Width", 100);
    node_->SetAttribute("Height", 60);
    count_ = 0;
}

int PagePreviewTest::Render(const QString& html, int page, int effect) {
    node_->SetAttribute("DisplayEffects", effect);
    doc_.setHtml(html);
    RenderPreviewPage(node_.get(), &doc_, &page, &count_);
    return page;
}

QImage PagePreviewTest::ReferencePage(int page) {
    const QSizeF old = doc_.pageSize();
    const int page_height = qMax(60, Vl::VNodeSubtitle::MaxFontLineSpacing(&doc_));
    doc_.setPageSize(QSizeF(100, page_height));
    Vl::VNodeSubtitle::VNodeSubtitle::SetDocAntialias(&doc_, false);
    QImage whole(qMax(100, int(doc_.size().width())), qMax(60, int(doc_.size().height())),
                 QImage::Format_ARGB32);
    whole.fill(0);
    {
        QPainter painter(&whole);
        doc_.drawContents(&painter);
    }
    QImage cut = whole.copy(0, page_height * page, 100, page_height);
    doc_.setPageSize(old);
    const QString path = dir_.path() + "/reference.png";
    if (!Vl::VWholeFile::SaveImage(path, Vl::VNodeSubtitle::VNodeSubtitle::ComposeImage(node_.get(), cut)))
        return QImage();
    return QImage(path);
}

bool PagePreviewTest::BindEditor(TextEdit* edit, const QString& html) {
    QFile file(node_->GetAttribute("FileName"));
    if (!file.open(QIODevice::WriteOnly) || file.write(html.toUtf8()) < 0)
        return false;
    file.close();
    edit->SetNode(node_.get());
    return true;
}

void PagePreviewTest::counts_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("asked");
    QTest::addColumn<int>("shown");
    QTest::addColumn<int>("count");
    QTest::newRow("one page") << Lines(1) << -1 << 0 << 1;
    QTest::newRow("several pages") << Lines(6) << -1 << 0 << 3;
    QTest::newRow("past the last page") << Lines(6) << 7 << 2 << 3;
    QTest::newRow("before the first page") << Lines(6) << -3 << 0 << 3;
    QTest::newRow("blank first page dropped") << BlankLines(3) + Lines(2) << -1 << 0 << 2;
    QTest::newRow("only blank space") << BlankLines(2) << 0 << -1 << 0;
}

void PagePreviewTest::counts() {
    QFETCH(QString, html);
    QFETCH(int, asked);
    QFETCH(int, shown);
    QFETCH(int, count);
    QSignalSpy announced(node_.get(), &Vl::VData::AttributeChanged);
    QCOMPARE(Render(html, asked), shown);
    QCOMPARE(count_, count);
    QCOMPARE(Written().size(), QSize(100, 60));
    // Re-announced even though the name did not change.
    QVERIFY(announced.contains(QVariantList{"PreviewImage"}));
    QCOMPARE(Vl::VNodeSubtitle::PageLabelText(shown, count),
             count ? QString("%1 / %2").arg(shown + 1).arg(count) : QString("0 / 0"));
}

void PagePreviewTest::emptyDocument() {
    QCOMPARE(Render(QString(), 2), -1);
    QCOMPARE(count_, 0);
    QVERIFY(QFileInfo::exists(node_->GetAttribute("PreviewImage")));
    QCOMPARE(QFileInfo(node_->GetAttribute("PreviewImage")).size(), 0);
}

void PagePreviewTest::pagesMatchWholeDrawing() {
    // The blank first page is skipped: page n is laid-out page n + 1.
    Render(BlankLines(3) + Lines(6));
    QCOMPARE(count_, 4);
    for (int page = 0; page < count_; ++page) {
        QCOMPARE(Render(doc_.toHtml(), page), page);
        const QImage expected = ReferencePage(page + 1);
        QVERIFY(!expected.isNull());
        QCOMPARE(Written(), expected);
    }
}

void PagePreviewTest::stripMode() {
    const QString line = QStringLiteral("<p style=\"font-size:20px\">A long line of scrolling text</p>");
    Render(line, -1, 43);
    const QSize text = Vl::VNodeSubtitle::VNodeSubtitle::SetDocAntialias(&doc_, true);
    // The line keeps the document's margins on both sides.
    const int line_width = text.width() + 2 * qRound(doc_.documentMargin());
    QCOMPARE(count_, (line_width + 99) / 100);
    // The picture is the whole strip (and the blank area before it).
    QCOMPARE(Written().size(), QSize(line_width + 100, 60));
    Render(line, 1, 43);
    QCOMPARE(Written().size(), QSize(line_width + 100, 60));
}

void PagePreviewTest::paragraphsOnOneLine_data() {
    QTest::addColumn<int>("effect");
    QTest::newRow("move left") << 43;
    QTest::newRow("move right") << 44;
}

void PagePreviewTest::paragraphsOnOneLine() {
    // Four pasted paragraphs, each in a font and colour of its own.
    QFETCH(int, effect);
    const QList<QRgb> colours{qRgb(255, 0, 0), qRgb(0, 255, 0), qRgb(0, 0, 255), qRgb(255, 255, 0)};
    const QStringList fonts{"WenQuanYi Micro Hei", "DejaVu Serif", "DejaVu Sans Mono", "DejaVu Sans"};
    QString html = "<html><body>";
    for (int i = 0; i < 4; ++i)
        html += QStringLiteral("<p style=\"font-family:'%1'; font-size:%2px; color:%3\">Paragraph %4</p>")
                    .arg(fonts.at(i))
                    .arg(14 + 2 * i)
                    .arg(QColor(colours.at(i)).name())
                    .arg(i + 1);
    html += "</body></html>";
    node_->SetAttribute("Width", 96);
    node_->SetAttribute("Height", 32);
    node_->SetAttribute("DisplayEffects", effect);
    QVERIFY(WriteFile(node_->GetAttribute("FileName"), html));
    plugin_.Generator(node_.get(), dir_.path() + "/send/", nullptr);
    Vl::VList* strips = node_->GetList("EffectsList");
    QCOMPARE(strips->items()->size(), 1);
    const QImage card(dir_.path() + "/send" + strips->items()->first()->value("FileName"));
    QCOMPARE(card.height(), 32);

    // Every paragraph crosses the sign, in order, all on one line.
    QRect previous;
    for (int i = 0; i < 4; ++i) {
        const QRect ink = InkOf(card, colours.at(i));
        QVERIFY2(!ink.isNull(), qPrintable(QStringLiteral("paragraph %1 is not in the strip").arg(i + 1)));
        if (i > 0) {
            QVERIFY2(ink.left() > previous.right(), qPrintable(QStringLiteral("paragraph %1 at x %2, before "
                                                                              "the end of the one before, %3")
                                                                   .arg(i + 1)
                                                                   .arg(ink.left())
                                                                   .arg(previous.right())));
            QVERIFY(ink.top() <= previous.bottom() && ink.bottom() >= previous.top());
        }
        previous = ink;
    }

    // The editor's preview shows the same strip.
    doc_.setHtml(html);
    doc_.setDocumentMargin(0);
    int page = 0;
    RenderPreviewPage(node_.get(), &doc_, &page, &count_);
    QCOMPARE(Written().convertToFormat(QImage::Format_ARGB32), card.convertToFormat(QImage::Format_ARGB32));
}

void PagePreviewTest::previewPathOutsideFolder() {
    const QString outside = dir_.path() + "/keep.txt";
    {
        QFile file(outside);
        QVERIFY(file.open(QIODevice::WriteOnly));
        file.write("keep");
    }
    node_->SetAttribute("PreviewImage", outside);
    Render(QString());
    QCOMPARE(QFileInfo(outside).size(), 4);
    const QString used = node_->GetAttribute("PreviewImage");
    QVERIFY(used.startsWith(Vl::VAppConfig::SubPreviewDir()));
    Render(Lines(1));
    QCOMPARE(QFileInfo(outside).size(), 4);
    QCOMPARE(node_->GetAttribute("PreviewImage"), used);
}

void PagePreviewTest::sameAsCardPage_data() {
    QTest::addColumn<QString>("html");
    QTest::addColumn<int>("width");
    QTest::addColumn<int>("height");
    QTest::addColumn<int>("align");
    QTest::addColumn<int>("page");
    const QString black = QStringLiteral("<html><body style=\"background-color:#000000\">%1</body></html>");
    const QString two = QStringLiteral(
        "<p align=\"center\" style=\"margin:0; font-size:20px; color:#ffd000\"><b>Welcome</b></p>"
        "<p align=\"center\" style=\"margin:0; font-size:14px; color:#40c0ff\">to the LED sign</p>");
    // A document background fills only the document's own rows.
    QTest::newRow("background, centred") << black.arg(two) << 96 << 64 << 132 << 0;
    QTest::newRow("background, top") << black.arg(two) << 96 << 64 << 32 << 0;
    QTest::newRow("background, bottom") << black.arg(two) << 96 << 64 << 64 << 0;
    QTest::newRow("background, last page") << black.arg(Lines(6)) << 100 << 64 << 132 << 2;
    // Smoothed glyphs would run wider than the card's.
    QTest::newRow("line nearly as wide as the area") << two << 96 << 64 << 132 << 0;
    // A text that wraps into two lines in an area one line high: a page
    // each, never both lines cut into one.
    const QString wrapped = black.arg(QStringLiteral(
        "<p align=\"center\" style=\"margin:0; font-size:20px; color:#ffd000\"><b>Hello GUI test</b></p>"));
    QTest::newRow("two lines, one high, first") << wrapped << 96 << 32 << 132 << 0;
    QTest::newRow("two lines, one high, second") << wrapped << 96 << 32 << 132 << 1;
}

void PagePreviewTest::sameAsCardPage() {
    QFETCH(QString, html);
    QFETCH(int, width);
    QFETCH(int, height);
    QFETCH(int, align);
    QFETCH(int, page);
    node_->SetAttribute("Width", width);
    node_->SetAttribute("Height", height);
    node_->SetAttribute("ContentAlign", align);
    node_->SetAttribute("DisplayEffects", 1);
    QVERIFY(WriteFile(node_->GetAttribute("FileName"), html));
    plugin_.Generator(node_.get(), dir_.path() + "/send/", nullptr);
    Vl::VList* pages = node_->GetList("EffectsList");
    QVERIFY(pages && page < pages->items()->size());
    const QImage card(dir_.path() + "/send" + pages->items()->at(page)->value("FileName"));
    QVERIFY(!card.isNull());

    // The editor's document: the file's text, the area's margin.
    doc_.setHtml(html);
    doc_.setDocumentMargin(0);
    int shown = page;
    RenderPreviewPage(node_.get(), &doc_, &shown, &count_);
    QCOMPARE(shown, page);
    QCOMPARE(count_, pages->items()->size());
    QCOMPARE(Written().convertToFormat(QImage::Format_ARGB32), card.convertToFormat(QImage::Format_ARGB32));
}

void PagePreviewTest::editorPaging() {
    TextEdit edit;
    QVERIFY(BindEditor(&edit, Lines(6)));
    QLabel* label = PageLabel(&edit);
    QVERIFY(label);
    QTRY_COMPARE(label->text(), QString("1 / 3"));
    edit.PrePage();
    QVERIFY(Settled(&edit));
    QCOMPARE(label->text(), QString("1 / 3"));
    edit.NextPage();
    QVERIFY(Settled(&edit));
    QCOMPARE(label->text(), QString("2 / 3"));
    // Turned faster than the pages are drawn: each turn counts.
    edit.NextPage();
    edit.NextPage();
    QVERIFY(Settled(&edit));
    QCOMPARE(label->text(), QString("3 / 3"));

    edit.editor()->clear();
    QCOMPARE(edit.editor()->textColor(), QColor(255, 0, 0));
    QVERIFY(Settled(&edit));
    QCOMPARE(label->text(), QString("0 / 0"));
}

void PagePreviewTest::editorRestartsOnSize() {
    TextEdit edit;
    QVERIFY(BindEditor(&edit, Lines(6)));
    QLabel* label = PageLabel(&edit);
    QTRY_COMPARE(label->text(), QString("1 / 3"));
    edit.NextPage();
    QVERIFY(Settled(&edit));
    QCOMPARE(label->text(), QString("2 / 3"));
    node_->SetAttribute("Width", 120);
    QTRY_COMPARE(label->text(), QString("1 / 3"));
    QVERIFY(Settled(&edit));
    QCOMPARE(Written().width(), 120);
}

// A 210 KB text (some 3,600 pages) in the panel's editor, the area on the
// canvas: keys typed at a brisk typist's pace and a page turned keep the
// window drawing, and once the typing stops the preview shows the page of
// the text as typed.
void PagePreviewTest::typingLongText() {
    constexpr int kSettleMs = 120000;
    node_->SetAttribute("Width", 192);
    node_->SetAttribute("Height", 32);
    node_->SetAttribute("DisplayEffects", 4);
    QVERIFY(WriteFile(node_->GetAttribute("FileName"), VlTest::LongTextDocument(210)));
    auto* panel = qobject_cast<Vl::VNodeSubtitle::VControlWidget*>(plugin_.ControlWidget(node_.get()));
    QVERIFY(panel);
    panel->resize(900, 500);
    panel->show();
    std::unique_ptr<QWidget> canvas(plugin_.ShowWidget(node_.get()));
    canvas->show();
    TextEdit* edit = panel->editor();
    QLabel* label = PageLabel(edit);
    QVERIFY(label);
    QTRY_VERIFY_WITH_TIMEOUT(label->text().section(" / ", 1).toInt() > 3000, kSettleMs);
    // Qt lays a document new to an editor out in steps on the window's
    // thread, each twice the last, up to 200,000 characters at a turn (some
    // 60 ms of CPU for this text). Loaded, the editor usually has finished
    // before the page count comes from beside the window; on a loaded
    // machine it may not have, and a last step then fell among the keys.
    // The keys and the page turn are measured from an editor laid out.
    edit->editor()->document()->pageCount();

    VlTest::StallMeter meter;
    meter.Start();
    // Into the middle of the first page's text.
    QTextCursor cursor = edit->editor()->textCursor();
    cursor.setPosition(20);
    edit->editor()->setTextCursor(cursor);
    edit->editor()->setFocus();
    QToolButton* next_page = nullptr;
    for (QToolButton* button : edit->findChildren<QToolButton*>())
        if (button->defaultAction() && button->defaultAction()->text() == "Next Page")
            next_page = button;
    QVERIFY(next_page);
    const QString typed = QStringLiteral("Typed here ");
    int next = 0;
    QTimer typist;
    typist.setInterval(80);
    connect(&typist, &QTimer::timeout, [&] {
        if (next < typed.size())
            QTest::keyClick(edit->editor(), typed.at(next++).toLatin1());
        else if (next++ == typed.size())
            QTest::mouseClick(next_page, Qt::LeftButton);
    });
    typist.start();
    QTRY_VERIFY_WITH_TIMEOUT(next > typed.size(), 60000);
    typist.stop();
    const VlTest::StallMeter::Stall stall = meter.Settle("typing: ");
    QVERIFY(Settled(edit, kSettleMs));

    // Settled: the label and the picture of the page turned to, as the
    // text now stands and as the window would draw it itself.
    QTextDocument* doc = edit->editor()->document();
    QCOMPARE(doc->toPlainText().mid(20, typed.size()), typed);
    int page = 1, count = 0;
    const QImage expected = Vl::VNodeSubtitle::PreviewPicture(node_.get(), doc, &page, &count);
    QCOMPARE(page, 1);
    QCOMPARE(label->text(), QStringLiteral("2 / %1").arg(count));
    QCOMPARE(Written().convertToFormat(QImage::Format_ARGB32),
             expected.convertToFormat(QImage::Format_ARGB32));
    // One layout of the whole text on this thread, now: the window never
    // spent half of that between two of its turns, a key or a page turn.
    std::unique_ptr<QTextDocument> copy(doc->clone());
    const qint64 layout_ms = VlTest::StallMeter::CpuMsOf([&] {
        int page = 1, count = 0;
        Vl::VNodeSubtitle::PreviewPicture(node_.get(), copy.get(), &page, &count);
    });
    const QString held = VlTest::StallMeter::HeldFor(stall, layout_ms, "one layout of the whole text");
    QVERIFY2(held.isEmpty(), qPrintable(held));
}

QTEST_MAIN(PagePreviewTest)
#include "tst_pagepreview.moc"
