/*
 * Lets the user pick a card model, a screen size and an optional boot picture, and hands the
 * result on through the CreateScreen signal. A table of models holds the limits; the combo box
 * rows follow its order, so a row number is also a table index. Values come from a connected card
 * or from a caller's SetScreenInfo, pass through CorrectionSize into the spin boxes, and are
 * checked and corrected again in OnOK. ScreenSizeFault tests a size against the same table without
 * the dialog. Picked pictures are remembered per card in the settings.
 */
#include "vscreensetting.h"

#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QSettings>
#include <QSpinBox>
#include <QTextEdit>
#include <QVBoxLayout>

#include "vappconfig.h"
#include "vsetupdialog.h"
#include "vcheckedspinbox.h"
#include "vtranslation.h"
#include "vl/wire/setting.h"
#include "vregularpicture.h"

namespace Vl {

using VlSetup::Named;

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("VScreenSetting", text); }

// The large models' description states a smaller range than they drive;
// it is shown as written, the table's numbers are enforced.
const char kLargeText[] =
    "Maximum of range: 384 * 256 px;\nMaximum of width: 896;\nMaximum of height: 512;\nGray scale: Support "
    "to "
    "65,536;\nSmart setting: Easy to operate, compatible with a variety of modules;\nAudio output: "
    "Two-channel "
    "stereo;\nProgram updating: Can be updated from network or U-disk.";
const char kSmallText[] =
    "Maximum of range: 384 * 128 px;\nMaximum of width: 640;\nMaximum of height: 128;\nGray scale: Support "
    "to "
    "65,536;\nSmart setting: Easy to operate, compatible with a variety of modules;\nAudio output: "
    "Two-channel "
    "stereo;\nProgram updating: Can be updated from network or U-disk.";

// The spin boxes start with these bounds. OnModule then replaces the maximums with the model's,
// while the minimum of 8 stays, which also keeps the divisions by a box's value away from zero.
const int kMinSide = 8, kMaxWidth = 1024, kMaxHeight = 512;
// The large models drive the largest screen the card takes.
const int kLargestWidth = Wire::kLargestScreenWidth, kLargestHeight = Wire::kLargestScreenHeight;

// The settings key of the whole picture map. kLastTime below is not a settings key but an entry
// inside that map, next to the card ids.
const QString kLogoKey = QStringLiteral("boot_logo");
const QString kLastTime = QStringLiteral("last_time");

QSettings* Store() {
    VAppConfig::instance();
    return VAppConfig::s_setting;
}

}  // namespace

// Built on the first call and kept for the whole run, so references to its rows stay valid. For Z8
// and J8 the pixel count is the product of both sides, so the sides alone limit them. For Z6 and
// G8 it is 49152, less than 640 * 128 = 81920, so a size can fit both sides and still be too
// large.
const QList<ScreenModel>& ScreenModels() {
    static const QList<ScreenModel> models = {
        {"Z8", kLargestWidth * kLargestHeight, kLargestWidth, kLargestHeight, kLargeText,
         ":/images/model_large.png"},
        {"Z6", 384 * 128, 640, 128, kSmallText, ":/images/model_small.png"},
        {"J8", kLargestWidth * kLargestHeight, kLargestWidth, kLargestHeight, kLargeText,
         ":/images/model_other.png"},
        {"G8", 384 * 128, 640, 128, kSmallText, ":/images/model_other.png"},
    };
    return models;
}

// Takes the larger value for each side separately, so width and height may come from different
// models. The invalid start size of -1 by -1 gives way to the first row.
QSize LargestScreen() {
    QSize largest;
    for (const ScreenModel& m : ScreenModels())
        largest = largest.expandedTo(QSize(m.max_width, m.max_height));
    return largest;
}

// Returns a null string when the size is allowed, otherwise a sentence for the user. A known name
// is held to its own row; an unknown or empty one is held to the highest value of each limit over
// the whole table. Odd sizes pass here, though the dialog rounds them down.
QString ScreenSizeFault(const QString& model, int width, int height) {
    ScreenModel limit{nullptr, 0, 0, 0, nullptr, nullptr};
    for (const ScreenModel& m : ScreenModels()) {
        if (model == QLatin1String(m.name)) {
            // Replaces the maxima gathered from earlier rows, so a known model is never judged by
            // another's limits. It also sets the name, which stays null when no row matches.
            limit = m;
            break;
        }
        limit.range = qMax(limit.range, m.range);
        limit.max_width = qMax(limit.max_width, m.max_width);
        limit.max_height = qMax(limit.max_height, m.max_height);
    }
    const QString who = limit.name ? T("a %1").arg(model) : T("any model");
    if (width < kMinSide || width > limit.max_width)
        return T("width %1 is not allowed; %2 drives screens %3 to %4 pixels wide")
            .arg(width)
            .arg(who)
            .arg(kMinSide)
            .arg(limit.max_width);
    if (height < kMinSide || height > limit.max_height)
        return T("height %1 is not allowed; %2 drives screens %3 to %4 pixels high")
            .arg(height)
            .arg(who)
            .arg(kMinSide)
            .arg(limit.max_height);
    // Catches sizes that pass both side checks: 640 * 128 on a Z6 makes 81920 pixels against 49152
    // allowed.
    if (qint64(width) * height > limit.range)
        return T("%1 * %2 is not allowed; %3 drives up to %4 pixels in all")
            .arg(width)
            .arg(height)
            .arg(who)
            .arg(limit.range);
    return QString();
}

// The dialog has no parent and deletes itself on closing, so it must be created with new. The
// widgets, the signal connections, the model list and the card list are set up in that order,
// because each step uses the ones before it.
VScreenSetting::VScreenSetting(const VDeviceDirectory* directory, QWidget* center_over) : QDialog(nullptr) {
    // Lets the struct travel through queued signal connections.
    qRegisterMetaType<ScreenSettingInfo>();
    BuildForm();
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowFlags(Qt::Dialog | Qt::WindowTitleHint | Qt::WindowSystemMenuHint | Qt::WindowCloseButtonHint);
    logos_ = Store()->value(kLogoKey).toHash();

    connect(dev_type_, qOverload<int>(&QComboBox::currentIndexChanged), this, &VScreenSetting::OnModule);
    connect(device_list_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VScreenSetting::ExistingDevice);
    connect(ok_, &QPushButton::clicked, this, &VScreenSetting::OnOK);
    connect(cancel_, &QPushButton::clicked, this, &VScreenSetting::OnCancel);
    connect(boot_logo_, &QCheckBox::clicked, this, &VScreenSetting::BootLogo);
    connect(choose_, &QPushButton::clicked, this, &VScreenSetting::Choose);
    connect(preview_, &QPushButton::clicked, this, &VScreenSetting::Preview);
    connect(use_dev_, &QCheckBox::clicked, this, &VScreenSetting::UseDev);
    // A typed size the model cannot drive is refused, not lowered.
    width_->set_bounds([this] { return ModelBounds(true); });
    // The limits are given as functions, not numbers, because each one moves with the chosen model
    // and with the value of the other side.
    height_->set_bounds([this] { return ModelBounds(false); });
    connect(width_, &QSpinBox::editingFinished, this, &VScreenSetting::Width);
    connect(height_, &QSpinBox::editingFinished, this, &VScreenSetting::Height);

    {
        const QSignalBlocker quiet(dev_type_);
        for (const ScreenModel& m : ScreenModels())
            dev_type_->addItem(QLatin1String(m.name));
        dev_type_->setCurrentIndex(0);
    }
    // The signal was blocked while the list was filled, so the first model's limits, text and
    // picture are applied by hand.
    OnModule(0);

    {
        // The first card is taken over once its copy is there.
        const QSignalBlocker quiet(device_list_);
        devices_ = VlSetup::FillDeviceList(directory, device_list_);
    }
    // Called by hand after devices_ is assigned; a signal during filling would have found that
    // list still empty. With no cards the index is -1 and nothing happens.
    ExistingDevice(device_list_->currentIndex());
    device_list_->setSizeAdjustPolicy(QComboBox::AdjustToContents);
    dev_type_->setSizeAdjustPolicy(QComboBox::AdjustToContents);

    if (center_over) {
        const QRect over = center_over->geometry();
        move(over.center() - rect().center());
    }
    setAttribute(Qt::WA_ShowModal);
    info_.flag = false;
    // Needed when there is no card, since ExistingDevice then returned before touching the box.
    // setChecked does not emit clicked, so UseDev has to be called to disable the fields.
    use_dev_->setChecked(true);
    UseDev();
}

// Runs however the dialog was closed, so a picture picked before Cancel is remembered too.
VScreenSetting::~VScreenSetting() { Store()->setValue(kLogoKey, logos_); }

void VScreenSetting::BuildForm() {
    setObjectName(QStringLiteral("ScreenSetting"));
    resize(470, 409);
    setWindowTitle(T("Screen Parameters Setting"));
    auto* layout = new QVBoxLayout(this);
    layout->addLayout(VlSetup::DeviceRow(this, T("Connected Device"), "label_2", &device_list_, &id_label_));
    // DeviceRow hands back the list and the id label but not the caption, so that is found by its
    // object name. SetScreenInfo hides it, so the name here must match the one passed above.
    device_label_ = findChild<QLabel*>(QStringLiteral("label_2"));
    use_dev_ = Named(new QCheckBox(T("Use Device Setting"), this), "UseDev");
    layout->addWidget(use_dev_);

    auto* middle = new QHBoxLayout;
    auto* grid = new QGridLayout;
    grid->addWidget(Named(new QLabel(T("Device Type"), this), "label"), 0, 0);
    dev_type_ = Named(new QComboBox(this), "DevType");
    grid->addWidget(dev_type_, 0, 1);
    grid->addWidget(Named(new QLabel(T("Width"), this), "label_4"), 1, 0);
    width_ = Named(new VCheckedSpinBox(this), "Width");
    width_->set_label(T("Width"));
    width_->setRange(kMinSide, kMaxWidth);
    grid->addWidget(width_, 1, 1);
    grid->addWidget(Named(new QLabel(T("Height"), this), "label_5"), 2, 0);
    height_ = Named(new VCheckedSpinBox(this), "Height");
    height_->set_label(T("Height"));
    height_->setRange(kMinSide, kMaxHeight);
    grid->addWidget(height_, 2, 1);
    info_box_ = Named(new QTextEdit(this), "Info");
    info_box_->setReadOnly(true);
    grid->addWidget(info_box_, 3, 0, 1, 2);
    middle->addLayout(grid, 1);
    pixmap_ = Named(new QLabel(this), "Pixmap");
    pixmap_->setFixedSize(150, 250);
    middle->addWidget(pixmap_);
    layout->addLayout(middle);

    auto* logo_row = new QHBoxLayout;
    boot_logo_ = Named(new QCheckBox(T("Boot Screen"), this), "BootLogo");
    boot_logo_path_ = Named(new QLineEdit(this), "BootLogoPath");
    choose_ = Named(new QPushButton(T("Choose"), this), "Choose");
    preview_ = Named(new QPushButton(T("Preview"), this), "Preview");
    logo_row->addWidget(boot_logo_);
    logo_row->addWidget(boot_logo_path_, 1);
    logo_row->addWidget(choose_);
    logo_row->addWidget(preview_);
    layout->addLayout(logo_row);

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    ok_ = Named(new QPushButton(T("OK"), this), "OK");
    cancel_ = Named(new QPushButton(T("Cancel"), this), "Cancel");
    // A push button with autoDefault takes Enter itself when it has the focus. Without it the key
    // goes on to the dialog's keyPressEvent.
    for (QPushButton* b : {choose_, preview_, ok_, cancel_})
        b->setAutoDefault(false);
    buttons->addWidget(ok_);
    buttons->addWidget(cancel_);
    layout->addLayout(buttons);
}

// Applies the limits, text and picture of a model row. An index of -1, which the callers set on
// purpose, changes nothing.
void VScreenSetting::OnModule(int index) {
    if (index < 0 || index >= ScreenModels().size())
        return;
    const ScreenModel& m = ScreenModels()[index];
    const QPixmap picture(QLatin1String(m.picture));
    pixmap_->setPixmap(
        picture.isNull() ? QPixmap()
                         : picture.scaled(pixmap_->size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
    // The descriptions are translated in the "QObject" context, not the one T uses.
    info_box_->setPlainText(VTranslation::instance()->translate("QObject", m.description));
    width_->setMaximum(m.max_width);
    height_->setMaximum(m.max_height);
    // The new maximums have already clipped both sides, so just the pixel count is left to meet.
    // The width stays and the height gives way, rounded down to even: on a Z6 a width of 600
    // allows 49152 / 600 = 81 rows, which becomes 80.
    if (width_->value() * height_->value() > m.range) {
        const int h = m.range / width_->value();
        height_->setValue(h - h % 2);
    }
}

// Fits a size to the chosen model, cutting each side first and then lowering the height until the
// pixel count fits. On a Z6, 1024 * 256 becomes 640 * 128 and then 640 * 76. With a model row
// there is no lower bound here; the spin boxes add theirs when the value is set.
QSize VScreenSetting::CorrectionSize(int w, int h) const {
    const int row = dev_type_->currentIndex();
    if (row >= 0 && row < ScreenModels().size()) {
        const ScreenModel& m = ScreenModels()[row];
        w = qMin(w, m.max_width);
        h = qMin(h, m.max_height);
        if (w > 0 && w * h > m.range)
            h = m.range / w;
    } else {
        // No model row: only what the spin boxes take.
        w = qBound(width_->minimum(), w, width_->maximum());
        h = qBound(height_->minimum(), h, height_->maximum());
    }
    // Both sides end up even. Rounding goes down, so the limits met above still hold.
    w -= w % 2;
    h -= h % 2;
    return QSize(w, h);
}

// Gives the range allowed for one side beside the other's present value, with the sentence that
// explains the upper limit. On a Z6 with a height of 128 the width stops at 49152 / 128 = 384
// because of the pixel count; with a height of 64 that would be 768, so the model's own 640
// applies.
VCheckedSpinBox::Bounds VScreenSetting::ModelBounds(bool width) const {
    VCheckedSpinBox* box = width ? width_ : height_;
    const int row = dev_type_->currentIndex();
    if (row < 0 || row >= ScreenModels().size())
        return {box->minimum(), box->maximum(), QString()};
    const ScreenModel& m = ScreenModels()[row];
    const int other = qMax(1, (width ? height_ : width_)->value());
    const int side = width ? m.max_width : m.max_height;
    const int by_pixels = m.range / other;
    const QString name = QLatin1String(m.name);
    // Only the limit that stops this side is named: the side's own, or the
    // pixel count beside the other side.
    if (side <= by_pixels)
        return {box->minimum(), side,
                (width ? T("a %1 drives screens up to %2 pixels wide")
                       : T("a %1 drives screens up to %2 pixels high"))
                    .arg(name)
                    .arg(side)};
    return {box->minimum(), by_pixels,
            (width ? T("a %1 drives up to %2 pixels in all; the height is %3")
                   : T("a %1 drives up to %2 pixels in all; the width is %3"))
                .arg(name)
                .arg(m.range)
                .arg(other)};
}

// Lowers the width to what the model allows beside the current height, and leaves the height
// alone. On a Z6 with a height of 100 the limit is 491; an odd value may stand here, since
// CorrectionSize evens it on OK. Setting a value from code does not emit editingFinished, so this
// does not run then.
void VScreenSetting::Width() {
    const int row = dev_type_->currentIndex();
    if (row < 0 || row >= ScreenModels().size())
        return;
    const ScreenModel& m = ScreenModels()[row];
    const int limit = qMin(m.range / height_->value(), m.max_width);
    if (width_->value() > limit)
        width_->setValue(limit);
}

// The counterpart of Width: here the height gives way and the width stays.
void VScreenSetting::Height() {
    const int row = dev_type_->currentIndex();
    if (row < 0 || row >= ScreenModels().size())
        return;
    const ScreenModel& m = ScreenModels()[row];
    const int limit = qMin(m.range / width_->value(), m.max_height);
    if (height_->value() > limit)
        height_->setValue(limit);
}

// Shows the picture remembered for this card, or else the one picked last for whichever card. If
// neither exists the box is unticked.
void VScreenSetting::LogoFromMap(const QString& id) {
    QString path = logos_.value(id).toString();
    if (path.isEmpty())
        path = logos_.value(kLastTime).toString();
    boot_logo_path_->setText(path);
    boot_logo_->setChecked(!path.isEmpty());
    // setChecked does not emit clicked, so the path field and its buttons are switched by hand.
    BootLogo();
}

// While the box is ticked the model and size fields are locked and show the card's values.
// Unticking unlocks them and leaves their contents as they are.
void VScreenSetting::UseDev() {
    const bool use = use_dev_->isChecked();
    dev_type_->setEnabled(!use);
    width_->setEnabled(!use);
    height_->setEnabled(!use);
    const int index = device_list_->currentIndex();
    if (!use || index < 0 || index >= devices_.size())
        return;
    const VDeviceInfo& card = devices_[index];
    LogoFromMap(card.id);
    const QSize size = CorrectionSize(int(card.width), int(card.height));
    width_->setValue(size.width());
    height_->setValue(size.height());
}

void VScreenSetting::ExistingDevice(int index) {
    if (index < 0 || index >= devices_.size())
        return;
    const VDeviceInfo card = devices_[index];
    id_label_->setText(QStringLiteral("ID: ") + card.id);
    LogoFromMap(card.id);
    use_dev_->setChecked(true);
    UseDev();
    // Going through -1 makes the next call emit currentIndexChanged even if the model is the same
    // as before, so OnModule runs again. A model the table lacks gives -1 from findText, and no
    // row is selected.
    dev_type_->setCurrentIndex(-1);
    dev_type_->setCurrentIndex(dev_type_->findText(card.model));
    // UseDev above fitted the size to the previously selected model. It is repeated now that the
    // card's own model and maximums are in force; otherwise a Z8 card chosen after a Z6 would stay
    // cut to 640 wide at most.
    const QSize size = CorrectionSize(int(card.width), int(card.height));
    width_->setValue(size.width());
    height_->setValue(size.height());
}

void VScreenSetting::BootLogo() {
    const bool on = boot_logo_->isChecked();
    boot_logo_path_->setEnabled(on);
    choose_->setEnabled(on);
    preview_->setEnabled(on);
}

// Stores the picked path both for the selected card and as the last one used. The map is written
// to the settings in the destructor, the folder at once. A path typed into the field is not
// stored.
void VScreenSetting::Choose() {
    const QString path = QFileDialog::getOpenFileName(
        nullptr, T("Add File List"), Store()->value(QStringLiteral("LastImageFilePath")).toString(),
        QStringLiteral("*.gif *.jpg *.jpeg *.png *.bmp *.tiff *.pbm *.pgm *.ppm *.xbm *.xpm"));
    if (path.isEmpty())
        return;
    boot_logo_path_->setText(path);
    const int index = device_list_->currentIndex();
    if (index >= 0 && index < devices_.size())
        logos_.insert(devices_[index].id, path);
    logos_.insert(kLastTime, path);
    Store()->setValue(QStringLiteral("LastImageFilePath"), QFileInfo(path).absolutePath());
}

void VScreenSetting::Preview() {
    const QPixmap picture = QPixmap::fromImage(Vl::VRegularPicture::Read(boot_logo_path_->text()));
    if (picture.isNull()) {
        QMessageBox::warning(this, T("Warning"), T("File Open Failed!!!"), QMessageBox::Ok);
        return;
    }
    // Stretched to the size in the spin boxes without keeping proportions, one picture pixel for
    // each screen pixel.
    const QPixmap scaled = picture.scaled(width_->value(), height_->value(), Qt::IgnoreAspectRatio);
    // It has no parent, so WA_DeleteOnClose is what frees it.
    auto* window = new QLabel;
    window->setObjectName(QStringLiteral("BootLogoPreview"));
    window->setAttribute(Qt::WA_DeleteOnClose);
    window->setAttribute(Qt::WA_ShowModal);
    window->setWindowTitle(T("Boot Logo"));
    window->setAlignment(Qt::AlignCenter);
    window->setPixmap(scaled);
    window->resize(scaled.size());
    window->show();
}

// Switches the dialog from a connected card to values given by the caller: the card row disappears
// and the fields are unlocked.
void VScreenSetting::SetScreenInfo(ScreenSettingInfo& info) {
    device_label_->hide();
    id_label_->hide();
    use_dev_->setChecked(false);
    UseDev();
    device_list_->hide();
    use_dev_->hide();
    // Kept whole, because OnOK starts from this copy; fields the form does not show go back to the
    // caller unchanged.
    info_ = info;
    dev_type_->setCurrentIndex(-1);
    dev_type_->setCurrentIndex(dev_type_->findText(info.model));
    boot_logo_->setChecked(!info.boot_logo.isEmpty());
    boot_logo_path_->setText(info.boot_logo);
    // Must follow the model selection, which sets the limits used here and the maximums of the
    // spin boxes.
    const QSize size = CorrectionSize(info.width, info.height);
    width_->setValue(size.width());
    height_->setValue(size.height());
    BootLogo();
}

void VScreenSetting::OnOK() {
    // If the width fails, the height is not checked, and the dialog stays open.
    if (!width_->Check() || !height_->Check())
        return;
    ScreenSettingInfo result = info_;
    const int row = dev_type_->currentIndex();
    // With no row selected, the model name from info_ is kept.
    if (row >= 0 && row < ScreenModels().size())
        result.model = QLatin1String(ScreenModels()[row].name);
    const QSize size = CorrectionSize(width_->value(), height_->value());
    result.width = size.width();
    result.height = size.height();
    const int index = device_list_->currentIndex();
    if (index >= 0 && index < devices_.size()) {
        result.device_id = devices_[index].id;
        result.device_name = devices_[index].name;
        result.device_light = int(devices_[index].light);
    } else {
        // Marks that no card is selected, so there is no brightness to report.
        result.device_light = -1;
    }
    result.boot_logo = boot_logo_->isChecked() ? boot_logo_path_->text() : QString();
    // Hidden before the signal, so the dialog is off the screen while directly connected slots
    // run. close() comes last because it starts the deletion.
    hide();
    emit CreateScreen(result);
    close();
}

void VScreenSetting::OnCancel() { close(); }

// can_cancel_ decides whether the dialog may close, and this applies to OK, Cancel and the title
// bar alike. QDialog's own handler is not called, so closing does not go through reject().
void VScreenSetting::closeEvent(QCloseEvent* event) {
    if (can_cancel_)
        event->accept();
    else
        event->ignore();
}

void VScreenSetting::keyPressEvent(QKeyEvent* event) {
    // No default button: other keys get the plain widget handling.
    if (!VlSetup::CloseOrAccept(this, event->key(), [this] { OnOK(); }))
        QWidget::keyPressEvent(event);
}

}  // namespace Vl
