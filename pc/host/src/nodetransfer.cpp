#include "nodetransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

#include <stdio.h>

#include "leftoversweep.h"
#include "pluginregistry.h"
#include "project.h"
#include "removetree.h"
#include "sendprep.h"
#include "stickcopy.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vcorefunctions.h"
#include "vl/file/vwholefile.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VNodeTransfer", text); }

QString FolderOf(const QString& file) { return QFileInfo(file).absolutePath() + QLatin1Char('/'); }

// A tip the card scrolls across the sign: text in white, one screen high.
// False, with "<path>: <the system's reason>" in *error, when it could not
// be written whole.
bool WriteTip(const QString& path, const QString& text, int screen_height, QString* error) {
    const int height = qBound(8, screen_height, 512);
    QFont font;
    font.setPixelSize(qMax(6, height * 6 / 10));
    const QFontMetrics metrics(font);
    QImage image(metrics.horizontalAdvance(text) + height, height, QImage::Format_RGB32);
    image.fill(Qt::black);
    QPainter painter(&image);
    painter.setFont(font);
    painter.setPen(Qt::white);
    painter.drawText(image.rect(), Qt::AlignCenter, text);
    painter.end();
    QString why;
    if (Vl::VWholeFile::SaveImage(path, image, "PNG", &why))
        return true;
    *error = QStringLiteral("%1: %2").arg(path, why);
    return false;
}

// The names in folder, hidden ones too.
QStringList Entries(const QString& folder) {
    return QDir(folder).entryList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden);
}

// Why the screen file could not be written, with the system's reason.
QString WriteFailure(const QString& file, const Vl::VXmlDataAccess& access) {
    const QString reason = access.ErrorString();
    return reason.isEmpty() ? Tr("%1 cannot be written").arg(file)
                            : QStringLiteral("%1: %2").arg(file, reason);
}

// A node where no node of its level belongs: areas go in programs, programs
// in screens; empty when every node stands where it belongs.
QString Misplaced(const Vl::VNode* node) {
    for (const Vl::VNode* child : node->children()) {
        if (child->level() != node->level() + 1 || child->level() > Vl::EN_Area)
            return Tr("a node of level %1 inside a node of level %2").arg(child->level()).arg(node->level());
        const QString inner = Misplaced(child);
        if (!inner.isEmpty())
            return inner;
    }
    return QString();
}

}  // namespace

template <typename F>
void VNodeTransfer::ForTree(Vl::VNode* node, F call) const {
    if (Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type()))
        call(plugin, node);
    for (Vl::VNode* child : node->children())
        ForTree(child, call);
}

Vl::VFilesMoved VNodeTransfer::MoveFiles(Vl::VNode* node, const Move& move) const {
    Vl::VFilesMoved all;
    ForTree(node, [&all, &move](Vl::IPcNodePlugin* plugin, Vl::VNode* n) {
        if (!all.error.isEmpty())
            return;
        const Vl::VFilesMoved moved = move(plugin, n);
        all.error = moved.error;
        for (const QString& file : moved.missing)
            if (!all.missing.contains(file))
                all.missing << file;
    });
    return all;
}

Vl::VNode* VNodeTransfer::Duplicate(Vl::VNode* node, QString* error) const {
    QString ignored;
    if (!error)
        error = &ignored;
    Vl::VNode* parent = node ? node->parent() : nullptr;
    if (!parent || (node->level() != Vl::EN_Program && node->level() != Vl::EN_Area))
        return nullptr;
    const QString name = node->GetAttribute(QStringLiteral("name"));
    std::unique_ptr<Vl::VNode> copy = VProjectFile::CopyTree(node);
    if (!copy) {
        *error = Tr("%1 cannot be copied.").arg(name);
        return nullptr;
    }
    // In the tree before the plug-ins see it: some look up the screen.
    parent->InsertChild(parent->children().indexOf(node) + 1, copy.get());
    const Vl::VFilesMoved moved =
        MoveFiles(copy.get(), [](Vl::IPcNodePlugin* plugin, Vl::VNode* n) { return plugin->Copy(n); });
    if (!moved.error.isEmpty() || !moved.missing.isEmpty()) {
        parent->RemoveChild(copy.get());
        *error = !moved.error.isEmpty() ? Tr("%1 cannot be duplicated: %2").arg(name, moved.error)
                                        : Tr("%1 cannot be duplicated: these files of it are missing:\n%2")
                                              .arg(name, moved.missing.join(QLatin1Char('\n')));
        return nullptr;
    }
    copy->SetScreenDirty(QStringLiteral("duplicate"));
    return copy.release();
}

VNodeTransfer::Carried VNodeTransfer::CarryFiles(Vl::VNode* screen, const QString& from,
                                                 const QString& to) const {
    Carried carried;
    if (QDir(from) == QDir(to))
        return carried;
    ForTree(screen, [&carried, &from, &to](Vl::IPcNodePlugin* plugin, Vl::VNode* n) {
        if (!carried.error.isEmpty())
            return;
        carried.attributes.append({n, n->attributes()});
        const Vl::VFilesCarried one = plugin->CarryFiles(n, from, to);
        carried.made += one.made;
        carried.error = one.error;
    });
    return carried;
}

void VNodeTransfer::Uncarry(const Carried& carried) {
    RemoveMade(carried.made);
    for (const auto& node : carried.attributes) {
        if (!node.first)
            continue;
        for (auto it = node.second.constBegin(); it != node.second.constEnd(); ++it)
            if (node.first->GetAttribute(it.key()) != it.value())
                node.first->SetAttribute(it.key(), it.value(), false);
    }
}

bool VNodeTransfer::Export(Vl::VNode* node, const QString& file, QString* error, QStringList* missing) const {
    if (!node || (node->level() != Vl::EN_Screen && node->level() != Vl::EN_Program)) {
        *error = Tr("Only a screen or a program can be exported.");
        return false;
    }
    const QString name = node->GetAttribute(QStringLiteral("name"));
    const QString folder = FolderOf(file);
    if (!QDir().mkpath(folder)) {
        *error = Tr("%1 cannot be made.").arg(folder);
        return false;
    }
    // The plug-ins point the copy at the exported files; the project keeps
    // pointing at its own.
    std::unique_ptr<Vl::VNode> copy = VProjectFile::CopyTree(node);
    if (!copy) {
        *error = Tr("%1 cannot be copied.").arg(name);
        return false;
    }
    // What the export adds to the folder goes again when it fails.
    const QStringList before = Entries(folder);
    const Vl::VFilesMoved moved = MoveFiles(
        copy.get(), [&folder](Vl::IPcNodePlugin* plugin, Vl::VNode* n) { return plugin->Export(n, folder); });
    QString why = moved.error;
    Vl::VXmlDataAccess access;
    if (why.isEmpty() && !access.Write(copy.get(), file))
        why = WriteFailure(file, access);
    if (!why.isEmpty()) {
        for (const QString& entry : Entries(folder))
            if (!before.contains(entry))
                QFile::remove(folder + entry);
        *error = Tr("%1 is not exported: %2").arg(name, why);
        return false;
    }
    if (missing)
        *missing = moved.missing;
    return true;
}

Vl::VNode* VNodeTransfer::Import(const QString& file, Vl::VNode* screen, QString* error,
                                 QStringList* missing) const {
    Vl::VXmlDataAccess access;
    QString unread;
    std::unique_ptr<Vl::VNode> node(VProjectFile::ReadTree(file, &access, &unread));
    if (!unread.isEmpty()) {
        *error = Tr("%1 holds no whole screen or program.").arg(file) + QLatin1Char(' ') + unread;
        return nullptr;
    }
    if (!node || !access.ReadComplete() ||
        (node->level() != Vl::EN_Screen && node->level() != Vl::EN_Program)) {
        *error = Tr("%1 holds no whole screen or program.").arg(file);
        if (!access.ErrorString().isEmpty())
            *error += QLatin1Char(' ') + access.ErrorString();
        return nullptr;
    }
    // A part the reader could not take would leave its node without what
    // the file gave it: an empty program, a program without its areas.
    const QString malformed =
        !access.Dropped().isEmpty() ? access.Dropped().join(QStringLiteral("; ")) : Misplaced(node.get());
    if (!malformed.isEmpty()) {
        *error = Tr("%1 holds no whole screen or program: %2.").arg(file, malformed);
        return nullptr;
    }
    if (node->level() == Vl::EN_Program && (!screen || screen->level() != Vl::EN_Screen)) {
        *error = Tr("A program is imported into a screen: make or open one first.");
        return nullptr;
    }
    if (node->level() == Vl::EN_Program)
        screen->AddChild(node.get());
    const QString folder = FolderOf(file);
    // An imported node is new to this project, like a duplicate: its work
    // files become its own, also when it was exported from this very
    // project and the originals are still in use.
    const Vl::VFilesMoved moved = MoveFiles(node.get(), [&folder](Vl::IPcNodePlugin* plugin, Vl::VNode* n) {
        Vl::VFilesMoved imported = plugin->Import(n, folder);
        if (!imported.error.isEmpty())
            return imported;
        const Vl::VFilesMoved copied = plugin->Copy(n);
        imported.error = copied.error;
        for (const QString& name : copied.missing)
            if (!imported.missing.contains(name))
                imported.missing << name;
        return imported;
    });
    if (!moved.error.isEmpty()) {
        if (node->level() == Vl::EN_Program)
            screen->RemoveChild(node.get());
        *error = Tr("%1 is not imported: %2").arg(file, moved.error);
        return nullptr;
    }
    if (node->level() == Vl::EN_Program)
        node->SetScreenDirty(QStringLiteral("import"));
    if (missing)
        *missing = moved.missing;
    return node.release();
}

bool VNodeTransfer::ExportUsb(VSendPreparer* preparer, Vl::VNode* screen, const QString& stick,
                              QString* error) const {
    if (!screen || screen->level() != Vl::EN_Screen) {
        *error = Tr("Only a screen can be exported to a USB stick.");
        return false;
    }
    // Everything is made on this PC first, waits and conversions included:
    // a cancel or a failure there leaves the stick as it was.
    if (!preparer->Notify(screen)) {
        *error = preparer->errorString();
        return false;
    }
    // Marked and held while the export runs: what a killed editor left is
    // removed at the next start.
    Vl::VTempFolder made(Vl::VAppConfig::OutputDir(), QStringLiteral("usb"));
    if (!made.isValid() || !QDir().mkpath(made.filePath(QStringLiteral("sub"))) ||
        !QDir().mkpath(made.filePath(QStringLiteral("tips")))) {
        *error = Tr("%1 cannot be made: %2").arg(made.path(), made.errorString());
        return false;
    }
    // The stick gets its own whole copies below: what is made here is only
    // the source of that copy, and need not reach this disk first.
    const Vl::VWholeFile::ScratchFolder scratch(made.path());
    if (!preparer->Generate(screen, made.path(), true)) {
        *error = preparer->errorString();
        return false;
    }
    const int height = screen->GetAttributeToInt(QStringLiteral("height"));
    const QString flag = made.filePath(QStringLiteral("tips/OfflinePlay.flag"));
    QString why;
    if (!Vl::VWholeFile::Save(flag, QByteArray(), &why)) {
        *error = QStringLiteral("%1: %2").arg(flag, why);
        return false;
    }
    if (!WriteTip(made.filePath(QStringLiteral("tips/CopyFinish.png")), Tr("Program copied"), height,
                  error) ||
        !WriteTip(made.filePath(QStringLiteral("tips/DevNotMatch.png")),
                  Tr("This program is for another card model"), height, error))
        return false;

    VStickCopy copy;
    const QString shown_stick = QDir::cleanPath(stick);
    // Said as it happens, on the error output too: a kill that comes later
    // leaves no message, and a stop signal's ends none that is seen.
    const auto earlier_going = [&shown_stick] {
        fprintf(stderr,
                "vleditor: %s has no room for the program beside its earlier one, which is being removed\n",
                qUtf8Printable(shown_stick));
    };
    // A long text's thousands of pages take a stick minutes: copied beside
    // the window, which goes on drawing.
    const auto outcome = Vl::VBackgroundJob::Run(
        nullptr, Tr("Copying onto the USB stick..."), [&](const Vl::VBackgroundJob::CancelFlag& cancel) {
            // What a killed export left on a stick is put right
            // before another goes there.
            VLeftoverSweep::Now([&cancel] { return cancel.load(); });
            if (!cancel)
                copy = CopyOntoStick(made.path(), stick, cancel, earlier_going);
            // What was made for the stick goes here too, not file by
            // file on the window's thread.
            made.Remove();
        });
    if (copy.copied)
        return true;
    const QString name = screen->GetAttribute(QStringLiteral("name"));
    *error = outcome == Vl::VBackgroundJob::Outcome::kCancelled
                 ? Tr("%1: the copy onto %2 was cancelled").arg(name, shown_stick)
                 : Tr("%1 is not exported to %2: %3").arg(name, shown_stick, copy.why);
    QString lost;
    if (copy.earlier_removed)
        lost =
            Tr("The stick had no room for this program beside its earlier one, "
               "which was removed first: a card takes no program from it now.");
    if (copy.stranded)
        lost =
            Tr("The stick could not be written (pulled out, or read-only) as this program took its "
               "earlier one's place: a card takes neither from it until the editor, started with the "
               "stick in or exporting onto it again, puts the earlier one back.");
    if (!lost.isEmpty()) {
        *error += QLatin1Char('\n') + lost;
        // The window may be ending (a stop signal) and show no message.
        fprintf(stderr, "vleditor: %s: %s\n", qUtf8Printable(shown_stick), qUtf8Printable(lost));
    }
    return false;
}
