// The MD5 of a file, read in blocks.
#pragma once

#include <QString>

namespace Vl {
namespace Area {

// 32 lower-case hex digits; empty when the file is missing or cannot be
// read to its end.
QString FileMd5(const QString& path);

}  // namespace Area
}  // namespace Vl
