/*
 * Turns a list of paths into digests on a worker thread: the paths are handed over, the thread is
 * started, and each path answers with ThreadEnd, followed by one runend after the last. A result
 * reaches the ini file before its signal goes out. A requested stop ends the run without runend.
 */
#include "vfilemd5.h"

#include <QFile>
#include <QSettings>

#include "filedigest.h"
#include "vappconfig.h"

namespace Vl {
namespace Videozone {

namespace {
const char kUnreadable[] = "ero";
}

QString VFileMd5::DigestFile(const QString& path, const std::function<bool()>& stop) {
    const QString digest = Vl::Area::FileMd5(path, stop);
    return digest.isEmpty() ? QLatin1String(kUnreadable) : digest;
}

vvideomd5thread::vvideomd5thread(QObject* parent) : QThread(parent) {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::vvideomd5thread", __LINE__);
}

vvideomd5thread::~vvideomd5thread() {
    // The request has to come before wait(), which blocks until run() returns and would otherwise
    // sit through the rest of the batch.
    requestInterruption();
    wait();
}

void vvideomd5thread::OnVideoMd5FileNameS(const QStringList& paths) {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::OnVideoMd5FileNameS", __LINE__);
    paths_ = paths;
}

void vvideomd5thread::run() {
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::run", __LINE__);
    QSettings cache(Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"), QSettings::IniFormat);
    VFileMd5 md5;
    const auto stop = [this] { return isInterruptionRequested(); };
    for (const QString& path : paths_) {
        QString result = md5.DigestFile(path, stop);
        // One more try: a file still being copied in may open a moment later.
        if (result.size() < 5 && !stop())
            result = md5.DigestFile(path, stop);
        // Tested after the digest, because a read cut short also returns the error text, which
        // would then be cached as if the file were unreadable.
        if (stop())
            return;
        cache.setValue(QStringLiteral("VIDEOFILEMD5VALUE/") + path, result);
        cache.sync();
        emit ThreadEnd(path, result);
    }
    emit runend();
    qDebug("\r\nEnter[%s:%s:%d]", "vvideomd5thread", "vvideomd5thread::run", __LINE__);
}

}  // namespace Videozone
}  // namespace Vl
