// Text area editors read their documents beside the window: what a test
// looks at in an editor is there once no editor says it is loading.
#pragma once

#include <QTextEdit>
#include <QWidget>
#include <QtTest>

namespace VlTest {

// Waits until no editor below window is still reading its document, shown
// or not (a window a test never shows shows none); false when one still is
// after ms.
inline bool DocumentsIn(QWidget* window, int ms = 60000) {
    return QTest::qWaitFor(
        [window] {
            for (QTextEdit* edit : window->findChildren<QTextEdit*>())
                if (edit->placeholderText().startsWith(QLatin1String("Loading")))
                    return false;
            return true;
        },
        ms);
}

}  // namespace VlTest
