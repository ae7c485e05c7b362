#include "vxmldataaccess.h"

#include <QBuffer>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextCodec>
#include <QXmlStreamReader>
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

bool ReadInt(const QXmlStreamAttributes& attributes, const QString& name, int* value) {
    if (!attributes.hasAttribute(name))
        return false;
    bool ok = false;
    *value = attributes.value(name).toInt(&ok, 10);
    return ok;
}

// Reads one document. Every handler is entered on the start tag of its
// element and leaves the reader on the matching end tag (or at an error).
class TreeReader {
public:
    explicit TreeReader(QXmlStreamReader& reader) : reader_(reader) {}

    bool too_deep() const { return too_deep_; }
    const QStringList& dropped() const { return dropped_; }

    VNode* ReadNodeElement(VNode* parent, int depth) {
        const QXmlStreamAttributes attributes = reader_.attributes();
        int level = 0;
        int type = 0;
        if (!ReadInt(attributes, kLevel, &level) || !ReadInt(attributes, kType, &type)) {
            Drop(QStringLiteral("a node without a level and type"));
            reader_.skipCurrentElement();
            return nullptr;
        }
        if (depth > VXmlDataAccess::kMaxNodeDepth) {
            too_deep_ = true;
            reader_.raiseError(
                QStringLiteral("nodes nested deeper than %1 levels").arg(VXmlDataAccess::kMaxNodeDepth));
            return nullptr;
        }
        VNode* node = new VNode(static_cast<VLevel>(level), type);
        if (parent)
            parent->AddChild(node);
        while (!reader_.atEnd()) {
            reader_.readNext();
            if (reader_.isEndElement())
                break;
            if (!reader_.isStartElement())
                continue;
            const QStringRef name = reader_.name();
            if (name == kNode)
                ReadNodeElement(node, depth + 1);
            else if (name == kAttribute)
                ReadAttributeElement(node);
            else if (name == kList)
                ReadListElement(node);
            else
                reader_.skipCurrentElement();
        }
        return node;
    }

private:
    void ReadAttributeElement(VNode* node) {
        const QString name = reader_.attributes().value(kName).toString();
        if (name.isEmpty()) {
            Drop(QStringLiteral("an attribute without a name"));
            reader_.skipCurrentElement();
            return;
        }
        const QString text = reader_.readElementText(QXmlStreamReader::SkipChildElements);
        // A value cut off by the end of a broken document is not kept.
        if (!reader_.hasError())
            node->SetAttribute(name, text);
    }

    void ReadListElement(VNode* node) {
        const QXmlStreamAttributes attributes = reader_.attributes();
        const QString name = attributes.value(kName).toString();
        if (name.isEmpty()) {
            Drop(QStringLiteral("a list without a name"));
            reader_.skipCurrentElement();
            return;
        }
        int index = 0;
        if (!ReadInt(attributes, kIndex, &index))
            index = 0;
        VList* list = new VList(name);
        while (!reader_.atEnd()) {
            reader_.readNext();
            if (reader_.isEndElement())
                break;
            if (!reader_.isStartElement())
                continue;
            if (reader_.name() == kListItem) {
                VList::Item* item = list->AddItem();
                for (const QXmlStreamAttribute& attribute : reader_.attributes())
                    item->insert(attribute.name().toString(), attribute.value().toString());
            }
            reader_.skipCurrentElement();
        }
        list->set_index(index);
        // A second list of the same name replaces the first one, which only
        // this reader knows of.
        VList* replaced = node->GetList(name);
        node->SetList(name, list);
        if (replaced != list)
            delete replaced;
    }

    void Drop(const QString& what) {
        dropped_ << QStringLiteral("line %1: %2").arg(reader_.lineNumber()).arg(what);
    }

    QXmlStreamReader& reader_;
    bool too_deep_ = false;
    QStringList dropped_;
};

// The first place where data, a document in UTF-8, holds bytes that are no
// UTF-8 text (or a NUL, which no XML document holds).
struct BadText {
    bool found = false;
    int bytes_before = 0;  // where the document is still text
    int line = 0;
    int column = 0;
};

BadText FindBadText(const QByteArray& data) {
    BadText bad;
    // Another encoding that the declaration names, or UTF-16 without one,
    // is the XML reader's to decode.
    QXmlStreamReader declaration(data);
    declaration.readNext();
    const QString declared = declaration.documentEncoding().toString();
    if (!declared.isEmpty() && declared.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) != 0)
        return bad;
    if (declared.isEmpty() && data.size() >= 2 && (data.at(0) == 0 || data.at(1) == 0))
        return bad;
    QTextCodec::ConverterState state(QTextCodec::ConvertInvalidToNull | QTextCodec::IgnoreHeader);
    const QString text = QTextCodec::codecForName("UTF-8")->toUnicode(data.constData(), data.size(), &state);
    const int at = text.indexOf(QChar(QChar::Null));
    if (at < 0)
        return bad;
    QString before = text.left(at);
    bad.found = true;
    bad.bytes_before = before.toUtf8().size();
    before.replace(QLatin1String("\r\n"), QLatin1String("\n")).replace(QLatin1Char('\r'), QLatin1Char('\n'));
    bad.line = before.count(QLatin1Char('\n')) + 1;
    bad.column = before.size() - (before.lastIndexOf(QLatin1Char('\n')) + 1) + 1;
    return bad;
}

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

VXmlDataAccess::VXmlDataAccess() : status_(kReadOk) {}

VXmlDataAccess::~VXmlDataAccess() {}

VNode* VXmlDataAccess::Read(const QString& path, VNode* parent) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly | QIODevice::Text)) {
        qDebug().noquote() << QStringLiteral("!!!!!!!!!Open \"%1\" Error ").arg(path);
        status_ = kOpenFailed;
        error_ = file.errorString();
        return nullptr;
    }
    VNode* root = ReadBytes(file.readAll(), parent);
    if (!root)
        return nullptr;
    if (status_ != kReadOk)
        qDebug() << "incomplete node file" << path << ":" << error_;
    return root;
}

VNode* VXmlDataAccess::ReadNode(QByteArray& data, VNode* parent) { return ReadBytes(data, parent); }

VNode* VXmlDataAccess::ReadBytes(const QByteArray& data, VNode* parent) {
    // The XML reader decodes what it has read in one go and reports bytes
    // that are no text where it stands, far before them (line 1 of a small
    // file): they are found here, and the reader takes only what precedes
    // them.
    const BadText bad = FindBadText(data);
    if (!bad.found) {
        QXmlStreamReader reader(data);
        return ReadDocument(reader, parent);
    }
    QXmlStreamReader reader(data.left(bad.bytes_before));
    VNode* root = ReadDocument(reader, parent);
    // A fault before them is the first one; the end of what was read is not.
    if (reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError)
        return root;
    error_ =
        QStringLiteral("line %1, column %2: bytes that are not UTF-8 text").arg(bad.line).arg(bad.column);
    status_ = root ? kNotWellFormed : kNoNode;
    return root;
}

VNode* VXmlDataAccess::ReadDocument(QXmlStreamReader& reader, VNode* parent) {
    status_ = kReadOk;
    error_.clear();
    dropped_.clear();
    TreeReader tree(reader);
    VNode* root = nullptr;
    bool found = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == kNode) {
            found = true;
            root = tree.ReadNodeElement(parent, 1);
            break;
        }
        reader.skipCurrentElement();
    }
    dropped_ = tree.dropped();
    if (reader.hasError())
        error_ = QStringLiteral("line %1, column %2: %3")
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString());
    if (!root) {
        status_ = kNoNode;
        if (!found && error_.isEmpty())
            error_ = QStringLiteral("no node in the document");
        return nullptr;
    }
    if (reader.hasError())
        status_ = tree.too_deep() ? kTooDeep : kNotWellFormed;
    return root;
}

bool VXmlDataAccess::Write(VNode* node, const QString& path) {
    if (!node)
        return false;
    error_.clear();
    VWholeFile file(path);
    if (file.Open(QIODevice::WriteOnly | QIODevice::Text))
        WriteDocument(node, file.Device());
    if (!file.Commit()) {
        error_ = file.Reason();
        return false;
    }
    return true;
}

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
