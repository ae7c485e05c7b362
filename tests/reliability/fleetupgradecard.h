// A card's upgrade service for fleet runs: many of them live in one process,
// one per loopback address. Each takes an upload as the card's server does
// (log-in of sub-type 2, one upgrade at a time, versions, announcement, data,
// completion), then plays the hand-over: every connection closes, the port
// refuses for a while, and the card comes back with the new version and
// answers the result question. Whether the archive arrived whole (size and
// CRC-32 as announced) decides that answer.
//
// The cards of one process share a tally, so a run can see how many uploads
// and how many upgrades (log-in to result) were under way at the same time.
#pragma once

#include <QElapsedTimer>
#include <QHostAddress>
#include <QObject>
#include <QString>

class QTcpServer;
class QTcpSocket;

namespace VlTest {

struct UpgradeTally {
    int uploads = 0;  // connections between log-in and completion
    int maxUploads = 0;
    int upgrades = 0;  // cards between their first log-in and the result
    int maxUpgrades = 0;
    int refusedBusy = 0;  // log-ins answered "an upgrade is running"
};

class FleetUpgradeCard : public QObject {
    Q_OBJECT
public:
    // Ways a card lets an upgrade down.
    enum class Fault {
        None,
        Drop,         // resets the link after the first data packet
        Refuse,       // cannot stage the archive: the announcement gets 0
        ScriptFails,  // the upgrade script fails: the result question gets 0
        Busy,         // another upgrade holds the card: log-in status 2
        Lost,         // never comes back after the hand-over
    };

    struct Settings {
        QString id;
        QHostAddress address;
        quint16 port = 0;
        quint32 version = 0x0100030A;     // a<<24|b<<16|c<<8|d
        quint32 newVersion = 0x01000402;  // after an upload that arrived whole
        int restartMs = 1000;
        Fault fault = Fault::None;
    };

    FleetUpgradeCard(const Settings& settings, UpgradeTally* tally, QObject* parent = nullptr);
    bool isListening() const;

signals:
    // The result question was answered: times from the first log-in of this
    // upgrade to the completion and to the result; ok when the archive
    // arrived whole.
    void upgraded(const QString& id, qint64 uploadMs, qint64 totalMs, bool ok);

private:
    struct Link;
    void Accept();
    void Read(Link* link);
    // One packet of a logged-in link; false ends the link as the card does.
    bool Handle(Link* link, const QByteArray& packet);
    void HandOver();
    void EndUpload(Link* link);

    Settings settings_;
    UpgradeTally* tally_;
    QTcpServer* server_;
    Link* uploading_ = nullptr;  // the one upgrade session a card allows
    bool inUpgrade_ = false;
    bool announced_ = false;
    quint32 announcedCrc_ = 0, announcedSize_ = 0;
    quint32 crc_ = 0;
    qint64 received_ = 0;
    bool lastOk_ = false;
    bool restarted_ = false;  // the result question belongs to an upgrade
    QElapsedTimer since_;
    qint64 uploadMs_ = 0;
};

}  // namespace VlTest
