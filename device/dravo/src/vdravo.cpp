#include "vdravo.h"

#include "brightness.h"
#include "cardfile.h"
#include "fbmirror.h"
#include "fpgawatch.h"
#include "heartbeat.h"
#include "messagebox.h"
#include "remotekeys.h"
#include "rotation.h"
#include "screenfile.h"
#include "sensorinterface.h"
#include "serverlink.h"
#include "stick.h"
#include "testhandover.h"
#include "timeswitch.h"
#include "tips.h"
#include "vmonitorusb.h"

#include "tick.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"

#include "vl/card/commandrunner.h"
#include "vl/card/fpgaloader.h"
#include "vl/card/framesink.h"
#include "vl/card/log.h"
#include "vl/card/mutedevice.h"
#include "vl/card/usbstick.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vl/wire/dravo.h"
#include "vl/wire/setting.h"

#include <QDebug>
#include <QLabel>
#include <QThread>

#include <cstdio>

namespace Vl {

using Card::kNormalPlay;

namespace {

constexpr int kSecondMs = 1000;

}  // namespace

VDravo::VDravo(VDravoPlatform platform, QWidget* parent)
    : QWidget(parent, Qt::WindowFlags()),
      platform_(std::move(platform)),
      play_(VPlay::instance()),
      test_(Card::VTestcard::instance()),
      config_(VAppConfig::instance()),
      runner_(platform_.runner),
      screen_clock_(platform_.clock) {
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);
    setWindowFlags(Qt::FramelessWindowHint);
    if (platform_.mute->Open() < 0)
        std::perror("open /dev/omap_mute");
    setStyleSheet(QStringLiteral("background: transparent; border:0px"));
    setAttribute(Qt::WA_TranslucentBackground);

    VClock* clock = platform_.clock;
    server_ = new VServerLink(this);
    heartbeat_ = new VHeartbeat(QByteArrayLiteral("dravo"), clock, this);

    // The display is on until the time switch says otherwise.
    auto display_on = [this] { return !time_switch_ || time_switch_->power_on(); };
    tips_.reset(new VTips(clock, platform_.mute.get(), play_, test_, display_on));
    box_.reset(new VMessageBox(this, clock, play_, test_));
    rotation_.reset(
        new VRotation(this, &screen_clock_, play_, VPluginManager::instance(), test_, tips_.get(), &entry_));
    time_switch_.reset(
        new VTimeSwitch(&screen_clock_, play_, test_, rotation_.get(), tips_.get(), &entry_, server_));
    SensorInterface* sensor = SensorInterface::GetInstance();
    brightness_.reset(new VBrightness(&screen_clock_, server_, tips_.get(), config_,
                                      [sensor] { return sensor->GetLuminance(); }));
    keys_.reset(new VRemoteKeys(&screen_clock_, rotation_.get(), time_switch_.get(), brightness_.get(),
                                tips_.get(), box_.get(), test_, &entry_));
    handover_.reset(new VTestHandover(test_, play_, rotation_.get(), tips_.get(), display_on));
    stick_.reset(new VStick(rotation_.get(), time_switch_.get(), box_.get(), brightness_.get(), server_,
                            config_, runner_));

    connect(time_switch_.get(), &VTimeSwitch::PlayingSecond, brightness_.get(), &VBrightness::CheckTable);
    connect(time_switch_.get(), &VTimeSwitch::ReloadAsked, this, &VDravo::Load);
    connect(keys_.get(), &VRemoteKeys::ReloadAsked, this, &VDravo::Load);
    connect(stick_.get(), &VStick::ReloadAsked, this, &VDravo::Load);
    connect(box_.get(), &VMessageBox::Stepped, this, &VDravo::WindowTick);
    connect(sensor, &SensorInterface::RecvKeyPress, keys_.get(), &VRemoteKeys::Press);
    connect(server_, &VServerLink::MessageReceived, this, &VDravo::HandleServerMessage);
    connect(server_, &VServerLink::SessionEnded, this, &VDravo::TransferCut);
    connect(server_, &VServerLink::LoggedIn, this, &VDravo::TransferCut);

    tick_timer_ = clock->NewTimer(this);
    connect(tick_timer_, &VClockTimer::Timeout, this, &VDravo::WindowTick);
    tick_timer_->Start(kSecondMs);

    server_->ConnectToServer();
    time_switch_->Start();

    // Program lengths run on the window's clock too.
    play_->SetClock(clock);
    connect(play_, &VPlay::PlayNext, rotation_.get(), &VRotation::PlayNext);
    QMetaObject::invokeMethod(this, &VDravo::Init, Qt::QueuedConnection);

    fpga_watch_ = new VFpgaWatch(std::move(platform_.fpga_loader), runner_, clock, this);
    connect(fpga_watch_, &VFpgaWatch::Reloaded, brightness_.get(), &VBrightness::LoadFile);

    if (platform_.frame_sink->TakesCopies()) {
        fb_mirror_ = new VFbMirror(this, platform_.frame_sink.get());
        MirrorTopLevels();
    }

    VMonitorUsb* usb = VMonitorUsb::instance();
    usb->UseStick(std::move(platform_.usb_stick), config_, runner_);
    usb->AnalyzePartitions();
    Load();
    qDebug() << "GUI thread ID = " << QThread::currentThread();
}

VDravo::~VDravo() {
    VL_ENTER();
    // The play controller outlives the window; it must not keep a clock that may go with it.
    play_->SetClock(nullptr);
    // The mirror reads the sink that goes with platform_.
    delete fb_mirror_;
}

void VDravo::Init() {
    VTick::instance();
    stick_->Attach(VMonitorUsb::instance());
}

// The window's own second: the server link comes back first, and what
// follows waits until it has.
void VDravo::WindowTick() {
    if (!server_->Connected())
        return;
    brightness_->ReadSensor();
    keys_->CheckEntryTime();
}

void VDravo::Load() {
    VL_ENTER();
    const QString folder = config_->FactoryDir();
    Card::VScreenVerdict verdict;
    std::unique_ptr<VNode> tree = VScreenFile::Read(folder, &verdict);
    // Neither a screen larger than any card composes nor a file larger than
    // the card reads is read into a tree: nothing of it is allocated.
    const bool refused = verdict.refused();
    if (refused) {
        // Logged once per load: nothing of it reaches the display hardware
        // or the window, so nothing repeats the complaint.
        qWarning("screen file of %s: its config.qvx %s; it is not played", qPrintable(folder),
                 verdict.why.c_str());
        tree.reset();
    }

    entry_.Drop();
    test_->SetEnterType(kNormalPlay);
    rotation_->set_manual(false);
    rotation_->set_loop_mode(0);
    time_switch_->Stop();
    rotation_->StopPlay(true);
    tips_->Hide();
    if (refused && rotation_->screen() && VScreenFile::IsSameDev(rotation_->screen())) {
        // What played before goes on.
        Play(rotation_->screen(), QString());
        return;
    }
    rotation_->SetScreen(nullptr);
    if (!tree) {
        if (!refused)
            qDebug("!!!!!root_node_ = NULL!!!!!!");
        return;
    }
    VNode* screen = tree.get();
    rotation_->SetScreen(tree.release());
    if (!VScreenFile::IsSameDev(screen))
        return;
    Play(screen, folder);
    VL_EXIT();
}

void VDravo::Play(VNode* screen, const QString& logo_folder) {
    const int width = screen->GetAttributeToInt(QStringLiteral("width"));
    const int height = screen->GetAttributeToInt(QStringLiteral("height"));
    setFixedSize(width, height);
    qDebug("screen::width = [%d], height = [%d]", width, height);
    qDebug("count = [%d]", int(screen->children().size()));
    if (!logo_folder.isEmpty())
        VScreenFile::InstallBootLogo(logo_folder, config_->PlayUSBFile(), width, height, runner_);

    screen_clock_.set_time_zone(screen->GetAttributeToInt(QStringLiteral("TimeZone")));
    rotation_->set_open(time_switch_->Load(*screen));

    stick_->SendSettingFileIfChanged();
    if (server_->Connected()) {
        const uint32_t size = Wire::SettingScreenSizeValue(this->width(), this->height());
        server_->Send(Wire::EN_ScreenSize, size, "SetScreenInfo send");
    }
    brightness_->LoadFile();

    rotation_->Restart();
    time_switch_->set_power_on(rotation_->open());
    if (rotation_->open())
        rotation_->PlayNext();
    time_switch_->Start();
    tips_->Hide();
}

void VDravo::HandleServerMessage(quint32 code, quint32 value, bool has_value) {
    switch (code) {
    case Wire::SD_CMD_RECV_PROGRAM:
        qDebug("EN_BeginRecvProgram");
        receiving_ = true;
        stick_->BeginCopy();
        break;
    case Wire::SD_CMD_RECV_END:
        qDebug("EN_RecvProgramFinish");
        receiving_ = false;
        box_->End();
        // A server that does not say where the program went sent it to a
        // stick whenever one was in.
        stick_->ChooseReceivedFolder(!has_value || value == Wire::kReceivedOnStick);
        Load();
        break;
    case Wire::EN_RecvBrightFile:
        qDebug("EN_RecvBrightFile");
        brightness_->LoadFile();
        break;
    case Wire::EN_SmartSettingState:
        qDebug("EN_SmartSettingState");
        if (!has_value)
            break;  // the state is in the value
        if (value != 0)
            rotation_->Resume();
        else
            rotation_->Pause();
        keys_->set_smart_setting(value == 0);
        break;
    case Wire::EN_NetworkAbnormal:
        qDebug("EN_NetworkAbnormal");
        test_->InitNetwork();
        break;
    case Wire::EN_SmartSettingDrawLine:
        qDebug("EN_SmartSettingDrawLine");
        if (!has_value)
            break;
        if (value != 0)
            test_->SetEnterType(kNormalPlay);
        else
            test_->SmartSettingDrawLine();
        break;
    case Wire::EN_PowerState:
        qDebug("EN_PowerState");
        break;
    case Wire::SD_CMD_RECV_NO_FINISH:
        receiving_ = false;
        // The widgets on show belong to the tree: stop them before it goes.
        rotation_->StopPlay(true);
        rotation_->SetScreen(nullptr);
        box_->End();
        break;
    default:
        break;
    }
}

// A server that died mid-transfer never sends its end, and a new one knows
// nothing of it: the program folder is as it was, so it plays again.
void VDravo::TransferCut() {
    if (!receiving_)
        return;
    receiving_ = false;
    qDebug("the server session ended during a transfer: playing the program on the card");
    box_->End();
    Load();
}

void VDravo::MirrorTopLevels() {
    // Bottom first, as the window system stacks them.
    fb_mirror_->SetTopLevels([this] {
        return QList<QWidget*>{box_->background(), box_->label(), tips_->small(), tips_->big()};
    });
    Card::VTestcard* test = test_;
    fb_mirror_->SetScreenTaken([test] { return test->enterType() != kNormalPlay; },
                               [test] { return test->takeovers(); });
    // fb0 zeroed behind the mirror's back: the next picture goes whole.
    auto invalidate = [this] { fb_mirror_->Invalidate(); };
    connect(rotation_.get(), &VRotation::ScreenCleared, this, invalidate);
    connect(box_.get(), &VMessageBox::ScreenCleared, this, invalidate);
    connect(handover_.get(), &VTestHandover::ScreenCleared, this, invalidate);
}

}  // namespace Vl
