#include "vappconfig.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSettings>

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

QString VAppConfig::WorkDir() { return MadeDir(AppDir() + QStringLiteral("work/")); }

QString VAppConfig::SubPreviewDir() { return MadeDir(WorkDir() + QStringLiteral("subpreview/")); }

QString VAppConfig::ExcelImageDir() { return MadeDir(WorkDir() + QStringLiteral("excelimage/")); }

QString VAppConfig::OutputDir() { return MadeDir(AppDir() + QStringLiteral("outputpath/")); }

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

bool VAppConfig::AutoLogin() const { return s_setting->value(QStringLiteral("AutoLogin"), false).toBool(); }

bool VAppConfig::UsePasswd() const { return s_setting->value(QStringLiteral("UsePasswd"), true).toBool(); }

}  // namespace Vl
