// The plug-in of clock areas (level 3, type 3). The editor's form creates
// clock nodes, previews them, rescales them with the screen and puts their
// glyph images into the send folder; the card's form only makes the widget
// that shows a clock.
#pragma once

#include <QList>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include "areakind.h"
#ifdef VL_CLOCK_DEVICE
#include "vl/card/inodeplugin.h"
// The same sources build the card's clock plug-in and the editor's.
using ClockzoneInterface = Vl::INodePlugin;
#else
#include "vl/pc/pcnodeplugin.h"
using ClockzoneInterface = Vl::IPcNodePlugin;
#endif
#include "vnode.h"

#ifdef VL_CLOCK_DEVICE
#define VL_CLOCK_QUERY const
#else
#define VL_CLOCK_QUERY
#endif

namespace Vl {
namespace Clockzone {

// One entry of "WeekType.xml": a display name and the texts shown for
// Monday .. Sunday.
struct WeekType {
    QString name;
    QStringList days;
};

#ifndef VL_CLOCK_DEVICE
class vcontrolclockwidget;

// The entries of a "WeekType.xml" document; empty when the root element is
// not "WeekType" or the text is not well-formed XML.
QList<WeekType> ParseWeekTypes(const QByteArray& xml);
#endif

class Clockzone : public QObject, public ClockzoneInterface {
    Q_OBJECT
#ifdef VL_CLOCK_DEVICE
    Q_PLUGIN_METADATA(IID "Vl.interface.INodePlugin/1.0" FILE "libclockzone.json")
    Q_INTERFACES(Vl::INodePlugin)
#else
    Q_PLUGIN_METADATA(IID VL_PC_NODEPLUGIN_IID FILE "clockzone.json")
    Q_INTERFACES(Vl::IPcNodePlugin)
#endif

public:
    Clockzone();
    ~Clockzone() override;

    Vl::VLevel level() VL_CLOCK_QUERY override { return Vl::EN_Area; }
    int type() VL_CLOCK_QUERY override { return Vl::Area::kClock; }
    QWidget* ShowWidget(Vl::VNode* node) override;

#ifndef VL_CLOCK_DEVICE
    QString name() override;
    QIcon icon() override;
    Vl::VNode* Create() override;
    QWidget* ControlWidget(Vl::VNode* node) override;
    Vl::VGenerated Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) override;
    void ResizeNodeContent(QSize oldSize, QSize newSize, Vl::VNode* node) override;
    void Start(Vl::IEditorHost* host) override;
    QStringList NumberFaults(const Vl::VNode* node) override;
    // The card draws it with the clock's own card plug-in.
    Vl::VCardShowing CardShowing(Vl::VNode* node) override {
        Q_UNUSED(node);
        return {true, {}};
    }
    // Deletes the panel.
    void Shutdown() override;

    // The PC's standard offset from UTC as "+08:00" (no daylight saving).
    static QString GetSystemTimeZone();
    // The entries of "WeekType.xml" in the application folder, read on
    // first use (an empty list is read again next time).
    static QList<WeekType>& GetWeekType();
#endif

    // "Monday" .. "Sunday".
    static const QStringList& GetWeeks();

private:
#ifndef VL_CLOCK_DEVICE
    static QList<WeekType>* week_type_;
    QPointer<vcontrolclockwidget> panel_;
#endif
};

}  // namespace Clockzone
}  // namespace Vl
