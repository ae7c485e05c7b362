// Every shell command of the card goes through here, as an argument vector.
//
// Two modes:
//  - Real: fork/exec of argv[0] from PATH, no shell. Only once a real
//    card's platform object allowed it (Reach::kEverything), and not with
//    VL_COMMAND_MODE=record.
//  - Record (the default, and always on a simulated card): the argv is
//    appended to "<root>/var/log/vl-commands.log" (one line a command,
//    arguments separated by a TAB, with \t \n \\ escaped) and the newest
//    ones kept in memory; the result is the scripted exit code, 0 unless set.
//    Nothing runs, except on a simulated card (Reach::kInsideRoot) the
//    card's file operations (cp, mv, rm, mkdir, chmod, tar) with known
//    options whose every path lies inside the card root once links and ".."
//    are resolved: those run for real as well, so a simulated card's files
//    change as a real card's do. Anything else, and any of these touching a
//    path outside the root, is only recorded.
#pragma once

#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace Vl {
namespace Card {

using Argv = std::vector<std::string>;

// True when the full path, with its links and ".." resolved (the missing
// tail taken as plain names), lies inside the card root and is not the root
// itself. Nothing lies inside a root of "/": no path is kept in by it.
bool PathInsideCardRoot(const std::string& path);

class VCommandRunner {
public:
    enum class Mode { Real, Record };
    // What may run at all, set once by the platform object.
    enum class Reach {
        kNothing,     // every command only recorded (no platform built)
        kInsideRoot,  // a simulated card: its file operations inside the root
        kEverything,  // a real card
    };

    // The process's runner, whose reach the platform object sets.
    static VCommandRunner& instance();
    // A runner of its own, for a part under test: it records apart from the
    // process's and, like every runner no platform set, runs nothing.
    VCommandRunner();
    virtual ~VCommandRunner() = default;

    void SetReach(Reach reach);
    Reach reach() const;

    Mode mode() const;
    void SetMode(Mode m);

    // Runs argv and returns its exit status (-1 when it could not run).
    int Run(const Argv& argv);
    // Same, and collects standard output into *out. Run goes through it: a
    // test's runner can stand in for how long a command takes.
    virtual int RunCapture(const Argv& argv, std::string* out);
    // Writes data to a file as a command would ("echo V > file", or ">>"
    // with append): in record mode the command is recorded and the file
    // written under the card root, unless it resolves outside it (-1).
    int WriteToFile(const std::string& card_path, const std::string& data, bool append = false);
    // Starts argv and lets it run on by itself, as "argv &" in a shell would
    // (record mode: recorded only). -1 when it could not be started.
    int Start(const Argv& argv);
    // Replaces the process with argv (the firmware upgrade's last step). In
    // record mode it is recorded, noted in HandOverPath() for the card's
    // supervisor, and returns -1; the caller goes on.
    int Exec(const Argv& argv);

    // Record mode: the exit code and output for commands whose argv[0] is
    // program (both also read from "<root>/var/lib/vlcard/scripted/<program>.rc"
    // and ".out" when set there).
    void SetScripted(const std::string& program, int exit_code, const std::string& output = std::string());
    // The newest commands recorded (at least the last kRecordedKept). Only a
    // test in the same process reads them, a handful per step; a player
    // records a dozen per program it loads, so a larger store is memory a
    // simulated card takes for nothing (4096 held 1.2 MB of its player).
    std::vector<Argv> Recorded() const;
    static constexpr std::size_t kRecordedKept = 256;
    void ClearRecorded();

    static std::string Join(const Argv& argv);  // for log lines
    // The commands of the log at log_path, those of its round before first.
    static std::vector<Argv> ReadLog(const std::string& log_path);
    static std::string LogPath();
    // "<root>/var/lib/vlcard/handover": the argv (one line, as in the log)
    // the last Exec in record mode would have replaced its process with.
    static std::string HandOverPath();

private:
    int RunReal(const Argv& argv, std::string* out);
    int RunRecorded(const Argv& argv, std::string* out);
    static void LogRound(int fd);

    mutable std::mutex mutex_;
    Mode mode_ = Mode::Record;
    Reach reach_ = Reach::kNothing;
    std::vector<Argv> recorded_;
    std::map<std::string, std::pair<int, std::string>> scripted_;
};

}  // namespace Card
}  // namespace Vl
