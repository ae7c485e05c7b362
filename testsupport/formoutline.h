// The outline of a form as text: every named widget with its class, its
// named parent, its caption, ranges and initial state, then the tab order
// of the named widgets. Compared with a recorded outline, it shows what a
// rebuilt form lost or moved. Header only, for the tests of widgets.
#pragma once

#include <QAbstractButton>
#include <QAbstractSlider>
#include <QAbstractSpinBox>
#include <QComboBox>
#include <QDateTimeEdit>
#include <QFontComboBox>
#include <QFile>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QStackedWidget>
#include <QStringList>
#include <QTextStream>
#include <QWidget>

namespace VlTest {

namespace OutlineDetail {

inline QString NamedParent(const QWidget* w, const QWidget* form) {
    for (const QWidget* p = w->parentWidget(); p; p = p->parentWidget()) {
        if (p == form)
            return QStringLiteral("(form)");
        if (!p->objectName().isEmpty() && !p->objectName().startsWith(QLatin1String("qt_")))
            return p->objectName();
    }
    return QString();
}

inline QString Size(const QSize& s) {
    auto side = [](int v) { return v >= QWIDGETSIZE_MAX ? QStringLiteral("max") : QString::number(v); };
    return side(s.width()) + QLatin1Char('x') + side(s.height());
}

inline QString Line(const QWidget* w, const QWidget* form) {
    QStringList parts{QLatin1String(w->metaObject()->className()), w->objectName(),
                      QStringLiteral("in=") + NamedParent(w, form)};
    if (auto* b = qobject_cast<const QAbstractButton*>(w)) {
        parts << QStringLiteral("text=") + b->text();
        if (b->isCheckable())
            parts << QStringLiteral("checked=%1").arg(b->isChecked());
    } else if (auto* l = qobject_cast<const QLabel*>(w)) {
        parts << QStringLiteral("text=") + l->text();
    } else if (auto* g = qobject_cast<const QGroupBox*>(w)) {
        parts << QStringLiteral("title=") + g->title() << QStringLiteral("flat=%1").arg(g->isFlat())
              << QStringLiteral("pt=%1").arg(g->font().pointSize());
    } else if (auto* s = qobject_cast<const QSpinBox*>(w)) {
        parts << QStringLiteral("range=%1..%2 value=%3 correction=%4")
                     .arg(s->minimum())
                     .arg(s->maximum())
                     .arg(s->value())
                     .arg(int(s->correctionMode()));
    } else if (auto* t = qobject_cast<const QDateTimeEdit*>(w)) {
        parts << QStringLiteral("format=") + t->displayFormat();
    } else if (auto* sl = qobject_cast<const QAbstractSlider*>(w)) {
        parts << QStringLiteral("range=%1..%2 step=%3 value=%4 orientation=%5")
                     .arg(sl->minimum())
                     .arg(sl->maximum())
                     .arg(sl->singleStep())
                     .arg(sl->value())
                     .arg(int(sl->orientation()));
    } else if (auto* e = qobject_cast<const QLineEdit*>(w)) {
        parts << QStringLiteral("maxLength=%1 readOnly=%2").arg(e->maxLength()).arg(e->isReadOnly());
    } else if (auto* c = qobject_cast<const QComboBox*>(w)) {
        QStringList items;
        for (int i = 0; i < c->count() && i < 40; ++i)
            items << c->itemText(i);
        if (!qobject_cast<const QFontComboBox*>(w))
            parts << QStringLiteral("items=") + items.join(QLatin1Char('|'));
    } else if (auto* st = qobject_cast<const QStackedWidget*>(w)) {
        QStringList pages;
        for (int i = 0; i < st->count(); ++i)
            pages << st->widget(i)->objectName();
        parts << QStringLiteral("pages=") + pages.join(QLatin1Char('|'))
              << QStringLiteral("current=%1").arg(st->currentIndex());
    }
    parts << QStringLiteral("enabled=%1").arg(w->isEnabled())
          << QStringLiteral("min=") + Size(w->minimumSize())
          << QStringLiteral("max=") + Size(w->maximumSize());
    if (!w->styleSheet().isEmpty())
        parts << QStringLiteral("style=") + w->styleSheet();
    return parts.join(QLatin1Char(' '));
}

}  // namespace OutlineDetail

// The outline of form (widgets whose object names start with "qt_" are the
// toolkit's own and left out).
inline QStringList FormOutline(QWidget* form) {
    using namespace OutlineDetail;
    QStringList lines;
    for (QWidget* w : form->findChildren<QWidget*>()) {
        if (!w->objectName().isEmpty() && !w->objectName().startsWith(QLatin1String("qt_")))
            lines << Line(w, form);
    }
    lines.sort();
    QStringList tab;
    for (QWidget* w = form->nextInFocusChain(); w && w != form; w = w->nextInFocusChain()) {
        if (w->focusPolicy() & Qt::TabFocus && !w->objectName().isEmpty() &&
            !w->objectName().startsWith(QLatin1String("qt_")))
            tab << w->objectName();
    }
    lines << QStringLiteral("tab order: ") + tab.join(QLatin1Char(' '));
    return lines;
}

// The outline recorded in path, one line each.
inline QStringList RecordedOutline(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text))
        return {};
    QTextStream in(&file);
    in.setCodec("UTF-8");
    return in.readAll().split(QLatin1Char('\n'), Qt::SkipEmptyParts);
}

// Lines of want missing from got, then lines of got that want lacks, each
// marked "- " or "+ ".
inline QStringList OutlineDifferences(const QStringList& want, const QStringList& got) {
    QStringList out;
    for (const QString& line : want)
        if (!got.contains(line))
            out << QStringLiteral("- ") + line;
    for (const QString& line : got)
        if (!want.contains(line))
            out << QStringLiteral("+ ") + line;
    return out;
}

// What form lost or moved against the outline recorded in path (lines
// "- "), empty when nothing; widgets the form names anew are left alone.
// With VL_RECORD_OUTLINE set the outline is recorded there instead.
inline QStringList OutlineLosses(QWidget* form, const QString& path) {
    const QStringList got = FormOutline(form);
    if (!qEnvironmentVariableIsEmpty("VL_RECORD_OUTLINE")) {
        QFile file(path);
        if (file.open(QIODevice::WriteOnly | QIODevice::Truncate | QIODevice::Text)) {
            QTextStream out(&file);
            out.setCodec("UTF-8");
            for (const QString& line : got)
                out << line << '\n';
        }
        return {};
    }
    const QStringList want = RecordedOutline(path);
    if (want.isEmpty())
        return {QStringLiteral("no outline recorded in ") + path};
    QStringList lost;
    for (const QString& line : OutlineDifferences(want, got))
        if (line.startsWith(QLatin1Char('-')))
            lost << line;
    return lost;
}

}  // namespace VlTest
