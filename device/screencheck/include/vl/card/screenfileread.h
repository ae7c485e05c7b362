// The screen file of a program folder read for play, with the verdict of
// CheckScreenFile on it: the player plays what the server let in.
#pragma once

#include "vl/card/screencheck.h"

#include <QString>

#include <memory>

namespace Vl {

class VNode;

namespace Card {

// The tree of folder's "config.qvx" (a full path); null unless it read
// whole. verdict, when given, gets the judgement.
std::unique_ptr<VNode> ReadScreenFile(const QString& folder, VScreenVerdict* verdict = nullptr);

}  // namespace Card
}  // namespace Vl
