// The pictures a card's player answers remote keys with, and its loading
// animation, drawn here (shapes only, no fonts), so a simulated card needs
// no image files from anywhere.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QList>
#include <QString>

namespace Vl {
namespace Card {

// Writes every tip picture the player names into dir ("<root>/home/root/dravo/image").
bool WriteTipPictures(const QString& dir, QString* error = nullptr);
// Writes the loading animation as an endless GIF to path.
bool WriteLoadingAnimation(const QString& path, QString* error = nullptr);

// An animated GIF of frames of one size (at most 256 colours over all of
// them), each shown for delay_cs hundredths of a second, looping for ever.
// Qt reads GIF but does not write it. Empty when the frames do not fit.
QByteArray EncodeGif(const QList<QImage>& frames, int delay_cs);

}  // namespace Card
}  // namespace Vl
