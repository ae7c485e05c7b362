#pragma once

#include <QHash>
#include <QMap>
#include <QObject>
#include <QString>

#include "datamodel_global.h"

namespace Vl {

class VList;

// Level of a node in a screen tree. The underlying type is fixed so any
// integer read from a file can be held.
enum VLevel : int {
    EN_Screen = 1,   // root of one screen (project, screen file, brightness table)
    EN_Program = 2,  // program, child of a screen
    EN_Area = 3,     // area, child of a program
};

// Attribute and list store of a node: string attributes kept sorted by
// name, and named lists that the object owns.
class VL_DATAMODEL_EXPORT VData : public QObject {
    Q_OBJECT

public:
    VData(VLevel level, int type);
    ~VData() override;

    VLevel level() const { return level_; }
    int type() const { return type_; }

    // Stores `value` under `name`; false (nothing stored) for an empty name.
    // AttributeChanged(name) follows when the value changed, and on every
    // call when `always` is true (the two-argument form).
    bool SetAttribute(const QString& name, const QString& value, bool always = true);
    bool SetAttribute(const QString& name, int value, bool always = true);

    QString GetAttribute(const QString& name) const;
    // Numeric attributes are stored as text; anything unreadable reads as 0.
    int GetAttributeToInt(const QString& name) const;
    bool HaveAttribute(const QString& name) const;

    // Sets the display name (the attribute "name") without a signal.
    void set_name(const QString& name);

    // Stores `list` under `name` and relays its ListChanged. False, and the
    // list is not taken, for an empty name. A list already stored under the
    // name is replaced but not deleted: its owner is whoever replaced it.
    bool SetList(const QString& name, VList* list);
    VList* GetList(const QString& name) const;
    bool HaveList(const QString& name) const;

    const QMap<QString, QString>& attributes() const { return attributes_; }
    const QHash<QString, VList*>& lists() const { return lists_; }

signals:
    void AttributeChanged(const QString& attribute);
    void ListChanged(const QString& list, int index);

private:
    VLevel level_;
    int type_;
    QMap<QString, QString> attributes_;
    QHash<QString, VList*> lists_;
};

}  // namespace Vl
