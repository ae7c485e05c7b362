/*
 * Creates program nodes with their default keys, shows them in one shared panel, and prepares
 * their files for sending or for moving between folders. Generator puts the music and a
 * screen-sized background picture into the output folder and rewrites the node's keys to the new
 * names, so it changes the node it is given. Its list is shared between calls, so a picture
 * already converted at the same size is used again. Export and Import do the matching work for the
 * two file keys. Start has to come before the panel is first asked for, since the panel receives
 * the host only on construction.
 */
#include "vnodeprogram.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>

#include <cstdio>

#include "filedigest.h"
#include "vcontrolwidget.h"
#include "vnode.h"
#include "vshowwidget.h"
#include "vcorefunctions.h"
#include "vtranslation.h"
#include "vl/file/vwholefile.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodeProgram {

namespace {

// Has to agree with the table in the panel, which reads the day strings by position and enables
// boxes by month length.
const int kMonthDays[12] = {31, 29, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
const char* const kWeekdays[7] = {"Sunday",   "Monday", "Tuesday", "Wednesday",
                                  "Thursday", "Friday", "Saturday"};

}  // namespace

// Level 2 and type 0 are the pair Create gives to each new node.
Vl::VLevel VNodeProgram::level() { return Vl::VLevel(2); }

int VNodeProgram::type() { return 0; }

QWidget* VNodeProgram::ShowWidget(Vl::VNode* node) { return node ? new VShowWidget(node) : nullptr; }

// Uses the panel's translation context, so a new node's name matches the panel's own title for
// programs.
QString VNodeProgram::name() {
    return Vl::VTranslation::instance()->translate("Vl::VNodeProgram::VControlWidget", "Program");
}

QIcon VNodeProgram::icon() { return QIcon(QStringLiteral(":/vnodeprogram/images/icon.png")); }

// The defaults describe a program that plays once, on any day, without music or a daily window.
// The caller receives a plain pointer and has to take ownership. "Month" is not set here; the
// panel writes it when the node is first bound.
Vl::VNode* VNodeProgram::Create() {
    Vl::VNode* node = new Vl::VNode(Vl::VLevel(2), 0);
    auto set = [node](const char* key, const QString& value) {
        node->SetAttribute(QLatin1String(key), value, false);
    };
    set("name", name());
    set("play_model", "0");
    set("bg_model", "0");
    set("bg_color", "0");
    set("bg_image", "");
    set("bg_alpha", "0");
    set("playmusic", "0");
    set("checkstate", "0");
    set("musicpath", "");
    set("setVolume", "100");
    set("path", "D:/");
    set("NotAddMusic", "0");
    set("PlayCount", "1");
    for (const char* day : kWeekdays)
        set(day, "1");
    set("play_time", "02:00:00");
    set("start_time_period", "00:00:00");
    set("end_time_period", "23:59:59");
    set("specified_time_period", "0");
    // Every day starts selected: "M1" gets 29 ones and "M3" gets 30. The full length matters,
    // because a click in the panel only changes a character that is already there.
    for (int m = 0; m < 12; ++m)
        node->SetAttribute(QStringLiteral("M%1").arg(m), QString(kMonthDays[m], QLatin1Char('1')), false);
    set("DateMode", "unlimit");
    return node;
}

// Built on first use and then kept, so callers share one widget.
VControlWidget* VNodeProgram::Panel() {
    if (!panel_)
        panel_ = new VControlWidget(host_);
    return panel_;
}

// Asking for another node rebinds the same panel, so a pointer returned earlier now shows the new
// node. A null node unbinds it.
QWidget* VNodeProgram::ControlWidget(Vl::VNode* node) {
    VControlWidget* panel = Panel();
    panel->SetNode(node);
    return panel;
}

void VNodeProgram::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    Panel()->ResizeNodeContent(old_size, new_size, node);
}

void VNodeProgram::Start(Vl::IEditorHost* host) { host_ = host; }

// The panel holds its own copy of the host pointer, so it is destroyed too and not only host_
// cleared.
void VNodeProgram::Shutdown() {
    delete panel_.data();
    host_ = nullptr;
}

// An empty result means the file could not be read. The message is flushed so that it appears at
// once even when stdout is buffered.
QString FileDigest(const QString& path) {
    const QString digest = Vl::Area::FileMd5(path);
    if (digest.isEmpty()) {
        printf("%s can't be opened\n", QFile::encodeName(path).constData());
        fflush(stdout);
    }
    return digest;
}

Vl::VGenerated VNodeProgram::Generator(Vl::VNode* node, QString folder,
                                       QList<QHash<QString, QString>*>* list) {
    if (!node)
        return {};
    const QString bg_image = node->GetAttribute(QStringLiteral("bg_image"));
    Vl::VNode* screen = node->GetRelationNode(Vl::VLevel(1));
    // Without a screen above the program both sizes are 0.
    const int width = screen ? screen->GetAttributeToInt(QStringLiteral("width")) : 0;
    const int height = screen ? screen->GetAttributeToInt(QStringLiteral("height")) : 0;

    if (node->GetAttributeToInt(QStringLiteral("playmusic")) == 1) {
        const QString music = node->GetAttribute(QStringLiteral("musicpath"));
        const QString digest = FileDigest(music);
        // Naming the copy by its content lets programs that use the same music share one file,
        // even when their source paths differ.
        const QString target_name = digest + QLatin1Char('.') + QFileInfo(music).suffix();
        // Joined without a separator, so folder has to end in a slash.
        const QString target = folder + target_name;
        if (!digest.isEmpty()) {
            Vl::VGenerated made;
            // A file already there under this name has the same content and is not copied again.
            // If the copy fails, the error is returned before the key is changed, and the
            // background is not processed.
            if (!QFileInfo::exists(target) && !Vl::CopyWhole(music, target, &made.error))
                return made;
            node->SetAttribute(QStringLiteral("musicpath"), target_name, false);
        } else {
            // Music that cannot be read would be looked for on the card and
            // never arrive: this program goes out without music.
            qDebug("[%s::%s::%d] music [%s] cannot be read, program sent without music", "vnodeprogram",
                   __func__, __LINE__, qUtf8Printable(music));
            node->SetAttribute(QStringLiteral("playmusic"), 0, false);
            node->SetAttribute(QStringLiteral("checkstate"), 0, false);
            node->SetAttribute(QStringLiteral("musicpath"), QString(), true);
        }
    } else {
        // With music off the node must not go on naming a file that was never put in the folder.
        node->SetAttribute(QStringLiteral("musicpath"), QString(), true);
    }

    Vl::VGenerated made;
    // bg_image was read before any key changed, so this is still the source path. AddIn's return
    // value is not needed: a failed save arrives through made.error.
    if (QFileInfo::exists(bg_image))
        AddIn(bg_image, width, height, list, folder, node, &made.error);
    return made;
}

// Returns true when the picture was new to the list and false when an earlier entry was used, so
// the result says nothing of success. A failed save is reported through error, an unreadable
// source only in the log. The list must not be null.
bool VNodeProgram::AddIn(QString source, int width, int height, QList<QHash<QString, QString>*>* list,
                         QString folder, Vl::VNode* node, QString* error) {
    // Source and size must all match: one picture used on screens of two sizes needs two files.
    for (QHash<QString, QString>* entry : *list) {
        if (entry->value(QStringLiteral("FileName")) == source &&
            entry->value(QStringLiteral("Width")).toInt() == width &&
            entry->value(QStringLiteral("Height")).toInt() == height) {
            node->SetAttribute(QStringLiteral("bg_image"), entry->value(QStringLiteral("DstFileName")),
                               false);
            return false;
        }
    }
    auto* entry = new QHash<QString, QString>;
    entry->insert(QStringLiteral("FileName"), source);
    entry->insert(QStringLiteral("Width"), QString::number(width));
    entry->insert(QStringLiteral("Height"), QString::number(height));
    // The list keeps the bare pointer and nothing here deletes it, so whoever owns the list has to
    // free its entries.
    list->append(entry);

    // Takes the name up to the first dot, so "my.photo.jpg" gives "my".
    const QString base = QFileInfo(source).fileName().section(QLatin1Char('.'), 0, 0);
    QString name;
    // Counts up to the first name not in the folder: "sky.jpg" becomes "sky0.png", or "sky1.png"
    // when that exists, so pictures with equal names from different folders do not overwrite each
    // other.
    for (int i = 0;; ++i) {
        name = base + QString::number(i) + QStringLiteral(".png");
        if (!QFileInfo::exists(folder + QLatin1Char('/') + name))
            break;
    }
    entry->insert(QStringLiteral("DstFileName"), name);
    node->SetAttribute(QStringLiteral("bg_image"), name, false);
    const QString path = folder + QLatin1Char('/') + name;
    const QImage picture = VRegularPicture::Read(source);
    if (picture.isNull()) {
        // As with a picture that is gone, the card shows no background.
        qWarning("[vnodeprogram.cpp] %s cannot be read", qUtf8Printable(source));
        return true;
    }
    QString reason;
    // The picture is stretched to the exact screen size without keeping its proportions: 1000 by
    // 500 on a 200 by 200 screen is saved as 200 by 200.
    if (!Vl::VWholeFile::SaveImage(
            path, picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation), "PNG",
            &reason)) {
        qWarning("[vnodeprogram.cpp] %s: %s", qUtf8Printable(path), qUtf8Printable(reason));
        if (error)
            *error = QStringLiteral("%1: %2").arg(QDir::cleanPath(path), reason);
    }
    return true;
}

// Replaces both file keys with what ExportFile returns. Both calls share one result, so the caller
// gets a single account for the two files.
Vl::VFilesMoved VNodeProgram::Export(Vl::VNode* node, QString folder) {
    Vl::VFilesMoved moved;
    if (!node)
        return moved;
    for (const char* key : {"musicpath", "bg_image"})
        node->SetAttribute(QLatin1String(key),
                           Vl::ExportFile(node->GetAttribute(QLatin1String(key)), folder, &moved), false);
    return moved;
}

Vl::VFilesMoved VNodeProgram::Import(Vl::VNode* node, QString folder) {
    Vl::VFilesMoved moved;
    if (!node)
        return moved;
    // A key that names no file stays empty: the bare folder would pass for
    // an existing background picture.
    for (const char* key : {"musicpath", "bg_image"}) {
        const QString path = Vl::ImportedName(folder, node->GetAttribute(QLatin1String(key)), &moved);
        // An empty path leaves the key as it was.
        if (!path.isEmpty())
            node->SetAttribute(QLatin1String(key), path, false);
    }
    return moved;
}

}  // namespace VNodeProgram
}  // namespace Vl
