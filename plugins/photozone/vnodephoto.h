// The picture area plug-in: picture areas (level 3, type 1) play a list of
// still pictures and GIFs, each with its entry effect, hold time and exit
// effect (list "EffectsList").
#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSize>
#include <QString>
#include <QStringList>

#include "vl/pc/pcnodeplugin.h"

namespace Vl {

class VList;

namespace VNodePhoto {

class VControlWidget;

class VNodePhoto : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "photozone.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    VNodePhoto();
    ~VNodePhoto() override;

    Vl::VLevel level() override;
    int type() override;
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    // Writes each item's picture into dir, scaled to the area (GIFs copied
    // as they are), and points the item at the written file. Pictures that
    // cannot be read are reported and keep their path; one that was read
    // but cannot be written fails it.
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) override;
    Vl::VFilesMoved Import(Vl::VNode* node, QString dir) override;
    Vl::VFilesMoved Export(Vl::VNode* node, QString dir) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // Shown, with a problem for each picture that is missing, no picture
    // or damaged (PictureProblem): the generator sends the first two under
    // their PC path, so their slot stays black, and a damaged one as far as
    // it can be read.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override;
    // Deletes the panel.
    void Shutdown() override;

    // The list of a picture node (attached when missing).
    static Vl::VList* EffectsList(Vl::VNode* node);

private:
    // On the send notice: the card's copies of the screen's pictures, made
    // beside the window so that the generator only writes them.
    void ScaleForCard(Vl::VNode* screen);

    // Made on first use.
    QPointer<VControlWidget> panel_;
    // PNG bytes by CardKey (empty: the picture cannot be read).
    QHash<QString, QByteArray> card_pictures_;

    // True when a new file was written; false when an earlier file serves,
    // the picture cannot be read (then `failed` names it) or its file could
    // not be written (then *error says which and why).
    bool AddIn(QString source, int width, int height, QList<QHash<QString, QString>*>* files, Vl::VList* list,
               int item, QString dir, QStringList* failed, QString* error);
    bool AddGif(QString source, QString dir, QList<QHash<QString, QString>*>* files,
                QHash<QString, QString>* item, QStringList* failed, QString* error);
};

}  // namespace VNodePhoto
}  // namespace Vl
