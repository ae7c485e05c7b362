// Reads the log the preloaded fsynclog library writes and judges every
// rename onto a card file: the renamed file (or every file of a renamed
// folder) must be on disk before the rename, and the target's folder must
// be synced before the same thread next sends anything (its answer, or its
// word to the player). A sync() counts for everything before it.
#pragma once

#include <map>
#include <string>
#include <vector>

namespace VlTest {

struct FsyncVerdict {
    std::string program;  // base name of the writing program
    std::string target;   // the rename's target, relative to the card root
    std::string fault;    // empty when the order was right
    int count = 0;        // renames of this kind
};

class FsyncCheck {
public:
    // Only renames by these programs are judged (all with an empty list).
    explicit FsyncCheck(std::vector<std::string> programs = {}) : programs_(std::move(programs)) {}
    void Feed(const std::string& line);
    bool FeedFile(const std::string& path);
    // Ends the log: renames whose folder was never synced become faults.
    std::vector<FsyncVerdict> Finish();

private:
    struct Pending {
        int pid;
        long tid;
        std::string folder, key;
    };
    void Fault(const std::string& key, const std::string& fault);
    void Done(const std::string& key);
    void MarkFolder(const std::string& path);
    void Move(const std::string& from, const std::string& to);
    bool Judged(int pid) const;
    std::string Key(int pid, const std::string& target) const;

    std::vector<std::string> programs_;
    std::map<int, std::string> exe_, root_;
    std::map<std::string, bool> dirty_;  // files: contents; folders: entries
    std::vector<Pending> pending_;
    std::map<std::string, FsyncVerdict> verdicts_;
};

// "verdict<TAB>program<TAB>target<TAB>count" lines, faults first.
std::string FormatVerdicts(const std::vector<FsyncVerdict>& verdicts);

}  // namespace VlTest
