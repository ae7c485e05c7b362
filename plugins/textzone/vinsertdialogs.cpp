/*
 * Builds small modal forms that ask for two numbers and hand them on by signal. The base class
 * lays out the boxes and the button; each derived constructor then fills in start values and texts
 * and connects the button to its own slot. Each slot checks the boxes first, emits its signal and
 * closes the form, which also deletes it.
 */
#include "vinsertdialogs.h"

#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QSettings>
#include <QToolButton>

#include "vappconfig.h"
#include "vdialogs.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

// Here first, second and button are object names, not visible texts; those come from
// Retranslate(), which the derived constructors call. The context pointer is stored without a
// copy, so it must outlive the form, as a string literal does.
VSizeForm::VSizeForm(const char* context, const char* first, const char* second, const char* button,
                     int maximum, QWidget* parent)
    : QWidget(parent), context_(context) {
    setObjectName(QLatin1String(context));
    setAttribute(Qt::WA_ShowModal);
    setWindowModality(Qt::ApplicationModal);
    // Closing deletes the form, so it must be created with new and not be used after close().
    setAttribute(Qt::WA_DeleteOnClose);

    auto* grid = new QGridLayout;
    first_label_ = new QLabel(this);
    second_label_ = new QLabel(this);
    first_ = new Vl::VCheckedSpinBox(this);
    first_->setObjectName(QLatin1String(first));
    first_->setRange(0, maximum);
    second_ = new Vl::VCheckedSpinBox(this);
    second_->setObjectName(QLatin1String(second));
    second_->setRange(0, maximum);
    grid->addWidget(first_label_, 0, 0);
    grid->addWidget(first_, 0, 1);
    grid->addWidget(second_label_, 1, 0);
    grid->addWidget(second_, 1, 1);

    button_ = new QToolButton(this);
    button_->setObjectName(QLatin1String(button));
    button_->setMinimumSize(100, 30);

    auto* row = new QHBoxLayout(this);
    row->addLayout(grid);
    row->addWidget(button_);
}

// The arguments are translation keys in the form's context. Each box also receives its translated
// label, so the labels must be set before they are read back.
void VSizeForm::Retranslate(const char* title, const char* first, const char* second, const char* button) {
    Vl::VTranslation* tr = Vl::VTranslation::instance();
    setWindowTitle(tr->translate(context_, title));
    first_label_->setText(tr->translate(context_, first));
    second_label_->setText(tr->translate(context_, second));
    first_->set_label(first_label_->text());
    second_->set_label(second_label_->text());
    button_->setText(tr->translate(context_, button));
}

bool VSizeForm::Checked() { return Vl::VCheckedSpinBox::CheckAll({first_, second_}); }

// The boxes run from 0 to 99, so a receiver of Insert has to be ready for zero.
VInsertTable::VInsertTable(QWidget* parent) : VSizeForm("VInsertTable", "row", "col", "insert", 99, parent) {
    resize(316, 78);
    first_->setValue(5);
    second_->setValue(5);
    Retranslate("Insert Table", "Row", "Column", "Insert");
    connect(button_, &QToolButton::clicked, this, &VInsertTable::OnInsert);
}

// A refused entry leaves the form open for correction.
void VInsertTable::OnInsert() {
    if (!Checked())
        return;
    emit Insert(first_->value(), second_->value());
    close();
}

VInsertImage::VInsertImage(QWidget* parent)
    : VSizeForm("VInsertImage", "width", "height", "choose", 999999999, parent) {
    resize(318, 86);
    first_->setValue(100);
    second_->setValue(100);
    Retranslate("Insert Image", "Width", "Height", "Choose");
    connect(button_, &QToolButton::clicked, this, &VInsertImage::OnChoose);
}

// Takes the size first and then asks for the file. Cancelling the file dialog emits nothing but
// still closes this form, whereas a refused number keeps it open.
void VInsertImage::OnChoose() {
    if (!Checked())
        return;
    // The result is not used; the call has to stay ahead of the access through the static
    // s_setting pointer.
    Vl::VAppConfig::instance();
    const QString start = Vl::VAppConfig::s_setting->value(QStringLiteral("LastImageFilePath")).toString();
    const QString file = Vl::VDialogs::OpenFileName(
        this, Vl::VTranslation::instance()->translate("VInsertImage", "Open File..."), start,
        QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp *.tiff *.pbm *.pgm *.ppm *.xbm *.xpm"));
    if (!file.isEmpty())
        emit Choose(first_->value(), second_->value(), file);
    close();
}

VResizeImage::VResizeImage(int w, int h, QWidget* parent)
    : VSizeForm("VResizeImage", "width", "height", "ok", 999999999, parent) {
    resize(348, 117);
    first_->setValue(w);
    second_->setValue(h);
    Retranslate("Resize Image", "Width", "Height", "Ok");
    // Resize names both a signal with two numbers and a slot with none, so the overload must be
    // spelled out.
    connect(button_, &QToolButton::clicked, this, QOverload<>::of(&VResizeImage::Resize));
}

void VResizeImage::Resize() {
    if (!Checked())
        return;
    // Emits the signal overload, not this slot again; the values are read before close() gives the
    // form up for deletion.
    emit Resize(first_->value(), second_->value());
    close();
}

}  // namespace VNodeSubtitle
}  // namespace Vl
