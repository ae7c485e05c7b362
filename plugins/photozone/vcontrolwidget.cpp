#include "vcontrolwidget.h"

#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QImageReader>
#include <QLabel>
#include <QListView>
#include <QPushButton>
#include <QSettings>
#include <QSlider>
#include <QSpinBox>
#include <QStringListModel>
#include <QTimer>
#include <QToolButton>
#include <QToolTip>
#include <QVBoxLayout>

#include "areageometry.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodePhoto {

using Vl::Area::Named;
using Vl::Area::NamedSpinBox;

namespace {

const QString kList = QStringLiteral("EffectsList");

QString Tr(const char* text) {
    return Vl::VTranslation::instance()->translate("Vl::VNodePhoto::VControlWidget", text);
}

QString FormTr(const char* text) {
    return Vl::VTranslation::instance()->translate("VNodePhotoVControlWidget", text);
}

bool IsGif(const QString& path) { return path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive); }

Vl::VList* ListOf(Vl::VNode* node) {
    if (!node->HaveList(kList))
        node->SetList(kList, new Vl::VList(kList));
    return node->GetList(kList);
}

QToolButton* ToolButton(const char* name, const char* icon) {
    auto* button = Named<QToolButton>(name);
    button->setIcon(QIcon(QLatin1String(icon)));
    button->setAutoRaise(true);
    button->setToolButtonStyle(Qt::ToolButtonIconOnly);
    return button;
}

QImage ReadScaled(const QString& path, const QSize& size) {
    QImageReader reader(path);
    reader.setScaledSize(size);
    return reader.read();
}

}  // namespace

VControlWidget::VControlWidget(QWidget* parent) : QWidget(parent) {
    BuildForm();
    model_ = new QStringListModel;
    connect(area_box_->x, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(area_box_->y, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(area_box_->width, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(area_box_->height, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(area_box_->alpha, &QSlider::valueChanged, this, &VControlWidget::OnAlphaChange);
    connect(add_, &QToolButton::clicked, this, &VControlWidget::OnAdd);
    connect(del_, &QToolButton::clicked, this, &VControlWidget::OnDel);
    connect(next_, &QToolButton::clicked, this, &VControlWidget::OnNext);
    connect(previous_, &QToolButton::clicked, this, &VControlWidget::OnPrevious);
    connect(display_effects_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnDisplayEffects);
    connect(clear_effects_, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnClearSreenEffects);
    connect(display_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnDisplayInterval);
    connect(clear_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnClearInterval);
    connect(remain_interval_, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnRemainInterval);
    connect(file_list_, &QListView::doubleClicked, this, &VControlWidget::OnFileListDoubleClicked);
    connect(file_list_, &QListView::pressed, this, &VControlWidget::OnFileListClicked);
    connect(file_list_, &QListView::entered, this, &VControlWidget::OnEntere);
    connect(no_effect_, &QPushButton::clicked, this, &VControlWidget::OnNoEffect);
    connect(random_, &QPushButton::clicked, this, &VControlWidget::OnRandom);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
    SetEditEnabled(false);
    QTimer::singleShot(0, this, &VControlWidget::Translate);
    loading_done_ = true;
}

VControlWidget::~VControlWidget() { delete model_; }

void VControlWidget::BuildForm() {
    setObjectName(QStringLiteral("VNodePhotoVControlWidget"));
    resize(1037, 248);
    auto* row = new QHBoxLayout(this);

    area_box_ = new Vl::Area::AreaBox(Vl::Area::AreaBox::kPositionRows);
    row->addWidget(area_box_);

    list_box_ = Named<QGroupBox>("groupBox_2");
    auto* list_row = new QHBoxLayout(list_box_);
    file_list_ = Named<QListView>("FileList");
    file_list_->setMinimumWidth(150);
    file_list_->setMouseTracking(true);
    file_list_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    file_list_->setMovement(QListView::Static);
    file_list_->setViewMode(QListView::ListMode);
    list_row->addWidget(file_list_);
    auto* column = new QVBoxLayout;
    auto* buttons = new QHBoxLayout;
    add_ = ToolButton("Add", ":/vnodephoto/images/add.png");
    del_ = ToolButton("Del", ":/vnodephoto/images/delete.png");
    next_ = ToolButton("Next", ":/vnodephoto/images/down.png");
    previous_ = ToolButton("Previous", ":/vnodephoto/images/up.png");
    for (QToolButton* button : {add_, del_, next_, previous_})
        buttons->addWidget(button);
    column->addLayout(buttons);
    preview_ = Named<QLabel>("Preview");
    preview_->setFixedSize(150, 150);
    preview_->setAlignment(Qt::AlignCenter);
    column->addWidget(preview_);
    column->addStretch(1);
    list_row->addLayout(column);
    row->addWidget(list_box_);

    effect_box_ = Named<QGroupBox>("groupBox_3");
    auto* effect = new QVBoxLayout(effect_box_);
    auto* presets = new QHBoxLayout;
    no_effect_ = Named<QPushButton>("NoEffect");
    random_ = Named<QPushButton>("Random");
    presets->addWidget(no_effect_);
    presets->addWidget(random_);
    effect->addLayout(presets);
    auto* grid = new QGridLayout;
    display_label_ = Named<QLabel>("Display");
    clear_label_ = Named<QLabel>("label_6");
    hold_label_ = Named<QLabel>("label_7");
    display_effects_ = Named<QComboBox>("DisplayEffects");
    display_effects_->setMaximumWidth(250);
    display_effects_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    clear_effects_ = Named<QComboBox>("ClearSreenEffects");
    clear_effects_->setMaximumWidth(250);
    display_interval_ = NamedSpinBox("DisplayInterval", 1, 1000, 5);
    clear_interval_ = NamedSpinBox("ClearInterval", 1, 1000, 5);
    remain_interval_ = NamedSpinBox("RemainInterval", 0, 999999999, 50);
    remain_interval_->setMaximumWidth(180);
    grid->addWidget(display_label_, 0, 0);
    grid->addWidget(display_effects_, 0, 1);
    grid->addWidget(display_interval_, 0, 2);
    grid->addWidget(Named<QLabel>("Display_2"), 0, 3);
    grid->addWidget(clear_label_, 1, 0);
    grid->addWidget(clear_effects_, 1, 1);
    grid->addWidget(clear_interval_, 1, 2);
    grid->addWidget(Named<QLabel>("Display_3"), 1, 3);
    grid->addWidget(hold_label_, 2, 0);
    grid->addWidget(remain_interval_, 2, 1, 1, 2);
    grid->addWidget(Named<QLabel>("Display_4"), 2, 3);
    effect->addLayout(grid);
    effect->addStretch(1);
    row->addWidget(effect_box_);
    row->addStretch(1);
}

void VControlWidget::Translate() {
    loading_done_ = false;
    setWindowTitle(FormTr("Form"));
    list_box_->setTitle(FormTr("Image List"));
    effect_box_->setTitle(FormTr("Effect"));
    area_box_->Translate(FormTr);
    previous_->setText(FormTr("Up"));
    no_effect_->setText(FormTr("No Effect"));
    random_->setText(FormTr("Random"));
    display_label_->setText(FormTr("Display"));
    clear_label_->setText(FormTr("Clear"));
    hold_label_->setText(FormTr("Hold"));
    for (const char* name : {"Display_2", "Display_3", "Display_4"})
        findChild<QLabel*>(QLatin1String(name))->setText(FormTr("0.1S"));
    display_effects_->clear();
    display_effects_->addItems(Vl::VDynamicImage::DispEffectList());
    clear_effects_->clear();
    clear_effects_->addItems(Vl::VDynamicImage::ClearEffectList());
    if (node_) {
        Vl::VList* list = ListOf(node_);
        if (!list->items()->isEmpty()) {
            int index = list->index();
            if (index == -1) {
                list->set_index(0);
                index = 0;
            }
            const QHash<QString, QString>* item = list->items()->at(index);
            display_effects_->setCurrentIndex(item->value(QStringLiteral("DisplayEffects")).toInt());
            clear_effects_->setCurrentIndex(item->value(QStringLiteral("ClearSreenEffects")).toInt());
        }
    }
    loading_done_ = true;
}

void VControlWidget::LoadNode(Vl::VNode* node) {
    if (!node)
        return;
    loading_done_ = false;
    node_ = node;
    Vl::Area::CapSizeToScreen(node);
    connect(node, &Vl::VNode::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    model_->setStringList({});
    file_list_->setModel(model_);
    preview_->clear();
    area_box_->x->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    area_box_->y->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    area_box_->width->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    area_box_->height->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    area_box_->alpha->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));
    area_box_->alpha_tips->setText(node->GetAttribute(QStringLiteral("Alpha")));
    Vl::VList* list = ListOf(node);
    QStringList names;
    for (const QHash<QString, QString>* item : *list->items())
        names << QFileInfo(item->value(QStringLiteral("FileName"))).fileName();
    if (names.isEmpty()) {
        model_->setStringList({});
        preview_->clear();
        display_interval_->setValue(5);
        clear_effects_->setCurrentIndex(0);
        display_effects_->setCurrentIndex(0);
        clear_interval_->setValue(5);
        remain_interval_->setValue(50);
        SetEditEnabled(false);
    } else {
        int index = list->index();
        if (index == -1) {
            list->set_index(0);
            index = 0;
        }
        model_->setStringList(names);
        SelectRow(index);
        const QHash<QString, QString>* item = list->items()->at(index);
        preview_->setPixmap(
            QPixmap::fromImage(ReadScaled(item->value(QStringLiteral("FileName")), preview_->size())));
        display_interval_->setValue(item->value(QStringLiteral("DisplayInterval")).toInt());
        clear_effects_->setCurrentIndex(item->value(QStringLiteral("ClearSreenEffects")).toInt());
        display_effects_->setCurrentIndex(item->value(QStringLiteral("DisplayEffects")).toInt());
        clear_interval_->setValue(item->value(QStringLiteral("ClearInterval")).toInt());
        remain_interval_->setValue(item->value(QStringLiteral("RemainInterval")).toInt());
        SetEditEnabled(true);
        ShowItem(model_->index(index));
    }
    loading_done_ = true;
    QTimer::singleShot(0, this, &VControlWidget::OnAlphaChange);
}

void VControlWidget::SetEditEnabled(bool enabled) {
    next_->setEnabled(enabled);
    previous_->setEnabled(enabled);
    del_->setEnabled(enabled);
    preview_->clear();
    SetEffectEditEnabled(enabled);
    if (node_ && node_->HaveList(kList))
        node_->GetList(kList)->set_index(0);
}

void VControlWidget::SetEffectEditEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{display_effects_, display_interval_, clear_effects_,
                                                      clear_interval_, remain_interval_})
        w->setEnabled(enabled);
}

int VControlWidget::SelectedRow() const {
    const QModelIndex current = file_list_->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void VControlWidget::SelectRow(int row) { file_list_->setCurrentIndex(model_->index(row)); }

void VControlWidget::ShowItem(const QModelIndex& index) {
    if (!node_)
        return;
    Vl::VList* list = ListOf(node_);
    const int row = index.row();
    if (row < 0 || row >= list->items()->size()) {
        qDebug("wrong index[%d]", row);
        return;
    }
    list->set_index(row);
    const QHash<QString, QString> item = *list->items()->at(row);
    const QString path = item.value(QStringLiteral("FileName"));
    if (!QFileInfo(path).isFile()) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Warn"),
                              QLatin1Char('[') + path + QStringLiteral("] ") + Tr("File not exists!"));
        return;
    }
    preview_->setPixmap(QPixmap::fromImage(ReadScaled(path, preview_->size())));
    SetEffectEditEnabled(!IsGif(path));
    display_effects_->setCurrentIndex(item.value(QStringLiteral("DisplayEffects")).toInt());
    clear_effects_->setCurrentIndex(item.value(QStringLiteral("ClearSreenEffects")).toInt());
    display_interval_->setValue(item.value(QStringLiteral("DisplayInterval")).toInt());
    clear_interval_->setValue(item.value(QStringLiteral("ClearInterval")).toInt());
    // Read as a double so a stored value past the int range clamps rather than reads 0.
    remain_interval_->setValue(int(qBound(0.0, item.value(QStringLiteral("RemainInterval")).toDouble(),
                                          double(remain_interval_->maximum()))));
}

void VControlWidget::OnXChange() { FitAndWrite(Vl::Area::kEditX, QStringLiteral("X")); }

void VControlWidget::OnYChange() { FitAndWrite(Vl::Area::kEditY, QStringLiteral("Y")); }

void VControlWidget::OnWidthChange() { FitAndWrite(Vl::Area::kEditWidth, QStringLiteral("Width")); }

void VControlWidget::OnHeightChange() { FitAndWrite(Vl::Area::kEditHeight, QStringLiteral("Height")); }

void VControlWidget::FitAndWrite(int edit, const QString& key) {
    if (loading_done_ && node_)
        node_->SetAttribute(key, area_box_->Fit(Vl::Area::Edit(edit), Vl::Area::ScreenOf(node_)), false);
}

void VControlWidget::OnAlphaChange() {
    if (!loading_done_ || !node_)
        return;
    node_->SetAttribute(QStringLiteral("Alpha"), area_box_->alpha->value(), false);
    area_box_->alpha_tips->setText(QString::number(area_box_->alpha->value()) + QLatin1Char('%'));
}

void VControlWidget::WriteItem(const char* key, int value) {
    if (!loading_done_ || !node_)
        return;
    Vl::VList* list = ListOf(node_);
    list->SetItemAttribute(list->index(), QLatin1String(key), value);
}

void VControlWidget::OnDisplayEffects(int index) {
    if (index >= 0)
        WriteItem("DisplayEffects", index);
}

void VControlWidget::OnDisplayInterval(int value) { WriteItem("DisplayInterval", value); }

void VControlWidget::OnClearSreenEffects(int index) {
    if (index >= 0)
        WriteItem("ClearSreenEffects", index);
}

void VControlWidget::OnClearInterval(int value) { WriteItem("ClearInterval", value); }

void VControlWidget::OnRemainInterval(int value) { WriteItem("RemainInterval", value); }

void VControlWidget::OnNoEffect() {
    display_effects_->setCurrentIndex(1);
    clear_effects_->setCurrentIndex(41);
}

void VControlWidget::OnRandom() {
    display_effects_->setCurrentIndex(0);
    clear_effects_->setCurrentIndex(0);
}

void VControlWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    loading_done_ = false;
    const int value = node_->GetAttributeToInt(attribute);
    if (attribute == QLatin1String("X"))
        area_box_->x->setValue(value);
    else if (attribute == QLatin1String("Y"))
        area_box_->y->setValue(value);
    else if (attribute == QLatin1String("Width"))
        area_box_->width->setValue(value);
    else if (attribute == QLatin1String("Height"))
        area_box_->height->setValue(value);
    loading_done_ = true;
}

void VControlWidget::OnEntere(const QModelIndex& index) {
    if (!node_)
        return;
    Vl::VList* list = ListOf(node_);
    if (index.row() < 0 || index.row() >= list->items()->size())
        return;
    QToolTip::showText(QCursor::pos(), list->items()->at(index.row())->value(QStringLiteral("FileName")));
}

void VControlWidget::OnFileListClicked(const QModelIndex& index) { ShowItem(index); }

void VControlWidget::OnFileListDoubleClicked(const QModelIndex& index) { ShowItem(index); }

void VControlWidget::OnAdd() {
    if (!node_)
        return;
    Vl::VAppConfig::instance();
    QSettings* settings = Vl::VAppConfig::s_setting;
    const QString folder = settings->value(QStringLiteral("LastImageFilePath")).toString();
    const QStringList chosen = Vl::VDialogs::OpenFileNames(
        nullptr, Tr("Choose Image File"), folder,
        QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp *.tiff *.pbm *.pgm *.ppm *.xbm *.xpm"));
    if (chosen.isEmpty())
        return;
    settings->setValue(QStringLiteral("LastImageFilePath"), QFileInfo(chosen.first()).absolutePath());
    Vl::VList* list = ListOf(node_);
    QStringList names = model_->stringList();
    for (const QString& path : chosen) {
        if (QImage(path).isNull()) {
            Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                                  Tr("Load [") + path + Tr("] Failure!File is corrupted?"));
            continue;
        }
        names << QFileInfo(path).fileName();
        QHash<QString, QString>* item = list->AddItem();
        item->insert(QStringLiteral("FileName"), path);
        item->insert(QStringLiteral("DisplayEffects"), QStringLiteral("0"));
        item->insert(QStringLiteral("DisplayInterval"), QStringLiteral("5"));
        item->insert(QStringLiteral("ClearSreenEffects"), QStringLiteral("0"));
        item->insert(QStringLiteral("ClearInterval"), QStringLiteral("5"));
        item->insert(QStringLiteral("RemainInterval"), QStringLiteral("50"));
    }
    if (names.isEmpty())
        return;
    SetEditEnabled(true);
    const int row = SelectedRow();
    model_->setStringList(names);
    SelectRow(row + 1);
    ShowItem(model_->index(row + 1));
}

void VControlWidget::OnDel() {
    if (!node_)
        return;
    const int row = SelectedRow();
    Vl::VList* list = ListOf(node_);
    if (row < 0 || row >= list->items()->size())
        return;
    QStringList names = model_->stringList();
    if (Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                              Tr("Delete ") + names.value(row) + Tr(" ?"),
                              QMessageBox::Ok | QMessageBox::Cancel) != QMessageBox::Ok)
        return;
    names.removeAt(row);
    model_->setStringList(names);
    delete list->items()->takeAt(row);
    list->set_index(row);
    if (names.isEmpty())
        SetEditEnabled(false);
    SelectRow(qMax(row - 1, 0));
    ShowItem(model_->index(qMax(row - 1, 0)));
}

void VControlWidget::OnNext() {
    if (!node_)
        return;
    const int row = SelectedRow();
    Vl::VList* list = ListOf(node_);
    if (row < 0 || row + 1 >= model_->rowCount() || row + 1 >= list->items()->size())
        return;
    QStringList names = model_->stringList();
    names.swapItemsAt(row, row + 1);
    model_->setStringList(names);
    list->items()->swapItemsAt(row, row + 1);
    list->set_index(row + 1);
    SelectRow(row + 1);
}

void VControlWidget::OnPrevious() {
    if (!node_)
        return;
    const int row = SelectedRow();
    Vl::VList* list = ListOf(node_);
    if (row < 1 || row >= list->items()->size())
        return;
    QStringList names = model_->stringList();
    names.swapItemsAt(row, row - 1);
    model_->setStringList(names);
    list->items()->swapItemsAt(row, row - 1);
    list->set_index(row - 1);
    SelectRow(row - 1);
}

}  // namespace VNodePhoto
}  // namespace Vl
