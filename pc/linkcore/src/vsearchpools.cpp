/*
 * Keeps a live table of the cards found on the network, and one searcher for each address of each
 * local adapter. The pool's own thread scans the adapters on a timer, creates or drops searchers
 * to match, and merges the answers they deliver into the table, while a second timer ages out
 * entries that have gone quiet. Relay announcements enter the same table but do not age. One mutex
 * guards the table; another guards the searchers and the specified addresses. DeviceStatusInfo
 * reports changes: 1 for a new, renamed or announced entry, 2 for a removed one, 0 for an empty
 * table.
 */
#include "vsearchpools.h"

#include "vlinksettings.h"
#include "vtext8.h"
#include "vnetworkadapters.h"
#include "vsearchthread.h"

#include <vappconfig.h>
#include <vl/time/vclock.h>
#include <vl/wire/search.h>

#include <QDebug>
#include <QHostAddress>
#include <QMutexLocker>
#include <QtEndian>
#include <QTextCodec>

#include <memory>

VSearchPools* VSearchPools::instance_ = nullptr;

namespace {

// Owns the adapter source. It stays empty until SetAdapters gives one or the first scan picks one
// from the settings.
std::unique_ptr<VNetworkAdapters>& AdapterSource() {
    static std::unique_ptr<VNetworkAdapters> source;
    return source;
}

QString Dotted(quint32 v) { return QHostAddress(v).toString(); }

// The card's 8-bit texts in the system's own 8-bit encoding.
QString Text8(const char* data, int max) {
    // The bound is tested before the byte, because a text that fills its whole field has no
    // terminating zero.
    int n = 0;
    while (n < max && data[n] != 0)
        ++n;
    return Text8Codec()->toUnicode(data, n);
}

// Every field of an entry that a search answer or a relay announcement gives.
void FillFromDevice(VDeviceInfo* e, const Vl::Wire::VDevice& d) {
    // The addresses and ports of the entry are not set here: they come from where the answer
    // arrived, which only the caller knows.
    e->id = Text8(d.id, int(Vl::Wire::kDeviceIdLength));
    e->name = Text8(d.name, int(Vl::Wire::kDeviceNameLength));
    e->mask = Dotted(d.maskaddr);
    e->gateway = Dotted(d.gwaddr);
    memcpy(e->mac_raw, d.mac, sizeof e->mac_raw);
    // mac_raw can be full without a terminator, so the length is bounded by the array size.
    e->mac = QString::fromLatin1(e->mac_raw, int(qstrnlen(e->mac_raw, sizeof e->mac_raw)));
    e->width = quint32(d.width);
    e->height = quint32(d.height);
    e->light = quint32(d.light);
    // Held in big-endian byte order; DravoVersion() turns it back into a host number.
    e->dravo = qToBigEndian(d.dravo);
    e->fpga = d.fpga;
    e->boot_screen_flag = quint32(d.boot_screen_flag);
    e->usb_size = quint32(d.usb_size);
    switch (d.device_type) {
    case 1:
        e->model = QStringLiteral("Z6");
        break;
    case 2:
        e->model = QStringLiteral("J8");
        break;
    case 3:
        e->model = QStringLiteral("G8");
        break;
    default:
        e->model = QStringLiteral("Z8");
        break;
    }
    e->color = d.model_type != 0 ? QStringLiteral("Full Color") : QStringLiteral("Single & Double Color");
}

// A longer datagram is accepted, but only its first kSearchAnswerLength bytes are decoded; null or
// shorter data is refused before the decoder sees it.
bool DecodeAnswer(const char* data, int n, Vl::Wire::VAnswerIpAddress* out) {
    return data && n >= int(Vl::Wire::kSearchAnswerLength) &&
           Vl::Wire::VAnswerIpAddress::Decode(reinterpret_cast<const uint8_t*>(data),
                                              Vl::Wire::kSearchAnswerLength, out);
}

// The text is also a key: scans recognise a known interface by it, and ICTime matches searchers to
// interfaces with it, so every user must build it here.
QString MacText(const QByteArray& hw) {
    QStringList parts;
    for (char c : hw)
        parts << QString::asprintf("%2x", unsigned(quint8(c)));
    return parts.join(QLatin1Char(':'));
}

}  // namespace

quint32 VDeviceInfo::DravoVersion() const { return qFromBigEndian(dravo); }

// Creates the pool on first use but does not start its thread.
VSearchPools* VSearchPools::GetInstance() {
    if (!instance_) {
        Vl::VAppConfig::instance();  // the settings store, opened in the caller's thread
        instance_ = new VSearchPools;
    }
    return instance_;
}

// The order matters: quit() ends the event loop, wait() lets run() delete the searchers and timers
// in their own thread, and only then may the object be deleted. A later GetInstance() makes a new
// pool.
void VSearchPools::Shutdown() {
    if (!instance_)
        return;
    instance_->quit();
    instance_->wait();
    delete instance_;
    instance_ = nullptr;
}

// Takes ownership and deletes the previous source. After null, the next scan chooses one from the
// settings again. No lock protects the source, so set it before the thread starts.
void VSearchPools::SetAdapters(VNetworkAdapters* adapters) { AdapterSource().reset(adapters); }

// The object moves into the thread it represents, so that its timer slots run in run()'s event
// loop and not in the creator's thread. Public methods called directly still run in the caller's
// thread, hence the mutexes.
VSearchPools::VSearchPools() : QThread(nullptr), clock_(Vl::VClock::System()) { moveToThread(this); }

// Takes effect for timers and searchers made afterwards. Init() creates the timers when the thread
// starts, so the clock has to be set before that.
void VSearchPools::SetClock(Vl::VClock* clock) { clock_ = clock ? clock : Vl::VClock::System(); }

VSearchPools::~VSearchPools() {
    qDeleteAll(interfaces_);
    qDeleteAll(specified_);
    qDeleteAll(table_);
}

// The pointers in the table returned by GetDeviceTable() are good only between this call and
// UnLockDeviceTable(), since aging deletes entries under the same mutex. Devices() gives copies
// that need no lock.
void VSearchPools::LockDeviceTable() { table_mutex_.lock(); }
const QList<VDeviceInfo*>* VSearchPools::GetDeviceTable() { return &table_; }
void VSearchPools::UnLockDeviceTable() { table_mutex_.unlock(); }

QList<VDeviceInfo> VSearchPools::Devices() {
    QMutexLocker lock(&table_mutex_);
    QList<VDeviceInfo> out;
    out.reserve(table_.size());
    for (const VDeviceInfo* e : qAsConst(table_))
        out.append(*e);
    return out;
}

bool VSearchPools::FindDevice(const QString& id, VDeviceInfo* out) {
    QMutexLocker lock(&table_mutex_);
    for (const VDeviceInfo* e : qAsConst(table_)) {
        if (e->id == id) {
            if (out)
                *out = *e;
            return true;
        }
    }
    return false;
}

void VSearchPools::Refresh() { emit Refreshed(); }

QStringList VSearchPools::HeldSearchAddresses() {
    QMutexLocker lock(&thread_mutex_);
    QStringList held;
    for (const auto& p : qAsConst(threads_))
        if (p.second->PortHeld())
            held << p.second->LocalIp();
    return held;
}

// Everything is created here and not in the constructor, so that timers and searchers belong to
// this thread. The first scan's change flag is cleared because WorkThread() builds searchers for
// all it found.
void VSearchPools::run() {
    Init();
    Win_GetAllInterfaceInfo();
    interfaces_changed_ = false;
    WorkThread();
    exec();
    // The searchers and timers live in this thread: end them here.
    RemoveSearchThreads();
    delete age_timer_;
    delete if_timer_;
    age_timer_ = if_timer_ = nullptr;
}

void VSearchPools::Init() {
    const VLinkSettings& s = VLinkSettings::Get();
    age_timer_ = clock_->NewTimer();
    connect(age_timer_, &Vl::VClockTimer::Timeout, this, &VSearchPools::SubLiveTime);
    age_timer_->Start(s.age_first_ms);
    if_timer_ = clock_->NewTimer();
    connect(if_timer_, &Vl::VClockTimer::Timeout, this, &VSearchPools::ICTime, Qt::QueuedConnection);
    if_timer_->Start(s.scan_ms);
}

// Marks every known interface as gone, then clears the mark on those the adapter source still
// lists. What remains marked is removed by ICTime(), the caller that acts on interfaces_changed_.
void VSearchPools::Win_GetAllInterfaceInfo() {
    for (VLocalInterface* i : qAsConst(interfaces_))
        i->gone = true;
    if (!AdapterSource()) {
        const QString fixed = VLinkSettings::Get().adapters;
        if (fixed.isEmpty())
            AdapterSource().reset(new VSystemAdapters);
        else
            AdapterSource().reset(new VFixedAdapters(fixed));
    }
    QList<VAdapterInfo> adapters;
    // When the read fails, every interface stays marked as gone and the change flag is set, so
    // ICTime() drops all searchers; a later successful scan builds them again.
    if (!AdapterSource()->Read(&adapters)) {
        interfaces_changed_ = true;
        return;
    }
    for (const VAdapterInfo& a : adapters) {
        if (a.hardware.isEmpty())
            continue;
        const QString mac = MacText(a.hardware);
        VLocalInterface* known = nullptr;
        for (VLocalInterface* i : qAsConst(interfaces_))
            if (i->mac == mac)
                known = i;
        if (known) {
            known->gone = false;
            continue;
        }
        QList<VLocalAddress*> kept;
        for (const auto& ipmask : a.ipv4) {
            auto bad = [](const QString& s) {
                return s == QLatin1String("0.0.0.0") || s == QLatin1String("127.0.0.1");
            };
            // A pair is dropped when either its address or its mask is one of the two unusable
            // values.
            if (!bad(ipmask.first) && !bad(ipmask.second))
                kept.append(new VLocalAddress{ipmask.first, ipmask.second});
        }
        // An adapter without a usable address is not recorded, so each later scan looks at it
        // afresh and picks it up once it has one.
        if (kept.isEmpty())
            continue;
        auto* iface = new VLocalInterface;
        iface->description = a.description;
        iface->mac = mac;
        // At most six bytes are copied, while the text key above is built from the full hardware
        // address.
        memcpy(iface->mac_bytes, a.hardware.constData(), size_t(qMin(6, a.hardware.size())));
        iface->index = a.index;
        iface->addresses = kept;
        interfaces_.append(iface);
        interfaces_changed_ = true;
    }
    for (VLocalInterface* i : qAsConst(interfaces_))
        if (i->gone)
            interfaces_changed_ = true;
}

// The caller holds thread_mutex_, since this appends to threads_ and reads specified_.
void VSearchPools::MakeSearchThread(VLocalInterface* iface, VLocalAddress* address) {
    const VLinkSettings& s = VLinkSettings::Get();
    auto* t = new VSearchThread(clock_);
    t->SetInterfaceIndex(iface->index);
    t->SetMac(iface->mac_bytes);
    t->SetPorts(s.search_port, s.card_port);
    t->SetAddress(address->ip, address->mask);
    threads_.append(qMakePair(VThreadKey{iface->mac, address->ip}, t));
    // Direct, so the answer is merged in the thread that emits the signal, before the searcher
    // goes on.
    connect(t, &VSearchThread::OnRecvPacket, this, &VSearchPools::RecvPacket, Qt::DirectConnection);
    connect(this, &VSearchPools::Refreshed, t, &VSearchThread::Refresh, Qt::QueuedConnection);
    connect(this, &VSearchPools::AddSpecifyAddress, t, &VSearchThread::AddSpecifyAddress);
    connect(this, &VSearchPools::DeleteSpcifyAddress, t, &VSearchThread::DeleteSpcifyAddress);
    // Merged after the signals are connected and under the mutex: an address added from another
    // thread meanwhile is either in the list already or arrives by signal, so none is missed. It
    // may arrive both ways.
    t->MergeSpecifiedAddresses(specified_);
}

void VSearchPools::WorkThread() {
    QMutexLocker lock(&thread_mutex_);
    for (VLocalInterface* iface : qAsConst(interfaces_))
        for (VLocalAddress* a : qAsConst(iface->addresses))
            if (!a->ip.isEmpty() && !a->mask.isEmpty())
                MakeSearchThread(iface, a);
}

// Deletes directly, since run() calls this after its event loop has ended.
void VSearchPools::RemoveSearchThreads() {
    QMutexLocker lock(&thread_mutex_);
    for (auto& p : threads_)
        delete p.second;
    threads_.clear();
}

void VSearchPools::RecvPacket(const QByteArray& answer, const QString& local_ip, const QString& remoteIP,
                              const QString& remotePort) {
    if (answer.isEmpty())
        return;
    InsertToDeviceTable(answer, local_ip, remoteIP, remotePort);
}

void VSearchPools::InsertToDeviceTable(const QByteArray& answer, const QString& local_ip,
                                       const QString& remoteIP, const QString& remotePort) {
    Vl::Wire::VAnswerIpAddress a;
    if (!DecodeAnswer(answer.constData(), answer.size(), &a))
        return;
    // Ports are compared as text, so the configured card port is turned into a string first.
    const QString standard = QString::number(VLinkSettings::Get().card_port);
    VDeviceInfo fresh;
    FillFromDevice(&fresh, a.device);

    QMutexLocker lock(&table_mutex_);
    for (VDeviceInfo* e : qAsConst(table_)) {
        if (e->id != fresh.id)
            continue;
        e->ip = remoteIP;
        e->local_ip = local_ip;
        e->mask = fresh.mask;
        e->gateway = fresh.gateway;
        // An answer from another port than the standard one has its own, longer count. While that
        // count runs, standard answers refresh live_count but leave the port alone; only when it
        // has reached 0 does the entry return to the standard port.
        if (remotePort != standard) {
            e->port_live_count = 50;
            e->port = remotePort;
        } else {
            e->live_count = 5;
            if (e->port_live_count == 0)
                e->port = standard;
        }
        // Compared before the name is overwritten below, so that a rename is reported once, with
        // the new name.
        if (e->name != fresh.name)
            emit DeviceStatusInfo(e->id, fresh.name, 1);
        e->name = fresh.name;
        e->width = fresh.width;
        e->height = fresh.height;
        e->dravo = fresh.dravo;
        e->fpga = fresh.fpga;
        e->usb_size = fresh.usb_size;
        e->model = fresh.model;
        e->color = fresh.color;
        e->boot_screen_flag = fresh.boot_screen_flag;
        return;
    }
    auto* e = new VDeviceInfo(fresh);
    e->ip = remoteIP;
    e->port = remotePort;
    e->local_ip = local_ip;
    if (remotePort == standard)
        e->live_count = 5;
    else
        e->port_live_count = 50;
    table_.append(e);
    // Copied while the lock is held: once it is released, another thread may delete the entry.
    const QString id = e->id, name = e->name;
    lock.unlock();
    emit DeviceStatusInfo(id, name, 1);
}

// The buffer must hold at least kSearchAnswerLength bytes, as no length is passed; null is
// refused. An entry with the same id is replaced as a whole and becomes remote, which exempts it
// from aging and from removal with its adapter. It then stays until DeleteFromDeviceList().
void VSearchPools::InsertToDeviceList(const char* answer) {
    Vl::Wire::VAnswerIpAddress a;
    if (!DecodeAnswer(answer, answer ? int(Vl::Wire::kSearchAnswerLength) : 0, &a))
        return;
    auto* fresh = new VDeviceInfo;
    FillFromDevice(fresh, a.device);
    fresh->remote = true;
    // Copied now because fresh is deleted when it merges, and once in the table it may be deleted
    // by another thread.
    const QString id = fresh->id, name = fresh->name;
    {
        QMutexLocker lock(&table_mutex_);
        bool merged = false;
        for (VDeviceInfo* e : qAsConst(table_)) {
            if (e->id == fresh->id) {
                *e = *fresh;
                merged = true;
                break;
            }
        }
        if (merged)
            delete fresh;
        else
            table_.append(fresh);
    }
    emit DeviceStatusInfo(id, name, 1);
}

void VSearchPools::DeleteFromDeviceList(const char* id) {
    if (!id)
        return;
    const QString key = Text8(id, int(Vl::Wire::kDeviceIdLength));
    QMutexLocker lock(&table_mutex_);
    for (int i = 0; i < table_.size(); ++i) {
        if (table_[i]->id == key) {
            // Sent before the deletion, as the id and name are read from the entry.
            emit DeviceStatusInfo(table_[i]->id, table_[i]->name, 2);
            delete table_.takeAt(i);
            return;
        }
    }
}

// One aging step. An entry goes when both its counts are 0: a card last heard on the standard port
// has live_count 5 and is removed in the fifth pass without an answer, one heard on another port
// has 50 and goes in the fiftieth. The timer is stopped during the pass and started after it with
// age_ms, which replaces the first delay from Init().
void VSearchPools::SubLiveTime() {
    age_timer_->Stop();
    {
        QMutexLocker lock(&table_mutex_);
        for (int i = 0; i < table_.size();) {
            VDeviceInfo* e = table_[i];
            if (!e->remote) {
                if (e->live_count > 0)
                    --e->live_count;
                if (e->port_live_count > 0)
                    --e->port_live_count;
                if (e->live_count == 0 && e->port_live_count == 0) {
                    emit DeviceStatusInfo(e->id, e->name, 2);
                    delete table_.takeAt(i);
                    continue;
                }
            }
            ++i;
        }
        // Repeated on every pass while the table is empty, not just when the last entry leaves.
        if (table_.isEmpty())
            emit DeviceStatusInfo(QString(), QString(), 0);
    }
    age_timer_->Start(VLinkSettings::Get().age_ms);
}

// Rescans the adapters and brings the searchers into line: present interfaces get a searcher for
// each address that lacks one, gone interfaces lose theirs together with the cards found through
// them.
void VSearchPools::ICTime() {
    if_timer_->Stop();
    interfaces_changed_ = false;
    Win_GetAllInterfaceInfo();
    if (interfaces_changed_) {
        // Held for the whole update, with table_mutex_ taken inside it. Code that needs both must
        // take them in this order, or two threads can block each other.
        QMutexLocker lock(&thread_mutex_);
        for (int i = 0; i < interfaces_.size();) {
            VLocalInterface* iface = interfaces_[i];
            if (!iface->gone) {
                for (VLocalAddress* a : qAsConst(iface->addresses)) {
                    bool has = false;
                    for (const auto& p : qAsConst(threads_))
                        has = has || (p.first.mac == iface->mac && p.first.ip == a->ip);
                    if (!has && !a->ip.isEmpty() && !a->mask.isEmpty())
                        MakeSearchThread(iface, a);
                }
                ++i;
                continue;
            }
            for (VLocalAddress* a : qAsConst(iface->addresses)) {
                // Walks backwards so that removeAt() does not shift the indexes still to be
                // visited.
                for (int k = threads_.size() - 1; k >= 0; --k) {
                    if (threads_[k].first.mac != iface->mac || threads_[k].first.ip != a->ip)
                        continue;
                    {
                        QMutexLocker table_lock(&table_mutex_);
                        for (int j = 0; j < table_.size();) {
                            VDeviceInfo* e = table_[j];
                            // Entries from a relay have no local searcher behind them, so they
                            // survive the loss of an adapter.
                            if (!e->remote && e->local_ip == a->ip) {
                                emit DeviceStatusInfo(e->id, e->name, 2);
                                delete table_.takeAt(j);
                                continue;
                            }
                            ++j;
                        }
                        if (table_.isEmpty())
                            emit DeviceStatusInfo(QString(), QString(), 0);
                    }
                    threads_[k].second->deleteLater();
                    threads_.removeAt(k);
                }
            }
            delete interfaces_.takeAt(i);
        }
    }
    if_timer_->Start(VLinkSettings::Get().scan_ms);
}

void VSearchPools::AddSpecifyIPAndPort(const QString& ip, const QString& port) {
    {
        QMutexLocker lock(&thread_mutex_);
        bool known = false;
        for (const VSpecifiedAddress* a : qAsConst(specified_))
            known = known || (a->ip == ip && a->port == port);
        if (!known)
            specified_.append(new VSpecifiedAddress{ip, port});
    }
    // Emitted after the mutex is released, and also for an address already in the list. The list
    // serves searchers made later; the signal reaches those that exist now.
    emit AddSpecifyAddress(ip, port);
}

void VSearchPools::DeleteSpecifyIPAndPort(const QString& ip, const QString& port) {
    {
        QMutexLocker lock(&thread_mutex_);
        // Backwards, so that taking an element out leaves the remaining indexes valid.
        for (int i = specified_.size() - 1; i >= 0; --i)
            if (specified_[i]->ip == ip && specified_[i]->port == port)
                delete specified_.takeAt(i);
    }
    emit DeleteSpcifyAddress(ip, port);
}
