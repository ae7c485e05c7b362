// A node plug-in for the plug-in manager's tests. Its kind, name and
// metadata file come from the build (TEST_LEVEL, TEST_TYPE, TEST_NAME;
// TEST_NO_METADATA for none).
#include "vl/card/inodeplugin.h"
#include "vnode.h"

#include <QObject>
#include <QWidget>

// Internal linkage: every test plug-in has this class, and each must keep its
// own name text.
namespace {

class TestNodePlugin : public QObject, public Vl::INodePlugin {
    Q_OBJECT
#ifdef TEST_NO_METADATA
    // As the card's plug-ins from outside come: the identifier alone.
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0")
#else
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "nodeplugin.json")
#endif
    Q_INTERFACES(Vl::INodePlugin)

public:
    Vl::VLevel level() const override { return Vl::VLevel(TEST_LEVEL); }
    int type() const override { return TEST_TYPE; }
    QWidget* ShowWidget(Vl::VNode* node) override {
        auto* widget = new QWidget;
        widget->setObjectName(QString::fromLatin1(TEST_NAME));
        widget->setProperty("node_id", node->id());
        return widget;
    }
};

}  // namespace

#include "nodeplugin.moc"
