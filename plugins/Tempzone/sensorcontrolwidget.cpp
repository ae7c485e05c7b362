/*
 * Builds the property panel from its form and carries values both ways between the controls and
 * the bound area node. SetNode loads the node's keys with loading_ set, and the change slots write
 * back only while Editing() holds, so a load never echoes into the node. Position and size edits
 * go through FitAndWrite, which corrects the box before storing it. Separately from the bound
 * node, BeginToSend answers the SendScreen signal: it walks the tree it is given, makes the glyph
 * names of sensor areas distinct and has DrawImage render their images.
 */
#include "sensorcontrolwidget.h"

#include "ui_sensorcontrolwidget.h"

#include "areacolor.h"
#include "areabox.h"
#include "areaform.h"
#include "areageometry.h"
#include "drawimage.h"
#include "panelboxes.h"
#include "vdialogs.h"
#include "vnotify.h"
#include "vtranslation.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

namespace {

// The translation context comes from Kind(), the kind fixed at build time, because a free function
// has no panel whose kind_ it could ask.
QString FormTr(const char* text) { return Vl::VTranslation::instance()->translate(Kind().form, text); }

// The captions of the labels in the order of the panel's caption list.
QList<const char*> Captions(const SensorKind& kind) {
    // The order is a contract with caption_labels_ in the constructor: Tanslate pairs the two
    // lists by index, so a caption added or moved here needs the same change there.
    QList<const char*> captions{"X",
                                "Y",
                                "Width",
                                "Height",
                                "Transparency",
                                "Top Text",
                                kind.font_caption,
                                "Text Font",
                                kind.adjust_caption,
                                "Space"};
    // The unit caption comes last, so the ten entries before it keep their index in both kinds.
    if (kind.units)
        captions.append("Temp Unit");
    return captions;
}

}  // namespace

// The order of the steps matters: the unit row is removed before its pointers could be collected,
// the label list is complete before Tanslate indexes it, and the combo boxes are filled before
// their signals are connected. No node is bound yet, so Editing() is false throughout.
SensorControlWidget::SensorControlWidget(const SensorKind& kind)
    : QWidget(nullptr), kind_(kind), ui_(new Ui::SensorControlWidget) {
    setObjectName(QLatin1String(kind_.form));
    ui_->setupUi(this);
    if (!kind_.units) {
        // The unit row goes with its controls, so the rows below close up.
        delete ui_->horizontalLayout;
        // Deleting a layout leaves the widgets it arranged alive, since they belong to their
        // parent widget, so they are deleted one by one.
        for (QWidget* unit :
             std::initializer_list<QWidget*>{ui_->label_unit, ui_->radioButton_centigrade, ui_->label_C,
                                             ui_->radioButton_fahrenheit, ui_->label_F})
            delete unit;
        // The form object outlives these widgets, so its pointers are cleared instead of left
        // dangling. Code that uses them must test kind_.units first, as SetNode and the
        // connections below do.
        ui_->horizontalLayout = nullptr;
        ui_->label_unit = ui_->label_C = ui_->label_F = nullptr;
        ui_->radioButton_centigrade = ui_->radioButton_fahrenheit = nullptr;
    }
    const Vl::Area::AreaBox* area = ui_->groupBox_Area;
    // Same order as Captions(); the unit label follows under the same kind_.units condition, which
    // keeps both lists at ten or eleven entries.
    caption_labels_ = {area->x_label,     area->y_label,      area->width_label,   area->height_label,
                       area->alpha_label, ui_->label_toptext, ui_->label_tempFont, ui_->label_textFont,
                       ui_->label_adjust, ui_->label};
    if (kind_.units)
        caption_labels_.append(ui_->label_unit);
    // Row 0 holds size 7, so row = size - 7: size 9 sits in row 2 and size 100 in row 93. SetNode
    // and the two size slots rely on this offset.
    for (QComboBox* sizes : {ui_->comboBox_tempSize, ui_->comboBox_textSize})
        for (int size = 7; size <= 100; ++size)
            sizes->addItem(QString::number(size));
    for (QComboBox* fonts : {ui_->comboBox_tempFont, ui_->comboBox_textFont})
        Vl::Area::ShowTextFromStart(fonts);
    ui_->comboBox_tempFont->setCurrentFont(QFont(QStringLiteral("宋体")));
    ui_->spinBox_adjust->setMaximum(kind_.adjust_most);
    Tanslate();
    // The lambda reads node_ when it is called, so the limits follow whichever node is bound at
    // that moment.
    ui_->groupBox_Area->KeepOnScreen([this] { return Vl::Area::ScreenOf(node_); });
    connect(area->x, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaXValueChanged);
    connect(area->y, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaYValueChanged);
    connect(area->width, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaWidthValueChanged);
    connect(area->height, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AreaHeightValueChanged);
    connect(area->alpha, &VSpinBox::ValueChanged, this, &SensorControlWidget::TransparencyValueChanged);
    connect(ui_->lineEdit_topText, &QLineEdit::textChanged, this, &SensorControlWidget::TopTextTextChanged);
    if (kind_.units) {
        // clicked is emitted for user actions and not for setChecked, so loading a node does not
        // reach the unit slots. The two check boxes below use it for the same reason.
        connect(ui_->radioButton_centigrade, &QRadioButton::clicked, this,
                &SensorControlWidget::CentigradeClicked);
        connect(ui_->radioButton_fahrenheit, &QRadioButton::clicked, this,
                &SensorControlWidget::FahremheitClicked);
    }
    // currentIndexChanged and valueChanged also fire when code sets the control; for these the
    // loading_ flag in Editing() holds back the write.
    connect(ui_->comboBox_tempFont, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TempFontIndexChange);
    connect(ui_->comboBox_tempSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TempSizeIndexChange);
    connect(ui_->comboBox_textFont, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TextFontIndexChange);
    connect(ui_->comboBox_textSize, QOverload<int>::of(&QComboBox::currentIndexChanged), this,
            &SensorControlWidget::TextSizeIndexChange);
    connect(ui_->pushButton_tempColor, &QPushButton::clicked, this, &SensorControlWidget::TempColorXChanged);
    connect(ui_->pushButton_textColor, &QPushButton::clicked, this, &SensorControlWidget::TextColorXChanged);
    connect(ui_->spinBox_adjust, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::AdjustValueChanged);
    connect(ui_->checkBox_mulit, &QCheckBox::clicked, this, &SensorControlWidget::MultiDisplay);
    connect(ui_->checkBox_swapArea, &QCheckBox::clicked, this, &SensorControlWidget::SwapDisplayArea);
    connect(ui_->spinBox_sapce, QOverload<int>::of(&QSpinBox::valueChanged), this,
            &SensorControlWidget::SetSpace);
    connect(Vl::VTranslation::instance(), &Vl::VTranslation::LanguageChanged, this,
            &SensorControlWidget::Tanslate);
    // Connected for the panel's whole life and independent of node_: BeginToSend works on the node
    // that the signal carries.
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &SensorControlWidget::BeginToSend);
}

// Frees only the form's holder of pointers; the widgets are children of the panel and go with the
// QWidget base.
SensorControlWidget::~SensorControlWidget() { delete ui_; }

// Runs once from the constructor and again on LanguageChanged. It sets texts only, so the bound
// node and the values in the controls stay as they are.
void SensorControlWidget::Tanslate() {
    setWindowTitle(FormTr("Form"));
    ui_->groupBox_Area->setTitle(FormTr("Area"));
    ui_->groupBox_paramrter->setTitle(FormTr("Parameter settings"));
    const auto captions = Captions(kind_);
    for (int i = 0; i < captions.size(); ++i)
        caption_labels_[i]->setText(FormTr(captions[i]));
    Vl::Area::AreaBox* area = ui_->groupBox_Area;
    // The transparency box is handed its label as text, so this must follow the loop that sets the
    // translated caption.
    area->alpha->set_label(area->alpha_label->text());
    ui_->checkBox_mulit->setText(FormTr("multiple"));
    ui_->checkBox_swapArea->setText(FormTr("Exchange position"));
}

// Passing null unbinds the panel: Editing() turns false and the controls keep their last values
// without writing them. Nodes bound earlier stay connected, but OnAttributeChanged reads the bound
// node, so a signal from one of them only reloads the current value.
void SensorControlWidget::SetNode(Vl::VNode* node) {
    node_ = node;
    if (!node)
        return;
    // Runs before the boxes are filled, so they show the size as it stands after this call.
    Vl::Area::CapSizeToScreen(node);
    // The setters below emit change signals. Without the flag FitAndWrite would judge the new x
    // against the width and height still shown for the previous area and write the result into the
    // new node.
    loading_ = true;
    // The panel may be given the same node again; the unique connection keeps the slot from
    // running twice for one change.
    connect(node, &Vl::VNode::AttributeChanged, this, &SensorControlWidget::OnAttributeChanged,
            Qt::UniqueConnection);
    auto value = [node](const char* key) { return node->GetAttributeToInt(QLatin1String(key)); };
    ui_->groupBox_Area->x->setValue(value("x"));
    ui_->groupBox_Area->y->setValue(value("y"));
    ui_->groupBox_Area->width->setValue(value("width"));
    ui_->groupBox_Area->height->setValue(value("height"));
    ui_->groupBox_Area->alpha->setValue(value("transparency"));
    ui_->lineEdit_topText->setText(node->GetAttribute(QStringLiteral("toptext")));
    if (kind_.units && value("Centigrade") != 0)
        ui_->radioButton_centigrade->setChecked(true);
    if (kind_.units && value("Fahrenheit") != 0)
        ui_->radioButton_fahrenheit->setChecked(true);
    ui_->spinBox_adjust->setValue(value("adjust"));
    // Inverse of the + 7 in TempSizeIndexChange: 9 selects row 2. A size outside 7 to 100 matches
    // no row and leaves the combo box without a selection.
    ui_->comboBox_tempSize->setCurrentIndex(value("tempSize") - 7);
    ui_->comboBox_textSize->setCurrentIndex(value("textSize") - 7);
    ui_->comboBox_tempFont->setCurrentIndex(value("tempFontIndex"));
    ui_->comboBox_textFont->setCurrentIndex(value("textFontIndex"));
    Vl::Area::ShowColor(ui_->pushButton_tempColor, Vl::Area::ColorFromKey(value("tempColor")));
    Vl::Area::ShowColor(ui_->pushButton_textColor, Vl::Area::ColorFromKey(value("textColor")));
    ui_->checkBox_mulit->setChecked(value("multiple") != 0);
    ui_->checkBox_swapArea->setChecked(value("swapArea") != 0);
    ui_->spinBox_sapce->setValue(value("space"));
    loading_ = false;
}

// Brings position and size changes made elsewhere, such as a drag of the preview, into the boxes.
// The round trip ends by itself: a box edit writes the node, the node's signal sets the box to the
// value it already has, and QSpinBox emits nothing for an equal value.
void SensorControlWidget::OnAttributeChanged(const QString& attribute) {
    if (!node_)
        return;
    const int value = node_->GetAttributeToInt(attribute);
    if (attribute == QLatin1String("x"))
        ui_->groupBox_Area->x->setValue(value);
    else if (attribute == QLatin1String("y"))
        ui_->groupBox_Area->y->setValue(value);
    else if (attribute == QLatin1String("width"))
        ui_->groupBox_Area->width->setValue(value);
    else if (attribute == QLatin1String("height"))
        ui_->groupBox_Area->height->setValue(value);
}

void SensorControlWidget::AreaXValueChanged(int) {
    FitAndWrite(Vl::Area::kEditX, ui_->groupBox_Area->x, "x");
}

void SensorControlWidget::AreaYValueChanged(int) {
    FitAndWrite(Vl::Area::kEditY, ui_->groupBox_Area->y, "y");
}

void SensorControlWidget::AreaWidthValueChanged(int) {
    FitAndWrite(Vl::Area::kEditWidth, ui_->groupBox_Area->width, "width");
}

void SensorControlWidget::AreaHeightValueChanged(int) {
    FitAndWrite(Vl::Area::kEditHeight, ui_->groupBox_Area->height, "height");
}

// If 120 is typed and Fitted answers 96, setValue(96) re-enters through the slot, finds 96 fitting
// and stores it; the outer call then stores the same 96. The 120 never reaches the node.
void SensorControlWidget::FitAndWrite(int edit, QSpinBox* box, const char* key) {
    // A rescale's values are already inside the new screen; fitting them
    // to the boxes not yet updated would move the area.
    if (!Editing() || Vl::Area::Rescaling())
        return;
    // The rectangle is taken from the boxes, not from the node, because the edited box is already
    // ahead of the stored key.
    const QRect area(ui_->groupBox_Area->x->value(), ui_->groupBox_Area->y->value(),
                     ui_->groupBox_Area->width->value(), ui_->groupBox_Area->height->value());
    const int value = Vl::Area::Fitted(Vl::Area::Edit(edit), area, Vl::Area::ScreenOf(node_));
    // Setting the box runs this again with the value that fits.
    if (value != box->value())
        box->setValue(value);
    // Stores what the box shows rather than the computed value, since a spin box clamps to its own
    // range and the two must agree.
    node_->SetAttribute(QLatin1String(key), box->value(), false);
}

// The comparison drops a value the node already holds, so no second change is announced for it.
void SensorControlWidget::TransparencyValueChanged(int value) {
    if (Editing() && node_->GetAttributeToInt(QStringLiteral("transparency")) != value)
        node_->SetAttribute(QStringLiteral("transparency"), value, false);
}

// Runs at each change of the text, so the stored caption follows the typing and the preview
// renders its glyphs along with it.
void SensorControlWidget::TopTextTextChanged(const QString& text) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("toptext"), text, false);
}

// Keeps the two unit keys opposite. The new unit is set before the old one is cleared, so both are
// 1 for a moment; the preview refreshes on either key, and the second write settles it.
void SensorControlWidget::CentigradeClicked() {
    if (!Editing() || !ui_->radioButton_centigrade->isChecked())
        return;
    node_->SetAttribute(QStringLiteral("Centigrade"), 1, false);
    node_->SetAttribute(QStringLiteral("Fahrenheit"), 0, false);
}

void SensorControlWidget::FahremheitClicked() {
    if (!Editing() || !ui_->radioButton_fahrenheit->isChecked())
        return;
    node_->SetAttribute(QStringLiteral("Fahrenheit"), 1, false);
    node_->SetAttribute(QStringLiteral("Centigrade"), 0, false);
}

// The family text in tempFont is what makes the preview render its glyphs again; the row number in
// tempFontIndex is what SetNode reads to restore the selection.
void SensorControlWidget::TempFontIndexChange(int index) {
    if (!Editing())
        return;
    node_->SetAttribute(QStringLiteral("tempFont"), ui_->comboBox_tempFont->itemText(index), false);
    node_->SetAttribute(QStringLiteral("tempFontIndex"), index, false);
}

void SensorControlWidget::TempSizeIndexChange(int index) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("tempSize"), index + 7, false);
}

void SensorControlWidget::TextFontIndexChange(int index) {
    if (!Editing())
        return;
    node_->SetAttribute(QStringLiteral("textFont"), ui_->comboBox_textFont->itemText(index), false);
    node_->SetAttribute(QStringLiteral("textFontIndex"), index, false);
}

void SensorControlWidget::TextSizeIndexChange(int index) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("textSize"), index + 7, false);
}

// Offers the stored colour as the start of the dialog; a cancelled dialog gives an invalid colour
// and changes nothing.
void SensorControlWidget::ChooseColour(const char* key, QPushButton* button) {
    if (!Editing())
        return;
    const QColor chosen =
        Vl::VDialogs::Color(this, Vl::Area::ColorFromKey(node_->GetAttributeToInt(QLatin1String(key))));
    if (!chosen.isValid())
        return;
    const int stored = Vl::Area::KeyFromColor(chosen);
    // The button shows the colour converted to a key and back, so it matches what the glyphs will
    // be drawn from even if the key holds less than the dialog offers.
    Vl::Area::ShowColor(button, Vl::Area::ColorFromKey(stored));
    node_->SetAttribute(QLatin1String(key), stored, false);
}

void SensorControlWidget::TempColorXChanged() { ChooseColour("tempColor", ui_->pushButton_tempColor); }

void SensorControlWidget::TextColorXChanged() { ChooseColour("textColor", ui_->pushButton_textColor); }

void SensorControlWidget::AdjustValueChanged(int value) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("adjust"), value, false);
}

// Stored as 1 or 0. In the preview 1 stacks caption and reading one above the other, 0 sets them
// side by side.
void SensorControlWidget::MultiDisplay() {
    if (Editing())
        node_->SetAttribute(QStringLiteral("multiple"), ui_->checkBox_mulit->isChecked() ? 1 : 0, true);
}

// With 1 the preview puts the reading first, on the left or on top depending on multiple; with 0
// the caption comes first.
void SensorControlWidget::SwapDisplayArea() {
    if (Editing())
        node_->SetAttribute(QStringLiteral("swapArea"), ui_->checkBox_swapArea->isChecked() ? 1 : 0, true);
}

void SensorControlWidget::SetSpace(int value) {
    if (Editing())
        node_->SetAttribute(QStringLiteral("space"), value, false);
}

// The set of stems starts empty for each send, so names are kept apart among the areas of the tree
// being sent.
void SensorControlWidget::BeginToSend(Vl::VNode* node) {
    QSet<QString> stems;
    RenderTree(node, &stems);
}

// Handles a node before its children, so the first area met with a stem keeps it. If areas with
// ids 12 and 15 both carry stem 12, the second is given FreeStem(15, {12}), which is 15 unless
// files of that name exist.
void SensorControlWidget::RenderTree(Vl::VNode* node, QSet<QString>* stems) {
    if (!node)
        return;
    // Other nodes are not rendered, but their children are still visited below.
    if (node->level() == Vl::VLevel(3) && node->type() == AreaType()) {
        // Copied areas keep their names: the second of a pair gets its own set.
        EnsureGlyphNames(node);
        if (stems->contains(GlyphStem(node)))
            AssignStem(node, FreeStem(node->id(), *stems));
        // The stem is read again because AssignStem may have just changed it. An area met later
        // that already holds this stem finds it in the set and moves to another one.
        stems->insert(GlyphStem(node));
        DrawImage::instance()->RenderImages(node);
    }
    const QList<Vl::VNode*> children = node->children();
    for (Vl::VNode* child : children)
        RenderTree(child, stems);
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
