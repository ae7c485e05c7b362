// The editor's page preview: paging through the bound area's pages and
// writing the page shown into the area's preview picture.
#include "textedit.h"

#include <QLabel>

#include "documentload.h"
#include "vediter.h"
#include "vpagepreview.h"

namespace Vl {
namespace VNodeSubtitle {

void TextEdit::ResetPreview() {
    if (!refresh_ || !node_ || loading_)
        return;
    // Nothing to show for a document that is not there: the area's picture
    // stays as it is (another area may show the same file).
    if (missing_ && editer_->document()->isEmpty())
        return;
    if (editer_->document()->isEmpty()) {
        // Typing into an empty document starts in red.
        editer_->setTextColor(QColor(255, 0, 0));
        UpdateColorIcon(QColor(255, 0, 0));
    }
    // The first page of a document as it was bound (or last saved) is what
    // the canvas shows already: looking at it, or at the area's panel, is
    // no change.
    const bool looking = keep_shown_preview_ || (!editer_->document()->isModified() && current_page_ <= 0);
    // The editor shows such a document in parts: the pages are made from
    // the file, as the sign's are.
    if (view_only_)
        preview_->Request(node_, view_bytes_, DocumentSetup::Of(editer_->document()), current_page_, looking);
    else
        preview_->Request(node_, editer_->document(), current_page_, looking);
    keep_shown_preview_ = false;
}

void TextEdit::PreviewRendered(Vl::VNode* node, int page, int count) {
    if (node != node_)
        return;
    // A later request of the area brings the page into range itself: the
    // pages turned meanwhile stay turned.
    if (!preview_->Asked(node)) {
        current_page_ = page;
        page_count_ = count;
    }
    page_label_->setText(PageLabelText(page, count));
}

void TextEdit::TextChange() {
    current_page_ = -1;
    ResetPreview();
}

void TextEdit::NextPage() {
    // From the first page while the text's new pages are still being laid
    // out.
    current_page_ = qMax(current_page_, 0) + 1;
    ResetPreview();
}

void TextEdit::PrePage() {
    --current_page_;
    ResetPreview();
}

int TextEdit::MaxLineSpacing() {
    refresh_ = false;
    const int spacing = MaxFontLineSpacing(editer_->document());
    refresh_ = true;
    return spacing;
}

}  // namespace VNodeSubtitle
}  // namespace Vl
