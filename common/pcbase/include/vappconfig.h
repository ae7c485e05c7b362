#pragma once

#include <QObject>
#include <QString>

#include "pcbase_global.h"

class QSettings;

namespace Vl {

// Folders, unique file names and the settings store of the PC components.
//
// The application folder is the folder of the running program, or the
// folder named by the environment variable VL_APP_DIR. The settings store
// is the INI file named by VL_SETTINGS_FILE, else "setting.ini" in the
// application folder.
class VL_PCBASE_EXPORT VAppConfig : public QObject {
    Q_OBJECT

public:
    // The singleton; its first call opens the settings store (s_setting).
    static VAppConfig* instance();

    // Folders, each ending with "/"; all but AppDir are made when missing.
    static QString AppDir();
    static QString WorkDir();        // AppDir() + "work/"
    static QString SubPreviewDir();  // WorkDir() + "subpreview/": text-area previews
    static QString ExcelImageDir();  // WorkDir() + "excelimage/": spreadsheet pages
    static QString OutputDir();      // AppDir() + "outputpath/": generated files

    // Full path in `dir` of a file that does not exist yet, named after the
    // file name of `name` with its extension kept: "base.ext" for n = 0 when
    // free, else "base_<k>.ext" with the first free k >= max(n, 1). The
    // caller creates the file at once.
    static QString GetUniqueName(const QString& dir, const QString& name, int n);

    // Application version, dotted a.b.c.d.
    static QString Version();

    // Removes every stored setting, so each key reads its default again.
    static void ResetSetting();

    // "AutoLogin" (default false) and "UsePasswd" (default true).
    bool AutoLogin() const;
    bool UsePasswd() const;

    // The settings store; valid once instance() was called.
    static QSettings* s_setting;

private:
    VAppConfig();
    ~VAppConfig() override;
};

}  // namespace Vl
