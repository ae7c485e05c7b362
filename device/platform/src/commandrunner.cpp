/*
 * Runs the card's commands for real or only records them, depending on mode and reach. On a real
 * card they are forked and executed; otherwise each is kept in memory and in a log file and
 * answered from scripted results. A simulated card may also carry out file operations and file
 * writes for real once their paths check out as inside the card root. SetReach decides what is
 * possible, and SetMode can only choose within that. The mutex covers the mode, the reach, the
 * scripted answers and the recorded list.
 */
#include "vl/card/commandrunner.h"

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace Vl {
namespace Card {

namespace {

// In the log a tab separates arguments and a newline ends a command, so both are escaped inside an
// argument. The backslash is doubled to keep the escapes unambiguous for Unescape.
std::string Escape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
        case '\\':
            out += "\\\\";
            break;
        case '\t':
            out += "\\t";
            break;
        case '\n':
            out += "\\n";
            break;
        default:
            out += c;
        }
    }
    return out;
}

std::string Unescape(const std::string& s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        // An unknown escape yields the character itself, and a lone backslash at the end is kept.
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

// Scripted answers are filed under the bare name, so "/sbin/ifconfig" and "ifconfig" share one.
std::string ProgramName(const std::string& arg0) {
    size_t slash = arg0.rfind('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

// The card root as the kernel names it (symbolic links resolved), with a
// trailing slash; empty when it cannot be resolved or is "/", which keeps
// nothing in.
std::string RealRoot() {
    char* real = ::realpath(VCardRoot::Root().c_str(), nullptr);
    if (!real)
        return std::string();
    std::string root(real);
    std::free(real);
    if (root.empty() || root == "/")
        return std::string();
    // The slash makes the prefix test in PathInsideCardRoot end at a folder name: without it
    // "/tmp/card2/x" would match the root "/tmp/card".
    if (root.back() != '/')
        root += '/';
    return root;
}

// The options a file operation of the card may carry on a simulated card:
// single letters (alone or run together) and whole long options. Anything
// else (a target folder, a program tar would start, ...) keeps the command
// from running.
struct FileOperation {
    const char* program;
    const char* letters;
    std::vector<std::string> longOptions;
    bool modeFirst;  // chmod: the first operand is the mode, not a path
};

const FileOperation kFileOperations[] = {
    {"cp", "rRfpa", {}, false}, {"mv", "f", {}, false},   {"rm", "rRf", {}, false},
    {"mkdir", "p", {}, false},  {"chmod", "R", {}, true}, {"tar", "txzvfC", {"--no-same-owner"}, false},
};

const FileOperation* FindFileOperation(const std::string& program) {
    for (const FileOperation& op : kFileOperations)
        if (program == op.program)
            return &op;
    return nullptr;
}

bool OptionAllowed(const FileOperation& op, const std::string& arg) {
    // Long options must match as a whole, value included, so one such as "--target-directory=/x"
    // is refused. Letters may be combined: "-rf" passes for rm.
    if (arg.compare(0, 2, "--") == 0)
        return std::find(op.longOptions.begin(), op.longOptions.end(), arg) != op.longOptions.end();
    for (size_t i = 1; i < arg.size(); ++i)
        if (!std::strchr(op.letters, arg[i]))
            return false;
    return arg.size() > 1;
}

// A chmod mode: octal digits, or who/op/permission letters ("u+x", "a=rw").
bool IsMode(const std::string& arg) {
    if (arg.empty())
        return false;
    if (arg.find_first_not_of("01234567") == std::string::npos)
        return arg.size() <= 4;
    return arg.find_first_not_of("ugoa+-=rwxX,") == std::string::npos &&
           arg.find_first_of("+-=") != std::string::npos;
}

}  // namespace

// Works for paths that do not exist yet. With the root "/tmp/card" and no folder "a" in it,
// "/tmp/card/a/b" moves "b" and then "a" into rest, resolves "/tmp/card" and compares
// "/tmp/card/a/b". On a real card the root is empty and the answer is false.
bool PathInsideCardRoot(const std::string& path) {
    if (path.empty() || path[0] != '/')
        return false;
    const std::string root = RealRoot();
    if (root.empty())
        return false;
    // The deepest part of the path that exists, resolved; what is left must
    // be plain names.
    std::string existing = path, rest;
    while (!existing.empty() && existing != "/") {
        char* real = ::realpath(existing.c_str(), nullptr);
        if (real) {
            std::string resolved(real);
            std::free(real);
            if (!rest.empty())
                resolved += (resolved.back() == '/' ? "" : "/") + rest;
            // root ends in a slash, so the root folder itself is not inside, only what lies below
            // it.
            return resolved.size() > root.size() && resolved.compare(0, root.size(), root) == 0;
        }
        // Only a missing part is a reason to try the parent; errors such as a denied access refuse
        // the path.
        if (errno != ENOENT && errno != ENOTDIR)
            return false;
        while (existing.size() > 1 && existing.back() == '/')
            existing.pop_back();
        const size_t slash = existing.rfind('/');
        const std::string name = existing.substr(slash + 1);
        // These cannot be resolved below a folder that is missing, and would make the text
        // comparison meaningless.
        if (name == ".." || name == ".")
            return false;
        rest = rest.empty() ? name : name + "/" + rest;
        existing = slash == 0 ? "/" : existing.substr(0, slash);
    }
    return false;
}

namespace {

// A file operation whose options are all known and whose every path lies
// inside the card root: it touches nothing of this machine.
bool StaysInsideRoot(const Argv& argv) {
    if (argv.empty())
        return false;
    // The name is compared as written, so "/bin/cp" is not found and is only recorded.
    const FileOperation* op = FindFileOperation(argv[0]);
    if (!op)
        return false;
    bool any = false, options = true, mode = op->modeFirst;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (options && a == "--") {
            options = false;
            continue;
        }
        // While chmod still waits for its mode, "-x" is taken as the mode. "-R" remains an option,
        // because R is no mode letter.
        if (options && !a.empty() && a[0] == '-' && !(mode && IsMode(a))) {
            if (!OptionAllowed(*op, a))
                return false;
            continue;
        }
        if (mode) {
            if (!IsMode(a))
                return false;
            mode = false;
            continue;
        }
        // Values of separate options come through here too: in "tar -xzf A -C B" both A and B must
        // be absolute paths inside the root.
        if (!PathInsideCardRoot(a))
            return false;
        any = true;
    }
    // At least one path is required, so a command with options alone is not run.
    return any;
}

}  // namespace

// Never deleted, so it can still be used while the process tears down its statics.
VCommandRunner& VCommandRunner::instance() {
    static VCommandRunner* runner = new VCommandRunner;
    return *runner;
}

VCommandRunner::VCommandRunner() = default;

void VCommandRunner::SetReach(Reach reach) {
    const char* forced = std::getenv("VL_COMMAND_MODE");
    const bool record_forced = forced && std::strcmp(forced, "record") == 0;
    std::lock_guard<std::mutex> lock(mutex_);
    reach_ = reach;
    // VL_COMMAND_MODE=record keeps commands recorded even when the reach is everything.
    mode_ = (reach == Reach::kEverything && !record_forced) ? Mode::Real : Mode::Record;
}

VCommandRunner::Mode VCommandRunner::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

VCommandRunner::Reach VCommandRunner::reach() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return reach_;
}

void VCommandRunner::SetMode(Mode m) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Commands only run for real on a real card.
    mode_ = (m == Mode::Real && reach_ != Reach::kEverything) ? Mode::Record : m;
}

int VCommandRunner::Run(const Argv& argv) { return RunCapture(argv, nullptr); }

// Returns the exit code, or -1 if argv is empty or the command could not be run or waited for. In
// out the caller finds standard output only; earlier content is dropped.
int VCommandRunner::RunCapture(const Argv& argv, std::string* out) {
    if (argv.empty())
        return -1;
    if (out)
        out->clear();
    const Mode mode = this->mode();
    const Reach reach = this->reach();
    if (mode == Mode::Real)
        return RunReal(argv, out);
    if (reach == Reach::kInsideRoot && StaysInsideRoot(argv)) {
        // The command is logged as well as run. Its scripted answer is not used: exit code and
        // output come from the real run.
        RunRecorded(argv, nullptr);
        return RunReal(argv, out);
    }
    return RunRecorded(argv, out);
}

// In record mode the write is logged as an echo command, without trailing newlines. The file
// itself, if it is written, gets data unchanged. A write that is only logged returns -1, unlike
// Run, whose recorded commands return 0 by default.
int VCommandRunner::WriteToFile(const std::string& card_path, const std::string& data, bool append) {
    const std::string path = VCardRoot::Path(card_path);
    const Mode mode = this->mode();
    const Reach reach = this->reach();
    if (mode == Mode::Record) {
        std::string line = data;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        RunRecorded({"echo", line, append ? ">>" : ">", card_path}, nullptr);
        if (reach != Reach::kInsideRoot || !PathInsideCardRoot(path))
            return -1;
    }
    FILE* f = std::fopen(path.c_str(), append ? "a" : "w");
    if (!f)
        return -1;
    // Buffered data may fail only when it is flushed, so the result of fclose counts too.
    const bool ok = std::fwrite(data.data(), 1, data.size(), f) == data.size();
    return (std::fclose(f) == 0 && ok) ? 0 : -1;
}

int VCommandRunner::Start(const Argv& argv) {
    if (argv.empty())
        return -1;
    if (mode() == Mode::Record) {
        RunRecorded(argv, nullptr);
        return 0;
    }
    // Twice forked, so that nobody has to wait for it.
    pid_t pid = ::fork();
    if (pid < 0)
        return -1;
    if (pid == 0) {
        if (::fork() == 0) {
            ::setsid();
            std::vector<char*> args;
            for (const auto& a : argv)
                args.push_back(const_cast<char*>(a.c_str()));
            args.push_back(nullptr);
            ::execvp(args[0], args.data());
        }
        ::_exit(0);
    }
    // The middle process exits at once, so this wait is short, and the command itself is adopted
    // by the system. The 0 below says nothing about whether the command started or succeeded.
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return 0;
}

// On success this process is replaced and the call does not return. Whenever it does return the
// result is -1, also in record mode.
int VCommandRunner::Exec(const Argv& argv) {
    if (argv.empty())
        return -1;
    if (mode() == Mode::Record) {
        RunRecorded(argv, nullptr);
        // What the process would have become, for whatever plays the
        // card's restarts (the card's supervisor of a simulated card).
        std::string line;
        for (size_t i = 0; i < argv.size(); ++i)
            line += (i ? "\t" : "") + Escape(argv[i]);
        MakePath(VCardRoot::Path("/var/lib/vlcard"));
        // One line with the arguments separated by tabs and escaped as in the log. It is replaced
        // as a whole, so a reader never finds half a command.
        WriteFileAtomic(HandOverPath(), line + "\n");
        return -1;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    // execvp finds the end of the arguments by this null. The other pointers lead into argv, which
    // must stay alive until the call.
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    return -1;
}

// Give the bare program name, since RunRecorded strips the folder before it looks here. A second
// call for the same name replaces the first.
void VCommandRunner::SetScripted(const std::string& program, int exit_code, const std::string& output) {
    std::lock_guard<std::mutex> lock(mutex_);
    scripted_[program] = {exit_code, output};
}

std::vector<Argv> VCommandRunner::Recorded() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return recorded_;
}

void VCommandRunner::ClearRecorded() {
    std::lock_guard<std::mutex> lock(mutex_);
    recorded_.clear();
}

// Adds no quotes, so an argument with a space cannot be told from two arguments.
std::string VCommandRunner::Join(const Argv& argv) {
    std::string s;
    for (const auto& a : argv) {
        if (!s.empty())
            s += ' ';
        s += a;
    }
    return s;
}

std::string VCommandRunner::LogPath() { return VCardRoot::Path("/var/log/vl-commands.log"); }

std::string VCommandRunner::HandOverPath() { return VCardRoot::Path("/var/lib/vlcard/handover"); }

// The log, once past the card's log bound, becomes the log's ".1" (the one
// before goes) and the next command starts a new one. Only the writer that
// still sees the full file at the log's path moves it.
void VCommandRunner::LogRound(int fd) {
    struct stat written, now;
    const long long max = VCardConfig::LogMaxBytes();
    const std::string path = LogPath();
    // Another program may have moved the full log already, in which case fd refers to the file now
    // called ".1". Without the inode and device check, the new short log would be renamed over it
    // and those commands lost.
    if (fstat(fd, &written) != 0 || written.st_size <= max || stat(path.c_str(), &now) != 0 ||
        now.st_ino != written.st_ino || now.st_dev != written.st_dev)
        return;
    ::rename(path.c_str(), (path + ".1").c_str());
}

std::vector<Argv> VCommandRunner::ReadLog(const std::string& log_path) {
    std::vector<Argv> result;
    std::string data, older;
    // The round before first.
    if (ReadWholeFile(log_path + ".1", &older))
        data = older;
    std::string newest;
    if (!ReadWholeFile(log_path, &newest) && data.empty())
        return result;
    data += newest;
    std::istringstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        Argv argv;
        size_t start = 0;
        while (true) {
            // Splits at real tabs before unescaping, so a tab inside an argument survives. Empty
            // arguments are kept: two tabs in a row give one.
            size_t tab = line.find('\t', start);
            argv.push_back(
                Unescape(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start)));
            if (tab == std::string::npos)
                break;
            start = tab + 1;
        }
        result.push_back(argv);
    }
    return result;
}

// argv must not be empty; the public methods check that first. Returns the scripted exit code, or
// 0 if there is none.
int VCommandRunner::RunRecorded(const Argv& argv, std::string* out) {
    const std::string program = ProgramName(argv[0]);
    int rc = 0;
    std::string output;
    bool scripted = false;
    {
        // Held through the file write as well, so memory and log show this process's commands in
        // the same order.
        std::lock_guard<std::mutex> lock(mutex_);
        // A simulated card runs for days: memory keeps only the newest
        // commands, the log file those of its last two rounds (see
        // LogRound).
        if (recorded_.size() >= 2 * kRecordedKept)
            recorded_.erase(recorded_.begin(), recorded_.end() - kRecordedKept);
        // The list grows to twice kRecordedKept before it is cut to the newest kRecordedKept, so
        // the costly erase does not come with every command.
        recorded_.push_back(argv);
        auto it = scripted_.find(program);
        if (it != scripted_.end()) {
            rc = it->second.first;
            output = it->second.second;
            scripted = true;
        }
        std::string line;
        for (size_t i = 0; i < argv.size(); ++i)
            line += (i ? "\t" : "") + Escape(argv[i]);
        line += '\n';
        int fd = ::open(LogPath().c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        if (fd >= 0) {
            // One write per line, so programs of one card can share the log.
            ssize_t w = ::write(fd, line.data(), line.size());
            (void)w;
            // Checked after the write, so the line that crosses the bound still belongs to the old
            // round.
            LogRound(fd);
            ::close(fd);
        }
    }
    if (!scripted) {
        // Without an answer from SetScripted, files on the card decide: for date they are
        // "date.rc" with the exit code and "date.out" with the output. They are read at each call,
        // so they can change while the program runs.
        const std::string base = VCardRoot::Path("/var/lib/vlcard/scripted/") + program;
        std::string rc_text;
        if (ReadWholeFile(base + ".rc", &rc_text))
            rc = std::atoi(rc_text.c_str());
        ReadWholeFile(base + ".out", &output);
    }
    if (out)
        *out = output;
    return rc;
}

int VCommandRunner::RunReal(const Argv& argv, std::string* out) {
    int pipefd[2] = {-1, -1};
    // Close-on-exec keeps both pipe ends out of the started program. The copy dup2 makes as
    // standard output lacks that flag and stays open.
    if (out && ::pipe2(pipefd, O_CLOEXEC) != 0)
        return -1;
    pid_t pid = ::fork();
    if (pid < 0) {
        if (out) {
            ::close(pipefd[0]);
            ::close(pipefd[1]);
        }
        return -1;
    }
    if (pid == 0) {
        if (out)
            ::dup2(pipefd[1], STDOUT_FILENO);
        std::vector<char*> args;
        for (const auto& a : argv)
            args.push_back(const_cast<char*>(a.c_str()));
        args.push_back(nullptr);
        ::execvp(args[0], args.data());
        ::_exit(127);
    }
    // The parent's write end must be closed first, or the read loop would never see the end.
    // Reading comes before waitpid because a child that fills the pipe blocks until someone reads.
    if (out) {
        ::close(pipefd[1]);
        char buf[4096];
        ssize_t n;
        while ((n = ::read(pipefd[0], buf, sizeof buf)) != 0) {
            if (n < 0) {
                if (errno == EINTR)
                    continue;
                break;
            }
            out->append(buf, size_t(n));
        }
        ::close(pipefd[0]);
    }
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    // A program that could not be started shows up as 127, as in a shell; one ended by a signal
    // gives -1.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Card
}  // namespace Vl
