/*
 * A border is cut from one long strip filled with the repeated pattern: each of the four sides
 * takes a piece of it, turned a quarter further than the side before. There is no timer here: a
 * running or flickering border moves on by one step per paint call, so the caller sets the pace,
 * after LoadImage and ModifyEffects have chosen what to draw. The selector does not touch the
 * painter; it only writes the chosen rows to its node.
 */
#include "vwidgetframe.h"

#include <QBrush>
#include <QComboBox>
#include <QGridLayout>
#include <QPainter>
#include <QTransform>

#include "vnode.h"
#include "vtranslation.h"

namespace Vl {

namespace {

constexpr int kBorder = 5;
// The strip's usual length; longer pictures get a strip as long as their
// pieces reach, so no side is left partly transparent.
constexpr int kStripLength = 4000;
constexpr int kStepLimit = 3000;

QString PatternResource(int n) {
    return QStringLiteral(":/bound/%1.%2")
        .arg(n)
        .arg(n <= 15 ? QStringLiteral("bmp") : QStringLiteral("png"));
}

QImage Pattern(int n) {
    if (n < 1 || n > 40)
        return QImage();
    const QImage image(PatternResource(n));
    return image.isNull()
               ? image
               : image.scaled(image.width(), kBorder, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

QString FormTr(const char* text) { return Vl::VTranslation::instance()->translate("Form", text); }

}  // namespace

VWidgetFrame::VWidgetFrame() : QLabel(nullptr), painter_(new QPainter), pattern_(new QImage) {}

VWidgetFrame::~VWidgetFrame() {
    delete painter_;
    delete pattern_;
}

void VWidgetFrame::ModifyEffects(int effect) {
    effect_ = effect;
    update();
}

// The number is kept even when no image loads. After LoadImage(41) paint still runs and shows the
// picture, with a transparent strip; only number 0 makes it return early.
void VWidgetFrame::LoadImage(int n) {
    pattern_number_ = n;
    *pattern_ = Pattern(n);
}

void VWidgetFrame::paint(QPixmap* pixmap) {
    if (pattern_number_ == 0)
        return;
    clear();
    int effect = effect_;
    // Patterns above 21 run the other way: 7 - 3 = 4 and 7 - 4 = 3.
    if (pattern_number_ > 21 && (effect == 3 || effect == 4))
        effect = 7 - effect;
    DrawPieces(pixmap, effect);
    setPixmap(*pixmap);
}

void VWidgetFrame::DrawPieces(QPixmap* pixmap, int effect) {
    const int W = pixmap->width(), H = pixmap->height();
    const int longest = qMax(W, H);
    // Must hold four still pieces, 4 * longest, and a running piece at the last step. A 1920x200
    // picture gets the largest of 4000, 7680 and 4930, so 7680; a 100x40 one stays at 4000.
    const int length = qMax(kStripLength, qMax(4 * longest, kStepLimit + 10 + longest));
    QImage strip(length, kBorder, QImage::Format_ARGB32);
    strip.fill(Qt::transparent);
    if (!pattern_->isNull()) {
        QPainter fill(&strip);
        fill.fillRect(strip.rect(), QBrush(*pattern_));
    }
    int x[4] = {};
    int l[4] = {};
    switch (effect) {
    case 2:
        for (int side = 0; side < 4; ++side) {
            x[side] = side * W;
            l[side] = W;
        }
        break;
    case 3:
    case 4: {
        // step_ is shared with the flicker and ModifyEffects does not reset it, so each effect
        // checks its own limit before using it. Here 3000 is still drawn and 3010 becomes 0.
        if (step_ > kStepLimit)
            step_ = 0;
        for (int side = 0; side < 4; ++side) {
            l[side] = side % 2 ? H : W;
            // Effect 3 moves the start up the strip, effect 4 moves it down from the far end: with
            // W = 100 at step 10, the top starts at 10 or at 4000 - 10 - 100 = 3890.
            x[side] = effect == 3 ? step_ : length - step_ - l[side];
        }
        step_ += 10;
        break;
    }
    case 5: {
        if (step_ > 90)
            step_ = 5;
        const bool shown = step_ == 5 || step_ == 30 || step_ == 50 || step_ == 70 || step_ == 90;
        // Advanced before the return below, or the flicker would stay at its first hidden step.
        step_ += 5;
        if (!shown)
            return;
        for (int side = 0; side < 4; ++side) {
            x[side] = side * W;
            l[side] = W;
        }
        l[0] = width();
        break;
    }
    default:
        return;
    }
    const QRect sides[4] = {QRect(0, 0, W, kBorder), QRect(W - kBorder, 0, kBorder, H),
                            QRect(0, H - kBorder, W, kBorder), QRect(0, 0, kBorder, H)};
    painter_->begin(pixmap);
    painter_->setPen(Qt::NoPen);
    for (int side = 0; side < 4; ++side) {
        if (l[side] <= 0)
            continue;
        // Quarter turns map pixels exactly: a 100x5 piece becomes 5x100 for an upright side.
        const QImage piece =
            strip.copy(x[side], 0, l[side], kBorder).transformed(QTransform().rotate(90 * side));
        painter_->setBrush(QBrush(piece));
        painter_->drawRect(sides[side]);
    }
    painter_->end();
}

VControFrameWidget::VControFrameWidget(QWidget* parent) : QObject(parent) {
    // The parent is used at once, so it must not be null. Its layout also takes ownership of the
    // labels and boxes, which are created without a parent.
    if (parent->objectName().isEmpty())
        parent->setObjectName(QStringLiteral("Form"));
    parent->resize(137, 66);
    layout_ = new QGridLayout(parent);
    layout_->setObjectName(QStringLiteral("gridLayout"));
    auto* effects_label = new QLabel(FormTr("Effects"));
    effects_label->setObjectName(QStringLiteral("label"));
    auto* frame_label = new QLabel(FormTr("Frame"));
    frame_label->setObjectName(QStringLiteral("label_2"));
    effects_ = new QComboBox;
    effects_->setObjectName(QStringLiteral("comboBox_F_Effects"));
    frames_ = new QComboBox;
    frames_->setObjectName(QStringLiteral("comboBox_F_Frame"));
    layout_->addWidget(effects_label, 0, 0);
    layout_->addWidget(effects_, 0, 1);
    layout_->addWidget(frame_label, 1, 0);
    layout_->addWidget(frames_, 1, 1);
    parent->setWindowTitle(FormTr("Form"));
    Init_Ui();
    connect(effects_, QOverload<int>::of(&QComboBox::activated), this, &VControFrameWidget::ComboboxEffects);
    connect(frames_, QOverload<int>::of(&QComboBox::activated), this, &VControFrameWidget::ComboboxFrame);
}

void VControFrameWidget::Init_Ui() {
    // The row is what gets stored, and the host adds 1 for the painter: "Still" at row 1 is effect
    // 2, "Flicker" at row 4 is effect 5. The trailing spaces are part of the lookup texts.
    for (const char* name : {"No Border", "Still", "Clockwise ", "Counterclockwise ", "Flicker"})
        effects_->addItem(FormTr(name));
    frames_->setFixedHeight(20);
    for (int n = 1; n <= 40; ++n) {
        QPixmap icon(30, 10);
        icon.fill(Qt::transparent);
        QPainter painter(&icon);
        painter.setPen(Qt::NoPen);
        painter.fillRect(icon.rect(), QBrush(QImage(PatternResource(n))));
        painter.end();
        frames_->addItem(QIcon(icon), QString::number(n));
    }
}

// A null node detaches the selector: both slots then write nothing.
void VControFrameWidget::Init(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    for (const char* key : {"SetEffects", "SetFrame"})
        node->SetAttribute(QLatin1String(key), node->GetAttributeToInt(QLatin1String(key)), false);
}

void VControFrameWidget::ComboboxEffects(int index) {
    if (node_)
        node_->SetAttribute(QStringLiteral("SetEffects"), index, true);
}

void VControFrameWidget::ComboboxFrame(int index) {
    if (node_)
        node_->SetAttribute(QStringLiteral("SetFrame"), index, true);
}

}  // namespace Vl
