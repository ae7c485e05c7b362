// The program folder and its staging folder, shared by the direct transfer
// and the relay's remote file commands: programs are received into
// "<folder>.recv" (vl/card/staging.h holds the lock, the clone and the swap)
// and swapped in only when complete, so the playing program stays whole.
//
// Every function works below an open folder and follows no symbolic link.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

class VDiskWorker;
namespace Vl {
namespace Card {
class VStagedFolder;
}
}  // namespace Vl

extern const char kFactoryFolder[];
extern const char kStickFolder[];
extern const char kStagingSuffix[];

int OpenDir(int dirfd, const char* name);
// Removes name below parent: a file, or a whole tree.
bool RemoveEntry(int parent, const char* name);
// A name from the network, relative to the program folder: its folder
// components. Empty and ".." names are refused; leading slashes stay inside
// the folder like any other empty component.
bool SplitName(const std::string& name, std::vector<std::string>* parts);
// Opens the folder that holds the last part (creating missing folders when
// create is set); -1 when it cannot.
int OpenParentBeneath(int root, const std::vector<std::string>& parts, bool create);

// Keeps why (one line, without its newline) as the last refusal, in
// Vl::Wire::kLastRefusalFile: a file of its own, which no log rotation
// pushes out (the PC's messages name it).
void KeepLastRefusal(const std::string& why);
// Logs why (a printf-style line, without its newline) and keeps it.
void NoteRefusal(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A received program's way into place. Its screen file is checked off the
// loop; a refused one is answered (refused, on the loop) before its
// thousands of files are removed, off the loop again, and done(false)
// follows once they are gone. A taken one is swapped in, then after runs
// (still off the loop: the boot logo, a sync) and done(its result) on the
// loop. The folder stays locked until done.
void PlaceReceived(VDiskWorker* disk, std::shared_ptr<Vl::Card::VStagedFolder> folder,
                   std::function<bool()> after, std::function<void()> refused,
                   std::function<void(bool ok)> done);
