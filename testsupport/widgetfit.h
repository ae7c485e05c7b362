// Finds the texts a window cuts off at its present size: buttons, labels,
// group titles and combo boxes narrower than their text, table columns
// narrower than their headers or cells or eliding their titles, columns
// that need a horizontal scroll bar (but in a window as wide as its
// screen), widgets that stick out of the window or of their cell, and
// neighbours in a layout squeezed over each other.
// Header only, so that only the tests of widgets pull Qt Widgets in.
#pragma once

#include <QAbstractButton>
#include <QAbstractItemView>
#include <QAbstractScrollArea>
#include <QComboBox>
#include <QCoreApplication>
#include <QDir>
#include <QGroupBox>
#include <QHeaderView>
#include <QLayout>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QScrollBar>
#include <QString>
#include <QStringList>
#include <QStyle>
#include <QStyleOptionComboBox>
#include <QStyleOptionHeader>
#include <QTabWidget>
#include <QTableView>
#include <QTreeView>
#include <QWidget>

namespace VlTest {

namespace FitDetail {

inline QString Name(const QWidget* w) {
    QString name = w->objectName();
    if (name.isEmpty()) {
        if (auto* b = qobject_cast<const QAbstractButton*>(w))
            name = b->text();
        else if (auto* l = qobject_cast<const QLabel*>(w))
            name = l->text();
    }
    return QStringLiteral("%1 \"%2\"").arg(QLatin1String(w->metaObject()->className()), name);
}

// The viewport of the item view or scroll area w lies in, if any.
inline QWidget* ClipOf(const QWidget* w, const QWidget* window) {
    for (QWidget* p = w->parentWidget(); p && p != window; p = p->parentWidget())
        if (qobject_cast<QAbstractScrollArea*>(p->parentWidget()) &&
            p->objectName() == QLatin1String("qt_scrollarea_viewport"))
            return p;
    return nullptr;
}

// A window as wide as its screen lets its views scroll what is more.
inline bool MayScroll(const QAbstractScrollArea* area) {
    const QWidget* window = area->window();
    return window->screen() &&
           window->frameGeometry().width() >= window->screen()->availableGeometry().width();
}

// As the header paints it: elided to 4 px less than the room its style
// leaves for the title.
inline bool TitleElided(const QHeaderView* header, int section) {
    if (header->textElideMode() == Qt::ElideNone)
        return false;
    QStyleOptionHeader option;
    option.initFrom(header);
    option.rect = QRect(0, 0, header->sectionSize(section), header->height());
    option.section = section;
    option.text = header->model()->headerData(section, header->orientation()).toString();
    const QRect label = header->style()->subElementRect(QStyle::SE_HeaderLabel, &option, header);
    return header->fontMetrics().elidedText(option.text, header->textElideMode(), label.width() - 4) !=
           option.text;
}

inline void CheckView(QAbstractItemView* view, QStringList* cut) {
    QHeaderView* header = nullptr;
    if (auto* table = qobject_cast<QTableView*>(view))
        header = table->horizontalHeader();
    else if (auto* tree = qobject_cast<QTreeView*>(view))
        header = tree->header();
    if (!header || !view->model())
        return;
    const int columns = view->model()->columnCount(view->rootIndex());
    for (int c = 0; c < columns; ++c) {
        if (header->isSectionHidden(c))
            continue;
        const int width = header->sectionSize(c);
        if (!header->isHidden() && width < header->sectionSizeHint(c))
            *cut << QStringLiteral("%1: header of column %2 (%3 < %4)")
                        .arg(Name(view))
                        .arg(c)
                        .arg(width)
                        .arg(header->sectionSizeHint(c));
        else if (!header->isHidden() && TitleElided(header, c))
            *cut << QStringLiteral("%1: title of column %2 elided").arg(Name(view)).arg(c);
        const int cells = view->sizeHintForColumn(c);
        if (width < cells)
            *cut << QStringLiteral("%1: cells of column %2 (%3 < %4)")
                        .arg(Name(view))
                        .arg(c)
                        .arg(width)
                        .arg(cells);
    }
    if (view->horizontalScrollBar()->maximum() > 0 && !MayScroll(view))
        *cut << QStringLiteral("%1: columns need scrolling (%2 more pixels)")
                    .arg(Name(view))
                    .arg(view->horizontalScrollBar()->maximum());
}

}  // namespace FitDetail

// One line per text that window cuts off; empty when everything fits.
// Word-wrapped labels are not judged. A widget whose size policy lets its
// layout ignore its width is judged all the same: its text is cut off just
// as well.
inline QStringList CutTexts(QWidget* window) {
    using namespace FitDetail;
    QStringList cut;
    const QRect inside = window->rect();
    QList<QWidget*> widgets = window->findChildren<QWidget*>();
    widgets << window;
    for (QWidget* w : widgets) {
        if (w != window && !w->isVisibleTo(window))
            continue;
        // Out of the window, or out of the cell it is shown in.
        if (QWidget* clip = ClipOf(w, window)) {
            const QRect r(w->mapTo(clip, QPoint(0, 0)), w->size());
            if (r.top() < clip->height() && r.left() < clip->width() && r.right() >= clip->width() &&
                !MayScroll(static_cast<QAbstractScrollArea*>(clip->parentWidget())))
                cut << QStringLiteral("%1: past the right edge of its view").arg(Name(w));
        } else {
            const QRect r(w->mapTo(window, QPoint(0, 0)), w->size());
            if (!inside.contains(r))
                cut << QStringLiteral("%1: outside the window").arg(Name(w));
        }
        int needed = 0;
        if (auto* b = qobject_cast<QAbstractButton*>(w)) {
            if (!b->text().isEmpty())
                needed = b->sizeHint().width();
        } else if (auto* l = qobject_cast<QLabel*>(w)) {
            if (!l->text().isEmpty() && !l->wordWrap() && l->pixmap(Qt::ReturnByValue).isNull())
                needed = l->sizeHint().width();
        } else if (auto* g = qobject_cast<QGroupBox*>(w)) {
            if (!g->title().isEmpty())
                needed = g->minimumSizeHint().width();
        } else if (auto* c = qobject_cast<QComboBox*>(w)) {
            if (!c->isEditable() && !c->currentText().isEmpty()) {
                QStyleOptionComboBox option;
                option.initFrom(c);
                const QRect field =
                    c->style()->subControlRect(QStyle::CC_ComboBox, &option, QStyle::SC_ComboBoxEditField, c);
                const int text = c->fontMetrics().horizontalAdvance(c->currentText());
                if (field.width() < text)
                    cut << QStringLiteral("%1: current text (%2 < %3)")
                               .arg(Name(w))
                               .arg(field.width())
                               .arg(text);
            }
        } else if (auto* v = qobject_cast<QAbstractItemView*>(w)) {
            CheckView(v, &cut);
        }
        if (w->width() < needed)
            cut << QStringLiteral("%1: %2 < %3").arg(Name(w)).arg(w->width()).arg(needed);
        // Neighbours in a layout squeezed over each other.
        if (QLayout* layout = w->layout()) {
            QList<QWidget*> laid;
            for (QWidget* child : w->findChildren<QWidget*>(QString(), Qt::FindDirectChildrenOnly))
                if (child->isVisibleTo(window) && layout->indexOf(child) >= 0)
                    laid << child;
            for (int i = 0; i < laid.size(); ++i)
                for (int j = i + 1; j < laid.size(); ++j)
                    if (laid[i]->geometry().intersects(laid[j]->geometry()))
                        cut << QStringLiteral("%1 and %2 overlap").arg(Name(laid[i]), Name(laid[j]));
        }
    }
    return cut;
}

// CutTexts with every page of window's tab widgets shown in turn, what a
// page cuts off led by its tab's title; each tab widget is left on the page
// it showed.
inline QStringList CutTextsOnEveryTab(QWidget* window) {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    QStringList cut = CutTexts(window);
    for (QTabWidget* tabs : window->findChildren<QTabWidget*>()) {
        if (!tabs->isVisibleTo(window))
            continue;
        const int shown = tabs->currentIndex();
        for (int i = 0; i < tabs->count(); ++i) {
            if (i == shown)
                continue;
            tabs->setCurrentIndex(i);
            // The page's layout takes its size once its pending requests ran.
            QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
            for (const QString& line : CutTexts(window))
                if (!cut.contains(line))
                    cut << tabs->tabText(i).remove(QLatin1Char('&')) + QStringLiteral(" tab: ") + line;
        }
        tabs->setCurrentIndex(shown);
        QCoreApplication::sendPostedEvents(nullptr, QEvent::LayoutRequest);
    }
    return cut;
}

// The editable combo boxes of window (font boxes) that show the end of a
// text too long for them instead of its start.
inline QStringList EditTextsShownFromEnd(QWidget* window) {
    QStringList cut;
    for (QComboBox* c : window->findChildren<QComboBox*>()) {
        const QLineEdit* e = c->lineEdit();
        if (!e || !c->isVisible() || e->hasFocus() || e->cursorPosition() == 0)
            continue;
        if (e->fontMetrics().horizontalAdvance(e->text()) > e->contentsRect().width())
            cut << QStringLiteral("%1 shows the end of \"%2\"").arg(FitDetail::Name(c), e->text());
    }
    return cut;
}

// Saves a picture of w as dir/name.png when VL_SHOT_DIR names a folder.
inline void SaveShot(QWidget* w, const QString& name) {
    const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        w->grab().save(QDir(dir).filePath(name + QStringLiteral(".png")));
}

}  // namespace VlTest
