/*
 * Computes a file's MD5 by feeding it to Qt's hash in pieces of at most 1024 bytes, so memory use
 * does not grow with the file. The text is built inside the object, so the returned pointer must
 * not outlive it.
 */
#include "vmd5.h"

#include <QCryptographicHash>
#include <QDebug>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

VMD5::VMD5() {
    std::memset(digest_, 0, sizeof digest_);
    text_[0] = '\0';
}

const char* VMD5::digestFile(const char* path) {
    text_[0] = '\0';
    const int fd = ::open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        // printf and fflush may change errno, so it is kept here and put back for perror to name
        // the real cause.
        const int err = errno;
        std::printf("[%s] can't be opened\n", path);
        std::fflush(stdout);
        errno = err;
        std::perror("open error");
        if (err == ENOENT)
            qDebug("not exists file = [%s]", path);
        return nullptr;
    }

    QCryptographicHash md5(QCryptographicHash::Md5);
    char chunk[1024];
    for (;;) {
        const ssize_t n = ::read(fd, chunk, sizeof chunk);
        if (n == 0)
            break;
        if (n < 0) {
            if (errno == EINTR)
                continue;
            // Only the end of the file ends the digest; anything else is a
            // failure, not the digest of what was read so far.
            std::perror("read error");
            ::close(fd);
            return nullptr;
        }
        md5.addData(chunk, int(n));
    }
    ::close(fd);

    const QByteArray result = md5.result();
    std::memcpy(digest_, result.constData(), sizeof digest_);
    // Each round writes two digits and a terminator that the next round overwrites: byte 1 fills
    // text_[2] and text_[3], and the last terminator lands in text_[32].
    for (int i = 0; i < 16; ++i)
        std::snprintf(text_ + 2 * i, 3, "%02x", digest_[i]);
    return text_;
}
