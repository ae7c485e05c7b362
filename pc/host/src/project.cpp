#include "project.h"

#include <QFileInfo>

#include "vnode.h"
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
