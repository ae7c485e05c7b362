#include "project.h"

#include <QDir>
#include <QFileInfo>

#include "vnode.h"
#include "vscreensetting.h"
#include "vxmldataaccess.h"

namespace VProjectFile {

Vl::VNode* Open(const QString& path, QString* error) {
    Vl::VXmlDataAccess access;
    Vl::VNode* root = access.Read(path, nullptr);
    if (root && (!access.ReadComplete() || root->level() != Vl::EN_Screen)) {
        delete root;
        root = nullptr;
        if (error)
            *error = QStringLiteral("%1: not a complete screen file").arg(path);
        return nullptr;
    }
    if (!root) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, access.ErrorString());
        return nullptr;
    }
    // A size no card of the model shows (a file edited by hand) is not
    // opened: the canvas would be empty and a send would go out all the same.
    QString fault;
    int side[2] = {0, 0};
    const char* const keys[] = {"width", "height"};
    for (int i = 0; i < 2 && fault.isEmpty(); ++i) {
        const QString text = root->GetAttribute(QLatin1String(keys[i]));
        bool ok = false;
        side[i] = text.trimmed().toInt(&ok);
        if (!ok)
            fault = QStringLiteral("%1 \"%2\" is not a number").arg(QLatin1String(keys[i]), text);
    }
    if (fault.isEmpty())
        fault = Vl::ScreenSizeFault(root->GetAttribute(QStringLiteral("DeviceModel")), side[0], side[1]);
    if (!fault.isEmpty()) {
        delete root;
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, fault);
        return nullptr;
    }
    root->SetShadowAttribute(QStringLiteral("file"), QFileInfo(path).absoluteFilePath());
    return root;
}

std::unique_ptr<Vl::VNode> CopyTree(Vl::VNode* node) {
    Vl::VXmlDataAccess access;
    QByteArray bytes;
    access.WriteNode(node, bytes);
    std::unique_ptr<Vl::VNode> copy(access.ReadNode(bytes, nullptr));
    if (!copy || !access.ReadComplete())
        return nullptr;
    if (Vl::VNode* screen = node->GetRelationNode(Vl::EN_Screen))
        copy->SetShadowAttribute(QStringLiteral("file"), screen->GetShadowAttribute(QStringLiteral("file")));
    return copy;
}

QString FileKey(const QString& path) {
    const QFileInfo info(path);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

bool Save(Vl::VNode* screen, const QString& path, QString* error) {
    Vl::VXmlDataAccess access;
    if (!access.Write(screen, path)) {
        if (error)
            *error = QStringLiteral("%1: cannot be written: %2").arg(path, access.ErrorString());
        return false;
    }
    screen->SetShadowAttribute(QStringLiteral("file"), QFileInfo(path).absoluteFilePath());
    return true;
}

}  // namespace VProjectFile
