// What this PC knows of the half-received programs its relay sends left on
// cards. A card resumes a cut send in the folder it received into, and
// lists the files it holds there by name alone; that folder starts as a
// copy of the program on show. So the files a card holds are taken for
// this program's only when a send of this very program (every file's name
// and content) was cut after the card had emptied that folder for it.
#pragma once

#include <QByteArray>
#include <QList>
#include <QPair>
#include <QSet>
#include <QString>

namespace VRelayCuts {

// The program a send carries: local path and name on the card of each
// file; videos (named after their content) count by name and size.
QByteArray Fingerprint(const QList<QPair<QString, QString>>& files, const QSet<QString>& videos);
// The card holds files of a cut send of the program with this fingerprint.
bool Holds(const QString& card, const QByteArray& fingerprint);
// From now on the card's folder holds only files of this program.
void Put(const QString& card, const QByteArray& fingerprint);
// Nothing of a cut send is left on the card.
void Clear(const QString& card);

}  // namespace VRelayCuts
