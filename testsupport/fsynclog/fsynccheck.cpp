/*
 * Replays logged file calls line by line and keeps, for each path, whether it still has changes
 * that are not on disk. A rename is judged twice: at once for what it moves, and later for the
 * folder it lands in, so it waits in a pending list until that folder is synced, the same thread
 * sends something, or the log ends. State carries over from one log to the next, so logs must be
 * fed in the order they were written. Finish() comes last and turns what was gathered per program
 * and target into verdicts.
 */
#include "fsynccheck.h"

#include <algorithm>
#include <fstream>
#include <sstream>

namespace VlTest {

namespace {

// A path directly below the root, or one without a slash, gives "/": "/a/b" gives "/a", "/a" gives
// "/".
std::string Parent(const std::string& path) {
    const size_t slash = path.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : path.substr(0, slash);
}

// The slash check keeps siblings apart: "/c/ab" is not below "/c/a". A path is not below itself,
// so callers test equality separately.
bool Below(const std::string& path, const std::string& folder) {
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 &&
           path[folder.size()] == '/';
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so the whole string comes back.
std::string Base(const std::string& path) { return path.substr(path.rfind('/') + 1); }

}  // namespace

// With a program list, a process whose exe line has not been seen is not judged.
bool FsyncCheck::Judged(int pid) const {
    if (programs_.empty())
        return true;
    auto it = exe_.find(pid);
    return it != exe_.end() &&
           std::find(programs_.begin(), programs_.end(), Base(it->second)) != programs_.end();
}

// Groups renames by program and target, so the same file on cards with different roots shares one
// verdict. With root "/card/" and target "/card/a/b.txt" the key is the program's base name, a tab
// and "/a/b.txt"; Finish() splits it at the first tab.
std::string FsyncCheck::Key(int pid, const std::string& target) const {
    std::string relative = target;
    auto root = root_.find(pid);
    if (root != root_.end() && !root->second.empty()) {
        std::string r = root->second;
        while (r.size() > 1 && r.back() == '/')
            r.pop_back();
        if (Below(target, r))
            relative = target.substr(r.size());
    }
    auto exe = exe_.find(pid);
    return (exe == exe_.end() ? std::string("?") : Base(exe->second)) + "\t" + relative;
}

// The first fault of a key stays; later ones do not overwrite it.
void FsyncCheck::Fault(const std::string& key, const std::string& fault) {
    FsyncVerdict& v = verdicts_[key];
    if (v.fault.empty())
        v.fault = fault;
}

void FsyncCheck::MarkFolder(const std::string& path) { dirty_[Parent(path)] = true; }

// The state of a path, and of everything below it, follows a rename.
void FsyncCheck::Move(const std::string& from, const std::string& to) {
    // Moved entries are collected apart and put back last, because the target's old state has to
    // go first and must not take the new state with it. Moving "/c/t" to "/c/p" turns "/c/t/x"
    // into "/c/p/x".
    std::map<std::string, bool> moved;
    for (auto it = dirty_.begin(); it != dirty_.end();) {
        if (it->first == from || Below(it->first, from)) {
            moved[to + it->first.substr(from.size())] = it->second;
            it = dirty_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = dirty_.begin(); it != dirty_.end();)
        it = (it->first == to || Below(it->first, to)) ? dirty_.erase(it) : std::next(it);
    for (auto& m : moved)
        dirty_[m.first] = m.second;
}

void FsyncCheck::Feed(const std::string& line) {
    std::vector<std::string> f;
    std::stringstream in(line);
    std::string field;
    while (std::getline(in, field, '\t'))
        f.push_back(field);
    // A trailing tab yields no field, so a "tell" or "sync" line has exactly three and leaves a
    // empty.
    if (f.size() < 3)
        return;
    const int pid = std::atoi(f[0].c_str());
    const long tid = std::atol(f[1].c_str());
    const std::string& op = f[2];
    const std::string a = f.size() > 3 ? f[3] : std::string(), b = f.size() > 4 ? f[4] : std::string();
    if (op == "exe") {
        exe_[pid] = a;
        // A new program under the same pid must not inherit the old root; its own root line
        // follows its exe line.
        root_.erase(pid);
    } else if (op == "root") {
        root_[pid] = a;
    } else if (op == "dirty") {
        // A new file is also a new entry of its folder.
        if (!dirty_.count(a))
            MarkFolder(a);
        dirty_[a] = true;
    } else if (op == "fsync") {
        // The entry stays as false instead of being erased, so writing the file again does not
        // count as a new folder entry.
        dirty_[a] = false;
    } else if (op == "sync") {
        for (auto& d : dirty_)
            d.second = false;
    } else if (op == "unlink" || op == "mkdir") {
        // State left from an earlier file of this name is moved aside and erased, so it cannot
        // count against a new one.
        Move(a, a + "\x01gone");
        dirty_.erase(a + "\x01gone");
        MarkFolder(a);
        if (op == "mkdir")
            dirty_[a] = true;
    } else if (op == "rename" || op == "exchange" || op == "link") {
        // A link made while a folder is cloned publishes nothing new.
        const bool published = op != "link" || a.find(" (deleted)") != std::string::npos;
        // Renames that get no verdict still move the state along, so that a later judged rename
        // finds it under the right name.
        if (!Judged(pid) || !published || a.empty() || b.empty()) {
            if (op == "link") {
                dirty_[b] = dirty_.count(a) ? dirty_[a] : false;
                MarkFolder(b);
            } else if (!a.empty() && !b.empty()) {
                Move(a, b);
                MarkFolder(a);
                MarkFolder(b);
            }
            return;
        }
        // Renames inside a folder still being filled are judged with it.
        const bool staged = b.find(".recv/") != std::string::npos;
        const std::string key = Key(pid, b);
        if (!staged) {
            verdicts_[key].count++;
            // For a folder this covers the folder's own entries and everything below it: one dirty
            // "/c/new/x" makes renaming "/c/new" a fault.
            auto unsynced = [&](const std::string& what) {
                for (auto& d : dirty_)
                    if (d.second && (d.first == what || Below(d.first, what)))
                        return true;
                return false;
            };
            if (unsynced(a))
                Fault(key, "renamed before its data was synced");
        }
        if (op == "link") {
            // A link leaves its source in place, so the state is copied, not moved.
            dirty_[b] = dirty_.count(a) ? dirty_[a] : false;
        } else if (op == "exchange") {
            // Move() drops the target's state, so a swap needs a third name to keep both sides.
            Move(a, a + "\x01swap");
            Move(b, a);
            Move(a + "\x01swap", b);
        } else {
            Move(a, b);
        }
        MarkFolder(a);
        MarkFolder(b);
        if (!staged)
            pending_.push_back({pid, tid, Parent(b), key});
    } else if (op == "tell") {
        // The first message after a rename settles it, whatever the outcome. Messages of other
        // threads leave it pending.
        for (auto it = pending_.begin(); it != pending_.end();) {
            if (it->pid != pid || it->tid != tid) {
                ++it;
                continue;
            }
            if (dirty_[it->folder])
                Fault(it->key, "reported before its folder was synced");
            it = pending_.erase(it);
        }
    }
    // A rename whose folder is now synced is done, so a later change in that folder cannot be
    // blamed on it.
    if (op == "fsync" || op == "sync")
        pending_.erase(std::remove_if(pending_.begin(), pending_.end(),
                                      [&](const Pending& p) { return !dirty_[p.folder]; }),
                       pending_.end());
}

bool FsyncCheck::FeedFile(const std::string& path) {
    std::ifstream in(path);
    if (!in)
        return false;
    std::string line;
    while (std::getline(in, line))
        Feed(line);
    return true;
}

std::vector<FsyncVerdict> FsyncCheck::Finish() {
    // These renames were followed by neither a folder sync nor a message from their thread.
    for (const Pending& p : pending_)
        if (dirty_[p.folder])
            Fault(p.key, "folder never synced");
    pending_.clear();
    std::vector<FsyncVerdict> out;
    for (auto& v : verdicts_) {
        FsyncVerdict verdict = v.second;
        const size_t tab = v.first.find('\t');
        verdict.program = v.first.substr(0, tab);
        verdict.target = v.first.substr(tab + 1);
        out.push_back(verdict);
    }
    // A stable sort keeps the map's order, by program and then target, within the faulty and the
    // good ones.
    std::stable_sort(out.begin(), out.end(), [](const FsyncVerdict& x, const FsyncVerdict& y) {
        return !x.fault.empty() && y.fault.empty();
    });
    return out;
}

// A good verdict reads "ok", program, target and count, parted by tabs.
std::string FormatVerdicts(const std::vector<FsyncVerdict>& verdicts) {
    std::string out;
    for (const FsyncVerdict& v : verdicts)
        out += (v.fault.empty() ? std::string("ok") : v.fault) + "\t" + v.program + "\t" + v.target + "\t" +
               std::to_string(v.count) + "\n";
    return out;
}

}  // namespace VlTest
