// A device area plug-in for text and picture areas: the PC renders both
// into page images, listed in the area's "EffectsList"; this plays them one
// after the other, each for its hold time, and reports every full pass to
// the play controller. Transition effects are not played: each page is
// shown at once.
#pragma once

#include "inodeplugin.h"

#include <QImage>
#include <QList>
#include <QObject>
#include <QTimer>
#include <QWidget>

namespace Vl {

class VPageWidget : public QWidget {
    Q_OBJECT

public:
    struct Page {
        QString path;
        int hold_ms = 0;
    };

    explicit VPageWidget(VNode* node);

    // The pages of node's "EffectsList", in play order, with their files in
    // the program folder.
    static QList<Page> PagesOf(VNode* node);
    int current_page() const { return current_; }

signals:
    void ComPlay(int id);

public slots:
    void StartPlay();
    void EndPlay();
    void PausePlay();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void ShowPage(int index);
    void NextPage();

    int id_;
    QList<Page> pages_;
    int current_ = -1;
    QImage image_;
    QTimer hold_timer_;
};

class VPageStandin : public QObject, public INodePlugin {
    Q_OBJECT
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0")
    Q_INTERFACES(Vl::INodePlugin)

public:
    VLevel level() const override { return EN_Area; }
    int type() const override { return VL_PAGE_AREA_TYPE; }
    QWidget* ShowWidget(VNode* node) override { return node ? new VPageWidget(node) : nullptr; }
};

}  // namespace Vl
