// Transition effects: turns one picture into numbered animation frames in
// which the picture enters (display effects) or, played backwards, leaves
// (clear effects). The caller owns the timing; the engine only draws.
//
// One source builds two libraries: the PC one (VL_EFFECT_PC: a double
// opacity; the editor's names of the effects are in veffectnames.h beside
// it) and the card one (a float opacity).
#pragma once

#include "veffectglobal.h"

#include <QImage>
#include <QPixmap>
#include <QSize>
#include <QStringList>

class QBrush;
class QPainter;
class QTransform;

namespace Vl {

class VL_EFFECT_EXPORT VDynamicImage {
public:
#if defined(VL_EFFECT_PC)
    using Alpha = double;
#else
    using Alpha = float;
#endif

    // Numbers are stored in area nodes and travel to the card: never renumber.
    enum VEffect : qint32 {
        EN_Random = 0,
        EN_Immediately = 1,
        EN_MoveLeft = 2,
        EN_MoveRight = 3,
        EN_MoveUp = 4,
        EN_MoveDown = 5,
        EN_CoverLeft = 6,
        EN_CoverRight = 7,
        EN_CoverUp = 8,
        EN_CoverDown = 9,
        EN_CloseFromMiddle = 10,
        EN_OpenFromMiddle = 11,
        EN_UpDownClose = 12,
        EN_UpDownOpen = 13,
        EN_TopLeftCover = 14,
        EN_TopRightCover = 15,
        EN_BottomRightCover = 16,
        EN_BottomLeftCover = 17,
        EN_VerticalBlinds = 18,
        EN_HorizontalBlinds = 19,
        EN_FanShapedOpen = 20,
        EN_FanShapedClose = 21,
        EN_RoundOpen = 22,
        EN_ClockwiseCover = 23,
        EN_AnticlockwiseCover = 24,
        EN_HorizontalInterweave = 25,
        EN_RollDown = 26,
        EN_RollUp = 27,
        EN_RollRight = 28,
        EN_RollLeft = 29,
        EN_HorizontalCheckerboard = 30,
        EN_VerticalCheckerboard = 31,
        EN_Flicker = 32,
        EN_GradualChange = 33,
        EN_PullingUpward = 34,
        EN_PullingDownward = 35,
        EN_PullingRight = 36,
        EN_PullingLeft = 37,
        EN_MovieUp = 38,
        EN_FocusLeftTop = 39,
        EN_Overturn = 40,
        EN_DontClearScreen = 41,
        EN_ImmediatelyClear = 42,
        EN_ContinuousMoveLeft = 43,
        EN_ContinuousMoveRight = 44,
        EN_ContinuousMoveUp = 45,
    };
    static constexpr int kEffectCount = 46;

    VDynamicImage();
    ~VDynamicImage();
    VDynamicImage(const VDynamicImage&) = delete;
    VDynamicImage& operator=(const VDynamicImage&) = delete;

    // Takes a copy of picture and selects effect; returns the frame count.
    int Init(QImage& picture, VEffect effect, QSize size);
    // Selects another effect on the same picture. An empty size makes the
    // frame as large as the picture. Returns the frame count n (>= 1);
    // frames 0..n make up the effect.
    int set_effect(VEffect effect, QSize size);
    // Draws frame i; the pixmap stays the engine's and is valid until the
    // next GetFrame, set_effect or destruction.
    QPixmap& GetFrame(int i);
    void set_alpha(Alpha alpha);
    // The picture later frames are drawn over (null: none). It keeps the
    // opacity in force at this call.
    void set_last_time_pixmap(QPixmap& picture);

    // The effect in force (after a random choice, the one drawn).
    VEffect effect() const { return effect_; }

private:
    int FrameCount() const;
    void NewDstImage();
    void Dispatch();

    // Fills (x, y, width, height) with brush; a negative extent runs the
    // other way from its edge, as a polygon with those corners would.
    void FillRect(const QBrush& brush, int x, int y, int width, int height);
    void FillPolygon(const QPolygon& polygon);
    void FillWhole();

    void Immediately();
    void MoveLeft();
    void MoveRight();
    void MoveUp();
    void MoveDown();
    void CoverLeft();
    void CoverRight();
    void CoverUp();
    void CoverDown();
    void AboutClose();
    void AroundExpand();
    void UpperLowerClose();
    void UpperLowerExpand();
    void TopRightPage();
    void TopLeftPage();
    void BottomLeftPage();
    void BottomRightPage();
    void VShutter();
    void HShutter();
    void SectorOpen();
    void SectorClose();
    void RoundOpen();
    void CoverClockwise();
    void CoverCounterclockwise();
    void HInterspersed();
    void UpShutter();
    void DownShutter();
    void LeftShutter();
    void RightShutter();
    void HFrameOpen();
    void VFrameClose();
    void Flicker();
    void GradualChange();
    void TensileUp();
    void TensileDown();
    void TensileLeft();
    void TensileRight();
    void MovieUp();
    void FocusLeftTop();
    void VacatedTurn();
    void ImmediatelyClear();
    void ContinuousMoveLeft();
    void ContinuousMoveRight();

    QImage* src_image_;
    VEffect effect_ = EN_Random;
    int index_ = 0;
    int count_ = 1;
    QPixmap* frame_ = nullptr;
    QPainter* painter_;
    QBrush* brush_ = nullptr;
    QTransform* transform_;
    QPixmap last_time_;
    QImage* dst_image_ = nullptr;
    Alpha alpha_ = 1;
};

}  // namespace Vl
