#include "nodetransfer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFontMetrics>
#include <QImage>
#include <QPainter>

#include <memory>

#include "pluginregistry.h"
#include "project.h"
#include "sendprep.h"
#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VNodeTransfer", text); }

QString FolderOf(const QString& file) { return QFileInfo(file).absolutePath() + QLatin1Char('/'); }

// The card's own files in its stick folder, which a program export leaves:
// display settings, the brightness table, the clock text and firmware.
bool CardsOwn(const QFileInfo& entry) {
    const QString name = entry.fileName();
    if (entry.isDir())
        return name == QLatin1String("tips");
    static const QStringList kept{QStringLiteral("setting.ss"), QStringLiteral("luminance_file"),
                                  QStringLiteral("ExportTime")};
    return kept.contains(name) || QDir::match(QStringLiteral("dravo.tar.gz*.bin"), name.toLower());
}

// A tip the card scrolls across the sign: text in white, one screen high.
bool WriteTip(const QString& path, const QString& text, int screen_height) {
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
    return image.save(path, "PNG");
}

}  // namespace

template <typename F>
void VNodeTransfer::ForTree(Vl::VNode* node, F call) const {
    if (Vl::IPcNodePlugin* plugin = plugins_->Find(node->level(), node->type()))
        call(plugin, node);
    for (Vl::VNode* child : node->children())
        ForTree(child, call);
}

Vl::VNode* VNodeTransfer::Duplicate(Vl::VNode* node) const {
    Vl::VNode* parent = node ? node->parent() : nullptr;
    if (!parent || (node->level() != Vl::EN_Program && node->level() != Vl::EN_Area))
        return nullptr;
    std::unique_ptr<Vl::VNode> copy = VProjectFile::CopyTree(node);
    if (!copy)
        return nullptr;
    // In the tree before the plug-ins see it: some look up the screen.
    parent->InsertChild(parent->children().indexOf(node) + 1, copy.get());
    ForTree(copy.get(), [](Vl::IPcNodePlugin* plugin, Vl::VNode* n) { plugin->Copy(n); });
    copy->SetScreenDirty(QStringLiteral("duplicate"));
    return copy.release();
}

void VNodeTransfer::CarryFiles(Vl::VNode* screen, const QString& from, const QString& to) const {
    if (QDir(from) == QDir(to))
        return;
    ForTree(screen,
            [&from, &to](Vl::IPcNodePlugin* plugin, Vl::VNode* n) { plugin->CarryFiles(n, from, to); });
}

bool VNodeTransfer::Export(Vl::VNode* node, const QString& file, QString* error) const {
    if (!node || (node->level() != Vl::EN_Screen && node->level() != Vl::EN_Program)) {
        *error = Tr("Only a screen or a program can be exported.");
        return false;
    }
    const QString folder = FolderOf(file);
    if (!QDir().mkpath(folder)) {
        *error = Tr("%1 cannot be made.").arg(folder);
        return false;
    }
    // The plug-ins point the copy at the exported files; the project keeps
    // pointing at its own.
    std::unique_ptr<Vl::VNode> copy = VProjectFile::CopyTree(node);
    if (!copy) {
        *error = Tr("%1 cannot be copied.").arg(node->GetAttribute(QStringLiteral("name")));
        return false;
    }
    ForTree(copy.get(), [&folder](Vl::IPcNodePlugin* plugin, Vl::VNode* n) { plugin->Export(n, folder); });
    if (!Vl::VXmlDataAccess().Write(copy.get(), file)) {
        *error = Tr("%1 cannot be written.").arg(file);
        return false;
    }
    return true;
}

Vl::VNode* VNodeTransfer::Import(const QString& file, Vl::VNode* screen, QString* error) const {
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> node(access.Read(file, nullptr));
    if (!node || !access.ReadComplete() ||
        (node->level() != Vl::EN_Screen && node->level() != Vl::EN_Program)) {
        *error = Tr("%1 holds no whole screen or program.").arg(file);
        return nullptr;
    }
    if (node->level() == Vl::EN_Program) {
        if (!screen || screen->level() != Vl::EN_Screen) {
            *error = Tr("A program is imported into a screen: make or open one first.");
            return nullptr;
        }
        screen->AddChild(node.get());
        node->SetScreenDirty(QStringLiteral("import"));
    }
    const QString folder = FolderOf(file);
    // An imported node is new to this project, like a duplicate: its work
    // files become its own, also when it was exported from this very
    // project and the originals are still in use.
    ForTree(node.get(), [&folder](Vl::IPcNodePlugin* plugin, Vl::VNode* n) {
        plugin->Import(n, folder);
        plugin->Copy(n);
    });
    return node.release();
}

bool VNodeTransfer::ExportUsb(VSendPreparer* preparer, Vl::VNode* screen, const QString& stick,
                              QString* error) const {
    if (!screen || screen->level() != Vl::EN_Screen) {
        *error = Tr("Only a screen can be exported to a USB stick.");
        return false;
    }
    // The pages are made before the stick is touched: a cancel leaves it
    // as it was.
    if (!preparer->Notify(screen)) {
        *error = preparer->errorString();
        return false;
    }
    const QString folder = QDir::cleanPath(stick) + QStringLiteral("/vorel");
    const QDir dir(folder);
    for (const QFileInfo& entry : dir.entryInfoList(QDir::AllEntries | QDir::NoDotAndDotDot | QDir::Hidden)) {
        if (CardsOwn(entry))
            continue;
        const bool removed = entry.isDir() && !entry.isSymLink() ? QDir(entry.filePath()).removeRecursively()
                                                                 : QFile::remove(entry.filePath());
        if (!removed) {
            *error = Tr("%1 cannot be removed.").arg(entry.filePath());
            return false;
        }
    }
    if (!QDir().mkpath(folder + QStringLiteral("/sub")) || !QDir().mkpath(folder + QStringLiteral("/tips"))) {
        *error = Tr("%1 cannot be made.").arg(folder);
        return false;
    }
    if (!preparer->Generate(screen, folder, true)) {
        *error = preparer->errorString();
        return false;
    }
    const int height = screen->GetAttributeToInt(QStringLiteral("height"));
    QFile flag(folder + QStringLiteral("/tips/OfflinePlay.flag"));
    if (!flag.open(QIODevice::WriteOnly) ||
        !WriteTip(folder + QStringLiteral("/tips/CopyFinish.png"), Tr("Program copied"), height) ||
        !WriteTip(folder + QStringLiteral("/tips/DevNotMatch.png"),
                  Tr("This program is for another card model"), height)) {
        *error = Tr("%1 cannot be written.").arg(folder + QStringLiteral("/tips"));
        return false;
    }
    return true;
}
