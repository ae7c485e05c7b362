#pragma once

#include "pcbase_global.h"

struct libvlc_instance_t;

namespace Vl {
namespace VNodeProgram {

// The process's one libvlc instance, made on first use and kept; every
// plug-in that plays media shares it. Its audio output is the setting
// "AudioOutput" of the settings store, or VL_AUDIO_OUTPUT in the
// environment (tests use the silent "adummy"); empty means libvlc's own
// choice. Video is off by default: a player that shows pictures asks for it
// with the media option ":video". Null when libvlc cannot start.
VL_PCBASE_EXPORT libvlc_instance_t* MediaInstance();
// True once MediaInstance was first called: starting libvlc takes a second,
// so only what plays media asks for it.
VL_PCBASE_EXPORT bool MediaInstanceStarted();

}  // namespace VNodeProgram
}  // namespace Vl
