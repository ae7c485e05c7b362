#pragma once

#include <QObject>

#include "pcbase_global.h"

namespace Vl {

class VNode;

// Notifications from the editor host to the plug-ins.
class VL_PCBASE_EXPORT VNotify : public QObject {
    Q_OBJECT

public:
    static VNotify* instance();

signals:
    // Emitted on the GUI thread before the host generates and sends
    // `screen`; connected slots finish before the emission returns.
    void SendScreen(Vl::VNode* screen);
    // Emitted on the GUI thread before the host reads the files areas
    // name (duplicate, export, save, send): an editor writes the edit it
    // still holds. Connected slots finish before the emission returns.
    void SaveEdits();
    // Emitted on the GUI thread before the host deletes node (a screen, a
    // program or an area) with everything below it, whether or not any of
    // it was shown: plug-ins give back what its areas use. Connected slots
    // finish before the emission returns.
    void DeletingNode(Vl::VNode* node);

private:
    VNotify();
};

}  // namespace Vl
