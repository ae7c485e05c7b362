// Whether a picture of a picture area reaches the card whole, told to the
// user by the panel and by the warning before a send.
#pragma once

#include <QString>

namespace Vl {
namespace VNodePhoto {

// Empty when the card gets the picture at path whole; else what becomes of
// it, naming the file as name (its path when empty): missing, no picture,
// or damaged as its decoder says (a JPEG cut off decodes without a word,
// grey where the bytes are missing, so its end is looked for). GIFs go to
// the card as they are and are not decoded here.
QString PictureProblem(const QString& path, const QString& name = QString());

}  // namespace VNodePhoto
}  // namespace Vl
