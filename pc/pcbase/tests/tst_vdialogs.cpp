// Where a refusal box stands: beside the field it refuses, on the screen,
// modal to the field's window.
#include <QApplication>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScreen>
#include <QtTest>

#include "vdialogs.h"

class TestVDialogs : public QObject {
    Q_OBJECT

private slots:
    void noticeBesideField_data();
    void noticeBesideField();
};

// The field's place in a window that covers the whole screen, and the side
// of it where the box must stand.
void TestVDialogs::noticeBesideField_data() {
    QTest::addColumn<QRect>("field");  // in screen fractions of 1000
    QTest::addColumn<QString>("side");
    QTest::newRow("mid-screen: on its right") << QRect(300, 480, 60, 30) << "right";
    QTest::newRow("at the right edge: on its left") << QRect(900, 480, 90, 30) << "left";
    QTest::newRow("across the screen: below") << QRect(0, 480, 1000, 30) << "below";
    QTest::newRow("across the foot: above") << QRect(0, 950, 1000, 40) << "above";
}

// Opens a window over the usable screen, raises a notice at a field in it and works out from the
// two rectangles on which side the box stands.
void TestVDialogs::noticeBesideField() {
    QFETCH(QRect, field);
    QFETCH(QString, side);
    const QRect screen = QGuiApplication::primaryScreen()->availableGeometry();
    // Multiplies before dividing, as these are whole numbers: 300 on a screen 1920 wide gives
    // 576000 / 1000 = 576, where 300 / 1000 first would give 0.
    auto scaled = [&screen](int x, int total) { return x * total / 1000; };
    QWidget window;
    window.setGeometry(screen);
    auto* edit = new QLineEdit(&window);
    edit->setGeometry(scaled(field.x(), screen.width()), scaled(field.y(), screen.height()),
                      scaled(field.width(), screen.width()), scaled(field.height(), screen.height()));
    window.show();
    // The window must be on screen before the field's global position is used to place and judge
    // the box.
    QVERIFY(QTest::qWaitForWindowExposed(&window));

    Vl::VDialogs::Notice(edit, QMessageBox::Warning, QStringLiteral("Warning"),
                         QStringLiteral("Port: 70000 is not allowed; enter a whole number from 1 to 65535."));
    // Notice returns while the box is still open, so the box is found as the active modal widget.
    // The QPointer turns null when the box is destroyed, which the last check waits for.
    QPointer<QMessageBox> box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget());
    QVERIFY(box);
    QVERIFY(QTest::qWaitForWindowExposed(box));
    QCOMPARE(box->windowModality(), Qt::WindowModal);
    QCOMPARE(box->parentWidget(), &window);
    const QRect at = box->frameGeometry();
    // mapToGlobal puts the field into the same screen coordinates as the box's frame.
    const QRect spot(edit->mapToGlobal(QPoint(0, 0)), edit->size());
    const QString where = QStringLiteral("box %1,%2 %3x%4, field %5,%6 %7x%8")
                              .arg(at.x())
                              .arg(at.y())
                              .arg(at.width())
                              .arg(at.height())
                              .arg(spot.x())
                              .arg(spot.y())
                              .arg(spot.width())
                              .arg(spot.height());
    QVERIFY2(screen.contains(at), qPrintable(where));
    QVERIFY2(!at.intersects(spot), qPrintable(where));
    // The two rectangles do not meet, so when the first three tests fail the box is above. For a
    // field across the whole screen neither left nor right can hold.
    const QString seen = at.left() > spot.right()   ? QStringLiteral("right")
                         : at.right() < spot.left() ? QStringLiteral("left")
                         : at.top() > spot.bottom() ? QStringLiteral("below")
                                                    : QStringLiteral("above");
    QCOMPARE(seen, side);

    // Closed by its key, it goes.
    QTest::keyClick(box, Qt::Key_Return);
    // Waits, since the box may not be destroyed until the event loop runs again.
    QTRY_VERIFY(box.isNull());
}

QTEST_MAIN(TestVDialogs)
#include "tst_vdialogs.moc"
