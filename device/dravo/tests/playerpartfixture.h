// One part of the player on its own: a card root, the device clock in the
// test's hand (with the screen's time zone on it), a play controller and a
// screen-test engine of the part's own on that clock, the simulated sound
// switch, tips, a number entry, and a recorder in place of the control
// server.
#pragma once

#include "numberentry.h"
#include "screenclock.h"
#include "serverlink.h"
#include "tips.h"

#include "tipart.h"
#include "vplay.h"

#include "vl/card/simdevices.h"
#include "vl/testcard/vtestcard.h"
#include "vl/time/vclock.h"
#include "vltestsupport.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QList>
#include <QPair>
#include <QSignalSpy>
#include <QWidget>
#include <QtTest>

#include <memory>

namespace DravoTest {

// Takes the player's messages to the control server.
class RecordingSender : public Vl::VServerSender {
public:
    bool Connected() override { return connected; }
    bool Send(uint32_t code, const char* what) override { return Send(code, 0, what); }
    bool Send(uint32_t code, uint32_t value, const char*) override {
        if (!connected)
            return false;
        sent << qMakePair(code, value);
        return true;
    }
    // The values sent with code, in order.
    QList<uint32_t> values(uint32_t code) const {
        QList<uint32_t> out;
        for (const auto& m : sent)
            if (m.first == code)
                out << m.second;
        return out;
    }

    bool connected = true;
    QList<QPair<uint32_t, uint32_t>> sent;
};

class PlayerPartFixture {
protected:
    // Once per test program, before any piece is made.
    bool PrepareCard() {
        if (!root_.isValid())
            return false;
        root_.activate();
        QString error;
        if (!Vl::Card::WriteTipPictures(root_.cardPath("/home/root/dravo/image"), &error) ||
            !Vl::Card::WriteLoadingAnimation(root_.cardPath("/home/root/dravo/loading.gif"), &error))
            return false;
        mute_.Open();
        Vl::Card::VTestcard::Options options;
        options.clock = &clock_;
        options.listen = false;
        test_.reset(new Vl::Card::VTestcard(options));
        play_.reset(new Vl::VPlay(&clock_));
        NewTips();
        return true;
    }
    // Fresh tips: no timer of a test left running into the next.
    void NewTips() {
        tips_.reset(new Vl::VTips(&clock_, &mute_, play_.get(), test_.get(), [this] { return display_on_; }));
    }
    // What a test left behind goes before the next one.
    void ResetParts() {
        play_->SetState(Vl::EN_Stop);
        test_->SetEnterType(Vl::Card::kNormalPlay);
        entry_.Drop();
        server_.sent.clear();
        server_.connected = true;
        display_on_ = true;
        NewTips();
    }
    // Writes a card file (a card path such as "/boot/disp.bin").
    void WriteCardFile(const QString& card_path, const QByteArray& bytes) {
        const QString path = root_.cardPath(card_path);
        QDir().mkpath(QFileInfo(path).path());
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        QCOMPARE(file.write(bytes), qint64(bytes.size()));
    }
    // The tip pictures asked for since spy started, big ones only.
    static QStringList BigTips(const QSignalSpy& spy) {
        QStringList names;
        for (const auto& args : spy)
            names << args.at(0).toString().section('/', -1);
        return names;
    }

    VlTest::TempCardRoot root_{QStringLiteral("VL-SIM-0001")};
    Vl::VManualClock clock_;
    Vl::VScreenClock screen_clock_{&clock_};
    Vl::Card::VSimMuteDevice mute_;
    std::unique_ptr<Vl::Card::VTestcard> test_;
    std::unique_ptr<Vl::VPlay> play_;
    std::unique_ptr<Vl::VTips> tips_;
    Vl::VNumberEntry entry_;
    RecordingSender server_;
    bool display_on_ = true;
    QWidget window_;
};

}  // namespace DravoTest
