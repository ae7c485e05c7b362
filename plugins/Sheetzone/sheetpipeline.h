#pragma once

#include <QList>
#include <QSize>
#include <QString>

#include "sheetgeometry.h"

class QWidget;

namespace Vl {
class VNode;

namespace VSheetzone {

class SheetRenderer;

// Makes the page images of one spreadsheet area from its source file and
// keeps the node's page list ("FileList"), "pagcout" and "Talready".
class SheetPipeline {
public:
    // Which warnings a run shows: the send walk shows every one that
    // applies, the preview only the first, the send preparation none.
    enum class Messages { kAll, kFirst, kNone };

    SheetPipeline(SheetRenderer* renderer, Messages messages);

    // True when the area's listed pages all exist in `image_dir` (or the
    // list is there but empty): nothing to do before a send.
    static bool PagesPresent(VNode* node, const QString& image_dir);
    // True when every listed page has the size pages for `area` get: the
    // area's own in paged mode, its width in continuous mode (the strip is
    // taller). Pages made for another size would be stretched on the card.
    static bool PagesFit(VNode* node, QSize area, const QString& image_dir);
    // Deletes the listed pages' files and empties the list.
    static void RemovePages(VNode* node, const QString& image_dir);
    // Deletes the files of the pages in `old` that the node lists no more.
    static void DropUnlisted(VNode* node, const QStringList& old, const QString& image_dir);

    // Renders the source and writes pages of `area` size into `image_dir`;
    // the node's old list items are dropped (their files stay). False, with
    // the node unchanged, when the source is missing or rendering fails.
    bool Convert(VNode* node, QSize area, const QString& image_dir, QWidget* parent);

    // Inverts the colours of every listed page in place.
    static void InvertPages(VNode* node, const QString& image_dir);

    // The page names of the node that are plain file names; any other is
    // skipped with a log line, so project files never name paths elsewhere.
    static QStringList PageNames(VNode* node);
    static bool IsPlainName(const QString& name);

    int content_width() const { return content_width_; }
    const QList<int>& page_heights() const { return page_heights_; }
    // Cell sizes of the last sheet rendered.
    const SheetGrid& grid() const { return grid_; }

private:
    void Warn(QWidget* parent, const char* text, bool* shown);

    SheetRenderer* renderer_;
    Messages messages_;
    int content_width_ = 0;
    QList<int> page_heights_;
    SheetGrid grid_;
};

}  // namespace VSheetzone
}  // namespace Vl
