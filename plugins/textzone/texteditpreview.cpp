// The editor's page preview: paging through the bound area's pages and
// writing the page shown into the area's preview picture.
#include "textedit.h"

#include <QLabel>

namespace Vl {
namespace VNodeSubtitle {

// Stand-in until the page preview is in: keeps the paging counters only.
void TextEdit::ResetPreview() {
    if (!refresh_ || !node_)
        return;
    page_label_->setText(QStringLiteral("0 / 0"));
}

void TextEdit::TextChange() {
    current_page_ = -1;
    ResetPreview();
}

void TextEdit::NextPage() {
    ++current_page_;
    ResetPreview();
}

void TextEdit::PrePage() {
    --current_page_;
    ResetPreview();
}

int TextEdit::MaxLineSpacing() { return 0; }

}  // namespace VNodeSubtitle
}  // namespace Vl
