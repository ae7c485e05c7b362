#pragma once

#include <QObject>

#include "pcbase_global.h"

namespace Vl {

class VNode;

// Notifications between the editor host and the plug-ins.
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
    // From a plug-in to the host: a file the user edits could not be
    // written (it was left as it was); `reason` is the system's, such as
    // "No space left on device". The host shows it in its window.
    void WriteFailed(const QString& path, const QString& reason);

private:
    VNotify();
};

}  // namespace Vl
