/*
 * Resolves names from the network below an open program folder, records why a program was refused,
 * and moves a received program into place. SplitName checks a name and cuts it up, and
 * OpenParentBeneath walks the parts one folder at a time. PlaceReceived alternates between disk
 * jobs and loop callbacks: check, answer a refusal, swap or remove, report.
 */
#include "program_folder.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "disk_worker.h"
#include "vl/card/cardroot.h"
#include "vl/card/log.h"
#include "vl/card/screencheck.h"
#include "vl/card/staging.h"
#include "vl/wire/transfer.h"

const char kFactoryFolder[] = "/home/root/dravo_data/factory";
const char kStickFolder[] = "/home/root/usb_dev/vorel";
const char kStagingSuffix[] = ".recv";

// The tree helpers are the platform's, under the names the relay uses.
int OpenDir(int dirfd, const char* name) { return Vl::Card::OpenDirAt(dirfd, name); }

bool RemoveEntry(int parent, const char* name) { return Vl::Card::RemoveEntryAt(parent, name); }

// "/a/./b//c" gives a, b, c, while "." and "a/../b" are refused. Parts are appended, and a refusal
// can leave earlier ones behind ("a" in the last case), so pass an empty list and use it only on
// true.
bool SplitName(const std::string& name, std::vector<std::string>* parts) {
    if (name.empty())
        return false;
    size_t pos = 0;
    while (pos <= name.size()) {
        size_t end = name.find('/', pos);
        if (end == std::string::npos)
            end = name.size();
        std::string part = name.substr(pos, end - pos);
        if (part == "..")
            return false;
        if (!part.empty() && part != ".")
            parts->push_back(part);
        pos = end + 1;
    }
    return !parts->empty();
}

int OpenParentBeneath(int root, const std::vector<std::string>& parts, bool create) {
    // Works on a duplicate, so the loop can close each folder it leaves while root stays open for
    // its owner. The caller closes the result; with a single part that is the duplicate itself.
    int dir = fcntl(root, F_DUPFD_CLOEXEC, 0);
    for (size_t i = 0; dir >= 0 && i + 1 < parts.size(); ++i) {
        // The result is ignored because the folder may exist already; the open that follows
        // decides.
        if (create)
            mkdirat(dir, parts[i].c_str(), 0700);
        int sub = OpenDir(dir, parts[i].c_str());
        close(dir);
        dir = sub;
    }
    return dir;
}

void KeepLastRefusal(const std::string& why) {
    // Whole or not at all: a failure leaves the one before.
    const std::string path = Vl::Card::VCardRoot::Path(Vl::Wire::kLastRefusalFile);
    std::string error;
    if (!Vl::Card::MakePath(path.substr(0, path.rfind('/'))) ||
        !Vl::Card::WriteFileAtomic(path, why + "\n", &error))
        VL_LOG("%s not written: %s\n", path.c_str(), error.empty() ? strerror(errno) : error.c_str());
}

void NoteRefusal(const char* format, ...) {
    // Longer text is cut to 1023 characters.
    char text[1024];
    va_list args;
    va_start(args, format);
    vsnprintf(text, sizeof text, format, args);
    va_end(args);
    VL_LOG("%s\n", text);
    KeepLastRefusal(text);
}

void PlaceReceived(VDiskWorker* disk, std::shared_ptr<Vl::Card::VStagedFolder> folder,
                   std::function<bool()> after, std::function<void()> refused,
                   std::function<void(bool ok)> done) {
    // Shared between the disk job that fills it and the loop callback that reads it afterwards.
    // The callbacks also hold the folder, which keeps it alive until done has run.
    auto verdict = std::make_shared<Vl::Card::VScreenVerdict>();
    RunOnDisk(
        disk,
        [folder, verdict] {
            *verdict = Vl::Card::CheckScreenFile(folder->staging());
            return Vl::Card::TakesProgram(*verdict);
        },
        [disk, folder, verdict, after, refused, done](bool takes) {
            if (!takes) {
                // The log gets the same line once the files are gone.
                KeepLastRefusal("program refused, " + folder->live() + " kept: its config.qvx " +
                                verdict->why + ".");
                refused();
            }
            // Refused, the check below refuses it again and removes its files.
            auto failure = std::make_shared<std::string>();
            RunOnDisk(
                disk,
                [folder, after, takes, failure] {
                    if (!Vl::Card::PutProgramInPlace(*folder)) {
                        // errno is read before anything else can change it. For a refused program
                        // the reason is already on file and must not be replaced.
                        if (takes)
                            *failure = strerror(errno);
                        return false;
                    }
                    // A false result from after reaches done as a failure although the program is
                    // already swapped in; no refusal is recorded then.
                    return !after || after();
                },
                [folder, failure, done](bool ok) {
                    if (!failure->empty())
                        KeepLastRefusal("program not put in place in " + folder->live() + ": " + *failure +
                                        ".");
                    done(ok);
                });
        });
}
