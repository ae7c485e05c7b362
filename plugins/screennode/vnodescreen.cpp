/*
 * Registers level 1, type 0 screens with the editor: it makes new screen nodes, lends one shared
 * properties panel to whichever screen is selected, and writes the boot logo when a project is
 * generated. Start comes before the first ControlWidget call, because the panel receives the host
 * only when it is constructed. Shutdown ends that cycle.
 */
#include "vnodescreen.h"

#include <QDebug>
#include <QFileInfo>
#include <QIcon>

#include <ctime>
#include <vector>

#include "vbootlogofile.h"
#include "vcontrolwidget.h"
#include "vl/file/vwholefile.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranslation.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodeScreen {

namespace {

// Row i holds the on and off times of switch group i + 1, so row 0 becomes ts_on_1 = 06:00:00 and
// ts_off_1 = 12:00:00. Nine chars fit the eight of hh:mm:ss and the closing zero.
const char kSwitchTimes[][2][9] = {
    {"06:00:00", "12:00:00"}, {"13:00:00", "20:00:00"}, {"00:00:00", "00:00:00"}, {"00:00:00", "00:00:00"}};

}  // namespace

Vl::VLevel VNodeScreen::level() { return Vl::VLevel(1); }

int VNodeScreen::type() { return 0; }

QWidget* VNodeScreen::ShowWidget(Vl::VNode*) { return nullptr; }

QString VNodeScreen::name() { return Vl::VTranslation::instance()->translate("VNodeScreen", "Screen"); }

QIcon VNodeScreen::icon() { return QIcon(QStringLiteral(":/vnodescreen/images/icon.png")); }

Vl::VNode* VNodeScreen::Create() {
    Vl::VNode* node = new Vl::VNode(Vl::VLevel(1), 0);
    node->SetAttribute(QStringLiteral("name"), name(), false);
    for (int i = 0; i < 4; ++i)
        node->SetAttribute(QStringLiteral("ts_on_%1").arg(i + 1), QLatin1String(kSwitchTimes[i][0]), false);
    for (int i = 0; i < 4; ++i)
        node->SetAttribute(QStringLiteral("ts_off_%1").arg(i + 1), QLatin1String(kSwitchTimes[i][1]), false);
    node->SetList(QStringLiteral("communication"), new Vl::VList(QStringLiteral("communication")));
    return node;
}

// The QPointer turns null if the panel is deleted elsewhere, and the next call then builds a new
// one. Otherwise the same panel is bound to the new node.
QWidget* VNodeScreen::ControlWidget(Vl::VNode* node) {
    if (!panel_)
        panel_ = new VControlWidget(host_);
    panel_->SetNode(node);
    return panel_;
}

void VNodeScreen::Start(Vl::IEditorHost* host) { host_ = host; }

void VNodeScreen::Shutdown() {
    delete panel_.data();
    host_ = nullptr;
}

int StandardTimeZoneOffset() {
    // Fills the C library's timezone from the TZ settings. It counts seconds west of UTC, hence
    // the minus sign: UTC+8 gives -28800 there and 28800 here.
    tzset();
    return int(-timezone);
}

Vl::VGenerated VNodeScreen::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>*) {
    if (!node)
        return {};
    // Set before the logo checks, so a screen without a boot logo still gets its time zone.
    node->SetAttribute(QStringLiteral("TimeZone"), StandardTimeZoneOffset(), false);

    const QString logo = node->GetAttribute(QStringLiteral("boot_logo"));
    // A boot logo is optional: without one the result is empty and disp.bin is not written.
    if (logo.isEmpty() || !QFileInfo::exists(logo)) {
        qDebug() << "boot_logo not found:" << logo;
        return {};
    }
    const int width = node->GetAttributeToInt(QStringLiteral("width"));
    const int height = node->GetAttributeToInt(QStringLiteral("height"));
    const char* where = "Vl::VNodeScreen::VNodeScreen::Generator";
    QImage picture = VRegularPicture::Read(logo);
    if (picture.isNull()) {
        qDebug("[%s::%s::%d]load boot logo[%s] error\n", "vnodescreen", where, __LINE__,
               qUtf8Printable(logo));
        return {};
    }
    if (width > 0xFFFF || height > 0xFFFF) {
        // The file's size fields are 16 bits wide; a truncated size would make
        // the card reject or misplace the picture.
        qDebug("[%s::%s::%d]screen %dx%d too large for a boot logo\n", "vnodescreen", where, __LINE__, width,
               height);
        return {};
    }
    const QString path = dir + (dir.endsWith('/') ? "" : "/") + QStringLiteral("disp.bin");
    // Written beside the old file and renamed over it, so a failed write
    // never leaves a cut-off logo behind.
    QString reason;
    if (!Vl::VWholeFile::Save(path, Vl::BootLogoFile(picture, width, height), &reason)) {
        qDebug("[%s::%s::%d]write [%s] error: %s\n", "vnodescreen", where, __LINE__, qUtf8Printable(path),
               qUtf8Printable(reason));
        // Of the failures here, only this one hands its reason to the caller; the earlier ones are
        // just logged.
        return {QStringLiteral("%1: %2").arg(path, reason)};
    }
    return {};
}

}  // namespace VNodeScreen
}  // namespace Vl
