#include "vappconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

#include <errno.h>
#include <string.h>
#include <unistd.h>

#include "vl/file/vwholefile.h"

namespace Vl {

QSettings* VAppConfig::s_setting = nullptr;

namespace {

QString WithSlash(const QString& path) {
    QString clean = QDir::cleanPath(path);
    if (!clean.endsWith(QLatin1Char('/')))
        clean += QLatin1Char('/');
    return clean;
}

QString MadeDir(const QString& path) {
    QDir().mkpath(path);
    return path;
}

// The editor's folders as paths; the accessors make them.
QString WorkPath() { return VAppConfig::AppDir() + QStringLiteral("work/"); }
QString SubPreviewPath() { return WorkPath() + QStringLiteral("subpreview/"); }
QString ExcelImagePath() { return WorkPath() + QStringLiteral("excelimage/"); }
QString OutputPath() { return VAppConfig::AppDir() + QStringLiteral("outputpath/"); }

QString SettingsFile() {
    const QString file = qEnvironmentVariable("VL_SETTINGS_FILE");
    return file.isEmpty() ? VAppConfig::AppDir() + QStringLiteral("setting.ini") : file;
}

}  // namespace

VAppConfig::VAppConfig() { s_setting = new QSettings(SettingsFile(), QSettings::IniFormat); }

VAppConfig::~VAppConfig() {
    delete s_setting;
    s_setting = nullptr;
}

VAppConfig* VAppConfig::instance() {
    static VAppConfig config;
    return &config;
}

QString VAppConfig::AppDir() {
    const QString overridden = qEnvironmentVariable("VL_APP_DIR");
    if (!overridden.isEmpty())
        return WithSlash(overridden);
    if (QCoreApplication::instance())
        return WithSlash(QCoreApplication::applicationDirPath());
    return WithSlash(QDir::currentPath());
}

QString VAppConfig::WorkDir() { return MadeDir(WorkPath()); }

QString VAppConfig::SubPreviewDir() { return MadeDir(SubPreviewPath()); }

QString VAppConfig::ExcelImageDir() { return MadeDir(ExcelImagePath()); }

QString VAppConfig::OutputDir() { return MadeDir(OutputPath()); }

QStringList VAppConfig::EditorFolders() {
    return {AppDir(), WorkPath(), SubPreviewPath(), ExcelImagePath(), OutputPath()};
}

bool VAppConfig::KeepWriteRecord(QString* fault) {
    QString reason;
    const QString folder = AppDir() + QStringLiteral("writing/");
    if (VWholeFile::KeepRecordIn(folder, &reason))
        return true;
    if (fault)
        *fault = QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), reason);
    return false;
}

QString VAppConfig::GetUniqueName(const QString& dir, const QString& name, int n) {
    // Only the file name counts: the result always lies in `dir`.
    const QFileInfo info(QFileInfo(name).fileName());
    QString base = info.completeBaseName();
    const QString suffix = info.suffix();
    if (base.isEmpty() && suffix.isEmpty())
        base = QStringLiteral("file");
    const QString ext = suffix.isEmpty() ? QString() : QLatin1Char('.') + suffix;
    const QDir folder(dir);
    if (n <= 0) {
        const QString plain = folder.filePath(base + ext);
        if (!QFileInfo::exists(plain))
            return plain;
        n = 1;
    }
    for (int k = n;; ++k) {
        const QString candidate = folder.filePath(QStringLiteral("%1_%2%3").arg(base).arg(k).arg(ext));
        if (!QFileInfo::exists(candidate) && !QFileInfo(candidate).isSymLink())
            return candidate;
    }
}

QString VAppConfig::Version() {
    const QString version = QCoreApplication::applicationVersion();
    return version.isEmpty() ? QStringLiteral("1.0.0.0") : version;
}

void VAppConfig::ResetSetting() {
    instance();
    s_setting->clear();
    s_setting->sync();
}

namespace {

// Why nothing can be written in folder (made when missing), by writing a
// small file there and removing it again; empty when it can.
QString FolderWriteFault(const QString& folder) {
    QString reason;
    if (!MakeFolders(folder, nullptr, &reason))
        return reason;
    if (!VWholeFile::Probe(QDir(folder).filePath(QStringLiteral(".vl-write-probe")), 512, &reason))
        return reason;
    return QString();
}

// Why file cannot be replaced by as many bytes as it holds now and some:
// the settings store says only that it failed.
QString FileWriteFault(const QString& file) {
    const QFileInfo info(file);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    if (info.exists() && ::access(name.constData(), W_OK) != 0)
        return QString::fromLocal8Bit(strerror(errno));
    QString reason;
    if (!VWholeFile::Probe(info.absoluteFilePath() + QStringLiteral(".probe"),
                           qMin<qint64>(info.size(), 1 << 20) + 4096, &reason))
        return reason;
    return QString();
}

bool SameValue(const QVariant& a, const QVariant& b) {
    // Read back from the file, a value is text until asked for a type.
    if (a.type() == QVariant::StringList || b.type() == QVariant::StringList)
        return a.toStringList() == b.toStringList();
    if (a.type() == QVariant::ByteArray || b.type() == QVariant::ByteArray)
        return a.toByteArray() == b.toByteArray();
    return a.toString() == b.toString();
}

}  // namespace

bool VAppConfig::StoreSettings(QString* reason) {
    instance();
    s_setting->sync();
    // The store keeps its first error for good, and every store of one file
    // shares what is not yet written: the file is read apart, through a
    // name of its own, to see whether this write went in.
    bool same = false;
    QFile file(s_setting->fileName());
    if (file.open(QIODevice::ReadOnly)) {
        QSettings stored(QStringLiteral("/proc/self/fd/%1").arg(file.handle()), s_setting->format());
        const QStringList keys = s_setting->allKeys();
        same = stored.status() == QSettings::NoError && stored.allKeys().size() == keys.size();
        for (const QString& key : keys)
            same = same && stored.contains(key) && SameValue(stored.value(key), s_setting->value(key));
    } else {
        same = !file.exists() && s_setting->allKeys().isEmpty();
    }
    if (same)
        return true;
    if (reason) {
        *reason = FileWriteFault(s_setting->fileName());
        if (reason->isEmpty())
            *reason = QStringLiteral("the settings file could not be written");
    }
    return false;
}

QStringList VAppConfig::FolderFaults() {
    QStringList faults;
    QStringList checked, failed;
    // Outermost first: a folder that fails stands for those in it.
    QStringList folders = EditorFolders();
    folders.insert(1, QFileInfo(SettingsFile()).absolutePath() + QLatin1Char('/'));
    for (const QString& folder : qAsConst(folders)) {
        bool covered = false;
        for (const QString& outer : qAsConst(failed))
            covered = covered || folder.startsWith(outer);
        if (covered || checked.contains(folder))
            continue;
        checked << folder;
        const QString fault = FolderWriteFault(folder);
        if (fault.isEmpty())
            continue;
        failed << folder;
        faults << QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(folder), fault);
    }
    return faults;
}

bool VAppConfig::AutoLogin() const { return s_setting->value(QStringLiteral("AutoLogin"), false).toBool(); }

bool VAppConfig::UsePasswd() const { return s_setting->value(QStringLiteral("UsePasswd"), true).toBool(); }

}  // namespace Vl
