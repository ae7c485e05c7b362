// Child of tst_savetorture: saves an area's document over and over,
// switching between two texts, and reports each finished save on stdout.
// Its first two saves are kept beside the file as the two expected texts.
#include <QApplication>
#include <QFile>
#include <QTextCursor>
#include <QTextStream>

#include "textedit.h"
#include "vediter.h"
#include "vnode.h"

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    if (argc != 2)
        return 2;
    const QString target = QString::fromLocal8Bit(argv[1]);
    Vl::VNode node(Vl::VLevel(3), 2);
    node.SetAttribute(QStringLiteral("FileName"), target, false);
    Vl::VNodeSubtitle::TextEdit edit;
    edit.SetNode(&node);

    // Large enough that a save takes a while, so kills land inside one.
    // The two texts differ in their first character only, so the loop
    // spends its time saving, not building documents.
    QString html;
    for (int i = 0; i < 4000; ++i)
        html += QStringLiteral("<p>line %1 of the area's text</p>").arg(i);
    edit.editor()->setHtml(html);
    QTextCursor first(edit.editor()->document());

    QTextStream out(stdout);
    for (int i = 0;; ++i) {
        if (i % 2)
            first.insertText(QStringLiteral("#"));
        else if (i > 0)
            first.deletePreviousChar();
        if (!edit.fileSave())
            return 1;
        if (i < 2) {
            if (!QFile::copy(target, target + (i ? ".b" : ".a")))
                return 1;
            if (i == 1)
                out << "ready" << Qt::endl;
            continue;
        }
        out << "saved " << i << Qt::endl;
    }
}
