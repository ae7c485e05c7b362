// Uses of converted files, counted in the settings group "FILENAME" of the
// output folder's "Config.ini": one count per converted file (digest, "R" or
// "MR" and the area's size, as OutputName makes it), whatever the source is
// called (an imported copy of a project names the same clips elsewhere).
// The count covers the items of every project, saved or open, so a file
// goes with its last use and never before.
//
// Each playlist item that holds a counted use names the file in its key
// "countedFile". An item without that key was made before uses were marked:
// its use may or may not be in the count, so the file it names is never
// deleted while it is seen, and it counts once it holds a use of its own
// (a conversion made its file again, it was rescaled).
//
// Whether an item is still seen is asked of the area's screen: the areas
// under it, less those the caller says are going.
#pragma once

#include <QString>

#include <functional>

#include "vlist.h"

class QSettings;

namespace Vl {
class VNode;

namespace Videozone {

// The item key naming the file whose use the item holds.
extern const char kCountedFile[];

// Items that leave with the current change besides the one given back (an
// area being deleted, an area taking another size); null for none.
using Leaving = std::function<bool(const Vl::VNode* area, const Vl::VList::Item* item)>;

// The converted file the item names at its area's current size; empty
// without a digest.
QString UsedFile(const Vl::VNode* area, const Vl::VList::Item* item);

// The item holds a use of the file it names now, when it holds none yet.
// (A use held of another file is given back first.)
void HoldUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item);

// The item gives its use back (of the file it holds, or for an unmarked
// item, of the file it names). When that was the file's last counted use
// and no other item is seen naming it, the host is told the area leaves the
// file unused (it goes once no saved project names it either). An item
// whose file was never counted gives nothing back: that file stays.
void ReleaseUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item, const Leaving& leaving);
// The same, but the file is not deleted: its name (in the output folder)
// comes back instead; empty when the file is still in use.
QString GiveBackUse(QSettings* counts, const Vl::VNode* area, Vl::VList::Item* item, const Leaving& leaving);

// Every item seen naming `file` near `area` holds a counted use of it: the
// count is raised to the marked holders when it fell below them, and by one
// for each unmarked holder, which is then marked. A conversion that makes
// a file (again) calls it, so that its uses are counted whatever became of
// the count meanwhile.
void ClaimUses(QSettings* counts, const Vl::VNode* area, const QString& file);

// The count of file; 0 when it has none.
int UseCount(QSettings* counts, const QString& file);

}  // namespace Videozone
}  // namespace Vl
