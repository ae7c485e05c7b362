#include "filedigest.h"

#include <QCryptographicHash>
#include <QFile>

namespace Vl {
namespace Area {

QString FileMd5(const QString& path, const std::function<bool()>& stop) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return QString();
    QCryptographicHash hash(QCryptographicHash::Md5);
    char block[64 * 1024];
    for (;;) {
        if (stop && stop())
            return QString();
        const qint64 n = file.read(block, sizeof block);
        if (n < 0)
            return QString();  // a part-read file has no digest
        if (n == 0)
            break;
        hash.addData(block, int(n));
    }
    return QString::fromLatin1(hash.result().toHex());
}

}  // namespace Area
}  // namespace Vl
