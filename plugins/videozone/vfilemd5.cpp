#include "vfilemd5.h"

#include <QCryptographicHash>
#include <QFile>
#include <QSettings>

#include "vappconfig.h"

namespace Vl {
namespace Videozone {

namespace {
const char kUnreadable[] = "ero";
}

QString VFileMd5::DigestFile(const QString& path) {
    QFile file(path);
    if (!file.exists() || !file.open(QIODevice::ReadOnly))
        return QLatin1String(kUnreadable);
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[1024];
    for (;;) {
        const qint64 n = file.read(block, sizeof block);
        if (n < 0)
            return QLatin1String(kUnreadable);  // a part-read file has no digest
        if (n == 0)
            break;
        hash.addData(block, int(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

vvideomd5thread::vvideomd5thread(QObject* parent) : QThread(parent) {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::vvideomd5thread", __LINE__);
}

vvideomd5thread::~vvideomd5thread() { wait(); }

void vvideomd5thread::OnVideoMd5FileNameS(const QStringList& paths) {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::OnVideoMd5FileNameS", __LINE__);
    paths_ = paths;
}

void vvideomd5thread::run() {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::run", __LINE__);
    QSettings cache(Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"), QSettings::IniFormat);
    VFileMd5 md5;
    for (const QString& path : paths_) {
        QString result = md5.DigestFile(path);
        // One more try: a file still being copied in may open a moment later.
        if (result.size() < 5)
            result = md5.DigestFile(path);
        cache.setValue(QStringLiteral("VIDEOFILEMD5VALUE/") + path, result);
        cache.sync();
        emit ThreadEnd(path, result);
    }
    emit runend();
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::run", __LINE__);
}

}  // namespace Videozone
}  // namespace Vl
