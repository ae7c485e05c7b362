#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include "datamodel_global.h"

namespace Vl {

// A node's named list of text records (playlists, bound cards) and which
// record is selected; -1 selects none. Items belong to the list.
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

    // For filling a list while building it: no signal, selection unchanged.
    Item* AddItem();

    // Edits a record in place; false for a bad index or an empty key. Only
    // an edit of the selected record is signalled (ListChanged).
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
