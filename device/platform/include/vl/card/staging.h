// A folder replaced as a whole, and the file-tree helpers behind it.
//
// The new content is written into "<folder>.recv" beside the live folder,
// which stays in use meanwhile; Swap puts every file of it on disk, then
// exchanges the two, so a reader (or a card after a power cut) sees the old
// tree or the new one, never half of each. A cut or failed write leaves the
// live folder as it was. One writer at a time: Open takes an exclusive
// lock (a file under "/var/lock" named after the folder) that the server's
// transfers and the player's stick copies share.
#pragma once

#include <string>
#include <vector>

namespace Vl {
namespace Card {

class VStagedFolder {
public:
    // live: the full path (already under the card root), without a trailing
    // slash.
    explicit VStagedFolder(std::string live) : live_(std::move(live)) {}
    ~VStagedFolder() { Drop(); }
    VStagedFolder(const VStagedFolder&) = delete;
    VStagedFolder& operator=(const VStagedFolder&) = delete;

    // Makes the staging folder anew. clone: it starts as a copy of the live
    // folder whose files are hard links (copies where links fail). False when
    // another writer holds the folder or the staging folder cannot be made.
    bool Open(bool clone);
    // Takes the folder again with the staging folder a writer left by Keep,
    // as it stands. False when another writer holds the folder or there is
    // no staging folder.
    bool Resume();
    bool IsOpen() const { return fd_ >= 0; }
    // The staging folder, open while IsOpen.
    int fd() const { return fd_; }
    const std::string& live() const { return live_; }
    std::string staging() const { return live_ + ".recv"; }
    // Syncs the staging folder, puts it in place of the live one, syncs
    // their parent and lets the folder go. False (live folder untouched
    // where the exchange did not happen) on failure.
    bool Swap();
    // Removes the staging folder and lets the folder go.
    void Drop();
    // Lets the folder go and leaves the staging folder for Resume; the next
    // Open by any writer removes it.
    void Keep() { Release(); }

private:
    bool Lock();
    void Release();

    std::string live_;
    int fd_ = -1;
    int lock_ = -1;
};

// Opens a folder below dirfd without following a link.
int OpenDirAt(int dirfd, const char* name);
// Removes name below dirfd: a file, a link (never followed) or a whole tree.
bool RemoveEntryAt(int dirfd, const char* name);
// The same for a full path; a missing path counts as removed.
bool RemoveTree(const std::string& path);
// Removes everything inside a folder, keeping the folder.
bool EmptyFolder(const std::string& path);
// Fills dst with src's folders and regular files (files as hard links, or
// copies where a link is not possible); other kinds of entries are left out.
bool CloneTree(int src, int dst, bool link = true);
// Copies one regular file from srcdir to a new file in dstdir.
bool CopyFileAt(int srcdir, const char* name, int dstdir);
// Replaces a file by copying: temporary file beside it, fsync, rename, fsync
// of the folder.
bool CopyFileReplacing(const std::string& from, const std::string& to);

}  // namespace Card
}  // namespace Vl
