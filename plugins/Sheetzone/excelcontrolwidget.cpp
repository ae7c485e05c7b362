/*
 * Ties the spreadsheet panel to one area node: BindNode copies the node's attributes into the
 * controls, the handlers write edits back through Write, and OnAttributeChanged takes in geometry
 * and page counts changed elsewhere. loading_ is raised while code fills the controls, since combo
 * boxes signal such changes too. Picking a sheet only sets the source path; the conversion happens
 * in whatever listens to the node, and the panel judges the outcome by SheetPipeline's counters.
 * Before a send, BeginToSend walks the screen's programs and converts sheets whose file time
 * differs from the stored stamp.
 */
#include "excelcontrolwidget.h"

#include <QDateTime>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QScopedValueRollback>
#include <QSettings>
#include <QSignalBlocker>

#include "areageometry.h"
#include "areaspin.h"
#include "excelcontrolform.h"
#include "sheetpipeline.h"
#include "sheetrenderer.h"
#include "sheetzone.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vdynamicimage.h"
#include "veffectnames.h"
#include "vlist.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace VSheetzone {

namespace {

constexpr int kCheckMs = 3000;
// Counted in QString units (UTF-16): a path of 200 passes, one of 201 is refused.
constexpr int kLongestPath = 200;
// Stamps are stored as this text and compared for equality. Two saves within the same second look
// alike, and a changed format would make stored stamps differ, so unchanged sheets would be
// converted again at the next send.
const char kStampFormat[] = "yyyy/MM/dd hh:mm:ss";

// One opener shared by all panels, created at first use and empty until SetOpener fills it.
// Returning a reference lets SetOpener replace it in place.
ExcelControlwidget::Opener& OpenerSlot() {
    static ExcelControlwidget::Opener opener;
    return opener;
}

QString Tr(const char* text) { return VTranslation::instance()->translate("Sheetzone", text); }

// A file that does not exist has no valid time and gives an empty string.
QString Stamp(const QFileInfo& file) { return file.lastModified().toString(QLatin1String(kStampFormat)); }

// Deletes the area's page files and empties its page list.
void RemovePages(Vl::VNode* node) { SheetPipeline::RemovePages(node, VAppConfig::ExcelImageDir()); }

}  // namespace

// Returns the previous opener so that the caller can put it back. With an empty one, EditFile goes
// to the desktop's own handler.
ExcelControlwidget::Opener ExcelControlwidget::SetOpener(Opener opener) {
    Opener old = OpenerSlot();
    OpenerSlot() = std::move(opener);
    return old;
}

ExcelControlwidget::ExcelControlwidget() : QWidget(nullptr), ui_(new ExcelControlForm) {
    ui_->setupUi(this);
    QDir().mkpath(VAppConfig::OutputDir() + QStringLiteral("excel"));
    // The node stores the row, not the text, so the order is part of the saved data: row 1 is
    // "1/4" and row 4 is "1".
    ui_->comboBox_speed->addItems({"1/5", "1/4", "1/3", "1/2", "1", "2", "3", "4", "5"});
    ui_->comboBox_speed->setCurrentIndex(1);

    connect(VTranslation::instance(), &VTranslation::LanguageChanged, this, &ExcelControlwidget::Translate);
    // The screen is looked up through node_ at each call, so the limits follow the area bound at
    // that moment.
    Vl::Area::KeepOnScreen({ui_->spinBox_x, ui_->spinBox_y, ui_->spinBox_w, ui_->spinBox_h},
                           [this] { return Vl::Area::ScreenOf(node_); });
    // editingFinished comes on Enter or loss of focus and not from setValue, so code can fill
    // these boxes without writing to the node.
    connect(ui_->spinBox_x, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetAreaX);
    connect(ui_->spinBox_y, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetAreaY);
    connect(ui_->spinBox_w, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetAreaWidth);
    connect(ui_->spinBox_h, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetAreaHeight);
    connect(ui_->horizontalSlider_transparency, &VSpinBox::ValueChanged, this,
            &ExcelControlwidget::SetTransparency);
    connect(ui_->pushButton_addFile, &QPushButton::clicked, this, &ExcelControlwidget::AddExcelFiel);
    connect(ui_->pushButton_edit, &QPushButton::clicked, this, &ExcelControlwidget::EditFile);
    // currentIndexChanged also fires when code changes the row. SetNoEffect and SetRandom rely on
    // this, and Translate and BindNode raise loading_ because of it.
    connect(ui_->DisplayEffects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelControlwidget::SetDisplayEffect);
    connect(ui_->DisplayInterval, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetDisplayInterval);
    connect(ui_->ClearSreenEffects, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelControlwidget::SetClearSreenEffects);
    connect(ui_->ClearInterval, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetClearInterval);
    connect(ui_->RemainInterval, &QSpinBox::editingFinished, this, &ExcelControlwidget::SetRemainInterval);
    connect(ui_->NoEffect, &QPushButton::clicked, this, &ExcelControlwidget::SetNoEffect);
    connect(ui_->Random, &QPushButton::clicked, this, &ExcelControlwidget::SetRandom);
    // clicked, unlike toggled, is not sent by setChecked, so showing a node's value does not write
    // it back.
    connect(ui_->checkBox_swapColor, &QCheckBox::clicked, this, &ExcelControlwidget::SetReserveColor);
    connect(ui_->comboBox_HAlign, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelControlwidget::OnHAlignChanged);
    connect(ui_->comboBox_VAlign, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelControlwidget::OnVAlignChanged);
    // Before the plug-in's own walk, which connects after the panel exists.
    connect(VNotify::instance(), &VNotify::SendScreen, this, &ExcelControlwidget::BeginToSend);
    connect(ui_->checkBox_moveup, &QCheckBox::clicked, this, &ExcelControlwidget::SetContinuousUpward);
    connect(ui_->comboBox_speed, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &ExcelControlwidget::SetSpeed);
    // Starts the periodic file check. Translate has to follow, as it also fills the alignment and
    // effect lists, which are still empty here.
    SetClock(VClock::System());
    Translate();
}

// Frees only the struct of pointers; the controls are children of this widget and go in QWidget's
// destructor.
ExcelControlwidget::~ExcelControlwidget() { delete ui_; }

// Deletes the previous timer first, so only one check runs at a time, and the new one starts with
// a full kCheckMs period. The clock must not be null.
void ExcelControlwidget::SetClock(Vl::VClock* clock) {
    delete check_timer_;
    check_timer_ = clock->NewTimer(this);
    connect(check_timer_, &VClockTimer::Timeout, this, &ExcelControlwidget::DetectionFileEdit);
    check_timer_->Start(kCheckMs);
}

// clear() drops the selection and reports row -1, so rows are chosen again from the node once the
// lists are refilled. Without a node the alignments go to row 0, and the effect lists rest on
// their first item, which Qt selects when an empty box receives items.
void ExcelControlwidget::Translate() {
    loading_ = true;
    ui_->retranslateUi(this);
    const int h = node_ ? node_->GetAttributeToInt(QStringLiteral("AlignstyleH")) : 0;
    const int v = node_ ? node_->GetAttributeToInt(QStringLiteral("AlignstyleV")) : 0;
    ui_->comboBox_HAlign->clear();
    ui_->comboBox_HAlign->addItems({Tr("Align Left"), Tr("Align Right"), Tr("Align Horizontal Center")});
    ui_->comboBox_HAlign->setCurrentIndex(h);
    ui_->comboBox_VAlign->clear();
    ui_->comboBox_VAlign->addItems({Tr("Align Top"), Tr("Align Bottom"), Tr("Align Vertical Center")});
    ui_->comboBox_VAlign->setCurrentIndex(v);
    ui_->DisplayEffects->clear();
    ui_->DisplayEffects->addItems(VEffectNames::DisplayList());
    ui_->ClearSreenEffects->clear();
    ui_->ClearSreenEffects->addItems(VEffectNames::ClearList());
    if (node_) {
        ui_->DisplayEffects->setCurrentIndex(node_->GetAttributeToInt(QStringLiteral("DisplayEffects")));
        ui_->ClearSreenEffects->setCurrentIndex(
            node_->GetAttributeToInt(QStringLiteral("ClearSreenEffects")));
    }
    loading_ = false;
}

// Null unbinds the panel, and the controls keep what they last showed. A node bound earlier stays
// connected, which is why OnAttributeChanged checks the sender.
void ExcelControlwidget::BindNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    const auto key = [node](const char* name) { return node->GetAttributeToInt(QLatin1String(name)); };
    // Comes before the boxes are filled, so they show the size after the cap.
    Vl::Area::CapSizeToScreen(node);
    loading_ = true;
    // The same area can be bound more than once, for example by successive sends; the unique
    // connection keeps its changes from being handled twice.
    connect(node, &VData::AttributeChanged, this, &ExcelControlwidget::OnAttributeChanged,
            Qt::UniqueConnection);
    ui_->spinBox_x->setValue(key("x"));
    ui_->spinBox_y->setValue(key("y"));
    ui_->spinBox_w->setValue(key("width"));
    ui_->spinBox_h->setValue(key("height"));
    ui_->horizontalSlider_transparency->setValue(key("transparency"));
    ui_->lineEdit_path->setText(node->GetAttribute(QStringLiteral("SouceFilePath")));
    // A stored effect outside the list falls back to t_index, the row SetContinuousUpward saved:
    // with DisplayEffects at -1 and t_index at 3, row 3 is shown.
    const int effect = key("DisplayEffects");
    ui_->DisplayEffects->setCurrentIndex(
        effect >= 0 && effect < ui_->DisplayEffects->count() ? effect : key("t_index"));
    ui_->DisplayInterval->setValue(key("DisplayInterval"));
    ui_->ClearSreenEffects->setCurrentIndex(key("ClearSreenEffects"));
    ui_->ClearInterval->setValue(key("ClearInterval"));
    ui_->RemainInterval->setValue(key("RemainInterval"));
    ui_->lineEdit_pagecount->setText(QString::number(key("pagcout")));
    ui_->checkBox_swapColor->setChecked(key("ReserveColor") != 0);
    ui_->comboBox_HAlign->setCurrentIndex(key("AlignstyleH"));
    ui_->comboBox_VAlign->setCurrentIndex(key("AlignstyleV"));
    ui_->checkBox_moveup->setChecked(key("ContinuousUpward") != 0);
    // Needed because setChecked does not send clicked, so SetContinuousUpward does not run here.
    ShowContinuous(key("ContinuousUpward") != 0);
    ui_->comboBox_speed->setCurrentIndex(key("Speed"));
    loading_ = false;
}

// Swaps which controls can be used: with continuous movement on, only the speed is open; with it
// off, the effects and the vertical alignment are. Disabled controls keep their values.
void ExcelControlwidget::ShowContinuous(bool on) {
    ui_->groupBox_Commoneffects->setEnabled(!on);
    ui_->comboBox_VAlign->setEnabled(!on);
    ui_->comboBox_speed->setEnabled(on);
}

// Uses node_ without a test, so callers check Editing() or node_ first.
void ExcelControlwidget::Write(const char* key, int value, bool notify) {
    node_->SetAttribute(QLatin1String(key), value, notify);
}

// Fits the edited box to the screen, given all four boxes as they stand. The rectangle is taken
// before the box is corrected, so the returned EndsShort is about the numbers as entered. setValue
// does not send editingFinished, so the correction does not start the handler again.
bool ExcelControlwidget::FitBox(int edit, QSpinBox* box) {
    const QRect area(ui_->spinBox_x->value(), ui_->spinBox_y->value(), ui_->spinBox_w->value(),
                     ui_->spinBox_h->value());
    const QSize screen = Vl::Area::ScreenOf(node_);
    const int fitted = Vl::Area::Fitted(Vl::Area::Edit(edit), area, screen);
    if (fitted != box->value())
        box->setValue(fitted);
    return Vl::Area::EndsShort(Vl::Area::Edit(edit), area, screen);
}

void ExcelControlwidget::SetAreaX() {
    if (!Editing())
        return;
    // Fitted first and read afterwards, so the node gets the number the box ends up showing rather
    // than the one typed.
    FitBox(Vl::Area::kEditX, ui_->spinBox_x);
    Write("x", ui_->spinBox_x->value());
}

void ExcelControlwidget::SetAreaY() {
    if (!Editing())
        return;
    FitBox(Vl::Area::kEditY, ui_->spinBox_y);
    Write("y", ui_->spinBox_y->value());
}

void ExcelControlwidget::SetAreaWidth() {
    if (!Editing())
        return;
    FitBox(Vl::Area::kEditWidth, ui_->spinBox_w);
    Write("width", ui_->spinBox_w->value());
    Write("y", ui_->spinBox_y->value());
}

void ExcelControlwidget::SetAreaHeight() {
    if (!Editing())
        return;
    const bool short_of_edge = FitBox(Vl::Area::kEditHeight, ui_->spinBox_h);
    Write("height", ui_->spinBox_h->value());
    // A height that ends short of the screen's bottom makes the preview
    // place itself again.
    if (short_of_edge)
        Write("x", ui_->spinBox_x->value(), true);
    else
        Write("y", ui_->spinBox_y->value());
}

// Skips the write when the node already holds the value, so a box that merely repeats the node's
// state causes no change.
void ExcelControlwidget::SetTransparency(int value) {
    if (Editing() && node_->GetAttributeToInt(QStringLiteral("transparency")) != value)
        Write("transparency", value);
}

void ExcelControlwidget::SetDisplayEffect(int index) {
    if (Editing())
        Write("DisplayEffects", index);
}

void ExcelControlwidget::SetDisplayInterval() {
    if (Editing())
        Write("DisplayInterval", ui_->DisplayInterval->value());
}

void ExcelControlwidget::SetClearSreenEffects(int index) {
    if (Editing())
        Write("ClearSreenEffects", index);
}

void ExcelControlwidget::SetClearInterval() {
    if (Editing())
        Write("ClearInterval", ui_->ClearInterval->value());
}

void ExcelControlwidget::SetRemainInterval() {
    if (Editing())
        Write("RemainInterval", ui_->RemainInterval->value());
}

void ExcelControlwidget::SetSpeed(int index) {
    if (Editing())
        Write("Speed", index);
}

void ExcelControlwidget::OnHAlignChanged(int index) {
    if (Editing())
        Write("AlignstyleH", index);
}

void ExcelControlwidget::OnVAlignChanged(int index) {
    if (Editing())
        Write("AlignstyleV", index);
}

void ExcelControlwidget::SetReserveColor() {
    if (Editing())
        Write("ReserveColor", ui_->checkBox_swapColor->isChecked() ? 1 : 0, true);
}

// Writes nothing itself: each setCurrentIndex signals a new row, and SetDisplayEffect and
// SetClearSreenEffects store it. A list already on that row sends no signal and is not written.
// The enum values serve as rows, so the effect lists must keep matching them.
void ExcelControlwidget::SetNoEffect() {
    if (!Editing())
        return;
    ui_->DisplayEffects->setCurrentIndex(VDynamicImage::EN_Immediately);
    ui_->ClearSreenEffects->setCurrentIndex(VDynamicImage::EN_DontClearScreen);
}

// Stores through the same two signals as SetNoEffect, with row 0 of both lists.
void ExcelControlwidget::SetRandom() {
    if (!Editing())
        return;
    ui_->DisplayEffects->setCurrentIndex(0);
    ui_->ClearSreenEffects->setCurrentIndex(0);
}

// Saves the display effect's row in t_index whichever way the box is switched, so BindNode has a
// row to fall back on.
void ExcelControlwidget::SetContinuousUpward() {
    if (!Editing())
        return;
    Write("t_index", ui_->DisplayEffects->currentIndex());
    const bool on = ui_->checkBox_moveup->isChecked();
    ShowContinuous(on);
    Write("ContinuousUpward", on ? 1 : 0);
}

// Runs at each timer tick but does not look at the file; it only sets the attribute with
// notification, and the listeners do the rest. OnAttributeChanged in this panel ignores it.
void ExcelControlwidget::DetectionFileEdit() {
    // Not while a picked sheet is tried: it would take the new sheet's time
    // for an edit and convert it again, or the old one once it is put back.
    if (node_ && !picking_)
        Write("DetectionFileEdit", 1, true);
}

// Takes the untranslated text and looks it up in the "Sheetzone" context, so callers must not
// translate it first.
void ExcelControlwidget::Warn(const char* text) {
    VDialogs::Message(this, QMessageBox::Warning, Tr("Warning"), Tr(text));
}

void ExcelControlwidget::EditFile() {
    if (!node_)
        return;
    // Only a sheet is handed to the desktop, never some other program or
    // document a project file may name.
    const QFileInfo source(node_->GetAttribute(QStringLiteral("SouceFilePath")));
    // Lower-cased, so Book.XLSX is accepted too. A wrong suffix gives the same message as a
    // missing file.
    const QString suffix = source.suffix().toLower();
    if (!source.isFile() || (suffix != QLatin1String("xls") && suffix != QLatin1String("xlsx"))) {
        Warn("The file does not exist!");
        return;
    }
    const QUrl url = QUrl::fromLocalFile(source.absoluteFilePath());
    if (OpenerSlot())
        OpenerSlot()(url);
    else
        QDesktopServices::openUrl(url);
}

void ExcelControlwidget::AddExcelFiel() {
    if (!Editing())
        return;
    QSettings store(QStringLiteral("tabelFilePath.ini"));
    const QString stored = store.value(QStringLiteral("TABELPATH/path")).toString();
    // A remembered folder of up to two characters, such as an empty one or "C:", is not used and
    // the dialog starts in the home directory; "C:/" is long enough.
    const QString start = stored.size() > 2 ? stored : QDir::homePath();
    const auto tr = [](const char* text) {
        return VTranslation::instance()->translate("ExcelControlwidget", text);
    };
    const QString path = VDialogs::OpenFileName(this, tr("Excel"), start, tr("File(*.xls *.xlsx)"));
    if (path.isEmpty())
        return;
    if (path.size() > kLongestPath) {
        Warn("The file name is too long!");
        return;
    }
    // The folder is remembered before the sheet is tried, so it stays even if the same sheet was
    // picked or the conversion fails.
    store.setValue(QStringLiteral("TABELPATH/path"), QFileInfo(path).path());
    const QString old_source = node_->GetAttribute(QStringLiteral("SouceFilePath"));
    if (path == old_source)
        return;
    // The state from before the attempt, kept for putting the area back. It must be read before
    // the path is set, as listeners may change it during that call.
    const int old_ready = node_->GetAttributeToInt(QStringLiteral("Talready"));
    const QString old_stamp = node_->GetAttribute(QStringLiteral("FileEditLastTime"));
    // Setting the attribute returns no result, so a cancelled or failed conversion is recognised
    // by these counters having moved in the meantime.
    const int cancels = SheetPipeline::CancelCount();
    const int failures = SheetPipeline::FailCount();
    const QStringList old_pages = SheetPipeline::PageNames(node_);
    // The area may be deleted, or the panel bound to another one, while the listeners work. The
    // guarded pointer turns null in the first case and still names the right area in the second.
    const QPointer<Vl::VNode> area = node_;
    ui_->lineEdit_path->setText(path);
    // Holds DetectionFileEdit off until this function returns, by whichever path.
    const QScopedValueRollback<bool> picking(picking_, true);
    // The previews make the new pages; the old ones go once those are there.
    area->SetAttribute(QStringLiteral("SouceFilePath"), path, false);
    if (!area)
        return;
    if (SheetPipeline::CancelCount() != cancels || SheetPipeline::FailCount() != failures) {
        // Cancelled, or the new sheet could not be converted (the preview
        // said why): the area keeps its sheet and pages, Path shows that
        // sheet again, and no preview converts the old sheet again.
        const QSignalBlocker quiet(area.data());
        // Path, ready flag and stamp go back together: a stamp that did not belong to the old
        // sheet would make the next send convert it again.
        area->SetAttribute(QStringLiteral("SouceFilePath"), old_source, false);
        area->SetAttribute(QStringLiteral("Talready"), old_ready, false);
        area->SetAttribute(QStringLiteral("FileEditLastTime"), old_stamp, false);
        // The panel may show another area by now, and its path must stay.
        if (node_ == area)
            ui_->lineEdit_path->setText(old_source);
        return;
    }
    // No preview made pages of the new sheet: the old ones are of no use.
    if (!old_pages.isEmpty() && SheetPipeline::PageNames(area) == old_pages)
        RemovePages(area);
    // The stamp now matches the file, so the next send does not convert the sheet again unless it
    // changes.
    area->SetAttribute(QStringLiteral("FileEditLastTime"), Stamp(QFileInfo(path)), false);
}

// Accepts only changes from the bound node, as earlier ones remain connected. The setValue calls
// do not send editingFinished, so the area handlers do not write the value back.
void ExcelControlwidget::OnAttributeChanged(const QString& attribute) {
    if (!node_ || qobject_cast<Vl::VNode*>(sender()) != node_)
        return;
    const auto key = [this](const char* name) { return node_->GetAttributeToInt(QLatin1String(name)); };
    if (attribute == QLatin1String("x"))
        ui_->spinBox_x->setValue(key("x"));
    else if (attribute == QLatin1String("y"))
        ui_->spinBox_y->setValue(key("y"));
    else if (attribute == QLatin1String("width"))
        ui_->spinBox_w->setValue(key("width"));
    else if (attribute == QLatin1String("height"))
        ui_->spinBox_h->setValue(key("height"));
    else if (attribute == QLatin1String("pagcout"))
        ui_->lineEdit_pagecount->setText(QString::number(key("pagcout")));
}

// Stops at the first program with an area that is not ready; programs after it are not looked at
// in this pass.
void ExcelControlwidget::BeginToSend(Vl::VNode* screen) {
    if (!screen)
        return;
    for (Vl::VNode* program : screen->children())
        if (!PrepareProgramAreas(program))
            return;
}

// Returns false at the first sheet area that is not ready, leaving later areas untouched, and true
// when none holds up the send. An area whose source is missing is marked "1" and passed over.
bool ExcelControlwidget::PrepareProgramAreas(Vl::VNode* program) {
    for (Vl::VNode* area : program->children()) {
        if (!Sheetzone::IsSheetArea(area))
            continue;
        const QFileInfo source(area->GetAttribute(QStringLiteral("SouceFilePath")));
        if (!source.isFile()) {
            area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("1"));
            continue;
        }
        const QString stamp = Stamp(source);
        const QString old_stamp = area->GetAttribute(QStringLiteral("FileEditLastTime"));
        // Tests for a difference, not for a newer time, so an older copy put in the file's place
        // is converted as well.
        if (stamp != old_stamp) {
            area->SetAttribute(QStringLiteral("FileEditLastTime"), stamp, true);
            // The old pages go once new ones are there: a cancelled send
            // leaves the area as it was.
            const QStringList old = SheetPipeline::PageNames(area);
            // Three outcomes: success drops the old pages that the new list does not name; a
            // failure removes the pages but keeps the new stamp, so the sheet is not tried again
            // until its file changes; a cancel restores the old stamp and leaves the pages.
            SheetPipeline pipeline(SheetRenderer::Current(), SheetPipeline::Messages::kNone);
            if (pipeline.Convert(area,
                                 QSize(area->GetAttributeToInt(QStringLiteral("width")),
                                       area->GetAttributeToInt(QStringLiteral("height"))),
                                 VAppConfig::ExcelImageDir(), nullptr))
                SheetPipeline::DropUnlisted(area, old, VAppConfig::ExcelImageDir());
            else if (!pipeline.cancelled())
                RemovePages(area);
            else  // the next send tries again
                area->SetAttribute(QStringLiteral("FileEditLastTime"), old_stamp, false);
        }
        // Read after the conversion, so a value changed by it counts.
        if (area->GetAttributeToInt(QStringLiteral("Talready")) == 1) {
            area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("1"));
            continue;
        }
        area->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("0"));
        // Brings the area that holds up the send into the panel, replacing the one bound before.
        BindNode(area);
        return false;
    }
    return true;
}

}  // namespace VSheetzone
}  // namespace Vl
