// The screen's brightness: the brightness file read and written back, its
// time table applied on the screen's clock, the light sensor's readings
// and the remote's steps, each result sent to the control server.
#pragma once

#include "brightschedule.h"

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

namespace Vl {

class VAppConfig;
class VNode;
class VScreenClock;
class VServerSender;
class VTips;

class VBrightness : public QObject {
    Q_OBJECT

public:
    // The file is where config says; the table runs on clock; percents go
    // to server; luminance reads the light sensor; steps answer with tips.
    VBrightness(VScreenClock* clock, VServerSender* server, VTips* tips, VAppConfig* config,
                std::function<quint32()> luminance, QObject* parent = nullptr);

    // (Re)reads the brightness file and puts its mode in force.
    void LoadFile();
    // The table, while it is the mode in force, once a second.
    void CheckTable() {
        if (schedule_.mode() == VBrightSchedule::kCustom)
            CheckCustomBright(false);
    }
    // The light sensor, while it is the mode in force.
    void ReadSensor() {
        if (schedule_.mode() == VBrightSchedule::kAutomatic)
            ReadBrightFromSensor();
    }
    // The remote's brightness keys: a step up or down, kept in the file.
    void Step(bool up);

    const VBrightSchedule& schedule() const { return schedule_; }
    // The percent last sent.
    int brightness() const { return brightness_; }

public slots:
    // Sends percent when the server link stands.
    void SetCustomBright(int percent);

private:
    void CheckCustomBright(bool force);
    void ReadBrightFromSensor();
    void SaveBright();
    void KeepStickBrightFile();
    static std::unique_ptr<VNode> ReadBrightFile(const QString& path);

    VScreenClock* clock_;
    VServerSender* server_;
    VTips* tips_;
    VAppConfig* config_;
    std::function<quint32()> luminance_;
    VBrightSchedule schedule_;
    int brightness_ = 100;
};

}  // namespace Vl
