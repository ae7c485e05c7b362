// A short test clip made by ffmpeg: a test picture with a sine tone.
#pragma once

#include <QProcess>
#include <QStandardPaths>
#include <QString>

namespace VideoTest {

// False when ffmpeg is missing or fails.
inline bool MakeClip(const QString& path, int seconds, const QString& size = QStringLiteral("640x360")) {
    // Looked up on PATH first, so a machine without ffmpeg gets false at once.
    const QString ffmpeg = QStandardPaths::findExecutable(QStringLiteral("ffmpeg"));
    if (ffmpeg.isEmpty())
        return false;
    QProcess make;
    // Picture and tone are two generated inputs, so no source file is needed. At 25 frames a
    // second, 4 seconds make 100 frames. An existing file at `path` is overwritten.
    make.start(ffmpeg, {"-v",
                        "error",
                        "-y",
                        "-f",
                        "lavfi",
                        "-i",
                        "testsrc=size=" + size + ":rate=25",
                        "-f",
                        "lavfi",
                        "-i",
                        "sine=frequency=440:sample_rate=44100",
                        "-t",
                        QString::number(seconds),
                        "-c:v",
                        "mpeg4",
                        "-q:v",
                        "4",
                        "-c:a",
                        "mp3",
                        "-shortest",
                        path});
    // Waits up to five minutes. A timeout, a crash or a non-zero exit code gives false, and a
    // partial file may then remain at `path`.
    return make.waitForFinished(300000) && make.exitStatus() == QProcess::NormalExit && make.exitCode() == 0;
}

}  // namespace VideoTest
