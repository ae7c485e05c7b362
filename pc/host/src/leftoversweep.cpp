/*
 * Removes leftovers on one worker thread at a time, folding requests made during a run into a
 * single further run.
 */
#include "leftoversweep.h"

#include <QThread>

#include "vl/file/vwholefile.h"

VLeftoverSweep::VLeftoverSweep(QObject* parent) : QObject(parent) {}

VLeftoverSweep::~VLeftoverSweep() {
    stop_ = true;
    if (thread_)
        thread_->wait();
    delete thread_;
}

void VLeftoverSweep::Start() {
    std::lock_guard<std::mutex> hold(lock_);
    if (busy_) {
        again_ = true;
        return;
    }
    busy_ = true;
    // The old thread cleared busy_ in its last hold of lock_, so waiting here with the lock held
    // cannot deadlock.
    if (thread_)
        thread_->wait();
    delete thread_;
    thread_ = QThread::create([this] { Run(); });
    thread_->start();
}

void VLeftoverSweep::Run() {
    for (;;) {
        // Emitted without lock_, as a directly connected slot may call Start.
        emit Swept(Now([this] { return stop_.load(); }));
        std::lock_guard<std::mutex> hold(lock_);
        if (!again_ || stop_) {
            busy_ = false;
            return;
        }
        again_ = false;
    }
}

QStringList VLeftoverSweep::Now(const std::function<bool()>& stop) {
    const QStringList removed = Vl::VWholeFile::RemoveLeftovers(stop);
    for (const QString& path : removed)
        qInfo("removed %s, left by an editor that was stopped while writing", qUtf8Printable(path));
    return removed;
}
