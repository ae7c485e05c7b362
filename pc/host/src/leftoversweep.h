// What editors stopped while writing left (a save's temporary file, a USB
// export's folders), removed as their records name it: beside the window,
// which a killed export's thousands of files would hold for many seconds.
#pragma once

#include <QObject>
#include <QStringList>

#include <atomic>
#include <functional>
#include <mutex>

class QThread;

class VLeftoverSweep : public QObject {
    Q_OBJECT

public:
    explicit VLeftoverSweep(QObject* parent = nullptr);
    // A sweep still running stops between two files and is waited for; the
    // next sweep takes the rest.
    ~VLeftoverSweep() override;

    // Sweeps on a thread of its own; asked while one runs, another follows.
    void Start();
    // Sweeps on the calling thread (slow work's own), logging what went.
    static QStringList Now(const std::function<bool()>& stop = {});

signals:
    // A sweep has ended, with the paths it removed.
    void Swept(const QStringList& removed);

private:
    void Run();

    std::mutex lock_;
    bool busy_ = false;
    bool again_ = false;
    std::atomic_bool stop_{false};
    QThread* thread_ = nullptr;
};
