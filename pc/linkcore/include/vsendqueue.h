// One send of prepared screens to the cards bound to them: a row per screen
// and card, at most six transfers at once and never two to one card, the
// size rules for cards with and without a USB stick, and the lock of each
// send folder that the transfers share. Every change of a row is reported
// through RowChanged; a dialog shows the rows, a script reads them.
//
// Lives in the GUI thread; the transfers report to it through queued
// signals, so that thread's event loop must run.
#pragma once

#include "linkcore_global.h"

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class VDeviceDirectory;
class VICom;

struct LINKCORE_EXPORT VSendRow {
    enum State { kIdle = -1, kModelRefused = -2, kQueued = 0, kSending = 1, kSent = 2, kFailed = 3 };
    int key = -1;
    int screen = -1;
    QString id;
    QString name;
    int state = kIdle;
    int progress = 0;      // percent of the current or last try; a failed one keeps where it got
    QString message;       // the last result or refusal, untranslated
    QString cause;         // why it failed, in the user's words, where message does not say
                           // (VICom::Cause); shown after it (VICom::ResultLine)
    quint64 bytes = 0;     // the screen's send folder as last prepared
    bool sized = false;    // bytes is known: the row's model matches its screen
    bool leaving = false;  // removed while sending: goes when its result comes
};

class LINKCORE_EXPORT VSendQueue : public QObject {
    Q_OBJECT
public:
    static constexpr int kMaxRunning = 6;
    static constexpr quint64 kMaxProgramKb = 307200;  // 300 MiB without a USB stick

    explicit VSendQueue(const VDeviceDirectory* directory, QObject* parent = nullptr);
    // Transfers still running end on their own, unseen.
    ~VSendQueue() override;

    const VDeviceDirectory* directory() const { return directory_; }

    // A row for a card bound to screen (an index of the caller's screens),
    // idle until that screen's next send; returns the row's key.
    int AddRow(int screen, const QString& id, const QString& name);
    // Drops a row; one that is sending goes once its result has come.
    void RemoveRow(int key);
    QList<VSendRow> Rows() const;  // in the order they were added
    VSendRow Row(int key) const;
    int running_count() const { return running_; }
    // Screens asked for and not yet reported ready.
    int pending_count() const { return pending_; }

    // These screens are about to be prepared: the folder locks of the last
    // send are dropped, and each screen is awaited by ScreenReady.
    void BeginSend(const QList<int>& screens);
    // The send folder of screen is ready: its rows whose card is of model
    // are queued and started as slots free up, the others refused. A row
    // already sent in this queue is not sent again. An empty folder: the
    // screen could not be made, for failure; its rows fail with it, the ones
    // sent before too, and are sent again by the next send.
    void ScreenReady(int screen, const QString& folder, const QString& model,
                     const QString& failure = QString());
    // Stops a sending row; it ends when its result "stopped" comes.
    void Stop(int key);
    void StopAll();

    // Bytes a send of folder carries, at most 4294967295 (which no card takes).
    static unsigned FolderSize(const QString& folder);
    // True while a transfer reads folder, also one that outlived its queue:
    // the host must not rewrite such a folder.
    static bool FolderInUse(const QString& folder);

signals:
    void RowChanged(int key);
    void RowRemoved(int key);
    // Where a dialog gives its buttons back: nothing left to run, or nothing
    // pending and nothing running after a refusal or a readiness.
    void Idle();

private slots:
    void OnProcess(VICom* com, int percent);
    void OnSendStatus(VICom* com, int code);

private:
    struct Entry;
    Entry* Find(int key) const;
    Entry* Running(VICom* com) const;
    // Starts a queued row when a slot is free and its card has no send
    // running; true when it started.
    bool StartQueued(Entry* row);
    void Fail(Entry* row, const QString& message, const QString& cause = QString());
    void Drop(Entry* row);

    const VDeviceDirectory* directory_;
    QList<Entry*> rows_;
    int next_key_ = 0;
    int pending_ = 0;
    int running_ = 0;
};
