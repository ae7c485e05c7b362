/*
 * Builds the text editor widget and wires it up: two tool bars, a notice line, the editing area,
 * and helpers that render previews, load documents and write them. The constructor makes the child
 * objects first, then the actions, then sets the starting state, and only then connects the
 * editor's signals; later steps use the pointers set by earlier ones. Translate gives most actions
 * their words, at the start and after each language change. The background colour takes a path of
 * its own, from the settings or a dialog through ApplyEditorBackground to the palette. The
 * destructor saves an edited document and waits for writes still under way.
 */
#include "textedit.h"

#include <QAction>
#include <QActionGroup>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QMimeData>
#include <QPainter>
#include <QPixmap>
#include <QSettings>
#include <QToolBar>
#include <QVBoxLayout>

#include "areacolor.h"
#include "areaform.h"
#include "documentload.h"
#include "documentwrite.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vediter.h"
#include "vnotify.h"
#include "vpagepreview.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// No slash at the end: the file names passed to ThemeIcon bring their own, so "/fileopen.png"
// becomes ":/images/win/fileopen.png".
const QString kResourcePath = QStringLiteral(":/images/win");
const QColor kEditorBackground(60, 60, 60);

// The resource pictures are not shipped with this build: an action whose
// picture is missing shows a short drawn label instead, so the tool bars
// stay usable.
QIcon OrGlyph(const QIcon& icon, const QString& glyph) {
    // The picture is asked for, not whether the icon is null: an icon made from a file name can be
    // non-null and still have nothing to draw.
    if (!icon.pixmap(22).isNull())
        return icon;
    QPixmap pix(22, 22);
    pix.fill(Qt::transparent);
    QPainter painter(&pix);
    QFont font = painter.font();
    // Two letters such as "Op" get 10 pixels to fit the 22-pixel square; a single letter or arrow
    // gets 15.
    font.setPixelSize(glyph.size() > 1 ? 10 : 15);
    font.setBold(true);
    painter.setFont(font);
    painter.setPen(QColor(40, 40, 40));
    painter.drawText(pix.rect(), Qt::AlignCenter, glyph);
    painter.end();
    return QIcon(pix);
}

// Three sources in order: the desktop's icon theme, the picture in the resources, then the drawn
// glyph.
QIcon ThemeIcon(const char* theme, const char* file, const QString& glyph) {
    return OrGlyph(QIcon::fromTheme(QLatin1String(theme), QIcon(kResourcePath + QLatin1String(file))), glyph);
}

QIcon ResourceIcon(const char* path, const QString& glyph) {
    return OrGlyph(QIcon(QLatin1String(path)), glyph);
}

}  // namespace

// The English text is what gets looked up, under the one context "TextEdit", so rewording a label
// in Translate also changes the entry it asks for.
QString TextEdit::Tr(const char* text) { return Vl::VTranslation::instance()->translate("TextEdit", text); }

QIcon TextEdit::Swatch(const QColor& color) {
    QPixmap swatch(16, 16);
    swatch.fill(color);
    return QIcon(swatch);
}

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

    notice_ = new QLabel(this);
    notice_->setWordWrap(true);
    notice_->hide();
    layout->addWidget(notice_);
    editer_ = new VEditer(this);
    layout->addWidget(editer_);
    // These three helpers report back by signal, and each is connected as soon as it is made. They
    // have to exist before an area can be bound, because SetNode goes to the writer and the loader
    // without checking the pointers.
    preview_ = new PreviewRenderer(this);
    connect(preview_, &PreviewRenderer::Rendered, this, &TextEdit::PreviewRendered);
    loader_ = new DocumentLoader(this);
    connect(loader_, &DocumentLoader::Loaded, this, &TextEdit::ShowLoaded);
    writer_ = new DocumentWriter(this);
    connect(writer_, &DocumentWriter::Done, this, &TextEdit::Written);
    editer_->setFocus();

    // Both bars must be filled before the lines below, which enable, connect and name their
    // actions through the member pointers.
    SetupFileToolBar();
    SetupFormatToolBar();
    // No node is bound yet, so this stores no attribute; it only resets the file state and clears
    // the modified mark.
    SetFileName(QString());

    // With no text selected this sets the colour that newly typed text takes, so an untouched
    // editor types in red.
    editer_->setTextColor(QColor(255, 0, 0));
    // The editor's signals are not connected yet, so the controls are matched to its font, colour
    // and alignment by hand.
    UpdateFontControls(editer_->font());
    UpdateColorIcon(editer_->textColor());
    UpdateAlignment(editer_->alignment());

    QTextDocument* doc = editer_->document();
    // Connected only after the starting colour and file name are set, so that setup does not reach
    // TextChange and ask for a preview.
    connect(editer_, &QTextEdit::currentCharFormatChanged, this, &TextEdit::currentCharFormatChanged);
    connect(editer_, &QTextEdit::cursorPositionChanged, this, &TextEdit::cursorPositionChanged);
    connect(editer_, &QTextEdit::textChanged, this, &TextEdit::TextChange);
    FollowDocument(doc);
    // Signals tell only of later changes, so the present state of the document is copied into the
    // actions once.
    action_save_->setEnabled(doc->isModified());
    action_undo_->setEnabled(doc->isUndoAvailable());
    action_redo_->setEnabled(doc->isRedoAvailable());
    // Bound to the editor, not to doc: the editor passes undo and redo on to whichever document it
    // holds at that moment.
    connect(action_undo_, &QAction::triggered, editer_, &QTextEdit::undo);
    connect(action_redo_, &QAction::triggered, editer_, &QTextEdit::redo);
    // Nothing is selected at the start; copyAvailable, connected below, switches both actions as a
    // selection comes and goes.
    action_cut_->setEnabled(false);
    action_copy_->setEnabled(false);
    connect(action_cut_, &QAction::triggered, editer_, &QTextEdit::cut);
    connect(action_copy_, &QAction::triggered, editer_, &QTextEdit::copy);
    connect(action_paste_, &QAction::triggered, editer_, &QTextEdit::paste);
    connect(editer_, &QTextEdit::copyAvailable, action_cut_, &QAction::setEnabled);
    connect(editer_, &QTextEdit::copyAvailable, action_copy_, &QAction::setEnabled);
    // The clipboard may hand out a null pointer, and then the paste action stays as it is. Later
    // changes arrive through clipboardDataChanged.
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        action_paste_->setEnabled(data->hasText());
    connect(QApplication::clipboard(), &QClipboard::dataChanged, this, &TextEdit::clipboardDataChanged);
    // The host reads the document file next (a duplicate, a save, a send).
    connect(Vl::VNotify::instance(), &Vl::VNotify::SaveEdits, this, &TextEdit::SavePending);
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &TextEdit::SavePending);

    setLayout(layout);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this, &TextEdit::Translate);
    // The actions were made with empty texts, so the first call names them; LanguageChanged
    // repeats it.
    Translate();

    Vl::VAppConfig::instance();
    const QString key = QStringLiteral("EditorBgColor");
    // Without a stored key the palette is left alone. ColorFromKey reads back the integer that
    // EditorBgColor stored through KeyFromColor.
    if (Vl::VAppConfig::s_setting && Vl::VAppConfig::s_setting->contains(key))
        ApplyEditorBackground(Vl::Area::ColorFromKey(Vl::VAppConfig::s_setting->value(key).toInt()));
}

// The editor and the writer are children of this widget, and Qt deletes children only after this
// body has run, so both can still be used here. The last Flush matters even for an unmodified
// document: SaveAside clears the modified mark before its write is finished.
TextEdit::~TextEdit() {
    if (editer_->document()->isModified())
        fileSave();
    // The writes asked for on leaving go on disk before the editor goes.
    writer_->Flush();
}

// Makes the file actions with empty texts, for Translate to fill in. Open, Import and Save are
// connected here; undo, redo and the clipboard actions are connected by the constructor, next to
// the code that sets their first enabled state.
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
    // textActivated comes only from a choice by the user. Setting the box from code, to show the
    // font at the cursor, does not send it, so it cannot change the text in return.
    connect(combo_font_, &QComboBox::textActivated, this, &TextEdit::textFamily);

    combo_size_ = new QComboBox(file_bar_);
    combo_size_->setObjectName(QStringLiteral("comboSize"));
    // Editable so that a size missing from the list, such as 115, can be typed.
    combo_size_->setEditable(true);
    // Single steps from 0 to 100 give 101 entries, and tens from 110 to 490 add 39, so the list
    // holds 140.
    for (int i = 0; i <= 100; ++i)
        combo_size_->addItem(QString::number(i));
    for (int i = 110; i <= 490; i += 10)
        combo_size_->addItem(QString::number(i));
    // An application font set in pixels has a point size of -1. findText then finds no entry and
    // returns -1, which leaves the box with nothing chosen.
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
    // Low priority makes a tool bar that shows text beside its icons leave the text out for these
    // actions; undo keeps the normal priority.
    for (QAction* a : {action_redo_, action_cut_, action_copy_, action_paste_})
        a->setPriority(QAction::LowPriority);
    for (QAction* a : {action_undo_, action_redo_, action_cut_, action_copy_, action_paste_})
        file_bar_->addAction(a);
}

void TextEdit::SetupFormatToolBar() {
    // Only makes the action. The caller adds it to the bar, since the alignment actions must first
    // be put in an order that depends on the layout direction.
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
    // triggered, unlike toggled, is not sent when code calls setChecked, so showing the format at
    // the cursor on the button does not apply that format again.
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

    // An action group is exclusive by default: checking one alignment unchecks the others. One
    // connection serves all four, and textAlign is told which action was clicked.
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
    // In a right-to-left layout the right button comes first and the left third; centre and
    // justify keep their places. The group returns its actions in the order they were added, so
    // this list also sets the order on the bar.
    const QList<QAction*> order =
        QApplication::isLeftToRight()
            ? QList<QAction*>{action_left_, action_center_, action_right_, action_justify_}
            : QList<QAction*>{action_right_, action_center_, action_left_, action_justify_};
    for (QAction* a : order)
        align->addAction(a);
    format_bar_->addActions(align->actions());
    format_bar_->addSeparator();

    // Unlike checkable, this adds the action to the bar at once, so the order of the calls below
    // is the order of the buttons.
    auto content = [this](const char* icon, const QString& glyph) {
        auto* a = new QAction(ResourceIcon(icon, glyph), QString(), this);
        a->setCheckable(true);
        format_bar_->addAction(a);
        return a;
    };
    action_content_bottom_ = content(":/images/ContentAlignBottom", QString(QChar(0x2193)));
    action_content_center_ = content(":/images/ContentAlignCenter", QString(QChar(0x2195)));
    action_content_top_ = content(":/images/ContentAlignTop", QString(QChar(0x2191)));
    // These three are in no action group, so Qt does not uncheck the others when one is clicked.
    // SetNode calls the same slots directly to show the bound area's stored ContentAlign.
    connect(action_content_bottom_, &QAction::triggered, this, &TextEdit::ContentAlignBottom);
    connect(action_content_center_, &QAction::triggered, this, &TextEdit::ContentAlignCenter);
    connect(action_content_top_, &QAction::triggered, this, &TextEdit::ContentAlignTop);
    format_bar_->addSeparator();

    // Black is just a first icon: the constructor calls UpdateColorIcon with the editor's text
    // colour once the bars are built.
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
    // Stays at "0 / 0" until PreviewRendered brings the page and count of a finished preview.
    page_label_ = new QLabel(QStringLiteral("0 / 0"), format_bar_);
    format_bar_->addWidget(page_label_);
    action_next_page_ =
        new QAction(ResourceIcon(":/images/arrow_right.png", QString(QChar(0x25b6))), QString(), this);
    connect(action_next_page_, &QAction::triggered, this, &TextEdit::NextPage);
    format_bar_->addAction(action_next_page_);

    // Reachable only from code: the background belongs to the user's
    // settings, not to any document.
    action_editor_bg_ = new QAction(Swatch(kEditorBackground), QString(), this);
    // Made although no bar holds it, because Translate and ApplyEditorBackground use the pointer
    // without checking it.
    connect(action_editor_bg_, &QAction::triggered, this, &TextEdit::EditorBgColor);
}

// Uses every action pointer unchecked, so both tool bars must be set up before the first call. An
// action added to a bar with an empty text needs a line here to get its name.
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
    // The ampersand marks J as the mnemonic and is part of the text that is looked up.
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

void TextEdit::EditorBgColor() {
    const QColor col = Vl::VDialogs::Color(this, kEditorBackground);
    // A cancelled dialog gives an invalid colour; the palette and the stored setting then stay as
    // they are.
    if (!col.isValid())
        return;
    ApplyEditorBackground(col);
    Vl::VAppConfig::instance();
    Vl::VAppConfig::s_setting->setValue(QStringLiteral("EditorBgColor"), Vl::Area::KeyFromColor(col));
}

void TextEdit::ApplyEditorBackground(const QColor& color) {
    // Starts from the editor's present palette so that its other colours are kept. Base is the
    // role a text edit fills its background with, and All covers the active, inactive and disabled
    // states, so the colour stays when the window loses focus. The document is not touched, so it
    // is not marked as modified.
    QPalette pal = editer_->palette();
    pal.setColor(QPalette::All, QPalette::Base, color);
    editer_->setPalette(pal);
    action_editor_bg_->setIcon(Swatch(color));
}

}  // namespace VNodeSubtitle
}  // namespace Vl
