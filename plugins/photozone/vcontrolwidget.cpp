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

#include "vappconfig.h"
#include "vdialogs.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodePhoto {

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

QSpinBox* SpinBox(const char* name, int low, int high, int value) {
    auto* box = new QSpinBox;
    box->setObjectName(QLatin1String(name));
    box->setRange(low, high);
    box->setValue(value);
    box->setCorrectionMode(QAbstractSpinBox::CorrectToNearestValue);
    return box;
}

QLabel* Label(const char* name) {
    auto* label = new QLabel;
    label->setObjectName(QLatin1String(name));
    return label;
}

QToolButton* ToolButton(const char* name, const char* icon) {
    auto* button = new QToolButton;
    button->setObjectName(QLatin1String(name));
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
    connect(x_, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(y_, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(width_, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(height_, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(alpha_, &QSlider::valueChanged, this, &VControlWidget::OnAlphaChange);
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

    area_box_ = new QGroupBox;
    area_box_->setObjectName(QStringLiteral("groupBox"));
    auto* area = new QGridLayout(area_box_);
    x_label_ = Label("label");
    y_label_ = Label("label_2");
    width_label_ = Label("label_3");
    height_label_ = Label("label_4");
    alpha_label_ = Label("label_5");
    x_ = SpinBox("X", 0, 9999, 0);
    y_ = SpinBox("Y", 0, 9999, 0);
    width_ = SpinBox("Width", 8, 9999, 50);
    height_ = SpinBox("Height", 8, 9999, 50);
    alpha_ = new QSlider(Qt::Horizontal);
    alpha_->setObjectName(QStringLiteral("Alpha"));
    alpha_->setRange(0, 100);
    alpha_tips_ = Label("AlphaTips");
    alpha_tips_->setText(QStringLiteral("100%"));
    alpha_tips_->setMinimumWidth(30);
    area->addWidget(x_label_, 0, 0);
    area->addWidget(x_, 0, 1);
    area->addWidget(y_label_, 0, 2);
    area->addWidget(y_, 0, 3);
    area->addWidget(width_label_, 1, 0);
    area->addWidget(width_, 1, 1);
    area->addWidget(height_label_, 1, 2);
    area->addWidget(height_, 1, 3);
    area->addWidget(alpha_label_, 2, 0, 1, 4);
    area->addWidget(alpha_, 3, 0, 1, 3);
    area->addWidget(alpha_tips_, 3, 3);
    area->setRowStretch(4, 1);
    row->addWidget(area_box_);

    list_box_ = new QGroupBox;
    list_box_->setObjectName(QStringLiteral("groupBox_2"));
    auto* list_row = new QHBoxLayout(list_box_);
    file_list_ = new QListView;
    file_list_->setObjectName(QStringLiteral("FileList"));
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
    preview_ = Label("Preview");
    preview_->setFixedSize(150, 150);
    preview_->setAlignment(Qt::AlignCenter);
    column->addWidget(preview_);
    column->addStretch(1);
    list_row->addLayout(column);
    row->addWidget(list_box_);

    effect_box_ = new QGroupBox;
    effect_box_->setObjectName(QStringLiteral("groupBox_3"));
    effect_box_->setMaximumWidth(400);
    auto* effect = new QVBoxLayout(effect_box_);
    auto* presets = new QHBoxLayout;
    no_effect_ = new QPushButton;
    no_effect_->setObjectName(QStringLiteral("NoEffect"));
    random_ = new QPushButton;
    random_->setObjectName(QStringLiteral("Random"));
    presets->addWidget(no_effect_);
    presets->addWidget(random_);
    effect->addLayout(presets);
    auto* grid = new QGridLayout;
    display_label_ = Label("Display");
    clear_label_ = Label("label_6");
    hold_label_ = Label("label_7");
    display_effects_ = new QComboBox;
    display_effects_->setObjectName(QStringLiteral("DisplayEffects"));
    display_effects_->setMaximumWidth(250);
    display_effects_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    clear_effects_ = new QComboBox;
    clear_effects_->setObjectName(QStringLiteral("ClearSreenEffects"));
    clear_effects_->setMaximumWidth(250);
    display_interval_ = SpinBox("DisplayInterval", 1, 1000, 5);
    clear_interval_ = SpinBox("ClearInterval", 1, 1000, 5);
    remain_interval_ = SpinBox("RemainInterval", 0, 999999999, 50);
    remain_interval_->setMaximumWidth(180);
    grid->addWidget(display_label_, 0, 0);
    grid->addWidget(display_effects_, 0, 1);
    grid->addWidget(display_interval_, 0, 2);
    grid->addWidget(Label("Display_2"), 0, 3);
    grid->addWidget(clear_label_, 1, 0);
    grid->addWidget(clear_effects_, 1, 1);
    grid->addWidget(clear_interval_, 1, 2);
    grid->addWidget(Label("Display_3"), 1, 3);
    grid->addWidget(hold_label_, 2, 0);
    grid->addWidget(remain_interval_, 2, 1, 1, 2);
    grid->addWidget(Label("Display_4"), 2, 3);
    effect->addLayout(grid);
    effect->addStretch(1);
    row->addWidget(effect_box_);
    row->addStretch(1);
}

void VControlWidget::Translate() {
    loading_done_ = false;
    setWindowTitle(FormTr("Form"));
    area_box_->setTitle(FormTr("Area"));
    list_box_->setTitle(FormTr("Image List"));
    effect_box_->setTitle(FormTr("Effect"));
    x_label_->setText(FormTr("X"));
    y_label_->setText(FormTr("Y"));
    width_label_->setText(FormTr("Width"));
    height_label_->setText(FormTr("Height"));
    alpha_label_->setText(FormTr("Transparency"));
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

QSize VControlWidget::ScreenSize() const {
    Vl::VNode* screen = node_ ? node_->GetRelationNode(Vl::VLevel(1)) : nullptr;
    if (!screen)
        return QSize();
    return QSize(screen->GetAttributeToInt(QStringLiteral("width")),
                 screen->GetAttributeToInt(QStringLiteral("height")));
}

void VControlWidget::LoadNode(Vl::VNode* node) {
    if (!node)
        return;
    loading_done_ = false;
    node_ = node;
    const QSize screen = ScreenSize();
    if (screen.isValid()) {
        if (node->GetAttributeToInt(QStringLiteral("Width")) > screen.width())
            node->SetAttribute(QStringLiteral("Width"), screen.width(), false);
        if (node->GetAttributeToInt(QStringLiteral("Height")) > screen.height())
            node->SetAttribute(QStringLiteral("Height"), screen.height(), false);
    }
    connect(node, &Vl::VNode::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    model_->setStringList({});
    file_list_->setModel(model_);
    preview_->clear();
    x_->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    y_->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    width_->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    height_->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    alpha_->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));
    alpha_tips_->setText(node->GetAttribute(QStringLiteral("Alpha")));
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

void VControlWidget::OnXChange() {
    if (!loading_done_ || !node_)
        return;
    int x = x_->value();
    const QSize screen = ScreenSize();
    if (screen.isValid() && x + width_->value() > screen.width())
        x = screen.width() - width_->value();
    x_->setValue(x);
    node_->SetAttribute(QStringLiteral("X"), x, false);
}

void VControlWidget::OnYChange() {
    if (!loading_done_ || !node_)
        return;
    int y = y_->value();
    const QSize screen = ScreenSize();
    if (screen.isValid() && y + height_->value() > screen.height())
        y = screen.height() - height_->value();
    y_->setValue(y);
    node_->SetAttribute(QStringLiteral("Y"), y, false);
}

void VControlWidget::OnWidthChange() {
    if (!loading_done_ || !node_)
        return;
    int w = width_->value();
    const QSize screen = ScreenSize();
    if (screen.isValid() && x_->value() + w > screen.width())
        w = screen.width() - x_->value();
    width_->setValue(w);
    node_->SetAttribute(QStringLiteral("Width"), w, false);
}

void VControlWidget::OnHeightChange() {
    if (!loading_done_ || !node_)
        return;
    int h = height_->value();
    const QSize screen = ScreenSize();
    if (screen.isValid() && y_->value() + h > screen.height())
        h = screen.height() - y_->value();
    height_->setValue(h);
    node_->SetAttribute(QStringLiteral("Height"), h, false);
}

void VControlWidget::OnAlphaChange() {
    if (!loading_done_ || !node_)
        return;
    node_->SetAttribute(QStringLiteral("Alpha"), alpha_->value(), false);
    alpha_tips_->setText(QString::number(alpha_->value()) + QLatin1Char('%'));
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
        x_->setValue(value);
    else if (attribute == QLatin1String("Y"))
        y_->setValue(value);
    else if (attribute == QLatin1String("Width"))
        width_->setValue(value);
    else if (attribute == QLatin1String("Height"))
        height_->setValue(value);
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

void VControlWidget::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    qDebug("\r\nEnter[%s:%s:%d]", "photo_control", "Vl::VNodePhoto::VControlWidget::ResizeNodeContent",
           __LINE__);
    if (old_size.width() == 0 || old_size.height() == 0) {
        qDebug() << "!!!ERROR screen_old_size = " << old_size;
        return;
    }
    if (!node)
        return;
    const double sx = double(new_size.width()) / old_size.width();
    const double sy = double(new_size.height()) / old_size.height();
    for (Vl::VNode* child : node->children())
        ResizeAreas(child, sx, sy, new_size.width(), new_size.height());
}

void VControlWidget::ResizeAreas(Vl::VNode* parent, double sx, double sy, int width, int height) {
    for (Vl::VNode* c : parent->children()) {
        if (!c->children().isEmpty()) {
            ResizeAreas(c, sx, sy, width, height);
            continue;
        }
        if (c->level() != Vl::VLevel(3) || c->type() != 1)
            continue;
        const int w = qMax(8, int(c->GetAttributeToInt(QStringLiteral("Width")) * sx));
        const int h = qMax(8, int(c->GetAttributeToInt(QStringLiteral("Height")) * sy));
        int x = int(c->GetAttributeToInt(QStringLiteral("X")) * sx);
        if (x + w > width)
            x = width - w;
        int y = int(c->GetAttributeToInt(QStringLiteral("Y")) * sy);
        if (y + h > height)
            y = height - h;
        c->SetAttribute(QStringLiteral("X"), x, false);
        c->SetAttribute(QStringLiteral("Y"), y, false);
        c->SetAttribute(QStringLiteral("Width"), w, false);
        c->SetAttribute(QStringLiteral("Height"), h, false);
    }
}

}  // namespace VNodePhoto
}  // namespace Vl
