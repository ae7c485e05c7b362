// The editor's non-interactive mode: open screen files, find cards, bind the
// screens to them, generate, send and print each card's result.
#pragma once

#include <QObject>
#include <QStringList>

struct VBatchOptions {
    QStringList projects;          // screen files
    QStringList card_ids;          // empty: every card found
    QStringList search_addresses;  // "ip:port" searched besides the broadcast
    int search_ms = 3000;          // how long to look for cards
    int timeout_ms = 300000;       // for the whole send
    QString plugin_dir;
};

class VDeviceDirectory;
namespace Vl {
class VNode;
}

// Cards searched at these "ip:port" addresses besides the broadcast (the
// search of the window and of the non-interactive send alike).
void AddSearchAddresses(VDeviceDirectory* directory, const QStringList& addresses);

struct VFoundCard {
    QString id, name, ip, mac, mask, gateway;
};
// Cards of the device table, or only those asked for.
QList<VFoundCard> FoundCards(const VDeviceDirectory* directory, const QStringList& wanted);
// Binds each screen to these cards, as the binding dialog leaves it.
void BindScreens(const QList<Vl::VNode*>& screens, const QList<VFoundCard>& cards);

class VBatchSend : public QObject {
    Q_OBJECT
public:
    // Searches and sends through directory.
    VBatchSend(const VBatchOptions& options, VDeviceDirectory* directory, QObject* parent = nullptr);
    // Runs the whole send. Each screen goes to the cards it is bound to
    // among those found (or given), a screen bound to none to all of them;
    // a card two screens would reach is refused, as it keeps only one. The
    // exit status: 0 only when every screen went out and every card
    // answered "Send Success!".
    int Run();

private:
    VBatchOptions options_;
    VDeviceDirectory* directory_;
};
