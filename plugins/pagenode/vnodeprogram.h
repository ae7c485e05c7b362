// The program node plug-in: programs (level 2, type 0) with play mode,
// schedule, background and background music.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>

#include "vl/pc/pcnodeplugin.h"

namespace Vl {
namespace VNodeProgram {

class VControlWidget;

class VNodeProgram : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "pagenode.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    Vl::VLevel level() override;
    int type() override;
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    Vl::VGenerated Generator(Vl::VNode* node, QString folder, QList<QHash<QString, QString>*>* list) override;
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) override;
    Vl::VFilesMoved Import(Vl::VNode* node, QString folder) override;
    Vl::VFilesMoved Export(Vl::VNode* node, QString folder) override;
    void Start(Vl::IEditorHost* host) override;
    // Deletes the panel.
    void Shutdown() override;

    // Renders the background picture source scaled to width x height into
    // folder, or reuses the file an earlier entry of list already placed
    // there. True when a new entry was made. A picture that was read but
    // could not be written sets *error (when given): its path and why.
    bool AddIn(QString source, int width, int height, QList<QHash<QString, QString>*>* list, QString folder,
               Vl::VNode* node, QString* error = nullptr);

private:
    VControlWidget* Panel();

    Vl::IEditorHost* host_ = nullptr;
    // Made on first use.
    QPointer<VControlWidget> panel_;
};

// Content digest (MD5, lower-case hex) that names a program's music file in
// the send folder, so one piece of music is copied once; empty for an
// unreadable file.
QString FileDigest(const QString& path);

}  // namespace VNodeProgram
}  // namespace Vl
