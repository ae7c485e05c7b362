#pragma once

#include <QStringList>

#include "idataaccess.h"
#include "vnodestream.h"

class QIODevice;

namespace Vl {

class VList;

// The tree of what a VNodeStream reads. Given a parent, the read node
// joins its children after the ones it has, as a loaded file's screen does.
class VL_DATAMODEL_EXPORT VNodeTreeSink : public VNodeSink {
public:
    explicit VNodeTreeSink(VNode* parent = nullptr);
    // A root not taken goes with the sink unless a parent holds it.
    ~VNodeTreeSink() override;
    VNodeTreeSink(const VNodeTreeSink&) = delete;
    VNodeTreeSink& operator=(const VNodeTreeSink&) = delete;

    // The root read, null when none was; the caller owns it unless a parent does.
    VNode* TakeRoot();

    void BeginNode(int level, int type, int depth) override;
    void EndNode() override;
    void Attribute(const QString& name, const QString& value) override;
    void BeginList(const QString& name, int index) override;
    void ListItem(const QXmlStreamAttributes& keys) override;
    void EndList() override;

private:
    VNode* parent_;
    VNode* root_ = nullptr;
    QList<VNode*> open_;
    VList* list_ = nullptr;
    int index_ = 0;
};

// Node trees as XML: "Node" (Level, Type) holding "Attribute" (Name),
// "List" (Name, Index) with "ListItem"s, and the child "Node"s.
class VL_DATAMODEL_EXPORT VXmlDataAccess : public IDataAccess {
public:
    // Outcome of the last Read/ReadNode on this object.
    enum VReadStatus {
        kReadOk = 0,
        kOpenFailed,     // the file could not be opened (null returned)
        kNoNode,         // no usable top-level "Node" (null returned)
        kNotWellFormed,  // the document broke off or is malformed: partial tree
        kTooDeep,        // nodes nested deeper than kMaxNodeDepth: partial tree
    };

    static constexpr int kMaxNodeDepth = VNodeStream::kMaxNodeDepth;

    // What the last read left out of a well-formed document because it
    // could not be taken for part of a tree (a node without a level or
    // type, an attribute or list without a name), one line each, with the
    // line of the file; empty when nothing was.
    const QStringList& Dropped() const { return dropped_; }

    VXmlDataAccess();
    ~VXmlDataAccess() override;

    VNode* Read(const QString& path, VNode* parent) override;
    // Writes through a temporary file that replaces `path` only when all of
    // it was written; false, with the old file as it was and the system's
    // reason in ErrorString(), when any of it could not be written.
    bool Write(VNode* node, const QString& path) override;
    VNode* ReadNode(QByteArray& data, VNode* parent) override;
    void WriteNode(VNode* node, QByteArray& data) override;

    VReadStatus ReadStatus() const { return status_; }
    // True when the last read returned a whole tree. A partial tree (a
    // cut-off file) is still returned, but should not be trusted for play.
    bool ReadComplete() const { return status_ == kReadOk; }
    // Why the last read or write failed; for a read, with the line and
    // column where the file stops being what it should.
    QString ErrorString() const { return error_; }

private:
    VNode* ReadDevice(QIODevice* device, VNode* parent);
    static int FromStream(int status);
    void WriteDocument(VNode* node, QIODevice* device);

    VReadStatus status_;
    QString error_;
    QStringList dropped_;
};

}  // namespace Vl
