// The one reader of node files ("Node", "Attribute", "List", "ListItem").
// It hands what it reads to a sink as it goes and keeps nothing itself, so
// a check that only looks at a few values holds no tree, and the tree
// built from the same pass holds exactly what was judged. It links Qt Core
// alone: the card's server uses it.
#pragma once

#include <QStringList>
#include <QXmlStreamAttributes>

#include <QtCore/qglobal.h>

#if defined(VL_NODESTREAM_LIBRARY)
#define VL_NODESTREAM_EXPORT Q_DECL_EXPORT
#else
#define VL_NODESTREAM_EXPORT Q_DECL_IMPORT
#endif

class QIODevice;

namespace Vl {

// What a node file holds, in document order. A node's attributes, lists and
// child nodes come between its BeginNode and its EndNode; a node, attribute
// or list that cannot be taken for part of a tree is not handed over.
class VL_NODESTREAM_EXPORT VNodeSink {
public:
    virtual ~VNodeSink();
    // depth is 1 for the document's node, 2 for its children, and so on.
    virtual void BeginNode(int level, int type, int depth) = 0;
    virtual void EndNode() = 0;
    // A value a document breaks off in is not handed over.
    virtual void Attribute(const QString& name, const QString& value) = 0;
    // A list's items follow its BeginList, each with the item's keys and
    // values in document order.
    virtual void BeginList(const QString& name, int index) = 0;
    virtual void ListItem(const QXmlStreamAttributes& keys) = 0;
    virtual void EndList() = 0;
};

// Hands every call on to two sinks, first to second.
class VL_NODESTREAM_EXPORT VNodeTee : public VNodeSink {
public:
    VNodeTee(VNodeSink* first, VNodeSink* second) : first_(first), second_(second) {}
    void BeginNode(int level, int type, int depth) override;
    void EndNode() override;
    void Attribute(const QString& name, const QString& value) override;
    void BeginList(const QString& name, int index) override;
    void ListItem(const QXmlStreamAttributes& keys) override;
    void EndList() override;

private:
    VNodeSink* first_;
    VNodeSink* second_;
};

class VL_NODESTREAM_EXPORT VNodeStream {
public:
    enum Status {
        kReadOk = 0,
        kNoNode,         // no usable top-level "Node"
        kNotWellFormed,  // the document broke off, is malformed or holds bytes that are no text
        kTooDeep,        // nodes nested deeper than kMaxNodeDepth
    };

    // Real screen trees are three levels deep; anything much deeper is not a
    // tree of ours and is not followed.
    static constexpr int kMaxNodeDepth = 16;

    // Reads the document's first "Node" from device, which is open for
    // reading in binary mode: line ends are the XML reader's to handle, as
    // is an encoding the document declares. A document in UTF-8 is read up
    // to its first bytes that are no UTF-8 text, wherever they are, also
    // after the node's end. Memory stays flat whatever the document's size.
    Status Read(QIODevice* device, VNodeSink* sink);

    // Where the document stops being what it should, with the line and
    // column; empty after kReadOk.
    const QString& error() const { return error_; }
    // What the last read left out of a well-formed document because it
    // could not be taken for part of a tree (a node without a level or
    // type, an attribute or list without a name), one line each, with the
    // line of the file.
    const QStringList& dropped() const { return dropped_; }

    // A whole number as the node model reads one: decimal, else 0.
    static int ToInt(const QString& text);

private:
    QString error_;
    QStringList dropped_;
};

}  // namespace Vl
