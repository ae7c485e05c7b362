// A node plug-in built against the interface header loads through Qt's
// plug-in loader and answers the PC interface identifier, not the card's.
#include <QLabel>
#include <QPluginLoader>
#include <QtTest>

#include <memory>

#include "vl/pc/pcnodeplugin.h"
#include "vnode.h"

class TestPcNodePlugin : public QObject {
    Q_OBJECT

private slots:
    void loadsAndAnswersTheInterface();
};

void TestPcNodePlugin::loadsAndAnswersTheInterface() {
    QPluginLoader loader(QStringLiteral(VL_TEST_PLUGIN));
    // The PC's own identifier, and the version of the header it was built
    // against in its metadata, where the host's loader reads it.
    QCOMPARE(loader.metaData().value(QStringLiteral("IID")).toString(), QStringLiteral("Vl.pc.INodePlugin"));
    QCOMPARE(loader.metaData().value(QStringLiteral("MetaData")).toObject().value(QStringLiteral("version")),
             QJsonValue(Vl::kPcNodePluginVersion));
    QObject* root = loader.instance();
    QVERIFY2(root, qPrintable(loader.errorString()));
    QVERIFY(root->qt_metacast("Vl.pc.INodePlugin"));
    QVERIFY(!root->qt_metacast("Vl.interface.INodePlugin/1.0"));
    Vl::IPcNodePlugin* plugin = qobject_cast<Vl::IPcNodePlugin*>(root);
    QVERIFY(plugin);
    QCOMPARE(plugin->level(), Vl::EN_Area);
    QCOMPARE(plugin->type(), 7);

    std::unique_ptr<Vl::VNode> node(plugin->Create());
    QCOMPARE(node->GetAttribute(QStringLiteral("text")), QStringLiteral("hello"));
    std::unique_ptr<QWidget> widget(plugin->ShowWidget(node.get()));
    QCOMPARE(qobject_cast<QLabel*>(widget.get())->text(), QStringLiteral("hello"));

    QList<QHash<QString, QString>*> files;
    plugin->Generator(node.get(), QStringLiteral("/out"), &files);
    QCOMPARE(files.size(), 1);
    QCOMPARE(files.first()->value(QStringLiteral("dir")), QStringLiteral("/out"));
    qDeleteAll(files);

    // The operations a plug-in does not override do nothing.
    const QString before = node->GetAttribute(QStringLiteral("text"));
    plugin->ResizeNodeContent(QSize(64, 32), QSize(128, 64), node.get());
    plugin->Copy(node.get());
    plugin->Import(node.get(), QStringLiteral("/in"));
    plugin->Export(node.get(), QStringLiteral("/out"));
    QCOMPARE(node->GetAttribute(QStringLiteral("text")), before);
    QCOMPARE(node->attributes().size(), 1);
}

QTEST_MAIN(TestPcNodePlugin)
#include "tst_pcnodeplugin.moc"
