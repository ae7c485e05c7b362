/*
 * Describes the two sensor kinds in static tables and serves one of them to the editor as an area
 * plug-in, chosen at build time by VL_HUMIDITY. An area's glyph files share one numeric stem and
 * differ by suffix: Create assigns the names, GlyphStem reads the stem back, and EnsureGlyphNames
 * replaces names that form no set. The panel must exist when a screen is sent, because it renders
 * the files into GlyphFolder(); Generator then copies them into the output directory and reports
 * the first failure.
 */
#include "sensorzone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QIcon>
#include <QRegularExpression>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "areanumbers.h"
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

// The initialisers are positional and must follow the member order of SensorKind. The object is
// static because panels keep a reference to it.
const SensorKind& Temperature() {
    static const SensorKind kind{Vl::Area::kTemperature,
                                 "Tempzone",
                                 "TemperatureControlWidget",
                                 "Temp",
                                 ":/Image/Temperature.png",
                                 "Current temperature",
                                 "25",
                                 true,
                                 99,
                                 "Temp Font",
                                 "Adjust",
                                 {{"ToptextImage", "Toptext.png"},
                                  {"NumberImage", "Number.png"},
                                  {"PointImage", "Point.png"},
                                  {"UnitIMageS", "UnitS.png"},
                                  {"UnitIMageH", "UnitH.png"},
                                  {"SymbolIMage", "Symbol.png"}}};
    return kind;
}

// Has no point or unit glyphs, so a humidity stem is complete with three keys where a temperature
// needs six.
const SensorKind& Humidity() {
    static const SensorKind kind{
        Vl::Area::kHumidity,
        "Humidzone",
        "Humiditycontrolwidget",
        "Humidity",
        ":/image/humidity.png",
        "The Humidity",
        "50",
        false,
        100,
        "Humidity Font",
        "Humidity Adjust",
        {{"ToptextImage", "Toptext.png"}, {"NumberImage", "Number.png"}, {"SymbolIMage", "Symbol.png"}}};
    return kind;
}

#if defined(VL_HUMIDITY)
const SensorKind& Kind() { return Humidity(); }
#else
const SensorKind& Kind() { return Temperature(); }
#endif

const QList<GlyphKey>& GlyphKeys() { return Kind().glyphs; }

int AreaType() { return Kind().type; }

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate(Kind().context, text); }

// Callers join a file name straight onto the result without adding a separator.
QString GlyphFolder() { return Vl::VAppConfig::OutputDir(); }

// Returns the stem only if the whole set agrees: 12Toptext.png, 12Number.png and so on give "12",
// while one name with 13 among them, a missing key or a wrong suffix gives an empty string.
// Callers take empty as "no usable set".
QString GlyphStem(const Vl::VNode* node) {
    QString stem;
    for (const GlyphKey& glyph : GlyphKeys()) {
        const QString name = node->GetAttribute(QLatin1String(glyph.key));
        const QString suffix = QLatin1String(glyph.suffix);
        if (!name.endsWith(suffix))
            return QString();
        const QString digits = name.left(name.size() - suffix.size());
        // Digits only, so a stored name cannot carry a folder part into the paths built from it.
        // The pattern is static and compiled once.
        static const QRegularExpression form(QStringLiteral("^[0-9]{1,%1}$").arg(kMaxStemDigits));
        if (!form.match(digits).hasMatch() || (!stem.isEmpty() && digits != stem))
            return QString();
        stem = digits;
    }
    return stem;
}

// Rewrites the complete set of names, so a stem is never changed for one glyph alone.
void AssignStem(Vl::VNode* node, const QString& stem) {
    for (const GlyphKey& glyph : GlyphKeys())
        node->SetAttribute(QLatin1String(glyph.key), stem + QLatin1String(glyph.suffix), false);
}

// Counts up from the given number, or from 0 if it is negative. Starting at 12 with 12 taken and
// 13Number.png on disk, it returns 14.
QString FreeStem(int from, const QSet<QString>& taken) {
    const QString folder = GlyphFolder();
    for (qint64 n = qMax(from, 0);; ++n) {
        // The remainder keeps the stem within nine digits, the most that GlyphStem accepts: after
        // 999999999 the search goes on at 0.
        const QString stem = QString::number(n % 1000000000);
        if (taken.contains(stem))
            continue;
        bool used = false;
        // A single file with one of the suffixes rules the stem out, so a leftover of another area
        // is not overwritten.
        for (const GlyphKey& glyph : GlyphKeys())
            used = used || QFileInfo::exists(folder + stem + QLatin1String(glyph.suffix));
        if (!used)
            return stem;
    }
}

// A consistent set is left alone, even if another area has the same one; RenderTree separates such
// pairs.
void EnsureGlyphNames(Vl::VNode* node) {
    if (GlyphStem(node).isEmpty())
        AssignStem(node, FreeStem(node->id()));
}

// The panel renders the glyph images before a send, shown or not: it is
// there from the start.
SensorZone::SensorZone(const SensorKind& kind) : kind_(kind), panel_(new SensorControlWidget(kind)) {
    // Glyph images of areas never shown go too; a send draws them anew.
    Vl::Area::OnDeleting(this, kind.type, Vl::Area::Files::kMadeAgain, [](Vl::VNode* area) {
        QStringList files;
        const QString stem = GlyphStem(area);
        // Without a common stem the names belong to no single set, so no files are listed for the
        // area.
        if (!stem.isEmpty())
            for (const GlyphKey& glyph : GlyphKeys())
                files << GlyphFolder() + stem + QLatin1String(glyph.suffix);
        return files;
    });
}

SensorZone::~SensorZone() {
    // A library unloaded after the application object is gone can no
    // longer destroy widgets.
    if (QCoreApplication::instance())
        Shutdown();
}

// Makes the panel again after a Shutdown; after construction it is already there.
void SensorZone::Start(Vl::IEditorHost*) {
    if (!panel_)
        panel_ = new SensorControlWidget(kind_);
}

// Start and ControlWidget test panel_ before use and count on it reading null once the widget is
// deleted.
void SensorZone::Shutdown() { delete panel_.data(); }

// The size limits match the rows 7 to 100 that the panel offers; a change to one needs the other.
QStringList SensorZone::NumberFaults(const Vl::VNode* node) {
    static const Vl::Area::NumberRules rules{{
                                                 {"transparency", 0, 100},
                                                 {"tempSize", 7, 100},
                                                 {"textSize", 7, 100},
                                                 {"adjust", -50, 99},
                                                 {"space", 0, 99},
                                             },
                                             nullptr,
                                             nullptr,
                                             {}};
    return Vl::Area::NumberFaults(node, rules);
}

Vl::VCardShowing SensorZone::CardShowing(Vl::VNode* node) {
    Q_UNUSED(node);
    return {false,
            {Tr("temperature and humidity areas show nothing on the sign: their card plug-ins and "
                "sensors are outside this system")}};
}

Vl::VLevel SensorZone::level() { return Vl::VLevel(3); }

int SensorZone::type() { return kind_.type; }

// The new preview has no parent, so the caller has to take it over.
QWidget* SensorZone::ShowWidget(Vl::VNode* node) { return new SensorShowWidget(node); }

QString SensorZone::name() { return Tr(kind_.name); }

QIcon SensorZone::icon() { return QIcon(QLatin1String(kind_.icon)); }

Vl::VNode* SensorZone::Create() {
    auto* node = new Vl::VNode(Vl::EN_Area, kind_.type);
    // The family is stored as text; font matching picks a face when it is missing.
    const QString family = QStringLiteral("宋体");
    // Only files on disk are checked here. Two areas not yet rendered could still share a stem,
    // which RenderTree settles before a send.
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
    set("toptext", Tr(kind_.toptext));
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
    set("temperatureValue", QLatin1String(kind_.sample));
    // The names come from the same table that GlyphStem checks, so a new area starts with a valid
    // set.
    for (const GlyphKey& glyph : kind_.glyphs)
        set(glyph.key, stem + QLatin1String(glyph.suffix));
    set("multiple", QStringLiteral("0"));
    set("swapArea", QStringLiteral("0"));
    set("space", QStringLiteral("5"));
    return node;
}

// One panel serves the areas in turn: asking for it binds it to the given node and ends its
// editing of the previous one.
QWidget* SensorZone::ControlWidget(Vl::VNode* node) {
    if (!panel_)
        panel_ = new SensorControlWidget(kind_);
    panel_->SetNode(node);
    return panel_;
}

// Copies what the send notice rendered and draws nothing itself, so it has to run after
// BeginToSend. A null node or one without a valid set yields an empty result.
Vl::VGenerated SensorZone::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) {
    Q_UNUSED(files);
    if (!node || GlyphStem(node).isEmpty())
        return {};
    const QString folder = GlyphFolder();
    Vl::VGenerated made;
    for (const GlyphKey& glyph : GlyphKeys()) {
        const QString name = node->GetAttribute(QLatin1String(glyph.key));
        // A glyph the send notice could not render would reach the card
        // stale or not at all; one not drawn (an empty caption) is no file.
        const QString failure = DrawImage::instance()->Failure(folder + name);
        if (!failure.isEmpty()) {
            // Both values go in with one arg() call, so a percent sign in the path is not taken
            // for a place marker.
            made.error = QStringLiteral("%1: %2").arg(folder + name, failure);
            break;
        }
        // The first failed copy ends the loop with its reason in made.error; files copied before
        // it stay in dir.
        if (!Vl::Area::GlyphWriter::Copy(folder + name, QDir(dir).filePath(name), &made.error))
            break;
    }
    return made;
}

void SensorZone::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    Vl::Area::RescaleAreas(old_size, new_size, node, kind_.type);
}

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
