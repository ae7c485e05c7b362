// Slow stand-ins for the office suite and the PDF rasteriser, named in the
// editor's settings ("OfficeProgram", "PdfRasterProgram") in their place:
// each waits in a child process of its own, then writes what the real one
// would. A flat spreadsheet (.fods) passes for its own cell sizes; the page
// picture is whatever picture() holds. Every process id they start is
// listed, so a test can see that none outlives a cancel.
#pragma once

#include <signal.h>

#include <QDir>
#include <QFile>
#include <QImage>
#include <QSettings>
#include <QStringList>
#include <QTemporaryDir>

#include "vappconfig.h"

namespace VlTest {

class StandInOffice {
public:
    // Each run waits seconds (may be fractional) before it writes.
    explicit StandInOffice(const QString& seconds) {
        QImage page(120, 130, QImage::Format_RGB32);
        page.fill(Qt::white);
        page.save(dir_.filePath("picture.png"));
        Write("office",
              "filter=''; outdir=''; prev=''; last=''\n"
              "for a; do\n"
              "  [ \"$prev\" = --convert-to ] && filter=$a\n"
              "  [ \"$prev\" = --outdir ] && outdir=$a\n"
              "  prev=$a; last=$a\n"
              "done\n"
              "base=$(basename \"$last\"); base=${base%.*}\n"
              "case $filter in\n"
              "  fods*) cp \"$last\" \"$outdir/$base.fods\" ;;\n"
              "  pdf*) printf '%%PDF-1.4 stand-in\\n' > \"$outdir/$base.pdf\" ;;\n"
              "  html*) printf '<html><body><p>converted</p></body></html>' > \"$outdir/$base.html\" ;;\n"
              "esac\n",
              seconds);
        Write("raster",
              "for last; do :; done\ncp \"" + dir_.filePath("picture.png").toUtf8() + "\" \"$last.png\"\n",
              seconds);
    }

    // Names the stand-ins in the settings store.
    void Install() const {
        Vl::VAppConfig::instance();
        Vl::VAppConfig::s_setting->setValue("OfficeProgram", dir_.filePath("office"));
        Vl::VAppConfig::s_setting->setValue("PdfRasterProgram", dir_.filePath("raster"));
    }
    // How many runs started so far.
    int runs() const { return Pids().size() / 2; }
    // The processes of the runs that are still there.
    QStringList Alive() const {
        QStringList alive;
        for (const QString& pid : Pids())
            if (::kill(pid.toInt(), 0) == 0)
                alive << pid;
        return alive;
    }

private:
    QStringList Pids() const {
        QFile file(dir_.filePath("pids"));
        if (!file.open(QIODevice::ReadOnly))
            return {};
        return QString::fromLatin1(file.readAll()).split('\n', Qt::SkipEmptyParts);
    }
    void Write(const char* name, const QByteArray& body, const QString& seconds) {
        QFile file(dir_.filePath(name));
        file.open(QIODevice::WriteOnly);
        const QByteArray pids = dir_.filePath("pids").toUtf8();
        // The wait is a child: a cancel that killed only the script would
        // leave it behind.
        file.write("#!/bin/sh\necho $$ >> \"" + pids + "\"\nsleep " + seconds.toUtf8() + " &\necho $! >> \"" +
                   pids + "\"\nwait $!\n" + body);
        file.close();
        file.setPermissions(file.permissions() | QFileDevice::ExeOwner);
    }

    QTemporaryDir dir_;
};

}  // namespace VlTest
