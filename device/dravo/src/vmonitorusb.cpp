/*
 * Finds sticks, mounts them and decides what each one is good for: an information file, an
 * upgrade, playback or a copy into flash. onActivated only sets flags and wakes the loop in run,
 * which takes in a removal before it scans again. A scan hands partitions to MoutUsb, which does
 * the work that needs no program first and then judges the program. An accepted one is played
 * through NewUsbInsert or copied, and a copy waits for the player's CopyMayStart between BeginCopy
 * and the swap. UseStick has to supply the stick before a scan can find anything.
 */
#include "vmonitorusb.h"

#include <fcntl.h>
#include <cctype>
#include <unistd.h>

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QMetaMethod>
#include <QSocketNotifier>
#include <QTimer>

#include "vappconfig.h"
#include "vl/card/cardclock.h"
#include "vl/card/cardconfig.h"
#include "vl/card/cardroot.h"
#include "vl/card/commandrunner.h"
#include "vl/card/screencheck.h"
#include "vl/card/staging.h"
#include "vl/card/usbstick.h"
#include "vl/file/vwholefile.h"
#include "vl/wire/upgrade.h"
#include "vmd5.h"

namespace Vl {

QMutex wait_mutex_;

namespace {

// These are card paths, which pass through OnCard or VCardRoot before a file is opened. The
// folders that end in a slash are joined directly with a file name; kFactory has no slash, so
// NeedCopy adds one.
const char kMount[] = "/home/root/usb_dev/";
const char kStick[] = "/home/root/usb_dev/vorel/";
const char kFactory[] = "/home/root/dravo_data/factory";
const char kTips[] = "/home/root/usb_dev/vorel/tips/";
const char kPackage[] = "/tmp/firmware.tar.gz";
const char kPlayerMarker[] = "/usr/share/info/dravo_state";
// The longest wait for the player's answer before a copy. When it runs out the copy goes ahead, so
// a player that does not answer cannot hold the monitor's thread for good.
constexpr int kPlayerWaitMs = 30000;

QString OnCard(const QString& card_path) {
    return QString::fromStdString(Card::VCardRoot::Path(card_path.toStdString()));
}
bool CardExists(const QString& card_path) { return QFileInfo::exists(OnCard(card_path)); }
QString Tip(const char* name) { return QString::fromLatin1(kTips) + QLatin1String(name); }

// A file that cannot be opened reads as empty, so callers cannot tell it from an empty one; those
// that care check CardExists first.
QByteArray ReadAll(const QString& card_path) {
    QFile f(OnCard(card_path));
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Replaces the flash copy of a stick file (temporary file and rename).
void TakeFile(const QString& stick_path, const QString& flash_path) {
    const bool ok =
        Card::CopyFileReplacing(OnCard(stick_path).toStdString(), OnCard(flash_path).toStdString());
    qDebug() << "copy" << stick_path << "to" << flash_path << (ok ? "done" : "failed");
}

}  // namespace

VMonitorUsb* VMonitorUsb::instance() {
    static VMonitorUsb* monitor = [] {
        // Runs while the application object is being destroyed. The lambda calls instance() only
        // then, long after the static is set, so it does not re-enter this initialisation.
        qAddPostRoutine([] { VMonitorUsb::instance()->Stop(); });
        return new VMonitorUsb;
    }();
    return monitor;
}

VMonitorUsb::VMonitorUsb() : config_(VAppConfig::instance()), runner_(&Card::VCommandRunner::instance()) {
    scan_interval_ms_ = Card::VCardConfig::GetInt("usb_scan_ms", 3000);
    Init();
    // The thread starts once the creating thread's event loop runs, which leaves the caller room
    // to call UseStick and connect its signals before the first scan.
    QTimer::singleShot(0, this, [this] { start(); });
}

VMonitorUsb::~VMonitorUsb() = default;

// Makes the mount point and gives the loop a fresh allowance of scans. It leaves a mounted or
// playing stick as it is.
void VMonitorUsb::Init() {
    QDir().mkpath(OnCard(QString::fromLatin1(kMount)));
    not_match_tip_shown_ = false;
    scan_count_ = 0;
}

// Call it before the loop starts scanning, because the thread uses stick_, config_ and runner_
// without a lock. The notifier is deleted before its socket is closed, so it never watches a
// descriptor that is closed or already reused. The monitor owns the descriptor that OpenEvents
// returns.
void VMonitorUsb::UseStick(std::unique_ptr<Card::VUsbStick> stick, VAppConfig* config,
                           Card::VCommandRunner* runner) {
    config_ = config;
    runner_ = runner;
    delete notifier_;
    notifier_ = nullptr;
    if (hotplug_sock_ >= 0)
        ::close(hotplug_sock_);
    stick_ = std::move(stick);
    // Without a stick, or when the events cannot be opened, the descriptor is negative and no
    // notifier is made; only the loop's timed rounds remain.
    hotplug_sock_ = stick_ ? stick_->OpenEvents() : -1;
    if (hotplug_sock_ >= 0) {
        notifier_ = new QSocketNotifier(hotplug_sock_, QSocketNotifier::Read, this);
        connect(notifier_, &QSocketNotifier::activated, this, &VMonitorUsb::onActivated);
    }
}

void VMonitorUsb::onActivated(int fd) {
    std::string text;
    const Card::UsbEvent event = stick_ ? stick_->ReadEvent(fd, &text) : Card::UsbEvent::None;
    qDebug("buf = [%s] is_play_in_usb_ = [%s]", text.c_str(), is_play_in_usb_ ? "true" : "false");
    if (event == Card::UsbEvent::BlockRemoved) {
        qDebug("!!!!!!!!!!!!!!USB Pull Out!!!!!!!!!!!!!!!!!!");
        // Handled in the monitor's thread, after a scan that may still be
        // working on the old mount: that scan must not start playing or
        // upgrading once the removal has been taken in.
        removal_pending_ = true;
    } else if (event == Card::UsbEvent::Added) {
        qDebug("!!!!!!!!!!!!!!USB Pull In!!!!!!!!!!!!!!!!!!");
        not_match_tip_shown_ = false;
        // The count restarts, so the loop scans up to four more times; the device node or its
        // partitions may appear only after the event.
        scan_count_ = 0;
    } else {
        return;
    }
    // An event that lands in the middle of a scan finds nobody waiting. Its flag is then taken in
    // after the timed wait, at most one interval after that scan ends.
    QMutexLocker lock(&loop_mutex_);
    loop_wake_.wakeAll();
}

// The flag is set before the wakes, and both waits test it while holding their mutex, so neither
// can start sleeping after its wake has passed. A copy under way is finished before wait()
// returns.
void VMonitorUsb::Stop() {
    stopping_ = true;
    {
        QMutexLocker lock(&loop_mutex_);
        loop_wake_.wakeAll();
    }
    {
        QMutexLocker lock(&begin_mutex_);
        begin_handled_.wakeAll();
    }
    wait();
}

void VMonitorUsb::run() {
    while (!stopping_) {
        if (removal_pending_.load()) {
            // Not mounted before the removal counts as taken in.
            mounted_ = false;
            // Cleared before the work below, so that another removal arriving meanwhile sets it
            // again and gets its own round.
            removal_pending_ = false;
            Unmount();
            is_play_in_usb_ = false;
            not_match_tip_shown_ = false;
            upgraded_ = false;
            // The stick goes away for the server too.
            emit UsbPullOut();
            emit UsbDevStateChang(false);
        }
        // Counts 0 to 3 pass, which makes four scans after a reset. After that, or once a program
        // was accepted, the loop only watches for removals.
        if (!is_play_in_usb_ && scan_count_ <= 3)
            AnalyzePartitions();
        QMutexLocker lock(&loop_mutex_);
        if (!stopping_)
            loop_wake_.wait(&loop_mutex_, ulong(scan_interval_ms_.load()));
    }
}

void VMonitorUsb::Unmount() {
    if (mounted_device_.isEmpty() || !stick_)
        return;
    stick_->Unmount(mounted_device_.toStdString(), kMount);
    qDebug() << "unmounted" << mounted_device_;
    // Forgotten at once, so a second removal event does not unmount the same device again.
    mounted_device_.clear();
}

// The first pass tries each partition and stops at one whose program is accepted. If none is, a
// second pass mounts one chosen partition again, so that the stick ends up with a defined
// partition mounted.
void VMonitorUsb::AnalyzePartitions() {
    ++scan_count_;
    mounting_node_.clear();
    if (!stick_)
        return;
    QList<Card::UsbPartition> seen;
    for (const Card::UsbPartition& p : stick_->Partitions()) {
        MoutUsb(QString::fromStdString(p.name));
        if (is_play_in_usb_)
            break;
        qDebug("GetBlocks = [%ld] of [%s]", p.blocks, p.name.c_str());
        seen.append(p);
    }
    if (!is_play_in_usb_) {
        QDir().mkpath(OnCard(QString::fromLatin1(kStick)));
        if (seen.size() == 1) {
            MoutUsb(QString::fromStdString(seen[0].name));
        } else if (seen.size() > 1) {
            // The first entry (the whole first disk) is never chosen; of the
            // others a partition with the most blocks, the earlier on ties.
            int chosen = 1;
            // With sda of 8000 blocks, sda1 of 3000 and sda2 of 5000, the choice starts at sda1
            // and moves to sda2. A name without a final digit, such as a second whole disk, cannot
            // displace the choice.
            for (int i = 1; i < seen.size(); ++i) {
                const std::string& n = seen[i].name;
                if (!n.empty() && std::isdigit(static_cast<unsigned char>(n.back())) &&
                    seen[i].blocks > seen[chosen].blocks)
                    chosen = i;
            }
            MoutUsb(QString::fromStdString(seen[chosen].name));
        }
    }
    // A mount is announced in the scan that accepts a program, or else in the fourth one, so
    // earlier fruitless scans stay silent. The node was cleared at the start, so only a mount of
    // this scan counts.
    if (!mounting_node_.isEmpty() && (scan_count_ == 4 || is_play_in_usb_)) {
        qDebug("UsbDevStateChang, mounting_node_ = [%s]", qPrintable(mounting_node_));
        emit UsbDevStateChang(true);
    }
}

// True means that the program was accepted, not merely that the mount worked; a stick without a
// program is mounted and still gives false. AnalyzePartitions ignores the result and reads
// is_play_in_usb_. stick_ must be set.
bool VMonitorUsb::MoutUsb(const QString& name) {
    const QString device = QStringLiteral("/dev/%1").arg(name);
    int waited = 0;
    while (!CardExists(device)) {
        // The node is looked for ten times with nine pauses of a second between, so a missing one
        // costs about nine seconds. Stop cuts this short at the next look.
        if (++waited >= 10 || stopping_) {
            qDebug("wait_find_dev_timeout");
            return false;
        }
        QThread::sleep(1);
    }
    qDebug("mount cmd = [%s]", qPrintable(device));
    if (!stick_->Mount(device.toStdString(), kMount))
        return false;
    mounting_node_ = device;
    mounted_device_ = device;
    mounted_ = true;
    // Both run before the program is looked at, so a stick with no program, or with one for
    // another model, still gets its information file and can still upgrade the card.
    GetSysInfo();
    CheckUpgrade();
    const QString screen = QString::fromLatin1(kStick) + QStringLiteral("config.qvx");
    if (!CardExists(screen)) {
        qDebug("file [%s] not exists", qPrintable(screen));
        return false;
    }
    qDebug("file [%s] exists!!!", qPrintable(screen));
    // Read as a stream, whatever its size: the model and the verdict. A
    // file too large to read names no model; it is refused below.
    const Card::VScreenVerdict verdict =
        Card::CheckScreenFile(OnCard(QString::fromLatin1(kStick)).toStdString());
    if (verdict.kind != Card::VScreenVerdict::kTooLarge && !IsSameDev(verdict.model)) {
        // exchange returns the old value, so the tip goes out once per insertion although several
        // scans and both passes may come here.
        if (!not_match_tip_shown_.exchange(true))
            emit USBTips(Tip("DevNotMatch.png"), -1);
        qDebug("Dev NOT the same!!!");
        return false;
    }
    qDebug("IsSameDev!!!");
    // A program the card cannot play is neither played from the stick nor
    // copied over the one in flash.
    if (!verdict.playable()) {
        qDebug("program refused, the stick's is not played: its config.qvx %s", verdict.why.c_str());
        return false;
    }
    // Set before the slow work below and kept until the removal, also after a copy into flash, so
    // the same stick is not scanned again.
    is_play_in_usb_ = true;
    DetectFile();
    if (CardExists(Tip("OfflinePlay.flag"))) {
        CopyFileToFlash();
        return true;
    }
    // Switched before the signal, since the player must find the stick's folder when it loads in
    // answer.
    config_->set_factory_dir(QString::fromLatin1(kStick));
    emit NewUsbInsert();
    return true;
}

bool VMonitorUsb::IsSameDev(const std::string& model) {
    QFile id(OnCard(QStringLiteral("/usr/share/id/config")));
    if (!id.open(QIODevice::ReadOnly | QIODevice::Text))
        return false;
    // The dash ends the model name: D20 matches an id of D20-0001 but not D200-0001.
    return id.readAll().startsWith(QByteArray::fromStdString(model) + '-');
}

// Runs for every accepted program, before it is played or compared with flash, so the clock and
// settings are taken even when the program itself is unchanged.
void VMonitorUsb::DetectFile() {
    const QString time = QString::fromLatin1(kStick) + QStringLiteral("ExportTime");
    if (CardExists(time)) {
        qDebug("\n\n\n\n\nHas ExportTime file setting time.....\n\n\n\n\n");
        // The text is one value for the clock, never a command.
        const std::string text = ReadAll(time).toStdString();
        qDebug("cmd = date -s [%s]", text.c_str());
        Card::VCardClock::SetText(text);
    }
    const QString bright = QString::fromLatin1(kStick) + QStringLiteral("luminance_file");
    const QString flashBright = QStringLiteral("/home/root/dravo_data/luminance_file");
    if (CardExists(bright) && !config_->IsSameFile(OnCard(bright), OnCard(flashBright)))
        TakeFile(bright, flashBright);
    UpdateSettingFile();
}

void VMonitorUsb::UpdateSettingFile() {
    const QString stick = QString::fromLatin1(kStick) + QStringLiteral("setting.ss");
    const QString staged = QStringLiteral("/home/root/setting.ss");
    if (CardExists(stick) && !config_->IsSameFile(OnCard(stick), OnCard(staged)))
        TakeFile(stick, staged);
}

// Walks the stick's tree and stops at the first file that is missing or different in flash. A file
// that exists only in flash does not count as a difference. dir must end in a slash, because names
// are appended to it directly.
bool VMonitorUsb::NeedCopy(const QString& dir) {
    qDebug("NeedCopy ::check dir = [%s]", qPrintable(dir));
    const QString stick = QString::fromLatin1(kStick);
    QDir d(OnCard(dir));
    const QFileInfoList entries =
        d.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot, QDir::Name | QDir::IgnoreCase);
    for (const QFileInfo& e : entries) {
        const QString card = dir + e.fileName();
        if (e.isDir()) {
            // Tip pictures are shown from the stick, so a change in them alone asks for no copy.
            if (card + '/' == QLatin1String(kTips))
                continue;
            if (NeedCopy(card + '/'))
                return true;
            continue;
        }
        if (card == stick + "disp.bin") {
            // The boot logo is taken during the check, copy or no copy.
            if (!config_->IsSameFile(OnCard(QStringLiteral("/boot/disp.bin")), e.filePath()))
                TakeFile(card, QStringLiteral("/boot/disp.bin"));
        } else if (card == stick + "setting.ss") {
            // DetectFile has already taken this file and luminance_file, so normally they match by
            // now; a difference here means that the earlier take did not succeed.
            if (!config_->IsSameFile(OnCard(QStringLiteral("/home/root/setting.ss")), e.filePath()))
                return true;
        } else if (card == stick + "ExportTime" || card == Tip("OfflinePlay.flag")) {
            continue;
        } else if (card == stick + "luminance_file") {
            if (!config_->IsSameFile(e.filePath(), OnCard("/home/root/dravo_data/luminance_file")))
                return true;
        } else {
            qDebug("filePath = [%s]", qPrintable(card));
            // The stick's prefix is cut off and the rest put under the program folder:
            // /home/root/usb_dev/vorel/media/a.png is compared with
            // /home/root/dravo_data/factory/media/a.png.
            const QString flash = OnCard(QString::fromLatin1(kFactory) + '/' + card.mid(stick.size()));
            if (!QFileInfo::exists(flash) || !config_->IsSameFile(flash, e.filePath())) {
                qDebug(">>>>>>>>>>>>>>>>>>>>>>>Need Copy!<<<<<<<<<<<<<<<<<<<<<");
                return true;
            }
        }
    }
    return false;
}

void VMonitorUsb::CopyMayStart() {
    QMutexLocker lock(&begin_mutex_);
    // Recorded under the mutex, so an answer that comes before WaitForPlayer sleeps is seen there
    // and not lost.
    player_stopped_ = true;
    begin_handled_.wakeAll();
}

// The answer, Stop and the timeout all end the wait, and the caller does not learn which it was.
void VMonitorUsb::WaitForPlayer() {
    QMutexLocker lock(&begin_mutex_);
    if (!isSignalConnected(QMetaMethod::fromSignal(&VMonitorUsb::BeginCopy)))
        return;  // nobody plays
    if (!player_stopped_ && !stopping_)
        begin_handled_.wait(&begin_mutex_, kPlayerWaitMs);
}

void VMonitorUsb::CopyFileToFlash() {
    // With nothing to copy no signal is sent, so the player is not interrupted. Past this point
    // each BeginCopy is followed by a FinishCopy, whatever the outcome.
    if (!NeedCopy(QString::fromLatin1(kStick))) {
        qDebug("USB file and Flash file are the same!");
        return;
    }
    QMutexLocker copying(&wait_mutex_);
    {
        QMutexLocker lock(&begin_mutex_);
        // Reset before the signal goes out; done afterwards, it could wipe an answer already given
        // and cost the full wait.
        player_stopped_ = false;
    }
    emit BeginCopy();
    WaitForPlayer();
    // The new program goes beside the old one and replaces it only whole.
    Card::VStagedFolder staging(Card::VCardRoot::Path(kFactory));
    qDebug(">>>>>>>>>VMonitorUsb>>>>>>>>>>>>Begin To Copy<<<<<<<<<<<<<<<<<<<<<");
    bool ok = staging.Open(false);
    if (ok) {
        const int from = open(OnCard(QString::fromLatin1(kStick)).toLocal8Bit().constData(),
                              O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        ok = from >= 0 && Card::CloneTree(from, staging.fd(), false);
        if (from >= 0)
            ::close(from);
        // A stick pulled meanwhile may have yielded cut files: the copy
        // counts only while the stick is still there.
        if (ok && (removal_pending_ || !CardExists(mounted_device_))) {
            qDebug("the stick went away during the copy");
            ok = false;
        }
        // The staged files are flushed before the swap, so that a power cut does not leave a new
        // program in place whose data never reached flash. The comma expression runs the sync only
        // if all went well so far.
        ok = ok && (::sync(), true) && Card::PutProgramInPlace(staging);
    }
    runner_->Run({"sync"});
    qDebug(">>>>>>>>>VMonitorUsb>>>>>>>>>>>>End To Copy<<<<<<<<<<<<<<<<<<<<< %s", ok ? "done" : "failed");
    if (!ok)
        staging.Drop();
    config_->set_factory_dir(QString());
    // Released before the signals, so that whoever reacts to them can take the mutex.
    copying.unlock();
    if (ok)
        emit USBTips(Tip("CopyFinish.png"), 0);
    emit FinishCopy();
    copy_condition_.wakeAll();
}

void VMonitorUsb::GetSysInfo() {
    QByteArray info;
    const struct {
        const char* prefix;
        const char* path;
        const char* end;
    } lines[] = {
        {"new dravo version:", "/home/root/dravo/version", ""},
        {"old dravo version:", "/home/root/dravo.bak/version", ""},
        {"ID:", "/usr/share/id/config", "\n"},
    };
    // A file that cannot be opened leaves out its whole entry, label included.
    for (const auto& l : lines) {
        QFile f(OnCard(QString::fromLatin1(l.path)));
        if (f.open(QIODevice::ReadOnly))
            info.append(QByteArray(l.prefix) + f.readAll() + l.end);
    }
    info.append("uImage:");
    const QString kernel = OnCard(QStringLiteral("/boot/uImage"));
    VMD5 md5;
    if (const char* digest = md5.digestFile(QFile::encodeName(kernel).constData()))
        info.append(digest);
    else
        qDebug("[%s] can't be opened", "/boot/uImage");
    info.append("\n");
    QFile fpga(OnCard(QStringLiteral("/boot/fpga.img")));
    if (fpga.open(QIODevice::ReadOnly)) {
        // The first byte is skipped and the last number is fixed: bytes 2 to 4 of 1, 4 and 7 give
        // fpga version:1.4.7.0. The casts make the bytes print as numbers, not characters.
        const QByteArray head = fpga.read(4);
        if (head.size() == 4)
            info.append(QStringLiteral("fpga version:%1.%2.%3.0\n")
                            .arg(uchar(head[1]))
                            .arg(uchar(head[2]))
                            .arg(uchar(head[3]))
                            .toLatin1());
    }
    std::string interfaces;
    runner_->RunCapture({"ifconfig"}, &interfaces);
    info.append(interfaces.data(), int(interfaces.size()));
    // Whole or not at all: a stick that fills keeps the last one whole.
    const std::string path = Card::VCardRoot::Path(std::string(kMount) + "vl_info.txt");
    std::string why;
    if (!Card::WriteFileAtomic(path, info.toStdString(), &why)) {
        qDebug("vl_info.txt not written: %s", why.c_str());
        return;
    }
    // Flushed at once, since the stick may be pulled at any moment.
    runner_->Run({"sync"});
}

quint32 VMonitorUsb::GetCurrentVersion() {
    return Wire::VersionFileWord(ReadAll(QStringLiteral("/home/root/dravo/version")).left(512).toStdString());
}

// Does two separate jobs: it starts an upgrade from the stick, then reports how an earlier one
// ended from the marker file.
void VMonitorUsb::CheckUpgrade() {
    const quint32 current = GetCurrentVersion();
    qDebug("\n\ncurrent_version = [%u]\n\n", current);
    const QStringList packages =
        QDir(OnCard(QString::fromLatin1(kStick)))
            .entryList({QStringLiteral("dravo.tar.gz*.bin")}, QDir::Files, QDir::Name | QDir::IgnoreCase);
    // One upgrade per insertion: the first package of another version.
    for (const QString& name : packages) {
        if (upgraded_)
            break;
        const QString path = QString::fromLatin1(kStick) + name;
        qDebug("fileInfo = [%s]", qPrintable(path));
        const QByteArray head = ReadAll(path).left(int(Wire::kFirmwareHeaderLength));
        const Wire::FirmwareFileHeader h = Wire::FirmwareFileHeader::Decode(
            reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()));
        qDebug("new_version = [%u]", h.version);
        if (h.type > Wire::kFirmwareMaxType) {
            qDebug("[%s] is no firmware package (type %u)", qPrintable(path), h.type);
            continue;
        }
        // Only equality is passed over, so an older package counts too: with version 20 installed,
        // one of 20 is skipped and one of 19 is tried.
        if (h.version == current)
            continue;
        qDebug("\n\nneed upgrade!!!\n\n");
        // Tried once, whatever the outcome.
        upgraded_ = true;
        DoUpgrade(path);
        break;
    }
    const QString marker = QString::fromLatin1(kPlayerMarker);
    // Without a package on the stick the marker is kept, and its result is shown at a later
    // insertion that has one.
    if (packages.isEmpty() || !CardExists(marker))
        return;
    const QByteArray data = ReadAll(marker);
    qDebug("\n\n\n\nVMonitorUsb::CheckUpgrade data = [%s]\n\n\n\n", data.constData());
    // A 1 anywhere wins over a 0. With neither, no tip is shown, but the marker still goes, so a
    // result is reported only once.
    if (data.contains('1'))
        emit USBTips(Tip("UpgradeSuccessful.png"), 0);
    else if (data.contains('0'))
        emit USBTips(Tip("UpgradeFails.png"), 0);
    QFile::remove(OnCard(marker));
}

// Copies the package without its header to /tmp, checks and unpacks the archive there, and starts
// its update.sh. True means that the script was launched, not that the upgrade succeeded.
bool VMonitorUsb::DoUpgrade(const QString& path) {
    if (!firmware_lock_.TryLock()) {
        qDebug("an upgrade is running, [%s] waits for the next insertion", qPrintable(path));
        return false;
    }
    const QString package = OnCard(QString::fromLatin1(kPackage));
    QFile::remove(package);
    // Streamed whole: a package need not fit in memory.
    QFile in(OnCard(path));
    VWholeFile out(package);
    std::string why = "the package could not be copied";
    bool ok = in.open(QIODevice::ReadOnly) && in.seek(qint64(Wire::kFirmwareHeaderLength)) && out.Open();
    while (ok) {
        const QByteArray block = in.read(65536);
        if (block.isEmpty()) {
            // An empty block can mean the end or a read error; only a clean end lets the copy be
            // committed.
            ok = in.error() == QFileDevice::NoError && in.atEnd();
            break;
        }
        ok = out.Write(block);
    }
    ok = ok && out.Commit();
    if (!ok && !out.Reason().isEmpty())
        why = "the package could not be copied: " + out.Reason().toStdString();
    in.close();
    if (ok && Card::CheckFirmwareArchive(kPackage, &why) &&
        Card::UnpackFirmware(kPackage, Card::kFirmwareStaging, &why)) {
        qDebug("\n\n\n\n\n!!!!!!!!begin upgrade!!!!!\n\n\n\n\n");
        // The script keeps the lock while it runs.
        firmware_lock_.PassOn();
        runner_->Start(
            {"/bin/sh", Card::VCardRoot::Path(std::string(Card::kFirmwareStaging) + "/update.sh")});
        firmware_lock_.Unlock();
        return true;
    }
    qDebug("no upgrade from [%s]: %s", qPrintable(path), why.c_str());
    // Cleared only on failure, because after a launch the script runs out of the staging folder.
    Card::RemoveTree(Card::VCardRoot::Path(Card::kFirmwareStaging));
    QFile::remove(package);
    firmware_lock_.Unlock();
    return false;
}

}  // namespace Vl
