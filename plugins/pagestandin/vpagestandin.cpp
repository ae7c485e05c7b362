#include "vpagestandin.h"

#include "vappconfig.h"
#include "vlist.h"
#include "vnode.h"
#include "vplay.h"

#include <QDir>
#include <QPainter>

namespace Vl {

namespace {
// A page always stays at least this long, so a list of zero hold times
// cannot spin.
constexpr int kMinHoldMs = 100;
}  // namespace

QList<VPageWidget::Page> VPageWidget::PagesOf(VNode* node) {
    QList<Page> pages;
    const VList* list = node->GetList(QStringLiteral("EffectsList"));
    if (!list)
        return pages;
    const QString folder = VAppConfig::instance()->FactoryDir();
    for (const VList::Item* item : *list->items()) {
        Page page;
        page.path = QDir::cleanPath(folder + QLatin1Char('/') + item->value(QStringLiteral("FileName")));
        page.hold_ms = qMax(kMinHoldMs, item->value(QStringLiteral("RemainInterval")).toInt() * 100);
        pages << page;
    }
    return pages;
}

VPageWidget::VPageWidget(VNode* node) : id_(node->id()), pages_(PagesOf(node)) {
    setGeometry(node->GetAttributeToInt(QStringLiteral("X")), node->GetAttributeToInt(QStringLiteral("Y")),
                node->GetAttributeToInt(QStringLiteral("Width")),
                node->GetAttributeToInt(QStringLiteral("Height")));
    hold_timer_.setSingleShot(true);
    connect(&hold_timer_, &QTimer::timeout, this, &VPageWidget::NextPage);
    VPlay* play = VPlay::instance();
    connect(play, &VPlay::Start, this, &VPageWidget::StartPlay);
    connect(play, &VPlay::Stop, this, &VPageWidget::EndPlay);
    connect(play, &VPlay::Pause, this, &VPageWidget::PausePlay);
    connect(this, &VPageWidget::ComPlay, play, &VPlay::Complete);
}

void VPageWidget::StartPlay() {
    if (!pages_.isEmpty())
        ShowPage(0);
}

void VPageWidget::EndPlay() { hold_timer_.stop(); }

void VPageWidget::PausePlay() {
    if (hold_timer_.isActive())
        hold_timer_.stop();
    else if (current_ >= 0)
        hold_timer_.start();
}

void VPageWidget::ShowPage(int index) {
    current_ = index;
    image_ = QImage(pages_.at(index).path);
    hold_timer_.start(pages_.at(index).hold_ms);
    update();
}

void VPageWidget::NextPage() {
    if (current_ + 1 < pages_.size()) {
        ShowPage(current_ + 1);
        return;
    }
    ShowPage(0);
    emit ComPlay(id_);
}

void VPageWidget::paintEvent(QPaintEvent*) {
    if (image_.isNull())
        return;
    QPainter painter(this);
    painter.drawImage(rect(), image_);
}

}  // namespace Vl
