// A device area plug-in for text, picture and spreadsheet areas: the PC
// renders all three into page images, listed in the area, which
// VPageWidget plays with their transition effects.
#pragma once

#include "vl/card/inodeplugin.h"

#include "vl/time/vclock.h"
#include "vpagewidget.h"

#include <QObject>

namespace Vl {

class VPageStandin : public QObject, public INodePlugin {
    Q_OBJECT
#if VL_PAGE_AREA_TYPE == 2
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "pagestandin_text.json")
#elif VL_PAGE_AREA_TYPE == 8
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "pagestandin_sheet.json")
#else
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "pagestandin_picture.json")
#endif
    Q_INTERFACES(Vl::INodePlugin)

public:
    VLevel level() const override { return EN_Area; }
    int type() const override { return VL_PAGE_AREA_TYPE; }
    QWidget* ShowWidget(VNode* node) override {
        return node ? new VPageWidget(node, VClock::System()) : nullptr;
    }
};

}  // namespace Vl
