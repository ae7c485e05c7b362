/*
 * Reads a program folder's screen file into a node tree, matches the tree's device model against
 * the card's identity file, and installs or removes the boot logo. The functions share no state,
 * and each passes its paths through CardFile before touching the disk. The caller owns the tree
 * that Read returns.
 */
#include "screenfile.h"

#include "cardfile.h"

#include "vnode.h"
#include "vxmldataaccess.h"

#include "vl/card/commandrunner.h"
#include "vl/wire/bootlogo.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>

#include <cstdio>

namespace Vl {

std::unique_ptr<VNode> VScreenFile::Read(const QString& folder, Card::VScreenVerdict* verdict) {
    const QString dir = CardFile(folder);
    const QString path = dir + QStringLiteral("/config.qvx");
    // One pass: the tree holds exactly what the check judged, and is kept
    // only for a file it takes.
    VNodeTreeSink tree;
    const Card::VScreenVerdict v = Card::CheckScreenFile(dir.toStdString(), &tree);
    // Taken from the sink whatever the verdict, so that a rejected tree is freed by the reset
    // below.
    std::unique_ptr<VNode> root(tree.TakeRoot());
    if (!v.playable())
        root.reset();
    qDebug("QVX_FILE = [%s]", path.toUtf8().constData());
    if (v.kind == Card::VScreenVerdict::kDamaged)
        qDebug("screen file %s", v.why.c_str());
    if (verdict)
        *verdict = v;
    return root;
}

bool VScreenFile::IsSameDev(const VNode* screen) {
    if (!screen)
        return false;
    QFile id(CardFile(QStringLiteral("/usr/share/id/config")));
    if (!id.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug("open id_file error!!!");
        return false;
    }
    const QByteArray contents = id.readAll();
    // The dash is part of the match: model "A1" fits an identity "A1-07" but not "A10-07".
    const QByteArray prefix = screen->GetAttribute(QStringLiteral("DeviceModel")).toLatin1() + '-';
    return contents.startsWith(prefix);
}

void VScreenFile::InstallBootLogo(const QString& folder, bool from_stick, int width, int height,
                                  Card::VCommandRunner* runner) {
    const QString logo = CardFile(folder + QStringLiteral("/disp.bin"));
    const QString boot_logo = CardFile(QStringLiteral("/boot/disp.bin"));
    if (QFileInfo::exists(logo)) {
        runner->Run({"cp", "-rf", logo.toStdString(), boot_logo.toStdString()});
        if (!from_stick)
            QFile::remove(logo);
        return;
    }
    if (from_stick)
        return;
    QFile file(boot_logo);
    if (!file.open(QIODevice::ReadOnly))
        return;
    // A file shorter than the header gives fewer bytes, so the decoder is told the real size. A
    // logo whose header does not decode is left in place; only one that decodes to another width
    // or height is removed.
    const QByteArray head = file.read(int(Wire::kBootLogoHeaderLength));
    file.close();
    Wire::BootLogoHeader h;
    if (!Wire::DecodeBootLogoHeader(reinterpret_cast<const uint8_t*>(head.constData()), size_t(head.size()),
                                    &h))
        return;
    std::printf("boot_logo:w = [%d], h = [%d]\n", int(h.width), int(h.height));
    if (h.width != width || h.height != height)
        QFile::remove(boot_logo);
}

}  // namespace Vl
