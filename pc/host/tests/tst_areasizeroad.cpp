// A spreadsheet area made at its first size (32 x 32) and then resized in
// its panel to 96 x 64: the preview makes pages of the new size, the send
// carries them, and the simulated card (control server and player) shows
// them as they are, not stretched from the first size.
//
// VL_SHOT_DIR=DIR keeps the editor window and the composed sign as PNGs.
#include "cardscreen.h"
#include "canvasview.h"
#include "cardroad.h"
#include "mainwindow.h"
#include "pluginregistry.h"
#include "sampleareas.h"
#include "sendprep.h"
#include "serverkit.h"
#include "vappconfig.h"
#include "vdevicedirectory.h"
#include "vdialogs.h"
#include "vicom.h"
#include "vlinksettings.h"
#include "vlist.h"
#include "vnode.h"
#include "vofficeconverter.h"
#include "vsearchpools.h"
#include "vxmldataaccess.h"
#include "windowfixture.h"

#include <QDir>
#include <QLabel>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardPaths>
#include <QTemporaryDir>
#include <QtTest>

#include <memory>

namespace {

const QString kId = QString::fromLatin1(kCardId);
// The player's window, and with it the sign, starts at (128, 0) of its
// display.
const QPoint kWindowOrigin(128, 0);
const QSize kScreen(192, 64);

QList<QSize> PageSizes(Vl::VNode* area) {
    QList<QSize> sizes;
    if (Vl::VList* list = area->GetList("FileList"))
        for (const auto* item : *list->items())
            sizes << QImage(Vl::VAppConfig::ExcelImageDir() + item->value("FileName")).size();
    return sizes;
}

}  // namespace

class AreaSizeRoadTest : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void resizedSheetReachesTheSignUnstretched();

private:
    void Shot(const QString& name, const QImage& image);
    QImage Sign() const {
        return Vl::Card::ComposeScreen(kit_->root().path(), QRect(kWindowOrigin, kScreen));
    }

    QTemporaryDir app_, work_;
    std::unique_ptr<ServerKit> kit_;
    VlTest::Child ticks_, dravo_;
};

void AreaSizeRoadTest::initTestCase() {
    if (Vl::VOfficeConverter().Resolved().isEmpty() || QStandardPaths::findExecutable("pdftoppm").isEmpty())
        QSKIP("LibreOffice Calc (libreoffice-calc-nogui) or pdftoppm (poppler-utils) is not installed");
    QVERIFY(app_.isValid() && work_.isValid());
    qputenv("VL_APP_DIR", app_.path().toLocal8Bit());
    qputenv("VL_SETTINGS_FILE", app_.filePath("settings.ini").toLocal8Bit());
    kit_.reset(new ServerKit);
    QVERIFY(CardRoad::StartPlaying(kit_.get(), &ticks_, &dravo_));

    // The PC hears the card's own search answer.
    CardRoad::HearCard(kit_.get());
}

void AreaSizeRoadTest::cleanupTestCase() {
    dravo_.stop();
    ticks_.stop();
    kit_.reset();
    VSearchPools::Shutdown();
}

void AreaSizeRoadTest::Shot(const QString& name, const QImage& image) {
    const QString dir = qEnvironmentVariable("VL_SHOT_DIR");
    if (!dir.isEmpty() && QDir().mkpath(dir))
        image.save(dir + "/" + name + ".png");
}

void AreaSizeRoadTest::resizedSheetReachesTheSignUnstretched() {
    const QString sheet = work_.filePath("rows.fods");
    {
        QFile file(sheet);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Two rows a page at 64 high, one at 32.
        file.write(VlTest::ColouredRowsSheet());
    }
    Vl::VDialogs::SetHandler([sheet](const Vl::VDialogs::Request& request) {
        Vl::VDialogs::Answer answer;
        if (request.kind == Vl::VDialogs::Request::kOpenFile)
            answer.path = sheet;
        else
            qWarning("%s: %s", qUtf8Printable(request.title), qUtf8Printable(request.text));
        return answer;
    });

    // A new area (32 x 32) and its sheet, picked in the panel: pages of
    // the first size.
    VDeviceDirectory directory;
    VPluginRegistry plugins(&directory);
    plugins.Load(qEnvironmentVariable("VL_PC_PLUGIN_DIR"));
    VMainWindow window(&plugins, &directory);
    window.resize(900, 600);
    window.show();
    Vl::VNode* screen =
        WindowTest::AddScreenWithProgram(&plugins, &window, kScreen.width(), kScreen.height());
    screen->SetAttribute("DeviceModel", kId.left(2));
    window.AddArea(plugins.Find(3, 8));
    Vl::VNode* area = screen->children().first()->children().first();
    // The first page stays whole on the sign: no effect, a long hold.
    area->SetAttribute("DisplayEffects", 1);
    area->SetAttribute("ClearSreenEffects", 41);
    area->SetAttribute("RemainInterval", 6000);
    QWidget* panel = window.findChild<QWidget*>("panel_dock");
    panel->findChild<QPushButton*>("pushButton_addFile")->click();
    QTRY_VERIFY_WITH_TIMEOUT(!PageSizes(area).isEmpty(), 120000);
    QCOMPARE(PageSizes(area).first(), QSize(32, 32));

    // Resized in the panel as a user types the numbers.
    for (const QPair<QString, int>& edit :
         {qMakePair(QString("spinBox_w"), 96), qMakePair(QString("spinBox_h"), 64)}) {
        auto* spin = panel->findChild<QSpinBox*>(edit.first);
        spin->setValue(edit.second);
        emit spin->editingFinished();
    }
    QCOMPARE(area->GetAttributeToInt("width"), 96);
    QTRY_COMPARE_WITH_TIMEOUT(PageSizes(area), (QList<QSize>{{96, 64}, {96, 64}}), 120000);
    auto* preview = qobject_cast<QLabel*>(window.canvas()->PreviewOf(area));
    QVERIFY(preview);
    QCOMPARE(preview->size(), QSize(96, 64));
    QTRY_COMPARE(preview->pixmap(Qt::ReturnByValue).size(), QSize(96, 64));
    Shot("editor-sheet-resized", window.grab().toImage());

    // The send, as the cluster-send dialog has the host prepare it.
    VSendPreparer preparer(&plugins, &window.screens());
    QString folder;
    QVERIFY2(preparer.Prepare(screen, &folder), qPrintable(preparer.errorString()));
    VICom com;
    com.set_id(kId);
    int code = -1;
    QObject::connect(&com, &VICom::OnSendStatus, [&code](VICom* c, int result) {
        code = result;
        c->Reset();
    });
    com.SendFile(folder, folder);
    QTRY_VERIFY_WITH_TIMEOUT(code != -1, 30000);
    QCOMPARE(code, 10);

    // The card holds pages of the area's size, and the area of the sign
    // shows page 0 as it is.
    const QString factory = kit_->cardPath("/home/root/dravo_data/factory/");
    std::unique_ptr<Vl::VNode> received(Vl::VXmlDataAccess().Read(factory + "config.qvx", nullptr));
    QVERIFY(received);
    Vl::VNode* sent = received->children().value(0)->children().value(0);
    QVERIFY(sent && sent->type() == 8);
    const Vl::VList* list = sent->GetList("FileList");
    QVERIFY(list && list->items()->size() == 2);
    const QImage page0(factory + list->items()->first()->value("FileName"));
    QCOMPARE(page0.size(), QSize(96, 64));
    const QImage expected = VlTest::OnBlack(page0);
    QImage shown;
    const bool whole = VlTest::waitUntil(
        [&] {
            shown = Sign().copy(QRect(QPoint(0, 0), page0.size()));
            return shown.convertToFormat(QImage::Format_RGB32) ==
                   expected.convertToFormat(QImage::Format_RGB32);
        },
        15000);
    Shot("sign-sheet-resized", Sign());
    QVERIFY2(whole, dravo_.output().right(1500).constData());
    Vl::VDialogs::SetHandler({});
}

QTEST_MAIN(AreaSizeRoadTest)
#include "tst_areasizeroad.moc"
