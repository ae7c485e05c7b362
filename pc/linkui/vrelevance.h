// "Device Bind": picks, per screen, which found cards its program goes to;
// the choice is stored in the screen node's list "communication".
#pragma once

#include <QHash>
#include <QList>
#include <QModelIndex>
#include <QString>
#include <QWidget>

#include "linkui_global.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QMutex;
class QPushButton;
class QTableWidget;
class QTableWidgetItem;
class QTimer;
struct VDeviceInfo;
class VDeviceDirectory;

namespace Vl {
class VNode;
}

struct VCardBinding {
    bool bound = false;   // the card is bound to the screen
    bool listed = false;  // the card was in the screen's list when its table was built
    QString id;
};

class LINKUI_EXPORT VRelevance : public QWidget {
    Q_OBJECT

public:
    // Lists the cards of directory.
    explicit VRelevance(const VDeviceDirectory* directory, QWidget* parent = nullptr);
    ~VRelevance() override;

    void set_node(const QList<Vl::VNode*>& nodes);
    void SetCurrentNode(const Vl::VNode* node);

    // Read-only views for scripts and tests.
    int current_screen() const { return current; }
    QTableWidget* device_table() const { return device_table_; }
    QCheckBox* row_box(int row) const { return row_boxes.value(row); }
    QPushButton* delete_button(int row) const { return delete_buttons.value(row); }
    bool row_absent(int row) const { return absent.value(row); }
    QString row_id(int row) const;
    QLabel* info_label() const { return label_; }

public slots:
    void NodeCellClick(int row, int column);
    void NodeCellClick();

private slots:
    void LanguageChange();
    // "OK": the bindings of every visited screen go into its list.
    void SaveBindings();
    void NodeCellDoubleClick(int row, int column);
    void DeviceCellClick(int row, int column);
    void SelectOnClicked();
    void RefreshTableTimeOut();
    // Adds a share of the cards that still need a row.
    void AddPendingRows();
    void BadRowDelete();
    void SelectDeviceRow(QModelIndex index);
    void SelectNodeRow(QModelIndex index);

private:
    // The card table as wide as its columns, and the window with it.
    void FitDeviceTable();
    struct CardRecord {
        QString id, name, ip, mac, mask, gateway;
    };
    static CardRecord RecordOf(const VDeviceInfo& info);

    void Init();
    void UiInit();
    void InsertOneRowToTable(const CardRecord& card, int row);
    // The widgets and items of an empty row.
    void FillRow(const CardRecord& card, int row);
    void InsertOneRowToTable(int screen);
    // The card of row r is in the device table (again).
    void RefreshRow(const CardRecord& card, int r);
    // New rows at the end for cards the table holds that the dialog did not show.
    void AddRows(const QList<CardRecord>& cards);
    QHash<QString, int> RowsById() const;
    void DeleteRow(int row);
    void BadRowDelete(int row);
    VCardBinding* Binding(int screen, const QString& id);
    void StoreCurrentBindings();
    static void RemoveBindings(QList<VCardBinding>& list, const QString& id, bool first_only);

    QTableWidget* node_table_ = nullptr;
    QTableWidget* device_table_ = nullptr;
    QLabel* label_ = nullptr;
    QPushButton* ok_ = nullptr;
    QPushButton* cancel_ = nullptr;

    QTimer* refresh_timer = nullptr;
    QTimer* fill_timer_ = nullptr;
    QList<CardRecord> pending_;  // cards of the last refresh without a row yet
    const VDeviceDirectory* directory_;
    QList<Vl::VNode*> screens;
    QList<QList<VCardBinding>> bindings;
    QList<bool> visited;
    int current = -1;
    QList<QCheckBox*> screen_boxes;
    QList<QCheckBox*> row_boxes;
    QList<QTableWidgetItem*> row_items;  // id item, then name item, per row
    QList<QPushButton*> delete_buttons;
    QList<bool> absent;
    QMutex* lock = nullptr;
};
