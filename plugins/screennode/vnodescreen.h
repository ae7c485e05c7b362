// The screen node plug-in: screens (level 1, type 0), the root of one LED
// screen's project, with their time zone and boot-logo file.
#pragma once

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QPointer>

#include "vl/pc/pcnodeplugin.h"

namespace Vl {
namespace VNodeScreen {

class VControlWidget;

class VNodeScreen : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "screennode.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    Vl::VLevel level() override;
    int type() override;
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* list) override;
    void Start(Vl::IEditorHost* host) override;
    // Deletes the panel.
    void Shutdown() override;

private:
    Vl::IEditorHost* host_ = nullptr;
    // Made on first use.
    QPointer<VControlWidget> panel_;
};

// How many seconds this PC's winter time is ahead of UTC (summer time left
// out).
int StandardTimeZoneOffset();

}  // namespace VNodeScreen
}  // namespace Vl
