// A minimal node plug-in, loaded by tst_pcnodeplugin.
#include <QLabel>
#include <QObject>

#include "vl/pc/pcnodeplugin.h"
#include "vnode.h"

// The build may give it another identifier, as plug-ins made before the PC
// had one of its own carry.
#ifndef TEST_PLUGIN_IID
#define TEST_PLUGIN_IID VL_PC_NODEPLUGIN_IID
#endif

class TestNodePlugin : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID TEST_PLUGIN_IID FILE "testnodeplugin.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    Vl::VLevel level() override { return Vl::EN_Area; }
    int type() override { return 7; }
    QWidget* ShowWidget(Vl::VNode* node) override {
        return new QLabel(node->GetAttribute(QStringLiteral("text")));
    }
    QString name() override { return QStringLiteral("Test"); }
    QIcon icon() override { return QIcon(); }
    Vl::VNode* Create() override {
        Vl::VNode* node = new Vl::VNode(level(), type());
        node->SetAttribute(QStringLiteral("text"), QStringLiteral("hello"), false);
        return node;
    }
    QWidget* ControlWidget(Vl::VNode*) override { return nullptr; }
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override {
        files->append(new QHash<QString, QString>{{QStringLiteral("dir"), dir},
                                                  {QStringLiteral("id"), QString::number(node->id())}});
        return {};
    }
};

#include "testnodeplugin.moc"
