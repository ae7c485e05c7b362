// The properties panel of sensor areas: one per process, bound to the
// selected area by SetNode; every control writes its key into the node.
// Before a screen is sent it renders the glyph images of the screen's areas.
#pragma once

#include <QPointer>
#include <QSet>
#include <QString>
#include <QWidget>

#include "sensorzone.h"
#include "vnode.h"

class QCheckBox;
class QComboBox;
class QFontComboBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSlider;
class QSpinBox;

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

class SensorControlWidget : public QWidget {
    Q_OBJECT

public:
    static SensorControlWidget* instance();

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
#if !defined(VL_HUMIDITY)
    void CentigradeClicked();
    void FahremheitClicked();
#endif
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
    SensorControlWidget();
    void BuildForm();
    bool Editing() const { return node_ && !loading_; }
    // Keeps the area inside the screen by moving x/y or shrinking the size.
    void Clamp();
    void ChooseColour(const char* key, QPushButton* button);
    void ShowColour(QPushButton* button, int stored);
    void RenderTree(Vl::VNode* node, QSet<QString>* stems);

    QPointer<Vl::VNode> node_;
    bool loading_ = false;

    QLabel* caption_labels_[11] = {};  // as many as the form has captions
    QSpinBox* x_;
    QSpinBox* y_;
    QSpinBox* width_;
    QSpinBox* height_;
    QSlider* transparency_;
    QLabel* transparency_label_;
    QLineEdit* top_text_;
#if !defined(VL_HUMIDITY)
    QRadioButton* centigrade_;
    QRadioButton* fahrenheit_;
#endif
    QCheckBox* multiple_;
    QCheckBox* swap_;
    QFontComboBox* temp_font_;
    QComboBox* temp_size_;
    QPushButton* temp_color_;
    QFontComboBox* text_font_;
    QComboBox* text_size_;
    QPushButton* text_color_;
    QSpinBox* adjust_;
    QSpinBox* space_;
};

#if defined(VL_HUMIDITY)
using HumidityControlWidget = SensorControlWidget;
#else
using TemperatureControlWidget = SensorControlWidget;
#endif

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
