#include "sensorzone.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>

#include "drawimage.h"
#include "sensorcontrolwidget.h"
#include "sensorshowwidget.h"
#include "vappconfig.h"
#include "vnode.h"
#include "vtranslation.h"

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

namespace {
// Longer stems would only come from a hand-edited project.
constexpr int kMaxStemDigits = 9;
}  // namespace

const QList<GlyphKey>& GlyphKeys() {
#if defined(VL_HUMIDITY)
    static const QList<GlyphKey> keys{
        {"ToptextImage", "Toptext.png"}, {"NumberImage", "Number.png"}, {"SymbolIMage", "Symbol.png"}};
#else
    static const QList<GlyphKey> keys{{"ToptextImage", "Toptext.png"}, {"NumberImage", "Number.png"},
                                      {"PointImage", "Point.png"},     {"UnitIMageS", "UnitS.png"},
                                      {"UnitIMageH", "UnitH.png"},     {"SymbolIMage", "Symbol.png"}};
#endif
    return keys;
}

#if defined(VL_HUMIDITY)
int AreaType() { return 7; }
QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("Humidzone", text); }
#else
int AreaType() { return 4; }
QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("Tempzone", text); }
#endif

QString GlyphFolder() { return Vl::VAppConfig::OutputDir(); }

QString GlyphStem(const Vl::VNode* node) {
    QString stem;
    for (const GlyphKey& glyph : GlyphKeys()) {
        const QString name = node->GetAttribute(QLatin1String(glyph.key));
        const QString suffix = QLatin1String(glyph.suffix);
        if (!name.endsWith(suffix))
            return QString();
        const QString digits = name.left(name.size() - suffix.size());
        static const QRegularExpression form(QStringLiteral("^[0-9]{1,%1}$").arg(kMaxStemDigits));
        if (!form.match(digits).hasMatch() || (!stem.isEmpty() && digits != stem))
            return QString();
        stem = digits;
    }
    return stem;
}

void AssignStem(Vl::VNode* node, const QString& stem) {
    for (const GlyphKey& glyph : GlyphKeys())
        node->SetAttribute(QLatin1String(glyph.key), stem + QLatin1String(glyph.suffix), false);
}

QString FreeStem(int from, const QSet<QString>& taken) {
    const QString folder = GlyphFolder();
    for (qint64 n = qMax(from, 0);; ++n) {
        const QString stem = QString::number(n % 1000000000);
        if (taken.contains(stem))
            continue;
        bool used = false;
        for (const GlyphKey& glyph : GlyphKeys())
            used = used || QFileInfo::exists(folder + stem + QLatin1String(glyph.suffix));
        if (!used)
            return stem;
    }
}

void EnsureGlyphNames(Vl::VNode* node) {
    if (GlyphStem(node).isEmpty())
        AssignStem(node, FreeStem(node->id()));
}

SensorZone::SensorZone() { SensorControlWidget::instance(); }

SensorZone::~SensorZone() = default;

Vl::VLevel SensorZone::level() { return Vl::VLevel(3); }

int SensorZone::type() { return AreaType(); }

QWidget* SensorZone::ShowWidget(Vl::VNode* node) { return new SensorShowWidget(node); }

#if defined(VL_HUMIDITY)
QString SensorZone::name() { return Tr("Humidity"); }
QIcon SensorZone::icon() { return QIcon(QStringLiteral(":/image/humidity.png")); }
#else
QString SensorZone::name() { return Tr("Temp"); }
QIcon SensorZone::icon() { return QIcon(QStringLiteral(":/Image/Temperature.png")); }
#endif

Vl::VNode* SensorZone::Create() {
    auto* node = new Vl::VNode(Vl::VLevel(3), AreaType());
    // The family is stored as text; font matching picks a face when it is missing.
    const QString family = QStringLiteral("宋体");
    const QString stem = FreeStem(node->id());
    auto set = [node](const char* key, const QString& value) {
        node->SetAttribute(QLatin1String(key), value, false);
    };
    set("name", name());
    set("x", QStringLiteral("0"));
    set("y", QStringLiteral("0"));
    set("width", QStringLiteral("32"));
    set("height", QStringLiteral("32"));
    set("transparency", QStringLiteral("100"));
#if defined(VL_HUMIDITY)
    set("toptext", Tr("The Humidity"));
#else
    set("toptext", Tr("Current temperature"));
#endif
    set("Centigrade", QStringLiteral("1"));
    set("Fahrenheit", QStringLiteral("0"));
    set("tempFont", family);
    set("tempSize", QStringLiteral("9"));
    set("textFont", family);
    set("tempFontIndex", QStringLiteral("0"));
    set("textFontIndex", QStringLiteral("0"));
    set("textSize", QStringLiteral("9"));
    set("tempColor", QStringLiteral("255"));
    set("textColor", QStringLiteral("255"));
    set("adjust", QStringLiteral("0"));
#if defined(VL_HUMIDITY)
    set("temperatureValue", QStringLiteral("50"));
    set("ToptextImage", stem + QStringLiteral("Toptext.png"));
    set("NumberImage", stem + QStringLiteral("Number.png"));
    set("SymbolIMage", stem + QStringLiteral("Symbol.png"));
#else
    set("temperatureValue", QStringLiteral("25"));
    set("UnitIMageS", stem + QStringLiteral("UnitS.png"));
    set("UnitIMageH", stem + QStringLiteral("UnitH.png"));
    set("PointImage", stem + QStringLiteral("Point.png"));
    set("ToptextImage", stem + QStringLiteral("Toptext.png"));
    set("NumberImage", stem + QStringLiteral("Number.png"));
    set("SymbolIMage", stem + QStringLiteral("Symbol.png"));
#endif
    set("multiple", QStringLiteral("0"));
    set("swapArea", QStringLiteral("0"));
    set("space", QStringLiteral("5"));
    return node;
}

QWidget* SensorZone::ControlWidget(Vl::VNode* node) {
    SensorControlWidget* panel = SensorControlWidget::instance();
    panel->SetNode(node);
    return panel;
}

void SensorZone::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) {
    Q_UNUSED(files);
    if (!node || GlyphStem(node).isEmpty())
        return;
    const QString folder = GlyphFolder();
    for (const GlyphKey& glyph : GlyphKeys()) {
        const QString name = node->GetAttribute(QLatin1String(glyph.key));
        QFile::copy(folder + name, QDir(dir).filePath(name));
    }
}

void SensorZone::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    // Without a previous size there is no scale to apply.
    if (!node || old_size.width() <= 0 || old_size.height() <= 0)
        return;
    Rescale(node, double(new_size.width()) / old_size.width(), double(new_size.height()) / old_size.height(),
            new_size);
}

void SensorZone::Rescale(Vl::VNode* parent, double fx, double fy, QSize new_size) {
    for (Vl::VNode* child : parent->children()) {
        if (!child->children().isEmpty()) {
            Rescale(child, fx, fy, new_size);
            continue;
        }
        if (child->level() != Vl::VLevel(3) || child->type() != AreaType())
            continue;
        const int w = qMax(8, int(child->GetAttributeToInt(QStringLiteral("width")) * fx));
        const int h = qMax(8, int(child->GetAttributeToInt(QStringLiteral("height")) * fy));
        int x = int(child->GetAttributeToInt(QStringLiteral("x")) * fx);
        if (x + w > new_size.width())
            x = new_size.width() - w;
        int y = int(child->GetAttributeToInt(QStringLiteral("y")) * fy);
        if (y + h > new_size.height())
            y = new_size.height() - h;
        child->SetAttribute(QStringLiteral("x"), x, false);
        child->SetAttribute(QStringLiteral("y"), y, false);
        child->SetAttribute(QStringLiteral("width"), w, false);
        child->SetAttribute(QStringLiteral("height"), h, false);
    }
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
