// MD5 identity of video files: the digest names a video's converted file.
#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <QThread>

#include <functional>

namespace Vl {
namespace Videozone {

class VFileMd5 {
public:
    // 32 lower-case hex digits, or "ero" when the file is missing or cannot
    // be read to its end, or when stop answers true mid-way. The file is
    // read in blocks, never whole.
    QString DigestFile(const QString& path, const std::function<bool()>& stop = nullptr);
};

// Digests a batch of files in its own thread, one after the other, and
// caches each result in the output folder's "Config.ini". Asked to stop
// (requestInterruption, or its destruction), it leaves the file it reads
// at once and reports and caches nothing more: a digest cut short is none.
class vvideomd5thread : public QThread {
    Q_OBJECT

public:
    explicit vvideomd5thread(QObject* parent = nullptr);
    ~vvideomd5thread() override;

    // Set before start(); not changed while the thread runs.
    void OnVideoMd5FileNameS(const QStringList& paths);

signals:
    // One per path in order, after the result is cached.
    void ThreadEnd(const QString& filepath, const QString& fileMd5str);
    // After the last path.
    void runend();

protected:
    void run() override;

private:
    QStringList paths_;
};

}  // namespace Videozone
}  // namespace Vl
