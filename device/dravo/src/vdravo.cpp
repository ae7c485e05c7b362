#include "vdravo.h"

#include "cardfile.h"
#include "fbmirror.h"
#include "fpgawatch.h"
#include "heartbeat.h"
#include "sensorinterface.h"
#include "serverlink.h"
#include "vmonitorusb.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"
#include "vxmldataaccess.h"
#include "tick.h"

#include "vl/card/cardroot.h"
#include "vl/card/staging.h"
#include "vl/card/commandrunner.h"
#include "vl/card/fpgaloader.h"
#include "vl/card/framebuffer.h"
#include "vl/card/framesink.h"
#include "vl/card/log.h"
#include "vl/card/mutedevice.h"
#include "vl/card/usbstick.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/bootlogo.h"
#include "vl/wire/dravo.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QThread>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <memory>
#include <optional>
#include <fcntl.h>
#include <unistd.h>

namespace Vl {

using Card::kNormalPlay;
using Card::VTestcard;

namespace {

const QString kImageDir = QStringLiteral("/home/root/dravo/image/");

TipPair Tip(const char* big, const char* small) {
    return TipPair(kImageDir + QLatin1String(big), kImageDir + QLatin1String(small));
}

QStringList Pictures(const char* pattern, int first, int last) {
    QStringList list;
    for (int i = first; i <= last; ++i)
        list << kImageDir + QString::asprintf(pattern, i);
    return list;
}

constexpr int kSecondMs = 1000;

int RunCommand(const Card::Argv& argv) { return Card::VCommandRunner::instance().Run(argv); }

}  // namespace

const TipPair program_not_exist = Tip("invalid.png", "invalid_small.png");
const TipPair play_pixmap = Tip("play.png", "play_small.png");
const TipPair pause_pixmap = Tip("suspend.png", "suspend_small.png");
const TipPair play_normal_mode_pixmap = Tip("normal.png", "normal_small.png");
const TipPair play_loop_mode_pixmap = Tip("loop.png", "loop_small.png");
const QStringList mute_pixmap_big = {kImageDir + "nomute.png", kImageDir + "mute.png"};
const QStringList mute_pixmap_small = {kImageDir + "nomute_small.png", kImageDir + "mute_small.png"};
const QStringList bright_pixmap_big_list = Pictures("lumi%d.png", 1, 8);
const QStringList bright_pixmap_small = Pictures("lumi%d_small.png", 1, 8);
const QStringList num_pixmap_big = Pictures("%d.png", 0, 9);
const QStringList num_pixmap_small = Pictures("%d_small.png", 0, 9);
const QSize big_num_size(16, 32);
const QSize small_num_size(8, 16);

VDravo::VDravo(VDravoPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()), platform_(std::move(platform)), clock_(platform_.clock) {
    hide_remote_tips_ = CardFileExists(QStringLiteral("/home/root/dravo_data/hide_remote_tips"));
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);

    tip_timer_ = clock_->NewTimer(this);
    tip_timer_->SetSingleShot(true);
    connect(tip_timer_, &VClockTimer::Timeout, this, &VDravo::HideRemoteTips);
    tip_big_timer_ = clock_->NewTimer(this);
    tip_big_timer_->SetSingleShot(true);
    connect(tip_big_timer_, &VClockTimer::Timeout, this, &VDravo::HideBigTip);

    setWindowFlags(Qt::FramelessWindowHint);

    VPluginManager::instance();
    connect(VTestcard::instance(), &VTestcard::start, this, &VDravo::StartPanelprobe);
    connect(VTestcard::instance(), &VTestcard::exit, this, &VDravo::ExitPanelprobe);

    if (platform_.mute->Open() < 0)
        std::perror("open /dev/omap_mute");

    setStyleSheet(QStringLiteral("background: transparent; border:0px"));
    setAttribute(Qt::WA_TranslucentBackground);

    heartbeat_ = new VHeartbeat(QByteArrayLiteral("dravo"), clock_, this);
    tick_timer_ = clock_->NewTimer(this);
    connect(tick_timer_, &VClockTimer::Timeout, this, &VDravo::WindowTick);
    tick_timer_->Start(kSecondMs);
    msg_box_timer_ = clock_->NewTimer(this);
    connect(msg_box_timer_, &VClockTimer::Timeout, this, [this] {
        UpdataMsgBoxPos();
        WindowTick();
    });

    msg_label_ = new QLabel;
    msg_label_->setWindowFlags(Qt::FramelessWindowHint);
    msg_label_->setWordWrap(true);
    QFont font = msg_label_->font();
    font.setPixelSize(12);
    msg_label_->setFont(font);
    msg_label_->setAlignment(Qt::AlignCenter);
    QPalette palette = msg_label_->palette();
    palette.setColor(QPalette::All, QPalette::Window, QColor(0, 0, 0, 255));
    palette.setColor(QPalette::All, QPalette::WindowText, QColor(255, 255, 255, 255));
    msg_label_->setPalette(palette);
    msg_label_->setAutoFillBackground(true);
    msg_label_->hide();

    msg_background_ = new QWidget;
    QPalette back = msg_background_->palette();
    back.setColor(QPalette::Window, QColor(0, 0, 0, 255));
    msg_background_->setPalette(back);
    msg_background_->setWindowFlags(Qt::FramelessWindowHint);
    msg_background_->hide();

    loading_movie_.setFileName(CardFile(QStringLiteral("/home/root/dravo/loading.gif")));

    connect(SensorInterface::GetInstance(), &SensorInterface::RecvKeyPress, this, &VDravo::ProsRemoteKey);

    server_ = new VServerLink(this);
    connect(server_, &VServerLink::MessageReceived, this, &VDravo::HandleServerMessage);
    server_->ConnectToServer();

    switch_timer_ = clock_->NewTimer(this);
    connect(switch_timer_, &VClockTimer::Timeout, this, &VDravo::ChechSwitch);
    switch_timer_->Start(kSecondMs);

    // Program lengths run on the window's clock too.
    VPlay::instance()->SetClock(clock_);
    connect(VPlay::instance(), &VPlay::PlayNext, this, &VDravo::PlayNext);
    QMetaObject::invokeMethod(this, &VDravo::Init, Qt::QueuedConnection);

    fpga_watch_ = new VFpgaWatch(std::move(platform_.fpga_loader), clock_, this);
    connect(fpga_watch_, &VFpgaWatch::Reloaded, this, &VDravo::LoadBrightFile);

    if (platform_.frame_sink->TakesCopies()) {
        fb_mirror_ = new VFbMirror(this, platform_.frame_sink.get());
        MirrorTopLevels();
    }

    VMonitorUsb::instance()->UseStick(std::move(platform_.usb_stick));
    VMonitorUsb::instance()->AnalyzePartitions();
    Load();
    qDebug() << "GUI thread ID = " << QThread::currentThread();
}

VDravo::~VDravo() {
    VL_ENTER();
    // The play controller outlives the window; it must not keep a clock that may go with it.
    VPlay::instance()->SetClock(nullptr);
    // The mirror reads the sink that goes with platform_.
    delete fb_mirror_;
    delete tip_big_;
    delete tip_small_;
    for (QWidget* w : area_widgets_)
        delete w;
    area_widgets_.clear();
    delete screen_node_;
    delete msg_label_;
    delete msg_background_;
}

QDateTime VDravo::Now() const { return clock_->Now(); }

int VDravo::server_sock() const { return server_->socket(); }

void VDravo::Init() {
    VTick::instance();
    VMonitorUsb* usb = VMonitorUsb::instance();
    connect(usb, &VMonitorUsb::UsbPullOut, this, &VDravo::UsbPullOut);
    connect(usb, &VMonitorUsb::NewUsbInsert, this, &VDravo::Load);
    connect(
        usb, &VMonitorUsb::BeginCopy, this,
        [this] {
            BeginCopy();
            VMonitorUsb::instance()->CopyMayStart();
        },
        Qt::QueuedConnection);
    connect(usb, &VMonitorUsb::FinishCopy, this, [this] {
        // A copy that put the new program in place sent its tip first: the
        // tip's last pass ends the message box and loads. A failed copy, or
        // a tip whose picture is missing, leaves only the loading screen.
        if (UsbTipScrolling())
            return;
        EndMessageBox();
        Load();
    });
    connect(usb, &VMonitorUsb::USBTips, this, &VDravo::ShowUSBTips);
    connect(usb, &VMonitorUsb::UsbDevStateChang, this, &VDravo::UsbDevStateChang);
}

// The window's own second: the server link comes back first, and what
// follows waits until it has.
void VDravo::WindowTick() {
    if (!server_->Connected())
        return;
    if (bright_.mode() == VBrightSchedule::kAutomatic)
        ReadBrightFromSensor();
    if (num_key_time_.isValid() && num_key_time_.msecsTo(Now().time()) > 2999) {
        bool ok = false;
        const uint n = num_key_.toUInt(&ok);
        if (ok && n >= 1) {
            ForcePlay(int(n) - 1);
            num_key_.clear();
            num_key_time_ = QTime();
        }
    }
}

// ---------------------------------------------------------------------------
// Screen file and program rotation

void VDravo::DropScreen() {
    // The widgets StopPlay handed to deferred deletion still point into the
    // old tree: let the tree go after them.
    if (screen_node_)
        screen_node_->deleteLater();
    screen_node_ = nullptr;
    current_program_ = nullptr;
}

void VDravo::Load() {
    VL_ENTER();
    num_key_.clear();
    num_key_time_ = QTime();
    VTestcard::instance()->SetEnterType(kNormalPlay);
    manual_play_ = false;
    loop_mode_ = 0;
    switch_timer_->Stop();
    StopPlay(true);
    HideRemoteTips();
    DropScreen();

    const QString path = CardFile(VAppConfig::instance()->FactoryDir() + QStringLiteral("/config.qvx"));
    VXmlDataAccess reader;
    VNode* tree = reader.Read(path, nullptr);
    qDebug("QVX_FILE = [%s]", path.toUtf8().constData());
    if (tree && !reader.ReadComplete()) {
        // A cut-off or damaged file would play half a screen.
        qDebug("screen file damaged: %s", reader.ErrorString().toUtf8().constData());
        delete tree;
        tree = nullptr;
    }
    screen_node_ = tree;
    if (!screen_node_) {
        qDebug("!!!!!root_node_ = NULL!!!!!!");
        return;
    }
    if (!IsSameDev())
        return;

    const int width = screen_node_->GetAttributeToInt(QStringLiteral("width"));
    const int height = screen_node_->GetAttributeToInt(QStringLiteral("height"));
    setFixedSize(width, height);
    qDebug("screen::width = [%d], height = [%d]", width, height);
    qDebug("count = [%d]", int(screen_node_->children().size()));

    // Boot logo.
    const QString logo = CardFile(VAppConfig::instance()->FactoryDir() + QStringLiteral("/disp.bin"));
    const QString boot_logo = CardFile(QStringLiteral("/boot/disp.bin"));
    const bool from_stick = VAppConfig::instance()->PlayUSBFile();
    if (QFileInfo::exists(logo)) {
        RunCommand({"cp", "-rf", logo.toStdString(), boot_logo.toStdString()});
        if (!from_stick)
            QFile::remove(logo);
    } else if (!from_stick) {
        QFile file(boot_logo);
        if (file.open(QIODevice::ReadOnly)) {
            const QByteArray head = file.read(int(Wire::kBootLogoHeaderLength));
            file.close();
            Wire::BootLogoHeader h;
            if (Wire::DecodeBootLogoHeader(reinterpret_cast<const uint8_t*>(head.constData()),
                                           size_t(head.size()), &h)) {
                std::printf("boot_logo:w = [%d], h = [%d]\n", int(h.width), int(h.height));
                if (h.width != width || h.height != height)
                    QFile::remove(boot_logo);
            }
        }
    }

    time_zone_ = screen_node_->GetAttributeToInt(QStringLiteral("TimeZone"));
    need_to_play_screen_ = VProgramSchedule::LoadTimeSwitch(*screen_node_, time_zone_, time_switch_);
    switch_index_ = 0;

    UpdateSettingFile();
    if (server_->Connected()) {
        const uint32_t size = uint32_t(this->width() & 0xffff) | (uint32_t(this->height() & 0xffff) << 16);
        server_->Send(Wire::EN_ScreenSize, size, "SetScreenInfo send");
    }
    LoadBrightFile();

    program_index_ = -1;
    if (need_to_play_screen_) {
        power_on_ = true;
        PlayNext();
    } else {
        power_on_ = false;
    }
    switch_timer_->Start(kSecondMs);
    HideRemoteTips();
    VL_EXIT();
}

bool VDravo::IsSameDev() {
    if (!screen_node_)
        return false;
    QFile id(CardFile(QStringLiteral("/usr/share/id/config")));
    if (!id.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug("open id_file error!!!");
        return false;
    }
    const QByteArray contents = id.readAll();
    const QByteArray prefix = screen_node_->GetAttribute(QStringLiteral("DeviceModel")).toLatin1() + '-';
    return contents.startsWith(prefix);
}

void VDravo::PlayNext() {
    if (VTestcard::instance()->enterType() != kNormalPlay)
        return;
    if (loop_mode_ == 1) {
        UpdateScene();
        return;
    }
    if (!screen_node_ || screen_node_->children().isEmpty()) {
        qDebug("VDravo::PlayNext No data need to show screen_node_ = [%p]  children count = [%d]",
               static_cast<void*>(screen_node_), screen_node_ ? int(screen_node_->children().size()) : 0);
        program_index_ = -1;
        return;
    }
    if (!need_to_play_screen_) {
        qDebug("no need_to_play_screen_");
        return;
    }
    // Each program is tried once, starting after the one on show.
    const int count = screen_node_->children().size();
    for (int tries = 1;; ++tries) {
        program_index_ = VProgramSchedule::NextIndex(program_index_, count);
        VNode* check_node = screen_node_->children().at(program_index_);
        if (check_node == current_program_ && VPlay::instance()->state() == EN_Play) {
            show();
            return;
        }
        if (ProgramNeedPlay(check_node)) {
            current_program_ = check_node;
            UpdateScene();
            show();
            return;
        }
        if (tries >= count) {
            qDebug("overtime GetNextNode_CNT = [%d]", tries);
            return;
        }
    }
}

bool VDravo::ProgramNeedPlay(VNode* program) {
    // A program none of whose areas can be shown would never report its
    // end: it is never due, so the rotation goes on past it.
    bool playable = false;
    for (VNode* area : program->children())
        playable = playable || VPluginManager::instance()->HavePlugin(area->level(), area->type());
    if (!playable && !program->children().isEmpty()) {
        qDebug("program %s has no area the player can show", program->name().toUtf8().constData());
        return false;
    }
    if (manual_play_)
        return true;
    return VProgramSchedule::ProgramDue(*program, Now(), time_zone_);
}

int VDravo::UpdateScene() {
    StopPlay(false);
    if (!current_program_)
        return 0;
    int duration = -1;
    if (current_program_->GetAttributeToInt(QStringLiteral("play_model")) == 1)
        duration = QTime(0, 0).msecsTo(QTime::fromString(
            current_program_->GetAttribute(QStringLiteral("play_time")), QStringLiteral("hh:mm:ss")));
    const int count = current_program_->GetAttributeToInt(QStringLiteral("PlayCount"));
    AddWidget(current_program_);
    QList<int> ids;
    for (VNode* area : current_program_->children())
        if (AddWidget(area))
            ids << area->id();
    VPlay::instance()->Play(ids, duration, count);
    return ids.size();
}

bool VDravo::AddWidget(VNode* node) {
    QWidget* widget = VPluginManager::instance()->GetShowWidget(node);
    if (!widget)
        return false;
    const QPoint pos = widget->pos();
    area_widgets_[node->id()] = widget;
    widget->setParent(this, Qt::WindowFlags());
    widget->show();
    widget->move(pos);
    return true;
}

void VDravo::StopPlay(bool clear_screen) {
    if (clear_screen) {
        VPlay::instance()->CleanFB("/dev/fb0");
        if (fb_mirror_)
            fb_mirror_->Invalidate();
    }
    VPlay::instance()->SetState(EN_Stop);
    for (QWidget* w : area_widgets_) {
        w->close();
        w->deleteLater();
    }
    area_widgets_.clear();
    if (clear_screen) {
        VPlay::instance()->CleanFB("/dev/fb0");
        update();
    }
    VL_EXIT();
}

void VDravo::ForcePlay(int index) {
    if (screen_node_ && !screen_node_->children().isEmpty() && index >= 0 &&
        index < screen_node_->children().size()) {
        VTestcard::instance()->SetEnterType(kNormalPlay);
        program_index_ = index;
        manual_play_ = true;
        current_program_ = screen_node_->children().at(index);
        UpdateScene();
        ShowRemoteNunKey(index + 1);
    } else {
        ShowRemoteTips(program_not_exist.first, program_not_exist.second, true);
    }
}

void VDravo::ForcePlayNext() { ForcePlayStep(true); }

void VDravo::ForcePlayPrev() { ForcePlayStep(false); }

// Moves to the next (or previous) program that has something to play,
// wrapping round; one full turn at most.
void VDravo::ForcePlayStep(bool forward) {
    VTestcard::instance()->SetEnterType(kNormalPlay);
    if (!screen_node_ || screen_node_->children().isEmpty()) {
        ShowRemoteTips(program_not_exist.first, program_not_exist.second, true);
        return;
    }
    manual_play_ = true;
    const int count = screen_node_->children().size();
    for (int i = 0; i < count + 1; ++i) {
        if (forward)
            program_index_ = program_index_ + 1 >= count ? 0 : program_index_ + 1;
        else
            program_index_ = program_index_ - 1 < 0 ? count - 1 : program_index_ - 1;
        current_program_ = screen_node_->children().at(program_index_);
        if (UpdateScene() > 0)
            break;
    }
    ShowRemoteNunKey(program_index_ + 1);
}

void VDravo::Pause() {
    VL_ENTER();
    num_key_.clear();
    num_key_time_ = QTime();
    if (VPlay::instance()->state() == EN_Play)
        VPlay::instance()->SetState(EN_Pause);
}

void VDravo::Resume() {
    VTestcard::instance()->SetEnterType(kNormalPlay);
    VPlay::instance()->SetState(EN_Pause);
    num_key_.clear();
    num_key_time_ = QTime();
    if (VPlay::instance()->state() == EN_Pause) {
        manual_play_ = true;
        ShowRemoteTips(pause_pixmap.first, pause_pixmap.second, false);
    } else {
        ShowRemoteTips(play_pixmap.first, play_pixmap.second, true);
    }
    update();
}

// ---------------------------------------------------------------------------
// Time switch

bool VDravo::NeedOpenScreen(int index) {
    if (!screen_node_ || screen_node_->GetAttributeToInt(QStringLiteral("en_time_swicht")) == 0)
        return true;
    return VProgramSchedule::PeriodOpen(time_switch_[index], LocalTime());
}

void VDravo::ChechSwitch() {
    if (manual_play_ || VTestcard::instance()->enterType() != kNormalPlay)
        return;
    switch (VPlay::instance()->state()) {
    case EN_Play: {
        // The periods and their end are on the screen's clock, not the device's.
        const bool period_over =
            time_switch_[switch_index_].enabled && Now().addSecs(time_zone_) >= close_screen_datetime_;
        if (period_over)
            RebootDevice();
        if (period_over || (current_program_ && !ProgramNeedPlay(current_program_))) {
            qDebug() << "Time To Stop Play!!!" << LocalTime();
            StopPlay(true);
            need_to_play_screen_ = false;
            power_on_ = false;
            HideRemoteTips();
        }
        if (bright_.mode() == VBrightSchedule::kCustom)
            CheckCustomBright(false);
        break;
    }
    case EN_Stop: {
        int i = 0;
        while (i < VProgramSchedule::kPeriods && !NeedOpenScreen(i))
            ++i;
        if (i == VProgramSchedule::kPeriods)
            return;
        const QDateTime now = Now();
        const QTime t = LocalTime();
        const TimeSwitchPeriod& period = time_switch_[i];
        const int add_sec = VProgramSchedule::SecondsToClose(period, t);
        qDebug(">>>>>>>>>>>>>>>add_sec = [%d]", add_sec);
        close_screen_datetime_ = now.addSecs(add_sec + time_zone_);
        qDebug() << "close_screen_datetime_:" << close_screen_datetime_ << i << ":on:" << period.on_time
                 << ":off:" << period.off_time << "current" << t << "Time to Open Screen!!!!";
        switch_index_ = i;
        program_index_ = -1;
        need_to_play_screen_ = true;
        power_on_ = true;
        PlayNext();
        HideRemoteTips();
        break;
    }
    default:
        break;
    }
}

// ---------------------------------------------------------------------------
// What the control server says, and what the player tells it

void VDravo::HandleServerMessage(quint32 code, quint32 value, bool has_value) {
    switch (code) {
    case Wire::SD_CMD_RECV_PROGRAM:
        qDebug("EN_BeginRecvProgram");
        BeginCopy();
        break;
    case Wire::SD_CMD_RECV_END:
        qDebug("EN_RecvProgramFinish");
        EndMessageBox();
        if (CardFileExists(QStringLiteral("/home/root/usb_dev/vorel/config.qvx")))
            VAppConfig::instance()->set_factory_dir(QStringLiteral("/home/root/usb_dev/vorel/"));
        Load();
        break;
    case Wire::EN_RecvBrightFile:
        qDebug("EN_RecvBrightFile");
        LoadBrightFile();
        break;
    case Wire::EN_SmartSettingState:
        qDebug("EN_SmartSettingState");
        if (!has_value)
            break;  // the state is in the value
        if (value != 0) {
            Resume();
            smart_setting_ = false;
        } else {
            Pause();
            smart_setting_ = true;
        }
        break;
    case Wire::EN_NetworkAbnormal:
        qDebug("EN_NetworkAbnormal");
        VTestcard::instance()->InitNetwork();
        break;
    case Wire::EN_SmartSettingDrawLine:
        qDebug("EN_SmartSettingDrawLine");
        if (!has_value)
            break;
        if (value != 0)
            VTestcard::instance()->SetEnterType(kNormalPlay);
        else
            VTestcard::instance()->SmartSettingDrawLine();
        break;
    case Wire::EN_PowerState:
        qDebug("EN_PowerState");
        break;
    case Wire::SD_CMD_RECV_NO_FINISH:
        // The widgets on show belong to the tree: stop them before it goes.
        StopPlay(true);
        DropScreen();
        EndMessageBox();
        break;
    default:
        break;
    }
}

void VDravo::UpdateSettingFile() {
    if (!server_->Connected())
        return;
    const QString stick = CardFile(QStringLiteral("/home/root/usb_dev/vorel/setting.ss"));
    if (!QFileInfo::exists(stick))
        return;
    if (VAppConfig::instance()->IsSameFile(stick, CardFile(QStringLiteral("/boot/setting.ss"))))
        return;
    qDebug("DRavo::EN_UpdateSettingFile");
    server_->Send(Wire::EN_UpdateSettingFile, 0, "UpdateSettingFile send");
}

void VDravo::UsbDevStateChang(bool is_mount) {
    if (!server_->Connected())
        return;
    qDebug("DRavo::EN_UsbDevStateChang");
    server_->Send(Wire::EN_UsbDevStateChang, is_mount ? 1 : 0, "UsbDevStateChang");
}

// Remote key 1: the display off, or on again with play by hand.
void VDravo::PowerOff() {
    num_key_.clear();
    num_key_time_ = QTime();
    if (power_on_) {
        qDebug("\n\n\nPowerOff\n\n\n");
        VTestcard::instance()->SetEnterType(kNormalPlay);
        power_on_ = false;
        StopPlay(true);
        manual_play_ = false;
        // With the time switch on, the next check opens an open period again.
        if (!screen_node_ || screen_node_->GetAttributeToInt(QStringLiteral("en_time_swicht")) == 0)
            switch_timer_->Stop();
    } else {
        qDebug("\n\n\nPowerOn\n\n\n");
        Load();
        power_on_ = true;
        manual_play_ = true;
        if (!need_to_play_screen_) {
            need_to_play_screen_ = true;
            PlayNext();
        }
    }
    HideRemoteTips();
}

void VDravo::RebootDevice() {
    if (!server_->Connected())
        return;
    server_->Send(Wire::EN_RebootDevice, "RebootDevice send");
}

void VDravo::BeginCopy() {
    qDebug() << "BeginCopy thread ID = " << QThread::currentThread();
    switch_timer_->Stop();
    StopPlay(false);
    ShowLoading();
}

void VDravo::UsbPullOut() {
    VL_ENTER();
    bool box_shown = false;
    if (!msg_label_->isHidden()) {
        msg_label_->hide();
        msg_background_->hide();
        EndMessageBox();
        box_shown = true;
    }
    if (VAppConfig::instance()->PlayUSBFile()) {
        RunCommand({"killall", "-9", "mplayer"});
        VAppConfig::instance()->set_factory_dir(QString());
        Load();
    } else {
        LoadBrightFile();
        if (box_shown)
            Load();
    }
    VL_EXIT();
}

// ---------------------------------------------------------------------------
// Brightness

QTime VDravo::LocalTime() const { return Now().time().addSecs(time_zone_ % (24 * 60 * 60)); }

void VDravo::SetCustomBright(int bright) {
    if (!server_->Connected())
        return;
    brightness_ = bright;
    qDebug("SetCustomBright = [%d]", bright);
    server_->Send(Wire::EN_Luminance, uint32_t(bright), "SetScreenInfo send");
}

void VDravo::LoadBrightFile() {
    const QString path = VAppConfig::instance()->BrightFile();
    if (!QFileInfo::exists(path)) {
        qDebug("LoadBrightFile not exsit!");
        SetCustomBright(100);
        return;
    }
    const std::unique_ptr<VNode> file = ReadBrightFile(path);
    const std::optional<int> percent = bright_.Load(file.get(), time_zone_, LocalTime());
    if (!file)
        return;
    if (percent)
        SetCustomBright(*percent);
    KeepStickBrightFile();
}

// Playing offline from a stick keeps its brightness file in flash too. The
// copy replaces the old file in one step, so a pulled stick or a power cut
// leaves one file or the other, never none.
void VDravo::KeepStickBrightFile() {
    const QString stick = CardFile(QStringLiteral("/home/root/usb_dev/vorel/luminance_file"));
    if (!CardFileExists(QStringLiteral("/home/root/usb_dev/vorel/tips/OfflinePlay.flag")) ||
        !QFileInfo::exists(stick))
        return;
    const QString flash = CardFile(QStringLiteral("/home/root/dravo_data/luminance_file"));
    if (!Card::CopyFileReplacing(stick.toStdString(), flash.toStdString()))
        qDebug() << "copy file" << stick << "to " << flash << std::strerror(errno);
}

void VDravo::CheckCustomBright(bool force) {
    if (const std::optional<int> percent = bright_.Check(LocalTime(), force))
        SetCustomBright(*percent);
}

void VDravo::ReadBrightFromSensor() {
    SetCustomBright(VBrightSchedule::FromSensor(SensorInterface::GetInstance()->GetLuminance()));
}

void VDravo::IncBright() { StepBright(true); }

void VDravo::DecBright() { StepBright(false); }

// The light sensor's mode has no level of its own to step.
void VDravo::StepBright(bool up) {
    if (bright_.mode() == VBrightSchedule::kAutomatic) {
        ShowRemoteTips(program_not_exist.first, program_not_exist.second, true);
        return;
    }
    if (!up)
        qDebug("begin DecBright brightness_ = [%d]", brightness_);
    brightness_ = up ? VBrightSchedule::StepUp(brightness_) : VBrightSchedule::StepDown(brightness_);
    SaveBright();
    SetCustomBright(brightness_);
    const int i = VBrightSchedule::LevelIndex(brightness_);
    if (!up)
        qDebug("affter DecBright brightness_ = [%d], index = [%d]", brightness_, i);
    if (i >= 0 && i < bright_pixmap_big_list.size())
        ShowRemoteTips(bright_pixmap_big_list[i], bright_pixmap_small[i], true);
}

// The brightness file's node; null when it cannot be read or broke off.
std::unique_ptr<VNode> VDravo::ReadBrightFile(const QString& path) {
    VXmlDataAccess reader;
    std::unique_ptr<VNode> file(reader.Read(path, nullptr));
    qDebug() << "BrightFile = " << path;
    if (file && !reader.ReadComplete())
        file.reset();
    return file;
}

void VDravo::SaveBright() {
    const QString path = VAppConfig::instance()->BrightFile();
    std::unique_ptr<VNode> file = ReadBrightFile(path);
    if (file) {
        qDebug() << "bs_setting" << file->GetAttribute(QStringLiteral("bs_setting"));
        bright_.Store(file.get(), brightness_, time_zone_);
    } else {
        file.reset(VBrightSchedule::NewFile(brightness_));
    }
    VXmlDataAccess().Write(file.get(), path);
}

}  // namespace Vl
