// A plain preview of a text area on the editor's canvas: the area's document
// drawn at the area's size, re-read whenever the node changes.
#pragma once

#include <QPointer>
#include <QWidget>

namespace Vl {
class VNode;
namespace VNodeSubtitle {

class VSubtitlePreview : public QWidget {
    Q_OBJECT
public:
    explicit VSubtitlePreview(Vl::VNode* node, QWidget* parent = nullptr);

protected:
    void paintEvent(QPaintEvent* event) override;

private slots:
    void NodeChanged(const QString& key);

private:
    void Reload();
    QPointer<Vl::VNode> node_;
    QString html_;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
