// The editor's page preview: renders one page of the document being edited
// into the area's preview picture ("PreviewImage"), announces it through the
// node so the canvas preview reloads, and pages through the document.
#pragma once

#include <QImage>
#include <QObject>
#include <QPointer>

#include "vnode.h"

class QLabel;
class QTextEdit;

namespace Vl {
namespace VNodeSubtitle {

class VPagePreview : public QObject {
    Q_OBJECT

public:
    // editor holds the document; label shows "page / count". Both belong
    // to the caller.
    VPagePreview(QTextEdit* editor, QLabel* label, QObject* parent = nullptr);

    // Binds the area; its size and effect changes restart at the first page.
    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }

    // While off, ResetPreview does nothing (loading, binding, colour flips).
    void SetRefreshEnabled(bool enabled) { refresh_enabled_ = enabled; }
    bool refresh_enabled() const { return refresh_enabled_; }

    int current_page() const { return current_page_; }
    int page_count() const { return page_count_; }

    // The largest line spacing among the document's fonts (0 when empty).
    int MaxLineSpacing();

public slots:
    void TextChange();
    void ResetPreview();
    void NextPage();
    void PrePage();
    // Renders again on the next turn of the event loop, from the first page
    // or from the page shown.
    void RestartSoon();
    void RefreshSoon();

signals:
    // The document was found empty; the editor turns its text colour red.
    void EmptyDocument();

private slots:
    void OnAttributeChanged(const QString& attribute);

private:
    QString PreviewPath();
    // The region at (0, y) of width w and height h of the document drawn
    // at the origin, as if the whole document had been drawn.
    QImage Region(int y, int w, int h, int x = 0) const;
    void ShowCount();

    QTextEdit* editor_;
    QLabel* label_;
    QPointer<Vl::VNode> node_;
    bool refresh_enabled_ = true;
    int current_page_ = -1;
    int page_count_ = 0;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
