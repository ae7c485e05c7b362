/*
 * Remembers, per card, the fingerprint of the program whose cut send left files there. Fingerprint
 * hashes the program's files with SHA-256, Put stores the result under the card's key, Holds
 * compares with it and Clear removes it. Each of these three opens the ini file anew, so nothing
 * is cached here.
 */
#include "relaycuts.h"

#include "vappconfig.h"

#include <QCryptographicHash>
#include <QFile>
#include <QFileInfo>
#include <QSettings>

#include <algorithm>

namespace VRelayCuts {

namespace {

// One entry per card id, in the work folder: a cut send is resumed by a
// later run of the editor or of vl-send too.
QString Store() { return Vl::VAppConfig::WorkDir() + QStringLiteral("relaycuts.ini"); }

// Hex keeps a slash in an id from splitting the settings key into groups: card "C1" is stored
// under cut/4331.
QString Key(const QString& card) {
    return QStringLiteral("cut/") + QString::fromLatin1(card.toLatin1().toHex());
}

}  // namespace

QByteArray Fingerprint(const QList<QPair<QString, QString>>& files, const QSet<QString>& videos) {
    QList<QPair<QString, QString>> sorted = files;
    // Sorted by name on the card, so the send order does not change the fingerprint.
    std::sort(sorted.begin(), sorted.end(),
              [](const QPair<QString, QString>& a, const QPair<QString, QString>& b) {
                  return a.second < b.second;
              });
    QCryptographicHash all(QCryptographicHash::Sha256);
    for (const auto& f : qAsConst(sorted)) {
        all.addData(f.second.toUtf8());
        // The zero byte ends the name; without it "a1" with size 2 and "a" with size 12 would hash
        // alike.
        all.addData("\0", 1);
        const QFileInfo info(f.first);
        all.addData(QByteArray::number(info.exists() ? info.size() : -1));
        all.addData("\0", 1);
        if (videos.contains(f.first))
            continue;
        QFile file(f.first);
        QCryptographicHash one(QCryptographicHash::Sha256);
        if (file.open(QIODevice::ReadOnly) && one.addData(&file))
            all.addData(one.result());
        else
            all.addData("unreadable");
    }
    return all.result().toHex();
}

bool Holds(const QString& card, const QByteArray& fingerprint) {
    QSettings store(Store(), QSettings::IniFormat);
    // A card without an entry reads as an empty value, which an empty fingerprint would match.
    return !fingerprint.isEmpty() && store.value(Key(card)).toByteArray() == fingerprint;
}

void Put(const QString& card, const QByteArray& fingerprint) {
    QSettings store(Store(), QSettings::IniFormat);
    store.setValue(Key(card), fingerprint);
    store.sync();
}

void Clear(const QString& card) {
    QSettings store(Store(), QSettings::IniFormat);
    if (!store.contains(Key(card)))
        return;
    store.remove(Key(card));
    store.sync();
}

}  // namespace VRelayCuts
