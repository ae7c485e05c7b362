// Helpers of the link tests: send folders, simulated cards and a device
// search confined to loopback.
#pragma once

#include "vlinksettings.h"
#include "vnetworkadapters.h"
#include "vsearchpools.h"
#include "vsendfolder.h"
#include "vltestsupport.h"

#include <vappconfig.h>
#include <vl/time/vclock.h>
#include <vlist.h>
#include <vnode.h>
#include <vxmldataaccess.h>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QHostAddress>
#include <QTest>
#include <QUdpSocket>
#include <QtEndian>

#include <memory>

#include <sys/syscall.h>

namespace LinkTest {

// Whether a UDP socket is bound to address:port, read from the kernel's
// table. A probe bind would hold the port for a moment, and a searcher
// binding it then would fail and, on a test's clock, not try again.
inline bool UdpBound(const QHostAddress& address, quint16 port) {
    QFile table(QStringLiteral("/proc/net/udp"));
    if (!table.open(QIODevice::ReadOnly))
        return false;
    // The kernel prints the address as the integer its network-order bytes make.
    const QByteArray local = QStringLiteral(" %1:%2 ")
                                 .arg(qToBigEndian(address.toIPv4Address()), 8, 16, QLatin1Char('0'))
                                 .arg(port, 4, 16, QLatin1Char('0'))
                                 .toUpper()
                                 .toLatin1();
    return table.readAll().contains(local);
}

// A loopback address next to this process's own one (offset 0 is the PC).
inline QHostAddress Address(int offset) {
    const quint32 base = VlTest::uniqueLoopbackAddress().toIPv4Address();
    return QHostAddress((base & 0xFFFFFF00u) | (((base & 0xFFu) + quint32(offset) - 1) % 254u + 1));
}

// A file's bytes ("<missing>" when it cannot be read).
inline QByteArray Read(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

inline void WriteFile(const QString& path, const QByteArray& data) {
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Where a send folder names the videos its sends carry from the output
// folder: the host's hidden record, the screen's own video areas
// ("tempList" of config.qvx, the only place a folder written by another
// program names them), or both, as the host writes it.
enum class VideoNames { kRecord, kProgram, kBoth };

// "config.qvx" of a 64 x 32 screen with one program, and the outside files
// its sends carry: the names of videos in the output folder, one list per
// video area. size_mark: the recorded total ("" for none).
inline void WriteScreen(const QString& folder, const QList<QStringList>& videos = {},
                        const QString& size_mark = QString(), VideoNames where = VideoNames::kRecord) {
    QDir().mkpath(folder);
    Vl::VNode screen(Vl::VLevel(1), 0);
    screen.SetAttribute(QStringLiteral("width"), QStringLiteral("64"), false);
    screen.SetAttribute(QStringLiteral("height"), QStringLiteral("32"), false);
    if (!size_mark.isEmpty())
        screen.SetAttribute(QStringLiteral("send_file_attr_file_size"), size_mark, false);
    auto* program = new Vl::VNode(Vl::VLevel(2), 0);
    screen.AddChild(program);
    QList<VSendOutsideFile> outside;
    for (const QStringList& names : videos) {
        auto* area = new Vl::VNode(Vl::VLevel(3), 0);
        auto* list = new Vl::VList(QStringLiteral("tempList"));
        for (const QString& n : names) {
            outside.append({Vl::VAppConfig::AppDir() + QStringLiteral("/outputpath/") + n, n});
            list->AddItem()->insert(QStringLiteral("AbsoluteathName"), n);
        }
        if (where != VideoNames::kRecord)
            area->SetList(QStringLiteral("tempList"), list);
        else
            delete list;
        program->AddChild(area);
    }
    Vl::VXmlDataAccess access;
    QVERIFY(access.Write(&screen, folder + QStringLiteral("/config.qvx")));
    QVERIFY(
        WriteSendOutsideFiles(folder, where == VideoNames::kProgram ? QList<VSendOutsideFile>() : outside));
}

inline QString ReadAttribute(const QString& config, const QString& key) {
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> root(access.Read(config, nullptr));
    return root ? root->GetAttribute(key) : QStringLiteral("<unreadable>");
}

// The device search on this process's loopback address with free ports and
// short periods; stopped (and the table dropped) when the object goes. With a
// clock, the search runs on it and only Advance() moves it.
struct Search {
    QHostAddress pc = Address(0);
    quint16 card_port = 0;
    Vl::VManualClock* clock = nullptr;

    explicit Search(int age_first_ms = 2000, int age_ms = 6000, Vl::VManualClock* manual = nullptr)
        : clock(manual) {
        card_port = VlTest::freePort(pc);
        VLinkSettings& s = VLinkSettings::Get();
        s = VLinkSettings();
        s.search_port = VlTest::freePort(pc);
        s.card_port = card_port;
        s.session_port = card_port;
        s.direct_port = card_port;
        s.broadcast = QStringLiteral("127.255.255.255");
        s.age_first_ms = age_first_ms;
        s.age_ms = age_ms;
        s.timeout_ms = 5000;
        s.retry_ms = 200;
        VSearchPools::SetAdapters(new VFixedAdapters(pc.toString() + QStringLiteral("/255.255.255.0")));
        pools()->SetClock(clock);
        pools()->start();
        WaitBound();
    }
    // Moves the search's clock on inside the search thread; when it returns,
    // what fell due has run there, the calls it queued to itself included.
    void Advance(qint64 ms) const {
        Vl::VManualClock* c = clock;
        QMetaObject::invokeMethod(
            pools(), [c, ms] { c->Advance(ms); }, Qt::BlockingQueuedConnection);
        QMetaObject::invokeMethod(
            pools(), [] {}, Qt::BlockingQueuedConnection);
    }
    // Until the searcher holds its port (its answers are lost before).
    void WaitBound() const {
        VlTest::waitUntil([&] { return UdpBound(pc, VLinkSettings::Get().search_port); }, 3000);
    }
    ~Search() { VSearchPools::Shutdown(); }
    VSearchPools* pools() const { return VSearchPools::GetInstance(); }

    // A copy of the entry with this id (empty id when absent).
    VDeviceInfo Entry(const QString& id) const {
        VDeviceInfo out;
        pools()->LockDeviceTable();
        for (const VDeviceInfo* e : *pools()->GetDeviceTable())
            if (e->id == id)
                out = *e;
        pools()->UnLockDeviceTable();
        return out;
    }
    int Count() const {
        pools()->LockDeviceTable();
        const int n = pools()->GetDeviceTable()->size();
        pools()->UnLockDeviceTable();
        return n;
    }
    bool WaitFor(const QString& id, int ms = 3000) const {
        return VlTest::waitUntil([&] { return !Entry(id).id.isEmpty(); }, ms);
    }
};

// The tasks of this process that run a send: Qt names a thread after its
// class, "VTransferThread".
inline QStringList TransferTasks() {
    QStringList tasks;
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString& tid : dir.entryList(QDir::Dirs | QDir::NoDotAndDotDot)) {
        QFile comm(dir.filePath(tid + QStringLiteral("/comm")));
        if (comm.open(QIODevice::ReadOnly) && comm.readAll().trimmed() == "VTransferThread")
            tasks << tid;
    }
    return tasks;
}

// A send sleeps in the kernel inside a send call: the card stopped reading
// and every buffer on the way is full.
inline bool TransferBlockedInSend() {
    const QDir dir(QStringLiteral("/proc/self/task"));
    for (const QString& tid : TransferTasks()) {
        QFile stat(dir.filePath(tid + QStringLiteral("/stat")));
        QFile call(dir.filePath(tid + QStringLiteral("/syscall")));
        if (!stat.open(QIODevice::ReadOnly) || !call.open(QIODevice::ReadOnly))
            continue;
        // "tid (comm) S ...": the state follows the closing parenthesis.
        const QByteArray fields = stat.readAll();
        const bool sleeping = fields.mid(fields.lastIndexOf(')') + 2, 1) == "S";
        bool ok = false;
        const long nr = call.readAll().split(' ').value(0).toLong(&ok);
        if (sleeping && ok && (nr == SYS_sendmsg || nr == SYS_sendto || nr == SYS_write))
            return true;
    }
    return false;
}

// Waits until no send runs any more, then delivers what the sends queued to
// this thread: after it, a send's reports are complete.
inline bool WaitSendsEnded(int timeout_ms = 10000) {
    if (!VlTest::waitUntil([] { return TransferTasks().isEmpty(); }, timeout_ms))
        return false;
    QCoreApplication::processEvents();
    return true;
}

// A vl-fakecard process on its own loopback address, reached through a
// specified address at the search's card port.
struct FakeCard {
    VlTest::Child child;
    QHostAddress address;
    QString root;

    bool Start(const Search& search, int offset, const QString& id, const QString& dir,
               const QStringList& extra = {}) {
        if (!Launch(search, offset, id, dir, extra))
            return false;
        search.pools()->AddSpecifyIPAndPort(address.toString(), QString::number(search.card_port));
        return search.WaitFor(id);
    }
    // The card process alone, listening but not yet searched for.
    bool Launch(const Search& search, int offset, const QString& id, const QString& dir,
                const QStringList& extra = {}) {
        address = Address(offset);
        root = dir;
        QStringList args{QStringLiteral("--address"),  address.toString(),
                         QStringLiteral("--udp-port"), QString::number(search.card_port),
                         QStringLiteral("--tcp-port"), QString::number(search.card_port),
                         QStringLiteral("--root"),     dir,
                         QStringLiteral("--id"),       id};
        args += extra;
        return child.start(VlTest::binary(QStringLiteral("vl-fakecard")), args) &&
               child.waitForOutput("ready", 5000);
    }
};

}  // namespace LinkTest
