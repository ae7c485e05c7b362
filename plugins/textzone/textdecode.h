// How the editor turns a file's bytes into text: which encoding, and
// whether the result is HTML or plain text.
#pragma once

#include <QByteArray>
#include <QString>

class QTextDocument;

namespace Vl {
namespace VNodeSubtitle {

// 0 UTF-8, 1 UTF-16 big-endian, 2 UTF-16 little-endian, 3 the local 8-bit
// codec, judged from a byte-order mark or else from IsUtf8Text.
int DetectTextEncoding(const QByteArray& bytes);

// Only multi-byte sequences of three or more bytes count as UTF-8 here, and
// pure ASCII does not count: such files came from the local code page.
bool IsUtf8Text(const QByteArray& bytes);

// The text of an opened or imported file; `rich` tells HTML from plain text.
// A byte-order mark or an HTML charset declaration wins over the guess.
QString DecodeImported(const QByteArray& bytes, bool* rich);

// Fills doc from the bytes of an area's document file as the card's pages
// are made from it: a charset declaration or byte-order mark, else the local
// 8-bit codec; HTML when it looks like rich text.
void SetAreaDocument(QTextDocument* doc, const QByteArray& bytes);

// Office suites write sizes as a relative step with points beside it
// (<font size="4" style="font-size: 14pt">). A document draws the step but
// saves only the points, so the editor would show another size than the
// saved file and the card's pages. The points are kept and the step goes,
// in the same undo step as the edit that brought them.
void KeepExplicitFontSizes(QTextDocument* doc);

}  // namespace VNodeSubtitle
}  // namespace Vl
