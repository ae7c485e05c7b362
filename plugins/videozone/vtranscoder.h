// Converts the playlist videos of video areas for the card, one at a time,
// with an outside program (setting "VideoTranscoder", default "mencoder").
//
// The panel binds the transcoder to the area it shows (SetNode) and asks
// for a conversion (RequestConversion) when it binds one and after playlist
// changes; each finished run asks for the next missing file of the bound
// area itself. Before a send, BeginToSend (connected to SendScreen) marks
// every video area's shadow "already" and starts what is missing; the host
// waits while an area reads "0" and some area's "transcoding" is 1.
//
// Each run keeps its own area, row and file names, so rebinding the panel
// mid-run cannot make the finished file land under another area's name.
// The program gets an argument vector (no shell); the run is written to a
// ".ts" file that becomes the ".mp4" only after the program exits with 0
// and left a whole file: not smaller than the streams the program says it
// wrote (it exits with 0 when its disk fills), not ending before its own
// headers do, and as long as its source. A converted file already in the
// output folder counts once it passed the same check; a cut one (from a
// run of an older version) is removed and made again. An item that failed
// three runs is given up (its "transcodingstate" reads "failed") until the
// next send asks for it.
//
// Items without a digest are digested first (VDigests), for the bound area
// whenever a conversion is asked for, so a digest that never came in (the
// user had moved on to another area) is made again before a send. A
// conversion that makes a file counts every use seen of it (ClaimUses).
#pragma once

#include <QDateTime>
#include <QHash>
#include <QPair>
#include <QObject>
#include <QPointer>
#include <QProcess>
#include <QString>

#include <functional>

#include "vbackgroundjob.h"
#include "videoprobe.h"
#include "vnode.h"

namespace Vl {

namespace Videozone {

class VDigests;

class VTranscoder : public QObject {
    Q_OBJECT

public:
    // The plug-in keeps one and connects its BeginToSend to the send notice.
    explicit VTranscoder(QObject* parent = nullptr);
    // Ends a running program (our own child only) and removes its ".ts".
    ~VTranscoder() override;

    // The program from the settings store; tests set their own.
    static QString Program();
    void set_program(const QString& program) { program_ = program; }
    QString program() const { return program_; }
    // What a source holds; MediaInfo unless a test gives its own.
    using ProbeFunction = std::function<ProbeResult(const QString& path)>;
    void set_probe(ProbeFunction probe) { probe_ = std::move(probe); }

    // The area whose playlist is converted next; null unbinds.
    void SetNode(Vl::VNode* area);
    Vl::VNode* node() const { return node_; }

    bool IsRunning() const;
    // The area and playlist row of the running conversion (null, -1 when idle).
    Vl::VNode* ActiveArea() const { return run_.area; }
    int ActiveRow() const { return IsRunning() ? run_.row : -1; }
    // True when the item has failed three runs and is not tried again
    // before the next send.
    bool IsGivenUp(Vl::VNode* area, int row) const;
    // The digests of the playlists' sources.
    VDigests* digests() const { return digests_; }
    // Why area cannot get ready by itself and what the user can do, for a
    // refused send; empty while nothing stands in its way.
    QString WhyNotReady(Vl::VNode* area);
    // Why the last try at item row's converted file failed; empty when none did.
    QString LastFailure(Vl::VNode* area, int row) const;
    // True when item row's converted file is there and whole. A cut one
    // found there is removed, and why is kept for the row.
    bool HasOutput(Vl::VNode* area, int row);

    // Starts the bound area's first item without its converted file (and not
    // given up); nothing while a run is going on. With every file present it
    // marks the area ready (AllConverted).
    void RequestConversion();
    // Stops the run when it converts `row` of `area` (the playlist is about
    // to lose that row); the next missing item follows.
    void StopRow(Vl::VNode* area, int row);
    // Stops any run; nothing follows.
    void Stop();
    // The playlist of area lost `row` (after StopRow for the running one):
    // a running conversion further down keeps its own row.
    void RowRemoved(Vl::VNode* area, int row);

    // Sets "already" of every video area of the bound area's screen from
    // the files present.
    void RefreshReadiness();

    // Parses the program's status text: the last "( n%)" in it, or -1.
    static int ParseProgress(const QByteArray& text);

public slots:
    // Before a send: each video area of screen gets "already"; the first
    // area with a missing file is bound (BindRequested) and its conversion
    // started; later programs are not looked at.
    void BeginToSend(Vl::VNode* screen);

signals:
    // The panel should show `area` (BeginToSend found it incomplete).
    void BindRequested(Vl::VNode* area);
    void Started(Vl::VNode* area, int row);
    void Progress(Vl::VNode* area, int row, int percent);
    // ok: the ".mp4" exists now. message: why not, for the user.
    void Finished(Vl::VNode* area, int row, bool ok, const QString& message);
    // Every item of area has its converted file.
    void AllConverted(Vl::VNode* area);

private:
    struct Run {
        QPointer<Vl::VNode> area;
        int row = -1;
        QString source;
        QString ts;
        QString mp4;
        bool stopping = false;
        qint64 source_ms = 0;  // the source's length, 0 when unknown
        qint64 written = 0;    // bytes of the streams the program says it wrote
    };

    void StartRun(Vl::VNode* area, int row, const QString& mp4);
    void ReadOutput();
    void RunEnded(int code, QProcess::ExitStatus status);
    // Adds the stream sizes of the program's closing summary in text.
    void ReadSummary(const QByteArray& text);
    // Why the file at path is not a whole conversion of a source of
    // source_ms; empty when it is. written: what the program says it wrote
    // (0 when unknown).
    QString WhyCut(const QString& path, qint64 source_ms, qint64 written) const;
    void RunFailedToStart();
    void EndRun(bool ok, const QString& message);
    void Fail(Vl::VNode* area, int row, const QString& mp4, const QString& message);
    void ClearTranscodingMarks(Vl::VNode* screen);
    bool PrepareProgramForSend(Vl::VNode* program);
    void RefreshProgramReadiness(Vl::VNode* program);

    QString program_;
    ProbeFunction probe_ = &Probe;
    QPointer<Vl::VNode> node_;
    // Leads a group of its own: a converter that is a wrapper script is
    // stopped with what it started.
    Vl::VGroupProcess* process_ = nullptr;
    Run run_;
    QByteArray pending_;                  // status text not yet ended by a line break
    QHash<QString, int> failures_;        // by ".mp4" path
    QHash<QString, QString> why_failed_;  // the last run's reason, by ".mp4" path
    // Sends seen (BeginToSend), and the one during which an item was given
    // up: the next send tries it again.
    int sends_ = 0;
    QHash<QString, int> given_up_in_;  // by ".mp4" path
    // Files found whole, by ".mp4" path: their size and time then.
    QHash<QString, QPair<qint64, QDateTime>> whole_;
    VDigests* digests_ = nullptr;
};

}  // namespace Videozone
}  // namespace Vl
