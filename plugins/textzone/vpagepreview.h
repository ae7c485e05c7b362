// The editor's page preview: one page of the document being edited drawn
// into the area's preview picture ("PreviewImage"), announced through the
// node so that the canvas preview reloads it.
#pragma once

#include <QImage>
#include <QSize>
#include <QString>

class QTextDocument;

namespace Vl {
class VNode;
namespace VNodeSubtitle {

// Renders page *current_page of doc (brought into range first; -1 when no
// page is left) for node's size and effect, sets *page_count and writes the
// picture. An empty document leaves an empty preview file and no pages.
// keep_shown (right after binding): a file that holds that picture already
// is neither written nor announced, so the area's preview on the canvas goes
// on as it was; an area without a picture of its own gets none.
void RenderPreviewPage(Vl::VNode* node, QTextDocument* doc, int* current_page, int* page_count,
                       bool keep_shown = false);

// The area-sized picture RenderPreviewPage writes, without writing it; null
// for an empty document.
QImage PreviewPicture(Vl::VNode* node, QTextDocument* doc, int* current_page, int* page_count);

// The first page of the area's document file, drawn as the editor draws it;
// null when the file cannot be read or holds no text.
QImage DocumentFirstPage(Vl::VNode* node);

// The largest line spacing of the document's fonts (0 when it has none).
int MaxFontLineSpacing(QTextDocument* doc);

// The height of the pages an area of area_height shows doc in, on the sign
// and in the editor alike: the area's, or the tallest line's where that is
// taller. A page never holds more lines than the area shows whole.
int PageHeight(QTextDocument* doc, int area_height);

// Lays doc out for a sideways strip: its paragraphs one after another on
// one line, a blank apart, nothing wrapped. Returns the strip's size.
QSize LayOutOnOneLine(QTextDocument* doc);

// "page / count" as the editor shows it, "0 / 0" without pages.
QString PageLabelText(int current_page, int page_count);

}  // namespace VNodeSubtitle
}  // namespace Vl
