/*
 * Lists the cards that are not relayed with their relay-server settings in a table and writes the
 * settings back. A refresh makes a record and a socket for each listed card; the sockets' answers
 * come in later and fill the rows. Edits reach the cells through the port delegate, the default
 * cell editors or "Fill Same", and stay in the table until Send checks every row and hands the
 * good ones to their sockets. Since sorting can move rows, records and rows are matched by card
 * id, not by position.
 */
#include "serversetting.h"

#include <algorithm>

#include <QDebug>
#include <QDomDocument>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSpinBox>
#include <QStandardItemModel>
#include <QTableView>
#include <QTextStream>
#include <QVBoxLayout>

#include "serversettingsocket.h"
#include "vcorefunctions.h"
#include "vdialogs.h"
#include "vl/file/vwholefile.h"
#include "vsetupdialog.h"
#include "vtranslation.h"
#include "vwindowfit.h"

using VlSetup::Named;

namespace {

QString T(const char* text) { return Vl::VTranslation::instance()->translate("ServerSetting", text); }

// The order is that of the header labels and of the items appended in ON_Refresh. The tests
// index.column() > kId and c <= kServer depend on it as well.
enum Column { kName, kId, kUser, kServer, kPort, kColumns };

// The port cell editor's property: the value it was given, to tell it from
// one the user chose.
const char kGiven[] = "vl_given";

void SetTextColour(QLineEdit* edit, const QColor& colour) {
    QPalette p = edit->palette();
    p.setColor(QPalette::Text, colour);
    edit->setPalette(p);
}

}  // namespace

QWidget* PortDelegate::createEditor(QWidget* parent, const QStyleOptionViewItem&, const QModelIndex&) const {
    auto* editor = new Vl::VCheckedSpinBox(parent);
    editor->set_label(T("Port"));
    // The cell shows what it holds, also the 0 of a card without a relay
    // server; what is typed must be a port.
    editor->setRange(0, 65535);
    editor->set_bounds([] { return Vl::VCheckedSpinBox::Bounds{1, 65535, QString()}; });
    editor->setButtonSymbols(QAbstractSpinBox::NoButtons);
    return editor;
}

// An empty cell gives 0, and the box limits a value to its range: 70000 shows as 65535. What the
// box shows, not what the cell holds, is noted as given, so it must be read after setValue.
void PortDelegate::setEditorData(QWidget* editor, const QModelIndex& index) const {
    auto* box = static_cast<QSpinBox*>(editor);
    box->setValue(index.model()->data(index, Qt::EditRole).toInt());
    box->setProperty(kGiven, box->value());
}

// Writes to the cell when the check passes and the value differs from the one given. An empty cell
// opened and closed has 0 on both sides and stays empty; 0 changed to 9000 is written.
void PortDelegate::setModelData(QWidget* editor, QAbstractItemModel* model, const QModelIndex& index) const {
    auto* box = static_cast<Vl::VCheckedSpinBox*>(editor);
    if (!box->Check())
        return;
    // Left as it was given: the cell keeps what it holds (empty, or a port
    // the box could not show), nothing the user did not choose is written.
    if (box->value() == box->property(kGiven).toInt())
        return;
    model->setData(index, box->value(), Qt::EditRole);
}

void PortDelegate::updateEditorGeometry(QWidget* editor, const QStyleOptionViewItem& option,
                                        const QModelIndex&) const {
    editor->setGeometry(option.rect);
}

ServerSetting::ServerSetting(const VDeviceDirectory* directory, QWidget* parent)
    : QDialog(parent), directory_(directory) {
    BuildForm();
    // Closing deletes the dialog, so it must be made with new, and its pointer must not be used
    // after the close.
    setAttribute(Qt::WA_DeleteOnClose);
    connect(cancel_, &QPushButton::clicked, this, &ServerSetting::ON_Cancel);
    connect(send_, &QPushButton::clicked, this, &ServerSetting::ON_Send);
    connect(refresh_, &QPushButton::clicked, this, &ServerSetting::ON_Refresh);
    connect(table_, &QTableView::doubleClicked, this, &ServerSetting::ON_Edit);
    connect(export_, &QPushButton::clicked, this, &ServerSetting::ON_Export);
    connect(use_same_, &QPushButton::clicked, this, &ServerSetting::ON_UseSame);
    connect(server_, &QLineEdit::editingFinished, this, &ServerSetting::ON_ServerIpEditingFinished);
    model_ = new QStandardItemModel(this);
    table_->setModel(model_);
    VlSetup::StyleHeader(table_);
    // The view does not take ownership of a delegate, so the destructor takes it off the column
    // and deletes it.
    delegate_ = new PortDelegate;
    table_->setItemDelegateForColumn(kPort, delegate_);
    ON_Refresh();
}

ServerSetting::~ServerSetting() {
    ClearRecords();
    table_->setItemDelegateForColumn(kPort, nullptr);
    delete delegate_;
}

void ServerSetting::BuildForm() {
    setObjectName(QStringLiteral("ServerSetting"));
    resize(610, 291);
    setWindowTitle(T("Server Setting"));
    auto* layout = new QVBoxLayout(this);
    auto* top = new QHBoxLayout;
    top->addWidget(Named(new QLabel(T("Username"), this), "label"));
    user_ = Named(new QLineEdit(this), "Username");
    user_->setFixedWidth(120);
    top->addWidget(user_);
    top->addWidget(Named(new QLabel(T("Server"), this), "label_2"));
    server_ = Named(new QLineEdit(this), "ServerIP");
    server_->setFixedWidth(120);
    top->addWidget(server_);
    top->addWidget(Named(new QLabel(T("Port"), this), "label_3"));
    port_ = Named(new Vl::VCheckedSpinBox(this), "Serverport");
    port_->set_label(T("Port"));
    port_->setFixedWidth(50);
    port_->setButtonSymbols(QAbstractSpinBox::NoButtons);
    port_->setRange(0, 65535);
    port_->setValue(0);
    top->addWidget(port_);
    use_same_ = Named(new QPushButton(T("Fill Same"), this), "UseSame");
    top->addWidget(use_same_);
    top->addStretch();
    layout->addLayout(top);
    table_ = Named(new QTableView(this), "DevTab");
    // The view opens no editor by itself; ON_Edit does so after a double click, for the columns
    // behind the id.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    table_->setSortingEnabled(true);
    layout->addWidget(table_);
    auto* bottom = new QHBoxLayout;
    bottom->addStretch();
    export_ = Named(new QPushButton(T("Export"), this), "Export");
    refresh_ = Named(new QPushButton(T("Refresh"), this), "Refresh");
    send_ = Named(new QPushButton(T("Send"), this), "Send");
    cancel_ = Named(new QPushButton(T("Cancel"), this), "Cancel");
    // "Fill Same" stays in the top row beside the fields it copies.
    use_same_->setAutoDefault(false);
    for (QPushButton* b : {export_, refresh_, send_, cancel_}) {
        b->setAutoDefault(false);
        bottom->addWidget(b);
    }
    layout->addLayout(bottom);
}

// Other keys are dropped here instead of going to QDialog, so Enter does not press a default
// button.
void ServerSetting::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Escape)
        close();
}

void ServerSetting::ON_Cancel() { close(); }

// Deletes the sockets at once, before the records that point to them. It must not run from a slot
// that one of these sockets has called, as that would destroy the sender during its own signal.
void ServerSetting::ClearRecords() {
    for (Record* r : records_)
        delete r->socket;
    qDeleteAll(records_);
    records_.clear();
}

// A 2 from IsValidIP means refusal; other results pass, among them the 1 that ON_Send hands on as
// an IP address.
bool ServerSetting::CheckIP(const QVariant& value) {
    QString text = value.toString();
    return IsValidIP(text) != 2;
}

// Asks first and connects afterwards, which loses nothing: GetServerInfo reports from the event
// loop, not from inside the call.
ServerSettingSocket* ServerSetting::CreatSocket(const VDeviceInfo& device) {
    auto* socket = new ServerSettingSocket(this);
    socket->Init(device.ip, device.id, device.local_ip);
    socket->GetServerInfo();
    connect(socket, &ServerSettingSocket::GotServerInfo, this, &ServerSetting::ON_GotServerInfo);
    return socket;
}

void ServerSetting::ON_Refresh() {
    table_->setUpdatesEnabled(false);
    model_->clear();
    ClearRecords();
    model_->setHorizontalHeaderLabels({T("Name"), T("ID"), T("User Name"), T("Server IP"), T("Server Port")});
    // A relayed card has no address of its own to ask.
    const QList<VDeviceInfo> found =
        VlSetup::CopyDeviceTable(directory_, [](const VDeviceInfo& e) { return !e.remote; });
    // Sockets are made after the lock is gone; they look nothing up.
    for (const VDeviceInfo& device : found) {
        // Starts as not answered and with no told server; ON_GotServerInfo changes both, and
        // ON_Send decides by them.
        auto* record = new Record{device, nullptr, false, QString()};
        record->socket = CreatSocket(record->device);
        records_ << record;
        // Five items are made even for the empty cells, because other methods rely on item(row,
        // column) being there.
        model_->appendRow({new QStandardItem(device.name), new QStandardItem(device.id), new QStandardItem,
                           new QStandardItem, new QStandardItem});
    }
    if (model_->rowCount() > 0)
        VlSetup::StyleHeader(table_);
    FitColumns();
    table_->setUpdatesEnabled(true);
}

void ServerSetting::FitColumns() {
    if (model_->rowCount() > 0) {
        // Whole ids: one cut short reads as another's. The relay columns
        // 100 and 150 at least, and as wide as their captions and the
        // names the cards tell.
        const int least[] = {0, 0, 100, 150};
        const QAbstractItemView* view = table_;  // where the cells' width hint is public
        // Takes the largest of minimum, caption and contents: a user column with an 80 pixel
        // caption and 60 pixel names still gets 100, one with 130 pixel names gets 130. The port
        // column is not set here.
        for (int c = kName; c <= kServer; ++c)
            table_->setColumnWidth(c, std::max({least[c], Vl::TitleWidth(table_->horizontalHeader(), c),
                                                view->sizeHintForColumn(c)}));
    }
    table_->setMinimumWidth(Vl::TableWidthForColumns(table_));
    Vl::GrowToContents(this, QSize(610, 291));
}

void ServerSetting::ON_Edit(const QModelIndex& index) {
    if (index.column() > kId)
        table_->edit(index);
}

void ServerSetting::ON_GotServerInfo(const QString& user, const QString& ip, int port, int status) {
    Record* record = nullptr;
    for (Record* r : records_)
        if (r->socket == sender())
            record = r;
    // A card that did not answer keeps its cells empty.
    if (!record || status == 0)
        return;
    record->answered = true;
    // Kept apart from the cell, which the user may edit: ON_Send uses it to tell a server being
    // cleared from one that was empty already.
    record->told_server = ip;
    for (int row = 0; row < model_->rowCount(); ++row) {
        if (model_->item(row, kId)->text() != record->device.id)
            continue;
        model_->item(row, kUser)->setText(user);
        model_->item(row, kServer)->setText(ip);
        // Stored as a number, so sorting puts 9000 before 40000; as text, "40000" would come
        // first.
        model_->item(row, kPort)->setData(port, Qt::EditRole);
    }
    FitColumns();
}

void ServerSetting::Colour(const QColor& colour) { SetTextColour(server_, colour); }

void ServerSetting::ON_ServerIpEditingFinished() {
    Colour(CheckIP(server_->text()) ? QColor(0, 0, 0) : QColor(255, 0, 0));
}

// Copies the three fields into the selected rows, or into all rows when none is selected. An empty
// text or a port of 0 leaves its column alone: "bob" with no server and port 0 changes the user
// names and nothing else.
void ServerSetting::ON_UseSame() {
    const QString user = user_->text();
    const QString server = server_->text();
    if (!port_->Check())
        return;
    const int port = port_->value();
    // An empty server field fills nothing into that column: no reason to
    // refuse the other two.
    if (!server.isEmpty() && !CheckIP(server)) {
        Colour(QColor(255, 0, 0));
        return;
    }
    QList<int> rows;
    // selectedRows counts fully selected rows; a few single cells selected mean no row, and then
    // every row is filled.
    for (const QModelIndex& index : table_->selectionModel()->selectedRows())
        rows << index.row();
    if (rows.isEmpty())
        for (int row = 0; row < model_->rowCount(); ++row)
            rows << row;
    for (int row : rows) {
        if (!user.isEmpty())
            model_->item(row, kUser)->setText(user);
        if (!server.isEmpty())
            model_->item(row, kServer)->setText(server);
        if (port > 0)
            model_->item(row, kPort)->setData(port, Qt::EditRole);
    }
    FitColumns();
}

void ServerSetting::ON_Send() {
    // A server or port that is there but unusable is marked and refused with
    // its reason. An empty server clears the card's relay server: the user's
    // choice, asked once for every such card; a card that never told its
    // relay server is not sent an empty one it did not choose.
    QList<QPair<const Record*, int>> sending, clearing;
    QStringList refused;
    for (int row = 0; row < model_->rowCount(); ++row) {
        const QString server = model_->item(row, kServer)->text();
        bool port_ok = false;
        const int port = model_->item(row, kPort)->data(Qt::EditRole).toInt(&port_ok);
        // An empty cell fails toInt, and 0 or 70000 converts but lies outside the range; all three
        // leave port_ok false.
        port_ok = port_ok && port >= 1 && port <= 65535;
        const bool server_bad = !server.isEmpty() && !CheckIP(server);
        // The port matters when a server is given; to clear a server the port may be empty.
        const bool port_bad = !server.isEmpty() && !port_ok;
        const QColor clear(0, 0, 0, 0), red(255, 0, 0, 255);
        // A transparent background takes away the red of an earlier attempt once the cell is good.
        model_->item(row, kServer)->setBackground(server_bad ? red : clear);
        model_->item(row, kPort)->setBackground(port_bad ? red : clear);
        const QString id = model_->item(row, kId)->text();
        const Record* record = nullptr;
        for (const Record* r : records_)
            if (r->device.id == id)
                record = r;
        // The first case that fits decides. An empty server on a card that has not answered is
        // refused; on one that told "relay.example.com" it counts as clearing; on one that told an
        // empty server it is sent without a question.
        if (server_bad)
            refused << id + T(": the server address is incorrect");
        else if (port_bad)
            refused << id + T(": the server has no port");
        else if (record && server.isEmpty() && !record->answered)
            refused << id + T(": the card did not tell its relay server");
        else if (record && server.isEmpty() && !record->told_server.isEmpty())
            clearing << qMakePair(record, row);
        else if (record)
            sending << qMakePair(record, row);
    }
    if (!clearing.isEmpty()) {
        QStringList ids;
        for (const auto& c : clearing)
            ids << c.first->device.id;
        // "No" drops the clearing rows alone; the rows already in sending still go out.
        if (Vl::VDialogs::Message(this, QMessageBox::Question, T("Server Setting"),
                                  T("Clear the relay server of these cards? They will no longer log in to "
                                    "one.") +
                                      QLatin1Char('\n') + ids.join(QStringLiteral(", ")),
                                  QMessageBox::Yes | QMessageBox::No) == QMessageBox::Yes)
            sending += clearing;
    }
    for (const auto& s : sending) {
        const int row = s.second;
        QString server = model_->item(row, kServer)->text();
        // An empty port cell is passed as 0. The last argument tells an IP address from a host
        // name.
        s.first->socket->SetServerInfo(model_->item(row, kUser)->text(), server,
                                       model_->item(row, kPort)->data(Qt::EditRole).toInt(),
                                       IsValidIP(server) == 1);
    }
    if (!refused.isEmpty())
        Vl::VDialogs::Message(
            this, QMessageBox::Warning, T("Warning"),
            T("Not sent to these cards:") + QLatin1Char('\n') + refused.join(QLatin1Char('\n')));
}

// The ampersand is replaced first; later it would hit the entities just made and turn "&lt;" into
// "&amp;lt;". A user named a<b is written as a&lt;b.
void ServerSetting::AddXml(QByteArray& out, const QString& name, const QString& value) {
    QString escaped = value;
    escaped.replace(QLatin1Char('&'), QLatin1String("&amp;"))
        .replace(QLatin1Char('<'), QLatin1String("&lt;"))
        .replace(QLatin1Char('>'), QLatin1String("&gt;"))
        .replace(QLatin1Char('"'), QLatin1String("&quot;"))
        .replace(QLatin1Char('\''), QLatin1String("&apos;"));
    out += '<' + name.toUtf8() + " Value=\"" + escaped.toUtf8() + "\"/>";
}

// IDs and user names follow one another as siblings, so a reader pairs them by order: ID,
// Username, ID, Username. Servers and ports are not exported.
QByteArray ServerSetting::ExportText() const {
    QByteArray text("<ServerSetting>");
    for (int row = 0; row < model_->rowCount(); ++row) {
        AddXml(text, QStringLiteral("ID"), model_->item(row, kId)->text());
        AddXml(text, QStringLiteral("Username"), model_->item(row, kUser)->text());
    }
    text += "</ServerSetting>";
    return text;
}

void ServerSetting::ON_Export() {
    const QByteArray text = ExportText();
    qDebug() << text;
    QDomDocument document;
    // Parsing the text gives a document that can be saved with indentation, and text that is not
    // valid XML ends the export before a file is opened.
    if (!document.setContent(text)) {
        qDebug() << "error setContent";
        return;
    }
    Vl::VWholeFile file(QStringLiteral("ServerExport.xml"));
    if (file.Open()) {
        QTextStream out(file.Device());
        out.setCodec("UTF-8");
        document.save(out, 1);
        // The stream holds text back in its buffer; it must reach the device before Commit.
        out.flush();
    }
    if (!file.Commit())
        QMessageBox::warning(this, T("Warning"), T("Cannot write ServerExport.xml: ") + file.Reason(),
                             QMessageBox::Ok);
}
