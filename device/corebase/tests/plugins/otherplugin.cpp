// A Qt plug-in of another interface: it loads, but is no node plug-in.
#include <QObject>

class TestOtherPlugin : public QObject {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Vl.interface.Other/1.0")
};

#include "otherplugin.moc"
