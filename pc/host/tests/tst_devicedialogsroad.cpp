// The editor's card dialogs against real control servers on temporary card
// roots, each on a loopback address of its own: the boot logo sent to two
// cards and cleared, the relay server set and read back, a new screen made
// from a card's model and size. The device table holds what the cards
// answer to a search.
#include "mainwindow.h"
#include "menudialog.h"
#include "serversetting.h"
#include "tcplinktestutil.h"
#include "vbootlogo.h"
#include "vbootlogofile.h"
#include "vdevicedirectory.h"
#include "vltestsupport.h"
#include "vnode.h"
#include "vscreensetting.h"

#include <vl/wire/search.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

using LinkTest::Address;

class DeviceDialogsRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanup();
    void cleanupTestCase();
    void bootLogoOnTwoCards();
    void relayServerRoundTrip();
    void newScreenFromCard();

private:
    void Hear() {
        for (auto& card : cards_)
            QVERIFY(card->Hear(pc_));
    }

    QTemporaryDir app_;
    QHostAddress pc_;
    quint16 udp_ = 0;
    std::vector<std::unique_ptr<LinkTest::LoopbackCard>> cards_;
};

void DeviceDialogsRoadTest::initTestCase() {
    QVERIFY(app_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    pc_ = Address(0);
    const quint16 tcp = VlTest::freePort(Address(1));
    udp_ = VlTest::freePort(Address(1));
    qputenv("VL_UDP_PORT", QByteArray::number(udp_));  // the relay dialog asks there
    cards_.emplace_back(
        new LinkTest::LoopbackCard("Z6-0000000001", QSize(64, 32), Address(1), pc_, tcp, udp_));
    cards_.emplace_back(
        new LinkTest::LoopbackCard("J8-0000000002", QSize(97, 33), Address(2), pc_, tcp, udp_));
    for (auto& card : cards_)
        QVERIFY(card->start());
    VLinkSettings& s = VLinkSettings::Get();
    s.card_port = udp_;
    s.session_port = tcp;
    Hear();
}

void DeviceDialogsRoadTest::cleanup() { LinkTest::CloseDialogsAndLinks(); }

void DeviceDialogsRoadTest::cleanupTestCase() {
    cards_.clear();
    VSearchPools::Shutdown();
}

// Each card gets the picture scaled to its own screen; the flags follow the
// cards' answers once the table is searched again.
void DeviceDialogsRoadTest::bootLogoOnTwoCards() {
    QImage picture(5, 3, QImage::Format_ARGB32);
    for (int y = 0; y < 3; ++y)
        for (int x = 0; x < 5; ++x)
            picture.setPixel(x, y, qRgba(50 * x, 80 * y, 160, 255));
    const QString picture_path = app_.filePath("logo.png");
    QVERIFY(picture.save(picture_path));

    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    Vl::VNode* screen = plugins.Find(Vl::EN_Screen, 0)->Create();
    window.AddScreen(screen);
    QPointer<Vl::VBootLogo> dialog = OpenDialog<Vl::VBootLogo>(&window, "boot_logo_action");
    QVERIFY(dialog);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "tableView")->model());
    QTRY_COMPARE(model->rowCount(), 2);
    auto flags = [&] {
        QStringList out;
        for (int row = 0; row < model->rowCount(); ++row)
            out << Find<QTableView>(dialog, "tableView")
                       ->indexWidget(model->index(row, 5))
                       ->findChildren<QLabel*>()
                       .at(1)
                       ->text();
        return out;
    };
    const QStringList clear{"Boot Screen Already Clear", "Boot Screen Already Clear"};
    const QStringList set{"Boot Screen Already Set", "Boot Screen Already Set"};
    QCOMPARE(flags(), clear);

    Find<QLineEdit>(dialog, "BootLogoPath")->setText(picture_path);
    Find<QPushButton>(dialog, "SelectAll")->click();
    auto* set_button = Find<QPushButton>(dialog, "Set");
    set_button->click();
    QTRY_VERIFY_WITH_TIMEOUT(set_button->isEnabled(), 15000);
    QCOMPARE(flags(), set);
    QCOMPARE(cards_[0]->file("/boot/disp.bin"), Vl::BootLogoFile(picture, 64, 32));
    QCOMPARE(cards_[1]->file("/boot/disp.bin"), Vl::BootLogoFile(picture, 97, 33));
    QCOMPARE(screen->GetAttribute("boot_logo"), picture_path);  // the editor's current screen

    // Refresh rebuilds the rows from the table: the flags are the cards' own.
    Hear();
    Find<QPushButton>(dialog, "Refresh")->click();
    QCOMPARE(flags(), set);

    Find<QPushButton>(dialog, "SelectAll")->click();
    Find<QPushButton>(dialog, "Clear")->click();
    QTRY_COMPARE_WITH_TIMEOUT(flags(), clear, 15000);
    for (auto& card : cards_)
        QVERIFY(!QFile::exists(card->root.cardPath("/boot/disp.bin")));
    QCOMPARE(screen->GetAttribute("boot_logo"), QString());
    Hear();
    Find<QPushButton>(dialog, "Refresh")->click();
    QCOMPARE(flags(), clear);
}

// The relay server typed once, filled into every row, sent; a new dialog
// reads back what each card keeps. The server stays on loopback: the card
// tries to log in there at once.
void DeviceDialogsRoadTest::relayServerRoundTrip() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    VMainWindow window(&plugins, &directory);
    QPointer<ServerSetting> dialog = OpenDialog<ServerSetting>(&window, "remote_server_action");
    QVERIFY(dialog);
    auto* model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    QCOMPARE(model->rowCount(), 2);
    const QString relay = Address(9).toString();
    Find<QLineEdit>(dialog, "Username")->setText("lobby");
    Find<QLineEdit>(dialog, "ServerIP")->setText(relay);
    Find<QSpinBox>(dialog, "Serverport")->setValue(40123);
    Find<QPushButton>(dialog, "UseSame")->click();
    for (int row = 0; row < 2; ++row)
        QCOMPARE(model->item(row, 3)->text(), relay);
    Find<QPushButton>(dialog, "Send")->click();
    for (auto& card : cards_)
        QVERIFY(card->server.waitForOutput("SET_REMOTE_ADDR"));
    dialog->close();
    delete dialog.data();

    dialog = OpenDialog<ServerSetting>(&window, "remote_server_action");
    QVERIFY(dialog);
    model = qobject_cast<QStandardItemModel*>(Find<QTableView>(dialog, "DevTab")->model());
    QCOMPARE(model->rowCount(), 2);
    for (int row = 0; row < 2; ++row) {
        QTRY_COMPARE_WITH_TIMEOUT(model->item(row, 2)->text(), QStringLiteral("lobby"), 5000);
        QCOMPARE(model->item(row, 3)->text(), relay);
        // Above 32767: the card's 16 bits come back as the port typed.
        QCOMPARE(model->item(row, 4)->data(Qt::EditRole).toInt(), 40123);
    }
}

// The J8 card's 97 x 33 comes in fitted to the model: even sides.
void DeviceDialogsRoadTest::newScreenFromCard() {
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    QAction* action = nullptr;
    for (QAction* a : window.findChildren<QAction*>())
        if (a->text() == QStringLiteral("&New Screen..."))
            action = a;
    QVERIFY(action);
    action->trigger();
    QPointer<Vl::VScreenSetting> dialog;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<Vl::VScreenSetting*>(w))
            dialog = d;
    QVERIFY(dialog);
    auto* cards = Find<QComboBox>(dialog, "ExistingDevice");
    QCOMPARE(cards->count(), 2);
    cards->setCurrentIndex(1);
    QCOMPARE(Find<QComboBox>(dialog, "DevType")->currentText(), QStringLiteral("J8"));
    Find<QPushButton>(dialog, "OK")->click();
    QCOMPARE(window.screens().size(), 1);
    Vl::VNode* screen = window.screens().first();
    QCOMPARE(screen->GetAttribute("DeviceModel"), QStringLiteral("J8"));
    QCOMPARE(screen->GetAttributeToInt("width"), 96);
    QCOMPARE(screen->GetAttributeToInt("height"), 32);
}

QTEST_MAIN(DeviceDialogsRoadTest)
#include "tst_devicedialogsroad.moc"
