// The wheel over a scrolled panel scrolls the panel. Spin boxes, combo
// boxes and sliders take the wheel only once they have the focus (a click
// or Tab gives it), so scrolling down a long panel never changes the value
// that happens to pass under the pointer.
#pragma once

#include <QObject>
#include <QPointer>

class QScrollArea;
class QWidget;

class VPanelWheel : public QObject {
    Q_OBJECT
public:
    // Watches every widget inside area, whenever it was made.
    explicit VPanelWheel(QScrollArea* area);
    ~VPanelWheel() override;

    // The controls under root, made before they were in the area, lose
    // their wheel focus too.
    void Calm(QWidget* root);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<QScrollArea> area_;
};
