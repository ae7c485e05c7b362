#include "sheetzone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "areanumbers.h"
#include "excelcontrolwidget.h"
#include "excelshowwidget.h"
#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace VSheetzone {

namespace {

// The file-name part of a stored path, whichever separator it uses.
QString FileNamePart(const QString& path) {
    const int cut = qMax(path.lastIndexOf(QLatin1Char('/')), path.lastIndexOf(QLatin1Char('\\')));
    return path.mid(cut + 1);
}

// A stored source that names no file: empty, or the new area's blank.
bool NoSource(const QString& path) { return path.trimmed().isEmpty(); }

}  // namespace

Sheetzone::Sheetzone() {
    MakePanel();
    // Pages of areas never shown go too.
    Vl::Area::OnDeleting(this, Vl::Area::kSheet, Vl::Area::Files::kMadeAgain, [](Vl::VNode* area) {
        QStringList files;
        for (const QString& name : SheetPipeline::PageNames(area))
            files << VAppConfig::ExcelImageDir() + name;
        return files;
    });
}

Sheetzone::~Sheetzone() {
    // A library unloaded after the application object is gone can no
    // longer destroy widgets.
    if (QCoreApplication::instance())
        Shutdown();
}

void Sheetzone::MakePanel() {
    // The panel's send preparation must run before this plug-in's walk, so
    // it connects to the notice first.
    disconnect(VNotify::instance(), &VNotify::SendScreen, this, &Sheetzone::BeginToSend);
    panel_ = new ExcelControlwidget;
    connect(VNotify::instance(), &VNotify::SendScreen, this, &Sheetzone::BeginToSend);
}

void Sheetzone::Start(Vl::IEditorHost*) {
    if (!panel_)
        MakePanel();
}

void Sheetzone::Shutdown() { delete panel_.data(); }

bool Sheetzone::IsSheetArea(const Vl::VNode* node) {
    return node && node->level() == Vl::EN_Area && node->type() == Vl::Area::kSheet;
}

QWidget* Sheetzone::ShowWidget(Vl::VNode* node) { return node ? new ExcelShowwidget(node) : nullptr; }

QString Sheetzone::name() { return VTranslation::instance()->translate("Sheetzone", "Excel"); }

QIcon Sheetzone::icon() { return QIcon(QStringLiteral(":/image/Excel.png")); }

Vl::VNode* Sheetzone::Create() {
    auto* node = new Vl::VNode(Vl::EN_Area, Vl::Area::kSheet);
    const auto number = [node](const char* key, int value) {
        node->SetAttribute(QLatin1String(key), value, false);
    };
    node->SetAttribute(QStringLiteral("name"), name(), false);
    number("x", 0);
    number("y", 0);
    number("width", 32);
    number("height", 32);
    number("transparency", 100);
    node->SetAttribute(QStringLiteral("SouceFilePath"), QStringLiteral(" "), false);
    number("RemainInterval", 50);
    number("ClearInterval", 5);
    number("ClearSreenEffects", 0);
    number("DisplayInterval", 5);
    number("DisplayEffects", 0);
    number("pagcout", 0);
    number("ReserveColor", 1);
    number("Talready", 0);
    number("AlignstyleH", 2);
    number("AlignstyleV", 2);
    number("ContinuousUpward", 0);
    number("Speed", 4);
    return node;
}

QStringList Sheetzone::NumberFaults(const Vl::VNode* node) {
    static const Vl::Area::NumberRules rules{
        QVector<Vl::Area::NumberRule>{{"transparency", 0, 100}} +
            Vl::Area::PageEffectRules(45, 0, 6000, Vl::Area::Reading::kWhole),
        nullptr,
        nullptr,
        {}};
    return Vl::Area::NumberFaults(node, rules);
}

QWidget* Sheetzone::ControlWidget(Vl::VNode* node) {
    Start(nullptr);
    panel_->BindNode(node);
    return panel_;
}

Vl::VGenerated Sheetzone::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>*) {
    const QString images = VAppConfig::ExcelImageDir();
    // Every listed page goes to the card: one that could not be made, is
    // missing or cannot be copied stops the send, which would name it all
    // the same.
    Vl::VGenerated made;
    for (const QString& name : SheetPipeline::PageNames(node)) {
        const QString failure = SheetPipeline::PageFailure(images + name);
        if (!failure.isEmpty()) {
            made.error = QStringLiteral("%1: %2").arg(images + name, failure);
            break;
        }
        if (!QFileInfo::exists(dir + name) && !Vl::CopyWhole(images + name, dir + name, &made.error))
            break;
    }
    return made;
}

void Sheetzone::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    Vl::Area::RescaleAreas(old_size, new_size, node, Vl::Area::kSheet);
}

Vl::VFilesMoved Sheetzone::Copy(Vl::VNode* node) {
    SheetPipeline::FreshNames(node, VAppConfig::ExcelImageDir());
    return {};
}

Vl::VFilesMoved Sheetzone::Import(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    const QString source = node->GetAttribute(QStringLiteral("SouceFilePath"));
    if (NoSource(source))
        return moved;
    const QString path = dir + FileNamePart(source);
    if (!QFileInfo(path).isFile())
        moved.missing << path;
    node->SetAttribute(QStringLiteral("SouceFilePath"), path, false);
    return moved;
}

Vl::VFilesMoved Sheetzone::Export(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    const QString source = node->GetAttribute(QStringLiteral("SouceFilePath"));
    if (NoSource(source))
        return moved;
    node->SetAttribute(QStringLiteral("SouceFilePath"), Vl::ExportFile(source, dir, &moved), false);
    return moved;
}

void Sheetzone::FileConversion(Vl::VNode* node) {
    const QString images = VAppConfig::ExcelImageDir();
    const QSize area(node->GetAttributeToInt(QStringLiteral("width")),
                     node->GetAttributeToInt(QStringLiteral("height")));
    QStringList stale;
    if (SheetPipeline::PagesPresent(node, images)) {
        if (SheetPipeline::PagesFit(node, area, images))
            return;
        // Made before the area was resized: the card would stretch them.
        // They go once new ones are made; a failed run keeps them.
        stale = SheetPipeline::PageNames(node);
    }
    SheetPipeline pipeline(SheetRenderer::Current(), SheetPipeline::Messages::kAll);
    if (pipeline.Convert(node, area, images, nullptr))
        SheetPipeline::DropUnlisted(node, stale, images);
}

void Sheetzone::BeginToSend(Vl::VNode* node) {
    if (!node)
        return;
    if (IsSheetArea(node))
        FileConversion(node);
    for (Vl::VNode* child : node->children())
        BeginToSend(child);
}

}  // namespace VSheetzone
}  // namespace Vl
