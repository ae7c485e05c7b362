// Three small one-use forms of the editing area: rows and columns of a new
// table, a picture file with its display size, a new size for a picture.
// Each is a top-level, application-modal window that closes after its
// button and deletes itself then.
#pragma once

#include <QWidget>

#include "vcheckedspinbox.h"

class QLabel;
class QToolButton;

namespace Vl {
namespace VNodeSubtitle {

// The shared form: two labelled spin boxes and one button on the right.
class VSizeForm : public QWidget {
    Q_OBJECT
protected:
    VSizeForm(const char* context, const char* first, const char* second, const char* button, int maximum,
              QWidget* parent);
    void Retranslate(const char* title, const char* first, const char* second, const char* button);

    // Both boxes end their edit; false when one refused what was typed.
    bool Checked();

    Vl::VCheckedSpinBox* first_ = nullptr;
    Vl::VCheckedSpinBox* second_ = nullptr;
    QToolButton* button_ = nullptr;

private:
    const char* context_;
    QLabel* first_label_ = nullptr;
    QLabel* second_label_ = nullptr;
};

class VInsertTable : public VSizeForm {
    Q_OBJECT
public:
    explicit VInsertTable(QWidget* parent = nullptr);
signals:
    void Insert(int row, int col);
public slots:
    void OnInsert();
};

class VInsertImage : public VSizeForm {
    Q_OBJECT
public:
    explicit VInsertImage(QWidget* parent = nullptr);
signals:
    void Choose(int width, int height, QString filename);
public slots:
    void OnChoose();
};

class VResizeImage : public VSizeForm {
    Q_OBJECT
public:
    VResizeImage(int w, int h, QWidget* parent = nullptr);
signals:
    void Resize(int w, int h);
public slots:
    void Resize();
};

}  // namespace VNodeSubtitle
}  // namespace Vl
