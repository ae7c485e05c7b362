// The properties panel of picture areas: one panel for every picture node,
// bound to the selected one by LoadNode. It edits position, size and
// opacity, the picture list and the effect keys of the selected item.
#pragma once

#include <QModelIndex>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "vnode.h"

class QStringListModel;
namespace Ui {
class VNodePhotoVControlWidget;
}

namespace Vl {
namespace Area {
class AreaBox;
class EffectBox;
}  // namespace Area

class VNode;

namespace VNodePhoto {

class ScaledPictures;

class VControlWidget : public QWidget {
    Q_OBJECT

public:
    explicit VControlWidget(QWidget* parent = nullptr);
    ~VControlWidget() override;

    void LoadNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }

public slots:
    void Translate();
    void OnAttributeChanged(const QString& attribute);

private slots:
    void OnXChange();
    void OnYChange();
    void OnWidthChange();
    void OnHeightChange();
    void OnAlphaChange(int value);
    void OnAdd();
    void OnDel();
    void OnNext();
    void OnPrevious();
    void OnDisplayEffects(int index);
    void OnDisplayInterval(int value);
    void OnClearSreenEffects(int index);
    void OnClearInterval(int value);
    void OnRemainInterval(int value);
    void OnFileListDoubleClicked(const QModelIndex& index);
    void OnFileListClicked(const QModelIndex& index);
    void OnEntere(const QModelIndex& index);
    void OnNoEffect();
    void OnRandom();

private:
    Vl::Area::AreaBox* area() const;
    Vl::Area::EffectBox* effects() const;
    void ShowItem(const QModelIndex& index);
    void SetEditEnabled(bool enabled);
    // The picture at path in the Preview label, once it has been read.
    void ShowPreview(const QString& path);
    // What becomes of the selected picture on the sign, under its preview;
    // hidden when empty.
    void ShowProblem(const QString& problem);
    void SetEffectEditEnabled(bool enabled);
    void WriteItem(const char* key, int value);
    int SelectedRow() const;
    void SelectRow(int row);
    // Keeps the edited box inside the screen and writes it under key.
    void FitAndWrite(int edit, const QString& key);

    QPointer<Vl::VNode> node_;
    QStringListModel* model_;
    bool loading_done_ = false;
    ScaledPictures* previews_;
    // The picture the Preview label waits for, empty when none.
    QString preview_path_;

    // The form (vcontrolwidget.ui).
    Ui::VNodePhotoVControlWidget* ui_;
};

}  // namespace VNodePhoto
}  // namespace Vl
