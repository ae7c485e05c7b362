// Waits on the disk (sync, the fsyncs before a folder is swapped in) kept
// off the loop thread: one thread runs the jobs one after the other in the
// order they came, and each job's answer runs back on the loop thread, so
// the loop answers searches and sessions while the disk catches up.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

class VDiskWorker {
public:
    // What runs on the worker thread; its result goes to the answer.
    using Job = std::function<bool()>;
    // What runs on the loop thread once the job is done.
    using Answer = std::function<void(bool ok)>;

    VDiskWorker();
    // Lets every queued job finish; answers not yet run are dropped.
    ~VDiskWorker();
    VDiskWorker(const VDiskWorker&) = delete;
    VDiskWorker& operator=(const VDiskWorker&) = delete;

    void Post(Job job, Answer answer);
    // Readable while answers wait for RunAnswers; -1 where no descriptor
    // could be had (the loop then asks Pending every pass).
    int fd() const { return event_; }
    // Runs the answers of the jobs done so far (loop thread).
    void RunAnswers();
    // True while a job is queued or running, or its answer waits.
    bool Pending() const;
    // Waits for every job, then runs their answers, until the answers post
    // no more (loop thread; tests and the start of the server).
    void Finish();

private:
    struct Entry {
        Job job;
        Answer answer;
        bool ok = false;
    };
    void Work();

    mutable std::mutex mutex_;
    std::condition_variable wake_;
    std::condition_variable done_;
    std::deque<Entry> queued_;
    std::deque<Entry> finished_;
    bool running_ = false;
    bool stopping_ = false;
    int event_ = -1;
    std::thread thread_;
};

// job on worker, then answer on the loop thread; without a worker (fuzz
// targets, tools that drive one handler) both run at once.
void RunOnDisk(VDiskWorker* worker, VDiskWorker::Job job, VDiskWorker::Answer answer);
// fn on the loop thread once every job posted so far is done; at once when
// nothing waits.
void RunAfterDisk(VDiskWorker* worker, std::function<void()> fn);
