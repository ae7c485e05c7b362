// Spin box whose text field, when clicked, pops a slider up beneath it. The host
// listens to ValueChanged, which only SetValue (the slider, or the host)
// emits; typing does not. A typed number out of range is refused with its
// reason, as in every checked spin box, rather than cut to fit.
#pragma once

#include <QPointer>
#include <QSlider>
#include <QSpinBox>

#include "setupgui_global.h"
#include "vcheckedspinbox.h"

class SETUPGUI_EXPORT VSlider : public QSlider {
    Q_OBJECT
public:
    explicit VSlider(QSpinBox* spin_box);

signals:
    void Finish();

protected:
    // Tab closes the pop-up and moves on from the spin box; a key that is
    // neither the pop-up's nor the box's closes it and is the window's, so
    // that the window's shortcuts (Ctrl+S) work.
    bool event(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    // The pop-up has the keyboard while it is up: Escape closes it, the
    // box's own keys (steps, typing, Return) are the box's.
    void keyPressEvent(QKeyEvent* event) override;
    void keyReleaseEvent(QKeyEvent* event) override;

private:
    // The handle where the spin box's value is, without telling anyone.
    void Follow();
    // True for a key the pop-up or its spin box acts on.
    bool OwnKey(const QKeyEvent& key) const;

    QSpinBox* spin_box_;
};

class SETUPGUI_EXPORT VSpinBox : public Vl::VCheckedSpinBox {
    Q_OBJECT
public:
    explicit VSpinBox(QWidget* parent);
    ~VSpinBox() override;

    VSlider* slider() const { return slider_; }

public slots:
    void SetValue(int val);

signals:
    void ValueChanged(int value);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    QPointer<VSlider> slider_;
};
