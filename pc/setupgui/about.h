// The About window: the product logo and the program version.
#pragma once

#include <QWidget>

#include "setupgui_global.h"

class QLabel;
class QToolButton;

namespace Vl {

class SETUPGUI_EXPORT About : public QWidget {
    Q_OBJECT
public:
    explicit About(QWidget* parent);
    ~About() override;

protected:
    void keyPressEvent(QKeyEvent* event) override;

private slots:
    void on_OK_clicked();

private:
    QLabel* logo_;
    QLabel* text_;
    QToolButton* ok_;
};

}  // namespace Vl
