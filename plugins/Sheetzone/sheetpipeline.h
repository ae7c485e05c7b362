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
    // The listed pages go: the list is emptied (keep_list: its items name
    // new files, not there yet, for a send to make), and the host is told
    // their files are left unused. A saved project may still name them.
    static void RemovePages(VNode* node, const QString& image_dir, bool keep_list = false);
    // Tells the host that the files of the pages in `old` that the node
    // lists no more are left unused.
    static void DropUnlisted(VNode* node, const QStringList& old, const QString& image_dir);
    // Points each listed page at a new name whose file does not exist, so
    // that the area's next conversion draws its own pages.
    static void FreshNames(VNode* node, const QString& image_dir);

    // Renders the source and writes pages of `area` size into `image_dir`;
    // the node's old list items are dropped (their files stay). False, with
    // the node unchanged, when the source is missing or rendering fails or
    // is cancelled. The rendering runs on a worker thread while the
    // caller's events go on, with a progress dialog over parent's window
    // (or the active one) that can cancel it.
    bool Convert(VNode* node, QSize area, const QString& image_dir, QWidget* parent);
    // The last Convert stopped because the user cancelled it.
    bool cancelled() const { return cancelled_; }
    // How many conversions of the process the user cancelled so far.
    static int CancelCount();
    // How many conversions of the process failed so far: the sheet could
    // not be rendered or cut into pages (its source there).
    static int FailCount();

    // Inverts the colours of every listed page in place.
    static void InvertPages(VNode* node, const QString& image_dir);
    // Why the last write of the page at path failed; empty when it did not.
    static QString PageFailure(const QString& path);

    // The page names of the node that are plain file names; any other is
    // skipped with a log line, so project files never name paths elsewhere.
    static QStringList PageNames(VNode* node);
    static bool IsPlainName(const QString& name);

    int content_width() const { return content_width_; }
    const QList<int>& page_heights() const { return page_heights_; }
    // Cell sizes of the last sheet rendered.
    const SheetGrid& grid() const { return grid_; }

private:
    // The files of the plain names among names.
    static QStringList PageFiles(const QStringList& names, const QString& image_dir);
    void Warn(QWidget* parent, const char* text, bool* shown);
    void Warn(QWidget* parent, const QString& text, bool* shown);

    SheetRenderer* renderer_;
    Messages messages_;
    int content_width_ = 0;
    QList<int> page_heights_;
    SheetGrid grid_;
    bool cancelled_ = false;
};

}  // namespace VSheetzone
}  // namespace Vl
