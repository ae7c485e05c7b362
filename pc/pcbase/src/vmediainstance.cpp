#include "vmediainstance.h"

#include <QSettings>

#include <vlc/vlc.h>

#include <atomic>
#include <vector>

#include "vappconfig.h"

namespace Vl {
namespace VNodeProgram {

namespace {
std::atomic_bool g_started{false};
}

bool MediaInstanceStarted() { return g_started; }

libvlc_instance_t* MediaInstance() {
    // One instance serves every preview: a new one per selection would load
    // all of libvlc's modules again each time.
    static libvlc_instance_t* instance = [] {
        g_started = true;
        QString output = qEnvironmentVariable("VL_AUDIO_OUTPUT");
        if (output.isEmpty()) {
            Vl::VAppConfig::instance();
            output = Vl::VAppConfig::s_setting->value(QStringLiteral("AudioOutput")).toString();
        }
        const QByteArray aout = "--aout=" + output.toUtf8();
        std::vector<const char*> args{"-I", "dummy", "--no-video-title-show", "--no-video", "--quiet"};
        if (!output.isEmpty())
            args.push_back(aout.constData());
        return libvlc_new(int(args.size()), args.data());
    }();
    return instance;
}

}  // namespace VNodeProgram
}  // namespace Vl
