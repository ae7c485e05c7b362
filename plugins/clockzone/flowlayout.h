// Lays widgets out in rows from left to right and opens a new row when the
// current one is full. The clock panel keeps its picture-clock style buttons
// in one.
//
// Items must be widgets: with a negative spacing setting the gap is taken
// from the item's widget style.
#pragma once

#include <QLayout>
#include <QList>
#include <QRect>
#include <QStyle>

class FlowLayout : public QLayout {
public:
    // Margin on all four sides; spacing below 0 takes the gap from the
    // parent's style (or the parent layout's spacing).
    FlowLayout(QWidget* parent, int margin = -1, int h_spacing = -1, int v_spacing = -1);
    ~FlowLayout() override;

    void addItem(QLayoutItem* item) override;
    int count() const override;
    QLayoutItem* itemAt(int index) const override;
    QLayoutItem* takeAt(int index) override;

    Qt::Orientations expandingDirections() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;
    void setGeometry(const QRect& rect) override;
    QSize minimumSize() const override;
    QSize sizeHint() const override;

private:
    // The height the items need in rect; moves them unless measure_only.
    int placeItems(const QRect& rect, bool measure_only) const;
    int Gap(QStyle::PixelMetric metric, int setting, QLayoutItem* item, Qt::Orientation orientation) const;

    QList<QLayoutItem*> items_;
    int h_spacing_;
    int v_spacing_;
};
