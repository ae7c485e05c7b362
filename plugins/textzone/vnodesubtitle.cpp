#include "vnodesubtitle.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "areanumbers.h"
#include "documentwrite.h"
#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"
#include "vl/file/vregularfile.h"
#include "vl/file/vwholefile.h"
#include "vnotify.h"
#include "vcorefunctions.h"
#include "vtranslation.h"
#include "vsubtitlepreview.h"
#include "vtextpanel.h"
#include "workfiles.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// Creates path as an empty file; false when it cannot be opened.
bool TouchFile(const QString& path, QString* error) {
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Append)) {
        if (error)
            *error = file.errorString();
        return false;
    }
    file.close();
    return true;
}

bool SameBytes(const QString& a, const QString& b) {
    QByteArray ba, bb;
    const auto read = Vl::VRegularFile::Status::kRead;
    return Vl::VRegularFile::Read(a, Vl::VRegularFile::kAnySize, &ba) == read &&
           Vl::VRegularFile::Read(b, Vl::VRegularFile::kAnySize, &bb) == read && ba == bb;
}

}  // namespace

VNodeSubtitle::VNodeSubtitle() {
    // The document and preview picture, of areas never shown too; only
    // the editor's own work files ever go.
    Vl::Area::OnDeleting(this, Vl::Area::kText, Vl::Area::Files::kWork, [](Vl::VNode* area) {
        // A write still under way would bring the document back.
        WaitForDocumentWrites();
        QStringList files;
        for (const QString& path : {area->GetAttribute(QStringLiteral("PreviewImage")), DocumentPath(area)})
            if (IsWorkFile(path))
                files << path;
        return files;
    });
}
VNodeSubtitle::~VNodeSubtitle() {
    // A library unloaded after the application object is gone can no
    // longer destroy widgets.
    if (QCoreApplication::instance())
        Shutdown();
}

void VNodeSubtitle::Shutdown() { delete panel_.data(); }

Vl::VLevel VNodeSubtitle::level() { return Vl::VLevel(3); }

int VNodeSubtitle::type() { return Vl::Area::kText; }

QWidget* VNodeSubtitle::ShowWidget(Vl::VNode* node) { return new VShowWidget(node); }

QString VNodeSubtitle::name() { return Vl::VTranslation::instance()->translate("VNodeSubtitle", "Text"); }

QIcon VNodeSubtitle::icon() { return QIcon(QStringLiteral(":/images/icon.png")); }

Vl::VNode* VNodeSubtitle::Create() {
    Vl::VNode* node = new Vl::VNode(Vl::EN_Area, Vl::Area::kText);
    node->SetAttribute(QStringLiteral("X"), 0, false);
    node->SetAttribute(QStringLiteral("Y"), 0, false);
    node->SetAttribute(QStringLiteral("Width"), 32, false);
    node->SetAttribute(QStringLiteral("Height"), 32, false);
    node->SetAttribute(QStringLiteral("name"), name(), false);
    node->SetList(QStringLiteral("EffectsList"), new Vl::VList(QStringLiteral("EffectsList")));
    node->SetAttribute(QStringLiteral("DisplayEffects"), 0, false);
    node->SetAttribute(QStringLiteral("DisplayInterval"), 5, false);
    node->SetAttribute(QStringLiteral("ClearSreenEffects"), 0, false);
    node->SetAttribute(QStringLiteral("ClearInterval"), 5, false);
    node->SetAttribute(QStringLiteral("RemainInterval"), 50, false);
    node->SetAttribute(QStringLiteral("BlockMargin"), 0, false);
    node->SetAttribute(QStringLiteral("ContentAlign"), 132, false);
    node->SetAttribute(QStringLiteral("Alpha"), 100, false);
    node->SetAttribute(QStringLiteral("HeadCloseToTail"), 0, false);
    node->SetAttribute(QStringLiteral("Speed"), 4, false);

    QString path =
        Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::SubPreviewDir(), QStringLiteral("sub.png"), 0);
    node->SetAttribute(QStringLiteral("PreviewImage"), path, false);
    QString error;
    if (!TouchFile(path, &error))
        qDebug() << "open " << path << "fail" << error;

    path = Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::WorkDir(), QStringLiteral("Subtitle.html"), 0);
    TouchFile(path, nullptr);
    node->SetAttribute(QStringLiteral("FileName"), path, false);
    return node;
}

QWidget* VNodeSubtitle::ControlWidget(Vl::VNode* node) {
    if (!panel_)
        panel_ = new VControlWidget;
    panel_->SetNode(node);
    return panel_;
}

void VNodeSubtitle::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    Vl::Area::RescaleAreas(old_size, new_size, node, Vl::Area::kText);
}

Vl::VFilesMoved VNodeSubtitle::Copy(Vl::VNode* node) {
    // The document as the editor last wrote it.
    WaitForDocumentWrites();
    Vl::VFilesMoved moved;
    if (!node)
        return moved;
    // A document that is not there is not made up: the node keeps naming
    // the one it lacks, and that is the name the user is told. Its preview
    // is made afresh (under a name of its own) once the area is drawn.
    const QString document = DocumentPath(node);
    if (!QFileInfo(document).isFile()) {
        if (!document.isEmpty())
            moved.missing << document;
        node->SetAttribute(QStringLiteral("PreviewImage"), QString(), false);
        return moved;
    }
    const QString html =
        Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::WorkDir(), QStringLiteral("Subtitle.html"), 0);
    if (!Vl::CopyWhole(document, html, &moved.error))
        return moved;
    // A preview that is not there yet: its new name is taken at once, so
    // the next copy gets another.
    const QString preview = node->GetAttribute(QStringLiteral("PreviewImage"));
    const QString png =
        Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::SubPreviewDir(), QStringLiteral("sub.png"), 0);
    bool placed = true;
    QString why;
    if (QFileInfo(preview).isFile())
        placed = Vl::CopyWhole(preview, png, &moved.error);
    else if (!TouchFile(png, &why)) {
        placed = false;
        moved.error = QStringLiteral("%1: %2").arg(png, why);
    }
    if (!placed) {
        QFile::remove(html);
        return moved;
    }
    node->SetAttribute(QStringLiteral("FileName"), html, false);
    node->SetAttribute(QStringLiteral("PreviewImage"), png, false);
    return moved;
}

Vl::VFilesMoved VNodeSubtitle::Import(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    if (node)
        node->SetAttribute(QStringLiteral("FileName"),
                           Vl::ImportedName(dir, node->GetAttribute(QStringLiteral("FileName")), &moved),
                           false);
    return moved;
}

Vl::VFilesMoved VNodeSubtitle::Export(Vl::VNode* node, QString dir) {
    // The document as the editor last wrote it.
    WaitForDocumentWrites();
    Vl::VFilesMoved moved;
    if (node)
        node->SetAttribute(QStringLiteral("FileName"), Vl::ExportFile(DocumentPath(node), dir, &moved),
                           false);
    return moved;
}

Vl::VFilesCarried VNodeSubtitle::CarryFiles(Vl::VNode* node, QString from, QString to) {
    // The document as the editor last wrote it.
    WaitForDocumentWrites();
    Vl::VFilesCarried carried;
    const QString name = node ? node->GetAttribute(QStringLiteral("FileName")) : QString();
    if (name.isEmpty() || QFileInfo(name).isAbsolute())
        return carried;
    const QString source = QDir::cleanPath(from + name);
    if (!QFileInfo(source).isFile())
        return carried;
    const QString folder = QDir::cleanPath(to);
    QString target = QDir::cleanPath(to + name);
    // A name that climbs out of the project's folder lands in the new one.
    if (!target.startsWith(folder + QLatin1Char('/')))
        target = folder + QLatin1Char('/') + QFileInfo(name).fileName();
    if (QFileInfo::exists(target)) {
        if (SameBytes(source, target))
            return carried;
        // Never over another project's document.
        target =
            Vl::VAppConfig::GetUniqueName(QFileInfo(target).absolutePath(), QFileInfo(target).fileName(), 1);
    }
    QString reason, failed;
    if (!Vl::MakeFolders(QFileInfo(target).absolutePath(), &carried.made, &reason, &failed)) {
        carried.error = QStringLiteral("%1: %2").arg(failed, reason);
        return carried;
    }
    QByteArray bytes;
    if (Vl::VRegularFile::Read(source, Vl::VRegularFile::kAnySize, &bytes, &reason) ==
            Vl::VRegularFile::Status::kRead &&
        Vl::VWholeFile::Save(target, bytes, &reason)) {
        carried.made << target;
        node->SetAttribute(QStringLiteral("FileName"), QDir(folder).relativeFilePath(target), false);
        return carried;
    }
    qWarning("[vnodesubtitle.cpp::CarryFiles] %s could not be copied to %s: %s", qUtf8Printable(source),
             qUtf8Printable(target), qUtf8Printable(reason));
    carried.error = QStringLiteral("%1: %2").arg(target, reason);
    return carried;
}

QStringList VNodeSubtitle::NumberFaults(const Vl::VNode* node) {
    // The panel reads the hold as a decimal number cut toward zero.
    static const Vl::Area::NumberRules rules{
        QVector<Vl::Area::NumberRule>{{"Alpha", 0, 100}} +
            Vl::Area::PageEffectRules(45, 1, 999999999, Vl::Area::Reading::kCutToWhole),
        nullptr,
        nullptr,
        {}};
    return Vl::Area::NumberFaults(node, rules);
}

Vl::VCardShowing VNodeSubtitle::CardShowing(Vl::VNode* node) {
    // The document as the editor last wrote it.
    WaitForDocumentWrites();
    Vl::VCardShowing showing{true, {}};
    const QString document = DocumentPath(node);
    if (!document.isEmpty() && !QFileInfo(document).isFile())
        showing.problems << QCoreApplication::translate("VNodeSubtitle",
                                                        "its document %1 is missing: it stays blank")
                                .arg(document);
    return showing;
}

}  // namespace VNodeSubtitle
}  // namespace Vl
