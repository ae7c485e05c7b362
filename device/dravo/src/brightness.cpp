/*
 * Moves percents between the brightness file, the schedule and the control server. LoadFile, the
 * table check, the sensor reading and Step all end in SetCustomBright, which does the sending.
 * schedule_ decides the percent from the clock's local time and zone, and its mode is the file's
 * only once LoadFile has read one. brightness_ is the level that Step starts from and SaveBright
 * writes.
 */
#include "brightness.h"

#include "cardfile.h"
#include "screenclock.h"
#include "serverlink.h"
#include "tips.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vxmldataaccess.h"

#include "vl/card/staging.h"
#include "vl/wire/dravo.h"

#include <QDebug>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <optional>

namespace Vl {

// The four pointers are kept but not owned, and are used without a null check, so they must
// outlive this object.
VBrightness::VBrightness(VScreenClock* clock, VServerSender* server, VTips* tips, VAppConfig* config,
                         std::function<quint32()> luminance, QObject* parent)
    : QObject(parent),
      clock_(clock),
      server_(server),
      tips_(tips),
      config_(config),
      luminance_(std::move(luminance)) {}

// With the link down nothing changes here, not even brightness_. Step sets brightness_ beforehand,
// so its new level is saved with or without a link.
void VBrightness::SetCustomBright(int percent) {
    if (!server_->Connected())
        return;
    brightness_ = percent;
    qDebug("SetCustomBright = [%d]", percent);
    server_->Send(Wire::EN_Luminance, uint32_t(percent), "SetScreenInfo send");
}

void VBrightness::LoadFile() {
    const QString path = config_->BrightFile();
    if (!QFileInfo::exists(path)) {
        qDebug("LoadBrightFile not exsit!");
        // schedule_ is not touched on this path: it keeps the mode and table it had.
        SetCustomBright(100);
        return;
    }
    const std::unique_ptr<VNode> file = ReadBrightFile(path);
    // Load is called for a null file too, to forget the current entry; mode and table then stay as
    // they were.
    const std::optional<int> percent = schedule_.Load(file.get(), clock_->time_zone(), clock_->LocalTime());
    if (!file)
        return;
    // Empty in the light sensor's mode, where the first percent comes from ReadBrightFromSensor.
    if (percent)
        SetCustomBright(*percent);
    KeepStickBrightFile();
}

// Playing offline from a stick keeps its brightness file in flash too. The
// copy replaces the old file in one step, so a pulled stick or a power cut
// leaves one file or the other, never none.
void VBrightness::KeepStickBrightFile() {
    const QString stick = CardFile(QStringLiteral("/home/root/usb_dev/vorel/luminance_file"));
    if (!CardFileExists(QStringLiteral("/home/root/usb_dev/vorel/tips/OfflinePlay.flag")) ||
        !QFileInfo::exists(stick))
        return;
    const QString flash = CardFile(QStringLiteral("/home/root/dravo_data/luminance_file"));
    if (!Card::CopyFileReplacing(stick.toStdString(), flash.toStdString()))
        qDebug() << "copy file" << stick << "to " << flash << std::strerror(errno);
}

void VBrightness::CheckCustomBright(bool force) {
    // An unforced check gives a percent only in the pass where a switching time fires, so the
    // calls in between send nothing.
    if (const std::optional<int> percent = schedule_.Check(clock_->LocalTime(), force))
        SetCustomBright(*percent);
}

// Sends at each call, even when the percent has not changed.
void VBrightness::ReadBrightFromSensor() { SetCustomBright(VBrightSchedule::FromSensor(luminance_())); }

// The light sensor's mode has no level of its own to step.
void VBrightness::Step(bool up) {
    if (schedule_.mode() == VBrightSchedule::kAutomatic) {
        tips_->Show(program_not_exist, true);
        return;
    }
    if (!up)
        qDebug("begin DecBright brightness_ = [%d]", brightness_);
    brightness_ = up ? VBrightSchedule::StepUp(brightness_) : VBrightSchedule::StepDown(brightness_);
    // SaveBright writes brightness_, so the new level has to be set before it.
    SaveBright();
    SetCustomBright(brightness_);
    const int i = VBrightSchedule::LevelIndex(brightness_);
    if (!up)
        qDebug("affter DecBright brightness_ = [%d], index = [%d]", brightness_, i);
    // Level 50 has index 2. A step up from 0 gives 10 and index -2, hence the lower bound. Only
    // the big list's size is tested, so the small list must be at least as long.
    if (i >= 0 && i < bright_pixmap_big_list.size())
        tips_->Show(bright_pixmap_big_list[i], bright_pixmap_small[i], true);
}

// The brightness file's node; null when it cannot be read or broke off.
std::unique_ptr<VNode> VBrightness::ReadBrightFile(const QString& path) {
    VXmlDataAccess reader;
    std::unique_ptr<VNode> file(reader.Read(path, nullptr));
    qDebug() << "BrightFile = " << path;
    if (file && !reader.ReadComplete())
        file.reset();
    return file;
}

// Reads the file afresh so that the settings Store leaves alone are written back with it. A file
// that cannot be read is replaced by a new one holding only the default mode and this percent.
void VBrightness::SaveBright() {
    const QString path = config_->BrightFile();
    std::unique_ptr<VNode> file = ReadBrightFile(path);
    if (file) {
        qDebug() << "bs_setting" << file->GetAttribute(QStringLiteral("bs_setting"));
        schedule_.Store(file.get(), brightness_, clock_->time_zone());
    } else {
        file.reset(VBrightSchedule::NewFile(brightness_));
    }
    VXmlDataAccess().Write(file.get(), path);
}

}  // namespace Vl
