// Reading and writing node trees as XML.
#include <QFile>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QtTest>

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>
#include <memory>

#include "smallfs.h"
#include "vlist.h"
#include "vnode.h"
#include "vxmldataaccess.h"

using Vl::VList;
using Vl::VNode;
using Vl::VXmlDataAccess;

namespace {

// One line per tree: "level/type", attributes, lists with their items, then
// the children in brackets. Keys are sorted so equal trees print equally.
QString Dump(const VNode* node) {
    // The data tables use the same word for an expected null result.
    if (!node)
        return QStringLiteral("null");
    QString out = QStringLiteral("%1/%2").arg(node->level()).arg(node->type());
    const auto& attributes = node->attributes();
    for (auto it = attributes.constBegin(); it != attributes.constEnd(); ++it)
        out += QStringLiteral(" a:%1=%2").arg(it.key(), it.value());
    QStringList list_keys = node->lists().keys();
    std::sort(list_keys.begin(), list_keys.end());
    for (const QString& key : list_keys) {
        const VList* list = node->lists().value(key);
        // Prints both the key the node stores the list under and the list's own name, so a
        // mismatch between the two would show. A list with no items reads "L:Empty/Empty#-1".
        out += QStringLiteral(" L:%1/%2#%3").arg(key, list->name()).arg(list->index());
        for (const VList::Item* item : *list->items()) {
            QStringList pairs;
            QStringList keys = item->keys();
            std::sort(keys.begin(), keys.end());
            for (const QString& k : keys)
                pairs << k + QLatin1Char('=') + item->value(k);
            // An item without keys still prints as "{}", so empty items are counted in the
            // comparison.
            out += QLatin1Char('{') + pairs.join(QLatin1Char(',')) + QLatin1Char('}');
        }
    }
    // A node without children prints no brackets. A program with one attribute and one area reads
    // "2/0 a:c=3 (3/1)".
    if (!node->children().isEmpty()) {
        QStringList children;
        for (const VNode* child : node->children())
            children << Dump(child);
        out += QStringLiteral(" (") + children.join(QStringLiteral(", ")) + QLatin1Char(')');
    }
    return out;
}

QByteArray Golden(const char* name) {
    QFile file(QStringLiteral(VL_TEST_DATA_DIR "/data/") + QLatin1String(name));
    // Stops the whole run, because an empty result would look like a wrong tree rather than a
    // missing file.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("missing test file %s", name);
    return file.readAll();
}

// The node takes the list; the returned pointer is only for filling it.
VList* AddList(VNode* node, const QString& name) {
    VList* list = new VList(name);
    node->SetList(name, list);
    return list;
}

// The tree of data/screen.xml: a screen with one program holding a text
// area and a clock area.
VNode* GoldenTree() {
    // The caller owns the returned screen and, through it, everything below.
    VNode* screen = new VNode(Vl::EN_Screen, 0);
    screen->SetAttribute(QStringLiteral("width"), 128);
    screen->SetAttribute(QStringLiteral("height"), 64);
    screen->SetAttribute(QStringLiteral("DeviceModel"), QStringLiteral("Z6"));
    // Holds the characters that XML has to escape, so both the writing and the reading of them are
    // checked.
    screen->SetAttribute(QStringLiteral("name"), QStringLiteral("Hall & \"Lobby\" <1>"));
    // A list without items still has to be written and read back, with index -1.
    AddList(screen, QStringLiteral("Empty"));
    VList* ips = AddList(screen, QStringLiteral("ips"));
    VList::Item* ip = ips->AddItem();
    ip->insert(QStringLiteral("ip"), QStringLiteral("192.168.1.10"));
    ip->insert(QStringLiteral("id"), QStringLiteral("VL-0001"));
    // Called after AddItem, since on an empty list the index would become -1.
    ips->set_index(0);

    VNode* program = new VNode(Vl::EN_Program, 0);
    screen->AddChild(program);
    program->SetAttribute(QStringLiteral("PlayCount"), 1);
    program->SetAttribute(QStringLiteral("play_time"), QString());
    // Line feed, tab and non-ASCII text inside an element, where they have to survive as they are.
    // The line feed also matters to the CRLF test.
    program->SetAttribute(QStringLiteral("note"), QString::fromUtf8("line one\nline two\ttab 中文"));
    // Must not reach the XML. The golden comparison would fail if it did, and the read-back test
    // looks for it again.
    program->SetShadowAttribute(QStringLiteral("local_path"), QStringLiteral("/never/saved"));

    VNode* text = new VNode(Vl::EN_Area, 2);
    program->AddChild(text);
    text->SetAttribute(QStringLiteral("text"), QStringLiteral("a < b && c > d 'q'"));
    VList* effects = AddList(text, QStringLiteral("EffectsList"));
    VList::Item* page = effects->AddItem();
    page->insert(QStringLiteral("FileName"), QStringLiteral("page0.png"));
    page->insert(QStringLiteral("DisplayEffects"), QStringLiteral("2"));
    page = effects->AddItem();
    page->insert(QStringLiteral("FileName"), QStringLiteral("p\"1&.png"));
    page->insert(QStringLiteral("DisplayEffects"), QStringLiteral("0"));
    // This one becomes an XML attribute, where a parser turns raw tabs and line ends into spaces.
    // It comes back unchanged only if they are written as character references.
    page->insert(QStringLiteral("Note"), QStringLiteral("a\tb\nc\rd"));
    // An item without keys, to be written as an empty ListItem.
    effects->AddItem();
    // Points at the second of three items. When a cut-off file leaves only the first, the index
    // falls back to 0.
    effects->set_index(1);

    program->AddChild(new VNode(Vl::EN_Area, 3));
    return screen;
}

// A random tree for the write/read/write check. Text values carry no
// carriage return: XML reads a raw one in element text as a line feed.
class TreeMaker {
public:
    // The same seed gives the same draws, so a failing tree can be made again.
    explicit TreeMaker(quint32 seed) : random_(seed) {}

    // Called with depth 1 for the top node. Nodes at depth 4 get no children and the others at
    // most three, so a tree has at most 1 + 3 + 9 + 27 = 40 nodes. Types run from -2 to 9 because
    // the format takes any integer.
    VNode* Make(Vl::VLevel level, int depth) {
        VNode* node = new VNode(level, random_.bounded(-2, 10));
        // Names must not be empty, as SetAttribute refuses those. Both texts come from one
        // generator and C++ leaves open which argument is evaluated first, so a seed's tree may
        // differ between compilers. That does no harm, because each tree is compared only with its
        // own copy.
        for (int i = random_.bounded(4); i > 0; --i)
            node->SetAttribute(Text(false, true), Text(false, false));
        for (int i = random_.bounded(3); i > 0; --i) {
            const QString name = Text(false, true);
            VList* list = new VList(name);
            for (int j = random_.bounded(4); j > 0; --j) {
                VList::Item* item = list->AddItem();
                for (int k = random_.bounded(4); k > 0; --k)
                    item->insert(Key(), Text(true, false));
            }
            // Asks for -1 to 4 while there are 0 to 3 items, so some requests lie outside and
            // set_index has to correct them before the tree is written.
            list->set_index(random_.bounded(-1, 5));
            // A short random name can come up twice in one node. The earlier list is fetched
            // before SetList puts the new one in its place, and is then deleted here; usually it
            // is null.
            VList* replaced = node->GetList(name);
            node->SetList(name, list);
            delete replaced;
        }
        if (depth < 4) {
            for (int i = random_.bounded(4); i > 0; --i)
                node->AddChild(Make(VNode::ChildLevel(level), depth + 1));
        }
        return node;
    }

private:
    QString Text(bool carriage_return, bool non_empty) {
        // Besides markup characters and white space, the pool has "]" and ">", which can meet as
        // "]]>", a sequence XML does not allow raw in text. The emoji takes two UTF-16 units.
        static const QString pool = QString::fromUtf8("aZ09 _-.&<>\"'\t\n;=/中é😀]");
        QString text;
        // Makes up to seven draws. The text can be shorter, since a draw may add nothing, or
        // longer, since the emoji adds two units.
        for (int n = random_.bounded(non_empty ? 1 : 0, 8); n > 0; --n) {
            // Only item values ask for carriage returns. They are written as XML attributes, where
            // a reference keeps the character.
            if (carriage_return && random_.bounded(10) == 0) {
                text += QLatin1Char('\r');
                continue;
            }
            const int i = random_.bounded(pool.size());
            // A draw that hits the first half of the emoji takes both halves, and one that hits
            // the second half adds nothing. Half a pair could not be encoded as UTF-8.
            if (pool.at(i).isHighSurrogate())
                text += pool.mid(i, 2);
            else if (!pool.at(i).isLowSurrogate())
                text += pool.at(i);
        }
        // Draws of a second half alone can leave the text empty, so a name gets a fixed letter
        // instead.
        return non_empty && text.isEmpty() ? QStringLiteral("x") : text;
    }

    QString Key() {
        // Item keys become XML attribute names on ListItem, so unlike the values they cannot be
        // random text. These cover a hyphen, a dot and an underscore.
        static const QStringList keys = {"FileName", "DisplayEffects", "id", "ip", "a_b", "k-1", "x.y",
                                         "Time"};
        return keys.at(random_.bounded(keys.size()));
    }

    QRandomGenerator random_;
};

QByteArray WriteBytes(VNode* node) {
    QByteArray data;
    VXmlDataAccess().WriteNode(node, data);
    return data;
}

// What access reads of data written as a file.
VNode* ReadAsFile(const QByteArray& data, VXmlDataAccess* access) {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("read.qvx"));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(data) != data.size())
        qFatal("cannot write %s", qPrintable(path));
    // Closing flushes the data; Read opens the path separately and could otherwise find the file
    // short. The folder is removed when this function returns, by which time the tree is in
    // memory.
    file.close();
    return access->Read(path, nullptr);
}

// Builds a chain with one node in each level, numbered from 1. Depth 2 gives Level 1 holding Level
// 2, then two end tags.
QByteArray Nested(int depth) {
    QByteArray xml;
    for (int i = 0; i < depth; ++i)
        xml += "<Node Level=\"" + QByteArray::number(i + 1) + "\" Type=\"0\">";
    for (int i = 0; i < depth; ++i)
        xml += "</Node>";
    return xml;
}

}  // namespace

// Reads go through ReadNode for bytes and through Read for files, and several tests use both,
// because the two share the parser but not the device.
class TestXmlDataAccess : public QObject {
    Q_OBJECT

private slots:
    void writesTheGoldenFile();
    void readsTheGoldenFileBack();
    void lineEndsOfEitherKind();
    void readsLeniently_data();
    void readsLeniently();
    void cutOffFileYieldsAFlaggedPartialTree_data();
    void cutOffFileYieldsAFlaggedPartialTree();
    void badBytesNamedWhereTheyAre_data();
    void badBytesNamedWhereTheyAre();
    void nestingIsBounded_data();
    void nestingIsBounded();
    void missingAndEmptyFiles();
    void readAttachesToParent();
    void writeFailures();
    void failedWriteKeepsTheOldFile();
    void failingFileSystemKeepsTheOldFile_data();
    void failingFileSystemKeepsTheOldFile();
    void writeReadWriteIsStable_data();
    void writeReadWriteIsStable();
};

void TestXmlDataAccess::writesTheGoldenFile() {
    std::unique_ptr<VNode> tree(GoldenTree());
    const QString before = Dump(tree.get());
    // The exact bytes are compared, so a change in element order, escaping or indentation fails
    // here even if the result would still read back.
    QCOMPARE(WriteBytes(tree.get()), Golden("screen.xml"));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("config.qvx"));
    QVERIFY(VXmlDataAccess().Write(tree.get(), path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), Golden("screen.xml"));
    QCOMPARE(Dump(tree.get()), before);  // writing leaves the tree alone

    // A byte array passed with content is replaced, not appended to.
    QByteArray data("stale");
    VXmlDataAccess().WriteNode(tree.get(), data);
    QCOMPARE(data, Golden("screen.xml"));
}

void TestXmlDataAccess::readsTheGoldenFileBack() {
    std::unique_ptr<VNode> expected(GoldenTree());
    VXmlDataAccess access;
    // With no parent given, the root belongs to the caller, hence the unique_ptr.
    std::unique_ptr<VNode> read(access.Read(QStringLiteral(VL_TEST_DATA_DIR "/data/screen.xml"), nullptr));
    QVERIFY(read);
    QVERIFY(access.ReadComplete());
    QCOMPARE(Dump(read.get()), Dump(expected.get()));
    QVERIFY(!read->parent());
    // Shadow attributes are not saved.
    QCOMPARE(read->children().first()->GetShadowAttribute(QStringLiteral("local_path")), QString());
    // An empty value is written and read back as an attribute that exists.
    QVERIFY(read->children().first()->HaveAttribute(QStringLiteral("play_time")));
}

void TestXmlDataAccess::lineEndsOfEitherKind() {
    QByteArray crlf = Golden("screen.xml");
    // The golden file has a line feed inside the "note" value as well as between elements. XML
    // turns each CR LF pair into one line feed, so the value must come out the same; a reader that
    // kept the CR would change it.
    crlf.replace("\n", "\r\n");
    std::unique_ptr<VNode> expected(GoldenTree());

    VXmlDataAccess access;
    std::unique_ptr<VNode> from_bytes(access.ReadNode(crlf, nullptr));
    QCOMPARE(Dump(from_bytes.get()), Dump(expected.get()));

    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("crlf.qvx"));
    QFile file(path);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.write(crlf);
    file.close();
    std::unique_ptr<VNode> from_file(access.Read(path, nullptr));
    QCOMPARE(Dump(from_file.get()), Dump(expected.get()));
    QVERIFY(access.ReadComplete());
}

// What a sloppy file may contain and still be read with status ok: unusable parts are dropped and
// the rest is kept. Only a missing or unusable first node gives a null tree.
void TestXmlDataAccess::readsLeniently_data() {
    QTest::addColumn<QByteArray>("xml");
    QTest::addColumn<QString>("tree");
    QTest::addColumn<int>("status");

    const int ok = VXmlDataAccess::kReadOk;
    const int no_node = VXmlDataAccess::kNoNode;
    // Index 2 with one item gives 0, index 3 without items gives -1, and the non-numeric "x" gives
    // 0 for two items.
    QTest::newRow("list indexes clamped to the items")
        << QByteArray(
               "<Node Level=\"1\" Type=\"1\"><List Name=\"l\" Index=\"2\"><ListItem a=\"1\"/></List>"
               "<List Name=\"e\" Index=\"3\"/><List Name=\"n\" "
               "Index=\"x\"><ListItem/><ListItem/></List></Node>")
        << "1/1 L:e/e#-1 L:l/l#0{a=1} L:n/n#0{}{}" << ok;
    // A missing name and an empty one are both dropped, and "b" after them is still read.
    QTest::newRow("attribute without a name between good ones")
        << QByteArray(
               "<Node Level=\"1\" Type=\"0\"><Attribute Name=\"a\">1</Attribute><Attribute>x</Attribute>"
               "<Attribute Name=\"\">y</Attribute><Attribute Name=\"b\">2</Attribute></Node>")
        << "1/0 a:a=1 a:b=2" << ok;
    // The nameless list goes together with its item; the parser has to come out at the right place
    // for the attribute and the child behind it.
    QTest::newRow("list without a name before an attribute and a child")
        << QByteArray(
               "<Node Level=\"2\" Type=\"0\"><List Index=\"0\"><ListItem a=\"1\"/></List>"
               "<Attribute Name=\"c\">3</Attribute><Node Level=\"3\" Type=\"1\"/></Node>")
        << "2/0 a:c=3 (3/1)" << ok;
    // The node with Level "x" goes together with the valid node inside it, which is not moved up
    // to the parent. The one without a Type goes as well, and the siblings keep their order.
    QTest::newRow("children without numeric level or type are skipped whole")
        << QByteArray(
               "<Node Level=\"1\" Type=\"0\"><Node Level=\"x\" Type=\"0\"><Node Level=\"3\" "
               "Type=\"0\"/></Node>"
               "<Node Level=\"2\" Type=\"1\"/><Node Level=\"2\"/><Node Level=\"2\" Type=\"2\"/></Node>")
        << "1/0 (2/1, 2/2)" << ok;
    // The text on both sides of the inner element is joined to "xy" without "bold". What lies
    // inside a foreign element does not count, so "z" is not set and the node inside the list item
    // makes no child.
    QTest::newRow("foreign elements anywhere")
        << QByteArray(
               "<?xml version=\"1.0\"?><!-- tool --><?tool x?>"
               "<Node Level=\"1\" Type=\"0\"><Extra a=\"1\"><Attribute Name=\"z\">no</Attribute></Extra>"
               "<Attribute Name=\"a\">x<b>bold</b>y</Attribute><List Name=\"l\" Index=\"0\"><Other/>"
               "<ListItem k=\"v\"><Deep><Node Level=\"3\" Type=\"0\"/></Deep></ListItem></List></Node>")
        << "1/0 a:a=xy L:l/l#0{k=v}" << ok;
    QTest::newRow("any integer level and type")
        << QByteArray("<Node Level=\"-7\" Type=\"42\"><Node Level=\"0\" Type=\"-1\"/></Node>")
        << "-7/42 (0/-1)" << ok;
    // An element with no text and a self-closed one mean the same: the attribute exists and is
    // empty.
    QTest::newRow("empty values exist") << QByteArray(
                                               "<Node Level=\"3\" Type=\"0\"><Attribute "
                                               "Name=\"e\"></Attribute><Attribute Name=\"f\"/></Node>")
                                        << "3/0 a:e= a:f=" << ok;
    // Entities, character references and CDATA all end up as plain text. The line feed in the item
    // value survives because it was written as a reference.
    QTest::newRow("references in values")
        << QByteArray(
               "<Node Level=\"3\" Type=\"0\"><Attribute Name=\"e\">&amp;&#65;&lt;<![CDATA[<c>]]></Attribute>"
               "<List Name=\"l\" Index=\"0\"><ListItem k=\"&#10;&quot;\"/></List></Node>")
        << "3/0 a:e=&A<<c> L:l/l#0{k=\n\"}" << ok;
    // The sink replaces the stored list, so the items of the two are not merged.
    QTest::newRow("second list of a name replaces the first")
        << QByteArray(
               "<Node Level=\"1\" Type=\"0\"><List Name=\"l\" Index=\"0\"><ListItem a=\"1\"/></List>"
               "<List Name=\"l\" Index=\"0\"><ListItem b=\"2\"/></List></Node>")
        << "1/0 L:l/l#0{b=2}" << ok;
    // XML allows a single top element, yet the status is ok: the second node is neither read nor
    // reported.
    QTest::newRow("only the first top-level node")
        << QByteArray("<Node Level=\"1\" Type=\"0\"/><Node Level=\"1\" Type=\"1\"/>") << "1/0" << ok;
    QTest::newRow("first node without a level")
        << QByteArray("<Node Type=\"0\"><Attribute Name=\"a\">1</Attribute></Node>") << "null" << no_node;
    QTest::newRow("first node with a bad type")
        << QByteArray("<Node Level=\"1\" Type=\"1.5\"/>") << "null" << no_node;
    QTest::newRow("no node") << QByteArray("<Root><Other/></Root>") << "null" << no_node;
    // A node counts only at the top or directly inside another node, so one in a foreign root is
    // not found.
    QTest::newRow("nodes only inside another element")
        << QByteArray("<Root><Node Level=\"1\" Type=\"0\"/></Root>") << "null" << no_node;
    QTest::newRow("empty") << QByteArray() << "null" << no_node;
    // Without any node the status is kNoNode, even though the bytes are not well-formed XML
    // either.
    QTest::newRow("not XML") << QByteArray("\x01\x02garbage") << "null" << no_node;
}

void TestXmlDataAccess::readsLeniently() {
    QFETCH(QByteArray, xml);
    QFETCH(QString, tree);
    QFETCH(int, status);
    VXmlDataAccess access;
    std::unique_ptr<VNode> root(access.ReadNode(xml, nullptr));
    // Dump accepts the null root that the refused inputs give.
    QCOMPARE(Dump(root.get()), tree);
    QCOMPARE(int(access.ReadStatus()), status);
}

// Complete parts before the cut are kept, along with the nodes still open at that point. The
// attributes are listed in QMap order, capitals first, which is why DeviceModel comes before
// height.
void TestXmlDataAccess::cutOffFileYieldsAFlaggedPartialTree_data() {
    QTest::addColumn<QByteArray>("cut_after");  // the file ends right after this text
    QTest::addColumn<QString>("tree");
    QTest::newRow("after the program's first attribute")
        << QByteArray("<Attribute Name=\"PlayCount\">1</Attribute>")
        << "1/0 a:DeviceModel=Z6 a:height=64 a:name=Hall & \"Lobby\" <1> a:width=128 L:Empty/Empty#-1 "
           "L:ips/ips#0{id=VL-0001,ip=192.168.1.10} (2/0 a:PlayCount=1)";
    // The unfinished "width" is left out, since "12" would pass for a complete value where the
    // file had 128.
    QTest::newRow("inside an attribute's text")
        << QByteArray("<Attribute Name=\"width\">12")
        << "1/0 a:DeviceModel=Z6 a:height=64 a:name=Hall & \"Lobby\" <1>";
    // The open list is kept with its one finished item. The file says index 1, which does not
    // exist in the shorter list, so the index is 0.
    QTest::newRow("inside a list")
        << QByteArray("<ListItem DisplayEffects=\"2\" FileName=\"page0.png\"/>")
        << "1/0 a:DeviceModel=Z6 a:height=64 a:name=Hall & \"Lobby\" <1> a:width=128 L:Empty/Empty#-1 "
           "L:ips/ips#0{id=VL-0001,ip=192.168.1.10} (2/0 a:PlayCount=1 a:note=line one\nline two\ttab 中文 "
           "a:play_time= (3/2 a:text=a < b && c > d 'q' "
           "L:EffectsList/EffectsList#0{DisplayEffects=2,FileName=page0.png}))";
    // Only the screen's end tag is missing. The tree is complete, but the read is still reported
    // as not well formed. The temporary tree lives until the end of the whole expression, so Dump
    // is done with it before it is deleted.
    QTest::newRow("before the last end tag") << QByteArray("<Node Level=\"3\" Type=\"3\"/>\n    </Node>\n")
                                             << Dump(std::unique_ptr<VNode>(GoldenTree()).get());
}

void TestXmlDataAccess::cutOffFileYieldsAFlaggedPartialTree() {
    QFETCH(QByteArray, cut_after);
    QFETCH(QString, tree);
    QByteArray data = Golden("screen.xml");
    const int at = data.indexOf(cut_after);
    // indexOf gives -1 when the text is not in the golden file, which would otherwise cut at the
    // wrong place.
    QVERIFY(at > 0);
    data.truncate(at + cut_after.size());

    VXmlDataAccess access;
    std::unique_ptr<VNode> root(ReadAsFile(data, &access));
    QCOMPARE(Dump(root.get()), tree);
    // The tree is returned in spite of this status, so a caller has to ask for the status and not
    // only test the pointer.
    QCOMPARE(access.ReadStatus(), VXmlDataAccess::kNotWellFormed);
    QVERIFY(!access.ReadComplete());
    QVERIFY(!access.ErrorString().isEmpty());

    // The same object reports a later good read as complete.
    root.reset(access.ReadNode(data = Golden("screen.xml"), nullptr));
    QVERIFY(access.ReadComplete());
}

// A screen file with 80 attributes, one a line from line 3 on; `bytes`
// replaces the text of attribute line (from the line's first character),
// or follows the document's end when line is 0.
QByteArray DocumentWith(int line, const QByteArray& bytes) {
    QByteArray xml = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<Node Level=\"1\" Type=\"0\">\n";
    for (int i = 3; i < 83; ++i) {
        const QByteArray text = i == line ? bytes : QByteArray("v");
        xml += "    <Attribute Name=\"k" + QByteArray::number(i) + "\">" + text + "</Attribute>\n";
    }
    xml += "</Node>\n";
    if (line == 0)
        xml += bytes;
    return xml;
}

void TestXmlDataAccess::badBytesNamedWhereTheyAre_data() {
    QTest::addColumn<QByteArray>("document");
    QTest::addColumn<int>("attributes");  // read before the bad bytes
    QTest::addColumn<QString>("error");
    QByteArray garbage;
    QRandomGenerator random(62);
    for (int i = 0; i < 300; ++i)
        garbage += char(random.bounded(256));
    // 0xFF cannot occur in UTF-8, so the first byte of the garbage is already the bad one and the
    // expected column does not depend on the random bytes.
    garbage[0] = char(0xFF);
    // The reader decodes a whole block before it parses it, and used to
    // say "line 1" of all of these.
    QTest::newRow("garbage block at line 62")
        << DocumentWith(62, garbage) << 59 << "line 62, column 27: bytes that are not UTF-8 text";
    QTest::newRow("a stray byte in a value")
        << DocumentWith(4, "caf\xE9") << 1 << "line 4, column 29: bytes that are not UTF-8 text";
    QTest::newRow("a NUL") << DocumentWith(70, QByteArray("a\0b", 3)) << 67
                           << "line 70, column 28: bytes that are not UTF-8 text";
    // All 80 attributes are read, but bad bytes after the end tag still make the file not well
    // formed.
    QTest::newRow("after the document")
        << DocumentWith(0, "\xC0\xC0") << 80 << "line 84, column 1: bytes that are not UTF-8 text";
}

void TestXmlDataAccess::badBytesNamedWhereTheyAre() {
    QFETCH(QByteArray, document);
    QFETCH(int, attributes);
    QFETCH(QString, error);
    VXmlDataAccess access;
    std::unique_ptr<VNode> root(ReadAsFile(document, &access));
    QVERIFY(root);
    QCOMPARE(root->attributes().size(), attributes);
    QCOMPARE(access.ReadStatus(), VXmlDataAccess::kNotWellFormed);
    QCOMPARE(access.ErrorString(), error);
}

// Nodes beyond kMaxNodeDepth are dropped and the status becomes kTooDeep, while the tree down to
// the bound is kept. A node exactly at the bound is still fine.
void TestXmlDataAccess::nestingIsBounded_data() {
    QTest::addColumn<int>("depth");
    QTest::addColumn<int>("read_depth");
    QTest::addColumn<int>("status");
    QTest::newRow("at the bound") << VXmlDataAccess::kMaxNodeDepth << VXmlDataAccess::kMaxNodeDepth
                                  << int(VXmlDataAccess::kReadOk);
    QTest::newRow("one past the bound") << VXmlDataAccess::kMaxNodeDepth + 1 << VXmlDataAccess::kMaxNodeDepth
                                        << int(VXmlDataAccess::kTooDeep);
    // However deep the input goes, the tree stops at the same bound, which also limits how far
    // functions that recurse over it can go.
    QTest::newRow("far past the bound")
        << 200000 << VXmlDataAccess::kMaxNodeDepth << int(VXmlDataAccess::kTooDeep);
}

void TestXmlDataAccess::nestingIsBounded() {
    QFETCH(int, depth);
    QFETCH(int, read_depth);
    QFETCH(int, status);
    QByteArray xml = Nested(depth);
    VXmlDataAccess access;
    std::unique_ptr<VNode> root(access.ReadNode(xml, nullptr));
    QVERIFY(root);
    QCOMPARE(int(access.ReadStatus()), status);
    int levels = 0;
    // Follows the first child down the chain. QList::value gives a null pointer for an empty list,
    // which ends the loop at the last node.
    for (const VNode* node = root.get(); node; node = node->children().value(0))
        ++levels;
    QCOMPARE(levels, read_depth);
}

void TestXmlDataAccess::missingAndEmptyFiles() {
    QTemporaryDir dir;
    const QString missing = dir.filePath(QStringLiteral("missing.qvx"));
    VXmlDataAccess access;
    // Has to be announced before the read, and the text must match exactly, with the space at the
    // end. Qt Test also fails the test if the message does not come.
    QTest::ignoreMessage(QtDebugMsg, qPrintable(QStringLiteral("!!!!!!!!!Open \"%1\" Error ").arg(missing)));
    QVERIFY(!access.Read(missing, nullptr));
    QCOMPARE(access.ReadStatus(), VXmlDataAccess::kOpenFailed);

    const QString empty = dir.filePath(QStringLiteral("empty.qvx"));
    QFile file(empty);
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    QVERIFY(!access.Read(empty, nullptr));
    // The file could be opened but holds no node, so the status differs from that of a missing
    // file.
    QCOMPARE(access.ReadStatus(), VXmlDataAccess::kNoNode);
}

void TestXmlDataAccess::readAttachesToParent() {
    VNode holder(Vl::EN_Screen, 0);
    VNode* earlier = new VNode(Vl::EN_Program, 0);
    holder.AddChild(earlier);
    QByteArray xml("<Node Level=\"2\" Type=\"0\"><Node Level=\"3\" Type=\"1\"/></Node>");
    VNode* read = VXmlDataAccess().ReadNode(xml, &holder);
    QVERIFY(read);
    // The new node goes after the existing children. It belongs to the holder now, so it is not
    // deleted here.
    QCOMPARE(holder.children(), QList<VNode*>({earlier, read}));
    QCOMPARE(read->parent(), &holder);
    // The search for the screen passes from the read area through its program into the existing
    // tree.
    QCOMPARE(read->children().first()->GetRelationNode(Vl::EN_Screen), &holder);

    // A refused root leaves the parent untouched.
    QByteArray bad("<Node Level=\"x\" Type=\"0\"/>");
    QVERIFY(!VXmlDataAccess().ReadNode(bad, &holder));
    QCOMPARE(holder.children().size(), 2);
}

void TestXmlDataAccess::writeFailures() {
    std::unique_ptr<VNode> tree(GoldenTree());
    QTemporaryDir dir;
    VXmlDataAccess access;
    QVERIFY(!access.Write(tree.get(), dir.filePath(QStringLiteral("no/such/folder/config.qvx"))));
    QVERIFY(!access.Write(tree.get(), dir.path()));  // a folder
    QVERIFY(!access.Write(nullptr, dir.filePath(QStringLiteral("null.qvx"))));
    // A null node is refused before the file is touched.
    QVERIFY(!QFile::exists(dir.filePath(QStringLiteral("null.qvx"))));
}

void TestXmlDataAccess::failedWriteKeepsTheOldFile() {
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("luminance_file"));
    QFile old(path);
    QVERIFY(old.open(QIODevice::WriteOnly));
    old.write("old content");
    old.close();

    // A tree far larger than the file size limit makes the writes fail
    // half-way, as a full disk would.
    std::unique_ptr<VNode> tree(new VNode(Vl::EN_Screen, 1));
    // The values alone come to 2000 * 40 = 80000 characters, far above the limit of 4096 bytes set
    // below.
    for (int i = 0; i < 2000; ++i)
        tree->SetAttribute(QStringLiteral("key%1").arg(i), QString(40, QLatin1Char('v')));

    struct rlimit saved;
    QCOMPARE(getrlimit(RLIMIT_FSIZE, &saved), 0);
    struct rlimit limited = saved;
    // Only the soft limit is lowered. The hard limit stays, so the process may raise the soft one
    // again afterwards.
    limited.rlim_cur = 4096;
    // By default this signal ends the process when a file grows past the limit. Ignored, it lets
    // the write fail with an error instead, which is the case under test.
    void (*previous)(int) = signal(SIGXFSZ, SIG_IGN);
    QCOMPARE(setrlimit(RLIMIT_FSIZE, &limited), 0);
    const bool written = VXmlDataAccess().Write(tree.get(), path);
    // Restored before the checks below, because a failing QVERIFY leaves the function at once and
    // the limit would then stay on for the tests that follow.
    setrlimit(RLIMIT_FSIZE, &saved);
    signal(SIGXFSZ, previous);

    QVERIFY(!written);
    QVERIFY(old.open(QIODevice::ReadOnly));
    QCOMPARE(old.readAll(), QByteArray("old content"));
    // The failed write must not leave a half-written file beside the old one either.
    QCOMPARE(QDir(dir.path()).entryList(QDir::Files), QStringList({"luminance_file"}));

    // Without the limit the same tree replaces the file.
    QVERIFY(VXmlDataAccess().Write(tree.get(), path));
    std::unique_ptr<VNode> back(VXmlDataAccess().Read(path, nullptr));
    // The guard turns a failed read into a plain mismatch with 0 instead of a crash on a null
    // pointer.
    QCOMPARE(back ? back->attributes().size() : 0, 2000);
}

void TestXmlDataAccess::failingFileSystemKeepsTheOldFile_data() {
    QTest::addColumn<bool>("readOnly");
    // The system's own message is expected word for word, so the error that stopped the write has
    // to come through unchanged to ErrorString.
    QTest::addColumn<QString>("reason");
    // A small tree stays in the write buffer until the file is closed.
    QTest::newRow("full") << false << QStringLiteral("No space left on device");
    QTest::newRow("read-only") << true << QStringLiteral("Read-only file system");
}

void TestXmlDataAccess::failingFileSystemKeepsTheOldFile() {
    QFETCH(bool, readOnly);
    QFETCH(QString, reason);
    QTemporaryDir top;
    VlTest::SmallFs fs;
    QString why;
    // A file system that cannot be mounted here skips the test with the reason, rather than
    // failing it.
    if (!fs.Mount(top.filePath(QStringLiteral("fs")), 64 * 1024, &why))
        QSKIP(qPrintable(why));
    const QString path = fs.dir() + QStringLiteral("/demo.qvx");
    std::unique_ptr<VNode> tree(GoldenTree());
    // Written while there is still room, so there is an old file to protect. The file system is
    // filled or made read-only only after that.
    QVERIFY(VXmlDataAccess().Write(tree.get(), path));
    QFile file(path);
    QVERIFY(file.open(QIODevice::ReadOnly));
    const QByteArray old = file.readAll();
    file.close();
    QVERIFY(readOnly ? fs.ReadOnly() : fs.Fill());

    // Makes the new content differ from the old; with the same tree, a file wrongly replaced would
    // go unnoticed in the last comparison.
    tree->SetAttribute(QStringLiteral("name"), QStringLiteral("changed"));
    VXmlDataAccess access;
    QVERIFY(!access.Write(tree.get(), path));
    QCOMPARE(access.ErrorString(), reason);
    QVERIFY(file.open(QIODevice::ReadOnly));
    QCOMPARE(file.readAll(), old);
}

// The seeds are fixed, and each is part of its row's name, so a failure can be repeated by running
// that row alone.
void TestXmlDataAccess::writeReadWriteIsStable_data() {
    QTest::addColumn<quint32>("seed");
    for (quint32 seed : {1u, 7u, 42u, 1234u, 99991u, 314159u})
        QTest::newRow(qPrintable(QStringLiteral("seed %1").arg(seed))) << seed;
}

void TestXmlDataAccess::writeReadWriteIsStable() {
    QFETCH(quint32, seed);
    std::unique_ptr<VNode> tree(TreeMaker(seed).Make(Vl::EN_Screen, 1));
    QByteArray first = WriteBytes(tree.get());
    VXmlDataAccess access;
    std::unique_ptr<VNode> back(access.ReadNode(first, nullptr));
    QVERIFY2(access.ReadComplete(), qPrintable(access.ErrorString()));
    // Comparing the trees finds content that was lost or altered on the way. Comparing the bytes
    // afterwards finds output that depends on something other than content, such as the order in
    // which keys were inserted.
    QCOMPARE(Dump(back.get()), Dump(tree.get()));
    QCOMPARE(WriteBytes(back.get()), first);
}

// Nothing here asks for an icon, so a core application without a GUI is enough and the tests run
// without a display.
QTEST_GUILESS_MAIN(TestXmlDataAccess)
#include "tst_xmldataaccess.moc"
