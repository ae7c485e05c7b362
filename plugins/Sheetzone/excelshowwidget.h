// The canvas preview of one spreadsheet area: plays the area's page images
// with its display, hold and clear effects as the sign will, scrolls the one
// strip in continuous mode, keeps its geometry and the node's in step, and
// converts the sheet again whenever the stored pages have gone stale.
#pragma once

#include <QLabel>
#include <QList>
#include <QPointer>

#include "vl/time/vclock.h"
#include "previewgeometry.h"
#include "vnode.h"

namespace Vl {

class VDynamicImage;

namespace VSheetzone {

class ExcelShowwidget : public QLabel {
    Q_OBJECT

public:
    enum Phase { kDisplaying = 0, kClearing = 1, kShown = 2, kHeld = 4 };

    // Timers run on clock, which must outlive the preview.
    explicit ExcelShowwidget(Vl::VNode* node, Vl::VClock* clock = Vl::VClock::System());
    ~ExcelShowwidget() override;

    // Play state, for the canvas and its tests.
    int page_index() const { return page_index_; }
    const QString& page_path() const { return page_path_; }
    int phase() const { return phase_; }
    double position() const { return position_; }
    int frame_count() const { return frame_count_; }
    int display_effect() const { return display_effect_; }
    int clear_effect() const { return clear_effect_; }
    double step() const { return step_; }
    qint64 frame_period() const;
    // Pixels a continuous strip moves per tick.
    double scroll_speed() const;

    // True while some preview of the process converts; further requests
    // are refused meanwhile.
    static bool converting() { return converting_; }

signals:
    void ComPlay(int id);

public slots:
    void ResetSize();
    void SetBackground();
    void OnAttributeChanged(const QString& attribute);
    // One animation tick.
    void OnUpdatePixmap();
    void ResetImageFile();
    QColor returnQcolor(int colour);

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void ReadEffectSettings();
    void StartDisplayEffect();
    void ShowNextPage();
    void ShowFrame(double position);
    void RemovePageFiles();
    void SourceChangeCheck();
    // kBusy: another conversion runs, ask again later. kGone: the preview
    // was deleted while the sheet was converted; the caller returns at once.
    enum class Made { kPages, kNone, kCancelled, kBusy, kGone };
    // Makes new pages at the preview's size; restarts the display when
    // there are new pages.
    Made FileConversion();
    // Makes the pages again after the area changed: the old ones go once
    // new ones are there, or when the conversion fails. When it is
    // cancelled, their files go (the list stays, so the send makes them
    // again). With keep (a new sheet), a cancel or a failure leaves all as
    // it was, for the panel to take back the change.
    // False when the preview is gone.
    bool Reconvert(bool keep = false);
    // Pages made for another size than the preview's are made again (once
    // per size: a run that fails is not repeated); the old ones go when new
    // ones are there. True when new pages are shown.
    bool RefitPages();
    // There are pages, all there, made for the preview's size.
    bool PagesFitPreview() const;

    QPointer<Vl::VNode> node_;
    Vl::Area::PreviewGeometry geometry_;
    Vl::VClockTimer* resize_timer_;
    Vl::VClockTimer* frame_timer_;
    int page_index_ = 0;
    QString page_path_;
    bool busy_ = true;
    Vl::VDynamicImage* engine_;
    int display_effect_ = 0;
    int clear_effect_ = 0;
    qint64 hold_ms_ = 0;
    qint64 display_ms_ = 0;
    qint64 clear_ms_ = 0;
    int frame_count_ = 1;
    double position_ = 0;
    int phase_ = kDisplaying;
    double alpha_ = 1;
    double step_ = 0;
    QString image_dir_;
    bool resized_once_ = false;
    // The size the last conversion was started for.
    QSize attempted_;
    // The user cancelled making pages for missing ones: not again by itself.
    bool declined_ = false;
    bool constructing_ = true;
    QList<Qt::AlignmentFlag> align_h_;
    QList<Qt::AlignmentFlag> align_v_;
    int speed_index_ = 4;

    static bool converting_;
    // Set while a preview handles a switch of continuous mode, so that no
    // preview restarts its effect on the effect key written meanwhile.
    static bool switching_continuous_;
};

}  // namespace VSheetzone
}  // namespace Vl
