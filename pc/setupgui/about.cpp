/*
 * Builds a small modal window with a logo, the version text and an OK button, and closes it on OK
 * or on a few keys. The constructor makes the widgets, then ties on_OK_clicked to the button by
 * its object name, then sets the window flags.
 */
#include "about.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QToolButton>
#include <QVBoxLayout>

#include "vappconfig.h"
#include "vsetupdialog.h"
#include "vtranslation.h"

namespace Vl {

using VlSetup::Named;

About::About(QWidget* parent) : QWidget(parent) {
    setObjectName(QStringLiteral("About"));
    resize(278, 220);
    setWindowTitle(VTranslation::instance()->translate("About", "About"));
    auto* layout = new QVBoxLayout(this);
    logo_ = Named(new QLabel(this), "Logo");
    logo_->setPixmap(QPixmap(QStringLiteral(":/images/about_logo.png")));
    logo_->setAlignment(Qt::AlignCenter);
    text_ = Named(new QLabel(this), "Text");
    text_->setAlignment(Qt::AlignCenter);
    text_->setText(VTranslation::instance()->translate("About", "Version ") + QLatin1Char('V') +
                   VAppConfig::Version());
    layout->addWidget(logo_);
    layout->addWidget(text_);
    layout->addStretch();
    auto* row = new QHBoxLayout;
    ok_ = Named(new QToolButton(this), "OK");
    ok_->setText(VTranslation::instance()->translate("About", "OK"));
    row->addStretch();
    row->addWidget(ok_);
    row->addStretch();
    layout->addLayout(row);
    // Finds the child named "OK" and connects its clicked signal to on_OK_clicked. It must follow
    // the naming of the button, and a changed name on either side cuts the connection without a
    // build error.
    QMetaObject::connectSlotsByName(this);

    setAttribute(Qt::WA_ShowModal);
    // With a parent, the widget would be drawn inside it; Qt::Window makes it a window of its own.
    setWindowFlags((windowFlags() | Qt::Window) &
                   ~(Qt::WindowMinimizeButtonHint | Qt::WindowMaximizeButtonHint));
}

About::~About() = default;

void About::on_OK_clicked() { close(); }

void About::keyPressEvent(QKeyEvent* event) {
    switch (event->key()) {
    case Qt::Key_Space:
    case Qt::Key_Escape:
    case Qt::Key_Return:
    case Qt::Key_Enter:
        close();
        break;
    default:
        break;  // swallowed, not passed to the parent
    }
}

}  // namespace Vl
