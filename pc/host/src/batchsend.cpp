#include "batchsend.h"

#include <cstdio>

#include "pluginregistry.h"
#include "project.h"
#include "sendcheck.h"
#include "sendprep.h"
#include "stopsignals.h"
#include "vcorefunctions.h"
#include "vdevicedirectory.h"
#include "vicom.h"
#include "vlist.h"
#include "vnode.h"
#include "vsendqueue.h"

namespace {

void Print(const QString& line) {
    fprintf(stdout, "%s\n", qUtf8Printable(line));
    fflush(stdout);
}

void PrintError(const QString& line) { fprintf(stderr, "%s\n", qUtf8Printable(line)); }

// How long a stopped send's transfers get to end.
constexpr int kStopWaitMs = 5000;

// A stop signal ends the wait.
void Wait(int ms, const std::function<bool()>& done) {
    Vl::WaitForEvents(ms, [&done] { return done() || VStopSignals::Received(); });
}

// The ids of the cards a screen is bound to.
QStringList BoundIds(const Vl::VNode* screen) {
    QStringList ids;
    if (const Vl::VList* list = screen->GetList(QStringLiteral("communication")))
        for (const Vl::VList::Item* item : *list->items())
            if (!item->value(QStringLiteral("id")).isEmpty())
                ids << item->value(QStringLiteral("id"));
    return ids;
}

}  // namespace

QList<VFoundCard> FoundCards(const VDeviceDirectory* directory, const QStringList& wanted) {
    QList<VFoundCard> out;
    for (const VDeviceInfo& info : directory->Cards())
        if (wanted.isEmpty() || wanted.contains(info.id))
            out.append({info.id, info.name, info.ip, info.mac, info.mask, info.gateway});
    return out;
}

void BindScreens(const QList<Vl::VNode*>& screens, const QList<VFoundCard>& cards) {
    for (Vl::VNode* screen : screens) {
        auto* list = new Vl::VList(QStringLiteral("communication"));
        for (const VFoundCard& card : cards) {
            Vl::VList::Item* item = list->AddItem();
            item->insert(QStringLiteral("id"), card.id);
            item->insert(QStringLiteral("name"), card.name);
            item->insert(QStringLiteral("ip"), card.ip);
            item->insert(QStringLiteral("mac"), card.mac);
            item->insert(QStringLiteral("mask"), card.mask);
            item->insert(QStringLiteral("gateway"), card.gateway);
        }
        list->set_index(0);
        // An empty list read from the file is replaced; the screen no longer
        // owns it.
        Vl::VList* replaced = screen->GetList(QStringLiteral("communication"));
        screen->SetList(QStringLiteral("communication"), list);
        delete replaced;
    }
}

void AddSearchAddresses(VDeviceDirectory* directory, const QStringList& addresses) {
    for (const QString& address : addresses) {
        const int colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon > 0)
            directory->AddSearchAddress(address.left(colon), address.mid(colon + 1));
        else
            PrintError(QStringLiteral("%1: not an address:port").arg(address));
    }
}

VBatchSend::VBatchSend(const VBatchOptions& options, VDeviceDirectory* directory, QObject* parent)
    : QObject(parent), options_(options), directory_(directory) {}

int VBatchSend::Run() {
    VPluginRegistry plugins(directory_);
    plugins.Load(options_.plugin_dir);
    for (const QString& error : plugins.errors())
        PrintError(error);

    QList<Vl::VNode*> screens;
    for (const QString& path : options_.projects) {
        QString error;
        Vl::VNode* screen = VProjectFile::Open(path, plugins, &error);
        if (!screen) {
            PrintError(error);
            qDeleteAll(screens);
            return 2;
        }
        screens.append(screen);
    }
    if (screens.isEmpty()) {
        PrintError(QStringLiteral("no screen file given"));
        return 2;
    }

    AddSearchAddresses(directory_, options_.search_addresses);
    directory_->Start();
    // Given ids: stop looking as soon as all of them answered.
    Wait(options_.search_ms, [this] {
        return !options_.card_ids.isEmpty() &&
               FoundCards(directory_, options_.card_ids).size() == options_.card_ids.size();
    });
    if (VStopSignals::Received()) {
        qDeleteAll(screens);
        return VStopSignals::ExitStatus();
    }
    const QList<VFoundCard> cards = FoundCards(directory_, options_.card_ids);
    // A search that cannot send finds nothing: say why.
    const QString fault = directory_->SearchFault();
    const QString cause = fault.isEmpty() ? QString() : QStringLiteral(": ") + fault;
    int status = 0;
    for (const QString& id : options_.card_ids) {
        if (std::none_of(cards.begin(), cards.end(), [&id](const VFoundCard& c) { return c.id == id; })) {
            Print(QStringLiteral("%1: not found").arg(id) + cause);
            status = 1;
        }
    }
    if (cards.isEmpty()) {
        Print(QStringLiteral("no card found") + cause);
        qDeleteAll(screens);
        return 1;
    }

    // Each screen goes to the listed cards it is bound to; one bound to none
    // goes to every listed card.
    QList<Vl::VNode*> unbound;
    QList<QList<VFoundCard>> targets;
    for (int s = 0; s < screens.size(); ++s) {
        const QStringList bound = BoundIds(screens[s]);
        if (bound.isEmpty())
            unbound << screens[s];
        QList<VFoundCard> to;
        for (const VFoundCard& card : cards)
            if (bound.isEmpty() || bound.contains(card.id))
                to << card;
        if (to.isEmpty()) {
            // Bound to listed cards that did not answer: those are named,
            // the binding is not the cause.
            QStringList missing;
            for (const QString& id : bound)
                if (options_.card_ids.isEmpty() || options_.card_ids.contains(id))
                    missing << id;
            if (missing.isEmpty())
                Print(QStringLiteral("%1: not sent: bound to none of the cards").arg(options_.projects[s]));
            else
                Print(QStringLiteral("%1: not sent: the cards it is bound to were not found (%2)")
                          .arg(options_.projects[s], missing.join(QStringLiteral(", "))));
            status = 1;
        }
        targets << to;
    }
    // A card asked for by its id that no screen goes to gets nothing: said.
    for (const VFoundCard& card : cards) {
        if (options_.card_ids.isEmpty() ||
            std::any_of(targets.begin(), targets.end(), [&card](const QList<VFoundCard>& to) {
                return std::any_of(to.begin(), to.end(),
                                   [&card](const VFoundCard& c) { return c.id == card.id; });
            }))
            continue;
        Print(
            QStringLiteral("%1 (%2): not sent: none of the screens is bound to it").arg(card.id, card.name));
        status = 1;
    }
    BindScreens(unbound, cards);
    // A card keeps one screen: sent two, it would show only the last one.
    for (const VFoundCard& card : cards) {
        QStringList files;
        for (int s = 0; s < screens.size(); ++s)
            for (const VFoundCard& to : qAsConst(targets[s]))
                if (to.id == card.id)
                    files << options_.projects[s];
        if (files.size() < 2)
            continue;
        const QString last = files.takeLast();
        Print(QStringLiteral(
                  "%1 (%2): refused: both %3 and %4 would be sent to this card, which keeps only one "
                  "screen")
                  .arg(card.id, card.name, files.join(QStringLiteral(", ")), last));
        status = 1;
        for (QList<VFoundCard>& to : targets)
            to.erase(std::remove_if(to.begin(), to.end(),
                                    [&card](const VFoundCard& c) { return c.id == card.id; }),
                     to.end());
    }
    QList<Vl::VNode*> sent;
    QList<int> sent_indexes;
    for (int s = 0; s < screens.size(); ++s) {
        if (!targets[s].isEmpty()) {
            sent << screens[s];
            sent_indexes << s;
        }
    }
    if (sent.isEmpty()) {
        qDeleteAll(screens);
        return 1;
    }
    // No one to ask: what the card will not show is told, and the send goes on.
    for (const QString& line : VSendCheck::Unshown(&plugins, sent))
        Print(QStringLiteral("warning: ") + line);

    VSendPreparer preparer(&plugins, &screens);
    preparer.set_ready_wait_ms(options_.timeout_ms);
    // An empty status only clears the window's status bar. Why a screen
    // failed is also its rows' cause, printed with them.
    connect(&preparer, &VSendPreparer::Status, this, [&preparer](const QString& text) {
        if (!text.isEmpty() && text != preparer.errorString())
            Print(text);
    });
    VSendQueue queue(directory_);
    for (int s = 0; s < screens.size(); ++s)
        for (const VFoundCard& card : qAsConst(targets[s]))
            queue.AddRow(s, card.id, card.name);
    connect(&preparer, &VSendPreparer::ScreenReady, &queue,
            [&queue, &screens](Vl::VNode* screen, const QString& folder, const QString& failure) {
                queue.ScreenReady(int(screens.indexOf(screen)), folder,
                                  screen->GetAttribute(QStringLiteral("DeviceModel")), failure);
            });
    bool idle = false;
    connect(&queue, &VSendQueue::Idle, this,
            [&idle, &queue] { idle = queue.pending_count() == 0 && queue.running_count() == 0; });
    queue.BeginSend(sent_indexes);
    preparer.PrepareScreens(sent);
    Wait(options_.timeout_ms, [&idle] { return idle; });
    if (VStopSignals::Received()) {
        // Cards still sending are told to stop; the rows say how far each got.
        // A row that a stopped one lets start is stopped in turn, once it
        // has started.
        connect(
            &queue, &VSendQueue::RowChanged, &queue, [&queue](int key) { queue.Stop(key); },
            Qt::QueuedConnection);
        queue.StopAll();
        // A stopped send reports at once; its thread must be gone before
        // main() returns and the statics it reads go.
        Vl::WaitForEvents(kStopWaitMs,
                          [&queue] { return queue.running_count() == 0 && VICom::TransferThreads() == 0; });
        Print(QStringLiteral("send stopped"));
        status = VStopSignals::ExitStatus();
    } else if (!idle) {
        Print(QStringLiteral("send timed out"));
        status = 1;
    }
    for (const VSendRow& row : queue.Rows()) {
        const QString screen = screens.value(row.screen)->GetAttribute(QStringLiteral("name"));
        QString message = VICom::ResultLine(row.message, row.cause);
        if (message.isEmpty())
            message = QStringLiteral("not sent");
        Print(QStringLiteral("%1 %2 (%3): %4").arg(screen, row.id, row.name, message));
        if (row.state != VSendRow::kSent)
            status = 1;
    }
    qDeleteAll(screens);
    return status;
}
