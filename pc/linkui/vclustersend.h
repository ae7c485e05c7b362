// "Cluster Sending": shows a send queue of the chosen screens to every card
// bound to each screen; the queue runs the transfers.
#pragma once

#include <QDialog>
#include <QHash>
#include <QList>
#include <QPointer>
#include <QString>

#include "linkui_global.h"

class QCheckBox;
class QCloseEvent;
class QLabel;
class QListWidget;
class QMouseEvent;
class QProgressBar;
class QPushButton;
class QTreeWidget;
class QTreeWidgetItem;
class VDeviceDirectory;
class VSendQueue;
#include "vrelevance.h"

namespace Vl {
class VNode;
}

// The widgets of one row of the queue.
struct VSendItem {
    int key = -1;    // the queue's row
    int shown = -1;  // the row state its look shows
    QLabel* name_label = nullptr;
    QLabel* id_label = nullptr;
    QLabel* size_label = nullptr;
    QLabel* finish_mark = nullptr;
    QLabel* message_label = nullptr;  // the row's last result, under its bar
    QPushButton* cancel_button = nullptr;
    QProgressBar* progress_bar = nullptr;
    QTreeWidgetItem* item = nullptr;
    QTreeWidgetItem* screen_item = nullptr;
    QWidget* row_widget = nullptr;
};

// What one row shows, for scripts and tests.
struct VSendRowStatus {
    int screen;
    QString id;
    QString name;
    int state;
    int progress;
    QString message;
};

class LINKUI_EXPORT VClusterSend : public QDialog {
    Q_OBJECT

public:
    // The dialog's queue sends to the cards of directory; the host hands
    // each screen's prepared folder to queue().
    explicit VClusterSend(const VDeviceDirectory* directory, QWidget* parent = nullptr);
    ~VClusterSend() override;

    void set_nodes(QList<Vl::VNode*>* nodes);
    void NodeHasFocus(Vl::VNode* node);
    VSendQueue* queue() const { return queue_; }

    QList<VSendRowStatus> RowStatus() const;
    int running_count() const;
    int pending_count() const;
    QLabel* status_label() const { return send_info_; }
    QCheckBox* screen_box(int screen) const { return screen_boxes.value(screen); }
    QPushButton* row_cancel_button(int row) const;
    QWidget* row_widget(int row) const;
    VRelevance* binding_dialog() const { return relevance_; }
    // The size text of a send folder of size bytes.
    static QString SizeText(quint64 bytes);
    static unsigned GetFileSize(const QString& folder);

public slots:
    // The buttons "Send" and "All Select".
    void Send();
    void SelectAll();

signals:
    // Asks the host to prepare these screens; it hands each folder to queue().
    void AskSendReady(QList<Vl::VNode*>& nodes);
    // Emitted when the dialog's buttons come back after a send.
    void SendIdle();

protected:
    void closeEvent(QCloseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private slots:
    void LanguageTransfer();
    void NodeChecked();
    void InvertSelection();
    void ClearSelection();
    void OnRelevanceClose();
    void OnNodeTreeClicked(QTreeWidgetItem* item, int column);
    void OpenBindingDialog();
    // Shows a row as the queue reports it.
    void ShowRow(int key);
    void DestroyRow(int key);

private:
    void Init();
    void UiInit();
    VSendItem* InsertSendItem(QTreeWidgetItem* screen_item);
    VSendItem* NewRow(int screen, const QString& id, const QString& name);
    void InitNodeList(QList<Vl::VNode*>* nodes);
    void InsertToNodeList(Vl::VNode* node);
    void InitNodeTree(QList<Vl::VNode*>* nodes);
    void InsertToNodeTree(int screen);
    void Relevance();
    void SetRowColour(VSendItem* row, const QString& colour, const QString& chunk);
    void SetBeginSendUI();
    void SetEndSendUI();
    // The status line's hint in place of a row's result.
    void ShowHint();
    // Lines the rows up and widens their column, and the dialog with it,
    // where row's texts need it.
    void FitRow(VSendItem* row);
    void OpenRelevance(Vl::VNode* current);
    VSendItem* ItemOf(int key) const;

    QPushButton* select_all_button_ = nullptr;
    QPushButton* invert_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* bind_button_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QLabel* send_info_ = nullptr;
    QListWidget* node_list_ = nullptr;
    QTreeWidget* process_tree_ = nullptr;

    const VDeviceDirectory* directory_;
    VSendQueue* queue_;
    QWidget* parent_widget = nullptr;
    QList<Vl::VNode*>* nodes = nullptr;
    QList<QCheckBox*> screen_boxes;
    QList<VSendItem*> rows;  // in the queue's order
    QList<QTreeWidgetItem*> screen_items;
    bool bind_opened = false;
    QPointer<VRelevance> relevance_;
};
