// Temperature (type 4) and humidity (type 7) areas: one class with a kind.
// Each kind is a plug-in file of its own, built from these sources with
// VL_HUMIDITY naming the humidity file's kind, namespace and metadata. The
// PC stores the area's keys and renders the glyph images the card composes
// its reading from.
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QSet>
#include <QSize>
#include <QString>
#include <QStringList>

#include "vl/pc/pcnodeplugin.h"

#if defined(VL_HUMIDITY)
#define VL_SENSOR_NAMESPACE VHumidzone
#else
#define VL_SENSOR_NAMESPACE VTempzone
#endif

namespace Vl {
namespace VL_SENSOR_NAMESPACE {

// Node key and file-name suffix of each glyph image, in copy order.
struct GlyphKey {
    const char* key;
    const char* suffix;
};

// What sets one kind of reading apart from the other.
struct SensorKind {
    int type;  // the area type
    // Translation context of the plug-in; object name and translation
    // context of its panel.
    const char* context;
    const char* form;
    const char* name;
    const char* icon;
    // The new area's caption and the reading its preview shows.
    const char* toptext;
    const char* sample;
    // Temperatures have a unit to choose, a sign and a decimal point.
    bool units;
    int adjust_most;
    const char* font_caption;
    const char* adjust_caption;
    // Glyph images in copy order.
    QList<GlyphKey> glyphs;
};
const SensorKind& Temperature();
const SensorKind& Humidity();
// The kind this plug-in file serves.
const SensorKind& Kind();

const QList<GlyphKey>& GlyphKeys();
int AreaType();
// Translation in this plug-in's context.
QString Tr(const char* text);
// Folder of the rendered glyph images.
QString GlyphFolder();
// The common stem of the node's glyph names when all have the stored form
// (digits and the key's suffix), else empty.
QString GlyphStem(const Vl::VNode* node);
// Points every glyph key at `stem` + suffix.
void AssignStem(Vl::VNode* node, const QString& stem);
// A stem from `from` upward that no file in the glyph folder uses and that
// is not in `taken`.
QString FreeStem(int from, const QSet<QString>& taken = {});
// Gives a node whose names are not of the stored form a new name set.
void EnsureGlyphNames(Vl::VNode* node);

class SensorControlWidget;

class SensorZone : public QObject, public Vl::IPcNodePlugin {
    Q_OBJECT
#if defined(VL_HUMIDITY)
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "humidzone.json")
#else
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "tempzone.json")
#endif
    Q_INTERFACES(Vl::IPcNodePlugin)

public:
    explicit SensorZone(const SensorKind& kind = Kind());
    ~SensorZone() override;

    Vl::VLevel level() override;
    int type() override;
    QWidget* ShowWidget(Vl::VNode* node) override;
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    // Copies the area's glyph images from the glyph folder into dir; files
    // already there stay. Only names of the stored form are copied. A glyph
    // that could not be rendered or copied fails it.
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    void ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) override;
    void Start(Vl::IEditorHost* host) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // Not shown: the card has neither the plug-in nor the sensor.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override;
    // Deletes the panel.
    void Shutdown() override;

private:
    const SensorKind& kind_;
    QPointer<SensorControlWidget> panel_;
};

using Humidzone = SensorZone;
using Tempzone = SensorZone;

}  // namespace VL_SENSOR_NAMESPACE
}  // namespace Vl
