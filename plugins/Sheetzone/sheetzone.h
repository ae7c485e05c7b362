// The plug-in of spreadsheet areas (level 3, type 8): a sheet shown as a
// series of area-sized page images. It creates the areas, hands out their
// preview and the shared panel, keeps their page files apart when areas are
// copied, and brings every area's pages up to date before a screen is sent.
#pragma once

#include <QObject>
#include <QPointer>

#include "areakind.h"
#include "vl/pc/pcnodeplugin.h"

namespace Vl {
namespace VSheetzone {

class ExcelControlwidget;

class Sheetzone : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "sheetzone.json")
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    Sheetzone();
    ~Sheetzone() override;

    Vl::VLevel level() override { return Vl::EN_Area; }
    int type() override { return Vl::Area::kSheet; }
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    // Copies the area's page files into dir under their listed names; a
    // file already there is kept. A page that cannot be copied fails it.
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) override;
    // Gives the copy's pages names of its own that no conversion hands out
    // and that name no file yet, so the copy converts its own pages.
    Vl::VFilesMoved Copy(Vl::VNode* node) override;
    // The source now lies in dir: dir followed directly by its file name.
    Vl::VFilesMoved Import(Vl::VNode* node, QString dir) override;
    // Puts the source file into dir and points the area at the copy.
    Vl::VFilesMoved Export(Vl::VNode* node, QString dir) override;
    void Start(Vl::IEditorHost* host) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // The card plays the page pictures.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override {
        Q_UNUSED(node);
        return {true, {}};
    }
    // Deletes the panel.
    void Shutdown() override;

    // Converts the area when its listed pages are missing.
    void FileConversion(Vl::VNode* node);

    // True for a spreadsheet area node.
    static bool IsSheetArea(const Vl::VNode* node);

private:
    // Made with the plug-in, again at Start after a Shutdown.
    void MakePanel();
    QPointer<ExcelControlwidget> panel_;

private slots:
    // Walks the screen about to be sent, depth first, converting each
    // spreadsheet area whose pages are missing.
    void BeginToSend(Vl::VNode* node);
};

}  // namespace VSheetzone
}  // namespace Vl
