/*
 * Drives the editor panel of one video area: its place and size, its playlist table and the
 * conversions of its files. LoadNode() binds an area, fills the boxes from its attributes and
 * queues a conversion; after that the boxes write to the area, and the area's change signal writes
 * back to the boxes. The loading_ flag keeps these two directions from feeding each other.
 * Converted files are named by digest and size and may be shared, so a change of size has to go
 * through MoveUses(), which keeps the use counts in the settings file right.
 */
#include "vcontrolvideowidget.h"

#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QHeaderView>
#include <QProgressBar>
#include <QRandomGenerator>
#include <QSettings>
#include <QTableWidget>

#include "areageometry.h"
#include "areakind.h"
#include "areaspin.h"
#include "ui_vcontrolvideowidget.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "videodigests.h"
#include "videomodel.h"
#include "videoprobe.h"
#include "videouses.h"
#include "vlist.h"
#include "vtranscoder.h"
#include "vtranslation.h"
#include "warningdialog.h"

namespace Vl {
namespace Videozone {

namespace {

// Translations are looked up by this exact text, so it has to stay as the translation files have
// it, also if the class is renamed.
const char kContext[] = "Vl::Videozone::VControlvideoWidget";
const QString kList = QStringLiteral("tempList");

}  // namespace

// The transcoder is shared and not owned: the destructor leaves it alone, and it may be working on
// an area other than the one shown here. Its signals therefore name their area, and the handlers
// below compare it with node_.
VControlvideoWidget::VControlvideoWidget(VTranscoder* transcoder)
    : transcoder_(transcoder), ui_(new Ui::Form) {
    qDebug("\r\nEnter[%s:%s:%d]", "vcontrovideowidget", Q_FUNC_INFO, __LINE__);
    ui_->setupUi(this);
    // The folder is made first, as the settings file lies in it together with the converted
    // videos.
    QDir().mkpath(Vl::VAppConfig::OutputDir());
    // Holds the use counts of the converted files, which HoldUse() and ReleaseUse() keep.
    settings_ =
        new QSettings(Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"), QSettings::IniFormat);

    connect(transcoder_, &VTranscoder::Progress, this, &VControlvideoWidget::ShowProgress);
    connect(transcoder_, &VTranscoder::Finished, this,
            [this](Vl::VNode* area, int row, bool ok, const QString& message) {
                if (area != node_)
                    return;
                // The table is refreshed before the tip is set, so that the tip goes on the item
                // that the row has afterwards.
                RefreshTable();
                // Why a conversion failed, on the row it concerns.
                if (QTableWidgetItem* name = ui_->tableWidget_transcode->item(row, 0); name && !ok)
                    name->setToolTip(message);
            });
    connect(transcoder_, &VTranscoder::AllConverted, this, [this](Vl::VNode* area) {
        if (area == node_) {
            ui_->toolButton_move_up->setEnabled(true);
            ui_->toolButton_move_down->setEnabled(true);
        }
    });
    // The transcoder's signals name items by row number. While a run of this area is on, moving
    // rows would make those numbers point at other items, so the buttons stay off until
    // AllConverted.
    connect(transcoder_, &VTranscoder::Started, this, [this](Vl::VNode* area) {
        if (area == node_) {
            ui_->toolButton_move_up->setEnabled(false);
            ui_->toolButton_move_down->setEnabled(false);
        }
    });
    // The transcoder can ask for an area to be shown, for instance the first one that is not ready
    // when a send begins. LoadNode() then binds both the panel and the transcoder to it.
    connect(transcoder_, &VTranscoder::BindRequested, this, &VControlvideoWidget::LoadNode);
    connect(transcoder_->digests(), &VDigests::Done, this, &VControlvideoWidget::GetVideoMd5Str);
    connect(transcoder_->digests(), &VDigests::ItemDropped, this, [this](Vl::VNode* area) {
        // Rows after it would name the wrong items.
        if (area == node_)
            RefreshTable();
    });

    connect(ui_->toolButton_addfile, &QToolButton::clicked, this,
            &VControlvideoWidget::AddVideoFileToTabwidget);
    connect(ui_->tableWidget_transcode, &QTableWidget::cellClicked, this,
            &VControlvideoWidget::GettabelwidgetRow);
    connect(ui_->tableWidget_transcode, &QTableWidget::cellDoubleClicked, this,
            &VControlvideoWidget::SendPlayVideoCmd);
    connect(ui_->toolButton_delete_video_list, &QToolButton::clicked, this,
            &VControlvideoWidget::DeleteTabelWidgetItem);
    connect(ui_->toolButton_move_up, &QToolButton::clicked, this, &VControlvideoWidget::MoveUpTabWidget);
    connect(ui_->toolButton_move_down, &QToolButton::clicked, this, &VControlvideoWidget::MoveDownTabWidget);
    connect(ui_->checkBox_Locking, &QCheckBox::clicked, this, &VControlvideoWidget::SetShowGeometry);
    // The signal comes back to the panel itself, so every place that emits it ends in
    // TranscodeingVideoFile().
    connect(this, &VControlvideoWidget::Transcodeing, this, &VControlvideoWidget::TranscodeingVideoFile);
    Vl::Area::KeepOnScreen({ui_->spinBox_x, ui_->spinBox_y, ui_->spinBox_w, ui_->spinBox_h},
                           [this] { return EditableScreen(); });
    // The geometry slots round a typed width to an even one and a height to
    // a multiple of 4. A step goes to the next such size: one of 1 would be
    // rounded straight back.
    ui_->spinBox_w->setSingleStep(2);
    // With multiples on, a step up from a height of 98 goes to 100 and not to 102.
    ui_->spinBox_h->setSingleStep(4);
    ui_->spinBox_w->set_steps_on_multiples(true);
    ui_->spinBox_h->set_steps_on_multiples(true);
    // editingFinished comes when the user presses Enter or leaves the box, so a width is not
    // rounded while its digits are still being typed. A setValue() from the code does not send it.
    connect(ui_->spinBox_x, &QSpinBox::editingFinished, this, &VControlvideoWidget::SendCmdtosetGeometryX);
    connect(ui_->spinBox_y, &QSpinBox::editingFinished, this, &VControlvideoWidget::SendCmdtosetGeometryY);
    connect(ui_->spinBox_w, &QSpinBox::editingFinished, this, &VControlvideoWidget::SendCmdtosetGeometryW);
    connect(ui_->spinBox_h, &QSpinBox::editingFinished, this, &VControlvideoWidget::SendCmdtosetGeometryH);
    // clicked is sent for the user's clicks and not for setChecked(), so filling the panel in
    // LoadNode() does not write the attribute.
    connect(ui_->KeepProportions, &QCheckBox::clicked, this, &VControlvideoWidget::SrtKeepProportions);

    ui_->checkBox_Locking->hide();
    QTableWidget* table = ui_->tableWidget_transcode;
    table->horizontalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    // Rows are 20 pixels; the header's own minimum would make them taller.
    table->verticalHeader()->setMinimumSectionSize(20);
    table->setRowCount(0);
    table->setColumnCount(3);
    const int widths[] = {250, 150, 150};
    for (int i = 0; i < 3; ++i)
        table->setColumnWidth(i, widths[i]);

    // Called after the columns exist, since header labels are set just for columns the table
    // already has.
    Tanslate();
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &VControlvideoWidget::Tanslate);
}

// Deleting the settings object also writes out changes not yet saved. The transcoder is not
// deleted here.
VControlvideoWidget::~VControlvideoWidget() {
    delete settings_;
    delete ui_;
}

// The text is looked up on each call and not stored, so a later call gives the language set by
// then.
QString VControlvideoWidget::Tr(const char* text) const {
    return Vl::VTranslation::instance()->translate(kContext, text);
}

// Gives null for a null area, so callers have to check the list before they use it.
Vl::VList* VControlvideoWidget::PlayList(const Vl::VNode* area) const {
    return area ? area->GetList(kList) : nullptr;
}

QString VControlvideoWidget::ConvertedFile(const Vl::VNode* area, const QString& digest, int width,
                                           int height) {
    const QString name = OutputName(digest, OutputSuffix(area), width, height);
    // Without a valid digest there is no name. The result is then empty and not the bare folder,
    // which a caller could mistake for an existing file.
    return name.isEmpty() ? QString() : Vl::VAppConfig::OutputDir() + name;
}

void VControlvideoWidget::Tanslate() {
    // The header labels are set after this, so they hold whatever texts the form itself brings.
    ui_->retranslateUi(this);
    ui_->tableWidget_transcode->setHorizontalHeaderLabels(
        {Tr("Video List"), Tr("Video Import"), Tr("Volume Adjustment")});
}

// True for a run on any area, not just the bound one.
bool VControlvideoWidget::IsProcessRunning() const { return transcoder_->IsRunning(); }

// ---- binding and geometry ----

void VControlvideoWidget::LoadNode(Vl::VNode* node) {
    qDebug("\r\nEnter[%s:%s:%d]", "vcontrovideowidget", Q_FUNC_INFO, __LINE__);
    // For anything but a video area the panel keeps the area it had.
    if (!IsVideoArea(node))
        return;
    node_ = node;
    // Binding the same area again must not connect it twice. Areas bound before are not
    // disconnected, which is why OnAttributeChanged() looks at the sender.
    connect(node, &Vl::VData::AttributeChanged, this, &VControlvideoWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    transcoder_->SetNode(node);

    if (Vl::VNode* program = node->GetRelationNode(Vl::EN_Program);
        program && program->GetAttributeToInt(QStringLiteral("playmusic")) == 1) {
        // The message offers no choice: once it is closed the program's music is switched off and
        // marked as not to be added.
        Vl::VDialogs::Message(
            this, QMessageBox::Warning, Tr("warning"),
            Tr("The program has been added background music, add video may lead to confusion in the sound!"));
        program->SetAttribute(QStringLiteral("playmusic"), 0, false);
        program->SetAttribute(QStringLiteral("checkstate"), 0, false);
        program->SetAttribute(QStringLiteral("NotAddMusic"), 1, false);
    }
    // A screen size that is not valid gives nothing to cut to, so the area is left as it is.
    const QSize screen = Vl::Area::ScreenOf(node);
    const QSize size = Vl::Area::GeometryOf(node).size();
    if (screen.isValid() && (size.width() > screen.width() || size.height() > screen.height())) {
        // Cut to the screen, the items name files of the new size.
        MoveUses(node, [node] { Vl::Area::CapSizeToScreen(node); });
    }
    node->SetAttribute(QStringLiteral("erroEnd"), 1, true);
    node->SetAttribute(QStringLiteral("initplaycunt"), 0, false);

    // While this is set EditableScreen() gives no screen, so values put into the boxes are not
    // taken for edits and written back to the area.
    loading_ = true;
    ui_->spinBox_h->setValue(node->GetAttributeToInt(QStringLiteral("height")));
    ui_->spinBox_w->setValue(node->GetAttributeToInt(QStringLiteral("width")));
    ui_->spinBox_x->setValue(node->GetAttributeToInt(QStringLiteral("x")));
    ui_->spinBox_y->setValue(node->GetAttributeToInt(QStringLiteral("y")));
    // Despite its name, "width/false" is non-zero when the box may be edited. SetShowGeometry()
    // sets it to 0 and UnlockAreaSize() to 1.
    ui_->spinBox_w->setEnabled(node->GetAttributeToInt(QStringLiteral("width/false")) != 0);
    ui_->spinBox_h->setEnabled(node->GetAttributeToInt(QStringLiteral("height/false")) != 0);
    ui_->checkBox_Locking->setChecked(node->GetAttributeToInt(QStringLiteral("Locking")) != 0);
    ui_->checkBox_Locking->setEnabled(node->GetAttributeToInt(QStringLiteral("Locking/false")) != 0);
    ui_->checkBox_Locking->setText(Tr("Set Size"));
    ui_->KeepProportions->setChecked(node->GetAttributeToInt(QStringLiteral("KeepProportions")) != 0);
    // Two attributes that differ in more than the first letter's case: "KeepProportions" is the
    // choice itself, "keepProportions/true" says whether it may be changed.
    ui_->KeepProportions->setEnabled(node->GetAttributeToInt(QStringLiteral("keepProportions/true")) != 0);
    loading_ = false;

    RefreshTable();
    transcoder_->RefreshReadiness();
    // The conversion starts once the panel is up: the host takes the tree
    // as the panel leaves it for the unedited one, and a run started in
    // here would leave "transcoding" 1 in that, its end then an edit.
    QMetaObject::invokeMethod(
        this,
        [this] {
            // Looked at when the queued call runs and not when it was posted, as a run may have
            // begun in between. With the panel as its context the call is dropped if the panel is
            // gone by then.
            if (!IsProcessRunning())
                emit Transcodeing();
        },
        Qt::QueuedConnection);
}

// An invalid size tells the callers not to touch the area: while the boxes are being filled, with
// no area bound, or when the area's "sizesymbel" is 0. A valid result also means that node_ is
// set, which WriteGeometry() relies on.
QSize VControlvideoWidget::EditableScreen() const {
    if (loading_ || !node_ || node_->GetAttributeToInt(QStringLiteral("sizesymbel")) == 0)
        return QSize();
    return Vl::Area::ScreenOf(node_);
}

// Takes all four values from the boxes and not from the node, so the value just typed is judged
// together with what the panel shows for the others.
int VControlvideoWidget::FittedBox(int edit, const QSize& screen) const {
    const QRect area(ui_->spinBox_x->value(), ui_->spinBox_y->value(), ui_->spinBox_w->value(),
                     ui_->spinBox_h->value());
    return Vl::Area::Fitted(Vl::Area::Edit(edit), area, screen);
}

// Needs a bound area; the callers have made sure of that through EditableScreen(). The size or
// place is written first, so whoever reacts to "play_video_setGeometry" finds the new value in
// place.
void VControlvideoWidget::WriteGeometry(const char* key, int value) {
    node_->SetAttribute(QLatin1String(key), value, true);
    node_->SetAttribute(QStringLiteral("play_video_setGeometry"), QStringLiteral("play_video_setGeometry"),
                        true);
}

void VControlvideoWidget::SendCmdtosetGeometryX() {
    const QSize screen = EditableScreen();
    if (!screen.isValid())
        return;
    // The fitted value goes into the box and is read back from it, so the box's own limits apply
    // to what the node gets.
    ui_->spinBox_x->setValue(FittedBox(Vl::Area::kEditX, screen));
    WriteGeometry("x", ui_->spinBox_x->value());
}

void VControlvideoWidget::SendCmdtosetGeometryY() {
    const QSize screen = EditableScreen();
    if (!screen.isValid())
        return;
    ui_->spinBox_y->setValue(FittedBox(Vl::Area::kEditY, screen));
    WriteGeometry("y", ui_->spinBox_y->value());
}

void VControlvideoWidget::SendCmdtosetGeometryW() {
    const QSize screen = EditableScreen();
    if (!screen.isValid())
        return;
    // An odd width goes up by one if there is room and otherwise down by one. On a screen 320
    // wide, 101 at x 0 becomes 102; at x 219 it becomes 100, because 219 + 102 would end at 321.
    const int w = ui_->spinBox_w->value();
    const int fitted = FittedBox(Vl::Area::kEditWidth, screen);
    int v = w;
    if (fitted != w) {
        // Cut at the screen's edge, odd or not.
        ui_->spinBox_w->setValue(fitted);
        // Read back because the box may limit the value further.
        v = ui_->spinBox_w->value();
    } else if (w % 2 != 0) {
        v = node_->GetAttributeToInt(QStringLiteral("x")) + w + 1 > screen.width() ? w - 1 : w + 1;
    }
    WriteGeometry("width", v);
}

// Works like the width but in steps of 4. The helper below rounds towards the smaller number also
// under zero: 50 gives 48, and -3 gives -4, where a plain remainder would round up to 0.
void VControlvideoWidget::SendCmdtosetGeometryH() {
    const QSize screen = EditableScreen();
    if (!screen.isValid())
        return;
    const int h = ui_->spinBox_h->value();
    const int fitted = FittedBox(Vl::Area::kEditHeight, screen);
    // The height goes in steps of 4, down where the screen ends.
    const auto down = [](int v) { return v - ((v % 4) + 4) % 4; };
    int v = h;
    if (fitted != h) {
        // Unlike a cut width, a cut height is rounded as well: if 50 pixels are left, the area
        // gets 48.
        v = down(fitted);
    } else if (h % 4 != 0) {
        // Goes up to the next multiple, 50 to 52. If that passes the lower edge, the room left is
        // rounded down instead: at y 46 on a screen 96 high, 46 + 52 is 98, so the 50 that are
        // left give 48.
        v = h + 4 - h % 4;
        const int node_y = node_->GetAttributeToInt(QStringLiteral("y"));
        if (node_y + v > screen.height())
            v = down(screen.height() - node_y);
    }
    // The box is not set in this slot; OnAttributeChanged() shows the rounded height when the node
    // reports the change.
    WriteGeometry("height", v);
}

void VControlvideoWidget::SrtKeepProportions() {
    if (loading_ || !node_)
        return;
    node_->SetAttribute(QStringLiteral("KeepProportions"), ui_->KeepProportions->isChecked() ? 1 : 0, true);
}

// Fixes the area's size: the size controls are switched off, the playlist is switched on, and the
// same state is stored in the area so that LoadNode() can show it again. UnlockAreaSize() is the
// way back.
void VControlvideoWidget::SetShowGeometry() {
    if (!node_)
        return;
    // Each letter follows its number, so x 10, y 20, width 160 and height 96 give "10x20y160w96h".
    const QString geometry = ui_->spinBox_x->text() + QLatin1Char('x') + ui_->spinBox_y->text() +
                             QLatin1Char('y') + QString::number(ui_->spinBox_w->value()) + QLatin1Char('w') +
                             QString::number(ui_->spinBox_h->value()) + QLatin1Char('h');
    ui_->groupBox_videolist->setEnabled(true);
    ui_->spinBox_h->setEnabled(false);
    ui_->spinBox_w->setEnabled(false);
    ui_->checkBox_Locking->setEnabled(false);
    ui_->KeepProportions->setEnabled(false);
    node_->SetAttribute(QStringLiteral("keepProportions/true"), 0, false);
    node_->SetAttribute(QStringLiteral("tableWidget_transcode"), 1, false);
    node_->SetAttribute(QStringLiteral("verticalLayout"), 1, false);
    node_->SetAttribute(QStringLiteral("play_video_setGeometry"), geometry, true);
    // The boxes were switched off above, so this stores 0; moved before that, it could store the
    // old state.
    node_->SetAttribute(QStringLiteral("width/false"), ui_->spinBox_w->isEnabled() ? 1 : 0, false);
    node_->SetAttribute(QStringLiteral("height/false"), ui_->spinBox_h->isEnabled() ? 1 : 0, false);
    node_->SetAttribute(QStringLiteral("Locking"), 1, true);
    node_->SetAttribute(QStringLiteral("Locking/false"), 0, true);
}

// Undoes SetShowGeometry(). The controls are opened even with no area bound; with one, the size in
// the boxes is written to it too.
void VControlvideoWidget::UnlockAreaSize() {
    ui_->checkBox_Locking->setChecked(false);
    ui_->spinBox_h->setEnabled(true);
    ui_->spinBox_w->setEnabled(true);
    ui_->checkBox_Locking->setEnabled(true);
    ui_->KeepProportions->setEnabled(true);
    if (!node_)
        return;
    node_->SetAttribute(QStringLiteral("tableWidget_transcode"), 0, false);
    node_->SetAttribute(QStringLiteral("verticalLayout"), 0, false);
    node_->SetAttribute(QStringLiteral("keepProportions/true"), 1, false);
    node_->SetAttribute(QStringLiteral("width"), ui_->spinBox_w->value(), false);
    node_->SetAttribute(QStringLiteral("height"), ui_->spinBox_h->value(), false);
    node_->SetAttribute(QStringLiteral("width/false"), 1, false);
    node_->SetAttribute(QStringLiteral("height/false"), 1, false);
    node_->SetAttribute(QStringLiteral("Locking"), 0, false);
    node_->SetAttribute(QStringLiteral("Locking/false"), 1, true);
}

// Brings changes made elsewhere, such as in the preview or by the rounding in the size slots, into
// the boxes. Attributes other than the place and the size leave them untouched.
void VControlvideoWidget::OnAttributeChanged(const QString& attribute) {
    // Areas bound earlier stay connected; only the bound one is shown. (A
    // deletion is the plug-in's business: it hears of areas never shown.)
    auto* sender_node = qobject_cast<Vl::VNode*>(sender());
    // A direct call has no sender and is taken to concern the bound area.
    if (!node_ || (sender_node && sender_node != node_))
        return;
    loading_ = true;
    if (attribute == QLatin1String("x") || attribute == QLatin1String("y")) {
        // The boxes show the place inside the screen; the node keeps its own.
        const bool x = attribute == QLatin1String("x");
        const int v = Vl::Area::Fitted(x ? Vl::Area::kEditX : Vl::Area::kEditY, Vl::Area::GeometryOf(node_),
                                       Vl::Area::ScreenOf(node_));
        (x ? ui_->spinBox_x : ui_->spinBox_y)->setValue(v);
    } else if (attribute == QLatin1String("width")) {
        ui_->spinBox_w->setValue(node_->GetAttributeToInt(attribute));
    } else if (attribute == QLatin1String("height")) {
        ui_->spinBox_h->setValue(node_->GetAttributeToInt(attribute));
    }
    loading_ = false;
}

// ---- converted-file use counts ----

void VControlvideoWidget::AddOutputUses(const Vl::VNode* area, const QList<Item*>& items) {
    // Each item counts as one use of its file at the current size, so this has to run after a new
    // size is in place.
    for (Item* item : items)
        HoldUse(settings_, area, item);
}

void VControlvideoWidget::ReleaseOutputUse(int row, const QList<Item*>& items) {
    // A row outside the list is ignored. The item has to be still in the list when this is called,
    // as it is looked up there by its row.
    if (!node_ || row < 0 || row >= items.size())
        return;
    Item* item = items.at(row);
    ReleaseUse(settings_, node_, item, nullptr);
}

// Wraps a change of size, since the size is part of each converted file's name. The order is
// fixed: the uses are released under the old names, then resize() runs, then they are taken under
// the new ones. Going from 160 by 96 to 80 by 48, the files ending in "R160_96" lose a use and
// those ending in "R80_48" gain one.
void VControlvideoWidget::MoveUses(Vl::VNode* area, const std::function<void()>& resize) {
    Vl::VList* list = PlayList(area);
    // With no items there are no uses to move, but the resize itself still has to happen.
    if (!list || list->items()->isEmpty()) {
        resize();
        return;
    }
    // The old files lose these uses (another area may still use them);
    // the files of the new size gain them.
    const Leaving moving = [area](const Vl::VNode* other, const Item*) { return other == area; };
    // The test passed along says that all items of this area are leaving, so two items with the
    // same file do not count as a reason for each other to keep it.
    for (Item* item : *list->items())
        ReleaseUse(settings_, area, item, moving);
    resize();
    AddOutputUses(area, *list->items());
}

// ---- screen size change ----

void VControlvideoWidget::RescaleVideoAreas(int oldWidth, int oldHeight, int newWidth, int newHeight,
                                            Vl::VNode* node) {
    double fx = 0, fy = 0;
    if (!node || !Vl::Area::ScaleFactors(QSize(oldWidth, oldHeight), QSize(newWidth, newHeight), &fx, &fy))
        return;
    // 0 means not asked yet, 1 is OK and 2 is Cancel. The question comes up at the first video
    // area found, so a tree without one raises no question, and the answer then holds for the
    // remaining areas.
    answer_ = 0;
    Vl::Area::ForEachArea(node, Vl::Area::kVideo, [&](Vl::VNode* area) {
        if (answer_ == 0) {
            const auto button = Vl::VDialogs::Message(
                this, QMessageBox::Question, Tr("warning"),
                Tr("The screen had be changed,whether need to zoom the percentage of the vedio and others?"),
                QMessageBox::Ok | QMessageBox::Cancel);
            answer_ = button == QMessageBox::Ok ? 1 : 2;
        }
        if (answer_ == 1)
            RescaleArea(area, fx, fy, QSize(newWidth, newHeight));
    });
}

// Gives one area its size and place on the new screen, moves the uses of its files to the new
// names and asks for a conversion. The area need not be the one shown in the panel.
void VControlvideoWidget::RescaleArea(Vl::VNode* area, double fx, double fy, const QSize& screen) {
    area->SetAttribute(QStringLiteral("erroEnd"), 0, true);
    // A run for the old size would go on writing a file under the old name, so it is ended before
    // the size changes. A run for another area is left alone.
    if (transcoder_->IsRunning() && transcoder_->ActiveArea() == area)
        transcoder_->Stop();
    area->SetAttribute(QStringLiteral("setpixmap_states_"), 1, false);

    // Stays in force until the function returns, so it covers the attribute writes below as well.
    const Vl::Area::RescaleScope scope;
    const QRect old = Vl::Area::GeometryOf(area);
    // Within what the card's decoder plays, even, and at least 8.
    const auto even = [](int v, int most) { return v > most ? most : v % 2 != 0 ? v + 1 : v; };
    const QRect scaled = Vl::Area::Rescaled(old, fx, fy, screen);
    // The limit is applied first and is even itself, so rounding up cannot pass it: 1500 gives
    // 1024, 1023 gives 1024 and 101 gives 102. Heights work the same way with 512.
    const int width = even(scaled.width(), 1024);
    const int height = even(scaled.height(), 512);
    // The place is scaled from the old one, with its fraction cut off, and then fitted using the
    // final width and height. Fitted with the size before rounding, the area could stick out of
    // the screen.
    const QRect rescaled(Vl::Area::FitStart(int(old.x() * fx), width, screen.width()),
                         Vl::Area::FitStart(int(old.y() * fy), height, screen.height()), width, height);
    // Kept because the resize below sets it to 1; it is put back once the new geometry is written.
    const QString locking = area->GetAttribute(QStringLiteral("Locking/false"));
    MoveUses(area, [area, &rescaled, width, height] {
        area->SetAttribute(QStringLiteral("Locking/false"), 1, true);
        // The next file takes the area's new size, and so does its name.
        if (Vl::VList* list = Playlist(area)) {
            // MoveUses() takes the new uses from these items right after this function, so their
            // size has to be changed in here and not later.
            for (int i = 0; i < list->items()->size(); ++i) {
                list->SetItemAttribute(i, QStringLiteral("w"), width);
                list->SetItemAttribute(i, QStringLiteral("h"), height);
            }
        }
        // One step: a preview that heard of the new size before the new
        // place would cut the size to what fits below the old place.
        Vl::Area::WriteGeometry(area, rescaled);
    });

    area->SetAttribute(QStringLiteral("freshplay"), QStringLiteral("bb"), true);
    area->SetAttribute(QStringLiteral("Locking/false"), locking, true);
    area->SetAttribute(QStringLiteral("newwidth"), screen.width(), false);
    area->SetAttribute(QStringLiteral("newheight"), screen.height(), false);
    area->SetAttribute(QStringLiteral("resizemax"), QStringLiteral("resizemax"), true);
    // Closes the bracket opened before the resize, as does "erroEnd" below; an early return
    // between them would leave both in their in-between state.
    area->SetAttribute(QStringLiteral("setpixmap_states_"), 0, false);
    area->SetAttribute(QStringLiteral("erroEnd"), 1, true);
    emit Transcodeing();
}

// ---- conversions ----

void VControlvideoWidget::TranscodeingVideoFile() {
    // The rows have to match the list before a run starts, because ShowProgress() finds its bar by
    // row number.
    RefreshTable();
    transcoder_->RequestConversion();
}

void VControlvideoWidget::ShowProgress(Vl::VNode* area, int row, int percent) {
    // Progress of an area that is not shown, or of a row the table does not have, is dropped
    // before it reaches the table or the attribute.
    if (area != node_ || row < 0 || row >= ui_->tableWidget_transcode->rowCount())
        return;
    // The cell may hold something other than a progress bar; the cast then gives null and just the
    // attribute is written.
    if (auto* bar = qobject_cast<QProgressBar*>(ui_->tableWidget_transcode->cellWidget(row, 1)))
        bar->setValue(percent);
    area->SetAttribute(QStringLiteral("barvalue"), percent, true);
}

}  // namespace Videozone
}  // namespace Vl
