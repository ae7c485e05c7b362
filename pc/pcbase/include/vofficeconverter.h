#pragma once

#include <QString>
#include <QStringList>

#include <atomic>

#include "pcbase_global.h"

namespace Vl {

// Runs the office suite's converter on one document, without a shell.
//
// The runs get a private user profile (so a user's own instance and its
// locks never get in the way) and writes into the folder the caller names.
// The source is handed over as one absolute path, so a name starting with
// "-" can never be read as an option. A run that outlives its time limit is
// killed. The program is the setting "OfficeProgram" (default "soffice").
class VL_PCBASE_EXPORT VOfficeConverter {
public:
    enum class Status {
        Converted,   // the output file exists
        Missing,     // the program cannot be found
        OpenFailed,  // the program could not load the source
        WrongKind,   // it read the source as another kind of document, which
                     // it cannot write in the filter's form
        NoOutput,    // it ran but wrote nothing (or the source is missing)
        TimedOut,    // killed after the time limit
        Cancelled,   // killed because the caller's flag was set
        Ended,       // it ended before its work was done: killed or crashed
    };

    struct Result {
        Status status = Status::NoOutput;
        QString output;  // path of the converted file when Converted
        QString log;     // what the program printed, for log lines
        // The lines of log that say why it failed; empty when none does.
        QString Said() const;
    };

    explicit VOfficeConverter(QString program = Program(), int timeout_ms = 120000);

    // The converter program from the settings store.
    static QString Program();
    // The Debian package that brings it, for messages.
    static QString Package();

    // Converts `source` with `filter` (as for "--convert-to", e.g. "pdf" or
    // "fods"; anything after the first ':' selects filter options) into
    // `out_dir`. The output's name is the source's base name with the
    // filter's extension. A set cancel flag (may be null) stops the run;
    // neither a timed-out nor a cancelled run leaves its output behind.
    Result Convert(const QString& source, const QString& filter, const QString& out_dir,
                   const std::atomic_bool* cancel = nullptr) const;

    // The program resolved on PATH, empty when it cannot be found.
    QString Resolved() const;

private:
    QString program_;
    int timeout_ms_;
};

}  // namespace Vl
