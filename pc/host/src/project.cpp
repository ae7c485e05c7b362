#include "project.h"

#include <QDir>
#include <QFileInfo>

#include "areanumbers.h"
#include "pluginregistry.h"
#include "vl/file/vregularfile.h"
#include "vnode.h"
#include "vscreensetting.h"
#include "vxmldataaccess.h"

namespace VProjectFile {

namespace {

// A file edited badly enough to name a value for each of its keys is told
// in part: the first ones and how many more.
constexpr int kFaultsTold = 10;

// How a line names node: an area with the program it lies in, a program
// by its name; the screen is the file.
QString Where(const Vl::VNode* node, const Vl::VNode* program) {
    const QString name = node->GetAttribute(QStringLiteral("name"));
    if (node->level() == Vl::EN_Area)
        return QStringLiteral("area \"%1\" of program \"%2\": ")
            .arg(name, program ? program->GetAttribute(QStringLiteral("name")) : QString());
    if (node->level() == Vl::EN_Program)
        return QStringLiteral("program \"%1\": ").arg(name);
    return QString();
}

// One line for each value of node and below that no card could show.
void NodeFaults(const VPluginRegistry& plugins, const Vl::VNode* node, const QSize& largest,
                QStringList* faults, const Vl::VNode* program = nullptr) {
    const QString where = Where(node, program);
    for (const QString& fault : NumberFaults(node, plugins, largest))
        faults->append(where + fault);
    for (const Vl::VNode* child : node->children())
        NodeFaults(plugins, child, largest, faults, node->level() == Vl::EN_Program ? node : program);
}

}  // namespace

Vl::VNode* ReadTree(const QString& path, Vl::VXmlDataAccess* access, QString* why) {
    QByteArray bytes;
    if (Vl::VRegularFile::Read(path, Vl::VRegularFile::kAnySize, &bytes, why) !=
        Vl::VRegularFile::Status::kRead)
        return nullptr;
    why->clear();
    return access->ReadNode(bytes, nullptr);
}

QStringList NumberFaults(const Vl::VNode* node, const VPluginRegistry& plugins, const QSize& largest) {
    // A place is a place whatever the kind: a kind whose plug-in checks
    // nothing, or one this PC has not loaded, is held to it too.
    QStringList faults = node->level() == Vl::EN_Area ? Vl::Area::PlaceFaults(node, largest) : QStringList();
    if (Vl::IPcNodePlugin* plugin = plugins.Find(node->level(), node->type()))
        faults += plugin->NumberFaults(node);
    return faults;
}

Vl::VNode* Open(const QString& path, const VPluginRegistry& plugins, QString* error) {
    Vl::VXmlDataAccess access;
    QString unread;
    Vl::VNode* root = ReadTree(path, &access, &unread);
    if (root && (!access.ReadComplete() || root->level() != Vl::EN_Screen)) {
        delete root;
        root = nullptr;
        if (error) {
            // Where the file breaks off or stops being XML, when it does.
            const QString why = access.ErrorString();
            *error = QStringLiteral("%1: not a complete screen file").arg(path) +
                     (why.isEmpty() ? QString() : QStringLiteral(": ") + why);
        }
        return nullptr;
    }
    if (!root) {
        if (error)
            *error = QStringLiteral("%1: %2").arg(path, unread.isEmpty() ? access.ErrorString() : unread);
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
    QStringList faults;
    if (fault.isEmpty())
        // Nor is a node that the card would show wrong or not at all.
        NodeFaults(plugins, root, Vl::LargestScreen(), &faults);
    else
        faults << fault;
    if (!faults.isEmpty()) {
        delete root;
        if (faults.size() > kFaultsTold) {
            const int more = faults.size() - kFaultsTold;
            faults = faults.mid(0, kFaultsTold);
            faults << QStringLiteral("and %1 more").arg(more);
        }
        if (error)
            *error =
                path + QStringLiteral(": ") + faults.join(QLatin1Char('\n') + path + QStringLiteral(": "));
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
