#include "vnodesubtitle.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QIcon>

#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"
#include "vcorefunctions.h"
#include "vtranslation.h"
#include "vsubtitlepreview.h"
#include "vtextpanel.h"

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

}  // namespace

VNodeSubtitle::VNodeSubtitle() = default;
VNodeSubtitle::~VNodeSubtitle() { VControlWidget::Release(); }

Vl::VLevel VNodeSubtitle::level() { return Vl::VLevel(3); }

int VNodeSubtitle::type() { return 2; }

QWidget* VNodeSubtitle::ShowWidget(Vl::VNode* node) { return new VShowWidget(node); }

QString VNodeSubtitle::name() { return Vl::VTranslation::instance()->translate("VNodeSubtitle", "Text"); }

QIcon VNodeSubtitle::icon() { return QIcon(QStringLiteral(":/images/icon.png")); }

Vl::VNode* VNodeSubtitle::Create() {
    Vl::VNode* node = new Vl::VNode(Vl::VLevel(3), 2);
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
    VControlWidget* panel = VControlWidget::instance();
    panel->SetNode(node);
    return panel;
}

void VNodeSubtitle::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    if (old_size.width() == 0 || old_size.height() == 0) {
        qDebug() << "!!!ERROR screen_old_size = " << old_size;
        return;
    }
    if (!node)
        return;
    const double sx = double(new_size.width()) / old_size.width();
    const double sy = double(new_size.height()) / old_size.height();
    for (Vl::VNode* child : node->children())
        ResizeChildAreas(child, sx, sy, new_size);
}

void VNodeSubtitle::ResizeChildAreas(Vl::VNode* node, double sx, double sy, QSize new_size) {
    for (Vl::VNode* c : node->children()) {
        if (c->level() == Vl::VLevel(3)) {
            if (c->type() != 2)
                continue;
            const int w = qMax(8, int(c->GetAttributeToInt(QStringLiteral("Width")) * sx));
            const int h = qMax(8, int(c->GetAttributeToInt(QStringLiteral("Height")) * sy));
            int x = int(c->GetAttributeToInt(QStringLiteral("X")) * sx);
            int y = int(c->GetAttributeToInt(QStringLiteral("Y")) * sy);
            if (x + w > new_size.width())
                x = new_size.width() - w;
            if (y + h > new_size.height())
                y = new_size.height() - h;
            c->SetAttribute(QStringLiteral("X"), x, false);
            c->SetAttribute(QStringLiteral("Y"), y, false);
            c->SetAttribute(QStringLiteral("Width"), w, false);
            c->SetAttribute(QStringLiteral("Height"), h, false);
        } else {
            ResizeChildAreas(c, sx, sy, new_size);
        }
    }
}

void VNodeSubtitle::Copy(Vl::VNode* node) {
    if (!node)
        return;
    const QString html =
        Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::WorkDir(), QStringLiteral("Subtitle.html"), 0);
    QFile::copy(node->GetAttribute(QStringLiteral("FileName")), html);
    node->SetAttribute(QStringLiteral("FileName"), html, false);
    const QString png =
        Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::SubPreviewDir(), QStringLiteral("sub.png"), 0);
    QFile::copy(node->GetAttribute(QStringLiteral("PreviewImage")), png);
    node->SetAttribute(QStringLiteral("PreviewImage"), png, false);
}

void VNodeSubtitle::Import(Vl::VNode* node, QString dir) {
    if (!node)
        return;
    node->SetAttribute(QStringLiteral("FileName"),
                       dir + QFileInfo(node->GetAttribute(QStringLiteral("FileName"))).fileName(), false);
}

void VNodeSubtitle::Export(Vl::VNode* node, QString dir) {
    if (!node)
        return;
    node->SetAttribute(QStringLiteral("FileName"),
                       Vl::ExportFile(node->GetAttribute(QStringLiteral("FileName")), dir), false);
}

}  // namespace VNodeSubtitle
}  // namespace Vl
