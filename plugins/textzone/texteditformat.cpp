// The formatting tool bar's actions on the text and the tool bars following
// the cursor; the content alignment and colour flips; inserted images and
// tables.
#include "textedit.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QComboBox>
#include <QFontComboBox>
#include <QMimeData>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextFragment>
#include <QTextTable>
#include <QTimer>

#include "vdialogs.h"
#include "vediter.h"
#include "vinsertdialogs.h"
#include "vnode.h"

namespace Vl {
namespace VNodeSubtitle {

// ---- formatting ----

void TextEdit::MergeFormat(const QTextCharFormat& format) {
    // Marking the editor read-only stops typing, not changes made through code, so everything here
    // that alters the text asks Editable() itself. It is false while a document loads, when it is
    // shown in parts and when it could not be read.
    if (!Editable())
        return;
    QTextCursor cursor = editer_->textCursor();
    // The merge touches just the properties set in `format`: making a selection bold keeps its
    // colour and size. The editor's current format is merged too, so that with nothing selected
    // the next typed characters take it.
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
    // Written as a negation so that NaN, which fails every comparison, is refused along with zero
    // and negative sizes.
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

void TextEdit::textAlign(QAction* a) {
    if (!Editable())
        return;
    // Without AlignAbsolute, Qt mirrors left and right in a right-to-left paragraph; with it, left
    // stays the left edge.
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
    // Text with no foreground of its own yields the default brush, whose colour is black, so the
    // icon shows black for it.
    UpdateColorIcon(format.foreground().color());
}

// Alignment belongs to the paragraph, so moving between two paragraphs of equal character format
// can change it without currentCharFormatChanged being called.
void TextEdit::cursorPositionChanged() { UpdateAlignment(editer_->alignment()); }

void TextEdit::clipboardDataChanged() {
    if (const QMimeData* data = QApplication::clipboard()->mimeData())
        action_paste_->setEnabled(data->hasText());
}

void TextEdit::UpdateFontControls(const QFont& font) {
    // QFontInfo names the family really used after font matching, which may differ from the one
    // requested. A family missing from the list gives index -1, leaving no entry current.
    combo_font_->setCurrentIndex(
        combo_font_->findText(QFontInfo(font).family(), Qt::MatchExactly | Qt::MatchCaseSensitive));
    // Matched as text: 12.0 becomes "12" and 10.5 stays "10.5". A font sized in pixels has point
    // size -1 and matches no positive size.
    combo_size_->setCurrentIndex(combo_size_->findText(QString::number(font.pointSizeF())));
    // Weights between normal and bold, such as DemiBold, also show as bold.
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

// The area keeps Qt's flag as a plain number: 64 for bottom, 132 for centre, 32 for top.
void TextEdit::ContentAlignBottom() { SetContentAlign(int(Qt::AlignBottom), action_content_bottom_); }
void TextEdit::ContentAlignCenter() { SetContentAlign(int(Qt::AlignCenter), action_content_center_); }
void TextEdit::ContentAlignTop() { SetContentAlign(int(Qt::AlignTop), action_content_top_); }

// Runs each stretch of text through `flip` and writes back the colour it returns; an invalid
// colour leaves that stretch as it is.
void TextEdit::FlipColors(const std::function<QColor(const QColor&)>& flip) {
    if (!Editable())
        return;
    // While this is false ResetPreview returns at once, so the many small changes below request no
    // pages. It must be true again before the queued call at the end, which requests them once.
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
        // Uncoloured text is drawn black, so it is flipped as black.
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
        // This replaces the whole format, hence the full copy in the span: font and picture
        // properties survive. No characters are added or removed, so the positions collected
        // earlier stay right.
        cursor.setCharFormat(span.format);
    }
    refresh_ = true;
    QTimer::singleShot(0, this, &TextEdit::ResetPreview);
}

void TextEdit::OnColorFlip() {
    // Red (255, 0, 0) becomes cyan (0, 255, 255), and a second flip restores it. The result is
    // always opaque, whatever the alpha was.
    FlipColors([](const QColor& c) { return QColor(255 - c.red(), 255 - c.green(), 255 - c.blue(), 255); });
}

void TextEdit::OnBlackWhiteFlip() {
    FlipColors([](const QColor& c) {
        // Exact matches, alpha included: (1, 1, 1) or a half-transparent black falls through to
        // the invalid colour and is kept.
        if (c == QColor(0, 0, 0, 255))
            return QColor(255, 255, 255, 255);
        if (c == QColor(255, 255, 255, 255))
            return QColor(0, 0, 0, 255);
        return QColor();
    });
}

// ---- images and tables ----

void TextEdit::InsertImage() {
    auto* dlg = new VInsertImage(nullptr);
    // The dialog is shown without waiting for it; its answer arrives later in the three-argument
    // overload.
    connect(dlg, &VInsertImage::Choose, this, QOverload<int, int, QString>::of(&TextEdit::InsertImage));
    dlg->show();
}

void TextEdit::InsertImage(int width, int height, QString filename) {
    // Asked when the answer arrives, as the editor may have begun loading another document while
    // the dialog was open.
    if (!Editable() || filename.isEmpty())
        return;
    QTextImageFormat fmt;
    // The format carries the picture's name, not its pixels.
    fmt.setName(filename);
    fmt.setWidth(width);
    fmt.setHeight(height);
    QTextCursor cursor = editer_->textCursor();
    // Replacing a selection with the picture is undone in one step.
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
    if (!Editable() || row <= 0 || col <= 0)
        return;
    QTextTableFormat fmt;
    // One constraint per column, each 14 percent of the width: three columns ask for 42 percent
    // together.
    fmt.setColumnWidthConstraints(QVector<QTextLength>(col, QTextLength(QTextLength::PercentageLength, 14)));
    QTextCursor cursor = editer_->textCursor();
    cursor.beginEditBlock();
    cursor.insertTable(row, col, fmt);
    cursor.endEditBlock();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
