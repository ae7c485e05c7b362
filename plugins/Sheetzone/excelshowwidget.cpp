/*
 * Plays the page images of one spreadsheet area and has them made again when they no longer match
 * the area. ReadEffectSettings loads the effect keys from the node, ShowNextPage picks a page
 * file, StartDisplayEffect hands it to the engine, and the frame timer then drives OnUpdatePixmap
 * through the phases until the next page is due. Node changes arrive in OnAttributeChanged, which
 * restarts the play or goes through Reconvert to FileConversion. One process-wide flag lets a
 * single conversion run at a time. The preview can be deleted during a conversion, so callers
 * check the result before they touch members again.
 */
#include "excelshowwidget.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QMoveEvent>
#include <QResizeEvent>
#include <QTimer>

#include "areacolor.h"
#include "sheetgeometry.h"
#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "vbackgroundjob.h"
#include "vappconfig.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "areageometry.h"
#include "vregularpicture.h"

namespace Vl {
namespace VSheetzone {

bool ExcelShowwidget::converting_ = false;
bool ExcelShowwidget::switching_continuous_ = false;

namespace {

// About 30 ticks a second; the division by 30 in the step calculations relies on this value, so
// change them together.
constexpr int kTickMs = 33;
constexpr int kMinSide = 8;
constexpr int kContinuous = VDynamicImage::EN_ContinuousMoveUp;
constexpr int kNoClear = VDynamicImage::EN_DontClearScreen;
constexpr int kClearAtOnce = VDynamicImage::EN_ImmediatelyClear;

// Strip pixels per tick by "Speed".
const double kSpeeds[] = {0.2, 0.25, 1.0 / 3, 0.5, 1, 2, 3, 4, 5};

// A stored value outside 0 to 8 falls back to entry 4, one pixel per tick, so kSpeeds is not read
// out of bounds.
int SpeedIndex(int stored) { return stored >= 0 && stored <= 8 ? stored : 4; }

// An index outside the list selects the first entry, so a bad stored value means left or top.
Qt::AlignmentFlag Pick(const QList<Qt::AlignmentFlag>& flags, int index) {
    return flags.value(index >= 0 && index < flags.size() ? index : 0);
}

}  // namespace

ExcelShowwidget::ExcelShowwidget(Vl::VNode* node, Vl::VClock* clock)
    : QLabel(nullptr),
      node_(node),
      geometry_(this, node),
      resize_timer_(clock->NewTimer(this)),
      frame_timer_(clock->NewTimer(this)),
      engine_(nullptr) {
    // The order is the meaning of the stored index: 0 is left, 1 is right, 2 is centred.
    // Reordering the lists would change the alignment of existing areas.
    align_h_ << Qt::AlignLeft << Qt::AlignRight << Qt::AlignHCenter;
    align_v_ << Qt::AlignTop << Qt::AlignBottom << Qt::AlignVCenter;
    setAlignment(Pick(align_v_, node->GetAttributeToInt(QStringLiteral("AlignstyleV"))) |
                 Pick(align_h_, node->GetAttributeToInt(QStringLiteral("AlignstyleH"))));
    // Page paths are formed by plain concatenation with the file name, so this must end in a
    // separator.
    image_dir_ = VAppConfig::ExcelImageDir();
    connect(resize_timer_, &VClockTimer::Timeout, this, &ExcelShowwidget::ResetSize);
    connect(frame_timer_, &VClockTimer::Timeout, this, &ExcelShowwidget::SetBackground);
    geometry_.set_force(true, false);
    geometry_.set_fit([this](const QRect& given) {
        QRect fitted = Vl::Area::PreviewGeometry::AtLeastMinimum(given);
        const QSize screen = Vl::Area::ScreenOf(node_);
        // Raised to the smallest size at the screen's edge, it moves back in.
        if (fitted == given || !screen.isValid())
            return fitted;
        if (fitted.x() + fitted.width() > screen.width())
            fitted.moveLeft(screen.width() - kMinSide);
        if (fitted.y() + fitted.height() > screen.height())
            fitted.moveTop(screen.height() - kMinSide);
        return fitted;
    });
    geometry_.Follow();
    frame_timer_->Stop();
    // Must exist before ShowNextPage below, which reaches the engine through StartDisplayEffect.
    engine_ = new VDynamicImage;
    // The key holds a percentage: 40 gives 0.4. Dividing by 100.0 avoids integer division, which
    // would turn 40 into 0.
    alpha_ = node->GetAttributeToInt(QStringLiteral("transparency")) / 100.0;
    engine_->set_alpha(alpha_);
    connect(node, &VData::AttributeChanged, this, &ExcelShowwidget::OnAttributeChanged);
    // While constructing_ is set, RefitPages returns false and at most queues itself, so the
    // stored pages start playing here even if they are to be replaced shortly after.
    ReadEffectSettings();
    if (!RefitPages())
        ShowNextPage();
    // Cleared only now, so that ResetImageFile does nothing while the constructor runs.
    busy_ = false;
    constructing_ = false;
}

ExcelShowwidget::~ExcelShowwidget() { delete engine_; }

// Returns what the timer reports as remaining, not the interval it was started with; -1 means it
// is stopped.
qint64 ExcelShowwidget::frame_period() const {
    return frame_timer_->IsActive() ? frame_timer_->RemainingMs() : -1;
}

double ExcelShowwidget::scroll_speed() const { return kSpeeds[SpeedIndex(speed_index_)]; }

QColor ExcelShowwidget::returnQcolor(int colour) { return Vl::Area::ColorFromKey(colour); }

void ExcelShowwidget::ReadEffectSettings() {
    if (!node_)
        return;
    // Makes the next ShowNextPage begin with the first page again.
    page_index_ = 0;
    display_effect_ = node_->GetAttributeToInt(QStringLiteral("DisplayEffects"));
    clear_effect_ = node_->GetAttributeToInt(QStringLiteral("ClearSreenEffects"));
    if (clear_effect_ == 1)
        clear_effect_ = kClearAtOnce;
    // Intervals are stored in tenths of a second: 15 becomes 1500 ms. Widening before the
    // multiplication keeps large values from overflowing int.
    display_ms_ = qint64(node_->GetAttributeToInt(QStringLiteral("DisplayInterval"))) * 100;
    clear_ms_ = qint64(node_->GetAttributeToInt(QStringLiteral("ClearInterval"))) * 100;
    hold_ms_ = qint64(node_->GetAttributeToInt(QStringLiteral("RemainInterval"))) * 100;
}

// Shows the page at page_index_ and moves the index on, so between calls it names the page to
// come, not the one on show. An empty list leaves the current display alone.
void ExcelShowwidget::ShowNextPage() {
    if (!node_)
        return;
    Vl::VList* list = node_->GetList(QStringLiteral("FileList"));
    if (!list || list->items()->isEmpty())
        return;
    const int count = list->items()->size();
    if (page_index_ >= 0 && page_index_ < count) {
        const QString name = list->items()->at(page_index_)->value(QStringLiteral("FileName"));
        const QString path = image_dir_ + name;
        // A name that is not plain is treated like a missing file, so page_path_ never takes it.
        if (!SheetPipeline::IsPlainName(name) || !QFileInfo::exists(path)) {
            // The stored pages are stale: make them all again, though not
            // inside the constructor (the canvas is still placing the
            // preview) nor again after the user cancelled it.
            if (declined_)
                return;
            // Nor a page the disk refused, at every turn of the preview: the
            // next send tries again and says why.
            if (!SheetPipeline::PageFailure(path).isEmpty())
                return;
            if (constructing_) {
                // By the time the queued call runs, constructing_ is false. With this as its
                // context, the call is dropped if the preview is deleted first.
                QTimer::singleShot(0, this, &ExcelShowwidget::ShowNextPage);
                return;
            }
            // Collected before the conversion, because the node's list may name other pages
            // afterwards.
            const QStringList stale = SheetPipeline::PageNames(node_);
            switch (FileConversion()) {
            case Made::kPages:
                SheetPipeline::DropUnlisted(node_, stale, image_dir_);
                break;
            case Made::kCancelled:
                declined_ = true;
                break;
            case Made::kNone:
                RemovePageFiles();
                break;
            case Made::kBusy:  // the next page asks again
            case Made::kGone:
                break;
            }
            // On success FileConversion has already started the first new page; carrying on would
            // advance a second time. After kGone no member may be touched.
            return;
        }
        page_path_ = path;
    }
    // With three pages the index runs 0, 1, 2 and back to 0.
    if (++page_index_ >= count)
        page_index_ = 0;
    StartDisplayEffect();
}

void ExcelShowwidget::StartDisplayEffect() {
    if (!node_)
        return;
    QImage image = VRegularPicture::Read(page_path_);
    position_ = 0;
    phase_ = kDisplaying;
    speed_index_ = SpeedIndex(node_->GetAttributeToInt(QStringLiteral("Speed")));
    if (display_effect_ == kContinuous) {
        frame_count_ = engine_->Init(image, VDynamicImage::VEffect(kContinuous), size());
        frame_timer_->Start(kTickMs);
        // The strip starts over without a pause. ReadEffectSettings restores the stored hold when
        // continuous mode ends.
        hold_ms_ = 0;
        return;
    }
    QPixmap none;
    engine_->set_last_time_pixmap(none);
    frame_count_ = engine_->Init(image, VDynamicImage::VEffect(display_effect_), QSize());
    if (display_ms_ != 0) {
        frame_timer_->Start(kTickMs);
        // Frames to advance per tick: 60 frames over 2000 ms give 60 * 1000 / 2000 / 30 = 1. The
        // branch also keeps a zero time out of the division.
        step_ = frame_count_ * 1000.0 / display_ms_ / 30;
    } else {
        setPixmap(QPixmap::fromImage(image));
    }
}

// The position is fractional and is cut down to a whole frame: 3.9 still shows frame 3.
void ExcelShowwidget::ShowFrame(double position) { setPixmap(engine_->GetFrame(int(position))); }

void ExcelShowwidget::SetBackground() { OnUpdatePixmap(); }

// Each tick does one step of the current phase: displaying, shown, held, then clearing or straight
// on to the next page. ShowNextPage and StartDisplayEffect set the phase back to displaying.
void ExcelShowwidget::OnUpdatePixmap() {
    switch (phase_) {
    case kDisplaying:
        if (position_ < frame_count_ && display_effect_ != VDynamicImage::EN_Immediately) {
            ShowFrame(position_);
            position_ += display_effect_ == kContinuous ? scroll_speed() : step_;
        } else {
            // The step can jump over the end: 10 frames at step 3 draw 0, 3, 6 and 9, then reach
            // 12. Setting the position draws the complete page at frame 10.
            position_ = frame_count_;
            phase_ = kShown;
            ShowFrame(frame_count_);
        }
        break;
    case kShown:
        // Rearms the timer with the hold time, so the next tick, in kHeld, comes when the hold is
        // over.
        frame_timer_->Start(hold_ms_);
        phase_ = kHeld;
        break;
    case kHeld:
        if (display_effect_ == kContinuous) {
            StartDisplayEffect();
        } else if (clear_effect_ == kNoClear) {
            // Fetched before ShowNextPage loads another image into the engine, and set after it,
            // because StartDisplayEffect clears the last pixmap. The new page then appears over
            // the old one.
            QPixmap kept = engine_->GetFrame(frame_count_);
            ShowNextPage();
            engine_->set_last_time_pixmap(kept);
        } else {
            frame_count_ = engine_->set_effect(VDynamicImage::VEffect(clear_effect_), QSize());
            phase_ = kClearing;
            // The clear effect plays backwards, from its last frame down to 0.
            position_ = frame_count_;
            if (clear_ms_ != 0) {
                frame_timer_->Start(kTickMs);
                step_ = frame_count_ * 1000.0 / clear_ms_ / 30;
            }
            QPixmap none;
            engine_->set_last_time_pixmap(none);
        }
        break;
    case kClearing:
        if (position_ > 0 && clear_effect_ != kClearAtOnce) {
            ShowFrame(position_);
            position_ -= step_;
        } else {
            // The step may pass below zero, so frame 0 is drawn explicitly before the next page.
            position_ = 0;
            ShowFrame(0);
            ShowNextPage();
        }
        break;
    default:
        break;
    }
}

void ExcelShowwidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    // Geometry keys end here. The callback only arms the 500 ms timer, so ResetSize and its page
    // check run later, not inside the change.
    if (geometry_.TakeChange(attribute, [this] { resize_timer_->Start(500); }) !=
        Vl::Area::PreviewGeometry::kOther)
        return;
    const auto is = [&attribute](const char* key) { return attribute == QLatin1String(key); };
    if (is("SouceFilePath")) {
        if (!Reconvert(true))
            return;
        ReadEffectSettings();
        ShowNextPage();
    } else if (is("DisplayEffects") || is("DisplayInterval") || is("ClearSreenEffects") ||
               is("ClearInterval") || is("RemainInterval")) {
        if (!switching_continuous_) {
            ReadEffectSettings();
            // Restarts the page on show, while the index reset by ReadEffectSettings makes the
            // first page follow it.
            StartDisplayEffect();
        }
    } else if (is("transparency")) {
        alpha_ = node_->GetAttributeToInt(QStringLiteral("transparency")) / 100.0;
        engine_->set_alpha(alpha_);
        ReadEffectSettings();
        ShowNextPage();
    } else if (is("ReserveColor")) {
        SheetPipeline::InvertPages(node_, image_dir_);
        ReadEffectSettings();
        ShowNextPage();
    } else if (is("resetfile")) {
        // Not again for a size already tried, nor over pages that fit it.
        if (size() != attempted_ && !PagesFitPreview())
            ResetImageFile();
    } else if (is("AlignstyleH") || is("AlignstyleV")) {
        Reconvert();
    } else if (is("DetectionFileEdit")) {
        SourceChangeCheck();
    } else if (is("ContinuousUpward")) {
        switching_continuous_ = true;
        const bool on = node_->GetAttributeToInt(QStringLiteral("ContinuousUpward")) == 1;
        // Switching off restores the effect kept in "t_index". The new effect is loaded by
        // FileConversion once the pages are made.
        node_->SetAttribute(QStringLiteral("DisplayEffects"),
                            on ? kContinuous : node_->GetAttributeToInt(QStringLiteral("t_index")), false);
        Reconvert();
        // A static member, so this is valid even when the preview was deleted during Reconvert,
        // whose result is not needed here.
        switching_continuous_ = false;
    } else if (is("Speed")) {
        // scroll_speed() is read at each tick, so a running strip changes pace without starting
        // over.
        speed_index_ = SpeedIndex(node_->GetAttributeToInt(QStringLiteral("Speed")));
    }
}

void ExcelShowwidget::SourceChangeCheck() {
    // While a conversion runs the check waits: a busy converter would leave
    // the area without its pages.
    if (converting_ || VBackgroundJob::Running())
        return;
    const QFileInfo source(node_->GetAttribute(QStringLiteral("SouceFilePath")));
    if (!source.isFile())
        return;
    const QString stamp = source.lastModified().toString(QStringLiteral("yyyy/MM/dd hh:mm:ss"));
    // Compared as text, so other code that writes this key must use the same format.
    if (stamp == node_->GetAttribute(QStringLiteral("FileEditLastTime")))
        return;
    // Stored before converting, so a sheet that fails is not tried again at each check until it is
    // saved anew.
    node_->SetAttribute(QStringLiteral("FileEditLastTime"), stamp, false);
    Reconvert();
}

void ExcelShowwidget::RemovePageFiles() {
    if (node_)
        SheetPipeline::RemovePages(node_, image_dir_);
}

void ExcelShowwidget::ResetImageFile() {
    if (busy_)
        return;
    busy_ = true;
    // False means the preview is gone, and busy_ with it, so the flag is reset only on true.
    if (Reconvert())
        busy_ = false;
}

bool ExcelShowwidget::Reconvert(bool keep) {
    if (!node_)
        return true;
    // A change to the area is a new request and lifts an earlier cancel.
    declined_ = false;
    const QStringList old = SheetPipeline::PageNames(node_);
    node_->SetAttribute(QStringLiteral("Talready"), 0, false);
    switch (FileConversion()) {
    case Made::kPages:
        if (node_)
            SheetPipeline::DropUnlisted(node_, old, image_dir_);
        break;
    case Made::kCancelled:
        declined_ = true;
        if (!keep)
            SheetPipeline::RemovePages(node_, image_dir_, true);
        break;
    case Made::kBusy:
        // The listed pages missing make the next page, or the send, make
        // them again.
        if (!keep)
            SheetPipeline::RemovePages(node_, image_dir_, true);
        break;
    case Made::kNone:
        if (!keep)
            RemovePageFiles();
        break;
    case Made::kGone:
        return false;
    }
    return true;
}

ExcelShowwidget::Made ExcelShowwidget::FileConversion() {
    // One conversion at a time in the process: the others are asked again.
    if (!node_)
        return Made::kNone;
    if (converting_ || VBackgroundJob::Running())
        return Made::kBusy;
    // Held until this function returns, including the ShowNextPage call at its end. If a new page
    // is missing there, the nested conversion gets kBusy instead of recursing.
    converting_ = true;
    struct Clear {
        ~Clear() { converting_ = false; }
    } clear;
    // Recorded even if the sheet then proves missing, so RefitPages does not repeat this size. A
    // kBusy refusal returns earlier and leaves the size open for another try.
    attempted_ = size();
    if (!QFileInfo(node_->GetAttribute(QStringLiteral("SouceFilePath"))).isFile())
        return Made::kNone;
    QDir().mkpath(VAppConfig::OutputDir() + QStringLiteral("excel"));
    SheetPipeline pipeline(SheetRenderer::Current(), SheetPipeline::Messages::kFirst);
    // Detects deletion of the preview during Convert; it has to be tested before any member is
    // used.
    const QPointer<ExcelShowwidget> alive(this);
    const bool made = pipeline.Convert(node_, size(), image_dir_, this);
    if (!alive)
        return Made::kGone;
    if (pipeline.cancelled())
        return Made::kCancelled;
    if (!made)
        return Made::kNone;
    ReadEffectSettings();
    ShowNextPage();
    return Made::kPages;
}

bool ExcelShowwidget::PagesFitPreview() const {
    return node_ && !SheetPipeline::PageNames(node_).isEmpty() &&
           SheetPipeline::PagesPresent(node_, image_dir_) &&
           SheetPipeline::PagesFit(node_, size(), image_dir_);
}

// Does nothing for a size already attempted or when pages are missing; ShowNextPage deals with
// missing ones.
bool ExcelShowwidget::RefitPages() {
    if (!node_ || size() == attempted_ || !SheetPipeline::PagesPresent(node_, image_dir_) ||
        SheetPipeline::PagesFit(node_, size(), image_dir_))
        return false;
    if (constructing_) {
        // Not inside the constructor: once the canvas has placed it.
        QTimer::singleShot(0, this, &ExcelShowwidget::RefitPages);
        return false;
    }
    const QStringList stale = SheetPipeline::PageNames(node_);
    if (FileConversion() != Made::kPages)
        return false;
    SheetPipeline::DropUnlisted(node_, stale, image_dir_);
    return true;
}

void ExcelShowwidget::moveEvent(QMoveEvent*) { geometry_.Moved(); }

void ExcelShowwidget::resizeEvent(QResizeEvent*) { geometry_.Resized(); }

void ExcelShowwidget::ResetSize() {
    if (!node_)
        return;
    // Comes first, because the "resetfile" value and RefitPages both use the widget's new size.
    resize(node_->GetAttributeToInt(QStringLiteral("width")),
           node_->GetAttributeToInt(QStringLiteral("height")));
    // The size itself, not width + height: 100 x 50 and 50 x 100 need
    // different pages.
    if (resized_once_)
        node_->SetAttribute(QStringLiteral("resetfile"), QStringLiteral("%1x%2").arg(width()).arg(height()),
                            false);
    resized_once_ = true;
    // Also on the first settling, and when "resetfile" already held this
    // size: pages of another size would show (and be sent) stretched.
    RefitPages();
}

}  // namespace VSheetzone
}  // namespace Vl
