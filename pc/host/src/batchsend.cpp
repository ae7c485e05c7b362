#include "batchsend.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include <cstdio>

#include "pluginregistry.h"
#include "project.h"
#include "sendcheck.h"
#include "sendprep.h"
#include "vclustersend.h"
#include "vlist.h"
#include "vnode.h"
#include "vsearchpools.h"

namespace {

void Print(const QString& line) {
    fprintf(stdout, "%s\n", qUtf8Printable(line));
    fflush(stdout);
}

void PrintError(const QString& line) { fprintf(stderr, "%s\n", qUtf8Printable(line)); }

void Wait(int ms, const std::function<bool()>& done) {
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < ms && !done())
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
}

}  // namespace

QList<VFoundCard> FoundCards(const QStringList& wanted) {
    QList<VFoundCard> out;
    VSearchPools* pools = VSearchPools::GetInstance();
    pools->LockDeviceTable();
    for (const VDeviceInfo* info : *pools->GetDeviceTable())
        if (wanted.isEmpty() || wanted.contains(info->id))
            out.append({info->id, info->name, info->ip, info->mac, info->mask, info->gateway});
    pools->UnLockDeviceTable();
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
        screen->SetList(QStringLiteral("communication"), list);
    }
}

void AddSearchAddresses(const QStringList& addresses) {
    VSearchPools* pools = VSearchPools::GetInstance();
    for (const QString& address : addresses) {
        const int colon = address.lastIndexOf(QLatin1Char(':'));
        if (colon > 0)
            pools->AddSpecifyIPAndPort(address.left(colon), address.mid(colon + 1));
        else
            PrintError(QStringLiteral("%1: not an address:port").arg(address));
    }
}

VBatchSend::VBatchSend(const VBatchOptions& options, QObject* parent) : QObject(parent), options_(options) {}

int VBatchSend::Run() {
    VPluginRegistry plugins;
    plugins.Load(options_.plugin_dir);
    for (const QString& error : plugins.errors())
        PrintError(error);

    QList<Vl::VNode*> screens;
    for (const QString& path : options_.projects) {
        QString error;
        Vl::VNode* screen = VProjectFile::Open(path, &error);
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

    VSearchPools* pools = VSearchPools::GetInstance();
    AddSearchAddresses(options_.search_addresses);
    pools->start();
    // Given ids: stop looking as soon as all of them answered.
    Wait(options_.search_ms, [this] {
        return !options_.card_ids.isEmpty() &&
               FoundCards(options_.card_ids).size() == options_.card_ids.size();
    });
    const QList<VFoundCard> cards = FoundCards(options_.card_ids);
    int status = 0;
    for (const QString& id : options_.card_ids) {
        if (std::none_of(cards.begin(), cards.end(), [&id](const VFoundCard& c) { return c.id == id; })) {
            Print(QStringLiteral("%1: not found").arg(id));
            status = 1;
        }
    }
    if (cards.isEmpty()) {
        Print(QStringLiteral("no card found"));
        qDeleteAll(screens);
        return 1;
    }
    BindScreens(screens, cards);
    // No one to ask: what the card will not show is told, and the send goes on.
    for (const QString& line : VSendCheck::Unshown(&plugins, screens))
        Print(QStringLiteral("warning: ") + line);

    VSendPreparer preparer(&plugins, &screens);
    preparer.set_ready_wait_ms(options_.timeout_ms);
    connect(&preparer, &VSendPreparer::Status, this, [](const QString& text) { Print(text); });
    auto* dialog = new VClusterSend;
    dialog->set_nodes(&screens);
    connect(dialog, &VClusterSend::AskSendReady, &preparer, &VSendPreparer::PrepareScreens);
    connect(&preparer, &VSendPreparer::ScreenReady, dialog, &VClusterSend::NodeReady);
    bool idle = false;
    connect(dialog, &VClusterSend::SendIdle, this,
            [&idle, dialog] { idle = dialog->pending_count() == 0 && dialog->running_count() == 0; });
    dialog->SelectAll();
    dialog->Send();
    Wait(options_.timeout_ms, [&idle] { return idle; });
    if (!idle) {
        Print(QStringLiteral("send timed out"));
        status = 1;
    }
    for (const VSendRowStatus& row : dialog->RowStatus()) {
        const QString screen = screens.value(row.screen)->GetAttribute(QStringLiteral("name"));
        const QString message = row.message.isEmpty() ? QStringLiteral("not sent") : row.message;
        Print(QStringLiteral("%1 %2 (%3): %4").arg(screen, row.id, row.name, message));
        if (row.state != 2)
            status = 1;
    }
    delete dialog;
    qDeleteAll(screens);
    return status;
}
