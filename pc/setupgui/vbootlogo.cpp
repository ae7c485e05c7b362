#include "vbootlogo.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QDebug>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QStandardItemModel>
#include <QTableView>
#include <QTimer>

#include "tcplink.h"
#include "vappconfig.h"
#include "vbootlogofile.h"
#include "vl/file/vwholefile.h"
#include "vnode.h"
#include "vsetupdialog.h"
#include "vtranslation.h"
#include "vwindowfit.h"
#include "vregularpicture.h"

namespace Vl {

using VlSetup::Named;

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("VBootLogo", text); }
QString F(const char* text) { return VTranslation::instance()->translate("VBootScreen", text); }

QSettings* Store() {
    VAppConfig::instance();
    return VAppConfig::s_setting;
}

const QString kLogoKey = QStringLiteral("boot_logo");

}  // namespace

VBootLogo::VBootLogo(const VDeviceDirectory* directory, Vl::VNode* node, QWidget* center_over)
    : QDialog(nullptr), directory_(directory), node_(node) {
    BuildForm();
    causes_ = new TcplinkCauses(this);
    setAttribute(Qt::WA_DeleteOnClose);
    setAttribute(Qt::WA_ShowModal);
    VlSetup::NoMinMaxButtons(this);
    tag_on_ = QPixmap(QStringLiteral(":/images/tag.png"));
    tag_off_ = QPixmap(QStringLiteral(":/images/tag_off.png"));
    sent_ = Store()->value(kLogoKey).toHash();

    connect(set_, &QPushButton::clicked, this, &VBootLogo::Set);
    connect(cancel_, &QPushButton::clicked, this, &VBootLogo::Cancel);
    connect(clear_, &QPushButton::clicked, this, qOverload<>(&VBootLogo::Clear));
    connect(choose_, &QPushButton::clicked, this, &VBootLogo::Choose);
    connect(refresh_, &QPushButton::clicked, this, &VBootLogo::Refresh);
    connect(select_all_, &QPushButton::clicked, this, &VBootLogo::SelectAll);
    connect(invert_, &QPushButton::clicked, this, &VBootLogo::InvertSelection);
    connect(table_, &QTableView::clicked, this, &VBootLogo::Clicked);

    if (node_)
        path_->setText(node_->GetAttribute(kLogoKey));
    model_ = new QStandardItemModel(this);
    table_->setModel(model_);
    table_->setSelectionBehavior(QAbstractItemView::SelectRows);
    VlSetup::CentreOver(this, center_over);
    QTimer::singleShot(0, this, &VBootLogo::Refresh);
}

VBootLogo::~VBootLogo() {
    Store()->setValue(kLogoKey, sent_);
    for (LogoRow* row : rows_)
        if (row->link)
            row->link->SetCloseFlag(true);
    qDeleteAll(rows_);
}

void VBootLogo::BuildForm() {
    setObjectName(QStringLiteral("VBootScreen"));
    resize(682, 386);
    setWindowTitle(F("Boot Screen"));
    auto* grid = new QGridLayout(this);
    table_ = Named(new QTableView(this), "tableView");
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    grid->addWidget(table_, 0, 0, 1, 2);
    choose_ = Named(new QPushButton(F("Choose"), this), "Choose");
    path_ = Named(new QLineEdit(this), "BootLogoPath");
    grid->addWidget(choose_, 1, 0);
    grid->addWidget(path_, 1, 1);
    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    invert_ = Named(new QPushButton(F("Invert Selection"), this), "InvertSelection");
    select_all_ = Named(new QPushButton(F("Select All"), this), "SelectAll");
    refresh_ = Named(new QPushButton(F("Refresh"), this), "Refresh");
    clear_ = Named(new QPushButton(F("Clear"), this), "Clear");
    set_ = Named(new QPushButton(F("Set"), this), "Set");
    cancel_ = Named(new QPushButton(F("Quit"), this), "Cancel");
    for (QPushButton* b : {invert_, select_all_, refresh_, clear_, set_, cancel_})
        buttons->addWidget(b);
    grid->addLayout(buttons, 2, 0, 1, 2);
}

void VBootLogo::Choose() {
    const QString path = QFileDialog::getOpenFileName(
        parentWidget(), T("Choose Boot Screen"),
        Store()->value(QStringLiteral("LastImageFilePath")).toString(),
        QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp *.tiff *.pbm *.pgm *.ppm *.xbm *.xpm"));
    const QString folder = QFileInfo(path).path();
    if (!path.isEmpty() && !folder.isEmpty())
        Store()->setValue(QStringLiteral("LastImageFilePath"), folder);
    path_->setText(path);
}

void VBootLogo::Refresh() {
    table_->setUpdatesEnabled(false);
    for (LogoRow* row : rows_)
        if (row->link)
            row->link->SetCloseFlag(true);
    qDeleteAll(rows_);
    rows_.clear();
    devices_.clear();
    model_->clear();
    // The silenced links answer no more: nothing is awaited from them.
    awaited_.clear();
    set_->setEnabled(true);

    model_->setHorizontalHeaderLabels({F("Set"), F("Name"), F("ID"), F("Width"), F("Height"), F("Flag")});
    devices_ = VlSetup::CopyDeviceTable(directory_);
    model_->setRowCount(devices_.size());
    for (int i = 0; i < devices_.size(); ++i) {
        const VDeviceInfo& card = devices_[i];
        auto* row = new LogoRow;
        row->check = new QCheckBox(table_);
        table_->setIndexWidget(model_->index(i, 0), row->check);
        model_->setItem(i, 1, new QStandardItem(card.name.isEmpty() ? card.ip : card.name));
        model_->setItem(i, 2, new QStandardItem(card.id));
        model_->setItem(i, 3, new QStandardItem(QString::number(card.width)));
        model_->setItem(i, 4, new QStandardItem(QString::number(card.height)));
        auto* flag = new QWidget(table_);
        auto* flag_layout = new QHBoxLayout(flag);
        flag_layout->setContentsMargins(0, 0, 0, 0);
        row->icon = new QLabel(flag);
        row->status = new QLabel(flag);
        row->status->setTextFormat(Qt::PlainText);
        flag_layout->addWidget(row->icon);
        flag_layout->addWidget(row->status);
        flag_layout->addStretch();
        table_->setIndexWidget(model_->index(i, 5), flag);
        rows_ << row;
        const bool set = card.boot_screen_flag != 0;
        row->icon->setPixmap(set ? tag_on_ : tag_off_);
        row->status->setText(set ? T("Boot Screen Already Set") : T("Boot Screen Already Clear"));
    }
    Vl::FitTableColumns(table_);
    table_->resizeRowsToContents();
    VlSetup::StyleHeader(table_);
    table_->setUpdatesEnabled(true);
    Vl::GrowToContents(this, QSize(682, 386));
}

void VBootLogo::SelectAll() {
    for (LogoRow* row : rows_)
        row->check->setChecked(true);
}

void VBootLogo::InvertSelection() {
    for (LogoRow* row : rows_)
        row->check->setChecked(!row->check->isChecked());
}

void VBootLogo::Clicked(const QModelIndex& index) {
    if (index.row() >= 0 && index.row() < rows_.size())
        rows_[index.row()]->check->toggle();
}

void VBootLogo::Cancel() { close(); }

void VBootLogo::Set() {
    awaited_.clear();
    for (int i = 0; i < rows_.size(); ++i) {
        if (!rows_[i]->check->isChecked())
            continue;
        awaited_ << devices_[i].id;
        if (!Send(i))
            Awaited(devices_[i].id);
    }
    if (awaited_.isEmpty())
        set_->setEnabled(true);
}

bool VBootLogo::RelayOnly(int row) {
    const VDeviceInfo& card = devices_[row];
    if (card.OnLocalNetwork())
        return false;
    // The relay server carries no settings session: nothing is asked.
    QMessageBox::warning(
        this, T("Warning"),
        card.id + QStringLiteral(": ") +
            T("Reached only through the relay server: its boot logo cannot be set from here."),
        QMessageBox::Ok);
    return true;
}

bool VBootLogo::Send(int row) {
    const VDeviceInfo& card = devices_[row];
    if (RelayOnly(row))
        return false;
    const QString path = path_->text();
    const QImage picture = Vl::VRegularPicture::Read(path);
    if (picture.isNull()) {
        QMessageBox::warning(this, T("Warning"), T("Open ") + path + T("Failure!"), QMessageBox::Ok);
        return false;
    }
    if (card.width > quint32(kMaxWidth) || card.height > quint32(kMaxHeight)) {
        QMessageBox::warning(this, T("Warning"),
                             T("The screen of %1 is %2 x %3, larger than a boot logo can be (%4 x %5).")
                                 .arg(card.id)
                                 .arg(card.width)
                                 .arg(card.height)
                                 .arg(kMaxWidth)
                                 .arg(kMaxHeight),
                             QMessageBox::Ok);
        return false;
    }
    const QString file_name =
        VAppConfig::WorkDir() + QStringLiteral("disp") + QString::number(row) + QStringLiteral(".bin");
    QString reason;
    if (!VWholeFile::Save(file_name, BootLogoFile(picture, int(card.width), int(card.height)), &reason)) {
        QMessageBox::warning(
            this, T("Warning"),
            T("Cannot write ") + QDir::toNativeSeparators(file_name) + QStringLiteral(": ") + reason,
            QMessageBox::Ok);
        return false;
    }
    set_->setEnabled(false);
    if (!rows_[row]->link)
        CreateSocket(row);
    qDebug() << "send id = " << card.id;
    rows_[row]->link->SetBootScreenId(card.id, 0);
    rows_[row]->link->SendBootScreen(file_name);
    sent_.insert(card.id, path);
    sent_.insert(QStringLiteral("last_time"), path);
    if (node_)
        node_->SetAttribute(kLogoKey, path, false);
    return true;
}

void VBootLogo::CreateSocket(int row) {
    auto* link = new Tcplink(directory_, rows_[row]->check);
    rows_[row]->link = link;
    connect(link, &Tcplink::SendBootScreenFailure, this, &VBootLogo::SendBootScreenFailure);
    connect(link, &Tcplink::SendBootScreenSuccess, this, &VBootLogo::SendBootScreenSuccess);
    connect(link, &Tcplink::CleanBootScreenFailure, this, &VBootLogo::CleanBootScreenFailure);
    connect(link, &Tcplink::CleanBootScreenSuccess, this, &VBootLogo::CleanBootScreenSuccess);
    causes_->Watch(link);
}

void VBootLogo::Clear() {
    for (int i = 0; i < rows_.size(); ++i)
        if (rows_[i]->check->isChecked())
            Clear(i);
}

void VBootLogo::Clear(int row) {
    if (RelayOnly(row))
        return;
    if (!rows_[row]->link)
        CreateSocket(row);
    rows_[row]->link->SetBootScreenId(devices_[row].id, 1);
    rows_[row]->link->RemoveBootScreen();
    if (node_)
        node_->SetAttribute(kLogoKey, QString(), false);
}

void VBootLogo::Awaited(const QString& id) {
    awaited_.removeOne(id);
    if (awaited_.isEmpty())
        set_->setEnabled(true);
}

void VBootLogo::ShowFlag(const QString& id, bool set) {
    for (int i = 0; i < rows_.size(); ++i) {
        if (devices_[i].id != id)
            continue;
        rows_[i]->icon->setPixmap(set ? tag_on_ : tag_off_);
        rows_[i]->status->setText(set ? T("Boot Screen Already Set") : T("Boot Screen Already Clear"));
    }
}

void VBootLogo::SendBootScreenSuccess(QString id) {
    Awaited(id);
    ShowFlag(id, true);
}

void VBootLogo::SendBootScreenFailure(QString id, int error_id) {
    // A link that has already failed and forgotten its card reports again
    // for no card: the first report said it all.
    if (id.isEmpty())
        return;
    Awaited(id);
    FailureBox("Send Boot Screen Failure!", id);
    qDebug() << "error_id" << error_id;
}

void VBootLogo::FailureBox(const char* what, const QString& id) {
    QMessageBox::warning(this, T("Warning"), causes_->With(T(what) + T(" ID: ") + id, id, QLatin1Char('\n')),
                         QMessageBox::Ok);
}

void VBootLogo::CleanBootScreenSuccess(QString id) { ShowFlag(id, false); }

void VBootLogo::CleanBootScreenFailure(QString id, int) {
    if (id.isEmpty())
        return;
    FailureBox("Clear Boot Screen Failure!", id);
}

void VBootLogo::closeEvent(QCloseEvent* event) {
    if (set_->isEnabled())
        event->accept();
    else
        event->ignore();
}

}  // namespace Vl
