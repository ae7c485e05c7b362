// The properties panel of sensor areas: one per process, bound to the
// selected area by SetNode; every control writes its key into the node.
// Before a screen is sent it renders the glyph images of the screen's areas.
#pragma once

#include <QList>
#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "sensorzone.h"
#include "vnode.h"

class QLabel;
class QPushButton;
class QSpinBox;
namespace Ui {
class SensorControlWidget;
}

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

class SensorControlWidget : public QWidget {
    Q_OBJECT

public:
    // The plug-in keeps one.
    explicit SensorControlWidget(const SensorKind& kind);
    ~SensorControlWidget() override;

    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }

public slots:
    void OnAttributeChanged(const QString& attribute);
    void Tanslate();
    void BeginToSend(Vl::VNode* node);

private slots:
    void AreaXValueChanged(int value);
    void AreaYValueChanged(int value);
    void AreaWidthValueChanged(int value);
    void AreaHeightValueChanged(int value);
    void TransparencyValueChanged(int value);
    void TopTextTextChanged(const QString& text);
    // Temperatures only: their unit.
    void CentigradeClicked();
    void FahremheitClicked();
    void TempFontIndexChange(int index);
    void TempSizeIndexChange(int index);
    void TextFontIndexChange(int index);
    void TextSizeIndexChange(int index);
    void TempColorXChanged();
    void TextColorXChanged();
    void AdjustValueChanged(int value);
    void MultiDisplay();
    void SwapDisplayArea();
    void SetSpace(int value);

private:
    bool Editing() const { return node_ && !loading_; }
    // Keeps the edited box inside the screen and writes it under key.
    void FitAndWrite(int edit, QSpinBox* box, const char* key);
    void ChooseColour(const char* key, QPushButton* button);
    void RenderTree(Vl::VNode* node, QSet<QString>* stems);

    QPointer<Vl::VNode> node_;
    bool loading_ = false;

    const SensorKind& kind_;
    // The form (sensorcontrolwidget.ui); a humidity panel has no unit row.
    Ui::SensorControlWidget* ui_;
    QList<QLabel*> caption_labels_;  // as many as the form has captions
};

using HumidityControlWidget = SensorControlWidget;
using TemperatureControlWidget = SensorControlWidget;

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
