/*
 * Converts node trees to XML and back. For reading, a VNodeStream parses a device and reports
 * nodes, attributes and lists to a VNodeTreeSink, which keeps a stack of open nodes and hangs each
 * new one under the innermost. ReadDevice then takes the root out of the sink and keeps the
 * stream's status and error for the caller. Writing goes the other way, with one recursive
 * function feeding a QXmlStreamWriter on a whole file or a byte array.
 */
#include "vxmldataaccess.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QXmlStreamWriter>

#include <algorithm>

#include "vl/file/vwholefile.h"
#include "vlist.h"
#include "vnode.h"

namespace Vl {

namespace {

const QString kNode = QStringLiteral("Node");
const QString kAttribute = QStringLiteral("Attribute");
const QString kList = QStringLiteral("List");
const QString kListItem = QStringLiteral("ListItem");
const QString kLevel = QStringLiteral("Level");
const QString kType = QStringLiteral("Type");
const QString kName = QStringLiteral("Name");
const QString kIndex = QStringLiteral("Index");

// Writes attributes, then lists, then children, calling itself for each child. The attributes need
// no sorting because a QMap iterates in key order.
void WriteNodeElement(QXmlStreamWriter& writer, const VNode* node) {
    writer.writeStartElement(kNode);
    writer.writeAttribute(kLevel, QString::number(node->level()));
    writer.writeAttribute(kType, QString::number(node->type()));
    const QMap<QString, QString>& attributes = node->attributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it) {
        writer.writeStartElement(kAttribute);
        writer.writeAttribute(kName, it.key());
        writer.writeCharacters(it.value());
        writer.writeEndElement();
    }
    // Lists and item keys have no order of their own; sorting them keeps the
    // output the same for the same tree.
    QStringList list_keys = node->lists().keys();
    std::sort(list_keys.begin(), list_keys.end());
    for (const QString& key : list_keys) {
        const VList* list = node->lists().value(key);
        if (!list)
            continue;
        writer.writeStartElement(kList);
        writer.writeAttribute(kName, list->name());
        writer.writeAttribute(kIndex, QString::number(list->index()));
        for (const VList::Item* item : *list->items()) {
            writer.writeStartElement(kListItem);
            QStringList item_keys = item->keys();
            std::sort(item_keys.begin(), item_keys.end());
            for (const QString& item_key : item_keys)
                writer.writeAttribute(item_key, item->value(item_key));
            writer.writeEndElement();
        }
        writer.writeEndElement();
    }
    for (const VNode* child : node->children())
        WriteNodeElement(writer, child);
    writer.writeEndElement();
}

}  // namespace

VNodeTreeSink::VNodeTreeSink(VNode* parent) : parent_(parent) {}

// A tree under parent_ belongs to that parent, even when half built. Without one, a root that
// TakeRoot did not fetch is deleted here. list_ is set only if a list was begun and not stored.
VNodeTreeSink::~VNodeTreeSink() {
    delete list_;
    if (!parent_)
        delete root_;
}

VNode* VNodeTreeSink::TakeRoot() {
    VNode* root = root_;
    root_ = nullptr;
    return root;
}

// The node joins its parent before its content arrives, so a tree cut short still holds the nodes
// that were open.
void VNodeTreeSink::BeginNode(int level, int type, int) {
    VNode* node = new VNode(static_cast<VLevel>(level), type);
    VNode* parent = open_.isEmpty() ? parent_ : open_.last();
    if (parent)
        parent->AddChild(node);
    if (open_.isEmpty())
        root_ = node;
    open_.append(node);
}

void VNodeTreeSink::EndNode() {
    if (!open_.isEmpty())
        open_.removeLast();
}

void VNodeTreeSink::Attribute(const QString& name, const QString& value) {
    if (!open_.isEmpty())
        open_.last()->SetAttribute(name, value);
}

void VNodeTreeSink::BeginList(const QString& name, int index) {
    delete list_;
    list_ = new VList(name);
    // Kept until EndList, since set_index falls back to 0 or -1 for an index outside the items
    // present at that moment.
    index_ = index;
}

void VNodeTreeSink::ListItem(const QXmlStreamAttributes& keys) {
    if (!list_)
        return;
    VList::Item* item = list_->AddItem();
    for (const QXmlStreamAttribute& key : keys)
        item->insert(key.name().toString(), key.value().toString());
}

void VNodeTreeSink::EndList() {
    if (!list_ || open_.isEmpty())
        return;
    VList* list = list_;
    list_ = nullptr;
    // Set before the node takes the list, so the node relays no ListChanged for it.
    list->set_index(index_);
    VNode* node = open_.last();
    // A second list of the same name replaces the first one, which only
    // this reader knows of.
    VList* replaced = node->GetList(list->name());
    node->SetList(list->name(), list);
    if (replaced != list)
        delete replaced;
}

VXmlDataAccess::VXmlDataAccess() : status_(kReadOk) {}

VXmlDataAccess::~VXmlDataAccess() {}

// A non-null result may still be a partial tree; the status tells. Without a parent the caller
// owns the root, otherwise it is already attached to the parent.
VNode* VXmlDataAccess::Read(const QString& path, VNode* parent) {
    // Binary: line ends are the XML reader's to handle, the same way for a
    // file as for bytes.
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        qDebug().noquote() << QStringLiteral("!!!!!!!!!Open \"%1\" Error ").arg(path);
        status_ = kOpenFailed;
        error_ = file.errorString();
        return nullptr;
    }
    VNode* root = ReadDevice(&file, parent);
    if (!root)
        return nullptr;
    if (status_ != kReadOk)
        qDebug() << "incomplete node file" << path << ":" << error_;
    return root;
}

VNode* VXmlDataAccess::ReadNode(QByteArray& data, VNode* parent) {
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    return ReadDevice(&buffer, parent);
}

VNode* VXmlDataAccess::ReadDevice(QIODevice* device, VNode* parent) {
    VNodeTreeSink tree(parent);
    VNodeStream stream;
    status_ = static_cast<VReadStatus>(FromStream(stream.Read(device, &tree)));
    error_ = stream.error();
    dropped_ = stream.dropped();
    // The root must be taken before the sink goes out of scope, as its destructor deletes a
    // parentless root left inside.
    return status_ == kNoNode ? nullptr : tree.TakeRoot();
}

// Maps by name, so the two enums need not share their numbers. Any other stream status counts as
// not well formed.
int VXmlDataAccess::FromStream(int status) {
    switch (status) {
    case VNodeStream::kReadOk:
        return kReadOk;
    case VNodeStream::kNoNode:
        return kNoNode;
    case VNodeStream::kTooDeep:
        return kTooDeep;
    default:
        return kNotWellFormed;
    }
}

bool VXmlDataAccess::Write(VNode* node, const QString& path) {
    if (!node)
        return false;
    error_.clear();
    VWholeFile file(path);
    if (file.Open(QIODevice::WriteOnly | QIODevice::Text))
        WriteDocument(node, file.Device());
    // Commit runs even after a failed Open, so one branch reports both kinds of failure.
    if (!file.Commit()) {
        error_ = file.Reason();
        return false;
    }
    return true;
}

// A null node leaves data empty.
void VXmlDataAccess::WriteNode(VNode* node, QByteArray& data) {
    data.clear();
    if (!node)
        return;
    QBuffer buffer(&data);
    buffer.open(QIODevice::WriteOnly);
    WriteDocument(node, &buffer);
}

void VXmlDataAccess::WriteDocument(VNode* node, QIODevice* device) {
    QXmlStreamWriter writer(device);
    writer.setAutoFormatting(true);
    writer.writeStartDocument();
    WriteNodeElement(writer, node);
    writer.writeEndDocument();
}

}  // namespace Vl
