// Decorated borders for area previews: VWidgetFrame draws a 5-pixel border
// of a repeating pattern around a picture (still, running either way, or
// flickering); VControFrameWidget lets the user pick effect and pattern and
// stores them on a node ("SetEffects", "SetFrame"). The host joins the two,
// passing "SetEffects" + 1 and "SetFrame" + 1 to the painter.
#pragma once

#include <QImage>
#include <QLabel>
#include <QObject>

#if defined(VL_FRAMEZONE_LIBRARY)
#define VL_FRAMEZONE_EXPORT Q_DECL_EXPORT
#else
#define VL_FRAMEZONE_EXPORT Q_DECL_IMPORT
#endif

class QComboBox;
class QGridLayout;
class QPainter;

namespace Vl {

class VNode;

class VL_FRAMEZONE_EXPORT VWidgetFrame : public QLabel {
    Q_OBJECT

public:
    VWidgetFrame();
    ~VWidgetFrame() override;

    void ModifyEffects(int effect);
    int GetEffectsIndex() const { return effect_; }
    // Keeps pattern n (1..40) at its width but 5 rows tall; any other n
    // leaves no pattern.
    void LoadImage(int n);
    // Draws the border into pixmap, shows it, and advances the animation.
    void paint(QPixmap* pixmap);

    const QImage& pattern() const { return *pattern_; }
    int step() const { return step_; }

private:
    void DrawPieces(QPixmap* pixmap, int effect);

    int pattern_number_ = 0;
    QPainter* painter_;
    QImage* pattern_;
    int step_ = 0;
    int effect_ = 0;
};

class VL_FRAMEZONE_EXPORT VControFrameWidget : public QObject {
    Q_OBJECT

public:
    explicit VControFrameWidget(QWidget* parent);

    void Init(Vl::VNode* node);
    QComboBox* effects() const { return effects_; }
    QComboBox* frames() const { return frames_; }

private slots:
    void ComboboxEffects(int index);
    void ComboboxFrame(int index);

private:
    void Init_Ui();

    Vl::VNode* node_ = nullptr;
    QGridLayout* layout_;
    QComboBox* effects_;
    QComboBox* frames_;
};

}  // namespace Vl
