// Node, attribute store and list behaviour.
#include <QGuiApplication>
#include <QImage>
#include <QSignalSpy>
#include <QtTest>

#include "vlist.h"
#include "vnode.h"

using Vl::VList;
using Vl::VNode;

namespace {

// screen -> program -> area, owned by the screen.
struct Tree {
    VNode* screen = new VNode(Vl::EN_Screen, 0);
    VNode* program = new VNode(Vl::EN_Program, 0);
    VNode* area = new VNode(Vl::EN_Area, 2);
    Tree() {
        // The order of these calls does not matter to ownership: each AddChild hands one node to
        // its parent, so only the screen is left for this struct to delete.
        screen->AddChild(program);
        program->AddChild(area);
    }
    // Deletes the program and the area too, as long as they are still attached. A test that
    // detaches a node has to delete it itself.
    ~Tree() { delete screen; }
};

// Samples one inner pixel of a 4 by 4 rendering, which is enough to tell pictures of a single
// plain colour apart.
QRgb IconColour(const QIcon& icon) { return icon.pixmap(4, 4).toImage().pixel(1, 1); }

}  // namespace

// Qt Test runs the private slots in the order declared here. A slot ending in _data fills the
// table for the slot of the same name, which then runs once for each row.
class TestDataModel : public QObject {
    Q_OBJECT

private slots:
    // Qt Test calls this before the other slots, so no earlier test has used up an id.
    void initTestCase();
    void emptyNamesAreRefused();
    void attributeSignals_data();
    void attributeSignals();
    void attributeToInt_data();
    void attributeToInt();
    void setNameIsSilent();
    void listSetIndex_data();
    void listSetIndex();
    void listItems();
    void nodeRelaysListSignals();
    void relationNode_data();
    void relationNode();
    void insertChild_data();
    void insertChild();
    void removeChild();
    void shadowAttributes();
    void levelArithmetic();
    void icons();
    void deletionTakesTheWholeTree();
};

void TestDataModel::initTestCase() {
    // Ids come from one counter for every kind: the process's first nodes
    // get 0 and 1.
    VNode first(Vl::EN_Area, 8);
    VNode second(Vl::EN_Screen, 0);
    QCOMPARE(first.id(), 0);
    QCOMPARE(second.id(), 1);
}

// An empty name is refused by the setters and reads as an empty string or 0, without a signal.
void TestDataModel::emptyNamesAreRefused() {
    VNode node(Vl::EN_Area, 1);
    QSignalSpy spy(&node, &VNode::AttributeChanged);
    QVERIFY(!node.SetAttribute(QString(), QStringLiteral("x")));
    QVERIFY(!node.SetAttribute(QString(), 5, false));
    QVERIFY(node.attributes().isEmpty());
    QCOMPARE(node.GetAttribute(QString()), QString());
    QCOMPARE(node.GetAttributeToInt(QString()), 0);
    QCOMPARE(spy.count(), 0);

    VList* list = new VList(QStringLiteral("l"));
    QVERIFY(!node.SetList(QString(), list));
    QVERIFY(!node.HaveList(QString()));
    delete list;  // refused, so still ours

    // An accepted list belongs to the node and goes when the node does, so unlike the refused one
    // it is not deleted here.
    QVERIFY(node.SetList(QStringLiteral("l"), new VList(QStringLiteral("l"))));
    QVERIFY(node.HaveList(QStringLiteral("l")));
    QVERIFY(!node.GetList(QStringLiteral("other")));
}

void TestDataModel::attributeSignals_data() {
    QTest::addColumn<bool>("present");   // the attribute exists with "v"
    QTest::addColumn<QString>("value");  // value written
    QTest::addColumn<int>("form");       // 0 two arguments, 1 always=false, 2 always=true
    QTest::addColumn<int>("emitted");

    QTest::newRow("new, quiet form") << false << "v" << 1 << 1;
    // The two-argument form signals even when nothing changed; only always=false compares with the
    // stored value first.
    QTest::newRow("same value, two-argument form") << true << "v" << 0 << 1;
    QTest::newRow("same value, quiet form") << true << "v" << 1 << 0;
    QTest::newRow("same value, forced") << true << "v" << 2 << 1;
    QTest::newRow("changed value, quiet form") << true << "w" << 1 << 1;
    // Clearing a value to empty text is a change from "v", not a removal: the attribute still
    // exists afterwards.
    QTest::newRow("empty value is a change") << true << "" << 1 << 1;
}

void TestDataModel::attributeSignals() {
    QFETCH(bool, present);
    QFETCH(QString, value);
    QFETCH(int, form);
    QFETCH(int, emitted);

    VNode node(Vl::EN_Program, 0);
    if (present)
        node.SetAttribute(QStringLiteral("key"), QStringLiteral("v"));
    QString seen_value;
    QStringList seen_names;
    // Connected after the attribute is set up, so the signal from that first write is not counted.
    connect(&node, &VNode::AttributeChanged, [&](const QString& name) {
        seen_names << name;
        seen_value = node.GetAttribute(name);  // handlers see the new value
    });
    bool ok = false;
    // Form 0 takes the overload without the flag. For the other two, form == 2 gives the flag
    // itself: 1 becomes false and 2 becomes true.
    if (form == 0)
        ok = node.SetAttribute(QStringLiteral("key"), value);
    else
        ok = node.SetAttribute(QStringLiteral("key"), value, form == 2);
    QVERIFY(ok);
    QCOMPARE(seen_names.size(), emitted);
    // With no signal seen_value stays empty and seen_names has no first entry, so there is nothing
    // to compare.
    if (emitted) {
        QCOMPARE(seen_names.first(), QStringLiteral("key"));
        QCOMPARE(seen_value, value);
    }
    QVERIFY(node.HaveAttribute(QStringLiteral("key")));
    QCOMPARE(node.GetAttribute(QStringLiteral("key")), value);
}

// The whole text has to be a number that fits an int, otherwise the result is 0. "12abc" therefore
// gives 0 and not 12, and 99999999999 gives 0 because it is above 2147483647.
void TestDataModel::attributeToInt_data() {
    QTest::addColumn<QString>("stored");  // null: not stored at all
    QTest::addColumn<int>("expected");
    QTest::newRow("12") << "12" << 12;
    QTest::newRow("-1") << "-1" << -1;
    QTest::newRow("abc") << "abc" << 0;
    QTest::newRow("12abc") << "12abc" << 0;
    QTest::newRow("empty") << "" << 0;
    QTest::newRow("missing") << QString() << 0;
    QTest::newRow("too large") << "99999999999" << 0;
}

void TestDataModel::attributeToInt() {
    QFETCH(QString, stored);
    QFETCH(int, expected);
    VNode node(Vl::EN_Area, 0);
    if (!stored.isNull())
        node.SetAttribute(QStringLiteral("n"), stored);
    QCOMPARE(node.GetAttributeToInt(QStringLiteral("n")), expected);
    // Tells a stored value that reads as 0 from one that is absent: the "empty" row has the
    // attribute, the "missing" row does not, yet both give 0.
    QCOMPARE(node.HaveAttribute(QStringLiteral("n")), !stored.isNull());

    // Integers are stored as their decimal text, the sign included.
    node.SetAttribute(QStringLiteral("i"), -250, false);
    QCOMPARE(node.GetAttribute(QStringLiteral("i")), QStringLiteral("-250"));
}

// set_name writes the ordinary "name" attribute but, unlike SetAttribute, emits nothing. Code that
// waits for AttributeChanged does not hear of a rename made this way.
void TestDataModel::setNameIsSilent() {
    VNode node(Vl::EN_Screen, 0);
    QSignalSpy spy(&node, &VNode::AttributeChanged);
    node.set_name(QStringLiteral("hall"));
    QCOMPARE(node.name(), QStringLiteral("hall"));
    QCOMPARE(node.GetAttribute(QStringLiteral("name")), QStringLiteral("hall"));
    QCOMPARE(spy.count(), 0);
}

// An index outside the items falls back to the first item, not to the nearest one: with 3 items, 5
// gives 0 rather than 2. A list without items has index -1 whatever is asked for.
void TestDataModel::listSetIndex_data() {
    QTest::addColumn<int>("items");
    QTest::addColumn<int>("requested");
    QTest::addColumn<int>("expected");
    QTest::newRow("past the end") << 3 << 5 << 0;
    QTest::newRow("negative") << 3 << -2 << 0;
    QTest::newRow("last item") << 3 << 2 << 2;
    QTest::newRow("first item") << 3 << 0 << 0;
    QTest::newRow("one past the end") << 3 << 3 << 0;
    QTest::newRow("empty, positive") << 0 << 4 << -1;
    QTest::newRow("empty, zero") << 0 << 0 << -1;
}

void TestDataModel::listSetIndex() {
    QFETCH(int, items);
    QFETCH(int, requested);
    QFETCH(int, expected);
    VList list(QStringLiteral("pages"));
    for (int i = 0; i < items; ++i)
        list.AddItem();
    QSignalSpy spy(&list, &VList::ListChanged);
    list.set_index(requested);
    QCOMPARE(list.index(), expected);
    list.set_index(requested);  // unchanged, still signalled
    QCOMPARE(spy.count(), 2);
    // The second signal carries the list's name and the index actually set, not the one requested.
    // For 3 items and a request of 5 that is "pages" and 0.
    QCOMPARE(spy.at(1).at(0).toString(), QStringLiteral("pages"));
    QCOMPARE(spy.at(1).at(1).toInt(), expected);
}

void TestDataModel::listItems() {
    VList list(QStringLiteral("files"));
    QCOMPARE(list.index(), -1);
    QSignalSpy spy(&list, &VList::ListChanged);
    VList::Item* first = list.AddItem();
    list.AddItem();
    QCOMPARE(list.index(), -1);  // AddItem leaves the index alone
    QCOMPARE(list.items()->size(), 2);
    QCOMPARE(list.items()->first(), first);
    QCOMPARE(spy.count(), 0);

    // Makes item 0 the current one. The signal this causes is cleared so that the counts below
    // start from zero.
    list.set_index(0);
    spy.clear();
    QVERIFY(list.SetItemAttribute(1, QStringLiteral("FileName"), QStringLiteral("b.png")));
    QCOMPARE(spy.count(), 0);  // not the current item
    // The number is stored as the text "30". Item 0 is current, so this change is signalled with
    // the list's name and index, while the change to item 1 above was silent.
    QVERIFY(list.SetItemAttribute(0, QStringLiteral("Time"), 30));
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("files"));
    QCOMPARE(spy.at(0).at(1).toInt(), 0);
    QCOMPARE(first->value(QStringLiteral("Time")), QStringLiteral("30"));
    QCOMPARE(list.items()->at(1)->value(QStringLiteral("FileName")), QStringLiteral("b.png"));

    // Refused: outside the items, or an empty key.
    QVERIFY(!list.SetItemAttribute(2, QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(!list.SetItemAttribute(-1, QStringLiteral("k"), QStringLiteral("v")));
    QVERIFY(!list.SetItemAttribute(0, QString(), QStringLiteral("v")));
    QCOMPARE(spy.count(), 1);
    // Only "Time" is there, so the call with the empty key left no entry behind.
    QCOMPARE(first->size(), 1);
}

void TestDataModel::nodeRelaysListSignals() {
    VNode node(Vl::EN_Area, 1);
    VList* list = new VList(QStringLiteral("PhotoList"));
    list->AddItem();
    QVERIFY(node.SetList(QStringLiteral("PhotoList"), list));
    QCOMPARE(node.GetList(QStringLiteral("PhotoList")), list);
    QSignalSpy spy(&node, &VNode::ListChanged);
    // The list emits and the node passes it on as its own signal with the same name and index, so
    // a listener needs to connect to the node only.
    list->set_index(0);
    QCOMPARE(spy.count(), 1);
    QCOMPARE(spy.at(0).at(0).toString(), QStringLiteral("PhotoList"));
    QCOMPARE(spy.at(0).at(1).toInt(), 0);

    // Storing the same list again adds a second relay.
    node.SetList(QStringLiteral("PhotoList"), list);
    spy.clear();
    list->set_index(0);
    // SetList connects the relay anew on each call and keeps the earlier connection, so one
    // set_index now reaches the node's listeners twice.
    QCOMPARE(spy.count(), 2);
}

// Levels are 1 for the screen, 2 for the program and 3 for the area. The search starts at the node
// itself and goes up through the parents only, so the program does not find the area below it.
void TestDataModel::relationNode_data() {
    QTest::addColumn<QString>("from");
    QTest::addColumn<int>("level");
    QTest::addColumn<QString>("expected");
    QTest::newRow("area to screen") << "area" << 1 << "screen";
    QTest::newRow("area to program") << "area" << 2 << "program";
    QTest::newRow("area to itself") << "area" << 3 << "area";
    QTest::newRow("program to area") << "program" << 3 << "null";
    QTest::newRow("screen to screen") << "screen" << 1 << "screen";
    // A node without a parent ends the search at once unless it has the level asked for itself.
    QTest::newRow("detached program to screen") << "orphan" << 1 << "null";
}

void TestDataModel::relationNode() {
    QFETCH(QString, from);
    QFETCH(int, level);
    QFETCH(QString, expected);
    Tree tree;
    VNode orphan(Vl::EN_Program, 0);
    // The data table is filled before the tree exists, so its rows hold names, which are turned
    // into this run's pointers here.
    const QHash<QString, VNode*> nodes = {{"screen", tree.screen},
                                          {"program", tree.program},
                                          {"area", tree.area},
                                          {"orphan", &orphan},
                                          {"null", nullptr}};
    QCOMPARE(nodes.value(from)->GetRelationNode(static_cast<Vl::VLevel>(level)), nodes.value(expected));
}

// Two children are present beforehand, so valid positions are 0 to 2 and other indexes are clamped
// to them: -5 becomes 0 and 99 becomes 2.
void TestDataModel::insertChild_data() {
    QTest::addColumn<int>("index");
    QTest::addColumn<int>("position");
    QTest::newRow("far below zero") << -5 << 0;
    QTest::newRow("zero") << 0 << 0;
    QTest::newRow("between") << 1 << 1;
    QTest::newRow("at the end") << 2 << 2;
    QTest::newRow("far past the end") << 99 << 2;
}

void TestDataModel::insertChild() {
    QFETCH(int, index);
    QFETCH(int, position);
    VNode program(Vl::EN_Program, 0);
    program.AddChild(new VNode(Vl::EN_Area, 0));
    program.AddChild(new VNode(Vl::EN_Area, 1));
    VNode* child = new VNode(Vl::EN_Area, 3);
    program.InsertChild(index, child);
    QCOMPARE(program.children().size(), 3);
    QCOMPARE(program.children().indexOf(child), position);
    // Inserting also sets the parent, which makes the child part of what the program deletes.
    QCOMPARE(child->parent(), &program);
}

void TestDataModel::removeChild() {
    Tree tree;
    VNode* area = tree.area;
    QVERIFY(tree.program->RemoveChild(area));
    QVERIFY(!area->parent());
    QVERIFY(tree.program->children().isEmpty());
    // The area is no longer a child of the program, so a second removal reports false.
    QVERIFY(!tree.program->RemoveChild(area));
    delete area;  // detached, so the tree no longer owns it
}

// Shadow attributes live in a store of their own: HaveAttribute does not see them and setting one
// emits nothing. An empty name is ignored.
void TestDataModel::shadowAttributes() {
    Tree tree;
    QSignalSpy spy(tree.area, &VNode::AttributeChanged);
    tree.area->SetShadowAttribute(QStringLiteral("first"), QStringLiteral("1"));
    tree.area->SetShadowAttribute(QString(), QStringLiteral("x"));
    QCOMPARE(tree.area->GetShadowAttribute(QStringLiteral("first")), QStringLiteral("1"));
    QCOMPARE(tree.area->GetShadowAttribute(QString()), QString());
    QCOMPARE(tree.area->GetShadowAttribute(QStringLiteral("missing")), QString());
    QVERIFY(!tree.area->HaveAttribute(QStringLiteral("first")));
    QCOMPARE(spy.count(), 0);

    // Called on the area, but the mark lands on the screen at the top of its tree.
    tree.area->SetScreenDirty(QString());
    QCOMPARE(tree.screen->GetShadowAttribute(QStringLiteral("dirty")), QStringLiteral("1"));
}

void TestDataModel::levelArithmetic() {
    // Going up from level 0 gives 4 rather than -1.
    QCOMPARE(int(VNode::ParentLevel(static_cast<Vl::VLevel>(0))), 4);
    QCOMPARE(int(VNode::ParentLevel(Vl::EN_Area)), 2);
    // One below an area is 4, so ChildLevel can return a level past the three that the other tests
    // build trees from.
    QCOMPARE(int(VNode::ChildLevel(Vl::EN_Area)), 4);
    QCOMPARE(int(VNode::ChildLevel(Vl::EN_Screen)), 2);
    // Both codes equal type * 16 + level: 8 * 16 + 3 is 131 and 1 * 16 + 1 is 17.
    QCOMPARE(VNode::TypeCode(Vl::EN_Area, 8), 131);
    QCOMPARE(VNode::TypeCode(Vl::EN_Screen, 1), 17);
}

void TestDataModel::icons() {
    // Registers the compiled-in images by hand, which Qt needs when a resource is linked in from a
    // static library.
    Q_INIT_RESOURCE(images);
    QImage red(4, 4, QImage::Format_RGB32);
    red.fill(qRgb(200, 10, 10));
    // The icon is registered for a level and type together, so areas of other types, such as the
    // clock below, do not get it.
    VNode::RegisterIcon(Vl::EN_Area, 7, QIcon(QPixmap::fromImage(red)));

    VNode humid(Vl::EN_Area, 7);
    QCOMPARE(IconColour(humid.icon()), qRgb(200, 10, 10));

    // A null icon does not replace the registered one.
    VNode::RegisterIcon(Vl::EN_Area, 7, QIcon());
    QCOMPARE(IconColour(humid.icon()), qRgb(200, 10, 10));

    // Without a registered icon the level's picture of the application.
    VNode program(Vl::EN_Program, 0);
    QCOMPARE(IconColour(program.icon()), qRgb(0, 255, 0));
    VNode clock(Vl::EN_Area, 3);
    QCOMPARE(IconColour(clock.icon()), qRgb(0, 0, 255));
    // Level 5 has neither a registered icon nor a picture of its own, so the icon is null.
    VNode odd(static_cast<Vl::VLevel>(5), 0);
    QVERIFY(odd.icon().isNull());
}

void TestDataModel::deletionTakesTheWholeTree() {
    QStringList destroyed;
    // Notes the name when the object dies. The name is captured by value because the parameter is
    // gone by then; the list of names is captured by reference and outlives the objects.
    auto watch = [&](QObject* object, const QString& name) {
        connect(object, &QObject::destroyed, [&destroyed, name] { destroyed << name; });
    };
    VNode* screen = new VNode(Vl::EN_Screen, 0);
    VNode* program = new VNode(Vl::EN_Program, 0);
    VNode* text = new VNode(Vl::EN_Area, 2);
    VNode* clock = new VNode(Vl::EN_Area, 3);
    screen->AddChild(program);
    program->AddChild(text);
    program->AddChild(clock);
    VList* pages = new VList(QStringLiteral("pages"));
    pages->AddItem()->insert(QStringLiteral("FileName"), QStringLiteral("p0.png"));
    text->SetList(QStringLiteral("pages"), pages);
    VList* times = new VList(QStringLiteral("times"));
    screen->SetList(QStringLiteral("times"), times);
    watch(screen, "screen");
    watch(program, "program");
    watch(text, "text");
    watch(clock, "clock");
    watch(pages, "pages");
    watch(times, "times");

    delete screen;
    // Children go first, in order, then the node's lists, then the node. QObject emits destroyed
    // before it deletes its own children, so "pages" ahead of "text" and "times" ahead of "screen"
    // mean that the lists are deleted before the node's QObject destructor runs. Handlers of a
    // list's destroyed signal may depend on that order.
    QCOMPARE(destroyed, QStringList({"pages", "text", "clock", "program", "times", "screen"}));
}

// icons() makes pixmaps, which need a GUI application object; this macro creates one.
QTEST_MAIN(TestDataModel)
#include "tst_datamodel.moc"
