#include "vdravo.h"

#include "fbmirror.h"
#include "sensorinterface.h"
#include "vmonitorusb.h"
#include "vtestcard.h"

#include "vappconfig.h"
#include "vnode.h"
#include "vplay.h"
#include "vpluginmanager.h"
#include "vxmldataaccess.h"
#include "tick.h"

#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/framebuffer.h"
#include "vl/card/log.h"
#include "vl/wire/bytes.h"
#include "vl/wire/dravo.h"
#include "vl/wire/session.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSocketNotifier>
#include <QTcpSocket>
#include <QThread>
#include <QTimer>
#include <QTimerEvent>

#include <arpa/inet.h>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

namespace Vl {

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

// The longest the GUI thread waits for the server link; the window's
// one-second timer retries after a failure.
constexpr int kServerWaitMs = 2000;

// A card path ("/home/root/...") under the card root. Folders handed out by
// the common library may already be resolved.
QString CardFile(const QString& path) {
    const QString root = QString::fromStdString(Card::VCardRoot::Root());
    const QString clean = QDir::cleanPath(path);
    if (root != QLatin1String("/") && clean.startsWith(root + QLatin1Char('/')))
        return clean;
    return QString::fromStdString(Card::VCardRoot::Path(clean.toStdString()));
}

bool CardFileExists(const QString& path) { return QFileInfo::exists(CardFile(path)); }

int RunCommand(const Card::Argv& argv) { return Card::VCommandRunner::instance().Run(argv); }

// Waits until fd is ready for events or the time is up.
bool WaitFor(int fd, short events, int timeout_ms) {
    pollfd p = {fd, events, 0};
    int r;
    do {
        r = ::poll(&p, 1, timeout_ms);
    } while (r < 0 && errno == EINTR);
    return r > 0;
}

bool InTime(const QTime& t, const QTime& start, const QTime& end) {
    if (start < end)
        return start <= t && t < end;
    if (start == end)
        return true;
    return t > start || t < end;
}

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

VDravo::VDravo(QWidget* parent) : QWidget(parent, Qt::WindowFlags()) {
    hide_remote_tips_ = CardFileExists(QStringLiteral("/home/root/dravo_data/hide_remote_tips"));
    QThread::currentThread()->setPriority(QThread::TimeCriticalPriority);

    tip_timer_ = new QTimer(this);
    tip_timer_->setSingleShot(true);
    connect(tip_timer_, &QTimer::timeout, this, &VDravo::HideRemoteTips);

    setWindowFlags(Qt::FramelessWindowHint);

    VPluginManager::instance();
    connect(VTestcard::instance(), &VTestcard::start, this, &VDravo::StartPanelprobe);
    connect(VTestcard::instance(), &VTestcard::exit, this, &VDravo::ExitPanelprobe);

    for (const char* day : {"Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday", "Sunday"})
        week_days_ << tr(day);

    mute_fd_ =
        ::open(CardFile(QStringLiteral("/dev/omap_mute")).toLocal8Bit().constData(), O_RDONLY | O_CLOEXEC);
    if (mute_fd_ < 0)
        std::perror("open /dev/omap_mute");

    setStyleSheet(QStringLiteral("background: transparent; border:0px"));
    setAttribute(Qt::WA_TranslucentBackground);

    heartbeat_socket_ = new QTcpSocket(this);
    connect(heartbeat_socket_, &QAbstractSocket::errorOccurred, this, &VDravo::displayError);
    ConnectToUpgrade();
    heartbeat_timer_id_ = startTimer(1000);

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

    ConnectToServer();

    switch_timer_ = new QTimer(this);
    switch_timer_->setInterval(1000);
    switch_timer_->start();
    connect(switch_timer_, &QTimer::timeout, this, &VDravo::ChechSwitch);

    connect(VPlay::instance(), &VPlay::PlayNext, this, &VDravo::PlayNext);
    QTimer::singleShot(0, this, &VDravo::Init);

    fpga_fd_ = fpga_.Open();
    if (fpga_fd_ < 0)
        std::printf(">> open: '%s' error %d\n", VFpgaDevice::kDevicePath, fpga_fd_);

    // Nothing draws into fb0 of a simulated card but this copy of the window.
    if (!Card::VCardRoot::IsRealCard())
        fb_mirror_ = new VFbMirror(this);

    VMonitorUsb::instance()->AnalyzePartitions();
    Load();
    qDebug() << "GUI thread ID = " << QThread::currentThread();
}

VDravo::~VDravo() {
    VL_ENTER();
    CloseServerSocket();
    if (mute_fd_ >= 0)
        ::close(mute_fd_);
    for (QWidget* w : area_widgets_)
        delete w;
    area_widgets_.clear();
    delete screen_node_;
    delete msg_label_;
    delete msg_background_;
}

void VDravo::Init() {
    VTick::instance();
    VMonitorUsb* usb = VMonitorUsb::instance();
    connect(usb, &VMonitorUsb::UsbPullOut, this, &VDravo::UsbPullOut);
    connect(usb, &VMonitorUsb::NewUsbInsert, this, &VDravo::Load);
    connect(usb, &VMonitorUsb::BeginCopy, this, &VDravo::BeginCopy, Qt::QueuedConnection);
    connect(usb, &VMonitorUsb::USBTips, this, &VDravo::ShowUSBTips);
    connect(usb, &VMonitorUsb::UsbDevStateChang, this, &VDravo::UsbDevStateChang);
}

// ---------------------------------------------------------------------------
// Window timers, heartbeat and the FPGA watch

void VDravo::timerEvent(QTimerEvent* event) {
    if (event->timerId() == heartbeat_timer_id_) {
        if (heartbeat_socket_->state() == QAbstractSocket::ConnectedState && heartbeat_socket_->isWritable())
            heartbeat_socket_->write("dravo", 5);
        else
            ConnectToUpgrade();
        if (fpga_fd_ >= 0) {
            uint8_t status = 0;
            if (fpga_.ReadStatus(&status) && !(status & 1)) {
                if (!fpga_.Start())
                    std::perror("ioctl->EP4CE6_IOC_START:");
                else
                    RestartFpga();
            }
        }
    } else if (event->timerId() == msg_box_timer_id_) {
        UpdataMsgBoxPos();
    }
    if (server_sock_ < 0 && ConnectToServer() != 0)
        return;
    if (bright_mode_ == 2)
        ReadBrightFromSensor();
    if (num_key_time_.isValid() && num_key_time_.msecsTo(QTime::currentTime()) > 2999) {
        bool ok = false;
        const uint n = num_key_.toUInt(&ok);
        if (ok && n >= 1) {
            ForcePlay(int(n) - 1);
            num_key_.clear();
            num_key_time_ = QTime();
        }
    }
}

void VDravo::ConnectToUpgrade() {
    qDebug() << "connect to upgrade";
    heartbeat_socket_->abort();
    // No waiting here: a watchdog that does not answer must not stop the
    // drawing. The next tick writes once the connection stands, or tries
    // again.
    heartbeat_socket_->connectToHost(QString::fromStdString(Card::VCardConfig::WatchdogAddress()),
                                     quint16(Card::VCardConfig::WatchdogPort()), QIODevice::ReadWrite);
}

void VDravo::displayError(QAbstractSocket::SocketError) {
    std::printf("VDravo heartbeat_socket_ error [%s]\n",
                heartbeat_socket_->errorString().toUtf8().constData());
    heartbeat_socket_->abort();
}

void VDravo::RestartFpga() {
    std::printf("begine to RestartFpga!!!\n");
    const QByteArray path = CardFile(QStringLiteral("/boot/fpga.img")).toLocal8Bit();
    const int fd = ::open(path.constData(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        std::perror(">> open fpga image fail:");
        return;
    }
    uint8_t raw[8];
    size_t got = 0;
    while (got < sizeof raw) {
        const ssize_t n = ::read(fd, raw + got, sizeof raw - got);
        if (n <= 0)
            break;
        got += size_t(n);
    }
    if (got < sizeof raw) {
        std::printf(">> FPGA image header short\n");
        ::close(fd);
        return;
    }
    FpgaImageHeader header;
    header.id = raw[0];
    header.major = raw[1];
    header.minor = uint16_t(raw[2] | (raw[3] << 8));
    header.length = Wire::GetU32(raw + 4);
    std::printf(">> FPGA: id %d, %02d.%04d, len %d\n", header.id, header.major, header.minor,
                int(header.length));
    const bool loaded = CopyFpgaImage(fd, header.length, &fpga_);
    ::close(fd);
    if (!loaded) {
        // A half-written FPGA must not get the display settings on top.
        std::printf(">> FPGA reload failed, settings not applied\n");
        return;
    }
    RunCommand({CardFile(QStringLiteral("/home/root/dravo/write_setting.sh")).toStdString()});
    LoadBrightFile();
}

// ---------------------------------------------------------------------------
// Screen file and program rotation

void VDravo::Load() {
    VL_ENTER();
    num_key_.clear();
    num_key_time_ = QTime();
    VTestcard::instance()->SetEnterType(kNormalPlay);
    manual_play_ = false;
    loop_mode_ = 0;
    switch_timer_->stop();
    StopPlay(true);
    HideRemoteTips();

    // The widgets StopPlay handed to deferred deletion still point into the
    // old tree: let the tree go after them.
    if (screen_node_)
        screen_node_->deleteLater();
    screen_node_ = nullptr;
    current_program_ = nullptr;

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
            const QByteArray head = file.read(12);
            file.close();
            if (head.size() == 12) {
                const uint8_t* h = reinterpret_cast<const uint8_t*>(head.constData());
                const int logo_height = h[4] | (h[5] << 8);
                const int logo_width = h[6] | (h[7] << 8);
                std::printf("boot_logo:w = [%d], h = [%d]\n", logo_width, logo_height);
                if (logo_width != width || logo_height != height)
                    QFile::remove(boot_logo);
            }
        }
    }

    need_to_play_screen_ = true;
    time_zone_ = screen_node_->GetAttributeToInt(QStringLiteral("TimeZone"));

    if (screen_node_->GetAttributeToInt(QStringLiteral("en_time_swicht")) == 0) {
        for (TimeSwitchPeriod& p : time_switch_)
            p.enabled = false;
    } else {
        for (int n = 1; n <= 4; ++n) {
            TimeSwitchPeriod& p = time_switch_[n - 1];
            const QString on = screen_node_->GetAttribute(QStringLiteral("ts_on_%1").arg(n));
            const QString off = screen_node_->GetAttribute(QStringLiteral("ts_off_%1").arg(n));
            p.on_time = QTime::fromString(on, QStringLiteral("hh:mm:ss")).addSecs(time_zone_);
            p.off_time = QTime::fromString(off, QStringLiteral("hh:mm:ss")).addSecs(time_zone_);
            p.enabled = screen_node_->GetAttributeToInt(QStringLiteral("ts_en_%1").arg(n)) != 0;
            const bool stop = p.enabled && p.on_time == p.off_time;
            qDebug() << n - 1 << ":on:" << p.on_time << ":off:" << p.off_time
                     << (p.enabled ? "true" : "false");
            if (stop) {
                for (TimeSwitchPeriod& q : time_switch_)
                    q.enabled = false;
                need_to_play_screen_ = true;
                break;
            }
            if (p.enabled)
                need_to_play_screen_ = false;
        }
    }
    switch_index_ = 0;

    UpdateSettingFile();
    if (server_sock_ >= 0 || ConnectToServer() == 0) {
        const uint32_t size = uint32_t(this->width() & 0xffff) | (uint32_t(this->height() & 0xffff) << 16);
        SendToServer(Message(Wire::EN_ScreenSize, true, size), "SetScreenInfo send");
    }
    LoadBrightFile();

    program_index_ = -1;
    if (need_to_play_screen_) {
        power_on_ = true;
        PlayNext();
    } else {
        power_on_ = false;
    }
    switch_timer_->start();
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
    int tries = 0;
    for (;;) {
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
        const int count = screen_node_->children().size();
        program_index_ = (program_index_ >= count - 1 || program_index_ < 0) ? 0 : program_index_ + 1;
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
        ++tries;
        if (tries >= screen_node_->children().size()) {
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
    if (program->children().isEmpty())
        return false;
    const QDateTime now = Now().addSecs(time_zone_);
    const QString mode = program->GetAttribute(QStringLiteral("DateMode"));
    if (mode == QLatin1String("by_week")) {
        const QString day = week_days_.at(now.date().dayOfWeek() - 1);
        const int value = program->GetAttributeToInt(day);
        if (value == 0) {
            qDebug() << "NOt AT Week" << value << program->children().size();
            return false;
        }
    } else if (mode == QLatin1String("by_date")) {
        const QString s = program->GetAttribute(QStringLiteral("M%1").arg(now.date().month() - 1));
        const int d = now.date().day();
        if (!(d <= s.size() && s.at(d - 1) != QLatin1Char('0'))) {
            qDebug() << "NOt AT Date:" << now.date() << s;
            return false;
        }
    }
    if (program->GetAttributeToInt(QStringLiteral("specified_time_period")) != 0) {
        const QTime start = QTime::fromString(program->GetAttribute(QStringLiteral("start_time_period")),
                                              QStringLiteral("hh:mm:ss"));
        const QTime end = QTime::fromString(program->GetAttribute(QStringLiteral("end_time_period")),
                                            QStringLiteral("hh:mm:ss"));
        const QTime t = now.time();
        if (!InTime(t, start, end)) {
            qDebug() << program->name() << "Program Not in time!"
                     << "curren" << t << "start" << start << "end" << end;
            return false;
        }
    }
    return true;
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
    }
}

void VDravo::ForcePlayNext() { ForcePlayStep(true); }

void VDravo::ForcePlayPrev() { ForcePlayStep(false); }

// Moves to the next (or previous) program that has something to play,
// wrapping round; one full turn at most.
void VDravo::ForcePlayStep(bool forward) {
    VTestcard::instance()->SetEnterType(kNormalPlay);
    if (!screen_node_ || screen_node_->children().isEmpty())
        return;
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
    if (VPlay::instance()->state() == EN_Pause)
        manual_play_ = true;
    update();
}

bool VDravo::NeedOpenScreen(int index) {
    if (!screen_node_ || screen_node_->GetAttributeToInt(QStringLiteral("en_time_swicht")) == 0)
        return true;
    const TimeSwitchPeriod& p = time_switch_[index];
    if (!p.enabled)
        return false;
    const QTime t = Now().time();
    if (p.on_time < p.off_time)
        return p.on_time <= t && t < p.off_time;
    return t > p.on_time || t < p.off_time;
}

void VDravo::ChechSwitch() {
    if (manual_play_ || VTestcard::instance()->enterType() != kNormalPlay)
        return;
    switch (VPlay::instance()->state()) {
    case EN_Play: {
        const bool period_over = time_switch_[switch_index_].enabled && Now() >= close_screen_datetime_;
        if (period_over)
            RebootDevice();
        if (period_over || (current_program_ && !ProgramNeedPlay(current_program_))) {
            qDebug() << "Time To Stop Play!!!" << Now().time();
            StopPlay(true);
            need_to_play_screen_ = false;
            power_on_ = false;
            HideRemoteTips();
        }
        break;
    }
    case EN_Stop: {
        int i = 0;
        while (i < 4 && !NeedOpenScreen(i))
            ++i;
        if (i == 4)
            return;
        const QDateTime now = Now();
        const QTime t = now.time();
        const QTime on = time_switch_[i].on_time;
        const QTime off = time_switch_[i].off_time;
        int add_sec;
        if (off > on)
            add_sec = (t > on ? t : on).secsTo(off);
        else if (on > t)
            add_sec = t.secsTo(off);
        else
            add_sec = t.secsTo(QTime(23, 59, 59, 999)) + QTime(0, 0).secsTo(off);
        qDebug(">>>>>>>>>>>>>>>add_sec = [%d]", add_sec);
        close_screen_datetime_ = now.addSecs(add_sec + time_zone_);
        qDebug() << "close_screen_datetime_:" << close_screen_datetime_ << i << ":on:" << on << ":off:" << off
                 << "current" << t << "Time to Open Screen!!!!";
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
// Link to the control server

QByteArray VDravo::Message(uint32_t code, bool with_value, uint32_t value) const {
    const Wire::DravoMessage m =
        with_value ? Wire::DravoMessage::WithValue(code, value) : Wire::DravoMessage::Short(code);
    const std::vector<uint8_t> bytes = m.Encode();
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

bool VDravo::SendToServer(const QByteArray& message, const char* what) {
    if (server_sock_ < 0)
        return false;
    if (::send(server_sock_, message.constData(), size_t(message.size()), MSG_NOSIGNAL) != message.size()) {
        std::perror(what);
        return false;
    }
    return true;
}

void VDravo::CloseServerSocket() {
    if (server_notifier_) {
        server_notifier_->setEnabled(false);
        // The notifier may be the one whose signal is being handled.
        server_notifier_->deleteLater();
        server_notifier_ = nullptr;
    }
    if (server_sock_ >= 0)
        ::close(server_sock_);
    server_sock_ = -1;
    server_stream_.Clear();
    login_pending_ = false;
}

int VDravo::ConnectToServer() {
    CloseServerSocket();
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        std::perror("ConnectToServer socket");
        return -1;
    }
    sockaddr_in addr;
    std::memset(&addr, 0, sizeof addr);
    addr.sin_family = AF_INET;
    addr.sin_port = htons(uint16_t(Card::VCardConfig::TcpPort()));
    if (::inet_pton(AF_INET, Card::VCardConfig::ServerAddress().c_str(), &addr.sin_addr) != 1) {
        std::fprintf(stderr, "ConnectToServer: bad server address\n");
        ::close(fd);
        return -1;
    }
    int rc = ::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        int err = ETIMEDOUT;
        socklen_t len = sizeof err;
        if (WaitFor(fd, POLLOUT, kServerWaitMs))
            ::getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
        errno = err;
        rc = err == 0 ? 0 : -1;
    }
    if (rc != 0) {
        std::perror("ConnectToServer connect");
        ::close(fd);
        return -1;
    }
    server_sock_ = fd;
    server_notifier_ = new QSocketNotifier(fd, QSocketNotifier::Read, this);
    server_notifier_->setEnabled(true);
    connect(server_notifier_, &QSocketNotifier::activated, this,
            [this](QSocketDescriptor, QSocketNotifier::Type) { ReadFromServer(server_sock_); });

    const auto login = Wire::EncodeSessionLogIn(Wire::kSubTypePlayer);
    if (::send(fd, login.data(), login.size(), MSG_NOSIGNAL) != ssize_t(login.size()))
        std::perror("LoginServer send");
    // The 8-byte answer is taken from the stream when it comes, so the GUI
    // thread does not wait for it; what follows it are messages.
    login_pending_ = true;
    return 0;
}

void VDravo::ReadFromServer(int) {
    if (server_sock_ < 0)
        return;
    char buf[1024];
    const ssize_t len = ::recv(server_sock_, buf, sizeof buf, MSG_DONTWAIT);
    if (len < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return;
    if (len <= 0) {
        ConnectToServer();
        std::printf("ReadFromServer len = [%d]\n", int(len));
        return;
    }
    server_stream_.Append(buf, int(len));
    if (login_pending_) {
        QByteArray answer;
        if (!server_stream_.Take(int(Wire::kSessionLogInLength), &answer))
            return;
        login_pending_ = false;
        uint8_t status = 0;
        const bool ok = Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(answer.constData()),
                                                     size_t(answer.size()), &status);
        std::printf(ok ? "Login server success\n" : "Login server error\n");
    }
    QByteArray message;
    while (server_stream_.Next(&message))
        HandleServerMessage(message);
    if (server_stream_.broken()) {
        // A length word that no message of the link has: the stream cannot
        // be followed; a fresh session starts clean.
        std::printf("ReadFromServer: broken message stream, reconnecting\n");
        ConnectToServer();
    }
}

void VDravo::HandleServerMessage(const QByteArray& bytes) {
    Wire::DravoMessage m;
    if (!Wire::DravoMessage::Decode(reinterpret_cast<const uint8_t*>(bytes.constData()), size_t(bytes.size()),
                                    &m))
        return;
    const bool has_value = bytes.size() >= int(Wire::kDravoLongLength);
    std::printf("\n\nread from server cmd = [%d], len = [%d]\n\n", int(m.code), int(bytes.size()));
    switch (m.code) {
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
        if (m.value != 0) {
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
        if (m.value != 0)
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
        if (screen_node_)
            screen_node_->deleteLater();
        screen_node_ = nullptr;
        current_program_ = nullptr;
        EndMessageBox();
        break;
    default:
        break;
    }
}

void VDravo::UpdateSettingFile() {
    if (server_sock_ < 0 && ConnectToServer() != 0)
        return;
    const QString stick = CardFile(QStringLiteral("/home/root/usb_dev/vorel/setting.ss"));
    if (!QFileInfo::exists(stick))
        return;
    if (VAppConfig::instance()->IsSameFile(stick, CardFile(QStringLiteral("/boot/setting.ss"))))
        return;
    qDebug("DRavo::EN_UpdateSettingFile");
    SendToServer(Message(Wire::EN_UpdateSettingFile, true, 0), "UpdateSettingFile send");
}

void VDravo::UsbDevStateChang(bool is_mount) {
    if (server_sock_ < 0 && ConnectToServer() != 0)
        return;
    qDebug("DRavo::EN_UsbDevStateChang");
    SendToServer(Message(Wire::EN_UsbDevStateChang, true, is_mount ? 1 : 0), "UsbDevStateChang");
}

void VDravo::RebootDevice() {
    if (server_sock_ < 0 && ConnectToServer() != 0)
        return;
    SendToServer(Message(Wire::EN_RebootDevice, false), "RebootDevice send");
}

void VDravo::BeginCopy() {
    qDebug() << "BeginCopy thread ID = " << QThread::currentThread();
    switch_timer_->stop();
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
// Message box, tips, keys, brightness: the parts the rotation and the server
// link rely on.

void VDravo::ShowLoading() {
    for (int i = 0; i < 3; ++i)
        VPlay::instance()->CleanFB(Card::FbDevice(i));
    if (fb_mirror_)
        fb_mirror_->Invalidate();
    msg_label_->setGeometry(QRect(pos(), size().isEmpty() ? QSize(128, 128) : size()));
    msg_label_->setMovie(&loading_movie_);
    loading_movie_.start();
    msg_label_->show();
}

void VDravo::EndMessageBox() {
    if (msg_box_timer_id_ >= 0) {
        killTimer(msg_box_timer_id_);
        msg_box_timer_id_ = -1;
    }
    loading_movie_.stop();
    msg_label_->hide();
    msg_background_->hide();
}

void VDravo::UpdataMsgBoxPos() {}

void VDravo::ShowUSBTips(QString image, int show_time) { qDebug() << "USB tip" << image << show_time; }

void VDravo::HideRemoteTips() {
    if (tip_big_)
        tip_big_->hide();
    if (tip_small_)
        tip_small_->hide();
}

void VDravo::ProsRemoteKey(int keycode) {
    if (smart_setting_)
        return;
    qDebug("remote key %d", keycode);
}

void VDravo::StartPanelprobe() { StopPlay(true); }

void VDravo::ExitPanelprobe() { Load(); }

void VDravo::SetCustomBright(int) {}

void VDravo::LoadBrightFile() {}

void VDravo::ReadBrightFromSensor() {}

}  // namespace Vl
