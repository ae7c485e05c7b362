#include "vofficeconverter.h"

#include <QDir>
#include <QFileInfo>
#include <QMutex>
#include <QProcess>
#include <QSettings>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QUrl>

#include "vappconfig.h"
#include "vbackgroundjob.h"

namespace Vl {

VOfficeConverter::VOfficeConverter(QString program, int timeout_ms)
    : program_(std::move(program)), timeout_ms_(timeout_ms) {}

QString VOfficeConverter::Program() {
    VAppConfig::instance();
    return VAppConfig::s_setting->value(QStringLiteral("OfficeProgram"), QStringLiteral("soffice"))
        .toString();
}

QString VOfficeConverter::Package() { return QStringLiteral("libreoffice-calc-nogui"); }

QString VOfficeConverter::Resolved() const {
    if (program_.isEmpty())
        return QString();
    if (program_.contains(QLatin1Char('/'))) {
        const QFileInfo info(program_);
        return info.isFile() && info.isExecutable() ? info.absoluteFilePath() : QString();
    }
    return QStandardPaths::findExecutable(program_);
}

QString VOfficeConverter::Result::Said() const {
    QStringList said;
    for (const QString& line : log.split(QLatin1Char('\n'), Qt::SkipEmptyParts))
        if (line.trimmed().startsWith(QLatin1String("Error")))
            said << line.trimmed();
    return said.join(QLatin1Char(' '));
}

VOfficeConverter::Result VOfficeConverter::Convert(const QString& source, const QString& filter,
                                                   const QString& out_dir,
                                                   const std::atomic_bool* cancel) const {
    Result result;
    const QString program = Resolved();
    if (program.isEmpty()) {
        result.status = Status::Missing;
        return result;
    }
    const QFileInfo src(source);
    if (!src.isFile())
        return result;
    // One private profile for the process: the suite builds it on first use,
    // which costs several seconds, so later runs reuse it.
    static QTemporaryDir profile;
    if (!profile.isValid())
        return result;
    QDir().mkpath(out_dir);

    const QString extension = filter.section(QLatin1Char(':'), 0, 0);
    const QString output =
        QDir(out_dir).absoluteFilePath(src.completeBaseName() + QLatin1Char('.') + extension);
    QFile::remove(output);  // a stale file must not pass for this run's output

    // One run at a time: runs share the profile, which the suite locks.
    static QMutex one_at_a_time;
    const QMutexLocker locked(&one_at_a_time);
    if (cancel && *cancel) {
        result.status = Status::Cancelled;
        return result;
    }
    VGroupProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.setProgram(program);
    process.setArguments(
        {QStringLiteral("--headless"), QStringLiteral("--norestore"),
         QStringLiteral("-env:UserInstallation=") + QUrl::fromLocalFile(profile.path()).toString(),
         QStringLiteral("--convert-to"), filter, QStringLiteral("--outdir"), QDir(out_dir).absolutePath(),
         src.absoluteFilePath()});
    process.start();
    if (!process.waitForStarted()) {
        result.status = Status::Missing;
        return result;
    }
    const VBackgroundJob::Wait wait = VBackgroundJob::WaitForProcess(&process, timeout_ms_, cancel);
    if (wait != VBackgroundJob::Wait::kFinished) {
        result.log = QString::fromLocal8Bit(process.readAll());
        QFile::remove(output);
        result.status = wait == VBackgroundJob::Wait::kCancelled ? Status::Cancelled : Status::TimedOut;
        return result;
    }
    result.log = QString::fromLocal8Bit(process.readAll());
    if (QFileInfo::exists(output)) {
        result.status = Status::Converted;
        result.output = output;
    } else if (result.log.contains(QLatin1String("could not be loaded"))) {
        result.status = Status::OpenFailed;
    } else if (result.log.contains(QLatin1String("no export filter"))) {
        // A file of random bytes is read as a text document, say, which no
        // spreadsheet filter writes.
        result.status = Status::WrongKind;
    } else if (process.exitStatus() == QProcess::CrashExit || process.exitCode() > 128) {
        // Ended by a signal (its launcher passes the signal on as 128 + N).
        // What it started went with its group when it ended.
        result.status = Status::Ended;
    } else {
        result.status = Status::NoOutput;
    }
    return result;
}

}  // namespace Vl
