/*
 * Drives one TCP connection to a card without blocking the editor, then hands the open socket to a
 * wizard window. After OK, control moves from one socket notifier to the next: the connect
 * completes, a log-in goes out and is answered if the target is wrapped, and the card's setting
 * file is requested and collected. These steps share fd_, notifier_, answer_ and one timer. Any
 * failure along the way ends in Fail, which drops the connection and lets the user try again;
 * success ends in OpenWizard, which gives the descriptor away and closes the dialog.
 */
#include "smartsetting.h"

#include <QComboBox>
#include <QDir>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHostAddress>
#include <QLabel>
#include <QPushButton>
#include <QSettings>
#include <QSocketNotifier>
#include <QTemporaryFile>
#include <QTimer>
#include <QVBoxLayout>

#include <cerrno>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "tcplink.h"
#include "vappconfig.h"
#include "vl/wire/session.h"
#include "vl/wire/setting.h"
#include "vl/wire/settings.h"
#include "vdevicedirectory.h"
#include "vsmartsetting.h"
#include "vsmartsettingfile.h"
#include "vtranslation.h"

const char VSmartSettingOpener::kLastFileKey[] = "SmartSettingFile";
const char VSmartSettingOpener::kCardKindKey[] = "SmartSettingCardKind";

namespace {

// Used both as the translation context and as the dialog's object name, so a change here also
// changes which translations are found.
const char kContext[] = "VSmartSettingOpener";

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate(kContext, text); }

// toIPv4Address gives the number in host byte order, hence htonl. Text that is no IPv4 address
// gives 0, which is 0.0.0.0.
sockaddr_in Address(const QString& ip, quint16 port) {
    sockaddr_in a{};
    a.sin_family = AF_INET;
    a.sin_port = htons(port);
    a.sin_addr.s_addr = htonl(QHostAddress(ip).toIPv4Address());
    return a;
}

// True only when the socket took the whole message in one call. If it takes 4 of 10 bytes, that
// counts as a failure just like an error does, and the rest is not sent later. MSG_NOSIGNAL keeps
// a connection closed by the card from killing the process with SIGPIPE.
bool SendAll(int fd, const std::vector<uint8_t>& bytes) {
    return ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT) == ssize_t(bytes.size());
}

}  // namespace

VSmartSettingOpener::VSmartSettingOpener(const VDeviceDirectory* directory, QWidget* center_over)
    : center_over_(center_over), directory_(directory) {
    setObjectName(QLatin1String(kContext));
    setWindowTitle(Tr("Smart Setting"));
    setAttribute(Qt::WA_DeleteOnClose);
    device_list_ = new QComboBox;
    device_list_->setObjectName(QStringLiteral("DeviceList"));
    device_list_->setMinimumWidth(220);
    auto* refresh = new QPushButton(Tr("Refresh"));
    refresh->setObjectName(QStringLiteral("Refresh"));
    tips_ = new QLabel;
    tips_->setObjectName(QStringLiteral("Tips"));
    ok_ = new QPushButton(Tr("OK"));
    ok_->setObjectName(QStringLiteral("OK"));
    auto* cancel = new QPushButton(Tr("Cancel"));
    cancel->setObjectName(QStringLiteral("Cancel"));
    auto* row = new QHBoxLayout;
    row->addWidget(new QLabel(Tr("Card:")));
    row->addWidget(device_list_, 1);
    row->addWidget(refresh);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch(1);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel);
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(row);
    layout->addWidget(tips_);
    layout->addLayout(buttons);
    // One single-shot timer covers the whole attempt: it starts with the connect and is not
    // restarted per step, so connect, log-in and dump share kLogInTimeoutMs (5000 ms).
    timeout_ = new QTimer(this);
    timeout_->setSingleShot(true);
    connect(timeout_, &QTimer::timeout, this, [this] { Fail(Tr("The card did not answer.")); });
    connect(refresh, &QPushButton::clicked, this, &VSmartSettingOpener::RefreshDevices);
    connect(ok_, &QPushButton::clicked, this, &VSmartSettingOpener::OkClicked);
    connect(cancel, &QPushButton::clicked, this, &QDialog::close);
    RefreshDevices();
    // Sizes the dialog before the centring below reads width() and height(). With a window at x
    // 100, 800 wide, and a dialog 300 wide, x becomes 100 + 500 / 2 = 350.
    adjustSize();
    if (center_over)
        move(center_over->x() + (center_over->width() - width()) / 2,
             center_over->y() + (center_over->height() - height()) / 2);
}

// Closing the dialog during an attempt ends the connection here. After a hand-over fd_ is already
// -1, so the wizard's socket stays open.
VSmartSettingOpener::~VSmartSettingOpener() { CloseSocket(); }

// Rebuilds devices_ and the combo box in the same order, because OkClicked uses the combo box
// index to look up the id in devices_. Cards without an address are left out; one without a name
// is shown by its address.
void VSmartSettingOpener::RefreshDevices() {
    devices_.clear();
    for (const VDeviceInfo& e : directory_->Cards())
        if (!e.ip.isEmpty())
            devices_ << qMakePair(e.id, e.name.isEmpty() ? e.ip : e.name);
    device_list_->clear();
    for (const auto& d : devices_)
        device_list_->addItem(d.second);
    ok_->setEnabled(!devices_.isEmpty());
}

void VSmartSettingOpener::Fail(const QString& why) {
    CloseSocket();
    tips_->setStyleSheet(QStringLiteral("color: rgb(255, 0, 0)"));
    tips_->setText(why);
    ok_->setEnabled(!devices_.isEmpty());
}

// Can be called at any time, also with nothing open. The notifier goes before the descriptor is
// closed, so it never watches a closed or reused number.
void VSmartSettingOpener::CloseSocket() {
    timeout_->stop();
    delete notifier_;
    notifier_ = nullptr;
    if (fd_ >= 0)
        ::close(fd_);
    fd_ = -1;
    answer_.clear();
}

void VSmartSettingOpener::OkClicked() {
    const int index = device_list_->currentIndex();
    VSettingsTarget target;
    if (index < 0 || index >= devices_.size() ||
        !VSettingsTarget::Find(directory_, devices_[index].first, false, &target)) {
        Fail(Tr("The card is no longer in the device list."));
        return;
    }
    // Drops an attempt that is still running: Refresh enables OK again in the meantime, so a
    // second click can arrive before the first attempt has ended.
    CloseSocket();
    ok_->setEnabled(false);
    tips_->setStyleSheet(QStringLiteral("color: rgb(0, 0, 255)"));
    tips_->setText(Tr("Connecting..."));
    wrapped_ = target.wrapped;
    // A card without a file of its own uses the size it reports.
    const std::optional<VDeviceInfo> entry = directory_->Find(devices_[index].first);
    // Kept for OpenWizard, which falls back on it when the card's file gives no size. A card
    // missing from the directory gets the default square.
    reported_screen_ =
        entry ? Vl::Wire::SettingScreenSizeValue(int(entry->width), int(entry->height))
              : Vl::Wire::SettingScreenSizeValue(Vl::Wire::kDefaultScreenSide, Vl::Wire::kDefaultScreenSide);
    // Non-blocking: neither the connect nor a card that stops reading may
    // hold the editor.
    fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    // Port 0 lets the system choose the local port, while the bind fixes which of the PC's
    // addresses the connection leaves from.
    const sockaddr_in local = Address(target.local_ip, 0), card = Address(target.ip, target.port);
    if (fd_ < 0 || ::bind(fd_, reinterpret_cast<const sockaddr*>(&local), sizeof local) != 0 ||
        (::connect(fd_, reinterpret_cast<const sockaddr*>(&card), sizeof card) != 0 &&
         errno != EINPROGRESS)) {
        Fail(Tr("The card cannot be reached."));
        return;
    }
    timeout_->start(kLogInTimeoutMs);
    // The socket turns writable when the connect ends, whether it succeeded or not; Writable finds
    // out which.
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Write, this);
    connect(notifier_, &QSocketNotifier::activated, this, &VSmartSettingOpener::Writable);
}

void VSmartSettingOpener::Writable() {
    int error = 0;
    socklen_t len = sizeof error;
    delete notifier_;
    notifier_ = nullptr;
    // SO_ERROR holds the result of the background connect: 0 for connected, else the error number.
    if (::getsockopt(fd_, SOL_SOCKET, SO_ERROR, &error, &len) != 0 || error != 0) {
        Fail(Tr("The card cannot be reached."));
        return;
    }
    // An unwrapped target has no log-in step; its session starts as soon as the connection stands.
    if (!wrapped_) {
        SessionOpen();
        return;
    }
    const auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeSettings);
    if (!SendAll(fd_, std::vector<uint8_t>(login.begin(), login.end()))) {
        Fail(Tr("The card cannot be reached."));
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &VSmartSettingOpener::Readable);
}

bool VSmartSettingOpener::TakeAnswer(size_t most) {
    QByteArray buf(int(most), Qt::Uninitialized);
    const ssize_t n = ::recv(fd_, buf.data(), most, MSG_DONTWAIT);
    // Nothing to read yet is no failure: the notifier stays in place and calls again when bytes
    // arrive.
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR))
        return false;
    // A result of 0 means the card closed its end; a negative one here is a real socket error.
    // Fail clears answer_, so callers must return at once on false.
    if (n <= 0) {
        Fail(Tr("The card closed the connection."));
        return false;
    }
    answer_.append(buf.constData(), int(n));
    return true;
}

void VSmartSettingOpener::Readable() {
    // Not a byte past the answer: what follows is the next answer's.
    if (!TakeAnswer(Vl::Wire::kSessionLogInLength - size_t(answer_.size())))
        return;
    // The log-in answer may come in pieces; answer_ keeps them until the full length is there.
    if (answer_.size() < int(Vl::Wire::kSessionLogInLength))
        return;
    uint8_t status = 0;
    if (!Vl::Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(answer_.constData()),
                                          size_t(answer_.size()), &status) ||
        status != Vl::Wire::kLogInAccepted) {
        Fail(Tr("The card is busy with another settings session."));
        return;
    }
    SessionOpen();
}

void VSmartSettingOpener::SessionOpen() {
    delete notifier_;
    notifier_ = nullptr;
    // The card's own file, whatever file the run starts from: no page shows
    // the screen size, so the one written is the card's.
    std::vector<uint8_t> ask = Vl::Wire::SettingsMessage::Command(Vl::Wire::kSetDumpSettingFile).Encode();
    if (wrapped_)
        ask = Vl::Wire::WrapSessionMessage(Vl::Wire::kSubTypeSettings, ask);
    // The log-in answer is still in the buffer and would otherwise be read as the start of the
    // dump.
    answer_.clear();
    if (!SendAll(fd_, ask)) {
        Fail(Tr("The card cannot be reached."));
        return;
    }
    notifier_ = new QSocketNotifier(fd_, QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, &VSmartSettingOpener::ReadDump);
}

void VSmartSettingOpener::ReadDump() {
    if (!TakeAnswer(4096))
        return;
    const auto* bytes = reinterpret_cast<const uint8_t*>(answer_.constData());
    // The needed length is worked out again after each read, as more of the dump arrives; 0 or
    // more than is held means waiting on. A dump of 10000 bytes takes at least three reads of up
    // to 4096. The timer still runs and ends a dump that stalls.
    const size_t need = Vl::Wire::SettingsDumpLength(bytes, size_t(answer_.size()));
    if (need == 0 || size_t(answer_.size()) < need)
        return;
    bool present = false;
    uint32_t percent = 0;
    std::string file;
    if (!Vl::Wire::DecodeSettingsDump(bytes, need, &present, &percent, &file)) {
        Fail(Tr("The card sent no settings file."));
        return;
    }
    // A card that answers without having a file is no error: the wizard then opens with an empty
    // card_file.
    OpenWizard(present ? QByteArray(file.data(), int(file.size())) : QByteArray());
}

QString VSmartSettingOpener::LastFile() {
    QSettings* store = Vl::VAppConfig::instance() ? Vl::VAppConfig::s_setting : nullptr;
    return store ? store->value(QLatin1String(kLastFileKey)).toString() : QString();
}

void VSmartSettingOpener::OpenWizard(const QByteArray& card_file) {
    timeout_->stop();
    delete notifier_;
    notifier_ = nullptr;
    const int fd = fd_;
    const bool wrapped = wrapped_;
    // From here the descriptor belongs to the lambda on the wizard's destruction. Left in fd_, it
    // would be closed by this dialog's destructor while the wizard still uses it.
    fd_ = -1;
    QSettings* store = Vl::VAppConfig::instance() ? Vl::VAppConfig::s_setting : nullptr;
    const unsigned kind = store ? store->value(QLatin1String(kCardKindKey), 0).toUInt() : 0;
    auto* wizard = new VSmartSetting(fd, kind, center_over_ ? center_over_.data() : this, wrapped);
    // Neither this lambda nor the next captures the dialog, which closes at the end of this method
    // while the wizard runs on.
    connect(wizard, &VSmartSetting::SaveSettingFiled, [store](const QString& file) {
        if (store && !file.isEmpty())
            store->setValue(QLatin1String(kLastFileKey), file);
    });
    // The socket outlives the wizard by its last message: the end of the
    // session, after which the card uploads its stored settings again.
    connect(wizard, &QObject::destroyed, [fd, wrapped] {
        std::vector<uint8_t> end = Vl::Wire::SettingsMessage::Command(Vl::Wire::kSetEnd).Encode();
        if (wrapped)
            end = Vl::Wire::WrapSessionMessage(Vl::Wire::kSubTypeSettings, end);
        // The result is ignored because the descriptor is closed next either way.
        SendAll(fd, end);
        ::close(fd);
    });
    // The temporary file is deleted when this method returns, so its path is good only up to then,
    // which includes the Start() call below.
    QTemporaryFile card_copy(QDir::temp().filePath(QStringLiteral("card-XXXXXX.ss")));
    QString start = LastFile();
    if (!QFileInfo::exists(start)) {
        // Only tests whether the card's file loads; the table itself is thrown away. If it does
        // not load, or the copy cannot be written in full, start stays empty.
        VCommandTable scratch;
        start.clear();
        if (!card_file.isEmpty() &&
            SmartSettingFile::Load(card_file, &scratch) == SmartSettingFile::LoadResult::kLoaded &&
            card_copy.open() && card_copy.write(card_file) == card_file.size() && card_copy.flush())
            start = card_copy.fileName();
    }
    wizard->SetInitSettingFile(start);
    // A file saved from another card must not resize this one: the size is
    // the one the card reads from its file, or the one it reports without.
    int width = 0, height = 0;
    wizard->AddCommandData(
        kScreenSize,
        Vl::Wire::SettingScreenSize(reinterpret_cast<const uint8_t*>(card_file.constData()),
                                    size_t(card_file.size()), &width, &height)
            ? Vl::Wire::SettingScreenSizeValue(width, height)
            : reported_screen_,
        0);
    wizard->Start();
    wizard->show();
    emit WizardOpened(wizard);
    // Comes last: the dialog deletes itself on close.
    close();
}
