#include "vpagewidget.h"

#include "vappconfig.h"
#include "vl/time/vclock.h"
#include "vlist.h"
#include "vnode.h"
#include "vplay.h"
#include "vpoolimage.h"
#include "vl/wire/setting.h"

#include <QDir>
#include <QImageReader>
#include <QPainter>

#include <limits>

namespace Vl {

namespace {

constexpr int kNoClear = VDynamicImage::EN_DontClearScreen;

// The most pixels a page's picture may have: the longest strip the editor
// makes (a long text's continuous pages are cut every 32768 rows) on the
// widest screen. Not every format can be scaled as it is decoded, so a
// larger picture is not decoded at all.
constexpr qint64 kMostPicturePixels = qint64(Wire::kLargestScreenWidth) * 32768;

bool IsStrip(int effect) {
    return effect >= VDynamicImage::EN_ContinuousMoveLeft && effect <= VDynamicImage::EN_ContinuousMoveUp;
}

// Strip speed in pixels per step, by the node's "Speed" index.
double StripSpeed(int index) {
    static const double speeds[] = {1.0 / 5, 1.0 / 4, 1.0 / 3, 1.0 / 2, 1, 2, 3, 4, 5};
    return (index >= 0 && index <= 8) ? speeds[index] : 1;
}

// Tenths of a second as stored in the node, in milliseconds. Large values
// would not fit an int and no timer waits longer than an int's worth of
// milliseconds, so they stop there.
qint64 TenthsToMs(const QString& text) {
    const double tenths = text.toDouble();
    const qint64 limit = std::numeric_limits<int>::max();
    if (!(tenths > 0))
        return 0;
    return tenths >= double(limit) / 100 ? limit : qint64(tenths) * 100;
}

// The file of a page name in the program folder, or empty when the name
// would reach outside it. Names are stored with a leading "/" that means
// the program folder ("/sub/page.png").
QString PageFile(const QString& folder, const QString& name) {
    const bool foreign_root = name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char(':')) ||
                              name.startsWith(QStringLiteral("//"));
    const bool climbs = name.split(QLatin1Char('/')).contains(QStringLiteral(".."));
    if (name.isEmpty() || foreign_root || climbs)
        return QString();
    const QString base = QDir::cleanPath(folder);
    const QString path = QDir::cleanPath(base + QLatin1Char('/') + name);
    return path.startsWith(base + QLatin1Char('/')) ? path : QString();
}

// A page's picture as the area plays it, its size read first: a strip at
// its own size, any other page no larger than area (the editor makes it the
// area's size; a larger one is scaled as it is decoded, and the area shows
// it scaled all the same). Null when it cannot be read, or when it has more
// pixels than the card decodes: then *refused is its size.
QImage ReadPicture(const QString& path, bool strip, const QSize& area, QSize* refused) {
    QImageReader reader(path);
    const QSize stored = reader.size();
    if (!stored.isValid())
        return QImage();
    if (qint64(stored.width()) * stored.height() > kMostPicturePixels) {
        *refused = stored;
        return QImage();
    }
    if (!strip && (stored.width() > area.width() || stored.height() > area.height())) {
        if (area.isEmpty())
            return QImage();
        reader.setScaledSize(area);
    }
    return reader.read();
}

}  // namespace

QList<VPageWidget::Page> VPageWidget::PagesOf(VNode* node) {
    QList<Page> pages;
    // A spreadsheet area lists bare page names and keeps one set of effect
    // keys for all its pages on the node itself.
    const bool sheet = node->type() == kSheetAreaType;
    const VList* list = node->GetList(sheet ? QStringLiteral("FileList") : QStringLiteral("EffectsList"));
    if (!list)
        return pages;
    const QString folder = VAppConfig::instance()->FactoryDir();
    for (const VList::Item* item : *list->items()) {
        const QString name = item->value(QStringLiteral("FileName"));
        const auto key = [node, item, sheet](const char* key) {
            return sheet ? node->GetAttribute(QLatin1String(key)) : item->value(QLatin1String(key));
        };
        Page page;
        page.path = PageFile(folder, name);
        if (page.path.isEmpty()) {
            qWarning("[%s::%s::%d] page \"%s\" is not in the program folder: skipped", "vpagewidget.cpp",
                     __func__, __LINE__, qUtf8Printable(name));
            continue;
        }
        page.display_effect = key("DisplayEffects").toInt();
        page.display_ms = TenthsToMs(key("DisplayInterval"));
        page.clear_effect = key("ClearSreenEffects").toInt();
        page.clear_ms = TenthsToMs(key("ClearInterval"));
        page.hold_ms = TenthsToMs(key("RemainInterval"));
        pages << page;
    }
    return pages;
}

VPageWidget::VPageWidget(VNode* node, VClock* clock)
    : id_(node->id()),
      speed_(StripSpeed(node->GetAttributeToInt(QStringLiteral("Speed")))),
      pages_(PagesOf(node)),
      step_timer_(clock->NewTimer(this)),
      hold_timer_(clock->NewTimer(this)) {
    // Spreadsheet areas name their geometry in lower case.
    const bool sheet = node->type() == kSheetAreaType;
    setGeometry(node->GetAttributeToInt(sheet ? QStringLiteral("x") : QStringLiteral("X")),
                node->GetAttributeToInt(sheet ? QStringLiteral("y") : QStringLiteral("Y")),
                node->GetAttributeToInt(sheet ? QStringLiteral("width") : QStringLiteral("Width")),
                node->GetAttributeToInt(sheet ? QStringLiteral("height") : QStringLiteral("Height")));
    // The node's "Alpha" is the editor preview's opacity; the sign shows
    // pages solid.
    engine_.set_alpha(1);
    hold_timer_->SetSingleShot(true);
    connect(step_timer_, &VClockTimer::Timeout, this, &VPageWidget::Step);
    connect(hold_timer_, &VClockTimer::Timeout, this, &VPageWidget::EndHold);
    VPlay* play = VPlay::instance();
    connect(play, &VPlay::Start, this, &VPageWidget::StartPlay);
    connect(play, &VPlay::Stop, this, &VPageWidget::EndPlay);
    connect(play, &VPlay::Pause, this, &VPageWidget::PausePlay);
    connect(this, &VPageWidget::ComPlay, play, &VPlay::Complete);
}

void VPageWidget::StartPlay() {
    EndPlay();
    if (!pages_.isEmpty())
        StartPage(0, QPixmap());
}

void VPageWidget::EndPlay() {
    step_timer_->Stop();
    hold_timer_->Stop();
    paused_hold_ms_ = -1;
    paused_step_ = false;
    phase_ = Idle;
}

void VPageWidget::PausePlay() {
    if (VPlay::instance()->state() == EN_Pause) {
        if (hold_timer_->IsActive()) {
            paused_hold_ms_ = hold_timer_->RemainingMs();
            hold_timer_->Stop();
        }
        if (step_timer_->IsActive()) {
            paused_step_ = true;
            step_timer_->Stop();
        }
        return;
    }
    if (paused_hold_ms_ >= 0)
        hold_timer_->Start(paused_hold_ms_);
    if (paused_step_)
        step_timer_->Start(kStepMs);
    paused_hold_ms_ = -1;
    paused_step_ = false;
}

// The first frame follows one step later, as every later one does; nothing
// here draws, so a list of pages with no times at all cannot spin.
void VPageWidget::StartPage(int index, const QPixmap& under) {
    current_ = index;
    Page& page = pages_[index];
    QPixmap below = under;
    engine_.set_last_time_pixmap(below);
    QSize refused;
    QImage image = ReadPicture(page.path, IsStrip(page.display_effect), size(), &refused);
    if (refused.isValid() && !page.refused) {
        // Once for each page: it plays as an empty page, pass after pass.
        page.refused = true;
        qWarning("[%s::%s::%d] page \"%s\" of %d x %d is more than the card decodes: not shown",
                 "vpagewidget.cpp", __func__, __LINE__, qUtf8Printable(page.path), refused.width(),
                 refused.height());
    }
    const auto effect = VDynamicImage::VEffect(page.display_effect);
    if (IsStrip(page.display_effect)) {
        // A strip runs through the area at its own size.
        count_ = engine_.Init(image, effect, size());
    } else {
        if (!image.isNull())
            image = SmoothScaled(image, size());
        count_ = engine_.Init(image, effect, QSize());
    }
    step_ = page.display_ms > 0 ? count_ * 1000.0 / page.display_ms / 30 : 0;
    position_ = 0;
    phase_ = Display;
    step_timer_->Start(kStepMs);
}

void VPageWidget::Step() {
    const Page& page = pages_.at(current_);
    if (phase_ == Display) {
        const bool strip = IsStrip(page.display_effect);
        const bool at_once =
            engine_.effect() == VDynamicImage::EN_Immediately || (!strip && page.display_ms <= 0);
        if (at_once || position_ >= count_) {
            Show(count_);
            step_timer_->Stop();
            if (strip) {
                NextPage();
                return;
            }
            phase_ = Hold;
            hold_timer_->Start(page.hold_ms);
            return;
        }
        Show(int(position_));
        position_ += strip ? speed_ : step_;
    } else if (phase_ == Clear) {
        if (position_ <= 0) {
            Show(0);
            NextPage();
            return;
        }
        Show(int(position_));
        position_ -= step_;
    }
}

void VPageWidget::EndHold() {
    const Page& page = pages_.at(current_);
    if (page.clear_effect == kNoClear) {
        // The finished page stays under the next page's entrance.
        NextPage(shown_);
        return;
    }
    // Clear row 1 is the immediate clear.
    const int clear = page.clear_effect == 1 ? int(VDynamicImage::EN_ImmediatelyClear) : page.clear_effect;
    count_ = engine_.set_effect(VDynamicImage::VEffect(clear), QSize());
    QPixmap none;
    engine_.set_last_time_pixmap(none);
    if (clear == VDynamicImage::EN_ImmediatelyClear || page.clear_ms <= 0) {
        Show(0);
        NextPage();
        return;
    }
    // Played backwards from its last frame, the page leaves the way the
    // effect would bring it in.
    position_ = count_;
    step_ = count_ * 1000.0 / page.clear_ms / 30;
    phase_ = Clear;
    step_timer_->Start(kStepMs);
}

void VPageWidget::NextPage(const QPixmap& under) {
    step_timer_->Stop();
    hold_timer_->Stop();
    const bool wrapped = current_ + 1 >= pages_.size();
    StartPage(wrapped ? 0 : current_ + 1, under);
    // Last: the controller may end the program in answer.
    if (wrapped)
        emit ComPlay(id_);
}

void VPageWidget::Show(int frame) {
    shown_ = engine_.GetFrame(frame);
    update();
}

void VPageWidget::paintEvent(QPaintEvent*) {
    if (shown_.isNull())
        return;
    QPainter painter(this);
    painter.drawPixmap(0, 0, shown_);
}

}  // namespace Vl
