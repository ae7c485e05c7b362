// The properties panel of video areas: one per process, bound to the
// selected area by LoadNode. It shows the area's place and size, the
// keep-proportions switch and the playlist table with its add, delete and
// move buttons. It talks to the area's preview only through command keys
// written into the node; conversions go through the shared transcoder.
//
// The panel counts how many playlist items use each converted file (the
// rule of videomodel.h), and the file goes with its last user.
#pragma once

#include <QHash>
#include <QList>
#include <QPointer>
#include <QSize>
#include <QStringList>
#include <QWidget>

#include <functional>

#include "vnode.h"

class QSettings;
class QProgressBar;

namespace Ui {
class Form;
}

namespace Vl {
class VList;

namespace Videozone {

class VTranscoder;
class WarningDialog;

class VControlvideoWidget : public QWidget {
    Q_OBJECT

public:
    using Item = QHash<QString, QString>;
    // Runs the warning dialog modally and returns its result; tests install
    // their own to tick the box and press a button.
    using WarningRunner = std::function<int(WarningDialog*)>;

    // The plug-in keeps one; it binds transcoder to the area it shows.
    explicit VControlvideoWidget(VTranscoder* transcoder);
    ~VControlvideoWidget() override;

    // Binds the panel to a video area and shows its values.
    void LoadNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    const Ui::Form* form() const { return ui_; }

    // The screen's size changed from old to new: rescales every video area
    // below node (after asking once).
    void RescaleVideoAreas(int oldWidth, int oldHeight, int newWidth, int newHeight, Vl::VNode* node);

    // Shared with the import and the table.
    bool IsProcessRunning() const;
    void UnlockAreaSize();
    // Items of area hold uses of their files at the area's size.
    void AddOutputUses(const Vl::VNode* area, const QList<Item*>& items);
    // Item row of the bound area gives its use back.
    void ReleaseOutputUse(int row, const QList<Item*>& items);
    void RefreshTable();
    QStringList ChooseVideoFiles();

    static int SelectedRow();
    static WarningRunner SetWarningRunner(WarningRunner runner);

signals:
    // Asks for the next conversion.
    void Transcodeing();

public slots:
    void Tanslate();
    void SrtKeepProportions();
    void OnAttributeChanged(const QString& attribute);
    void SetShowGeometry();
    void SendCmdtosetGeometryX();
    void SendCmdtosetGeometryY();
    void SendCmdtosetGeometryW();
    void SendCmdtosetGeometryH();

    void GettabelwidgetRow(int row, int column);
    void SendPlayVideoCmd(int row, int column);
    void GetVolunValue(int volume);
    void DeleteTabelWidgetItem();
    void MoveUpTabWidget();
    void MoveDownTabWidget();

    void AddVideoFileToTabwidget();
    // The digests started for area are in.
    void GetVideoMd5Str(Vl::VNode* area);
    void SetVideoWaring(int value);

    void TranscodeingVideoFile();

private:
    QString Tr(const char* text) const;
    Vl::VList* PlayList(const Vl::VNode* area) const;
    // The screen's size while a geometry edit may reach the node, else invalid.
    QSize EditableScreen() const;
    // The edited box's value that keeps the boxes' area inside screen.
    int FittedBox(int edit, const QSize& screen) const;
    // key = value, then tells the preview to take the geometry.
    void WriteGeometry(const char* key, int value);
    // The converted file of a digest at a size for area; empty when the
    // digest is no digest.
    static QString ConvertedFile(const Vl::VNode* area, const QString& digest, int width, int height);
    // resize changes area's size: its items give back the uses of the old
    // files and hold uses of the new ones.
    void MoveUses(Vl::VNode* area, const std::function<void()>& resize);
    void RescaleArea(Vl::VNode* area, double fx, double fy, const QSize& screen);
    void ShowProgress(Vl::VNode* area, int row, int percent);
    void Swap(int row, int other);
    void RemoveRow(int row);

    QPointer<Vl::VNode> node_;
    VTranscoder* transcoder_ = nullptr;
    QSettings* settings_ = nullptr;
    Ui::Form* ui_ = nullptr;
    bool loading_ = false;
    // Screen-change question: 0 not asked, 1 accepted, 2 declined.
    int answer_ = 0;
};

}  // namespace Videozone
}  // namespace Vl
