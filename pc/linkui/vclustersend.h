// "Cluster Sending": sends the chosen screens of a project to every card
// bound to each screen, at most six transfers at once, never two to one card.
#pragma once

#include <QDialog>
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
class VICom;
#include "vrelevance.h"

namespace Vl {
class VNode;
}

struct VScreenState {
    int index = 0;
    int ready = 0;
    QString size_text;
};

struct VSendItem {
    int screen = 0;
    int state = -1;  // -1 idle, -2 model refused, 0 queued, 1 sending, 2 sent, 3 failed
    QString id;
    QString local_path;
    QString remote_path;
    QString message;
    VICom* com = nullptr;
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
    unsigned size_kb = 0;
    bool unbound = false;  // unbound while sending: removed when its result arrives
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
    explicit VClusterSend(QWidget* parent = nullptr);
    ~VClusterSend() override;

    void set_nodes(QList<Vl::VNode*>* nodes);
    void NodeHasFocus(Vl::VNode* node);

    QList<VSendRowStatus> RowStatus() const;
    int running_count() const { return running; }
    int pending_count() const { return pending; }
    QLabel* status_label() const { return send_info_; }
    QCheckBox* screen_box(int screen) const { return screen_boxes.value(screen); }
    QPushButton* row_cancel_button(int row) const;
    QWidget* row_widget(int row) const;
    VRelevance* binding_dialog() const { return relevance_; }
    // The size text of a send folder of size bytes.
    static QString SizeText(quint64 bytes);
    static unsigned GetFileSize(const QString& folder);
    // True while a transfer of this send folder runs, also one that outlived
    // its dialog; the host must not rewrite such a folder.
    static bool FolderInUse(const QString& folder);

public slots:
    void NodeReady(Vl::VNode* node);
    // The buttons "Send" and "All Select".
    void Send();
    void SelectAll();

signals:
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
    void OnProcess(VICom* send_session, int progress);
    void OnSendStatus(VICom* send_session, int status);
    void OnCancel();
    void OnRelevanceClose();
    void OnNodeTreeClicked(QTreeWidgetItem* item, int column);
    void OpenBindingDialog();

private:
    void Init();
    void UiInit();
    VSendItem* InsertSendItem(QTreeWidgetItem* screen_item, const QString& id);
    VSendItem* NewRow(int screen, const QString& id, const QString& name);
    void InitNodeList(QList<Vl::VNode*>* nodes);
    void InsertToNodeList(Vl::VNode* node);
    void InitNodeTree(QList<Vl::VNode*>* nodes);
    void InsertToNodeTree(int screen);
    void Relevance();
    void SendFail(VSendItem* row);
    void SendFinish(VSendItem* row);
    void SetBeginSendUI();
    void SetEndSendUI();
    // Lines the rows up and widens their column, and the dialog with it,
    // where row's texts need it.
    void FitRow(VSendItem* row);
    // Queues a row: shows it as waiting and starts it when it can.
    void InsertToReadySend(VSendItem* row);
    // Starts a queued row when a slot is free and its card has no send
    // running; true when it started.
    bool StartQueued(VSendItem* row);
    void NodeInsertToReadySend(int screen);
    void OpenRelevance(Vl::VNode* current);
    void DestroyRow(VSendItem* row);
    VSendItem* RunningRow(VICom* com) const;

    QPushButton* select_all_button_ = nullptr;
    QPushButton* invert_button_ = nullptr;
    QPushButton* clear_button_ = nullptr;
    QPushButton* bind_button_ = nullptr;
    QPushButton* send_button_ = nullptr;
    QLabel* send_info_ = nullptr;
    QListWidget* node_list_ = nullptr;
    QTreeWidget* process_tree_ = nullptr;

    QWidget* parent_widget = nullptr;
    QList<Vl::VNode*>* nodes = nullptr;
    QList<unsigned> screen_sizes;
    QList<QCheckBox*> screen_boxes;
    QList<VScreenState> screen_states;
    QList<VSendItem*> rows;
    QList<QTreeWidgetItem*> screen_items;
    int pending = 0;
    int running = 0;
    QList<VSendItem*> running_rows;
    bool bind_opened = false;
    QPointer<VRelevance> relevance_;
};
