/*
 * Shows the attributes and pictures of the node bound by LoadNode and writes the user's edits
 * straight back into that node. The view's model holds the file names and the node's list holds
 * the items, in the same order, so one row number serves both. Choosing a picture goes through
 * ShowItem, which makes it the list's current item before filling the effect boxes; WriteItem then
 * stores box changes in that current item. Edits are written back only while loading_done_ is
 * true. Previews may come later from ScaledPictures, and preview_path_ names the one still
 * awaited.
 */
#include "vcontrolwidget.h"

#include "ui_vcontrolwidget.h"

#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QFileInfo>
#include <QtConcurrent>
#include <QSettings>
#include <QShortcut>
#include <QStringListModel>
#include <QTimer>
#include <QToolTip>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "picturecheck.h"
#include "scaledpictures.h"
#include "vappconfig.h"
#include "vbackgroundjob.h"
#include "vdialogs.h"
#include "vdynamicimage.h"
#include "vlist.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodePhoto {

namespace {

// The key of the picture list inside a node. vnodephoto.cpp finds the same list by the same text,
// so the two must change together.
const QString kList = QStringLiteral("EffectsList");

// Messages are looked up in this context and the texts of the form in that of FormTr; a text asked
// for through the other function is searched for in the wrong context.
QString Tr(const char* text) {
    return Vl::VTranslation::instance()->translate("Vl::VNodePhoto::VControlWidget", text);
}

QString FormTr(const char* text) {
    return Vl::VTranslation::instance()->translate("VNodePhotoVControlWidget", text);
}

// Goes by the name alone, in either letter case: photo.GIF counts, a GIF saved as photo.png does
// not.
bool IsGif(const QString& path) { return path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive); }

// Gives the node an empty list on first use, so callers can go through the items without testing
// whether there is a list.
Vl::VList* ListOf(Vl::VNode* node) {
    if (!node->HaveList(kList))
        node->SetList(kList, new Vl::VList(kList));
    return node->GetList(kList);
}

}  // namespace

// The model and the form object get no parent, so the destructor frees them. node_ is null until
// the first LoadNode, and the slots that write to the node test it, so a signal that comes earlier
// changes nothing.
VControlWidget::VControlWidget(QWidget* parent)
    : QWidget(parent), model_(new QStringListModel), ui_(new Ui::VNodePhotoVControlWidget) {
    ui_->setupUi(this);
    previews_ = new ScaledPictures(this);
    // Ready counts for the awaited picture alone. If the user picks a.png and then b.png before
    // either has been read, preview_path_ is b.png and the Ready of a.png is passed over.
    connect(previews_, &ScaledPictures::Ready, this, [this](const QString& path) {
        if (path == preview_path_)
            ShowPreview(path);
    });
    // The callback looks at node_ when it is called, so it follows the panel from one area to the
    // next without being set again.
    area()->KeepOnScreen([this] { return Vl::Area::ScreenOf(node_); });
    // When the area on the panel is among those deleted, the previews held for its pictures are
    // dropped. Both callbacks return empty lists, as the panel has no files to name.
    Vl::Area::OnDeleting(
        this, Vl::Area::kPicture, Vl::Area::Files::kWork, [](Vl::VNode*) { return QStringList(); },
        [this](const QList<Vl::VNode*>& areas) {
            if (areas.contains(node_))
                previews_->Keep({});
            return QStringList();
        });
    // Position and size are taken when an edit ends, by Enter or loss of focus, so the 1 typed on
    // the way to 120 does not reach the node. The opacity and effect boxes are taken at each
    // change of value.
    connect(area()->x, &QSpinBox::editingFinished, this, &VControlWidget::OnXChange);
    connect(area()->y, &QSpinBox::editingFinished, this, &VControlWidget::OnYChange);
    connect(area()->width, &QSpinBox::editingFinished, this, &VControlWidget::OnWidthChange);
    connect(area()->height, &QSpinBox::editingFinished, this, &VControlWidget::OnHeightChange);
    connect(area()->alpha, &VSpinBox::ValueChanged, this, &VControlWidget::OnAlphaChange);
    connect(ui_->Add, &QToolButton::clicked, this, &VControlWidget::OnAdd);
    connect(ui_->Del, &QToolButton::clicked, this, &VControlWidget::OnDel);
    connect(ui_->Next, &QToolButton::clicked, this, &VControlWidget::OnNext);
    connect(ui_->Previous, &QToolButton::clicked, this, &VControlWidget::OnPrevious);
    connect(effects()->display_effects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnDisplayEffects);
    connect(effects()->clear_effects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &VControlWidget::OnClearSreenEffects);
    connect(effects()->display_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnDisplayInterval);
    connect(effects()->clear_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnClearInterval);
    connect(effects()->remain_interval, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &VControlWidget::OnRemainInterval);
    connect(ui_->FileList, &QListView::doubleClicked, this, &VControlWidget::OnFileListDoubleClicked);
    connect(ui_->FileList, &QListView::pressed, this, &VControlWidget::OnFileListClicked);
    connect(ui_->FileList, &QListView::entered, this, &VControlWidget::OnEntere);
    // Delete in the list deletes its selected picture, as the Del button
    // does, asking first.
    connect(new QShortcut(QKeySequence::Delete, ui_->FileList, nullptr, nullptr, Qt::WidgetShortcut),
            &QShortcut::activated, this, &VControlWidget::OnDel);
    connect(effects()->no_effect, &QPushButton::clicked, this, &VControlWidget::OnNoEffect);
    connect(effects()->random, &QPushButton::clicked, this, &VControlWidget::OnRandom);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlWidget::Translate);
    SetEditEnabled(false);
    // Runs when control is back in the event loop. A LoadNode called right after construction has
    // bound a node by then, and Translate works with or without one.
    QTimer::singleShot(0, this, &VControlWidget::Translate);
    loading_done_ = true;
}

VControlWidget::~VControlWidget() {
    // A box that still has focus ends its edit now, while the form is whole,
    // not when the widgets go after it.
    if (QWidget* focused = focusWidget())
        focused->clearFocus();
    // This frees the form's set of pointers, not the widgets: those are children of the panel and
    // go later, in the QWidget destructor. Nothing may call area() or effects() after this.
    delete ui_;
    delete model_;
}

Vl::Area::AreaBox* VControlWidget::area() const { return ui_->groupBox; }

Vl::Area::EffectBox* VControlWidget::effects() const { return ui_->effectBox; }

void VControlWidget::Translate() {
    loading_done_ = false;
    setWindowTitle(FormTr("Form"));
    ui_->groupBox_2->setTitle(FormTr("Image List"));
    ui_->groupBox_3->setTitle(FormTr("Effect"));
    area()->Translate(FormTr);
    ui_->Previous->setText(FormTr("Up"));
    effects()->Translate(FormTr);
    // The two effect boxes are set again from the current item once their texts have been
    // translated, so they show the stored choice whatever the translation did to their entries.
    // loading_done_ is false here, so this is not stored as an edit.
    if (node_) {
        Vl::VList* list = ListOf(node_);
        if (!list->items()->isEmpty()) {
            // An index of -1 means that no item is current yet; the first one becomes current, and
            // at() below gets a valid row.
            int index = list->index();
            if (index == -1) {
                list->set_index(0);
                index = 0;
            }
            const QHash<QString, QString>* item = list->items()->at(index);
            effects()->display_effects->setCurrentIndex(
                item->value(QStringLiteral("DisplayEffects")).toInt());
            effects()->clear_effects->setCurrentIndex(
                item->value(QStringLiteral("ClearSreenEffects")).toInt());
        }
    }
    loading_done_ = true;
}

// Binds the panel to another area and fills every box from it. A null node is ignored and the
// panel stays with the area it had.
void VControlWidget::LoadNode(Vl::VNode* node) {
    if (!node)
        return;
    loading_done_ = false;
    node_ = node;
    // Comes before the boxes are filled, so that they show the size this call leaves in the node.
    Vl::Area::CapSizeToScreen(node);
    // The panel comes back to the same node many times; UniqueConnection keeps one connection
    // however often it is loaded. Nodes loaded earlier stay connected, which OnAttributeChanged
    // allows for by reading from node_.
    connect(node, &Vl::VNode::AttributeChanged, this, &VControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    model_->setStringList({});
    ui_->FileList->setModel(model_);
    ui_->Preview->clear();
    area()->x->setValue(node->GetAttributeToInt(QStringLiteral("X")));
    area()->y->setValue(node->GetAttributeToInt(QStringLiteral("Y")));
    area()->width->setValue(node->GetAttributeToInt(QStringLiteral("Width")));
    area()->height->setValue(node->GetAttributeToInt(QStringLiteral("Height")));
    area()->alpha->setValue(node->GetAttributeToInt(QStringLiteral("Alpha")));
    // The full paths go to the preview store and the bare file names to the view, both in the
    // order of the items.
    Vl::VList* list = ListOf(node);
    QStringList names;
    QStringList paths;
    for (const QHash<QString, QString>* item : *list->items()) {
        paths << item->value(QStringLiteral("FileName"));
        names << QFileInfo(paths.last()).fileName();
    }
    // The previews of other areas are not shown again soon.
    previews_->Keep(paths);
    if (names.isEmpty()) {
        model_->setStringList({});
        ui_->Preview->clear();
        // The values shown for an area without pictures are the ones OnAdd gives to a new item:
        // effects 0, intervals 5, hold 50.
        effects()->display_interval->setValue(5);
        effects()->clear_effects->setCurrentIndex(0);
        effects()->display_effects->setCurrentIndex(0);
        effects()->clear_interval->setValue(5);
        effects()->remain_interval->setValue(50);
        SetEditEnabled(false);
    } else {
        // The row is kept in a local variable because SetEditEnabled below puts the list back to
        // item 0; ShowItem then makes this row current again.
        int index = list->index();
        if (index == -1) {
            list->set_index(0);
            index = 0;
        }
        model_->setStringList(names);
        SelectRow(index);
        const QHash<QString, QString>* item = list->items()->at(index);
        ShowPreview(item->value(QStringLiteral("FileName")));
        // ShowItem fills these boxes too, but it stops before them when the picture file is
        // missing. Filling them here shows the stored effects in that case as well.
        effects()->display_interval->setValue(item->value(QStringLiteral("DisplayInterval")).toInt());
        effects()->clear_effects->setCurrentIndex(item->value(QStringLiteral("ClearSreenEffects")).toInt());
        effects()->display_effects->setCurrentIndex(item->value(QStringLiteral("DisplayEffects")).toInt());
        effects()->clear_interval->setValue(item->value(QStringLiteral("ClearInterval")).toInt());
        effects()->remain_interval->setValue(item->value(QStringLiteral("RemainInterval")).toInt());
        SetEditEnabled(true);
        // Has to follow SetEditEnabled, which clears the preview, the problem text and
        // preview_path_ and enables the effect boxes even for a GIF. ShowItem puts all of that
        // right for the chosen picture.
        ShowItem(model_->index(index));
    }
    loading_done_ = true;
    // If the box could not take the stored opacity and holds another number, the node is given the
    // number shown. OnAlphaChange does nothing when the two agree.
    QTimer::singleShot(0, this, [this] { OnAlphaChange(area()->alpha->value()); });
}

// Besides switching the buttons, this empties the preview and makes item 0 current in the list. A
// caller that wants another item must select it afterwards, as LoadNode and OnAdd do through
// ShowItem. Clearing preview_path_ keeps a picture still being read from appearing in the emptied
// label.
void VControlWidget::SetEditEnabled(bool enabled) {
    ui_->Next->setEnabled(enabled);
    ui_->Previous->setEnabled(enabled);
    ui_->Del->setEnabled(enabled);
    ui_->Preview->clear();
    ShowProblem(QString());
    preview_path_.clear();
    SetEffectEditEnabled(enabled);
    if (node_ && node_->HaveList(kList))
        node_->GetList(kList)->set_index(0);
}

// Kept apart from SetEditEnabled because a GIF can be moved or deleted in the list while its
// effect boxes are off.
void VControlWidget::SetEffectEditEnabled(bool enabled) {
    for (QWidget* w : std::initializer_list<QWidget*>{effects()->display_effects, effects()->display_interval,
                                                      effects()->clear_effects, effects()->clear_interval,
                                                      effects()->remain_interval})
        w->setEnabled(enabled);
}

void VControlWidget::ShowProblem(const QString& problem) {
    ui_->PictureProblem->setText(problem);
    ui_->PictureProblem->setToolTip(problem);
    ui_->PictureProblem->setVisible(!problem.isEmpty());
}

// Take either hands over the scaled picture or reports it as pending. A pending path is
// remembered, and the Ready handler calls this method again with it, when Take is asked once more.
// A null picture that is not pending leaves the label blank.
void VControlWidget::ShowPreview(const QString& path) {
    bool pending = false;
    const QImage picture = previews_->Take(path, ui_->Preview->size(), &pending);
    preview_path_ = pending ? path : QString();
    if (pending)
        ui_->Preview->clear();
    else
        ui_->Preview->setPixmap(QPixmap::fromImage(picture));
}

// Gives -1 when no row is current, which is also the state after setStringList has reset the
// model. Callers therefore read the row before they change the names.
int VControlWidget::SelectedRow() const {
    const QModelIndex current = ui_->FileList->currentIndex();
    return current.isValid() ? current.row() : -1;
}

void VControlWidget::SelectRow(int row) { ui_->FileList->setCurrentIndex(model_->index(row)); }

// Makes one picture current and shows its preview, problem and effects. An invalid index has row
// -1 and ends at the range check; OnDel passes one after removing the last picture.
void VControlWidget::ShowItem(const QModelIndex& index) {
    if (!node_)
        return;
    Vl::VList* list = ListOf(node_);
    const int row = index.row();
    if (row < 0 || row >= list->items()->size()) {
        qDebug("wrong index[%d]", row);
        return;
    }
    // Must come before the boxes are filled. On a click loading_done_ is true, so each box that
    // changes below calls WriteItem, which writes to the current item; with the old index the new
    // picture's effects would land in the picture shown before.
    list->set_index(row);
    // A copy, since filling the boxes can write into the stored item through WriteItem while the
    // remaining values are still to be read.
    const QHash<QString, QString> item = *list->items()->at(row);
    const QString path = item.value(QStringLiteral("FileName"));
    ShowProblem(PictureProblem(path, QFileInfo(path).fileName()));
    if (!QFileInfo(path).isFile()) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Warn"),
                              QLatin1Char('[') + path + QStringLiteral("] ") + Tr("File not exists!"));
        return;
    }
    ShowPreview(path);
    // The effects do not apply to a GIF, which the generator copies as it is, so its boxes show
    // the values but cannot be edited.
    SetEffectEditEnabled(!IsGif(path));
    effects()->display_effects->setCurrentIndex(item.value(QStringLiteral("DisplayEffects")).toInt());
    effects()->clear_effects->setCurrentIndex(item.value(QStringLiteral("ClearSreenEffects")).toInt());
    effects()->display_interval->setValue(item.value(QStringLiteral("DisplayInterval")).toInt());
    effects()->clear_interval->setValue(item.value(QStringLiteral("ClearInterval")).toInt());
    // Read as a number so a stored value past the int range clamps rather than reads 0.
    effects()->ShowHold(item.value(QStringLiteral("RemainInterval")));
}

void VControlWidget::OnXChange() { FitAndWrite(Vl::Area::kEditX, QStringLiteral("X")); }

void VControlWidget::OnYChange() { FitAndWrite(Vl::Area::kEditY, QStringLiteral("Y")); }

void VControlWidget::OnWidthChange() { FitAndWrite(Vl::Area::kEditWidth, QStringLiteral("Width")); }

void VControlWidget::OnHeightChange() { FitAndWrite(Vl::Area::kEditHeight, QStringLiteral("Height")); }

// edit is an Area::Edit value passed as an int and tells Fit which box the user changed. The node
// gets the number Fit returns, which may differ from the one typed.
void VControlWidget::FitAndWrite(int edit, const QString& key) {
    if (loading_done_ && node_)
        node_->SetAttribute(key, area()->Fit(Vl::Area::Edit(edit), Vl::Area::ScreenOf(node_)), false);
}

// The comparison spares the node a write, and its listeners a signal, when the box merely repeats
// the stored value.
void VControlWidget::OnAlphaChange(int value) {
    if (loading_done_ && node_ && node_->GetAttributeToInt(QStringLiteral("Alpha")) != value)
        node_->SetAttribute(QStringLiteral("Alpha"), value, false);
}

// Writes to the list's current item, not to the row selected in the view, so whoever moves the
// selection must move the list's index as well.
void VControlWidget::WriteItem(const char* key, int value) {
    if (!loading_done_ || !node_)
        return;
    Vl::VList* list = ListOf(node_);
    list->SetItemAttribute(list->index(), QLatin1String(key), value);
}

void VControlWidget::OnDisplayEffects(int index) {
    // A combo box reports -1 when it has no current entry, for instance while it is emptied; that
    // is not a choice and is not stored.
    if (index >= 0)
        WriteItem("DisplayEffects", index);
}

void VControlWidget::OnDisplayInterval(int value) { WriteItem("DisplayInterval", value); }

// The spelling of this key is part of the stored data. It is read in Translate, LoadNode and
// ShowItem and written in OnAdd, and a change in one place alone would lose the stored effect.
void VControlWidget::OnClearSreenEffects(int index) {
    if (index >= 0)
        WriteItem("ClearSreenEffects", index);
}

void VControlWidget::OnClearInterval(int value) { WriteItem("ClearInterval", value); }

void VControlWidget::OnRemainInterval(int value) { WriteItem("RemainInterval", value); }

// Nothing is stored here: a box that ChooseNoEffect changes reaches the item through its own
// change signal, as an edit by hand does. OnRandom works the same way.
void VControlWidget::OnNoEffect() { effects()->ChooseNoEffect(); }

void VControlWidget::OnRandom() { effects()->ChooseRandom(); }

// Follows changes made to the node elsewhere, in position and size alone. The value is read from
// node_ and not from the sender, so a signal from an area loaded earlier just shows the present
// area's own number again.
void VControlWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    loading_done_ = false;
    const int value = node_->GetAttributeToInt(attribute);
    if (attribute == QLatin1String("X"))
        area()->x->setValue(value);
    else if (attribute == QLatin1String("Y"))
        area()->y->setValue(value);
    else if (attribute == QLatin1String("Width"))
        area()->width->setValue(value);
    else if (attribute == QLatin1String("Height"))
        area()->height->setValue(value);
    loading_done_ = true;
}

// The list shows bare file names; the tooltip gives the whole path, which tells apart pictures of
// the same name from different folders.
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

// Lets the user choose files, reads them all, and appends an item for each one that could be read
// in full. The node is left alone until the reading is over, so a cancel adds nothing.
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
    // Each picture is read whole once, beside the window, to tell whether it
    // is one; its preview comes of the same reading.
    const QSize preview = ui_->Preview->size();
    // Filled by the job in the order of chosen, one image per path, null for a picture that could
    // not be read; the loop below pairs the two by position.
    QList<QImage> read;
    const auto outcome =
        Vl::VBackgroundJob::Run(this, Tr("Reading pictures..."),
                                [&chosen, &read, preview](const Vl::VBackgroundJob::CancelFlag& cancel) {
                                    for (const QString& path : chosen) {
                                        // The flag is looked at between pictures, so a cancel
                                        // takes effect after the one being read. result() waits
                                        // for the picture thread, which means one picture is read
                                        // at a time.
                                        if (cancel)
                                            return;
                                        read << QtConcurrent::run(PictureThread(), [path, preview] {
                                                    return ReadScaled(path, preview);
                                                }).result();
                                    }
                                });
    // After a cancel read may be shorter than chosen, and read.at(i) would run past its end. node_
    // becomes null by itself if the area was deleted meanwhile.
    if (outcome == Vl::VBackgroundJob::Outcome::kCancelled || !node_)
        return;
    Vl::VList* list = ListOf(node_);
    QStringList names = model_->stringList();
    for (int i = 0; i < chosen.size(); ++i) {
        const QString& path = chosen.at(i);
        // A picture read in part (a JPEG cut off) is as unusable as one
        // not read at all.
        const QString damage = read.at(i).isNull() ? QString() : PictureProblem(path);
        if (read.at(i).isNull() || !damage.isEmpty()) {
            Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                                  Tr("Load [") + path + Tr("] Failure!File is corrupted?") +
                                      (damage.isEmpty() ? QString() : QLatin1Char('\n') + damage));
            continue;
        }
        // Hands the image just read to the preview store under the same path and label size that
        // ShowPreview asks for, so it need not be read again.
        previews_->Put(path, preview, read.at(i));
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
    // Read before setStringList, which drops the current row. In a list that was empty the row is
    // -1, so row + 1 selects the first new picture.
    const int row = SelectedRow();
    model_->setStringList(names);
    SelectRow(row + 1);
    ShowItem(model_->index(row + 1));
}

// Removes the picture from the area; the file on disk stays.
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
    // takeAt hands back the item without freeing it, so it is deleted here. The name was removed
    // from the model at the same row, which keeps names and items in step.
    delete list->items()->takeAt(row);
    list->set_index(row);
    if (names.isEmpty())
        SetEditEnabled(false);
    // Selects the picture above the deleted one: deleting row 2 selects row 1. Deleting row 0
    // selects the picture that has moved up into row 0.
    SelectRow(qMax(row - 1, 0));
    ShowItem(model_->index(qMax(row - 1, 0)));
}

// Moves the selected picture one place down: with A, B, C and B selected, row 1 and row 2 change
// places and give A, C, B. The last row has nothing below it and stays.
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
    // Names, items, the list's index and the selection all move together. ShowItem is not needed,
    // since the boxes already show this very item and only its row has changed.
    list->items()->swapItemsAt(row, row + 1);
    list->set_index(row + 1);
    SelectRow(row + 1);
}

void VControlWidget::OnPrevious() {
    if (!node_)
        return;
    const int row = SelectedRow();
    Vl::VList* list = ListOf(node_);
    // Row 0 cannot go higher, and -1 means no selection; the test for less than 1 covers both.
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
