#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "datamodel_global.h"

namespace Vl {

// A named list of string-to-string items with a current index (-1 while
// there is none). The list owns its items.
class VL_DATAMODEL_EXPORT VList : public QObject {
    Q_OBJECT

public:
    typedef QHash<QString, QString> Item;

    explicit VList(const QString& name);
    ~VList() override;

    QString name() const { return name_; }
    int index() const;

    // The item sequence itself; callers may read and change it in place
    // (such changes announce nothing).
    QList<Item*>* items();
    const QList<Item*>* items() const;

    // -1 on an empty list, `index` when it names an item, else 0. Always
    // emits ListChanged, also when the index did not change.
    void set_index(int index);

    // Appends a new empty item and returns it; silent, index untouched.
    Item* AddItem();

    // Sets one key of one item; false for an index outside the items or an
    // empty key. Emits ListChanged when the item is the current one.
    bool SetItemAttribute(int index, const QString& key, const QString& value);
    bool SetItemAttribute(int index, const QString& key, int value);

signals:
    void ListChanged(const QString& name, int index);

private:
    QString name_;
    int index_;
    QList<Item*> items_;
};

}  // namespace Vl
