#include "vl/card/commandrunner.h"

#include "vl/card/cardroot.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sstream>
#include <sys/wait.h>
#include <unistd.h>

namespace Vl {
namespace Card {

namespace {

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
        if (s[i] == '\\' && i + 1 < s.size()) {
            char n = s[++i];
            out += n == 't' ? '\t' : n == 'n' ? '\n' : n;
        } else {
            out += s[i];
        }
    }
    return out;
}

std::string ProgramName(const std::string& arg0) {
    size_t slash = arg0.rfind('/');
    return slash == std::string::npos ? arg0 : arg0.substr(slash + 1);
}

// tar touches nothing but the files it is given: on a simulated card it
// runs for real when each of them lies under the card root.
bool RunsInRecordMode(const Argv& argv) {
    if (argv[0] != "tar" || VCardRoot::IsRealCard())
        return false;
    std::string root = VCardRoot::Root();
    if (root.empty() || root.back() != '/')
        root += '/';
    bool any = false;
    for (size_t i = 1; i < argv.size(); ++i) {
        const std::string& a = argv[i];
        if (!a.empty() && a[0] == '-')
            continue;
        if (a.compare(0, root.size(), root) != 0 || (a + "/").find("/../") != std::string::npos)
            return false;
        any = true;
    }
    return any;
}

}  // namespace

VCommandRunner& VCommandRunner::instance() {
    static VCommandRunner* runner = new VCommandRunner;
    return *runner;
}

VCommandRunner::VCommandRunner() {
    const char* forced = std::getenv("VL_COMMAND_MODE");
    const bool record_forced = forced && std::strcmp(forced, "record") == 0;
    mode_ = (VCardRoot::IsRealCard() && !record_forced) ? Mode::Real : Mode::Record;
}

VCommandRunner::Mode VCommandRunner::mode() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return mode_;
}

void VCommandRunner::SetMode(Mode m) {
    std::lock_guard<std::mutex> lock(mutex_);
    // Commands only run for real on a real card.
    mode_ = (m == Mode::Real && !VCardRoot::IsRealCard()) ? Mode::Record : m;
}

int VCommandRunner::Run(const Argv& argv) { return RunCapture(argv, nullptr); }

int VCommandRunner::RunCapture(const Argv& argv, std::string* out) {
    if (argv.empty())
        return -1;
    if (out)
        out->clear();
    if (mode() == Mode::Real)
        return RunReal(argv, out);
    if (RunsInRecordMode(argv)) {
        RunRecorded(argv, nullptr);
        return RunReal(argv, out);
    }
    return RunRecorded(argv, out);
}

int VCommandRunner::WriteToFile(const std::string& card_path, const std::string& data) {
    const std::string path = VCardRoot::Path(card_path);
    if (mode() == Mode::Record) {
        std::string line = data;
        while (!line.empty() && line.back() == '\n')
            line.pop_back();
        RunRecorded({"echo", line, ">", card_path}, nullptr);
    }
    FILE* f = std::fopen(path.c_str(), "w");
    if (!f)
        return -1;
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
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0)
        if (errno != EINTR)
            return -1;
    return 0;
}

int VCommandRunner::Exec(const Argv& argv) {
    if (argv.empty())
        return -1;
    if (mode() == Mode::Record) {
        RunRecorded(argv, nullptr);
        return -1;
    }
    std::vector<char*> args;
    for (const auto& a : argv)
        args.push_back(const_cast<char*>(a.c_str()));
    args.push_back(nullptr);
    ::execvp(args[0], args.data());
    return -1;
}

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

std::vector<Argv> VCommandRunner::ReadLog(const std::string& log_path) {
    std::vector<Argv> result;
    std::string data;
    if (!ReadWholeFile(log_path, &data))
        return result;
    std::istringstream in(data);
    std::string line;
    while (std::getline(in, line)) {
        Argv argv;
        size_t start = 0;
        while (true) {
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

int VCommandRunner::RunRecorded(const Argv& argv, std::string* out) {
    const std::string program = ProgramName(argv[0]);
    int rc = 0;
    std::string output;
    bool scripted = false;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // A simulated card runs for days: memory keeps only the newest
        // commands, the log file keeps them all.
        if (recorded_.size() >= 2 * kRecordedKept)
            recorded_.erase(recorded_.begin(), recorded_.end() - kRecordedKept);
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
            ::close(fd);
        }
    }
    if (!scripted) {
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
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

}  // namespace Card
}  // namespace Vl
