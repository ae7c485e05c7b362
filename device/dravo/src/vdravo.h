// The player's main window: loads the screen file, plays its programs in
// turn and by schedule through the area plug-ins, keeps the heartbeat to the
// device watchdog, watches the display hardware's FPGA and follows the
// control server's messages.
#pragma once

#include <QAbstractSocket>
#include <QDateTime>
#include <QLabel>
#include <QList>
#include <QMap>
#include <QMovie>
#include <QPair>
#include <QSize>
#include <QString>
#include <QStringList>
#include <QTime>
#include <QWidget>

#include <functional>
#include <memory>

#include "fpgadevice.h"
#include "messagestream.h"

class QSocketNotifier;
class QTcpSocket;
class QTimer;

namespace Vl {

class VNode;
class VFbMirror;

struct TimeSwitchPeriod {
    QTime on_time;
    QTime off_time;
    bool enabled = false;
};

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
    // The device clock; tests replace it.
    using Clock = std::function<QDateTime()>;

    explicit VDravo(QWidget* parent = nullptr);
    ~VDravo() override;

    void set_clock(Clock clock) { clock_ = std::move(clock); }
    QDateTime Now() const { return clock_ ? clock_() : QDateTime::currentDateTime(); }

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

    // Server link.
    int ConnectToServer();
    void UpdateSettingFile();
    void ConnectToUpgrade();
    void RestartFpga();
    void RebootDevice();

    // State the tests look at.
    VNode* screen_node() const { return screen_node_; }
    VNode* current_program() const { return current_program_; }
    int program_index() const { return program_index_; }
    const QMap<int, QWidget*>& area_widgets() const { return area_widgets_; }
    bool need_to_play_screen() const { return need_to_play_screen_; }
    bool manual_play() const { return manual_play_; }
    bool smart_setting() const { return smart_setting_; }
    bool power_on() const { return power_on_; }
    int server_sock() const { return server_sock_; }
    const TimeSwitchPeriod& time_switch(int i) const { return time_switch_[i]; }
    int time_zone() const { return time_zone_; }
    bool message_box_shown() const { return msg_label_ && !msg_label_->isHidden(); }
    VFbMirror* fb_mirror() const { return fb_mirror_; }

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
    void displayError(QAbstractSocket::SocketError error);
    void ReadFromServer(int socket);
    void HideRemoteTips();

protected:
    void timerEvent(QTimerEvent* event) override;

private:
    bool NeedOpenScreen(int index);
    void LoadBrightFile();
    void ReadBrightFromSensor();
    void EndMessageBox();
    void HandleServerMessage(const QByteArray& message);
    bool SendToServer(const QByteArray& message, const char* what);
    void CloseServerSocket();
    QByteArray Message(uint32_t code, bool with_value, uint32_t value = 0) const;

    VFpgaDevice fpga_;
    int fpga_fd_ = -1;
    int mute_fd_ = -1;
    TimeSwitchPeriod time_switch_[4];
    int bright_mode_ = 0;  // 1 custom time table, 2 light sensor
    int server_sock_ = -1;
    QTcpSocket* heartbeat_socket_ = nullptr;
    QDateTime close_screen_datetime_;
    int time_zone_ = 0;
    int heartbeat_timer_id_ = 0;
    int msg_box_timer_id_ = -1;
    int msg_box_show_time_ = -1;
    int msg_box_count_ = 0;
    VNode* screen_node_ = nullptr;
    VNode* current_program_ = nullptr;
    int program_index_ = -1;
    QMap<int, QWidget*> area_widgets_;
    QTimer* switch_timer_ = nullptr;
    bool need_to_play_screen_ = false;
    int switch_index_ = 0;
    QLabel* tip_big_ = nullptr;
    QLabel* tip_small_ = nullptr;
    QList<QString> week_days_;
    QLabel* msg_label_ = nullptr;
    QWidget* msg_background_ = nullptr;
    QMovie loading_movie_;
    int loop_mode_ = 0;
    bool manual_play_ = false;
    bool smart_setting_ = false;
    QString num_key_;
    QTime num_key_time_;
    bool power_on_ = true;
    QTimer* tip_timer_ = nullptr;
    bool hide_remote_tips_ = false;

    QSocketNotifier* server_notifier_ = nullptr;
    VMessageStream server_stream_;
    bool login_pending_ = false;
    VFbMirror* fb_mirror_ = nullptr;
    Clock clock_;
};

}  // namespace Vl
