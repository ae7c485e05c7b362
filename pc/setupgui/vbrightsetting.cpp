#include "vbrightsetting.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QCursor>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QRadioButton>
#include <QSlider>
#include <QTimeEdit>
#include <QToolTip>
#include <QVBoxLayout>

#include <memory>

#include "tcplink.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vnode.h"
#include "vsetupdialog.h"
#include "vtranslation.h"
#include "vxmldataaccess.h"

namespace Vl {

namespace {

QString T(const char* text) { return VTranslation::instance()->translate("VBrightSetting", text); }

const char kTimeFormat[] = "hh:mm:ss";

using VlSetup::Named;

QSlider* MakeSlider(const char* name, QWidget* parent) {
    auto* slider = Named(new QSlider(Qt::Horizontal, parent), name);
    slider->setRange(1, 100);
    slider->setValue(100);
    return slider;
}

QLineEdit* MakeValueField(const char* name, QWidget* parent) {
    auto* field = Named(new QLineEdit(parent), name);
    field->setReadOnly(true);
    field->setFixedWidth(50);
    return field;
}

}  // namespace

VBrightSetting::VBrightSetting(const VDeviceDirectory* directory, bool project_mode, QWidget* center_over)
    : QDialog(nullptr), project_mode_(project_mode) {
    BuildForm();
    tooltips_ = false;
    VlSetup::MakeDialogWindow(this, center_over);
    setAttribute(Qt::WA_ShowModal);
    link_ = new Tcplink(directory, this);
    createConnect();
    OnButtuClick(default_button_);
    devices_ = VlSetup::FillDeviceList(directory, device_list_);

    connect(device_list_, qOverload<int>(&QComboBox::currentIndexChanged), this,
            &VBrightSetting::ExistingDevice);
    connect(link_, &Tcplink::SetDevBrightSuccess, this, &VBrightSetting::SetDevBrightSuccess);
    connect(link_, &Tcplink::SetDevBrightFailure, this, &VBrightSetting::SetDevBrightFailure);
    connect(link_, &Tcplink::GetDevBrightSuccess, this, &VBrightSetting::GetDevBrightSuccess);
    connect(link_, &Tcplink::GetDevBrightFailure, this, &VBrightSetting::GetDevBrightFailure);
    causes_ = new TcplinkCauses(this);
    causes_->Watch(link_);
    ExistingDevice(device_list_->currentIndex());
    tooltips_ = true;
}

VBrightSetting::~VBrightSetting() {
    // No late answer reaches a dialog that is gone; the link goes with us.
    link_->SetCloseFlag(true);
}

QString VBrightSetting::FilePath() {
    return QDir(VAppConfig::WorkDir()).filePath(QStringLiteral("luminance_file"));
}

void VBrightSetting::BuildForm() {
    setObjectName(QStringLiteral("VBrightSetting"));
    setWindowTitle(T("Brightness"));
    resize(459, 241);
    auto* layout = new QVBoxLayout(this);

    QHBoxLayout* device_row =
        VlSetup::DeviceRow(this, T("Connected Device"), "label_2", &device_list_, &id_label_);
    static_cast<QLabel*>(device_row->itemAt(0)->widget())->setIndent(10);
    layout->addLayout(device_row);

    auto* mode_row = new QHBoxLayout;
    default_button_ = Named(new QRadioButton(T("Default"), this), "bs_default");
    custom_button_ = Named(new QRadioButton(T("Custom"), this), "bs_custom");
    automatic_button_ = Named(new QRadioButton(T("Automatic"), this), "bs_automatic");
    auto* modes = new QButtonGroup(this);
    for (QRadioButton* b : {default_button_, custom_button_, automatic_button_}) {
        modes->addButton(b);
        mode_row->addWidget(b);
    }
    default_button_->setChecked(true);
    layout->addLayout(mode_row);

    auto* box = Named(new QGroupBox(this), "bs_default_group_box");
    auto* box_layout = new QVBoxLayout(box);
    automatic_tips_ = Named(
        new QLabel(T("This feature requires an external light sensor, make sure you are connected!"), box),
        "bs_automatic_tips");
    automatic_tips_->setWordWrap(true);
    QPalette red = automatic_tips_->palette();
    red.setColor(QPalette::WindowText, VlSetup::kFailure);
    automatic_tips_->setPalette(red);
    box_layout->addWidget(automatic_tips_);

    custom_panel_ = Named(new QWidget(box), "bs_custom_widget");
    auto* rows = new QGridLayout(custom_panel_);
    rows->setContentsMargins(0, 0, 0, 0);
    static const char* const kUse[] = {"bs_en_1", "bs_en_2", "bs_en_3"};
    static const char* const kTime[] = {"bs_custom_time_1", "bs_custom_time_2", "bs_custom_time_3"};
    static const char* const kSlider[] = {"bs_custom_brightness_1", "bs_custom_brightness_2",
                                          "bs_custom_brightness_3"};
    static const char* const kValue[] = {"bs_custom_brightness_1_tips", "bs_custom_brightness_2_tips",
                                         "bs_custom_brightness_3_tips"};
    for (int i = 0; i < 3; ++i) {
        use_[i] = Named(new QCheckBox(T("Use"), custom_panel_), kUse[i]);
        time_[i] = Named(new QTimeEdit(custom_panel_), kTime[i]);
        time_[i]->setDisplayFormat(QStringLiteral("HH:mm:ss"));
        slot_slider_[i] = MakeSlider(kSlider[i], custom_panel_);
        slot_slider_[i]->setMinimumWidth(100);
        slot_value_[i] = MakeValueField(kValue[i], custom_panel_);
        rows->addWidget(use_[i], i, 0);
        rows->addWidget(time_[i], i, 1);
        rows->addWidget(slot_slider_[i], i, 2);
        rows->addWidget(slot_value_[i], i, 3);
    }
    box_layout->addWidget(custom_panel_);

    auto* default_row = new QHBoxLayout;
    default_slider_ = MakeSlider("bs_default_brightness", box);
    default_value_ = MakeValueField("bs_default_brightness_tips", box);
    default_row->addWidget(default_slider_, 1);
    default_row->addWidget(default_value_);
    box_layout->addLayout(default_row);
    layout->addWidget(box);

    auto* bottom = new QHBoxLayout;
    tips_ = Named(new QLabel(this), "Tips");
    tips_->setTextFormat(Qt::PlainText);
    tips_->setWordWrap(true);
    ok_ = Named(new QPushButton(T("OK"), this), "OK");
    auto* cancel = Named(new QPushButton(T("Cancel"), this), "Cancel");
    bottom->addWidget(tips_, 1);
    bottom->addWidget(ok_);
    bottom->addWidget(cancel);
    layout->addLayout(bottom);
    connect(ok_, &QPushButton::clicked, this, &VBrightSetting::OK);
    connect(cancel, &QPushButton::clicked, this, &VBrightSetting::Cancel);
}

void VBrightSetting::createConnect() {
    for (QWidget* b : {static_cast<QWidget*>(default_button_), static_cast<QWidget*>(custom_button_),
                       static_cast<QWidget*>(automatic_button_)})
        connect(static_cast<QRadioButton*>(b), &QRadioButton::clicked, this, [this, b] { OnButtuClick(b); });
    for (int i = 0; i < 3; ++i) {
        QCheckBox* use = use_[i];
        QTimeEdit* time = time_[i];
        QSlider* slider = slot_slider_[i];
        connect(use, &QCheckBox::clicked, this, [this, use] { OnButtuClick(use); });
        connect(time, &QTimeEdit::editingFinished, this, [this, time] { OnTimeChange(time); });
        connect(slider, &QSlider::valueChanged, this, [this, slider] { OnSliderChange(slider); });
    }
    connect(default_slider_, &QSlider::valueChanged, this, [this] { OnSliderChange(default_slider_); });
}

void VBrightSetting::ExistingDevice(int index) {
    if (index < 0 || index >= devices_.size())
        return;
    id_label_->setText(QStringLiteral("ID: ") + devices_[index].id);
    // The brightness travels on the card's own settings session, which the
    // relay server does not carry.
    const bool reachable = devices_[index].OnLocalNetwork();
    ok_->setEnabled(reachable || project_mode_);
    if (!reachable) {
        VlSetup::ShowStatus(
            tips_, T("Reached only through the relay server: its brightness cannot be set from here."),
            VlSetup::kFailure);
        return;
    }
    tips_->clear();
    link_->GetDevBright(devices_[index].id);
}

void VBrightSetting::GetDevBrightSuccess(QString id, QString filename) {
    Q_UNUSED(id);
    if (QFileInfo(filename).size() == 0) {
        // A card that was never given a brightness file plays at full
        // brightness: show that, not a failure.
        VNode defaults(VLevel(1), 1);
        defaults.SetAttribute(QStringLiteral("bs_setting"), QStringLiteral("bs_default"), false);
        defaults.SetAttribute(QStringLiteral("bs_default_brightness"), 100, false);
        for (int i = 1; i <= 3; ++i)
            defaults.SetAttribute(QStringLiteral("bs_custom_brightness_") + QString::number(i), 100, false);
        InitUI(&defaults);
        VlSetup::ShowStatus(tips_, T("No brightness set on the card yet: it uses 100 %."),
                            VlSetup::kProgress);
        return;
    }
    VXmlDataAccess access;
    std::unique_ptr<VNode> node(access.Read(filename, nullptr));
    if (!node) {
        GetDevBrightFailure(filename);
        return;
    }
    qDebug() << "bright_file_ = " << filename;
    qDebug() << "bs_default_brightness = " << node->GetAttribute(QStringLiteral("bs_default_brightness"));
    tips_->clear();
    InitUI(node.get());
}

void VBrightSetting::GetDevBrightFailure(QString) {
    qDebug() << "GetDevBrightFailure!!!";
    VlSetup::ShowStatus(tips_, causes_->WithLast(T("Get Bright Failure!")), VlSetup::kFailure);
}

void VBrightSetting::SetDevBrightSuccess() {
    VlSetup::ShowStatus(tips_, T("Set Bright Success!"), VlSetup::kProgress);
}

void VBrightSetting::SetDevBrightFailure(int error_id) {
    qDebug() << "error_id" << error_id;
    VlSetup::ShowStatus(tips_, causes_->WithLast(T("Set Bright Failure!")), VlSetup::kFailure);
}

void VBrightSetting::InitUI(VNode* node) {
    if (!node)
        return;
    const QString mode = node->GetAttribute(QStringLiteral("bs_setting"));
    // An unknown mode leaves the exclusive group as it was.
    if (mode == QLatin1String("bs_default"))
        default_button_->setChecked(true);
    if (mode == QLatin1String("bs_automatic"))
        automatic_button_->setChecked(true);
    if (mode == QLatin1String("bs_custom"))
        custom_button_->setChecked(true);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        const bool used = node->GetAttributeToInt(QStringLiteral("bs_en_") + n) != 0;
        use_[i]->setChecked(used);
        time_[i]->setEnabled(!used);
        slot_slider_[i]->setEnabled(!used);
        const QTime utc = QTime::fromString(node->GetAttribute(QStringLiteral("bs_custom_time_") + n),
                                            QLatin1String(kTimeFormat));
        if (utc.isValid())
            time_[i]->setTime(UTC2Local(utc));
    }
    default_slider_->setValue(node->GetAttributeToInt(QStringLiteral("bs_default_brightness")));
    for (int i = 0; i < 3; ++i)
        slot_slider_[i]->setValue(
            node->GetAttributeToInt(QStringLiteral("bs_custom_brightness_") + QString::number(i + 1)));
    OnButtuClick(automatic_button_->isChecked() ? automatic_button_
                 : custom_button_->isChecked()  ? custom_button_
                                                : default_button_);
    custom_panel_->setVisible(custom_button_->isChecked());
}

void VBrightSetting::OnButtuClick(QWidget* w) {
    tooltips_ = false;
    if (w == default_button_) {
        custom_panel_->hide();
        automatic_tips_->hide();
        default_slider_->show();
        default_value_->show();
        OnSliderChange(default_slider_);
    } else if (w == automatic_button_) {
        custom_panel_->hide();
        default_slider_->hide();
        default_value_->hide();
        automatic_tips_->show();
    } else if (w == custom_button_) {
        custom_panel_->show();
        default_slider_->hide();
        default_value_->hide();
        automatic_tips_->hide();
        for (QSlider* s : slot_slider_)
            OnSliderChange(s);
    } else {
        for (int i = 0; i < 3; ++i) {
            if (w == use_[i]) {
                // A slot in use is locked against edits.
                time_[i]->setEnabled(!use_[i]->isChecked());
                slot_slider_[i]->setEnabled(!use_[i]->isChecked());
            }
        }
    }
    tooltips_ = true;
}

void VBrightSetting::OnTimeChange(QWidget*) {}

void VBrightSetting::OnSliderChange(QWidget* w) {
    QLineEdit* field = nullptr;
    if (w == default_slider_)
        field = default_value_;
    for (int i = 0; i < 3; ++i)
        if (w == slot_slider_[i])
            field = slot_value_[i];
    if (!field)
        return;
    const QString text = QStringLiteral("%1 %").arg(static_cast<QSlider*>(w)->value());
    field->setText(text);
    if (tooltips_)
        QToolTip::showText(QCursor::pos(), text, w);
}

void VBrightSetting::OK() {
    if (custom_button_->isChecked() && !use_[0]->isChecked() && !use_[1]->isChecked() &&
        !use_[2]->isChecked()) {
        QMessageBox::warning(this, T("Warning"), T("Please select one or more of the time!"),
                             QMessageBox::Ok);
        return;
    }
    tips_->clear();
    VNode node(VLevel(1), 1);
    node.SetAttribute(QStringLiteral("bs_default_brightness"), default_slider_->value(), false);
    for (int i = 0; i < 3; ++i) {
        const QString n = QString::number(i + 1);
        node.SetAttribute(QStringLiteral("bs_custom_brightness_") + n, slot_slider_[i]->value(), false);
        node.SetAttribute(QStringLiteral("bs_custom_time_") + n,
                          Local2UTC(time_[i]->time()).toString(QLatin1String(kTimeFormat)), false);
        node.SetAttribute(QStringLiteral("bs_en_") + n, use_[i]->isChecked() ? 1 : 0, false);
    }
    if (automatic_button_->isChecked())
        node.SetAttribute(QStringLiteral("bs_setting"), QStringLiteral("bs_automatic"), false);
    else if (custom_button_->isChecked())
        node.SetAttribute(QStringLiteral("bs_setting"), QStringLiteral("bs_custom"), false);
    else if (default_button_->isChecked())
        node.SetAttribute(QStringLiteral("bs_setting"), QStringLiteral("bs_default"), false);

    const QString path = FilePath();
    VXmlDataAccess access;
    if (!access.Write(&node, path)) {
        // Nothing is sent and the dialog stays: the choice would be lost.
        QMessageBox::warning(this, T("Warning"), T("The brightness file cannot be written!"),
                             QMessageBox::Ok);
        return;
    }
    if (project_mode_) {
        close();
        return;
    }
    const int index = device_list_->currentIndex();
    if (index < 0 || index >= devices_.size())
        return;
    VlSetup::ShowStatus(tips_, T("Sending Bright..."), VlSetup::kProgress);
    link_->SetDevBright(devices_[index].id, path);
}

void VBrightSetting::Cancel() { close(); }

void VBrightSetting::closeEvent(QCloseEvent* event) {
    emit frameClosed();
    QDialog::closeEvent(event);
}

}  // namespace Vl
