// The properties panel of picture areas: one panel for every picture node,
// bound to the selected one by LoadNode. It edits position, size and
// opacity, the picture list and the effect keys of the selected item.
#pragma once

#include <QModelIndex>
#include <QPointer>
#include <QSize>
#include <QWidget>

#include "areaform.h"
#include "vnode.h"

class QComboBox;
class QLabel;
class QListView;
class QPushButton;
class QSlider;
class QSpinBox;
class QStringListModel;
class QToolButton;
class QGroupBox;

namespace Vl {

class VNode;

namespace VNodePhoto {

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
    void OnAlphaChange();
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
    void BuildForm();
    void ShowItem(const QModelIndex& index);
    void SetEditEnabled(bool enabled);
    void SetEffectEditEnabled(bool enabled);
    void WriteItem(const char* key, int value);
    int SelectedRow() const;
    void SelectRow(int row);
    // Keeps the edited box inside the screen and writes it under key.
    void FitAndWrite(int edit, const QString& key);

    QPointer<Vl::VNode> node_;
    QStringListModel* model_;
    bool loading_done_ = false;

    Vl::Area::AreaBox* area_box_;
    QGroupBox* list_box_;
    QGroupBox* effect_box_;
    QListView* file_list_;
    QToolButton* add_;
    QToolButton* del_;
    QToolButton* next_;
    QToolButton* previous_;
    QLabel* preview_;
    QPushButton* no_effect_;
    QPushButton* random_;
    QLabel* display_label_;
    QLabel* clear_label_;
    QLabel* hold_label_;
    QComboBox* display_effects_;
    QComboBox* clear_effects_;
    QSpinBox* display_interval_;
    QSpinBox* clear_interval_;
    QSpinBox* remain_interval_;
};

}  // namespace VNodePhoto
}  // namespace Vl
