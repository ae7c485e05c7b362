// The plug-in of video areas (level 3, type 0). A video area plays the
// playlist "tempList"; each item's source is converted for the area before
// a send and the card gets the converted files, named by the source's
// digest and the area's size.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>
#include <QStringList>

#include "areakind.h"
#include "vl/pc/pcnodeplugin.h"

namespace Vl {
class VList;

namespace Videozone {

class VControlvideoWidget;
class VTranscoder;

class Videozone : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "videozone.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    Videozone();
    // Shutdown(), while the application object still exists.
    ~Videozone() override;

    Vl::VLevel level() override { return Vl::EN_Area; }
    int type() override { return Vl::Area::kVideo; }
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    // Lists each item's converted file once in files and stores on the item
    // the name the card keeps it under and its placement values; on a USB
    // export the files are copied into dir.
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    // The screen's size changed: the panel rescales the video areas.
    void ResizeNodeContent(QSize oldScreen, QSize newScreen, Vl::VNode* node) override;
    // Every item of a duplicate (or an import) holds a use of its own.
    Vl::VFilesMoved Copy(Vl::VNode* node) override;
    Vl::VFilesMoved Import(Vl::VNode* node, QString dir) override;
    // Copies each source into dir under its digest (a unique name when the
    // item has none) and points the item at it.
    Vl::VFilesMoved Export(Vl::VNode* node, QString dir) override;
    void Start(Vl::IEditorHost* host) override;
    // Stops a running conversion (our own child only), deletes the panel
    // and the transcoder.
    void Shutdown() override;
    // Its videos' sound: a program's music would play over it.
    bool PlaysSound(Vl::VNode* node) override;
    // A video area is ready once its playlist is converted for its size.
    Vl::VSendReadiness ReadyToSend(Vl::VNode* node) override;
    // Stops the area's conversion, if it runs.
    void StopWork(Vl::VNode* node) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // The card has no video player.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override;

    // Converts the playlists before a send; made with the plug-in.
    VTranscoder* transcoder() const;

    // True when it listed a new file, false when files already had it. A
    // copy for a USB stick that could not be made sets *error (when given):
    // its path and why.
    bool AddIn(Vl::VNode* node, QString digest, int export_usb, QString file_name, QString output, int w,
               int h, int x, int y, QList<QHash<QString, QString>*>* files, Vl::VList* list, int index,
               QString dir, int width, int height, QString suffix, QString resolution,
               QString* error = nullptr);

private:
    VControlvideoWidget* Panel();
    // The host is about to delete these video areas, shown or not: they give
    // their uses back and a conversion for them stops. Returns the
    // converted files no use is left of.
    QStringList Deleting(const QList<Vl::VNode*>& areas);

    QPointer<VTranscoder> transcoder_;
    // Made on first use.
    QPointer<VControlvideoWidget> panel_;
};

}  // namespace Videozone
}  // namespace Vl
