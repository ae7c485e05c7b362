// All wire and file records shared by the card and the PC.
#pragma once

#include "vl/wire/bootlogo.h"
#include "vl/wire/device.h"
#include "vl/wire/dravo.h"
#include "vl/wire/fpgaimage.h"
#include "vl/wire/linkevent.h"
#include "vl/wire/modem.h"
#include "vl/wire/relay.h"
#include "vl/wire/screentest.h"
#include "vl/wire/search.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"
#include "vl/wire/settings.h"
#include "vl/wire/takeover.h"
#include "vl/wire/tick.h"
#include "vl/wire/transfer.h"
#include "vl/wire/upgrade.h"

// Tests and stand-ins, which check bytes at their offsets, see the raw
// accessors too; product code reads through the records above.
#if __has_include("vl/wire/bytes.h")
#include "vl/wire/bytes.h"
#endif
