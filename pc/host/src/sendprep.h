// Prepares the send folders of screens: the plug-ins' generators run on a
// copy of each screen, whose tree is then written as the folder's
// "config.qvx".
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

class VPluginRegistry;
namespace Vl {
class VNode;
}

class VSendPreparer : public QObject {
    Q_OBJECT
public:
    VSendPreparer(const VPluginRegistry* plugins, const QList<Vl::VNode*>* screens, QObject* parent = nullptr);

    // Send folder of a screen, without a trailing "/": "<outputpath>/send/<n>", n the screen's index.
    QString SendFolder(Vl::VNode* screen) const;
    // Generates one screen; false (and errorString()) when its folder could
    // not be made or its screen file not written.
    bool Prepare(Vl::VNode* screen);
    QString errorString() const { return error_; }

public slots:
    // Answers the cluster-send dialog's request: prepares each screen and
    // reports each one with ScreenReady (connected to the dialog's NodeReady).
    void PrepareScreens(QList<Vl::VNode*>& screens);

signals:
    void ScreenReady(Vl::VNode* screen);

private:
    void GenerateTree(Vl::VNode* node, const QString& folder, QList<QHash<QString, QString>*>* files);

    const VPluginRegistry* plugins_;
    const QList<Vl::VNode*>* screens_;
    QString error_;
};
