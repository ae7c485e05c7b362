/*
 * Runs jobs on one thread in the order they were posted and hands their answers back to the loop.
 * An entry goes from queued_ through Work to finished_, where RunAnswers picks it up; mutex_
 * guards both queues and the two flags. The eventfd wakes the loop, and done_ wakes Finish.
 */
#include "disk_worker.h"

#include <sys/eventfd.h>
#include <unistd.h>

#include <cstdint>

VDiskWorker::VDiskWorker()
    : event_(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)), thread_(&VDiskWorker::Work, this) {}

VDiskWorker::~VDiskWorker() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // Joined before event_ is closed, because Work still writes to it for the jobs left in the
    // queue.
    thread_.join();
    if (event_ >= 0)
        close(event_);
}

void VDiskWorker::Post(Job job, Answer answer) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queued_.push_back({std::move(job), std::move(answer), false});
    }
    wake_.notify_all();
}

void VDiskWorker::Work() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
        wake_.wait(lock, [this] { return stopping_ || !queued_.empty(); });
        if (queued_.empty())
            return;  // stopping, with nothing left to do
        Entry e = std::move(queued_.front());
        queued_.pop_front();
        running_ = true;
        // The job runs unlocked, so the loop can post and ask Pending meanwhile; running_ keeps
        // the job visible there.
        lock.unlock();
        e.ok = e.job();
        lock.lock();
        running_ = false;
        finished_.push_back(std::move(e));
        if (event_ >= 0) {
            const uint64_t one = 1;
            (void)!write(event_, &one, sizeof one);
        }
        done_.notify_all();
    }
}

void VDiskWorker::RunAnswers() {
    std::deque<Entry> ready;
    {
        // Counter and entries are taken under one lock, so a job that finishes later signals
        // afresh.
        std::lock_guard<std::mutex> lock(mutex_);
        uint64_t count;
        if (event_ >= 0)
            (void)!read(event_, &count, sizeof count);
        ready.swap(finished_);
    }
    // Called without the lock, since an answer may call Post, which takes it.
    for (Entry& e : ready)
        if (e.answer)
            e.answer(e.ok);
}

bool VDiskWorker::Pending() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return running_ || !queued_.empty() || !finished_.empty();
}

void VDiskWorker::Finish() {
    // An answer may post a job of its own (a refused program's files go
    // once it is answered): those are waited for too.
    do {
        {
            std::unique_lock<std::mutex> lock(mutex_);
            done_.wait(lock, [this] { return !running_ && queued_.empty(); });
        }
        RunAnswers();
    } while (Pending());
}

void RunOnDisk(VDiskWorker* worker, VDiskWorker::Job job, VDiskWorker::Answer answer) {
    if (worker) {
        worker->Post(std::move(job), std::move(answer));
        return;
    }
    const bool ok = job();
    if (answer)
        answer(ok);
}

void RunAfterDisk(VDiskWorker* worker, std::function<void()> fn) {
    if (!worker || !worker->Pending()) {
        fn();
        return;
    }
    // An empty job at the end of the queue: its answer comes after those of the jobs before it.
    worker->Post([] { return true; }, [fn](bool) { fn(); });
}
