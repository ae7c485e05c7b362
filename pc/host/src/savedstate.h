// Which screens hold changes their files do not: a screen counts as
// changed when its tree, as it would be saved, differs from the one last
// saved or opened. Previews and panels rewrite keys with the same values
// all the time (every move writes "x" and "y"); only a different tree
// counts.
//
// Left out is the number a clock area's glyph images are drawn under
// ("ImageNo"): the clock draws them anew, under a new number, whenever it
// is shown and whenever its screen is sent, from keys the tree holds
// anyway. A new number names the same pictures; it is no edit.
#pragma once

#include <QByteArray>
#include <QHash>

namespace Vl {
class VNode;
}

class VSavedState {
public:
    // The screen as it is now is what its file holds.
    void Remember(Vl::VNode* screen);
    void Forget(Vl::VNode* screen);
    bool Modified(Vl::VNode* screen) const;

private:
    static QByteArray Digest(Vl::VNode* screen);

    QHash<Vl::VNode*, QByteArray> saved_;
};
