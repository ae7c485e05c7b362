#include "textedit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QBuffer>
#include <QClipboard>
#include <QCloseEvent>
#include <QColorDialog>
#include <QComboBox>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QFontDatabase>
#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocumentWriter>
#include <QTextFragment>
#include <QTextTable>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>

#include <algorithm>

#include "areacolor.h"
#include "areaform.h"
#include "documentload.h"
#include "textdecode.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vediter.h"
#include "vinsertdialogs.h"
#include "vl/file/vwholefile.h"
#include "vnode.h"
#include "vnotify.h"
#include "vpagepreview.h"
#include "vtranslation.h"
#include "workfiles.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

const QString kResourcePath = QStringLiteral(":/images/win");
const QColor kEditorBackground(60, 60, 60);

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("TextEdit", text); }

// The resource pictures are not shipped with this build: an action whose
// picture is missing shows a short drawn label instead, so the tool bars
// stay usable.
QIcon OrGlyph(const QIcon& icon, const QString& glyph) {
    if (!icon.pixmap(22).isNull())
        return icon;
    QPixmap pix(22, 22);
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    QFont font = painter.font();
    font.setPixelSize(glyph.size() > 1 ? 10 : 15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(pix.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return QIcon(pix);
}

QIcon ThemeIcon(const char* theme, const char* file, const QString& glyph) {
    return OrGlyph(QIcon::fromTheme(QLatin1String(theme), QIcon(kResourcePath + QLatin1String(file))), glyph);
}

QIcon ResourceIcon(const char* path, const QString& glyph) {
    return OrGlyph(QIcon(QLatin1String(path)), glyph);
}

QIcon Swatch(const QColor& color) {
    QPixmap pix(16, 16);
    pix.fill(color);
    return QIcon(pix);
}

// The document as a file named path holds it: the suffix picks the form.
bool Encode(QTextDocument* doc, const QString& path, QByteArray* bytes) {
    QByteArray format = QFileInfo(path).suffix().toLower().toLatin1();
    if (format == "htm")
        format = "html";
    else if (format == "txt")
        format = "plaintext";
    // The writer closes its device when done: it writes into memory first.
    QBuffer buffer;
    QTextDocumentWriter writer(&buffer, format);
    if (!writer.write(doc))
        return false;
    *bytes = buffer.data();
    return true;
}

// Written aside and renamed over the old file, so a crash mid-write leaves
// the earlier text rather than half of it. A failure is logged and told
// to the host.
bool WriteDocument(const QString& path, const QByteArray* bytes) {
    QString reason = QStringLiteral("the document cannot be encoded");
    if (bytes && Vl::VWholeFile::Save(path, *bytes, &reason))
        return true;
    qDebug() << QStringLiteral("[textedit.cpp::WriteDocument] Save Error[%1]: %2").arg(path, reason);
    emit Vl::VNotify::instance()->WriteFailed(path, reason);
    return false;
}

}  // namespace

TextEdit::TextEdit(QWidget* parent) : QWidget(parent) {
    auto* layout = new QVBoxLayout;
    layout->setSpacing(3);
    layout->setContentsMargins(0, 0, 0, 0);
    auto* file_row = new QHBoxLayout;
    auto* format_row = new QHBoxLayout;
    file_bar_ = new QToolBar(this);
    file_bar_->setIconSize(QSize(22, 22));
    format_bar_ = new QToolBar(this);
    format_bar_->setIconSize(QSize(16, 16));
    file_row->addWidget(file_bar_);
    format_row->addWidget(format_bar_);
    layout->addLayout(file_row);
    layout->addLayout(format_row);

    editer_ = new VEditer(this);
    layout->addWidget(editer_);
    preview_ = new PreviewRenderer(this);
    connect(preview_, &PreviewRenderer::Rendered, this, &TextEdit::PreviewRendered);
    loader_ = new DocumentLoader(this);
    connect(loader_, &DocumentLoader::Loaded, this, &TextEdit::ShowLoaded);
    editer_->setFocus();

    SetupFileToolBar();
    SetupFormatToolBar();
    SetFileName(QString());

    editer_->setTextColor(QColor(255, 0, 0));
    UpdateFontControls(editer_->font());
    UpdateColorIcon(editer_->textColor());
    UpdateAlignment(editer_->alignment());

    QTextDocument* doc = editer_->document();
    connect(editer_, &QTextEdit::currentCharFormatChanged, this, &TextEdit::currentCharFormatChanged);
    connect(editer_, &QTextEdit::cursorPositionChanged, this, &TextEdit::cursorPositionChanged);
    connect(editer_, &QTextEdit::textChanged, this, &TextEdit::TextChange);
    FollowDocument(doc);
    action_save_->setEnabled(doc->isModified());
    action_undo_->setEnabled(doc->isUndoAvailable());
    action_redo_->setEnabled(doc->isRedoAvailable());
    connect(action_undo_, &QAction::triggered, editer_, &QTextEdit::undo);
    connect(action_redo_, &QAction::triggered, editer_, &QTextEdit::redo);
    action_cut_->setEnabled(false);
    action_copy_->setEnabled(false);
    connect(action_cut_, &QAction::triggered, editer_, &QTextEdit::cut);
    connect(action_copy_, &QAction::triggered, editer_, &QTextEdit::copy);
    connect(action_paste_, &QAction::triggered, editer_, &QTextEdit::paste);
    connect(editer_, &QTextEdit::copyAvailable, action_cut_, &QAction::setEnabled);
    connect(editer_, &QTextEdit::copyAvailable, action_copy_, &QAction::setEnabled);
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        action_paste_->setEnabled(data->hasText());
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TextEdit::clipboardDataChanged);
    // The host reads the document file next (a duplicate, a save, a send).
    connect(Vl::VNotify::instance(), &Vl::VNotify::SaveEdits, this, &TextEdit::SavePending);
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &TextEdit::SavePending);

    setLayout(layout);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this, &TextEdit::Translate);
    Translate();

    Vl::VAppConfig::instance();
    const QString key = QStringLiteral("EditorBgColor");
    if (Vl::VAppConfig::s_setting && Vl::VAppConfig::s_setting->contains(key))
        ApplyEditorBackground(Vl::Area::ColorFromKey(Vl::VAppConfig::s_setting->value(key).toInt()));
}

TextEdit::~TextEdit() {
    if (editer_->document()->isModified())
        fileSave();
}

void TextEdit::SetupFileToolBar() {
    // Open and Save have no shortcut here: the editor sits in the host's
    // window, whose Open and Save own them; two actions on one key trigger
    // neither. The host's Save writes this document first.
    action_open_ =
        new QAction(ThemeIcon("document-open", "/fileopen.png", QStringLiteral("Op")), QString(), this);
    connect(action_open_, &QAction::triggered, this, &TextEdit::fileOpen);
    file_bar_->addAction(action_open_);

    action_import_ = new QAction(ResourceIcon(":/images/import.png", QStringLiteral("Im")), QString(), this);
    connect(action_import_, &QAction::triggered, this, &TextEdit::Import);
    file_bar_->addAction(action_import_);

    action_save_ =
        new QAction(ThemeIcon("document-save", "/filesave.png", QStringLiteral("Sv")), QString(), this);
    connect(action_save_, &QAction::triggered, this, &TextEdit::fileSave);
    file_bar_->addAction(action_save_);
    file_bar_->addSeparator();

    combo_font_ = new QFontComboBox(file_bar_);
    combo_font_->setFixedWidth(100);
    Vl::Area::ShowTextFromStart(combo_font_);
    file_bar_->addWidget(combo_font_);
    connect(combo_font_, &QComboBox::textActivated, this, &TextEdit::textFamily);

    combo_size_ = new QComboBox(file_bar_);
    combo_size_->setObjectName(QStringLiteral("comboSize"));
    combo_size_->setEditable(true);
    for (int i = 0; i <= 100; ++i)
        combo_size_->addItem(QString::number(i));
    for (int i = 110; i <= 490; i += 10)
        combo_size_->addItem(QString::number(i));
    combo_size_->setCurrentIndex(combo_size_->findText(QString::number(QApplication::font().pointSize())));
    file_bar_->addWidget(combo_size_);
    connect(combo_size_, &QComboBox::textActivated, this, &TextEdit::textSize);
    file_bar_->addSeparator();

    action_undo_ =
        new QAction(ThemeIcon("edit-undo", "/editundo.png", QString(QChar(0x21b6))), QString(), this);
    action_undo_->setShortcut(QKeySequence::Undo);
    action_redo_ =
        new QAction(ThemeIcon("edit-redo", "/editredo.png", QString(QChar(0x21b7))), QString(), this);
    action_redo_->setShortcut(QKeySequence::Redo);
    action_cut_ = new QAction(ThemeIcon("edit-cut", "/editcut.png", QString(QChar(0x2702))), QString(), this);
    action_cut_->setShortcut(QKeySequence::Cut);
    action_copy_ =
        new QAction(ThemeIcon("edit-copy", "/editcopy.png", QStringLiteral("Cp")), QString(), this);
    action_copy_->setShortcut(QKeySequence::Copy);
    action_paste_ =
        new QAction(ThemeIcon("edit-paste", "/editpaste.png", QStringLiteral("Pa")), QString(), this);
    action_paste_->setShortcut(QKeySequence::Paste);
    for (QAction* a : {action_redo_, action_cut_, action_copy_, action_paste_})
        a->setPriority(QAction::LowPriority);
    for (QAction* a : {action_undo_, action_redo_, action_cut_, action_copy_, action_paste_})
        file_bar_->addAction(a);
}

void TextEdit::SetupFormatToolBar() {
    auto checkable = [this](const QIcon& icon, const QKeySequence& key) {
        auto* a = new QAction(icon, QString(), this);
        a->setShortcut(key);
        a->setCheckable(true);
        a->setPriority(QAction::LowPriority);
        return a;
    };
    action_bold_ =
        checkable(ThemeIcon("format-text-bold", "/textbold.png", QStringLiteral("B")), Qt::CTRL + Qt::Key_B);
    QFont bold;
    bold.setBold(true);
    action_bold_->setFont(bold);
    connect(action_bold_, &QAction::triggered, this, &TextEdit::textBold);
    action_italic_ = checkable(ThemeIcon("format-text-italic", "/textitalic.png", QStringLiteral("I")),
                               Qt::CTRL + Qt::Key_I);
    QFont italic;
    italic.setItalic(true);
    action_italic_->setFont(italic);
    connect(action_italic_, &QAction::triggered, this, &TextEdit::textItalic);
    action_underline_ = checkable(ThemeIcon("format-text-underline", "/textunder.png", QStringLiteral("U")),
                                  Qt::CTRL + Qt::Key_U);
    QFont underline;
    underline.setUnderline(true);
    action_underline_->setFont(underline);
    connect(action_underline_, &QAction::triggered, this, &TextEdit::textUnderline);
    format_bar_->addAction(action_bold_);
    format_bar_->addAction(action_italic_);
    format_bar_->addAction(action_underline_);
    format_bar_->addSeparator();

    auto* align = new QActionGroup(this);
    connect(align, &QActionGroup::triggered, this, &TextEdit::textAlign);
    action_left_ = checkable(ThemeIcon("format-justify-left", "/textleft.png", QStringLiteral("L")),
                             Qt::CTRL + Qt::Key_L);
    action_center_ = checkable(ThemeIcon("format-justify-center", "/textcenter.png", QStringLiteral("C")),
                               Qt::CTRL + Qt::Key_E);
    action_right_ = checkable(ThemeIcon("format-justify-right", "/textright.png", QStringLiteral("R")),
                              Qt::CTRL + Qt::Key_R);
    action_justify_ = checkable(ThemeIcon("format-justify-fill", "/textjustify.png", QStringLiteral("J")),
                                Qt::CTRL + Qt::Key_J);
    const QList<QAction*> order =
        QApplication::isLeftToRight()
            ? QList<QAction*>{action_left_, action_center_, action_right_, action_justify_}
            : QList<QAction*>{action_right_, action_center_, action_left_, action_justify_};
    for (QAction* a : order)
        align->addAction(a);
    format_bar_->addActions(align->actions());
    format_bar_->addSeparator();

    auto content = [this](const char* icon, const QString& glyph) {
        auto* a = new QAction(ResourceIcon(icon, glyph), QString(), this);
        a->setCheckable(true);
        format_bar_->addAction(a);
        return a;
    };
    action_content_bottom_ = content(":/images/ContentAlignBottom", QString(QChar(0x2193)));
    action_content_center_ = content(":/images/ContentAlignCenter", QString(QChar(0x2195)));
    action_content_top_ = content(":/images/ContentAlignTop", QString(QChar(0x2191)));
    connect(action_content_bottom_, &QAction::triggered, this, &TextEdit::ContentAlignBottom);
    connect(action_content_center_, &QAction::triggered, this, &TextEdit::ContentAlignCenter);
    connect(action_content_top_, &QAction::triggered, this, &TextEdit::ContentAlignTop);
    format_bar_->addSeparator();

    action_color_ = new QAction(Swatch(Qt::black), QString(), this);
    connect(action_color_, &QAction::triggered, this, &TextEdit::textColor);
    format_bar_->addAction(action_color_);
    format_bar_->addSeparator();

    action_color_flip_ = new QAction(ResourceIcon(":/images/color_flip.png", QString(QChar(0x25d0))),
                                     QStringLiteral("Color Flip"), this);
    action_color_flip_->setToolTip(action_color_flip_->text());
    connect(action_color_flip_, &QAction::triggered, this, &TextEdit::OnColorFlip);
    action_black_white_flip_ =
        new QAction(ResourceIcon(":/images/black_white_flip.png", QString(QChar(0x25d1))),
                    QStringLiteral("Black White Flip"), this);
    action_black_white_flip_->setToolTip(action_black_white_flip_->text());
    connect(action_black_white_flip_, &QAction::triggered, this, &TextEdit::OnBlackWhiteFlip);
    format_bar_->addAction(action_color_flip_);
    format_bar_->addAction(action_black_white_flip_);

    action_previous_page_ =
        new QAction(ResourceIcon(":/images/arrow_left.png", QString(QChar(0x25c0))), QString(), this);
    connect(action_previous_page_, &QAction::triggered, this, &TextEdit::PrePage);
    format_bar_->addAction(action_previous_page_);
    page_label_ = new QLabel(QStringLiteral("0 / 0"), format_bar_);
    format_bar_->addWidget(page_label_);
    action_next_page_ =
        new QAction(ResourceIcon(":/images/arrow_right.png", QString(QChar(0x25b6))), QString(), this);
    connect(action_next_page_, &QAction::triggered, this, &TextEdit::NextPage);
    format_bar_->addAction(action_next_page_);

    // Reachable only from code: the background belongs to the user's
    // settings, not to any document.
    action_editor_bg_ = new QAction(Swatch(kEditorBackground), QString(), this);
    connect(action_editor_bg_, &QAction::triggered, this, &TextEdit::EditorBgColor);
}

void TextEdit::Translate() {
    action_open_->setText(Tr("Open"));
    action_import_->setText(Tr("Import"));
    action_save_->setText(Tr("Save"));
    action_bold_->setText(Tr("Text Bold"));
    action_underline_->setText(Tr("Text Underline"));
    action_italic_->setText(Tr("Text Italic"));
    action_color_->setText(Tr("Text Color"));
    action_left_->setText(Tr("Align Left"));
    action_center_->setText(Tr("Align Center"));
    action_right_->setText(Tr("Align Right"));
    action_justify_->setText(Tr("&Justify"));
    action_undo_->setText(Tr("Undo"));
    action_redo_->setText(Tr("Redo"));
    action_cut_->setText(Tr("Cut"));
    action_copy_->setText(Tr("Copy"));
    action_paste_->setText(Tr("Paste"));
    action_content_bottom_->setText(Tr("Content Align Bottom"));
    action_content_center_->setText(Tr("Content Align Center"));
    action_content_top_->setText(Tr("Content Align Top"));
    action_editor_bg_->setText(Tr("Editor Bakcgroud Color"));
    action_previous_page_->setText(Tr("Previous Page"));
    action_next_page_->setText(Tr("Next Page"));
}

// ---- formatting ----

void TextEdit::MergeFormat(const QTextCharFormat& format) {
    QTextCursor cursor = editer_->textCursor();
    cursor.mergeCharFormat(format);
    editer_->mergeCurrentCharFormat(format);
}

void TextEdit::textBold() {
    QTextCharFormat fmt;
    fmt.setFontWeight(action_bold_->isChecked() ? QFont::Bold : QFont::Normal);
    MergeFormat(fmt);
}

void TextEdit::textUnderline() {
    QTextCharFormat fmt;
    fmt.setFontUnderline(action_underline_->isChecked());
    MergeFormat(fmt);
}

void TextEdit::textItalic() {
    QTextCharFormat fmt;
    fmt.setFontItalic(action_italic_->isChecked());
    MergeFormat(fmt);
}

void TextEdit::textFamily(const QString& f) {
    QTextCharFormat fmt;
    fmt.setFontFamily(f);
    MergeFormat(fmt);
}

void TextEdit::textSize(const QString& p) {
    bool ok = false;
    const qreal size = p.toDouble(&ok);
    if (!ok || !(size > 0))
        return;
    QTextCharFormat fmt;
    fmt.setFontPointSize(size);
    MergeFormat(fmt);
}

void TextEdit::textColor() {
    const QColor col = Vl::VDialogs::Color(this, editer_->textColor());
    if (!col.isValid())
        return;
    QTextCharFormat fmt;
    fmt.setForeground(QBrush(col));
    MergeFormat(fmt);
    UpdateColorIcon(col);
}

void TextEdit::EditorBgColor() {
    const QColor col = Vl::VDialogs::Color(this, kEditorBackground);
    if (!col.isValid())
        return;
    ApplyEditorBackground(col);
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("EditorBgColor"), Vl::Area::KeyFromColor(col));
}

void TextEdit::ApplyEditorBackground(const QColor& color) {
    QPalette pal = editer_->palette();
    pal.setColor(QPalette::All, QPalette::Base, color);
    editer_->setPalette(pal);
    action_editor_bg_->setIcon(Swatch(color));
}

void TextEdit::textAlign(QAction* a) {
    if (a == action_left_)
        editer_->setAlignment(Qt::AlignLeft | Qt::AlignAbsolute);
    else if (a == action_center_)
        editer_->setAlignment(Qt::AlignHCenter);
    else if (a == action_right_)
        editer_->setAlignment(Qt::AlignRight | Qt::AlignAbsolute);
    else if (a == action_justify_)
        editer_->setAlignment(Qt::AlignJustify);
}

void TextEdit::currentCharFormatChanged(const QTextCharFormat& format) {
    UpdateFontControls(format.font());
    UpdateColorIcon(format.foreground().color());
}

void TextEdit::cursorPositionChanged() { UpdateAlignment(editer_->alignment()); }

void TextEdit::clipboardDataChanged() {
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        action_paste_->setEnabled(data->hasText());
}

void TextEdit::UpdateFontControls(const QFont& font) {
    combo_font_->setCurrentIndex(
        combo_font_->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    combo_size_->setCurrentIndex(combo_size_->findText(QString::number(font.pointSizeF())));
    action_bold_->setChecked(font.weight() > QFont::Normal);
    action_italic_->setChecked(font.style() != QFont::StyleNormal);
    action_underline_->setChecked(font.underline());
}

void TextEdit::UpdateColorIcon(const QColor& color) { action_color_->setIcon(Swatch(color)); }

void TextEdit::UpdateAlignment(Qt::Alignment alignment) {
    if (alignment & Qt::AlignLeft)
        action_left_->setChecked(true);
    else if (alignment & Qt::AlignHCenter)
        action_center_->setChecked(true);
    else if (alignment & Qt::AlignRight)
        action_right_->setChecked(true);
    else if (alignment & Qt::AlignJustify)
        action_justify_->setChecked(true);
}

// ---- content alignment and colour flips ----

void TextEdit::SetContentAlign(int value, QAction* checked) {
    // Unforced: binding an area shows its alignment without announcing it.
    if (node_)
        node_->SetAttribute(QStringLiteral("ContentAlign"), value, false);
    for (QAction* a : {action_content_bottom_, action_content_center_, action_content_top_})
        a->setChecked(a == checked);
    ResetPreview();
}

void TextEdit::ContentAlignBottom() { SetContentAlign(int(Qt::AlignBottom), action_content_bottom_); }
void TextEdit::ContentAlignCenter() { SetContentAlign(int(Qt::AlignCenter), action_content_center_); }
void TextEdit::ContentAlignTop() { SetContentAlign(int(Qt::AlignTop), action_content_top_); }

void TextEdit::FlipColors(const std::function<QColor(const QColor&)>& flip) {
    refresh_ = false;
    QTextDocument* doc = editer_->document();
    // Collected first: recolouring merges neighbouring fragments, which
    // would make a walk over the live fragments flip some of them twice.
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
    };
    QList<Span> spans;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (QTextBlock::iterator it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.isValid() && fragment.charFormat().isCharFormat())
                spans.append({fragment.position(), fragment.length(), fragment.charFormat()});
        }
    }
    for (Span& span : spans) {
        const QColor from = span.format.hasProperty(QTextFormat::ForegroundBrush)
                                ? span.format.foreground().color()
                                : QColor(Qt::black);
        const QColor to = flip(from);
        if (!to.isValid())
            continue;
        span.format.setForeground(QBrush(to));
        QTextCursor cursor(doc);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
    refresh_ = true;
    QTimer::singleShot(0, this, &TextEdit::ResetPreview);
}

void TextEdit::OnColorFlip() {
    FlipColors([](const QColor& c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue(), 255); });
}

void TextEdit::OnBlackWhiteFlip() {
    FlipColors([](const QColor& c) {
        if (c == QColor(0, 0, 0, 255))
            return QColor(255, 255, 255, 255);
        if (c == QColor(255, 255, 255, 255))
            return QColor(0, 0, 0, 255);
        return QColor();
    });
}

// ---- binding and files ----

void TextEdit::SetNode(Vl::VNode* node) {
    StopLoading();
    refresh_ = false;
    QFile::remove(Vl::VAppConfig::WorkDir() + QStringLiteral("SubPreviewImage.png"));
    // Selecting an area writes nothing: only an edited document is saved.
    if (node_ && editer_->document()->isModified() && !fileSave()) {
        // The same area bound again after its text could not be written:
        // reading its file back would throw that text away.
        if (node == node_) {
            refresh_ = true;
            return;
        }
        KeepUnsaved();
    }
    // Whatever is left of the edit belongs to no document of the next area:
    // the area went without its notice, or the edit is kept above.
    editer_->document()->setModified(false);
    node_ = node;
    if (node)
        connect(node, &Vl::VNode::AttributeChanged, this, &TextEdit::OnAttributeChanged,
                Qt::UniqueConnection);
    if (!ShowUnsaved(node)) {
        if (node && node->HaveAttribute(QStringLiteral("FileName")))
            LoadFile(DocumentPath(node));
        else
            fileNew();
    }
    // The margin is the area's, not an edit of its text.
    const bool modified = editer_->document()->isModified();
    editer_->document()->setDocumentMargin(node ? node->GetAttributeToInt(QStringLiteral("BlockMargin")) : 0);
    editer_->document()->setModified(modified);
    const int align = node ? node->GetAttributeToInt(QStringLiteral("ContentAlign")) : 0;
    if (align == int(Qt::AlignBottom))
        ContentAlignBottom();
    else if (align == int(Qt::AlignTop))
        ContentAlignTop();
    else
        ContentAlignCenter();
    refresh_ = true;
    // Selecting an area shows its first page; the canvas keeps playing the
    // preview it has when that page is what it shows.
    keep_shown_preview_ = true;
    QTimer::singleShot(0, this, &TextEdit::TextChange);
}

void TextEdit::SetFileName(const QString& name) {
    file_name_ = name;
    unreadable_ = false;
    SetMissing(false);
    editer_->setReadOnly(false);
    if (node_)
        node_->SetAttribute(QStringLiteral("FileName"), name, false);
    editer_->document()->setModified(false);
}

bool TextEdit::LoadFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        // Likely a project moved without its documents: an empty file
        // here would pass for the document, so nothing is written until
        // the user writes a text of their own.
        qWarning("[textedit.cpp::LoadFile] the document %s is missing", qUtf8Printable(path));
        editer_->clear();
        file_name_ = path;
        unreadable_ = false;
        SetMissing(true);
        editer_->setReadOnly(false);
        editer_->document()->setModified(false);
        return false;
    }
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug() << QStringLiteral("[textedit.cpp::LoadFile] open [%1] failse").arg(path);
        // Neither the earlier document nor a save may pass for this file.
        editer_->clear();
        editer_->document()->setModified(false);
        file_name_ = path;
        unreadable_ = true;
        editer_->setReadOnly(true);
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    if (bytes.size() >= DocumentLoader::kAsideBytes) {
        LoadAside(path, bytes);
        return true;
    }
    file_name_ = path;
    unreadable_ = false;
    SetMissing(false);
    editer_->setReadOnly(false);
    ShowBytes(bytes);
    editer_->document()->setModified(false);
    return true;
}

void TextEdit::ShowBytes(const QByteArray& bytes) {
    bool rich = false;
    const QString text = DocumentText(bytes, &rich);
    if (rich) {
        editer_->setHtml(text);
        KeepExplicitFontSizes(editer_->document());
    } else {
        editer_->setPlainText(text);
    }
}

void TextEdit::KeepUnsaved() {
    // Nothing was written, so nothing is kept: a file that could not be
    // read, or an empty text where the document is missing.
    if (unreadable_ || (missing_ && editer_->document()->isEmpty()))
        return;
    QByteArray bytes;
    if (!Encode(editer_->document(), file_name_, &bytes))
        return;
    unsaved_.append({node_, file_name_, bytes});
}

bool TextEdit::ShowUnsaved(Vl::VNode* node) {
    const auto kept = std::find_if(unsaved_.begin(), unsaved_.end(),
                                   [node](const Unsaved& u) { return node && u.node == node; });
    if (kept == unsaved_.end())
        return false;
    const Unsaved edit = *kept;
    unsaved_.erase(kept);
    file_name_ = edit.path;
    unreadable_ = false;
    SetMissing(false);
    editer_->setReadOnly(false);
    ShowBytes(edit.bytes);
    editer_->document()->setModified(true);
    return true;
}

void TextEdit::SaveUnsaved() {
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        if (!it->node) {
            it = unsaved_.erase(it);
            continue;
        }
        // Its project may have been saved into another folder since: its
        // document went with it.
        if (!it->node->GetAttribute(QStringLiteral("FileName")).isEmpty())
            it->path = DocumentPath(it->node);
        if (WriteDocument(it->path, &it->bytes))
            it = unsaved_.erase(it);
        else
            ++it;
    }
}

bool TextEdit::FromBoundNode(QObject* sender) const { return node_ && (!sender || sender == node_.data()); }

void TextEdit::OnAttributeChanged(const QString& attribute) {
    if (!FromBoundNode(sender()))
        return;
    if (attribute == QLatin1String("DeleteNode")) {
        // The node goes away (its file with the deletion, once it is
        // saved): nothing is written for it again.
        StopLoading();
        disconnect(node_, nullptr, this, nullptr);
        node_ = nullptr;
        file_name_.clear();
        editer_->clear();
        editer_->document()->setModified(false);
    } else if (attribute == QLatin1String("Width") || attribute == QLatin1String("Height") ||
               attribute == QLatin1String("DisplayEffects") ||
               attribute == QLatin1String("HeadCloseToTail")) {
        current_page_ = -1;
        QTimer::singleShot(0, this, &TextEdit::ResetPreview);
    }
}

void TextEdit::SavePending() {
    if (node_ && editer_->document()->isModified())
        fileSave();
    SaveUnsaved();
    // What the host does next may copy the preview pictures.
    preview_->Flush();
}

void TextEdit::SetMissing(bool missing) {
    missing_ = missing;
    editer_->setPlaceholderText(missing ? Tr("The document %1 is missing.").arg(file_name_) : QString());
}

bool TextEdit::fileSave() {
    // The editor is empty and takes no edit until the document is in:
    // nothing to write, and the file is the document.
    if (loading_)
        return true;
    if (unreadable_) {
        qDebug() << QStringLiteral("[textedit.cpp::fileSave] Save Error[%1]").arg(file_name_);
        return false;
    }
    // An empty document never takes the place of one that is missing.
    if (missing_ && editer_->document()->isEmpty())
        return false;
    // The project may have been saved into another folder since binding:
    // its documents went with it.
    if (node_ && !node_->GetAttribute(QStringLiteral("FileName")).isEmpty())
        file_name_ = DocumentPath(node_);
    if (file_name_.isEmpty())
        SetFileName(
            Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::WorkDir(), QStringLiteral("Subtitle.html"), 0));
    QByteArray bytes;
    const bool encoded = Encode(editer_->document(), file_name_, &bytes);
    // The text stays in the editor, still marked as changed.
    if (!WriteDocument(file_name_, encoded ? &bytes : nullptr))
        return false;
    editer_->document()->setModified(false);
    SetMissing(false);
    return true;
}

void TextEdit::fileNew() {
    if (editer_->document()->isModified())
        fileSave();
    editer_->clear();
    SetFileName(QString());
}

void TextEdit::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Nobody owns a document without a node; it is not written anywhere.
    if (node_)
        fileSave();
}

void TextEdit::closeEvent(QCloseEvent* event) {
    if (editer_->document()->isModified()) {
        fileSave();
        event->accept();
    } else {
        event->ignore();
    }
}

// ---- images and tables ----

void TextEdit::InsertImage() {
    auto* dlg = new VInsertImage(nullptr);
    connect(dlg, &VInsertImage::Choose, this, QOverload<int, int, QString>::of(&TextEdit::InsertImage));
    dlg->show();
}

void TextEdit::InsertImage(int width, int height, QString filename) {
    if (loading_ || filename.isEmpty())
        return;
    QTextImageFormat fmt;
    fmt.setName(filename);
    fmt.setWidth(width);
    fmt.setHeight(height);
    QTextCursor cursor = editer_->textCursor();
    cursor.beginEditBlock();
    cursor.insertImage(fmt);
    cursor.endEditBlock();
}

void TextEdit::InsertTable() {
    auto* dlg = new VInsertTable(nullptr);
    connect(dlg, &VInsertTable::Insert, this, QOverload<int, int>::of(&TextEdit::InsertTable));
    dlg->show();
}

void TextEdit::InsertTable(int row, int col) {
    if (loading_ || row <= 0 || col <= 0)
        return;
    QTextTableFormat fmt;
    fmt.setColumnWidthConstraints(QVector<QTextLength>(col, QTextLength(QTextLength::PercentageLength, 14)));
    QTextCursor cursor = editer_->textCursor();
    cursor.beginEditBlock();
    cursor.insertTable(row, col, fmt);
    cursor.endEditBlock();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
