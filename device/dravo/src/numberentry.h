// A program number typed on the remote: the digits so far and when the last
// one came. Two digits play at once; a single one after three seconds; a
// number of 0 waits for more digits.
#pragma once

#include <QString>
#include <QTime>

namespace Vl {

class VNumberEntry {
public:
    static constexpr int kWaitMs = 2999;

    // Adds a digit typed at now; true when the entry is complete (two
    // digits or more) and should be played at once.
    bool Append(int digit, const QTime& now) {
        digits_ += QChar('0' + digit);
        time_ = now;
        return digits_.size() >= 2;
    }
    // The number typed, 0 when there is none.
    uint number() const { return digits_.toUInt(); }
    // A single digit has waited long enough at now.
    bool Due(const QTime& now) const { return time_.isValid() && time_.msecsTo(now) > kWaitMs; }
    // Ends the entry with the program index it names; -1, and the entry
    // kept, while it names none (nothing typed, or only zeros).
    int Take() {
        bool ok = false;
        const uint n = digits_.toUInt(&ok);
        if (!ok || n < 1)
            return -1;
        Drop();
        return int(n) - 1;
    }
    void Drop() {
        digits_.clear();
        time_ = QTime();
    }
    const QString& digits() const { return digits_; }

private:
    QString digits_;
    QTime time_;
};

}  // namespace Vl
