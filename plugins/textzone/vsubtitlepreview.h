// The canvas preview of one text area: the area's preview picture played the
// way the card plays it (display effect, hold, clear effect, round again, or
// an endless scroll), kept in step with the node's position and size.
#pragma once

#include <QLabel>
#include <QPointer>
#include <QString>

#include "previewgeometry.h"
#include "vnode.h"
#include "vpagepreview.h"

class QTimer;

namespace Vl {

class VDynamicImage;

namespace VNodeSubtitle {

class VShowWidget : public QLabel {
    Q_OBJECT

public:
    enum Phase { Display, Clear, Hold, AfterHold };

    explicit VShowWidget(Vl::VData* node, QWidget* parent = nullptr);
    ~VShowWidget() override;

    void StartEffect();

    // Timer intervals are ints: longer times wait the longest interval.
    static int TenthsToMs(const QString& tenths);

    // Read-outs for the tests.
    Phase phase() const { return phase_; }
    double position() const { return position_; }
    double step() const { return step_; }
    int frame_count() const { return frame_count_; }
    int shown_frame() const { return shown_frame_; }
    int effect() const { return effect_; }
    int clear_effect() const { return clear_effect_; }
    int hold() const { return hold_; }
    int speed_index() const { return speed_index_; }
    QString path() const { return path_; }
    bool from_document() const { return from_document_; }
    QTimer* frame_timer() const { return frame_timer_; }
    QTimer* reload_timer() const { return reload_timer_; }
    QTimer* resize_timer() const { return resize_timer_; }

public slots:
    void Play();
    void Stop();
    void OnAttributeChanged(const QString& attribute);
    void OnListChanged(const QString& list, int index);

private slots:
    void OnUpdatePixmap();
    void ResetPreview();
    void ResetSize();

protected:
    void moveEvent(QMoveEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void ShowFrame(int i);
    void StartFrames(int duration);
    void ShowNothing();
    void StopTimers();

    QPointer<Vl::VData> node_;
    Vl::Area::PreviewGeometry geometry_;
    Vl::VDynamicImage* engine_;
    int effect_ = 0;
    int clear_effect_ = 0;
    int hold_ = 0;
    int display_time_ = 0;
    int clear_time_ = 0;
    QTimer* frame_timer_;
    QTimer* reload_timer_;
    int frame_count_ = 0;
    double position_ = 0;
    int speed_index_ = 4;
    Phase phase_ = Display;
    QString path_;
    QTimer* resize_timer_;
    double step_ = 0;
    int shown_frame_ = -1;
    // The picture at path_ is missing: the document's first page is shown.
    bool from_document_ = false;
    FirstPageCache first_page_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
