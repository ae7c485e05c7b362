#include "vnodestream.h"

#include <QIODevice>
#include <QXmlStreamReader>

#include <algorithm>
#include <cstring>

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

// Passes a document on to the XML reader up to its first bytes that are no
// UTF-8 text (or a NUL, which no XML document holds), and knows where they
// are: the reader decodes a whole block before it parses it and would name
// a place far before them. A document that declares another encoding, or
// is UTF-16, is the XML reader's to decode and passes as it is.
class Utf8Gate : public QIODevice {
public:
    explicit Utf8Gate(QIODevice* source) : source_(source) {
        open(QIODevice::ReadOnly | QIODevice::Unbuffered);
    }

    bool isSequential() const override { return true; }

    bool bad() const { return bad_; }
    qint64 line() const { return bad_line_; }
    qint64 column() const { return bad_column_; }

    // Reads what the XML reader left, to find bad bytes after the node's end.
    void Drain() {
        char block[8192];
        while (readData(block, sizeof block) > 0) {
        }
    }

protected:
    qint64 readData(char* data, qint64 max) override {
        while (ready_.isEmpty() && !ended_)
            Fill();
        const qint64 n = std::min<qint64>(max, ready_.size());
        std::memcpy(data, ready_.constData(), size_t(n));
        ready_.remove(0, int(n));
        return n;
    }
    qint64 writeData(const char*, qint64) override { return -1; }

private:
    void Fill() {
        QByteArray block = source_->read(kBlock);
        const bool first = !started_;
        started_ = true;
        if (first)
            checking_ = IsUtf8(block);
        if (block.isEmpty()) {
            ended_ = true;
            // A sequence the document ends in the middle of.
            if (checking_ && need_ > 0)
                MarkBad();
            ready_ += held_;
            held_.clear();
            return;
        }
        if (!checking_) {
            ready_ += block;
            return;
        }
        // Skipped by the column count, as an editor does.
        int from = 0;
        if (first && block.startsWith("\xEF\xBB\xBF")) {
            ready_ += block.left(3);
            from = 3;
        }
        for (int i = from; i < block.size(); ++i) {
            const uchar c = uchar(block.at(i));
            if (!Take(c)) {
                MarkBad();
                ended_ = true;
                return;
            }
            held_ += char(c);
            if (need_ == 0) {
                ready_ += held_;
                held_.clear();
            }
        }
    }

    static bool IsUtf8(const QByteArray& head) {
        if (head.startsWith("\xFF\xFE") || head.startsWith("\xFE\xFF"))
            return false;
        QXmlStreamReader declaration(head);
        declaration.readNext();
        const QString declared = declaration.documentEncoding().toString();
        if (!declared.isEmpty())
            return declared.compare(QLatin1String("UTF-8"), Qt::CaseInsensitive) == 0;
        return !(head.size() >= 2 && (head.at(0) == 0 || head.at(1) == 0));
    }

    // One byte of the text; false when it cannot be one. Lines end at a
    // line feed, a carriage return, or both together; columns count the
    // text's UTF-16 units, as the reader's do.
    bool Take(uchar c) {
        if (need_ == 0) {
            if (c == 0)
                return false;
            if (c < 0x80) {
                if (c == '\n' || c == '\r') {
                    if (!(c == '\n' && after_cr_))
                        ++line_;
                    column_ = 1;
                    after_cr_ = c == '\r';
                } else {
                    ++column_;
                    after_cr_ = false;
                }
                return true;
            }
            after_cr_ = false;
            low_ = 0x80;
            high_ = 0xBF;
            units_ = 1;
            if (c >= 0xC2 && c <= 0xDF) {
                need_ = 1;
            } else if (c >= 0xE0 && c <= 0xEF) {
                need_ = 2;
                if (c == 0xE0)
                    low_ = 0xA0;
                if (c == 0xED)
                    high_ = 0x9F;  // no surrogates
            } else if (c >= 0xF0 && c <= 0xF4) {
                need_ = 3;
                units_ = 2;
                if (c == 0xF0)
                    low_ = 0x90;
                if (c == 0xF4)
                    high_ = 0x8F;  // nothing past U+10FFFF
            } else {
                return false;
            }
            return true;
        }
        if (c < low_ || c > high_)
            return false;
        low_ = 0x80;
        high_ = 0xBF;
        if (--need_ == 0)
            column_ += units_;
        return true;
    }

    void MarkBad() {
        bad_ = true;
        bad_line_ = line_;
        bad_column_ = column_;
        held_.clear();
    }

    static constexpr qint64 kBlock = 16 * 1024;

    QIODevice* source_;
    QByteArray ready_;
    QByteArray held_;  // a sequence under way
    bool started_ = false;
    bool checking_ = true;
    bool ended_ = false;
    bool bad_ = false;
    qint64 bad_line_ = 0;
    qint64 bad_column_ = 0;
    int need_ = 0;
    uchar low_ = 0x80;
    uchar high_ = 0xBF;
    int units_ = 1;
    qint64 line_ = 1;
    qint64 column_ = 1;
    bool after_cr_ = false;
};

// Walks one document. Every handler is entered on the start tag of its
// element and leaves the reader on the matching end tag (or at an error).
class Walker {
public:
    Walker(QXmlStreamReader& reader, VNodeSink* sink, QStringList* dropped)
        : reader_(reader), sink_(sink), dropped_(dropped) {}

    bool too_deep() const { return too_deep_; }

    // False when the node is not taken: nothing of it reached the sink.
    bool NodeElement(int depth) {
        const QXmlStreamAttributes attributes = reader_.attributes();
        int level = 0;
        int type = 0;
        if (!ReadInt(attributes, kLevel, &level) || !ReadInt(attributes, kType, &type)) {
            Drop(QStringLiteral("a node without a level and type"));
            reader_.skipCurrentElement();
            return false;
        }
        if (depth > VNodeStream::kMaxNodeDepth) {
            too_deep_ = true;
            reader_.raiseError(
                QStringLiteral("nodes nested deeper than %1 levels").arg(VNodeStream::kMaxNodeDepth));
            return false;
        }
        sink_->BeginNode(level, type, depth);
        while (!reader_.atEnd()) {
            reader_.readNext();
            if (reader_.isEndElement())
                break;
            if (!reader_.isStartElement())
                continue;
            const QStringRef name = reader_.name();
            if (name == kNode)
                NodeElement(depth + 1);
            else if (name == kAttribute)
                AttributeElement();
            else if (name == kList)
                ListElement();
            else
                reader_.skipCurrentElement();
        }
        sink_->EndNode();
        return true;
    }

private:
    void AttributeElement() {
        const QString name = reader_.attributes().value(kName).toString();
        if (name.isEmpty()) {
            Drop(QStringLiteral("an attribute without a name"));
            reader_.skipCurrentElement();
            return;
        }
        const QString text = reader_.readElementText(QXmlStreamReader::SkipChildElements);
        if (!reader_.hasError())
            sink_->Attribute(name, text);
    }

    void ListElement() {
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
        sink_->BeginList(name, index);
        while (!reader_.atEnd()) {
            reader_.readNext();
            if (reader_.isEndElement())
                break;
            if (!reader_.isStartElement())
                continue;
            if (reader_.name() == kListItem)
                sink_->ListItem(reader_.attributes());
            reader_.skipCurrentElement();
        }
        sink_->EndList();
    }

    void Drop(const QString& what) {
        *dropped_ << QStringLiteral("line %1: %2").arg(reader_.lineNumber()).arg(what);
    }

    QXmlStreamReader& reader_;
    VNodeSink* sink_;
    QStringList* dropped_;
    bool too_deep_ = false;
};

}  // namespace

VNodeSink::~VNodeSink() = default;

void VNodeTee::BeginNode(int level, int type, int depth) {
    first_->BeginNode(level, type, depth);
    second_->BeginNode(level, type, depth);
}

void VNodeTee::EndNode() {
    first_->EndNode();
    second_->EndNode();
}

void VNodeTee::Attribute(const QString& name, const QString& value) {
    first_->Attribute(name, value);
    second_->Attribute(name, value);
}

void VNodeTee::BeginList(const QString& name, int index) {
    first_->BeginList(name, index);
    second_->BeginList(name, index);
}

void VNodeTee::ListItem(const QXmlStreamAttributes& keys) {
    first_->ListItem(keys);
    second_->ListItem(keys);
}

void VNodeTee::EndList() {
    first_->EndList();
    second_->EndList();
}

int VNodeStream::ToInt(const QString& text) {
    bool ok = false;
    const int value = text.toInt(&ok, 10);
    return ok ? value : 0;
}

VNodeStream::Status VNodeStream::Read(QIODevice* device, VNodeSink* sink) {
    error_.clear();
    dropped_.clear();
    Utf8Gate gate(device);
    QXmlStreamReader reader(&gate);
    Walker walker(reader, sink, &dropped_);
    bool found = false;
    bool taken = false;
    while (!reader.atEnd()) {
        reader.readNext();
        if (!reader.isStartElement())
            continue;
        if (reader.name() == kNode) {
            found = true;
            taken = walker.NodeElement(1);
            break;
        }
        reader.skipCurrentElement();
    }
    // A fault of the document before bad bytes is the first one; the end of
    // what the gate let through is not.
    const bool fault = reader.hasError() && reader.error() != QXmlStreamReader::PrematureEndOfDocumentError;
    if (!fault)
        gate.Drain();
    if (fault || (reader.hasError() && !gate.bad()))
        error_ = QStringLiteral("line %1, column %2: %3")
                     .arg(reader.lineNumber())
                     .arg(reader.columnNumber())
                     .arg(reader.errorString());
    else if (gate.bad())
        error_ = QStringLiteral("line %1, column %2: bytes that are not UTF-8 text")
                     .arg(gate.line())
                     .arg(gate.column());
    if (!taken) {
        if (!found && error_.isEmpty())
            error_ = QStringLiteral("no node in the document");
        return kNoNode;
    }
    if (error_.isEmpty())
        return kReadOk;
    return walker.too_deep() ? kTooDeep : kNotWellFormed;
}

}  // namespace Vl
