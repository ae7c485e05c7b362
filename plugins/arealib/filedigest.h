// The MD5 of a file, read in blocks.
#pragma once

#include <QString>

#include <functional>

namespace Vl {
namespace Area {

// 32 lower-case hex digits; empty when the file is missing or cannot be
// read to its end, or when stop answers true between two blocks (a large
// file takes seconds, and whoever waits for it may be leaving).
QString FileMd5(const QString& path, const std::function<bool()>& stop = nullptr);

}  // namespace Area
}  // namespace Vl
