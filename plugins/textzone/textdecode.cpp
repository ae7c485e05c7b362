/*
 * Guesses how a file's bytes are encoded and turns them into a string or a filled document.
 * DetectTextEncoding looks for a byte-order mark and otherwise asks IsUtf8Text; DecodeImported
 * uses that answer only as the fallback for Qt's own charset search. SetAreaDocument skips the
 * guess, falls back to the local codec and ends with KeepExplicitFontSizes, which needs the
 * document already filled.
 */
#include "textdecode.h"

#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>

#include <vector>

namespace Vl {
namespace VNodeSubtitle {

bool IsUtf8Text(const QByteArray& bytes) {
    if (bytes.isEmpty())
        return false;
    int expected = 0;
    bool ascii = true;
    for (const char ch : bytes) {
        const auto b = static_cast<unsigned char>(ch);
        if (b >= 0x80)
            ascii = false;
        if (expected > 0) {
            if ((b & 0xC0) != 0x80)
                return false;
            --expected;
            continue;
        }
        if (b < 0x80)
            continue;
        // The leading one bits give the sequence length: 0xE4 is 11100100, three ones, so two more
        // bytes must follow. 0xC3 gives 1 and a stray 0x80 gives 0, and both end the check with
        // false.
        int ones = 0;
        for (unsigned mask = 0x80; mask && (b & mask); mask >>= 1)
            ++ones;
        expected = ones - 1;
        if (expected < 2)
            return false;
    }
    // Bytes that stop inside a sequence leave expected above 0 and are refused.
    return expected == 0 && !ascii;
}

int DetectTextEncoding(const QByteArray& bytes) {
    auto at = [&bytes](int i) { return i < bytes.size() ? static_cast<unsigned char>(bytes[i]) : 0; };
    if (at(0) == 0xEF && at(1) == 0xBB && at(2) == 0xBF)
        return 0;
    if (at(0) == 0xFE && at(1) == 0xFF && at(2) == 0x00)
        return 1;
    if (at(0) == 0xFF && at(1) == 0xFE && at(2) == 0x41)
        return 2;
    return IsUtf8Text(bytes) ? 0 : 3;
}

QString DecodeImported(const QByteArray& bytes, bool* rich) {
    // The guess decides only when codecForHtml finds neither a byte-order mark nor a charset
    // declaration.
    QTextCodec* fallback =
        DetectTextEncoding(bytes) == 0 ? QTextCodec::codecForName("UTF-8") : QTextCodec::codecForLocale();
    const QString text = QTextCodec::codecForHtml(bytes, fallback)->toUnicode(bytes);
    if (rich)
        *rich = Qt::mightBeRichText(text);
    return text;
}

void SetAreaDocument(QTextDocument* doc, const QByteArray& bytes) {
    const QString text = QTextCodec::codecForHtml(bytes, QTextCodec::codecForLocale())->toUnicode(bytes);
    if (Qt::mightBeRichText(text))
        doc->setHtml(text);
    else
        doc->setPlainText(QString::fromLocal8Bit(bytes));
    KeepExplicitFontSizes(doc);
}

void KeepExplicitFontSizes(QTextDocument* doc) {
    struct Span {
        int position;
        int length;
        QTextCharFormat format;
    };
    std::vector<Span> spans;
    for (QTextBlock block = doc->begin(); block.isValid(); block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat format = it.fragment().charFormat();
            if (format.hasProperty(QTextFormat::FontSizeAdjustment) &&
                (format.hasProperty(QTextFormat::FontPointSize) ||
                 format.hasProperty(QTextFormat::FontPixelSize)))
                spans.push_back({it.fragment().position(), it.fragment().length(), format});
        }
    }
    if (spans.empty())
        return;
    // Changed after the walk: a changed fragment may merge with the next.
    QTextCursor cursor(doc);
    cursor.joinPreviousEditBlock();
    for (Span& span : spans) {
        // Merging a format cannot remove a property, so the whole stored format, less the step,
        // replaces the old one. Format changes move no text, so the recorded positions still hold.
        span.format.clearProperty(QTextFormat::FontSizeAdjustment);
        cursor.setPosition(span.position);
        cursor.setPosition(span.position + span.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(span.format);
    }
    cursor.endEditBlock();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
