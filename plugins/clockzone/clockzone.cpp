/*
 * Makes clock nodes, the widgets that show and edit them, and the set of glyph files a send
 * carries. The card's build keeps just the widget and the weekday names. In the editor a single
 * panel serves all nodes and is held by a QPointer, so it can be destroyed and made again. Create
 * fills a node with its starting attributes, and Generator later copies the images already
 * rendered for that node and refuses an incomplete set.
 */
#include "clockzone.h"

#include <QCoreApplication>

#include "glyphset.h"
#include "vclockwidget.h"

#ifndef VL_CLOCK_DEVICE
#include <QDomDocument>
#include <cerrno>
#include <QFile>
#include <QFileInfo>
#include <QFontComboBox>
#include <QTimeZone>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "areanumbers.h"
#include "clockfolders.h"
#include "drwclockimage.h"
#include "timezonetable.h"
#include "vcontrolclockwidget.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vtranslation.h"
#endif

namespace Vl {
namespace Clockzone {

Clockzone::Clockzone() {
#ifndef VL_CLOCK_DEVICE
    // Called to fill the shared list; the returned reference is not needed here.
    GetWeekType();
    // The panel renders every clock's glyph images when a screen is sent,
    // shown or not: it is there from the start.
    panel_ = new vcontrolclockwidget;
    // Glyph images of clocks never shown go too.
    Vl::Area::OnDeleting(this, Vl::Area::kClock, Vl::Area::Files::kMadeAgain,
                         [](Vl::VNode* area) { return DrwClockIMage::instance()->ImageFiles(area); });
#endif
}

Clockzone::~Clockzone() {
#ifndef VL_CLOCK_DEVICE
    // A library unloaded after the application object is gone can no
    // longer destroy widgets.
    if (QCoreApplication::instance())
        Shutdown();
#endif
}

const QStringList& Clockzone::GetWeeks() { return WeekNames(); }

QWidget* Clockzone::ShowWidget(Vl::VNode* node) { return new Vclockwidget(node); }

#ifndef VL_CLOCK_DEVICE

// Shared by all plug-in objects and allocated by the first GetWeekType() call.
QList<WeekType>* Clockzone::week_type_ = nullptr;

namespace {

QString Tr(const char* context, const char* text) {
    return Vl::VTranslation::instance()->translate(context, text);
}

}  // namespace

// Each entry gets one text per name in WeekNames(), in that order. A missing attribute adds an
// empty text, so the later days keep their index. Elements other than "Item" are skipped.
QList<WeekType> ParseWeekTypes(const QByteArray& xml) {
    QList<WeekType> entries;
    QDomDocument document;
    if (!document.setContent(xml))
        return entries;
    const QDomElement root = document.documentElement();
    if (root.tagName() != QLatin1String("WeekType"))
        return entries;
    for (QDomElement item = root.firstChildElement(); !item.isNull(); item = item.nextSiblingElement()) {
        if (item.tagName() != QLatin1String("Item"))
            continue;
        WeekType entry;
        entry.name = item.attribute(QStringLiteral("name"));
        for (const QString& day : WeekNames())
            entry.days << item.attribute(day);
        entries.append(entry);
    }
    return entries;
}

QString Clockzone::name() { return Tr("Clockzone", "Clock"); }

QIcon Clockzone::icon() { return QIcon(QStringLiteral(":/clockimages/Clockicon.png")); }

// Start() makes the panel again if it was deleted, so panel_ is not null afterwards. The same
// widget is returned for every node and changes what it edits; a null node is handed on to
// LoadNode.
QWidget* Clockzone::ControlWidget(Vl::VNode* node) {
    Start(nullptr);
    panel_->LoadNode(node);
    return panel_;
}

// The QPointer becomes null whenever the panel is destroyed, whoever does it. While the panel
// lives, another call does nothing.
void Clockzone::Start(Vl::IEditorHost*) {
    if (!panel_)
        panel_ = new vcontrolclockwidget;
}

// Each entry names an attribute with its lowest and highest value. The date types 0 to 6 and time
// types 0 to 3 are the forms GetDatePixmap and GetTimePixmap can draw, so a new form there needs
// its range widened here.
QStringList Clockzone::NumberFaults(const Vl::VNode* node) {
    static const Vl::Area::NumberRules rules{
        {
            {"transparency", 0, 100},      {"ClockType", 0, 2},        {"PixmapIndex", 0, 4},
            {"hourScaleType", 0, 4},       {"minuteScaleType", 0, 2},  {"analogDateType", 0, 6},
            {"digitalDateType", 0, 6},     {"digitalTimeType", 0, 3},  {"digitalTimeStyle", 0, 1},
            {"digitalDisplayType", 0, 1},  {"analogSpace", 0, 99},     {"digitalSpace", 0, 99},
            {"timeZoneIndex", 0, 94},      {"hourScaleSize", 2, 72},   {"analogToptextSize", 2, 72},
            {"analogDateSize", 2, 72},     {"analogWeekSize", 2, 72},  {"analogLurnSize", 2, 72},
            {"digitalToptextSize", 2, 72}, {"digitalDateSize", 2, 72}, {"digitalTimeSize", 2, 72},
            {"digitalWeekSize", 2, 72},    {"digitalLurnSize", 2, 72},
        },
        nullptr,
        nullptr,
        {}};
    return Vl::Area::NumberFaults(node, rules);
}

// Deleting the panel also clears the QPointer, so the destructor may call this again after an
// explicit Shutdown.
void Clockzone::Shutdown() { delete panel_.data(); }

// Qt's offset is in seconds east of UTC and the bias has the opposite sign. An offset of 28800
// gives a bias of -480 and "+08:00"; -18000 gives 300 and "-05:00".
QString Clockzone::GetSystemTimeZone() {
    // Minutes to add to local standard time to get UTC.
    const int bias = -QTimeZone::systemTimeZone().standardTimeOffset(QDateTime::currentDateTimeUtc()) / 60;
    const int m = qAbs(bias);
    const QString text = QString::asprintf("%s%02d:%02d", bias < 0 ? "+" : "-", m / 60, m % 60);
    qDebug() << "findStr = " << text;
    return text;
}

// Returns the shared list itself, not a copy. A later read assigns into the same object, so
// references handed out earlier stay valid and show the new entries. A file that cannot be opened
// leaves the list empty.
QList<WeekType>& Clockzone::GetWeekType() {
    if (!week_type_)
        week_type_ = new QList<WeekType>;
    if (!week_type_->isEmpty())
        return *week_type_;
    QFile file(Vl::VAppConfig::AppDir() + QStringLiteral("WeekType.xml"));
    if (!file.open(QIODevice::ReadOnly))
        return *week_type_;
    *week_type_ = ParseWeekTypes(file.readAll());
    return *week_type_;
}

// The new node has no parent yet and belongs to the caller, as sendbench does when it adds it to a
// program.
Vl::VNode* Clockzone::Create() {
    QString zone = GetSystemTimeZone();
    int zone_index = FindTimeZoneIndex(TimeZoneList(Tr), zone);
    // Text and index are replaced together, so that both name the same zone when the system's zone
    // is not in the list.
    if (zone_index < 0) {
        zone = QStringLiteral("+08:00");
        zone_index = kDefaultTimeZoneIndex;
    }
    const QString language = Vl::VTranslation::instance()->SelectLanguages().id;

    auto* node = new Vl::VNode(Vl::EN_Area, Vl::Area::kClock);
    QString family;
    int family_index = 0;
    {
        // The box is built just to learn the default font and its place in the font list; the
        // block destroys it at once.
        QFontComboBox box;
        family = box.currentFont().family();
        family_index = box.currentIndex();
    }
    const auto text = [node](const char* key, const QString& value) {
        node->SetAttribute(QLatin1String(key), value, false);
    };
    const auto number = [node](const char* key, int value) {
        node->SetAttribute(QLatin1String(key), value, false);
    };

    text("name", Tr("Clockzone", "Clock"));
    number("x", 0);
    number("y", 0);
    number("width", 32);
    number("height", 32);
    number("ClockType", kAnalogClock);
    number("transparency", 100);
    text("TimeAdjust", QStringLiteral("00A00B00"));
    number("timesubtract", 0);
    text("timeZone", zone);
    number("timeZoneIndex", zone_index);
    number("PixmapIndex", 0);
    number("OldClockType", 0);
    number("resetArea", 0);

    number("hourHandColor", 255);
    number("minuteHandColor", 65280);
    number("secondHandColor", 16711680);
    number("hourScaleColor", 255);
    number("minuteScaleColor", 65280);
    number("hourScaleType", 0);
    number("minuteScaleType", 0);

    // The lunar lines start shown only under the two ids counted as Chinese, and the week type
    // starts at 1 only under the English one.
    const bool chinese = language == QLatin1String("2052") || language == QLatin1String("1028");
    const bool english = language == QLatin1String("1033");
    number("analogTopTextDisplay", 1);
    number("analogDateDisplay", 1);
    number("analogWeekDisplay", 1);
    number("analogLurnDisplay", chinese ? 1 : 0);
    number("digitalTopTextDisplay", 1);
    number("digitalDateDisplay", 1);
    number("digitalTimeDisplay", 1);
    number("digitalWeekDisplay", 1);
    number("digitalLurnDisplay", chinese ? 1 : 0);
    number("analogWeekType", english ? 1 : 0);
    number("digitalWeekType", english ? 1 : 0);
    number("analogDateType", 0);
    number("digitalDateType", 0);
    number("digitalTimeType", 0);
    number("digitalTimeStyle", 0);
    number("digitalDisplayType", 0);
    number("analogSwapArea", 0);
    number("digitalSwapArea", 0);
    number("analogSpace", 0);
    number("digitalSpace", 0);
    text("analogToptext", Tr("Clockzone", "BeiJing"));
    text("digitalToptext", Tr("Clockzone", "BeiJing"));

    // The attribute names are put together from the prefix: "digitalDate" gives "digitalDateFont",
    // "digitalDateFontIndex", "digitalDateSize" and "digitalDateColor". Renaming a prefix
    // therefore renames all of them.
    for (const char* element :
         {"hourScale", "analogToptext", "analogDate", "analogWeek", "analogLurn", "digitalToptext",
          "digitalDate", "digitalTime", "digitalWeek", "digitalLurn"}) {
        const QString base = QLatin1String(element);
        node->SetAttribute(base + QStringLiteral("Font"), family, false);
        node->SetAttribute(base + QStringLiteral("FontIndex"), family_index, false);
        node->SetAttribute(base + QStringLiteral("Size"), 9, false);
        // "hourScaleColor" was already set above with the other dial colours.
        if (base != QLatin1String("hourScale"))
            node->SetAttribute(base + QStringLiteral("Color"), 255, false);
    }
    return node;
}

// Draws nothing: the images must already be in the glyph folder, where the panel's rendering puts
// them. It first copies what the image number names, then checks that the target holds each file
// the shown texts need. A null node, or a type neither analog nor digital, returns an empty result
// without an error.
Vl::VGenerated Clockzone::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) {
    Q_UNUSED(files);
    if (!node)
        return {};
    const int clock_type = node->GetAttributeToInt(QStringLiteral("ClockType"));
    if (clock_type != kAnalogClock && clock_type != kDigitalClock)
        return {};
    const QString image_no = node->GetAttribute(QStringLiteral("ImageNo"));
    const QString source = GlyphFolder();
    const QString target = dir + QLatin1Char('/');
    const QString prefix = GlyphPrefix(clock_type);
    // Only the glyphs of the shown texts are drawn, and a file already there
    // stays.
    Vl::VGenerated made;
    if (IsValidImageNo(image_no)) {
        for (const QString& suffix : GlyphSuffixes(clock_type)) {
            const QString name = prefix + image_no + suffix;
            // A failed copy leaves its message in made.error and ends the loop. The check below
            // then does not run, so this first message is the one reported.
            if (!Vl::Area::GlyphWriter::Copy(source + name, target + name, &made.error))
                break;
        }
    }
    // A set with a glyph missing would show the clock without that text:
    // the send stops and says which file and why.
    const QStringList expected = DrwClockIMage::instance()->ExpectedSuffixes(node);
    // Without a valid image number nothing was copied, so the first expected suffix already
    // becomes an error. The loop ends at the first missing file.
    for (int i = 0; made.ok() && i < expected.size(); ++i) {
        const QString name = prefix + image_no + expected.at(i);
        if (IsValidImageNo(image_no) && QFileInfo::exists(target + name))
            continue;
        // The reason kept from drawing this file is preferred; without one, the system's text for
        // a missing file is used.
        const QString why = DrwClockIMage::instance()->Failure(source + name);
        made.error =
            QStringLiteral("%1: %2").arg(source + name, why.isEmpty() ? qt_error_string(ENOENT) : why);
    }
    if (!made.ok())
        qWarning("[%s::%s::%d] clock \"%s\" is not sent: %s", __FILE__, __func__, __LINE__,
                 qPrintable(node->GetAttribute(QStringLiteral("name"))), qPrintable(made.error));
    return made;
}

// Rescales the clock areas found from node by the ratio of the two sizes. A null node, or sizes
// that give no factors, changes nothing.
void Clockzone::ResizeNodeContent(QSize oldSize, QSize newSize, Vl::VNode* node) {
    double fx = 0, fy = 0;
    if (!node || !Vl::Area::ScaleFactors(oldSize, newSize, &fx, &fy))
        return;
    Vl::Area::ForEachArea(node, Vl::Area::kClock, [&](Vl::VNode* area) {
        // The clock's panel and preview hold still while "resetArea" is 1.
        area->SetAttribute(QStringLiteral("resetArea"), 1, false);
        {
            // The scope ends with this block, so the geometry is fully written before "resetArea"
            // goes back to 0.
            const Vl::Area::RescaleScope scope;
            Vl::Area::WriteGeometry(area, Vl::Area::Rescaled(Vl::Area::GeometryOf(area), fx, fy, newSize));
        }
        area->SetAttribute(QStringLiteral("resetArea"), 0, false);
    });
}

#endif

}  // namespace Clockzone
}  // namespace Vl
