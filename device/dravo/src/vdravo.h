// The player's main window: loads the screen file and plays its programs in
// turn and by schedule through the area plug-ins, opens and closes the
// screen by the time switch, and follows the control server's messages.
// The pieces it composes: the program and brightness schedules, the server
// link, the heartbeat to the device watchdog and the FPGA watch.
#pragma once

#include "brightschedule.h"
#include "dravoplatform.h"
#include "programschedule.h"

#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QMovie>
#include <QPixmap>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <memory>

namespace Vl {

class VNode;
class VFbMirror;
class VClock;
class VClockTimer;
class VFpgaWatch;
class VHeartbeat;
class VServerLink;

// Tip pictures (big first, small second) under "/home/root/dravo/image/".
using TipPair = QPair<QString, QString>;
extern const TipPair program_not_exist;
extern const TipPair play_pixmap;
extern const TipPair pause_pixmap;
extern const TipPair play_normal_mode_pixmap;
extern const TipPair play_loop_mode_pixmap;
extern const QStringList mute_pixmap_big;
extern const QStringList mute_pixmap_small;
extern const QStringList bright_pixmap_big_list;
extern const QStringList bright_pixmap_small;
extern const QStringList num_pixmap_big;
extern const QStringList num_pixmap_small;
extern const QSize big_num_size;
extern const QSize small_num_size;

class VDravo : public QWidget {
    Q_OBJECT

public:
    explicit VDravo(VDravoPlatform platform, QWidget* parent = nullptr);
    ~VDravo() override;

    // The device clock.
    QDateTime Now() const;

    // Screen file and program rotation.
    bool IsSameDev();
    bool ProgramNeedPlay(VNode* program);
    int UpdateScene();
    bool AddWidget(VNode* node);
    void StopPlay(bool clear_screen);
    void ForcePlay(int index);
    void ForcePlayPrev();
    void ForcePlayNext();
    void ForcePlayStep(bool forward);
    void Pause();
    void Resume();

    // Messages to the control server.
    void UpdateSettingFile();
    void RebootDevice();
    // Remote key 1: switches the display off, or on again.
    void PowerOff();

    // The remote's brightness keys.
    void IncBright();
    void DecBright();

    // Tips: a big picture in the middle of the screen and a small one in its
    // top right corner. keep: both go after 5 s; otherwise only the big one.
    void ShowRemoteTips(const QString& big, const QString& small, bool keep);
    void ShowRemoteTips(const QPixmap& big, const QPixmap& small, bool keep);
    // A program number (its last two digits) as a tip.
    void ShowRemoteNunKey(int number);
    // Plays the program whose number was entered on the remote.
    void ProsRemoteNumKey();
    // Remote key 2.
    void Mute();
    // The LED screen's size as the display settings hold it (128 x 128 when
    // they cannot be read).
    static QSize TipScreenSize();

    // The composed pieces and the state the tests look at.
    VServerLink* server_link() const { return server_; }
    VFpgaWatch* fpga_watch() const { return fpga_watch_; }
    VHeartbeat* heartbeat() const { return heartbeat_; }
    VFbMirror* fb_mirror() const { return fb_mirror_; }
    VNode* screen_node() const { return screen_node_; }
    VNode* current_program() const { return current_program_; }
    int program_index() const { return program_index_; }
    const QMap<int, QWidget*>& area_widgets() const { return area_widgets_; }
    bool need_to_play_screen() const { return need_to_play_screen_; }
    bool manual_play() const { return manual_play_; }
    bool smart_setting() const { return smart_setting_; }
    bool power_on() const { return power_on_; }
    int server_sock() const;
    const TimeSwitchPeriod& time_switch(int i) const { return time_switch_[i]; }
    int time_zone() const { return time_zone_; }
    bool message_box_shown() const { return msg_label_ && !msg_label_->isHidden(); }
    QLabel* message_label() const { return msg_label_; }
    QWidget* message_background() const { return msg_background_; }
    bool loading() const { return loading_movie_.state() == QMovie::Running; }
    QLabel* tip_big() const { return tip_big_; }
    QLabel* tip_small() const { return tip_small_; }
    const QString& num_key() const { return num_key_; }
    int loop_mode() const { return loop_mode_; }
    const VBrightSchedule& bright_schedule() const { return bright_; }
    int brightness() const { return brightness_; }

signals:
    // A tip pair by picture paths is about to show (big, small).
    void RemoteTipsRequested(const QString& big, const QString& small);

public slots:
    void PlayNext();
    void BeginCopy();
    void ShowUSBTips(QString image, int show_time);
    void UsbPullOut();
    void UsbDevStateChang(bool is_mount);
    void StartPanelprobe();
    void ExitPanelprobe();
    void ProsRemoteKey(int keycode);

private slots:
    void Load();
    void ChechSwitch();
    void SetCustomBright(int bright);
    void Init();
    void ShowLoading();
    void UpdataMsgBoxPos();
    void HideRemoteTips();
    void WindowTick();
    void HandleServerMessage(quint32 code, quint32 value, bool has_value);

private:
    bool NeedOpenScreen(int index);
    void LoadBrightFile();
    void CheckCustomBright(bool force);
    void ReadBrightFromSensor();
    void SaveBright();
    void KeepStickBrightFile();
    void StepBright(bool up);
    static std::unique_ptr<VNode> ReadBrightFile(const QString& path);
    // The screen's local time of day: the device clock moved by the screen's time zone.
    QTime LocalTime() const;
    void EndMessageBox();
    // A stick tip is on its way across the screen.
    bool UsbTipScrolling() const;
    void DropScreen();
    void HideBigTip();
    // The mute switch's state: 1 when muted; 0 when it cannot be read.
    int MuteState();
    // Tip labels are top-level windows the fb0 mirror copies too.
    void MirrorTopLevels();

    VDravoPlatform platform_;
    VClock* clock_;
    VServerLink* server_ = nullptr;
    VHeartbeat* heartbeat_ = nullptr;
    VFpgaWatch* fpga_watch_ = nullptr;
    VFbMirror* fb_mirror_ = nullptr;
    // Server reconnection, sensor brightness and the number entry's end.
    VClockTimer* tick_timer_ = nullptr;

    // Screen file, rotation and time switch.
    VNode* screen_node_ = nullptr;
    VNode* current_program_ = nullptr;
    int program_index_ = -1;
    QMap<int, QWidget*> area_widgets_;
    int loop_mode_ = 0;  // 1: the current program again at every end
    bool manual_play_ = false;
    bool need_to_play_screen_ = false;
    bool power_on_ = true;
    int time_zone_ = 0;
    TimeSwitchPeriod time_switch_[VProgramSchedule::kPeriods];
    int switch_index_ = 0;
    QDateTime close_screen_datetime_;
    VClockTimer* switch_timer_ = nullptr;

    // Brightness: the schedule and the percent last sent.
    VBrightSchedule bright_;
    int brightness_ = 100;

    // Remote keys and tips.
    bool smart_setting_ = false;
    QString num_key_;
    QTime num_key_time_;
    QLabel* tip_big_ = nullptr;
    QLabel* tip_small_ = nullptr;
    VClockTimer* tip_timer_ = nullptr;
    // Takes only the big tip away; the small mark stays.
    VClockTimer* tip_big_timer_ = nullptr;
    bool hide_remote_tips_ = false;

    // The message box: the loading animation of a transfer, USB tips.
    QLabel* msg_label_ = nullptr;
    QWidget* msg_background_ = nullptr;
    QMovie loading_movie_;
    VClockTimer* msg_box_timer_ = nullptr;  // one scroll step per run
    int msg_box_show_time_ = 0;             // passes after the first; -1 endless
    int msg_box_count_ = 0;
};

}  // namespace Vl
