// The rich-text area plug-in: text areas (level 3, type 2), their key set and
// the page pictures that the card plays.
#pragma once

#include <QHash>
#include <QImage>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>

#include "vl/pc/pcnodeplugin.h"

class QTextDocument;

namespace Vl {
namespace VNodeSubtitle {

class VControlWidget;

// How a rendered page or strip becomes the picture the card plays: the
// area's keys that decide it, read once, so that pictures can be composed
// away from the node's thread.
struct AreaLook {
    int width = 0;
    int height = 0;
    int effect = 0;
    bool head_to_tail = false;
    int content_align = 0;

    static AreaLook Of(Vl::VNode* node);
    bool operator==(const AreaLook& o) const {
        return width == o.width && height == o.height && effect == o.effect &&
               head_to_tail == o.head_to_tail && content_align == o.content_align;
    }
};

class VNodeSubtitle : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "textzone.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    VNodeSubtitle();
    ~VNodeSubtitle() override;

    Vl::VLevel level() override;
    int type() override;
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) override;
    Vl::VFilesMoved Copy(Vl::VNode* node) override;
    Vl::VFilesMoved Import(Vl::VNode* node, QString dir) override;
    Vl::VFilesMoved Export(Vl::VNode* node, QString dir) override;
    // A document named relative to the project goes with it.
    Vl::VFilesCarried CarryFiles(Vl::VNode* node, QString from, QString to) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // The card plays the page pictures; a missing document leaves the
    // area blank.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override;
    // Deletes the panel.
    void Shutdown() override;

    // Page pictures. The editor's own preview uses the same drawing rules.
    // The area-sized picture of one page; null without a node.
    static QImage ComposeImage(Vl::VNode* node, QImage& image);
    static QImage ComposeImage(const AreaLook& look, const QImage& image);
    static QSize SetDocAntialias(QTextDocument* doc, bool antialias);
    static int GetUpEmpty(const QImage& image);
    static int GetDownEmpty(const QImage& image);
    // Rescales the text areas below the children of node from old_size to
    // new_size (the screen size).

private:
    // Made on first use.
    QPointer<VControlWidget> panel_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
