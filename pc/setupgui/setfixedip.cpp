/*
 * Lists the cards of the directory in a modal table, asks each one with new enough firmware
 * whether it uses DHCP, and sends the chosen rows their new address settings. Each row owns a
 * VSetDeviceIP channel that broadcasts datagrams, repeats them on a timer and reports back by
 * signal; the dialog finds the row again from sender(). A query must be answered before a row can
 * be ticked, so setting follows a successful query. When a change is never confirmed, the channel
 * tries a TCP connection to the card to tell the user the likeliest cause. rows_ and devices_
 * share their indexes and are rebuilt together in Refresh.
 */
#include "setfixedip.h"

#include <QCheckBox>
#include <QDebug>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QHostAddress>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QNetworkDatagram>
#include <QPainter>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QStyle>
#include <QTableView>
#include <QTcpSocket>
#include <QTextBrowser>
#include <QTimer>
#include <QUdpSocket>
#include <QVBoxLayout>
#include <QtEndian>

#include <cstring>

#include "ipaddresswidget.h"
#include "vdevicedirectory.h"
#include "vcheckedspinbox.h"
#include "vl/time/vclock.h"
#include "vl/wire/search.h"
#include "vlinkfault.h"
#include "vlinksettings.h"
#include "vsetupdialog.h"
#include "vtranslation.h"
#include "vwindowfit.h"

namespace Vl {

using VlSetup::Named;

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("SetFixedIP", text); }

QByteArray FromWire(const std::vector<uint8_t>& bytes) {
    return QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size()));
}

// Copies the id into a fixed field of kDeviceIdLength bytes. A longer id is cut, a shorter one is
// padded with zeros, and one of exactly that length leaves no terminator, so readers must bound
// their scan as ForThisCard does.
void PutId(char* field, const QString& id) {
    const QByteArray bytes = id.toLatin1().left(int(Wire::kDeviceIdLength));
    std::memset(field, 0, Wire::kDeviceIdLength);
    std::memcpy(field, bytes.constData(), size_t(bytes.size()));
}

bool ParseIPv4(const QString& text, quint32* value) { return IpAddressWidget::ToIPv4(text, value); }

// The address bytes in dotted order, as the card reads them.
quint32 OnWire(const QString& text) {
    quint32 v = 0;
    ParseIPv4(text, &v);
    return qToBigEndian(v);
}

// Whether the card is in the directory, and the PC address that heard it.
bool InTable(const VDeviceDirectory* directory, const QString& id, QString* local_ip) {
    const std::optional<VDeviceInfo> card = directory->Find(id);
    if (card && local_ip)
        *local_ip = card->local_ip;
    return bool(card);
}

// The card's session service: the search port stands for it.
quint16 SessionPort(const QString& table_port) {
    // A card listed with the configured search port gets the configured session port; a card
    // listed with another port is reached on that port itself. Text that is no number gives 0,
    // which GiveUp takes as "not listed".
    const VLinkSettings& s = VLinkSettings::Get();
    return table_port == QString::number(s.card_port) ? s.session_port : quint16(table_port.toUInt());
}

// A row's status: the whole text is its tool tip and goes to Tips; the
// cell shows what its width holds and elides the rest, so a long status
// never widens the window past its screen.
class StatusLabel : public QLabel {
public:
    using QLabel::QLabel;
    // With a minimum width of 0 the layout may shrink the cell below its text; paintEvent then
    // elides what does not fit.
    QSize minimumSizeHint() const override { return QSize(0, QLabel::minimumSizeHint().height()); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        const QRect room = contentsRect();
        style()->drawItemText(&painter, room, int(alignment()), palette(), isEnabled(),
                              fontMetrics().elidedText(text(), Qt::ElideRight, room.width()),
                              foregroundRole());
    }
};

QWidget* Centred(QWidget* content, QWidget* parent) {
    auto* cell = new QWidget(parent);
    auto* layout = new QHBoxLayout(cell);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(content, 0, Qt::AlignCenter);
    return cell;
}

}  // namespace

// Has no QObject parent, so whoever creates the channel must delete it; SelectInfo does. The
// sockets and timers are children of the channel and go with it. The timers come from the given
// clock, or from the system clock when it is null.
VSetDeviceIP::VSetDeviceIP(const VDeviceDirectory* directory, Vl::VClock* clock)
    : QObject(nullptr), directory_(directory), socket_(new QUdpSocket(this)), probe_(new QTcpSocket(this)) {
    if (!clock)
        clock = VClock::System();
    query_timer_ = clock->NewTimer(this);
    set_timer_ = clock->NewTimer(this);
    probe_timer_ = clock->NewTimer(this);
    connect(query_timer_, &VClockTimer::Timeout, this, &VSetDeviceIP::DHCPStatusTimeout);
    connect(set_timer_, &VClockTimer::Timeout, this, &VSetDeviceIP::FixedIPTimeout);
    // EndProbe ignores calls while the probe timer is inactive, so this report relies on the timer
    // still counting as active while its Timeout is delivered.
    connect(probe_timer_, &VClockTimer::Timeout, this, [this] { EndProbe(VLinkFault::Silent(kGiveUpMs)); });
    // A connection proves that the card is reachable and its server is running, yet no echo came,
    // so this too is reported as a failed change, with its own cause.
    connect(probe_, &QTcpSocket::connected, this,
            [this] { EndProbe(T("Its control server runs but did not confirm the change.")); });
    // A refusal means that something at the address answered, so it gets its own text; other
    // socket errors are reported as silence.
    connect(probe_, &QAbstractSocket::errorOccurred, this, [this](QAbstractSocket::SocketError error) {
        EndProbe(error == QAbstractSocket::ConnectionRefusedError ? VLinkFault::Refused()
                                                                  : VLinkFault::Silent(kGiveUpMs));
    });
    connect(socket_, &QUdpSocket::readyRead, this, &VSetDeviceIP::readPendingDatagrams);
}

VSetDeviceIP::~VSetDeviceIP() = default;

QByteArray VSetDeviceIP::QueryDatagram(const QString& id) {
    Wire::VGetDeviceStatus query;
    query.cmd = Wire::kDeviceStatus;
    PutId(query.id, id);
    return FromWire(query.Encode());
}

// With DHCP on, the address arguments are ignored and the request's address and port fields stay
// as the struct starts them. Without it, port 0 stands for "no custom port", which is what Set
// passes when the box is not ticked.
QByteArray VSetDeviceIP::SetDatagram(const QString& id, bool dhcp, const QString& ip, const QString& mask,
                                     const QString& gateway, int port) {
    Wire::VUpdateLocalIP request;
    request.dhcpFlag = dhcp ? 1 : 0;
    if (!dhcp) {
        request.ip = OnWire(ip);
        request.mask = OnWire(mask);
        request.gateway = OnWire(gateway);
        request.port = port;
    }
    PutId(request.id, id);
    return FromWire(request.Encode());
}

// Starts a query from scratch: whatever this channel was doing is stopped, the time budget is
// reset, and the tick handler is called directly so that the first datagram does not wait for a
// tick.
void VSetDeviceIP::GetDHCPStatus(const QString& id) {
    id_ = id;
    elapsed_ = 0;
    query_timer_->Stop();
    set_timer_->Stop();
    probe_timer_->Stop();
    probe_->abort();
    DHCPStatusTimeout();
}

// Leaves the address members from an earlier static request untouched; SetDatagram does not read
// them while dhcp_ is true.
void VSetDeviceIP::SetDHCP(const QString& id) {
    id_ = id;
    dhcp_ = true;
    elapsed_ = 0;
    query_timer_->Stop();
    set_timer_->Stop();
    probe_timer_->Stop();
    probe_->abort();
    FixedIPTimeout();
}

// Keeps the whole request in members because FixedIPTimeout builds the datagram anew at each tick.
// Calling it again while a request is pending replaces that request and restarts the time budget.
void VSetDeviceIP::SetStaticAddress(const QString& id, const QString& ip, const QString& mask,
                                    const QString& gateway, int port) {
    id_ = id;
    ip_ = ip;
    mask_ = mask;
    gateway_ = gateway;
    port_ = port;
    dhcp_ = false;
    elapsed_ = 0;
    query_timer_->Stop();
    set_timer_->Stop();
    probe_timer_->Stop();
    probe_->abort();
    FixedIPTimeout();
}

// The datagram is broadcast, so it is the id inside it that picks the card, and ForThisCard sorts
// the answers the same way.
void VSetDeviceIP::Send(const QByteArray& datagram) {
    const VLinkSettings& s = VLinkSettings::Get();
    socket_->writeDatagram(datagram, QHostAddress(s.broadcast), s.card_port);
    socket_->flush();
}

// Both the first attempt and the tick handler of the query. The tick is added before the check, so
// the first attempt already counts as one and there are at most kGiveUpMs / kTickMs attempts
// before the timeout is reported.
void VSetDeviceIP::DHCPStatusTimeout() {
    query_timer_->Stop();
    elapsed_ += kTickMs;
    if (elapsed_ > kGiveUpMs) {
        emit GetDHCPStatusTimeout();
        return;
    }
    QString local_ip;
    // A card that is not in the directory yet, or has no known PC address, is waited for; these
    // ticks use up the same time budget as sent queries.
    if (!InTable(directory_, id_, &local_ip) || id_.isEmpty() || local_ip.isEmpty()) {
        query_timer_->Start(kTickMs);
        return;
    }
    const QByteArray query = QueryDatagram(id_);
    // A port of its own per channel, from the top down, so rows found through
    // the same interface each get their own answers.
    socket_->abort();
    const QHostAddress local(local_ip);
    quint16 port = 65535;
    // Example: with two rows on the same PC address and the top ports free, the first channel
    // binds 65535 and the second finds it in use and takes 65534. An error other than "in use", or
    // reaching port 1, ends the query at once, with the timer left stopped.
    while (!socket_->bind(local, port)) {
        if (socket_->error() != QAbstractSocket::AddressInUseError || port == 1) {
            emit GetDHCPStatusTimeout();
            return;
        }
        --port;
    }
    Send(query);
    query_timer_->Start(kTickMs);
}

// Both the first attempt and the tick handler of a change. It does not bind the socket but sends
// from it as the DHCP query left it, so answers come back to the same port.
void VSetDeviceIP::FixedIPTimeout() {
    set_timer_->Stop();
    elapsed_ += kTickMs;
    if (elapsed_ > kGiveUpMs) {
        GiveUp();
        return;
    }
    const std::optional<VDeviceInfo> card = directory_->Find(id_);
    // The card applies the first copy and echoes the second, so the request
    // goes out once a second until the echo arrives.
    if (card) {
        // Remembered at each tick because the card may drop out of the directory while its address
        // changes; GiveUp then still probes the last place it was seen.
        card_ip_ = card->ip;
        session_port_ = SessionPort(card->port);
        Send(SetDatagram(id_, dhcp_, ip_, mask_, gateway_, port_));
    }
    // Started even when the card was not found, so a card that reappears within the time budget
    // still gets the request.
    set_timer_->Start(kTickMs);
}

// Runs when no echo came in time. Instead of reporting at once it opens a TCP connection to the
// card's last known address, and the outcome, through EndProbe, supplies the cause. Without a
// usable address or port there is nothing to probe, and the card is reported as not listed.
void VSetDeviceIP::GiveUp() {
    const QHostAddress address(card_ip_);
    if (address.isNull() || session_port_ == 0) {
        emit SetFixedIPTimeout(VLinkFault::NotListed());
        return;
    }
    probe_->abort();
    probe_timer_->Start(kProbeMs);
    probe_->connectToHost(address, session_port_);
}

// Connected, error and timer can each end the probe; the first one stops the timer, and the check
// on it keeps the others from reporting a second time.
void VSetDeviceIP::EndProbe(const QString& cause) {
    if (!probe_timer_->IsActive())
        return;  // reported already
    probe_timer_->Stop();
    probe_->abort();
    emit SetFixedIPTimeout(cause);
}

void VSetDeviceIP::readPendingDatagrams() {
    // Reads until the queue is empty, since Qt may not emit readyRead again while a datagram is
    // left unread.
    while (socket_->hasPendingDatagrams())
        DisposeReply(socket_->receiveDatagram().data());
}

bool VSetDeviceIP::ForThisCard(const char* field) const {
    // strnlen keeps the scan inside the field when an id fills it without a terminator. The
    // channel's own id is cut to the same length, so a long id still matches what PutId sent.
    const QByteArray theirs(field, int(strnlen(field, Wire::kDeviceIdLength)));
    return theirs == id_.toLatin1().left(int(Wire::kDeviceIdLength));
}

// Tries the three known reply layouts in turn and drops a datagram that fits none of them or names
// another card. Each accepted reply stops the timers of its own exchange before the signal goes
// out.
void VSetDeviceIP::DisposeReply(const QByteArray& datagram) {
    const auto* data = reinterpret_cast<const uint8_t*>(datagram.constData());
    const size_t len = size_t(datagram.size());
    Wire::VDeviceStatus status;
    Wire::VUpdateLocalIP echo;
    Wire::VUpdateLocalIPFailed failed;
    if (Wire::VDeviceStatus::Decode(data, len, &status)) {
        if (!ForThisCard(status.id))
            return;
        query_timer_->Stop();
        emit DHCPStatus(status.status != 0, int(status.port));
    } else if (Wire::VUpdateLocalIP::Decode(data, len, &echo)) {
        if (!ForThisCard(echo.id))
            return;
        set_timer_->Stop();
        // The echo may arrive while the probe is already running. Stopping its timer first turns
        // the late echo into a success and keeps EndProbe from reporting a timeout after it.
        probe_timer_->Stop();
        probe_->abort();
        emit SetFixedIPStatus(true);
    } else if (Wire::VUpdateLocalIPFailed::Decode(data, len, &failed)) {
        if (!ForThisCard(failed.request.id))
            return;
        set_timer_->Stop();
        probe_timer_->Stop();
        probe_->abort();
        emit SetFixedIPFailed(int(failed.fault));
    }
}

// Deletes just the channel, which has no parent; the row's widgets belong to their Qt parents.
// Deleting a null channel does nothing.
SetFixedIP::SelectInfo::~SelectInfo() { delete channel.data(); }

SetFixedIP::SetFixedIP(const VDeviceDirectory* directory, QWidget* center_over, Vl::VClock* clock)
    : QDialog(nullptr), directory_(directory), clock_(clock) {
    setObjectName(QStringLiteral("SetFixedIP"));
    resize(872, 485);
    auto* layout = new QVBoxLayout(this);
    table_ = Named(new QTableView(this), "tableView");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    layout->addWidget(table_);
    tips_ = Named(new QTextBrowser(this), "Tips");
    tips_->setReadOnly(true);
    tips_->setMaximumHeight(120);
    layout->addWidget(tips_);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    refresh_ = Named(new QPushButton(this), "Refresh");
    set_ = Named(new QPushButton(this), "Set");
    cancel_ = Named(new QPushButton(this), "Cancel");
    for (QPushButton* b : {refresh_, set_, cancel_}) {
        // In a QDialog, push buttons are auto-default, so Enter in an editor could otherwise press
        // one of them.
        b->setAutoDefault(false);
        buttons->addWidget(b);
    }
    layout->addLayout(buttons);

    VlSetup::NoMinMaxButtons(this);
    connect(set_, &QPushButton::clicked, this, &SetFixedIP::Set);
    connect(cancel_, &QPushButton::clicked, this, &SetFixedIP::Cancel);
    connect(refresh_, &QPushButton::clicked, this, &SetFixedIP::Refresh);
    connect(VTranslation::instance(), &VTranslation::LanguageChanged, this, &SetFixedIP::Translate);
    setAttribute(Qt::WA_ShowModal);
    VlSetup::CentreOver(this, center_over);
    model_ = new QStandardItemModel(this);
    table_->setModel(model_);
    // Runs once the event loop is reached, so the first fill and its network queries start after
    // the constructor has finished.
    QTimer::singleShot(0, this, &SetFixedIP::Refresh);
    Translate();
}

SetFixedIP::~SetFixedIP() { qDeleteAll(rows_); }

// Covers the title and the buttons; the column captions and row texts take a new language at the
// next Refresh.
void SetFixedIP::Translate() {
    setWindowTitle(T("Network Information"));
    refresh_->setText(T("Refresh"));
    set_->setText(T("Set"));
    cancel_->setText(T("Cancel"));
}

// Escape closes the window. Other keys are not handed on to QDialog, so its own handling of Enter
// does not take place.
void SetFixedIP::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
}

void SetFixedIP::Cancel() { close(); }

// The connected slots identify their row through sender(), so they must be called by these signals
// and not directly.
VSetDeviceIP* SetFixedIP::CreateSockt() {
    auto* channel = new VSetDeviceIP(directory_, clock_);
    connect(channel, &VSetDeviceIP::DHCPStatus, this, &SetFixedIP::DHCPStatus);
    connect(channel, &VSetDeviceIP::SetFixedIPStatus, this, &SetFixedIP::SetFixedIPStatus);
    connect(channel, &VSetDeviceIP::SetFixedIPFailed, this, &SetFixedIP::SetFixedIPFailed);
    connect(channel, &VSetDeviceIP::SetFixedIPTimeout, this, &SetFixedIP::SetFixedIPTimeout);
    connect(channel, &VSetDeviceIP::GetDHCPStatusTimeout, this, &SetFixedIP::GetDHCPStatusTimeout);
    return channel;
}

// Rebuilds the table from a fresh copy of the directory, then starts one query per row. Deleting
// the rows also deletes their channels, so answers still due for the old table are no longer
// reported; settings typed but not sent are lost.
void SetFixedIP::Refresh() {
    tips_->clear();
    table_->setUpdatesEnabled(false);
    qDeleteAll(rows_);
    rows_.clear();
    devices_.clear();
    model_->clear();
    model_->setColumnCount(9);
    model_->setHorizontalHeaderLabels({T("Set"), T("Name"), T("ID"), T("DHCP"), T("IP"), T("Netmask"),
                                       T("Gateway"), T("Custom port"),
                                       // The status column has no title (not the model's "9").
                                       QString()});
    // A copy, so that a later change in the directory cannot shift the indexes that devices_
    // shares with rows_.
    devices_ = VlSetup::CopyDeviceTable(directory_);
    model_->setRowCount(devices_.size());
    for (int i = 0; i < devices_.size(); ++i) {
        const VDeviceInfo& card = devices_[i];
        auto* row = new SelectInfo;
        row->select = new QCheckBox(this);
        row->dhcp = new QCheckBox(T("Use"), this);
        row->ip = new IpAddressWidget(this);
        row->mask = new IpAddressWidget(this);
        row->gateway = new IpAddressWidget(this);
        row->port = new VCheckedSpinBox(this);
        row->port->set_label(T("Custom port"));
        row->port->setRange(10000, 65535);
        row->port->setAlignment(Qt::AlignCenter);
        row->custom_port = new QCheckBox(T("Use"), this);
        row->status = new StatusLabel(this);
        // Cards name themselves; their texts are never markup.
        row->status->setTextFormat(Qt::PlainText);
        row->id = card.id;
        for (IpAddressWidget* editor : {row->ip, row->mask, row->gateway}) {
            editor->setEnabled(true);
            connect(editor, &IpAddressWidget::editingFinished, this, &SetFixedIP::EditingFinished);
        }
        // clicked is emitted for the user's clicks but not by setChecked, so code that ticks these
        // boxes must apply the enabling rule itself, as DHCPStatus does.
        connect(row->custom_port, &QCheckBox::clicked, this, &SetFixedIP::CustomPort);
        connect(row->dhcp, &QCheckBox::clicked, this, &SetFixedIP::DHCP);
        row->channel = CreateSockt();
        rows_ << row;

        table_->setIndexWidget(model_->index(i, 0), Centred(row->select, this));
        model_->setItem(i, 1, new QStandardItem(card.name));
        model_->setItem(i, 2, new QStandardItem(card.id));
        table_->setIndexWidget(model_->index(i, 3), Centred(row->dhcp, this));
        row->ip->setText(card.ip);
        row->mask->setText(card.mask);
        row->gateway->setText(card.gateway);
        table_->setIndexWidget(model_->index(i, 4), row->ip);
        table_->setIndexWidget(model_->index(i, 5), row->mask);
        table_->setIndexWidget(model_->index(i, 6), row->gateway);
        auto* port_cell = new QWidget(this);
        auto* port_layout = new QHBoxLayout(port_cell);
        port_layout->setContentsMargins(0, 0, 0, 0);
        port_layout->addWidget(row->custom_port);
        port_layout->addWidget(row->port);
        table_->setIndexWidget(model_->index(i, 7), port_cell);
        table_->setIndexWidget(model_->index(i, 8), row->status);
        const uint port = card.port.toUInt();
        // The port is capped before the cast to int: "70000" becomes 65535. Text that is no number
        // counts as 0 and leaves the custom port box unticked.
        row->port->setValue(int(qMin(port, 65535u)));
        row->custom_port->setChecked(port >= 10000);
        row->port->setEnabled(row->custom_port->isChecked());
    }
    Vl::FitTableColumns(table_);
    table_->resizeRowsToContents();
    VlSetup::StyleHeader(table_);
    table_->setUpdatesEnabled(true);
    Vl::GrowToContents(this, QSize(872, 485));

    // The rows stay locked until DHCPStatus unlocks them, so settings cannot be sent to a card
    // whose present state is unknown.
    for (int i = 0; i < rows_.size(); ++i) {
        SelectInfo* row = rows_[i];
        for (QWidget* w : std::initializer_list<QWidget*>{row->select, row->port, row->custom_port, row->dhcp,
                                                          row->ip, row->mask, row->gateway})
            w->setEnabled(false);
        // Such a row gets no query, so it stays locked and unticked, and Set passes over it.
        if (devices_[i].DravoVersion() < FixedIPVersion) {
            SetTips(row, T("Firmware version is too old, please upgrade firmware!"), true);
            continue;
        }
        // Must come before GetDHCPStatus: that call can report a failed bind before it returns,
        // and its message would otherwise be overwritten by this one.
        SetTips(row, T("Retrieving DHCP information..."), false);
        row->channel->GetDHCPStatus(row->id);
    }
}

// Returns null for a null channel, which also keeps a row whose channel is gone from matching a
// missing sender.
SetFixedIP::SelectInfo* SetFixedIP::RowOfChannel(QObject* channel) const {
    for (SelectInfo* row : rows_)
        if (channel && row->channel.data() == channel)
            return row;
    return nullptr;
}

SetFixedIP::SelectInfo* SetFixedIP::RowOfWidget(QObject* widget) const {
    for (SelectInfo* row : rows_)
        if (widget == row->dhcp || widget == row->custom_port || widget == row->ip || widget == row->mask ||
            widget == row->gateway)
            return row;
    return nullptr;
}

// With DHCP on, the address and port controls are locked. With it off they open, except the port
// value, which also needs its own box ticked.
void SetFixedIP::ApplyControlRule(SelectInfo* row) {
    const bool d = row->dhcp->isChecked();
    row->custom_port->setEnabled(!d);
    row->ip->setEnabled(!d);
    row->mask->setEnabled(!d);
    row->gateway->setEnabled(!d);
    row->port->setEnabled(!d && row->custom_port->isChecked());
}

void SetFixedIP::DHCP() {
    if (SelectInfo* row = RowOfWidget(sender()))
        ApplyControlRule(row);
}

void SetFixedIP::CustomPort() {
    if (SelectInfo* row = RowOfWidget(sender()))
        row->port->setEnabled(row->custom_port->isChecked());
}

void SetFixedIP::EditingFinished() {
    if (SelectInfo* row = RowOfWidget(sender()))
        CheckIpInfo(row);
}

// Unlocks the row with the state the card reported. A port of 10000 or more counts as a custom
// one: 10000 ticks the box, 9999 does not.
void SetFixedIP::DHCPStatus(bool dhcp_on, int port) {
    SelectInfo* row = RowOfChannel(sender());
    if (!row)
        return;
    row->select->setEnabled(true);
    row->dhcp->setEnabled(true);
    row->dhcp->setChecked(dhcp_on);
    row->custom_port->setChecked(port >= 10000);
    row->port->setValue(port);
    ApplyControlRule(row);
    SetTips(row, T("Get DHCP information success!"), false);
}

void SetFixedIP::SetFixedIPStatus(bool) {
    if (SelectInfo* row = RowOfChannel(sender())) {
        // Passes the label's present text, as just the colour is meant to change here; SetTips
        // sets the new text next.
        VlSetup::ShowStatus(row->status, row->status->text(), QColor(0, 0, 255));
        SetTips(row, T("Set Success!"), false);
    }
}

// Picks the text for the fault the card named. An unknown code is shown by its number, so a new
// fault still reaches the user.
void SetFixedIP::SetFixedIPFailed(int fault) {
    SelectInfo* row = RowOfChannel(sender());
    if (!row)
        return;
    QString text;
    switch (fault) {
    case Wire::kAddressRefused:
        text =
            T("Set Failed! The card's network interface refused this address or netmask; "
              "the card keeps its earlier settings.");
        break;
    case Wire::kAddressFileUnread:
        text = T("Set Failed! The card could not read its network settings; it keeps its earlier settings.");
        break;
    case Wire::kAddressFileUnsaved:
        text = T("Set Failed! The card could not save its network settings; it keeps its earlier settings.");
        break;
    default:
        text = T("Set Failed! The card did not take the change (fault %1).").arg(fault);
        break;
    }
    VlSetup::ShowStatus(row->status, row->status->text(), QColor(255, 0, 0));
    SetTips(row, text, true);
}

void SetFixedIP::GetDHCPStatusTimeout() {
    if (SelectInfo* row = RowOfChannel(sender()))
        SetTips(row, T("Get DHCP Info Timeout!"), true);
}

void SetFixedIP::SetFixedIPTimeout(const QString& cause) {
    if (SelectInfo* row = RowOfChannel(sender())) {
        VlSetup::ShowStatus(row->status, row->status->text(), QColor(255, 0, 0));
        // No confirmation is not proof that nothing changed: the card may have applied the request
        // and its echo been lost, so the text leaves that open.
        SetTips(
            row,
            T("Set Timeout! %1 The card may have taken the settings before it stopped answering.").arg(cause),
            true);
    }
}

void SetFixedIP::ShowWaiting(SelectInfo* row) {
    VlSetup::ShowStatus(row->status, row->status->text(), palette().color(QPalette::WindowText));
    SetTips(row,
            T("Setting... waiting up to %1 s for the card to confirm.").arg(VSetDeviceIP::kGiveUpMs / 1000),
            false);
}

// Many rows can change their status in one go; the flag folds these calls into a single resize on
// the next pass of the event loop. The flag is cleared first, so a change made during the resize
// can ask for another.
void SetFixedIP::FitLater() {
    if (fit_pending_)
        return;
    fit_pending_ = true;
    QTimer::singleShot(0, this, [this] {
        fit_pending_ = false;
        table_->setMinimumWidth(Vl::TableWidthForColumns(table_));
        Vl::GrowToContents(this, QSize(872, 485));
    });
}

// Puts the text in the row's cell and tool tip and appends it to Tips under the card's id. An
// empty text clears the cell without adding a line to Tips. Id and text are escaped because Tips,
// and tool tips that look like markup, are rendered as HTML.
void SetFixedIP::SetTips(SelectInfo* row, const QString& text, bool red) {
    row->status->setText(text);
    row->status->setToolTip(text.toHtmlEscaped());
    FitLater();
    if (text.isEmpty())
        return;
    const QString colour = red ? QStringLiteral("red") : QStringLiteral("black");
    tips_->append(row->id.toHtmlEscaped() + QLatin1Char(':') + QStringLiteral("<font color=") + colour +
                  QLatin1Char('>') + text.toHtmlEscaped() + QStringLiteral("</font>"));
}

// Checks address, netmask and gateway in that order and reports the first fault. It runs when an
// editor is left and again in Set, so a row that was never edited is checked too.
bool SetFixedIP::CheckIpInfo(SelectInfo* row) {
    if (!row)
        return false;
    SetTips(row, QString(), false);
    // Red is set ahead for the messages below; ShowWaiting puts the normal text colour back when
    // the row passes.
    VlSetup::ShowStatus(row->status, QString(), QColor(255, 0, 0));
    quint32 ip = 0, mask = 0, gateway = 0;
    if (!ParseIPv4(row->ip->text(), &ip) || ip == 0 || ip == 0xFFFFFFFFu) {
        SetTips(row, T("Incorrect IP address!"), true);
        return false;
    }
    // Zero needs its own test, because the check for a run of ones below would let it through: ~0
    // + 1 overflows to 0.
    if (!ParseIPv4(row->mask->text(), &mask) || mask == 0) {
        SetTips(row, T("Incorrect subnet mask!"), true);
        return false;
    }
    // The card's interface takes only ones from the left, then zeros.
    if ((~mask & (~mask + 1)) != 0) {
        SetTips(row,
                T("Incorrect subnet mask! A netmask is a run of ones from the left, such as 255.255.255.0."),
                true);
        return false;
    }
    // A card on a network without a router reports no gateway (0.0.0.0):
    // that is kept as it is, and there is no segment to share with it.
    const int index = rows_.indexOf(row);
    quint32 reported = 0;
    const bool none = ParseIPv4(row->gateway->text(), &gateway) && gateway == 0 && index >= 0 &&
                      ParseIPv4(devices_[index].gateway, &reported) && reported == 0;
    if (!none && (!ParseIPv4(row->gateway->text(), &gateway) || gateway == 0 || gateway == 0xFFFFFFFFu)) {
        SetTips(row, T("Incorrect gateway!"), true);
        return false;
    }
    qDebug("IP = [%X], netmask = [%X], gateway = [%X]", ip, mask, gateway);
    if (none || (gateway & mask) == (ip & mask))
        return true;
    SetTips(row, T("IP address, the gateway must be on the same network segment!"), true);
    return false;
}

// Handles each ticked row on its own: one that fails its check shows the reason and is skipped
// while the others are still sent. Pressing Set again during a wait restarts the request of the
// ticked rows.
void SetFixedIP::Set() {
    tips_->clear();
    bool selected = false;
    for (SelectInfo* row : rows_) {
        if (!row->select->isChecked())
            continue;
        selected = true;
        if (!row->channel)
            continue;
        // The address editors are not checked here, since a DHCP request carries none of their
        // values.
        if (row->dhcp->isChecked()) {
            ShowWaiting(row);
            row->channel->SetDHCP(row->id);
            continue;
        }
        // The port is checked last, and just when its box is ticked; otherwise 0 is sent in its
        // place.
        if (!CheckIpInfo(row) || (row->custom_port->isChecked() && !row->port->Check()))
            continue;
        ShowWaiting(row);
        row->channel->SetStaticAddress(row->id, row->ip->text(), row->mask->text(), row->gateway->text(),
                                       row->custom_port->isChecked() ? row->port->value() : 0);
    }
    // selected is set before the checks, so this warning means that no row was ticked, not that
    // the ticked ones were refused.
    if (!selected)
        QMessageBox::warning(this, T("Warning"), T("Control card is not selected, please choose."),
                             QMessageBox::Ok);
}

}  // namespace Vl
