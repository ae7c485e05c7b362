/*
 * Works through playlist rows one at a time with an outside converter and accepts its output after
 * checking it for completeness. RequestConversion picks the first row to convert and StartRun
 * launches it. ReadOutput then follows the status text, and RunEnded or Fail hands over to EndRun,
 * which asks for the next row, so the chain feeds itself. All of them share run_, whose non-empty
 * ts name marks a run as open until EndRun clears it. The failure counts and the record of whole
 * files are keyed by output path and outlast a run; BeginToSend later lifts some of the failures.
 */
#include "vtranscoder.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QRegularExpression>
#include <QSettings>
#include <QStandardPaths>
#include <QStorageInfo>

#include "areakind.h"
#include "vappconfig.h"
#include "videodigests.h"
#include "videomodel.h"
#include "videoprobe.h"
#include "videouses.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace Videozone {

namespace {

constexpr int kMaxFailures = 3;
// The destructor and Stop block their calling thread for up to this long.
constexpr int kKillWaitMs = 5000;
// A conversion may come out shorter than its source by this much (frames
// dropped to the card's rate, a last part-second), but not more.
constexpr qint64 kShortByMs = 1000;
// The larger allowance wins: a 10 s source may lose 1 s, since a twentieth is just 500 ms, while a
// 60 s source may lose 3 s.
constexpr qint64 kShortByPart = 20;  // 5 %

// Messages are looked up under this one context, so a new text needs its translation entry there.
QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("VControlvideoWidget", text); }

// Nothing is put between folder and name, so OutputDir() has to end with a separator.
QString ConfigPath() { return Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"); }

// For digest abc, source clip.avi and a 320 by 160 area the key is "RESOLUTION/abc.avi320_160".
// The area's size is part of it, so a resized area looks up a different entry.
QString ResolutionKey(const Vl::VNode* area, const Vl::VList::Item* item) {
    return QStringLiteral("RESOLUTION/") + item->value(QStringLiteral("md5Value")) + QLatin1Char('.') +
           QFileInfo(item->value(QStringLiteral("FileName"))).suffix() +
           area->GetAttribute(QStringLiteral("width")) + QLatin1Char('_') +
           area->GetAttribute(QStringLiteral("height"));
}

// Cuts exactly four characters, so the name must end in ".mp4": "x.mp4" gives "x.ts".
QString TsPath(const QString& mp4) { return mp4.left(mp4.size() - 4) + QStringLiteral(".ts"); }

}  // namespace

VTranscoder::VTranscoder(QObject* parent) : QObject(parent), program_(Program()) {
    process_ = new Vl::VGroupProcess(this);
    // Error text arrives on standard output too, so ReadOutput has a single stream to drain.
    process_->setProcessChannelMode(QProcess::MergedChannels);
    connect(process_, &QProcess::readyReadStandardOutput, this, &VTranscoder::ReadOutput);
    connect(process_, QOverload<int, QProcess::ExitStatus>::of(&QProcess::finished), this,
            &VTranscoder::RunEnded);
    // Queued: the process object must have left its starting state before
    // the next try begins.
    connect(
        process_, &QProcess::errorOccurred, this,
        [this](QProcess::ProcessError error) {
            // QProcess sends no finished() when a start fails, so this path has to close the run.
            // A crash does send finished() and is left to RunEnded, or it would be counted twice.
            if (error == QProcess::FailedToStart)
                RunFailedToStart();
        },
        Qt::QueuedConnection);
    digests_ = new VDigests(this);
    // RequestConversion passes over rows that have no output path yet. Asking again when the bound
    // area's digests are in lets those rows have their turn.
    connect(digests_, &VDigests::Done, this, [this](Vl::VNode* area) {
        if (area == node_ && !IsRunning())
            RequestConversion();
    });
    connect(digests_, &VDigests::ItemDropped, this, &VTranscoder::RowRemoved);
    // Partial outputs of an earlier session are never finished files.
    const QDir out(Vl::VAppConfig::OutputDir());
    // Takes every ".ts" file in the folder, so nothing worth keeping may be stored there under
    // that suffix.
    for (const QString& name : out.entryList({QStringLiteral("*.ts")}, QDir::Files))
        QFile::remove(out.filePath(name));
}

VTranscoder::~VTranscoder() {
    // Disconnected before the kill: otherwise the end of the process would reach RunEnded, which
    // emits signals and starts the next conversion from a half-destroyed object.
    process_->disconnect(this);
    if (process_->state() != QProcess::NotRunning) {
        process_->KillGroup();
        process_->waitForFinished(kKillWaitMs);
    }
    if (!run_.ts.isEmpty())
        QFile::remove(run_.ts);
}

QString VTranscoder::Program() {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting->value(QStringLiteral("VideoTranscoder"), QStringLiteral("mencoder"))
        .toString();
}

// A node that is not a video area unbinds, as null does. Binding alone starts nothing;
// RequestConversion has to follow.
void VTranscoder::SetNode(Vl::VNode* area) { node_ = area && IsVideoArea(area) ? area : nullptr; }

// The process state alone is not enough. When RunEnded begins, the process is already down but its
// file is still unchecked; the ts name keeps a second run from starting until EndRun.
bool VTranscoder::IsRunning() const {
    return process_->state() != QProcess::NotRunning || !run_.ts.isEmpty();
}

// Failures are counted per output path, so rows that share a converted file are given up together.
// A row without a path is never given up.
bool VTranscoder::IsGivenUp(Vl::VNode* area, int row) const {
    const QString mp4 = OutputPath(area, row);
    return !mp4.isEmpty() && failures_.value(mp4) >= kMaxFailures;
}

int VTranscoder::ParseProgress(const QByteArray& text) {
    // The status line reads "... (nn%) ..."; the last complete one counts.
    int end = text.lastIndexOf("%)");
    // Walks backwards until a bracket holds a number: "( 5%) (ab%)" skips the second and gives 5,
    // and "(12%) (1" gives 12 because the last bracket is not complete.
    while (end >= 0) {
        const int open = text.lastIndexOf('(', end);
        if (open < 0)
            return -1;
        const QByteArray inner = text.mid(open + 1, end - open - 1).trimmed();
        bool ok = false;
        const int percent = inner.toInt(&ok);
        if (ok && percent >= 0)
            return percent;
        // The guard matters because lastIndexOf takes -1 as "from the last character", which would
        // restart the search.
        end = end > 0 ? text.lastIndexOf("%)", end - 1) : -1;
    }
    return -1;
}

void VTranscoder::RequestConversion() {
    // Done before the early returns, so the readiness marks are brought up to date even while a
    // run is going on.
    RefreshReadiness();
    Vl::VNode* area = node_;
    if (!area || IsRunning())
        return;
    Vl::VList* list = Playlist(area);
    if (!list)
        return;
    digests_->StartMissing(area);
    QSettings config(ConfigPath(), QSettings::IniFormat);
    bool complete = true;
    for (int i = 0; i < list->items()->size(); ++i) {
        const Vl::VList::Item* item = list->items()->at(i);
        const QString mp4 = OutputPath(area, i);
        if (HasOutput(area, i)) {
            // The scale used for this size was stored by StartRun, so a file converted in an
            // earlier session still shows its real resolution; without an entry the area's own
            // size stands in.
            QString resolution = config.value(ResolutionKey(area, item)).toString();
            if (resolution.isEmpty())
                resolution = area->GetAttribute(QStringLiteral("width")) + QLatin1Char(':') +
                             area->GetAttribute(QStringLiteral("height"));
            list->SetItemAttribute(i, QStringLiteral("resolution"), resolution);
            continue;
        }
        // Cleared for rows that are skipped as well. With row 0 converted and row 1 given up
        // nothing starts, yet the area is not reported as converted.
        complete = false;
        if (mp4.isEmpty() || failures_.value(mp4) >= kMaxFailures)
            continue;
        StartRun(area, i, mp4);
        return;
    }
    if (!complete)
        return;
    // An empty playlist gets here too, as no row has cleared the flag.
    area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("1"));
    emit AllConverted(area);
}

// Expects an idle transcoder, an area with a playlist and a valid row, which RequestConversion has
// checked. The area's marks are written before the source is looked at, so they name this row even
// if it fails at once.
void VTranscoder::StartRun(Vl::VNode* area, int row, const QString& mp4) {
    Vl::VList* list = Playlist(area);
    const Vl::VList::Item* item = list->items()->at(row);
    const QString source = item->value(QStringLiteral("FileName"));
    const QFileInfo info(source);
    const int width = area->GetAttributeToInt(QStringLiteral("width"));
    const int height = area->GetAttributeToInt(QStringLiteral("height"));

    area->SetAttribute(QStringLiteral("VideoTranscodeStatus"), QStringLiteral("Ongoing"), false);
    area->SetAttribute(QStringLiteral("transcodingValue"), row, false);
    area->SetAttribute(QStringLiteral("transcodingFilname"), info.fileName(), false);
    area->SetAttribute(QStringLiteral("mencoderNotEmit"), 0, false);
    list->SetItemAttribute(row, QStringLiteral("transcodingstate"), QString());
    {
        QSettings config(ConfigPath(), QSettings::IniFormat);
        config.setValue(QStringLiteral("TRANSCODERFILENAME/transcodName"), info.fileName());
        config.setValue(QStringLiteral("TRANSCODERFILENAME/width"), width);
        config.setValue(QStringLiteral("TRANSCODERFILENAME/height"), height);
        config.setValue(QStringLiteral("TRANSCODERFILENAME/md5"), item->value(QStringLiteral("md5Value")));
    }

    // Only a plain local file goes to the program: a URL or a device name
    // in the project would make it fetch or read something else.
    if (!info.isFile()) {
        // run_ is still empty here, which is how Fail recognises a run that never started.
        Fail(area, row, mp4, Tr("The video file is missing or not a local file: ") + source);
        return;
    }

    float ratio = 1.0f;
    const ProbeResult probe = probe_(info.absoluteFilePath());
    // Returns the bit rate and sets the ratio through the pointer. A rate of 500 is kept, while
    // 1500, or 0 and below, becomes 800.
    int kbps = ApplyProbe(area, row, info.absoluteFilePath(), probe, &ratio);
    if (kbps > 800 || kbps <= 0)
        kbps = 800;
    const bool keep = area->GetAttributeToInt(QStringLiteral("KeepProportions")) == 1;
    const ScaledSize scaled = ComputeScaledSize(width, height, keep, ratio);
    list->SetItemAttribute(row, QStringLiteral("MiniWidth"), scaled.output.width());
    list->SetItemAttribute(row, QStringLiteral("MiniHeight"), scaled.output.height());
    list->SetItemAttribute(row, QStringLiteral("resolution"), scaled.scale);
    {
        QSettings config(ConfigPath(), QSettings::IniFormat);
        config.setValue(ResolutionKey(area, item), scaled.scale);
    }
    if (node_)
        node_->SetAttribute(QStringLiteral("play_stop"), 1, true);

    // Starts from a fresh Run so that no stop flag or byte count of the previous run carries over.
    // Once ts is set, IsRunning() is true.
    run_ = Run();
    run_.area = area;
    run_.row = row;
    run_.source = info.absoluteFilePath();
    run_.mp4 = mp4;
    run_.ts = TsPath(mp4);
    run_.source_ms = probe.duration_ms;
    pending_.clear();
    // A leftover file must go, or RunEnded could take it for this run's output.
    QFile::remove(run_.ts);

    // Absolute paths: a name starting with "-" can never read as an option.
    const QStringList arguments = {
        run_.source,
        QStringLiteral("-o"),
        run_.ts,
        QStringLiteral("-oac"),
        QStringLiteral("mp3lame"),
        QStringLiteral("-lameopts"),
        QStringLiteral("mode=0:cbr:br=96:q=6"),
        QStringLiteral("-srate"),
        QStringLiteral("44100"),
        QStringLiteral("-ofps"),
        QStringLiteral("20"),
        QStringLiteral("-ovc"),
        QStringLiteral("lavc"),
        QStringLiteral("-lavcopts"),
        QStringLiteral("vcodec=mpeg4:vbitrate=") + QString::number(kbps),
        QStringLiteral("-vf"),
        QStringLiteral("scale=") + scaled.scale + QStringLiteral(",rotate=1"),
    };
    // Clears the whole screen first, so that this area alone is marked as converting afterwards.
    ClearTranscodingMarks(area->GetRelationNode(Vl::EN_Screen));
    area->SetAttribute(QStringLiteral("transcoding"), 1, false);
    qDebug() << "proces_command = " << program_ << arguments;
    // run_ is complete by now, so slots can ask for the active area and row. A failed start is
    // reported later, through the queued connection.
    emit Started(area, row);
    process_->setProgram(program_);
    process_->setArguments(arguments);
    process_->start(QIODevice::ReadOnly);
}

void VTranscoder::ReadOutput() {
    pending_ += process_->readAllStandardOutput();
    // Status lines end with "\r"; keep only the unfinished tail.
    const int cut = qMax(pending_.lastIndexOf('\r'), pending_.lastIndexOf('\n'));
    // Waits for a line break, but not beyond 4096 bytes, so output without breaks cannot pile up.
    if (cut < 0 && pending_.size() < 4096)
        return;
    // For "(12%)\r(1" the finished part is "(12%)" and "(1" waits for the next chunk. Text leaves
    // the buffer as it is handed on, so ReadSummary does not add a size twice.
    const QByteArray done = cut < 0 ? pending_ : pending_.left(cut);
    pending_ = cut < 0 ? QByteArray() : pending_.mid(cut + 1);
    ReadSummary(done);
    const int percent = ParseProgress(done);
    // The area may have been deleted during the run, which leaves the pointer null.
    if (percent < 0 || !run_.area)
        return;
    run_.area->SetAttribute(QStringLiteral("barvalue"), percent, true);
    emit Progress(run_.area, run_.row, percent);
}

void VTranscoder::RunEnded(int code, QProcess::ExitStatus status) {
    // The remaining output has to be read first: the closing sizes go into run_.written, which
    // WhyCut compares with the file.
    ReadOutput();
    // The closing summary may end without a line break.
    ReadSummary(pending_);
    pending_.clear();
    const QFileInfo ts(run_.ts);
    // Tested before the exit status, because a killed process also looks like a crash and would
    // count as a failure.
    if (run_.stopping) {
        QFile::remove(run_.ts);
        EndRun(false, Tr("The conversion was stopped."));
        return;
    }
    if (status == QProcess::NormalExit && code == 0 && ts.isFile() && ts.size() > 0) {
        // The program ends with 0 also when its disk filled on the way.
        const QString cut = WhyCut(run_.ts, run_.source_ms, run_.written);
        if (!cut.isEmpty()) {
            QFile::remove(run_.ts);
            Fail(run_.area, run_.row, run_.mp4, cut);
            return;
        }
        // QFile::rename does not overwrite, so an older file of that name has to be out of the
        // way.
        QFile::remove(run_.mp4);
        if (QFile::rename(run_.ts, run_.mp4)) {
            failures_.remove(run_.mp4);
            why_failed_.remove(run_.mp4);
            given_up_in_.remove(run_.mp4);
            const QFileInfo made(run_.mp4);
            // Recording size and time now spares HasOutput from probing the new file again.
            whole_.insert(run_.mp4, qMakePair(made.size(), made.lastModified()));
            if (run_.area) {
                QSettings counts(ConfigPath(), QSettings::IniFormat);
                ClaimUses(&counts, run_.area, QFileInfo(run_.mp4).fileName());
            }
            EndRun(true, QString());
            return;
        }
    }
    QFile::remove(run_.ts);
    const QString why = status != QProcess::NormalExit ? Tr("The converter crashed.")
                        : code != 0                    ? Tr("The converter ended with code %1.").arg(code)
                                                       : Tr("The converter wrote no video.");
    Fail(run_.area, run_.row, run_.mp4, why);
}

void VTranscoder::RunFailedToStart() {
    QFile::remove(run_.ts);
    Fail(run_.area, run_.row, run_.mp4, Tr("The converter \"%1\" cannot be started.").arg(program_));
}

void VTranscoder::Fail(Vl::VNode* area, int row, const QString& mp4, const QString& message) {
    const int failures = failures_.value(mp4) + 1;
    failures_.insert(mp4, failures);
    why_failed_.insert(mp4, message);
    QString text = message;
    // Noted by path even when the area is gone, so that BeginToSend can lift it later.
    if (failures >= kMaxFailures)
        given_up_in_.insert(mp4, sends_);
    if (failures >= kMaxFailures && area) {
        if (Vl::VList* list = Playlist(area))
            list->SetItemAttribute(row, QStringLiteral("transcodingstate"), QStringLiteral("failed"));
        text += QLatin1Char(' ') + Tr("It is tried again with the next send.");
    }
    qWarning("video conversion of %s failed: %s", qUtf8Printable(mp4), qUtf8Printable(text));
    // A run that never started has no process end to wait for.
    if (run_.ts.isEmpty() && !run_.area) {
        if (area)
            area->SetAttribute(QStringLiteral("transcoding"), 0, false);
        emit Finished(area, row, false, text);
        // May come back here through StartRun: a missing source fails three times in a row, is
        // given up, and then the next row gets its turn.
        RequestConversion();
        return;
    }
    // mp4 may be a reference to run_.mp4, which EndRun empties, so it must not be used after this
    // call.
    EndRun(false, text);
}

void VTranscoder::EndRun(bool ok, const QString& message) {
    // The run is copied and cleared before any signal goes out, so slots and RequestConversion
    // find the transcoder idle.
    const Run ended = run_;
    run_ = Run();
    if (ended.area) {
        ended.area->SetAttribute(QStringLiteral("transcoding"), 0, false);
        if (ended.stopping)
            ended.area->SetAttribute(QStringLiteral("erroEnd"), 1, true);
    }
    RefreshReadiness();
    emit Finished(ended.area, ended.row, ok, message);
    // A run ended by StopRow keeps its row number and the next item follows. Stop sets the row to
    // -1, which ends the chain here.
    if (!ended.stopping || ended.row >= 0)
        RequestConversion();
}

QString VTranscoder::WhyNotReady(Vl::VNode* area) {
    Vl::VList* list = Playlist(area);
    // While digests are still being made the area may yet get ready, so no reason is given.
    if (!list || digests_->IsRunning(area))
        return QString();
    for (int i = 0; i < list->items()->size(); ++i) {
        const QString mp4 = OutputPath(area, i);
        if (HasOutput(area, i))
            continue;
        const QString source = list->items()->at(i)->value(QStringLiteral("FileName"));
        const QString name = QFileInfo(source).fileName();
        if (!QFileInfo(source).isFile() || digests_->IsUnreadable(source))
            return Tr("%1 cannot be read: put the file back or delete its row").arg(name);
        if (!mp4.isEmpty() && failures_.value(mp4) >= kMaxFailures)
            return Tr("%1 cannot be converted: %2").arg(name, why_failed_.value(mp4));
    }
    return QString();
}

QString VTranscoder::LastFailure(Vl::VNode* area, int row) const {
    const QString mp4 = OutputPath(area, row);
    return mp4.isEmpty() ? QString() : why_failed_.value(mp4);
}

bool VTranscoder::HasOutput(Vl::VNode* area, int row) {
    const QString mp4 = OutputPath(area, row);
    const QFileInfo file(mp4);
    if (mp4.isEmpty() || !file.isFile())
        return false;
    const QPair<qint64, QDateTime> stamp(file.size(), file.lastModified());
    // A path not yet recorded yields an empty stamp that no existing file matches. A file changed
    // since its check differs in size or time and is checked again.
    if (whole_.value(mp4) == stamp)
        return true;
    Vl::VList* list = Playlist(area);
    const QFileInfo source(list ? list->items()->at(row)->value(QStringLiteral("FileName")) : QString());
    // With the source gone the length stays 0 and WhyCut skips that comparison, so a converted
    // file remains usable without its source.
    const qint64 source_ms = source.isFile() ? probe_(source.absoluteFilePath()).duration_ms : 0;
    const QString why = WhyCut(mp4, source_ms, 0);
    if (why.isEmpty()) {
        whole_.insert(mp4, stamp);
        return true;
    }
    // Named after its source, a cut file would count as done for good.
    qWarning("converted video %s removed: %s", qUtf8Printable(mp4), qUtf8Printable(why));
    QFile::remove(mp4);
    // The reason is kept but the failure count is not raised, so the row still has all its
    // remaining tries.
    why_failed_.insert(mp4, why);
    return false;
}

void VTranscoder::ReadSummary(const QByteArray& text) {
    // "Video stream:  62.310 kbit/s  (7788 B/s)  size: 124231 bytes  15.950 secs  401 frames"
    static const QRegularExpression line(QStringLiteral("(?:Video|Audio) stream:.*size: *([0-9]+) bytes"));
    // The stream sizes add up: a video line of 124231 bytes and an audio line of 20000 make
    // 144231.
    for (auto it = line.globalMatch(QString::fromLatin1(text)); it.hasNext();)
        run_.written += it.next().captured(1).toLongLong();
}

QString VTranscoder::WhyCut(const QString& path, qint64 source_ms, qint64 written) const {
    const QFileInfo file(path);
    if (file.size() <= 0)
        return Tr("The converted file is empty.");
    // The file holds both streams plus its container, so it cannot be smaller than their sum. A
    // written of 0 disables the test.
    if (file.size() < written) {
        return Tr("The converted file is cut: %1 of %2 bytes were written, %3 bytes are free on its disk.")
            .arg(file.size())
            .arg(written)
            .arg(QStorageInfo(file.absolutePath()).bytesAvailable());
    }
    const ProbeResult probe = probe_(file.absoluteFilePath());
    if (probe.truncated)
        return Tr("The converted file is cut: it ends before its own headers say it does.");
    // For a 60 s source the allowance is 3 s: 57.0 s passes and 56.9 s fails. A source length of 0
    // means unknown and skips the test.
    if (source_ms > 0 && probe.duration_ms + qMax(kShortByMs, source_ms / kShortByPart) < source_ms) {
        return Tr("The converted video lasts %1 s, its source %2 s: the converter stopped early.")
            .arg(probe.duration_ms / 1000.0, 0, 'f', 1)
            .arg(source_ms / 1000.0, 0, 'f', 1);
    }
    return QString();
}

void VTranscoder::StopRow(Vl::VNode* area, int row) {
    if (!IsRunning() || run_.area != area || run_.row != row)
        return;
    // Set before the kill, so that RunEnded sees a stop rather than a failure. This call does not
    // wait; the file is removed when the process has ended.
    run_.stopping = true;
    area->SetAttribute(QStringLiteral("erroEnd"), 0, true);
    process_->KillGroup();
}

void VTranscoder::RowRemoved(Vl::VNode* area, int row) {
    // With row 3 running, losing row 1 makes it row 2, while losing row 5 changes nothing. Without
    // this, progress and results would be reported for the wrong item.
    if (IsRunning() && run_.area == area && row >= 0 && row < run_.row) {
        --run_.row;
        area->SetAttribute(QStringLiteral("transcodingValue"), run_.row, false);
    }
}

void VTranscoder::Stop() {
    if (node_)
        node_->SetAttribute(QStringLiteral("erroEnd"), 0, true);
    if (process_->state() == QProcess::NotRunning)
        return;
    run_.stopping = true;
    run_.row = -1;  // nothing follows
    process_->KillGroup();
    // Waiting delivers finished() within this call, so RunEnded has normally cleaned up before
    // Stop returns.
    process_->waitForFinished(kKillWaitMs);
}

void VTranscoder::ClearTranscodingMarks(Vl::VNode* screen) {
    if (!screen)
        return;
    for (Vl::VNode* program : screen->children())
        for (Vl::VNode* area : program->children())
            if (IsVideoArea(area))
                area->SetAttribute(QStringLiteral("transcoding"), 0, false);
}

void VTranscoder::RefreshReadiness() {
    Vl::VNode* screen = node_ ? node_->GetRelationNode(Vl::EN_Screen) : nullptr;
    if (!screen)
        return;
    for (Vl::VNode* program : screen->children())
        RefreshProgramReadiness(program);
}

void VTranscoder::RefreshProgramReadiness(Vl::VNode* program) {
    for (Vl::VNode* area : program->children()) {
        if (!IsVideoArea(area))
            continue;
        Vl::VList* list = Playlist(area);
        // An area without items keeps the mark it has.
        if (!list || list->items()->isEmpty())
            continue;
        bool ready = true;
        // Stops at the first missing file, as each check may have to probe a video.
        for (int i = 0; i < list->items()->size() && ready; ++i)
            ready = HasOutput(area, i);
        area->SetShadowAttribute(QStringLiteral("already"),
                                 ready ? QStringLiteral("1") : QStringLiteral("0"));
    }
}

void VTranscoder::BeginToSend(Vl::VNode* screen) {
    if (!screen)
        return;
    // Marks saved while a conversion ran mean nothing now.
    if (!IsRunning())
        ClearTranscodingMarks(screen);
    // Items given up before the last notice are tried again: the disk that
    // filled may have room now. Those given up since failed during this
    // send (the host notices again when nothing runs) and stay given up.
    for (auto it = given_up_in_.begin(); it != given_up_in_.end();) {
        // An item given up while sends_ is 1 survives the notice that raises it to 2 and is freed
        // by the one after that.
        if (it.value() < sends_) {
            failures_.remove(it.key());
            it = given_up_in_.erase(it);
        } else {
            ++it;
        }
    }
    ++sends_;
    // Ends at the first program with a missing file; the areas behind it keep their marks until a
    // later notice.
    for (Vl::VNode* program : screen->children())
        if (!PrepareProgramForSend(program))
            return;
}

bool VTranscoder::PrepareProgramForSend(Vl::VNode* program) {
    for (Vl::VNode* area : program->children()) {
        if (!IsVideoArea(area))
            continue;
        Vl::VList* list = Playlist(area);
        const int count = list ? list->items()->size() : 0;
        for (int i = 0; i < count; ++i) {
            if (HasOutput(area, i))
                continue;
            area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("0"));
            SetNode(area);
            emit BindRequested(area);
            // A slot of BindRequested may have started the conversion already.
            if (!IsRunning())
                RequestConversion();
            return false;
        }
        // Reached when no row lacks its file, which includes an area with an empty playlist.
        area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("1"));
    }
    return true;
}

}  // namespace Videozone
}  // namespace Vl
