// The screen-parameters and boot-logo dialogs against cards in the device
// table: sizes fitted to the model, the card's values taken over, and the
// logo file each card receives over its settings session.
#include "dialogtestutil.h"
#include "tcplinktestutil.h"
#include "vappconfig.h"
#include "vbootlogo.h"
#include "vbootlogofile.h"
#include "vdevicedirectory.h"
#include "vnode.h"
#include "vscreensetting.h"

#include <vl/wire/search.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QDir>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QScopeGuard>
#include <QPushButton>
#include <QSettings>
#include <QSignalSpy>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QTextEdit>
#include <QTest>
#include <QTimer>

#include <memory>

using namespace DialogTest;
using namespace LinkTest;

namespace {

// What a test wants a card to report about itself. AddCard() turns it into a search answer, so the
// dialogs learn of the card the way they would from the network.
struct Card {
    QString id;
    int width;
    int height;
    int type;  // 1 Z6, 2 J8, 3 G8, 0 Z8
    // Whether the card reports a boot logo already in place. The status column of VBootLogo starts
    // from it: "Already Set" when true, "Already Clear" when false.
    bool logo;
    // Empty for a card without a name; the dialogs then list it by its address.
    QString name;
};

// A card in the device table as its search answer describes it.
void AddCard(const Card& c, const QHostAddress& pc, const QHostAddress& address, quint16 port) {
    Vl::Wire::VAnswerIpAddress a;
    a.device.setID(c.id.toLatin1().constData());
    a.device.setVersionNO(MultiplexVersion, 0);
    a.device.setScreenSize(c.width, c.height);
    a.device.setDeviceType(c.type);
    a.device.setBootScreenFlag(c.logo ? 1 : 0);
    a.device.setDeviceName(c.name.toUtf8().constData());
    // A fixed value that screenLogoMap() expects back as device_light. Dialogs that took over no
    // card give -1 instead, so the two cases can't be mixed up.
    a.device.light = 7;
    const std::vector<uint8_t> bytes = a.Encode();
    // Handing the encoded bytes to the pool needs no socket and no waiting: a dialog made right
    // after this call already finds the card. A null address becomes an empty string here, which
    // is how logoRefusals() makes a card known only through the relay.
    VSearchPools::GetInstance()->RecvPacket(
        QByteArray(reinterpret_cast<const char*>(bytes.data()), int(bytes.size())), pc.toString(),
        address.toString(), QString::number(port));
}

// The settings store that the dialogs use too. instance() is called for its effect alone, so that
// s_setting is read only after the configuration object has been asked for.
QSettings* Store() {
    Vl::VAppConfig::instance();
    return Vl::VAppConfig::s_setting;
}

// The settings messages that carry a boot-logo file.
QByteArray LogoBlocks(const QByteArray& file) {
    // Each block is message 17 with a zero byte and up to 249 bytes of the file; mid() shortens
    // the last one. A 44-byte file gives one block with 45 bytes of payload, and the largest file,
    // 2097164 bytes, gives 8423 blocks, the last with 86 bytes of the file.
    QByteArray out;
    for (int at = 0; at < file.size(); at += 249)
        out += Wrapped(Msg(17, '\0' + file.mid(at, 249)));
    // A message 17 whose payload is the single byte 1 ends the file. An empty file would give this
    // message alone.
    return out + Wrapped(Msg(17, "\x01"));
}

}  // namespace

// Drives the real dialogs through their named child widgets. Cards come into the device table
// through AddCard(); where a dialog has to talk to one, Listen() puts a ScriptedCard at the same
// address, and the test reads what arrived there and sends the answers by hand. The settings
// store, the device table and the link settings are shared by the cases, so init() and cleanup()
// must bring them back to a known state.
class CardDialogsTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    // Qt Test runs init() and cleanup() around each data row as well, not just once for each test
    // function.
    void init();
    void cleanup();
    void screenSizeFitted_data();
    void screenSizeFitted();
    void screenHeightEdited();
    void screenModelSwitch();
    void screenTypedSize_data();
    void screenTypedSize();
    void screenFromCard();
    void screenWithoutCards();
    void screenExisting();
    void screenCannotCancel();
    void screenLogoMap();
    void logoToTwoCards();
    void logoRefusals_data();
    void logoRefusals();
    void logoCardFails_data();
    void logoCardFails();
    void logoClear();
    void logoTicks();

private:
    Vl::ScreenSettingInfo Accept(Vl::VScreenSetting* dialog);
    bool Listen(int cards);

    // Holds the application folder for the whole run, so settings and logo files stay out of the
    // user's own.
    QTemporaryDir app_;
    // The window the dialogs are centred over. It is a member and lives through all cases, so
    // cleanup() must not delete it.
    QWidget host_;
    VDeviceDirectory directory_;
    QHostAddress pc_;
    quint16 port_ = 0;
    // cards_[i] listens on Address(1 + i), so a test has to give its i-th AddCard() that same
    // address.
    std::vector<std::unique_ptr<ScriptedCard>> cards_;
    QImage picture_;
    QString picture_path_;
};

void CardDialogsTest::initTestCase() {
    // QSignalSpy keeps signal arguments as QVariant; without the registration Accept() could not
    // read the struct back from CreateScreen.
    qRegisterMetaType<Vl::ScreenSettingInfo>();
    QVERIFY(app_.isValid());
    // Has to be set before the first use of VAppConfig, which comes with Store() in the first
    // init().
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    host_.setGeometry(100, 100, 800, 600);
    pc_ = Address(0);
    // One port number serves the cards on all loopback addresses. It is looked for on Address(1)
    // only, and is used for the search and the session port alike.
    port_ = VlTest::freePort(Address(1));
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = port_;
    s.session_port = port_;
    // A small picture with a different colour in every pixel.
    picture_ = QImage(5, 3, QImage::Format_ARGB32);
    // The colours run up to 160 in red and 120 in green, and alpha is full. PNG keeps them
    // exactly, so a logo file made from picture_ in memory must equal the one a dialog makes from
    // the saved picture.
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture_.setPixel(x, y, qRgba(40 * x, 60 * y, 200, 255));
    picture_path_ = app_.filePath(QStringLiteral("logo.png"));
    QVERIFY(picture_.save(picture_path_));
}

// Forgets which logo went to which card. Otherwise a case that sends one would fill the path field
// of the dialogs in the cases after it.
void CardDialogsTest::init() { Store()->remove(QStringLiteral("boot_logo")); }

void CardDialogsTest::cleanup() {
    // Deleting one window may delete others that are its children. The guarded pointers turn null
    // then, and deleting null does nothing.
    QList<QPointer<QWidget>> windows;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w != &host_)
            windows << w;
    for (const QPointer<QWidget>& w : windows)
        delete w.data();
    // The links of those windows end before their cards close: a link that
    // meets a closed card logs from its thread, which must not outlast the case.
    LinkTest::FinishLinkWork();
    // The cards go after the links and before the device table is shut down. Later cases count
    // table rows, and screenWithoutCards() needs an empty table, so no card may be left over.
    cards_.clear();
    VSearchPools::Shutdown();
}

// Starts scripted cards on Address(1) onwards and stops at the first that cannot listen. Returns a
// bool for the caller to check, because QVERIFY returns without a value and can't be used in here.
bool CardDialogsTest::Listen(int cards) {
    for (int i = 0; i < cards; ++i) {
        cards_.emplace_back(new ScriptedCard(Address(1 + i), port_));
        if (!cards_.back()->listening())
            return false;
    }
    return true;
}

// Presses OK and returns what the dialog sent with CreateScreen. The signal comes during the
// click, so the spy must exist before it. Unless exactly one signal came, the result is a default
// ScreenSettingInfo, and the caller's comparison of model or size shows the failure.
Vl::ScreenSettingInfo CardDialogsTest::Accept(Vl::VScreenSetting* dialog) {
    QSignalSpy created(dialog, &Vl::VScreenSetting::CreateScreen);
    Find<QPushButton>(dialog, "OK")->click();
    if (created.count() != 1)
        return Vl::ScreenSettingInfo();
    return created.at(0).at(0).value<Vl::ScreenSettingInfo>();
}

void CardDialogsTest::screenSizeFitted_data() {
    QTest::addColumn<QString>("model");
    QTest::addColumn<QSize>("given");
    QTest::addColumn<QSize>("fitted");
    // A Z6 drives 49152 pixels: 49152 / 400 = 122.88, cut to 122. The height is lowered, the width
    // is kept.
    QTest::newRow("Z6: height by pixel range") << "Z6" << QSize(400, 128) << QSize(400, 122);
    QTest::newRow("Z8: both sides capped") << "Z8" << QSize(1000, 600) << QSize(896, 512);
    QTest::newRow("J8 fits as it is") << "J8" << QSize(800, 400) << QSize(800, 400);
    QTest::newRow("G8: odd sides made even") << "G8" << QSize(301, 99) << QSize(300, 98);
    // The spin boxes keep the range of the model shown before (Z8).
    QTest::newRow("unknown model: spin ranges and even only") << "X9" << QSize(2001, 5) << QSize(896, 8);
    QTest::newRow("unknown model, odd") << "X9" << QSize(333, 101) << QSize(332, 100);
}

void CardDialogsTest::screenSizeFitted() {
    QFETCH(QString, model);
    QFETCH(QSize, given);
    QFETCH(QSize, fitted);
    auto* dialog = new Vl::VScreenSetting(&directory_, &host_);
    Vl::ScreenSettingInfo info;
    info.model = model;
    info.width = given.width();
    info.height = given.height();
    // A field the dialog has no control for; it must come out as it went in.
    info.extra = QStringLiteral("kept");
    dialog->SetScreenInfo(info);
    const Vl::ScreenSettingInfo out = Accept(dialog);
    QCOMPARE(QSize(out.width, out.height), fitted);
    QCOMPARE(out.model, model);  // unchanged when no row matches
    QCOMPARE(out.extra, QStringLiteral("kept"));
    QCOMPARE(out.device_light, -1);
}

void CardDialogsTest::screenHeightEdited() {
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    // The box starts ticked, even without cards. This click unticks it, which makes the type and
    // size controls usable.
    Find<QCheckBox>(dialog, "UseDev")->click();
    auto* type = Find<QComboBox>(dialog, "DevType");
    auto* width = Find<QSpinBox>(dialog, "Width");
    auto* height = Find<QSpinBox>(dialog, "Height");
    QVERIFY(width->isEnabled());
    type->setCurrentIndex(type->findText(QStringLiteral("Z6")));
    width->setValue(640);
    height->setValue(128);
    // setValue() does not emit editingFinished, and the fitting hangs on that signal, so it is
    // sent by hand as if the user had left the box.
    emit height->editingFinished();
    QCOMPARE(height->value(), 76);  // 384 x 128 / 640
    width->setValue(639);
    // 639 x 76 is 48564 pixels, within the 49152 of a Z6, so there is no reason to change either
    // side. An odd width is allowed to stand while editing; screenSizeFitted() shows that the
    // accepted size is even.
    emit width->editingFinished();
    QCOMPARE(width->value(), 639);  // no rounding to even here
}

void CardDialogsTest::screenModelSwitch() {
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    Find<QCheckBox>(dialog, "UseDev")->click();
    auto* type = Find<QComboBox>(dialog, "DevType");
    QCOMPARE(type->currentText(), QStringLiteral("Z8"));
    Find<QSpinBox>(dialog, "Width")->setValue(896);
    Find<QSpinBox>(dialog, "Height")->setValue(512);
    type->setCurrentIndex(type->findText(QStringLiteral("Z6")));
    // The width is capped first, from 896 to the 640 of a Z6, and the height follows from it:
    // 49152 / 640 = 76.8, cut to 76. Capping the height to 128 first would have given 384 x 128.
    QCOMPARE(Find<QSpinBox>(dialog, "Width")->value(), 640);
    QCOMPARE(Find<QSpinBox>(dialog, "Height")->value(), 76);
    QVERIFY(Find<QTextEdit>(dialog, "Info")
                ->toPlainText()
                .startsWith(QLatin1String("Maximum of range: 384 * 128")));
    QVERIFY(!Find<QLabel>(dialog, "Pixmap")->pixmap()->isNull());
}

// A Z6 screen (640 x 64 unless a row says otherwise): a typed side the
// model cannot drive beside the other is refused with the limit that
// stops it, not lowered to it.
void CardDialogsTest::screenTypedSize_data() {
    QTest::addColumn<QSize>("start");
    QTest::addColumn<QString>("box");
    QTest::addColumn<QString>("typed");
    // The text of the expected box without its "Warning: " prefix. Empty means the number is taken
    // and Return accepts the dialog.
    QTest::addColumn<QString>("said");
    QTest::addColumn<QSize>("result");
    const QSize start(640, 64);
    // Used where the pixel range is the tighter limit: beside a width of 640 it allows a height of
    // 76, below the 128 of the model.
    const QString pixels_wide = " (a Z6 drives up to 49152 pixels in all; the width is 640).";
    const QString wide = " (a Z6 drives screens up to 640 pixels wide).";
    QTest::newRow("height in range") << start << "Height"
                                     << "76"
                                     << "" << QSize(640, 76);
    // It said "at most 640 x 128" while refusing 128.
    QTest::newRow("height past the pixel range")
        << start << "Height"
        << "128"
        << "Height: 128 is not allowed; enter a whole number from 8 to 76" + pixels_wide << QSize(640, 64);
    // The number typed must reach the check whole, although it is far outside the range of the
    // box; the message quotes it.
    QTest::newRow("height 4096") << start << "Height"
                                 << "4096"
                                 << "Height: 4096 is not allowed; enter a whole number from 8 to 76" +
                                        pixels_wide
                                 << QSize(640, 64);
    QTest::newRow("height below") << start << "Height"
                                  << "4"
                                  << "Height: 4 is not allowed; enter a whole number from 8 to 76" +
                                         pixels_wide
                                  << QSize(640, 64);
    // Beside a width of 320 the pixel range would allow 153, so the model's own 128 is the limit
    // that stops it and the one to be named.
    QTest::newRow("height past the model")
        << QSize(320, 64) << "Height"
        << "200"
        << "Height: 200 is not allowed; enter a whole number from 8 to 128 "
           "(a Z6 drives screens up to 128 pixels high)."
        << QSize(320, 64);
    // Beside a height of 64 the pixel range would allow 768, so here the model's width of 640 is
    // the tighter limit.
    QTest::newRow("width above the model")
        << start << "Width"
        << "700"
        << "Width: 700 is not allowed; enter a whole number from 8 to 640" + wide << QSize(640, 64);
    // The opposite case: 49152 / 128 = 384 lies below 640, so the message gives the pixel range as
    // the reason.
    QTest::newRow("width past the pixel range")
        << QSize(384, 128) << "Width"
        << "400"
        << "Width: 400 is not allowed; enter a whole number from 8 to 384 (a Z6 drives up to 49152 pixels in "
           "all; the height is 128)."
        << QSize(384, 128);
    QTest::newRow("width garbage") << start << "Width"
                                   << "w"
                                   << "Width: No number was given; enter a whole number from 8 to 640" + wide
                                   << QSize(640, 64);
}

void CardDialogsTest::screenTypedSize() {
    QFETCH(QSize, start);
    QFETCH(QString, box);
    QFETCH(QString, typed);
    QFETCH(QString, said);
    QFETCH(QSize, result);
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    Find<QCheckBox>(dialog, "UseDev")->click();
    auto* type = Find<QComboBox>(dialog, "DevType");
    type->setCurrentIndex(type->findText(QStringLiteral("Z6")));
    Find<QSpinBox>(dialog, "Width")->setValue(start.width());
    Find<QSpinBox>(dialog, "Height")->setValue(start.height());
    // Typed keys need a window that is shown and a box that has the focus.
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));

    // Return in the dialog is its OK, unless the box refused the number,
    // in the real box.
    QSignalSpy created(dialog.data(), &Vl::VScreenSetting::CreateScreen);
    // Must exist before the keys are sent, since the box appears while Return is being handled.
    BoxWatcher boxes;
    auto* spin = Find<QSpinBox>(dialog, qPrintable(box));
    spin->setFocus();
    spin->selectAll();
    // The old number is removed first, so that what the box holds is the typed text alone.
    QTest::keyClick(spin, Qt::Key_Backspace);
    QTest::keyClicks(spin, typed);
    QTest::keyClick(spin, Qt::Key_Return);
    QTRY_COMPARE(boxes.texts, said.isEmpty() ? QStringList() : QStringList{"Warning: " + said});
    QCOMPARE(created.count(), said.isEmpty() ? 1 : 0);
    // When the number was taken, Return has already accepted the dialog, and the result is in the
    // spy. When it was refused, the dialog is still open, and pressing OK now must give the size
    // from before the typing.
    const Vl::ScreenSettingInfo out =
        said.isEmpty() ? created.at(0).at(0).value<Vl::ScreenSettingInfo>() : Accept(dialog);
    QCOMPARE(QSize(out.width, out.height), result);
}

void CardDialogsTest::screenFromCard() {
    // The odd size 97 x 33 shows that a card's values are rounded down to even numbers as well:
    // the dialog takes them over as 96 x 32.
    AddCard({QStringLiteral("J8-0000000001"), 97, 33, 2, false, QStringLiteral("hall")}, pc_, Address(1),
            port_);
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), QStringLiteral("ID: J8-0000000001"));
    QCOMPARE(Find<QComboBox>(dialog, "ExistingDevice")->currentText(), QStringLiteral("hall"));
    QCOMPARE(Find<QComboBox>(dialog, "DevType")->currentText(), QStringLiteral("J8"));
    QVERIFY(!Find<QSpinBox>(dialog, "Width")->isEnabled());
    QCOMPARE(Find<QSpinBox>(dialog, "Width")->value(), 96);
    QCOMPARE(Find<QSpinBox>(dialog, "Height")->value(), 32);
    const Vl::ScreenSettingInfo out = Accept(dialog);
    QCOMPARE(out.model, QStringLiteral("J8"));
    QCOMPARE(QSize(out.width, out.height), QSize(96, 32));
    QCOMPARE(out.device_id, QStringLiteral("J8-0000000001"));
    QCOMPARE(out.device_name, QStringLiteral("hall"));
    QCOMPARE(out.boot_logo, QString());
    // Deletion may be put off until the event loop runs, hence the repeated check.
    QTRY_VERIFY(dialog.isNull());  // closed and deleted
}

void CardDialogsTest::screenWithoutCards() {
    auto* dialog = new Vl::VScreenSetting(&directory_, &host_);
    // The box stays ticked with nothing to choose, and the type stays locked. Accepting is still
    // possible and gives the default model Z8 without a card id.
    QVERIFY(Find<QCheckBox>(dialog, "UseDev")->isChecked());
    QVERIFY(!Find<QComboBox>(dialog, "DevType")->isEnabled());
    // The centre of host_ is (499, 399), from its geometry 100, 100, 800 x 600. The dialog is not
    // shown yet, so no window frame shifts its position.
    QCOMPARE(dialog->pos(), host_.geometry().center() - dialog->rect().center());
    const Vl::ScreenSettingInfo out = Accept(dialog);
    QCOMPARE(out.model, QStringLiteral("Z8"));
    QCOMPARE(out.device_light, -1);
    QCOMPARE(out.device_id, QString());
}

void CardDialogsTest::screenExisting() {
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    Vl::ScreenSettingInfo info;
    info.model = QStringLiteral("J8");
    info.width = 800;
    info.height = 400;
    // Compare screenSizeFitted(), which leaves this at its default. Whatever the dialog does with
    // it, the value must come back in the accepted info.
    info.flag = true;
    dialog->SetScreenInfo(info);
    dialog->show();
    QCOMPARE(Find<QComboBox>(dialog, "DevType")->currentText(), QStringLiteral("J8"));
    QVERIFY(Find<QComboBox>(dialog, "DevType")->isEnabled());
    QCOMPARE(Find<QSpinBox>(dialog, "Width")->value(), 800);
    QCOMPARE(Find<QSpinBox>(dialog, "Height")->value(), 400);
    QVERIFY(!Find<QCheckBox>(dialog, "BootLogo")->isChecked());
    // The path controls follow the boot logo box, which is off here because no logo path was
    // given.
    for (const char* name : {"BootLogoPath", "Choose", "Preview"})
        QVERIFY2(!Find<QWidget>(dialog, name)->isEnabled(), name);
    // isHidden() asks whether the widget itself was hidden, so the result does not depend on the
    // window being visible. The name in the message tells which widget of the loop failed.
    for (const char* name : {"ExistingDevice", "UseDev", "ID", "label_2"})
        QVERIFY2(Find<QWidget>(dialog, name)->isHidden(), name);
    QCOMPARE(Accept(dialog).flag, true);  // passed through
}

void CardDialogsTest::screenCannotCancel() {
    BoxWatcher boxes;
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    dialog->SetCanCancel(false);
    dialog->show();
    QVERIFY(QTest::qWaitForWindowExposed(dialog));
    // The three ways out, Escape, the Cancel button and closing the window, must each leave the
    // dialog open.
    QTest::keyClick(dialog, Qt::Key_Escape);
    Find<QPushButton>(dialog, "Cancel")->click();
    dialog->close();
    QVERIFY(dialog && dialog->isVisible());
    // Preview of a picture that does not load.
    Find<QCheckBox>(dialog, "UseDev")->click();
    Find<QLineEdit>(dialog, "BootLogoPath")->setText(app_.filePath(QStringLiteral("missing.png")));
    // Called by name through the meta-object, which works whatever the access of the slot. Both
    // objects live in one thread, so the call is direct and the box has come and gone when it
    // returns.
    QMetaObject::invokeMethod(dialog, "Preview");
    QCOMPARE(boxes.texts, QStringList{"Warning: File Open Failed!!!"});
    QSignalSpy created(dialog.data(), &Vl::VScreenSetting::CreateScreen);
    // Only leaving without a result is blocked; Return still accepts and closes the dialog.
    QTest::keyClick(dialog, Qt::Key_Return);
    QCOMPARE(created.count(), 1);
    QVERIFY(dialog && !dialog->isVisible());
    delete dialog;
}

void CardDialogsTest::screenLogoMap() {
    QVariantHash map;
    // The stored map goes from card id to picture path. "last_time" serves cards without an entry
    // of their own, so the first card gets one.png and the second last.png.
    map.insert(QStringLiteral("Z6-0000000001"), QStringLiteral("/p/one.png"));
    map.insert(QStringLiteral("last_time"), QStringLiteral("/p/last.png"));
    Store()->setValue(QStringLiteral("boot_logo"), map);
    AddCard({QStringLiteral("Z6-0000000001"), 64, 32, 1, false, QString()}, pc_, Address(1), port_);
    AddCard({QStringLiteral("Z6-0000000002"), 64, 32, 1, false, QString()}, pc_, Address(2), port_);
    QPointer<Vl::VScreenSetting> dialog = new Vl::VScreenSetting(&directory_, &host_);
    auto* list = Find<QComboBox>(dialog, "ExistingDevice");
    QCOMPARE(list->count(), 2);
    QCOMPARE(list->itemText(0), Address(1).toString());  // no name: the address
    QCOMPARE(Find<QLineEdit>(dialog, "BootLogoPath")->text(), QStringLiteral("/p/one.png"));
    QVERIFY(Find<QCheckBox>(dialog, "BootLogo")->isChecked());
    QVERIFY(Find<QWidget>(dialog, "Choose")->isEnabled());
    list->setCurrentIndex(1);
    QCOMPARE(Find<QLabel>(dialog, "ID")->text(), QStringLiteral("ID: Z6-0000000002"));
    QCOMPARE(Find<QLineEdit>(dialog, "BootLogoPath")->text(), QStringLiteral("/p/last.png"));
    // The path is handed on as text; the test never creates a file under /p.
    const Vl::ScreenSettingInfo out = Accept(dialog);
    QCOMPARE(out.boot_logo, QStringLiteral("/p/last.png"));
    QCOMPARE(out.device_id, QStringLiteral("Z6-0000000002"));
    QCOMPARE(out.device_light, 7);
    // Accepting this dialog must not change the map. Entries are written where a logo is really
    // sent, as logoToTwoCards() checks.
    QCOMPARE(Store()->value(QStringLiteral("boot_logo")).toHash(), map);
}

void CardDialogsTest::logoToTwoCards() {
    QVERIFY(Listen(2));
    const Card a{QStringLiteral("Z6-0000000001"), 4, 2, 1, false, QStringLiteral("left")};
    // A different size from the first card, so each must get a file scaled for its own screen, and
    // mixing up the two would show.
    const Card b{QStringLiteral("Z6-0000000002"), 6, 3, 1, true, QString()};
    AddCard(a, pc_, Address(1), port_);
    AddCard(b, pc_, Address(2), port_);
    Vl::VNode screen(Vl::VLevel(1), 0);
    QPointer<Vl::VBootLogo> dialog = new Vl::VBootLogo(&directory_, &screen, &host_);
    dialog->show();
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "tableView")->model());
    QTRY_COMPARE(model->rowCount(), 2);
    QCOMPARE(model->item(0, 1)->text(), QStringLiteral("left"));
    QCOMPARE(model->item(1, 1)->text(), Address(2).toString());
    QCOMPARE(model->item(1, 3)->text(), QStringLiteral("6"));
    QCOMPARE(model->item(1, 4)->text(), QStringLiteral("3"));
    // The status cell is a widget with several labels; the second one carries the text. It is
    // looked up anew on each call, so a replaced widget does no harm.
    auto status = [&](int row) {
        return Find<QTableView>(dialog, "tableView")
            ->indexWidget(model->index(row, 5))
            ->findChildren<QLabel*>()
            .at(1)
            ->text();
    };
    QCOMPARE(status(0), QStringLiteral("Boot Screen Already Clear"));
    QCOMPARE(status(1), QStringLiteral("Boot Screen Already Set"));

    Find<QLineEdit>(dialog, "BootLogoPath")->setText(picture_path_);
    Find<QPushButton>(dialog, "SelectAll")->click();
    auto* set = Find<QPushButton>(dialog, "Set");
    set->click();
    QVERIFY(!set->isEnabled());
    dialog->close();  // refused while answers are awaited
    QVERIFY(dialog && dialog->isVisible());

    const QByteArray file_a = Vl::BootLogoFile(picture_, 4, 2), file_b = Vl::BootLogoFile(picture_, 6, 3);
    // A header of 12 bytes and 4 bytes for each pixel: 12 + 4 x 4 x 2 = 44.
    QCOMPARE(file_a.size(), 12 + 4 * 4 * 2);
    QDir work(Vl::VAppConfig::WorkDir());
    // The dialog writes one file for each row, numbered from 0, and has finished writing when
    // click() returns, so they can be read at once.
    QFile disp0(work.filePath(QStringLiteral("disp0.bin"))),
        disp1(work.filePath(QStringLiteral("disp1.bin")));
    QVERIFY(disp0.open(QIODevice::ReadOnly) && disp1.open(QIODevice::ReadOnly));
    QCOMPARE(disp0.readAll(), file_a);
    QCOMPARE(disp1.readAll(), file_b);

    const QByteArray sent_a = LogoBlocks(file_a), sent_b = LogoBlocks(file_b);
    // The first 8 bytes that a card receives on a connection come before the logo blocks, so they
    // are waited for and then cut off.
    QVERIFY(cards_[0]->acceptLogIn() && cards_[0]->waitReceived(8 + sent_a.size()));
    QCOMPARE(cards_[0]->received().mid(8), sent_a);
    QVERIFY(cards_[1]->acceptLogIn() && cards_[1]->waitReceived(8 + sent_b.size()));
    QCOMPARE(cards_[1]->received().mid(8), sent_b);
    // The second card answers first. Set must stay disabled until the last answer is in, in
    // whatever order they come.
    QVERIFY(cards_[1]->send(Msg(17, U32(1))));
    QTRY_COMPARE(status(1), QStringLiteral("Boot Screen Already Set"));
    QTest::qWait(50);  // nothing else may come in between
    QVERIFY(!set->isEnabled());
    QVERIFY(cards_[0]->send(Msg(17, U32(1))));
    QTRY_VERIFY(set->isEnabled());
    QCOMPARE(status(0), QStringLiteral("Boot Screen Already Set"));
    // The screen node takes the path as well, so the next dialog for this screen can start with
    // it, as logoClear() shows.
    QCOMPARE(screen.GetAttribute(QStringLiteral("boot_logo")), picture_path_);

    dialog->close();
    QTRY_VERIFY(dialog.isNull());
    // Both cards get an entry under their id, and "last_time" gets the same path for cards not yet
    // in the map.
    const QVariantHash sent = Store()->value(QStringLiteral("boot_logo")).toHash();
    QCOMPARE(sent.value(a.id).toString(), picture_path_);
    QCOMPARE(sent.value(b.id).toString(), picture_path_);
    QCOMPARE(sent.value(QStringLiteral("last_time")).toString(), picture_path_);
}

void CardDialogsTest::logoRefusals_data() {
    QTest::addColumn<QSize>("screen");
    QTest::addColumn<QString>("picture");  // "" the test picture
    QTest::addColumn<bool>("block_file");
    // {path} and {disp} stand for names known only at run time; logoRefusals() fills them in.
    QTest::addColumn<QString>("warning");  // "" none: the file is sent
    // Size of disp0.bin where the file is sent. Rows with a warning put 0, which is not looked at.
    QTest::addColumn<int>("file_size");
    QTest::addColumn<bool>("relay");  // known only through the relay server
    QTest::newRow("picture does not load")
        << QSize(4, 2) << "nothing.png" << false << "Warning: Open {path}Failure!" << 0 << false;
    // One pixel wider than allowed; the last row shows that 1024 x 512 itself still goes, with
    // 2097164 bytes.
    QTest::newRow("screen above 1024 x 512")
        << QSize(1025, 512) << "" << false
        << "Warning: The screen of Z6-0000000001 is 1025 x 512, larger than a "
           "boot logo can be (1024 x 512)."
        << 0 << false;
    // The end of this text is the error string of QFile for opening a folder, so the row depends
    // on Qt's wording.
    QTest::newRow("file cannot be written")
        << QSize(4, 2) << "" << true << "Warning: Cannot write {disp}: Filename refers to a directory" << 0
        << false;
    QTest::newRow("no screen size: the header alone") << QSize(0, 0) << "" << false << "" << 12 << false;
    QTest::newRow("relay only: nothing asked")
        << QSize(4, 2) << "" << false
        << "Warning: Z6-0000000001: Reached only through the relay server: its boot logo cannot be set "
           "from here."
        << 0 << true;
    QTest::newRow("largest screen goes")
        << QSize(1024, 512) << "" << false << "" << 12 + 4 * 1024 * 512 << false;
}

void CardDialogsTest::logoRefusals() {
    QFETCH(QSize, screen);
    QFETCH(QString, picture);
    QFETCH(bool, block_file);
    QFETCH(QString, warning);
    QFETCH(int, file_size);
    QFETCH(bool, relay);
    QVERIFY(Listen(1));
    BoxWatcher boxes;
    AddCard({QStringLiteral("Z6-0000000001"), screen.width(), screen.height(), 1, false, QString()},
            relay ? QHostAddress() : pc_, relay ? QHostAddress() : Address(1), port_);
    const QString disp = QDir(Vl::VAppConfig::WorkDir()).filePath(QStringLiteral("disp0.bin"));
    // A file or folder left by an earlier row would spoil the size check or the write, so both
    // kinds are removed. Removing what is not there does no harm.
    QFile::remove(disp);
    QDir(disp).removeRecursively();
    if (block_file)
        QVERIFY(QDir().mkpath(disp));  // a folder where the file should go
    QPointer<Vl::VBootLogo> dialog = new Vl::VBootLogo(&directory_, nullptr, &host_);
    auto* model = Find<QTableView>(dialog, "tableView")->model();
    QTRY_COMPARE(model->rowCount(), 1);
    const QString path = picture.isEmpty() ? picture_path_ : app_.filePath(picture);
    Find<QLineEdit>(dialog, "BootLogoPath")->setText(path);
    Find<QPushButton>(dialog, "SelectAll")->click();
    Find<QPushButton>(dialog, "Set")->click();
    if (warning.isEmpty()) {
        QVERIFY(boxes.texts.isEmpty());
        QCOMPARE(QFileInfo(disp).size(), qint64(file_size));
        QVERIFY(cards_[0]->acceptLogIn());
        // The card has taken the connection but sends no answer to the logo, so the dialog must go
        // on waiting. cleanup() deletes it in that state.
        QVERIFY(!Find<QPushButton>(dialog, "Set")->isEnabled());
    } else {
        warning.replace(QLatin1String("{path}"), path)
            .replace(QLatin1String("{disp}"), QDir::toNativeSeparators(disp));
        // Compared without waiting: the box is shown and closed within the click.
        QCOMPARE(boxes.texts, QStringList{warning});
        // Nothing awaited: Set and closing work again, no card was asked.
        QVERIFY(Find<QPushButton>(dialog, "Set")->isEnabled());
        // Runs the event loop for a moment, so that a connection made by mistake would have time
        // to arrive and be counted.
        QTest::qWait(100);
        QCOMPARE(cards_[0]->connections(), 0);
        if (relay) {
            // Clear asks no card it cannot reach either, and says so.
            boxes.texts.clear();
            Find<QPushButton>(dialog, "Clear")->click();
            QCOMPARE(boxes.texts, QStringList{warning});
            QTest::qWait(100);
            QCOMPARE(cards_[0]->connections(), 0);
        }
        dialog->close();
        QTRY_VERIFY(dialog.isNull());
    }
    // The folder would also stop later cases from writing their own disp0.bin.
    if (block_file)
        QDir(disp).removeRecursively();
}

// The failure box names the card and why it failed.
void CardDialogsTest::logoCardFails_data() {
    QTest::addColumn<QString>("card");  // what the card does
    QTest::addColumn<QString>("why");
    QTest::newRow("refuses the logo") << "refuses"
                                      << "The card answered that it could not do it.";
    // The 0.5 s in the text comes from the timeout_ms of 500 set in logoCardFails(); change the
    // two together.
    QTest::newRow("takes the connection and never answers") << "silent"
                                                            << "No answer from the card within 0.5 s.";
    QTest::newRow("control server not running")
        << "absent"
        << "The card refused the connection: its control server is not running.";
}

void CardDialogsTest::logoCardFails() {
    QFETCH(QString, card);
    QFETCH(QString, why);
    VLinkSettings& settings = VLinkSettings::Get();
    const int wait = settings.timeout_ms;
    settings.timeout_ms = 500;
    // The link settings are shared by all cases. The guard puts the old time back even when a
    // failed check leaves the function early.
    const auto restore = qScopeGuard([&] { settings.timeout_ms = wait; });
    // Without a listener the loopback address refuses the connection, which is the "absent" case.
    // For "silent" the card listens, but the test sends nothing.
    if (card != "absent")
        QVERIFY(Listen(1));
    BoxWatcher boxes;
    AddCard({QStringLiteral("Z6-0000000001"), 4, 2, 1, false, QString()}, pc_, Address(1), port_);
    QPointer<Vl::VBootLogo> dialog = new Vl::VBootLogo(&directory_, nullptr, &host_);
    QTRY_COMPARE(Find<QTableView>(dialog, "tableView")->model()->rowCount(), 1);
    Find<QLineEdit>(dialog, "BootLogoPath")->setText(picture_path_);
    Find<QPushButton>(dialog, "SelectAll")->click();
    Find<QPushButton>(dialog, "Set")->click();
    if (card == "refuses") {
        // The refusal is sent only after the whole logo has arrived, so it is an answer to the
        // finished transfer and not to a part of it.
        QVERIFY(cards_[0]->acceptLogIn() &&
                cards_[0]->waitReceived(8 + LogoBlocks(Vl::BootLogoFile(picture_, 4, 2)).size()));
        QVERIFY(cards_[0]->send(Msg(17, U32(0))));
    }
    QTRY_COMPARE_WITH_TIMEOUT(
        boxes.texts, QStringList{"Warning: Send Boot Screen Failure! ID: Z6-0000000001\n" + why}, 10000);
    // A failed card counts as answered; otherwise Set would stay disabled for good after the first
    // failure.
    QVERIFY(Find<QPushButton>(dialog, "Set")->isEnabled());
}

void CardDialogsTest::logoClear() {
    QVERIFY(Listen(1));
    BoxWatcher boxes;
    AddCard({QStringLiteral("Z6-0000000001"), 4, 2, 1, true, QString()}, pc_, Address(1), port_);
    Vl::VNode screen(Vl::VLevel(1), 0);
    screen.SetAttribute(QStringLiteral("boot_logo"), picture_path_, false);
    QPointer<Vl::VBootLogo> dialog = new Vl::VBootLogo(&directory_, &screen, &host_);
    // With a screen node given, the path field starts from its attribute and not from the stored
    // map.
    QCOMPARE(Find<QLineEdit>(dialog, "BootLogoPath")->text(), picture_path_);
    auto* table = Find<QTableView>(dialog, "tableView");
    QTRY_COMPARE(table->model()->rowCount(), 1);
    Find<QPushButton>(dialog, "SelectAll")->click();
    Find<QPushButton>(dialog, "Clear")->click();
    // The attribute is emptied at the click, before the card has answered, and Set stays enabled,
    // unlike during a transfer.
    QCOMPARE(screen.GetAttribute(QStringLiteral("boot_logo")), QString());
    QVERIFY(Find<QPushButton>(dialog, "Set")->isEnabled());
    QVERIFY(cards_[0]->acceptLogIn() && cards_[0]->waitReceived(8 + Wrapped(Msg(18)).size()));
    QCOMPARE(cards_[0]->received().mid(8), Wrapped(Msg(18)));
    QVERIFY(cards_[0]->send(Msg(18)));
    auto* status = table->indexWidget(table->model()->index(0, 5))->findChildren<QLabel*>().at(1);
    QTRY_COMPARE(status->text(), QStringLiteral("Boot Screen Already Clear"));

    // Again: the same link and connection, and a refusal this time.
    Find<QPushButton>(dialog, "Clear")->click();
    // The first 8 bytes are counted once and the clear message twice: a second log-in would add to
    // the total, and a second connection would show in the count below.
    QVERIFY(cards_[0]->waitReceived(8 + 2 * Wrapped(Msg(18)).size()));
    QCOMPARE(cards_[0]->connections(), 1);
    // This carries message number 17, which belongs to setting a logo, while a clear is answered
    // with 18. The dialog therefore reports an answer it did not understand.
    QVERIFY(cards_[0]->send(Msg(17, U32(0))));
    QTRY_COMPARE(boxes.texts, QStringList{"Warning: Clear Boot Screen Failure! ID: Z6-0000000001\n"
                                          "The card's answer was not understood."});
}

void CardDialogsTest::logoTicks() {
    for (int i = 0; i < 8; ++i)  // more cards than columns
        AddCard({QStringLiteral("Z6-000000000%1").arg(i), 8, 8, 1, false, QString()}, pc_, Address(1 + i),
                port_);
    QPointer<Vl::VBootLogo> dialog = new Vl::VBootLogo(&directory_, nullptr, &host_);
    dialog->show();
    auto* table = Find<QTableView>(dialog, "tableView");
    QTRY_COMPARE(table->model()->rowCount(), 8);
    // Fetches the box from the table on each call, since Refresh may put new widgets into the
    // cells.
    auto tick = [&](int row) {
        return qobject_cast<QCheckBox*>(table->indexWidget(table->model()->index(row, 0)));
    };
    for (int i = 0; i < 8; ++i) {
        QVERIFY(tick(i) && !tick(i)->isChecked());
        QCOMPARE(table->model()->index(i, 2).data().toString(), QStringLiteral("Z6-000000000%1").arg(i));
    }
    // Column 4 holds the height: a click on another cell of the row must tick its box too.
    QMetaObject::invokeMethod(dialog, "Clicked", Q_ARG(QModelIndex, table->model()->index(3, 4)));
    QVERIFY(tick(3)->isChecked());
    // If the box and the table both reacted to the click, it would be toggled twice and stay
    // ticked.
    tick(3)->click();  // the box itself toggles once
    QVERIFY(!tick(3)->isChecked());
    // One ticked row among eight: inverting must clear this one and tick the other seven.
    tick(5)->setChecked(true);
    Find<QPushButton>(dialog, "InvertSelection")->click();
    for (int i = 0; i < 8; ++i)
        QCOMPARE(tick(i)->isChecked(), i != 5);
    Find<QPushButton>(dialog, "SelectAll")->click();
    for (int i = 0; i < 8; ++i)
        QVERIFY(tick(i)->isChecked());
    // The table is filled again with the same cards, and the ticks are dropped.
    Find<QPushButton>(dialog, "Refresh")->click();
    QCOMPARE(table->model()->rowCount(), 8);
    QVERIFY(!tick(0)->isChecked());
}

// The macro creates the QApplication before the test object, which host_ needs, being a QWidget
// member.
QTEST_MAIN(CardDialogsTest)
#include "tst_carddialogs.moc"
