/*
 * Turns a card's script into a flat list of simple commands, then carries them out in order.
 * PlayCardScript reads the text, Parser builds the Command records and Player walks them; the
 * whole text has to parse before Player starts, so a refusal on the last line still leaves nothing
 * run. Each record carries the connector that stood before it, so Player can follow "&&" and "||"
 * with just the latest status. Player keeps its working folder as a card path and maps the
 * operands of file operations under the card root just before handing them to the runner.
 */
#include "scriptplay.h"

#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"

namespace Vl {
namespace Card {

namespace {

enum class Connector { kAlways, kAnd, kOr };

struct Redirect {
    int fd = 1;
    bool append = false;
    bool dup = false;  // ">&": to a descriptor, or (with a name) stdout and stderr to a file
    std::string target;
};

struct Command {
    std::vector<std::string> words;
    std::vector<Redirect> redirects;
    // What stood between this command and the previous one: in "a && b", a holds kAlways and b
    // holds kAnd.
    Connector before = Connector::kAlways;
    int line = 0;
};

// Refused only as the first word of a command, so "echo if" still passes.
const char* const kKeywords[] = {"if", "then", "else", "elif", "fi", "for", "while", "until", "do", "done",
                                 "case", "esac", "in", "function", "select", "!", "[[", "]]", "{", "}",
                                 "eval", "exec", "source", ".",
                                 // tests need the shell's own evaluation
                                 "[", "test"};

const char* const kFileOperations[] = {"cp", "mv", "rm", "mkdir", "chmod", "tar"};

bool IsName(const std::string& s) {
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

bool AllDigits(const std::string& s) {
    return !s.empty() && s.find_first_not_of("0123456789") == std::string::npos;
}

// Goes through the text once, keeping the unfinished word, redirection and command in members
// between characters. Good for one Parse, since nothing resets line_ or next_ afterwards. The text
// is held by reference and must outlive the parser.
class Parser {
public:
    explicit Parser(const std::string& text) : t_(text) {}

    bool Parse(std::vector<Command>* out, std::string* why) {
        out_ = out;
        const size_t n = t_.size();
        for (size_t i = 0; i < n; ++i) {
            const char c = t_[i];
            const char next = i + 1 < n ? t_[i + 1] : '\0';
            if (c == '\\') {
                // A continued line adds nothing to the word, but it is counted here because the
                // newline branch never sees this character.
                if (next == '\n') {
                    ++line_;
                } else if (i + 1 < n) {
                    word_ += next;
                    inWord_ = true;
                }
                ++i;
            } else if (c == '\'') {
                const size_t end = t_.find('\'', i + 1);
                if (end == std::string::npos)
                    return Fail("an unclosed quote", why);
                const std::string quoted = t_.substr(i + 1, end - i - 1);
                line_ += int(std::count(quoted.begin(), quoted.end(), '\n'));
                word_ += quoted;
                // Kept apart from the text in word_ so that '' still makes an empty word.
                inWord_ = true;
                i = end;
            } else if (c == '"') {
                size_t j = i + 1;
                for (; j < n && t_[j] != '"'; ++j) {
                    // Inside double quotes a backslash escapes only these characters; before any
                    // other it stays, so "\n" keeps both its characters.
                    if (t_[j] == '\\' && j + 1 < n && std::strchr("$`\"\\\n", t_[j + 1])) {
                        if (t_[j + 1] != '\n')
                            word_ += t_[j + 1];
                        ++j;
                    } else if (t_[j] == '$' || t_[j] == '`') {
                        return Fail("a variable or command substitution", why);
                    } else {
                        line_ += t_[j] == '\n';
                        word_ += t_[j];
                    }
                }
                if (j >= n)
                    return Fail("an unclosed quote", why);
                inWord_ = true;
                i = j;
            } else if (c == '#' && !inWord_) {
                // Stops just before the newline, so the loop still ends the command there and
                // counts the line. A # within a word, as in a#b, is ordinary text.
                while (i + 1 < n && t_[i + 1] != '\n')
                    ++i;
            } else if (c == ' ' || c == '\t' || c == '\r') {
                if (!EndWord(why))
                    return false;
            } else if (c == '\n') {
                if (!EndCommand(Connector::kAlways, true, why))
                    return false;
                ++line_;
            } else if (c == ';') {
                if (next == ';')
                    return Fail("\";;\"", why);
                if (!EndCommand(Connector::kAlways, false, why))
                    return false;
            } else if (c == '&' || c == '|') {
                if (c == '|' && next != '|')
                    return Fail("a pipe", why);
                // A single "&" ends a command just as ";" does: nothing goes to the background,
                // the next command simply follows.
                const bool twice = next == c;
                if (!EndCommand(!twice     ? Connector::kAlways
                                : c == '&' ? Connector::kAnd
                                           : Connector::kOr,
                                false, why))
                    return false;
                i += twice ? 1 : 0;
            } else if (c == '>') {
                Redirect r;
                // Digits touching the ">" name the descriptor: "echo 2>x" redirects descriptor 2,
                // while in "echo 2 >x" the space has already ended the word and 2 is an argument.
                if (inWord_ && AllDigits(word_)) {
                    r.fd = std::atoi(word_.c_str());
                    word_.clear();
                    inWord_ = false;
                } else if (!EndWord(why)) {
                    return false;
                }
                if (next == '>') {
                    r.append = true;
                    ++i;
                }
                if (i + 1 < n && t_[i + 1] == '&') {
                    r.dup = true;
                    ++i;
                }
                // The previous ">" is still waiting for its word, as in "a > > b".
                if (pending_)
                    return Fail("a redirection without a target", why);
                redirect_ = r;
                pending_ = true;
            } else if (std::strchr("<()`${}", c)) {
                return Fail(std::string("\"") + c + "\"", why);
            } else {
                word_ += c;
                inWord_ = true;
            }
        }
        // The text may end without a newline, so the last command is closed here.
        if (!EndCommand(Connector::kAlways, true, why))
            return false;
        // A connector still held here was never passed on to a following command.
        if (next_ != Connector::kAlways)
            return Fail("\"&&\" or \"||\" without a command after it", why);
        return true;
    }

private:
    bool Fail(const std::string& what, std::string* why) {
        *why = "line " + std::to_string(line_) + ": " + what;
        return false;
    }

    bool EndWord(std::string*) {
        if (!inWord_)
            return true;
        // The first word completed after ">" is its target and not an argument: "echo > f a" has
        // the words echo and a.
        if (pending_) {
            redirect_.target = word_;
            cur_.redirects.push_back(redirect_);
            pending_ = false;
        } else {
            cur_.words.push_back(word_);
        }
        word_.clear();
        inWord_ = false;
        return true;
    }

    // newline: a line may end after "&&" or "||" and go on with the next.
    bool EndCommand(Connector after, bool newline, std::string* why) {
        // The word goes first, because it may be the target that a pending redirection waits for.
        if (!EndWord(why))
            return false;
        if (pending_)
            return Fail("a redirection without a target", why);
        if (cur_.words.empty()) {
            if (!cur_.redirects.empty())
                return Fail("a redirection without a command", why);
            // Blank and comment lines end here without touching next_, so a connector survives
            // them: "a &&", an empty line, then "b" still joins the two.
            if (newline)
                return true;
            return Fail("an empty command", why);
        }
        const std::string& first = cur_.words[0];
        for (const char* k : kKeywords)
            if (first == k)
                return Fail("\"" + first + "\"", why);
        // Only a valid name before the "=" counts: "A=1" is refused, while "a-b=1" passes as a
        // program name.
        const size_t eq = first.find('=');
        if (eq != std::string::npos && IsName(first.substr(0, eq)))
            return Fail("an assignment", why);
        // "2>/dev/null" and "2>&1" pass for every command. A file target needs echo, and standard
        // output or the ">& name" form, so "echo a 2>f" is refused.
        for (const Redirect& r : cur_.redirects) {
            const bool toNull = r.target == "/dev/null";
            const bool toDescriptor = r.dup && AllDigits(r.target);
            const bool toOutput = r.fd == 1 || (r.dup && !toDescriptor);
            if (toNull || toDescriptor)
                continue;
            if (!toOutput || first != "echo")
                return Fail("output of " + first + " into a file", why);
        }
        // The connector that ended this command belongs to the next one, so it is parked in next_
        // until that one is stored.
        cur_.before = next_;
        cur_.line = line_;
        out_->push_back(cur_);
        cur_ = Command();
        next_ = after;
        return true;
    }

    const std::string& t_;
    std::vector<Command>* out_ = nullptr;
    Command cur_;
    Connector next_ = Connector::kAlways;
    std::string word_;
    bool inWord_ = false;
    Redirect redirect_;
    bool pending_ = false;
    int line_ = 1;
};

// "/a/b.sh" gives "/a"; "/b.sh" and "b.sh" both give "/".
std::string Folder(const std::string& cardPath) {
    const size_t slash = cardPath.rfind('/');
    return slash == std::string::npos || slash == 0 ? "/" : cardPath.substr(0, slash);
}

std::string Join(const std::string& cwd, const std::string& path) {
    if (!path.empty() && path[0] == '/')
        return path;
    return cwd == "/" ? "/" + path : cwd + "/" + path;
}

bool IsFileOperation(const std::string& program) {
    for (const char* op : kFileOperations)
        if (program == op)
            return true;
    return false;
}

// Carries out parsed commands; cwd_, exit_ and reboot_ are what one command leaves for those after
// it. Relies on the parser's promise that a command has at least one word.
class Player {
public:
    explicit Player(const std::string& script) : cwd_(Folder(script)) {}

    VScriptRun Play(const std::vector<Command>& commands) {
        VScriptRun run;
        run.played = true;
        int status = 0;
        for (const Command& c : commands) {
            // A skipped command leaves status as it was: in "a && b || c" a failing a skips b, and
            // c still sees the failure and runs.
            if ((c.before == Connector::kAnd && status != 0) || (c.before == Connector::kOr && status == 0))
                continue;
            status = Run(c);
            if (exit_ || reboot_)
                break;
        }
        run.status = exit_ ? exitStatus_ : status;
        run.rebooted = reboot_;
        return run;
    }

private:
    int Run(const Command& c) {
        VCommandRunner& runner = VCommandRunner::instance();
        const std::vector<std::string>& w = c.words;
        const std::string& program = w[0];
        if (program == "cd") {
            const std::string to = Join(cwd_, w.size() > 1 ? w[1] : "/");
            struct stat st;
            // On failure cwd_ keeps its old value, so later relative paths still resolve from the
            // former folder.
            if (stat(VCardRoot::Path(to).c_str(), &st) != 0 || !S_ISDIR(st.st_mode))
                return 1;
            cwd_ = to;
            return 0;
        }
        if (program == "exit") {
            exit_ = true;
            // Keeps the low eight bits, as an exit status has: 256 becomes 0 and -1 becomes 255.
            exitStatus_ = w.size() > 1 ? std::atoi(w[1].c_str()) & 0xFF : 0;
            return exitStatus_;
        }
        if (program == "true" || program == ":")
            return 0;
        if (program == "false")
            return 1;
        if (program == "echo")
            return Echo(c);
        if (IsFileOperation(program)) {
            // Their operands are paths of the card: under its root here.
            Argv argv{program};
            bool mode = program == "chmod";
            // Words with a leading dash pass unchanged, and so does the first operand of chmod,
            // its mode. In "chmod -R 755 d" only d becomes a path under the card root.
            for (size_t i = 1; i < w.size(); ++i) {
                const bool operand = w[i].empty() || w[i][0] != '-';
                if (operand && !mode)
                    argv.push_back(VCardRoot::Path(Join(cwd_, w[i])));
                else
                    argv.push_back(w[i]);
                mode = mode && !operand;
            }
            return runner.Run(argv);
        }
        const int rc = runner.Run(w);
        // Set whatever the runner returned, so Play stops after this command.
        if (program == "reboot")
            reboot_ = true;
        return rc;
    }

    int Echo(const Command& c) {
        size_t first = 1;
        bool newline = true;
        if (c.words.size() > 1 && c.words[1] == "-n") {
            newline = false;
            first = 2;
        }
        std::string text;
        for (size_t i = first; i < c.words.size(); ++i)
            text += (i > first ? " " : "") + c.words[i];
        if (newline)
            text += '\n';
        for (const Redirect& r : c.redirects) {
            // Passes over redirections that name no file: for these the text is not written
            // anywhere by this loop.
            if (r.target == "/dev/null" || (r.dup && AllDigits(r.target)) || !(r.fd == 1 || r.dup))
                continue;
            return VCommandRunner::instance().WriteToFile(Join(cwd_, r.target), text, r.append) == 0 ? 0 : 1;
        }
        // Without a file target the command still goes to the runner, but its result is not used:
        // echo then reports 0.
        VCommandRunner::instance().Run(c.words);
        return 0;
    }

    std::string cwd_;
    bool exit_ = false;
    int exitStatus_ = 0;
    bool reboot_ = false;
};

}  // namespace

VScriptRun PlayCardScript(const std::string& script) {
    VScriptRun run;
    std::string text;
    if (!ReadWholeFile(VCardRoot::Path(script), &text)) {
        run.why = "cannot read " + script;
        return run;
    }
    std::vector<Command> commands;
    // On a refusal the commands gathered so far are dropped, and run goes back with played still
    // false and the reason in why.
    if (!Parser(text).Parse(&commands, &run.why))
        return run;
    return Player(script).Play(commands);
}

}  // namespace Card
}  // namespace Vl
