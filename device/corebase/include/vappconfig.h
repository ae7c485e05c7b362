// Where the card's programs find their folders and files.
//
// Card paths ("/home/root/...") are resolved under the card root
// (Vl::Card::VCardRoot), so FactoryDir() and BrightFile() return paths that
// can be opened as they are.
#pragma once

#include <QMutex>
#include <QObject>
#include <QString>

namespace Vl {

class VAppConfig : public QObject {
    Q_OBJECT

public:
    static VAppConfig* instance();

    // Folder of the running program, ending with exactly one "/".
    static QString AppDir();
    // AppDir() + "work/".
    static QString WorkDir();

    // The program folder the player plays from: the one set by
    // set_factory_dir, else the flash folder "/home/root/dravo_data/factory/".
    QString FactoryDir() const;
    // dir is a card path such as "/home/root/usb_dev/vorel/"; an empty dir
    // returns to the flash folder. Safe to call from any thread.
    void set_factory_dir(const QString& dir);
    // True while a folder other than the flash one is in use.
    bool PlayUSBFile() const;
    // The stick's brightness file when the stick holds one, else the one in
    // flash (whether or not that exists).
    QString BrightFile() const;
    // True when both files exist and have the same MD5 digest. a and b are
    // ordinary paths (already resolved).
    bool IsSameFile(const QString& a, const QString& b) const;

private:
    VAppConfig();

    mutable QMutex mutex_;  // factory_dir_ is set from the GUI and the stick monitor's thread
    QString factory_dir_;
};

}  // namespace Vl
