#pragma once

#include <QObject>
#include <QString>
#include <QStringList>

#include "pcbase_global.h"

class QSettings;

namespace Vl {

// Folders, unique file names and the settings store of the PC components.
//
// Work files live beside the program unless VL_APP_DIR points elsewhere;
// settings go to VL_SETTINGS_FILE, by default "setting.ini" there.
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
    // Those five, outermost first, as paths: none is made.
    static QStringList EditorFolders();
    // Notes what this process writes in AppDir() + "writing/" (see
    // Vl::VWholeFile::KeepRecordIn): what it leaves if it is killed can
    // then be told from the user's own files. False where it cannot, with
    // "<folder>: <the system's reason>" in fault.
    static bool KeepWriteRecord(QString* fault = nullptr);

    // A free path in `dir` for a copy of `name`, so copies never overwrite
    // each other: "base.ext" if n is 0 and that is free, otherwise
    // "base_<k>.ext" counting up from max(n, 1). Create the file right away.
    static QString GetUniqueName(const QString& dir, const QString& name, int n);

    // Application version, dotted a.b.c.d.
    static QString Version();

    // Removes every stored setting, so each key reads its default again.
    static void ResetSetting();
    // Writes the settings store to its file. False, with the system's
    // reason ("No space left on device"), when what it holds did not get
    // there: it then lasts only until the program ends.
    static bool StoreSettings(QString* reason);

    // The folders the editor keeps its files in (the application folder,
    // its work folders and output folder, the settings file's folder) that
    // it cannot write: "<folder>: <the system's reason>" each. A folder that
    // fails stands for the folders in it.
    static QStringList FolderFaults();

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
