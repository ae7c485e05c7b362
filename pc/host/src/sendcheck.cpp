/*
 * Turns what the plug-ins report about a tree of screen, program and area into lines of text for
 * the user. Unshown gathers what the card will leave out, while Unmade looks only for areas
 * without a plug-in on this PC, which is what VSendPreparer refuses a send for. TooLarge judges
 * the size of the written screen file. The functions keep no state between calls.
 */
#include "sendcheck.h"

#include <QCoreApplication>
#include <QLocale>

#include "pluginregistry.h"
#include "vlist.h"
#include "vnode.h"
#include "vl/wire/transfer.h"

namespace VSendCheck {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VSendCheck", text); }

// Climbs the parents and puts each name in front, so the root comes first. A null node gives an
// empty text.
QString Where(const Vl::VNode* node) {
    QStringList names;
    for (; node; node = node->parent())
        names.prepend(node->GetAttribute(QStringLiteral("name")));
    return names.join(QStringLiteral(" / "));
}

// This PC lacks the plug-in that makes area's files, and which file of the
// plug-in folder was refused for it, if one was (another interface version).
QString NoEditorPlugin(const VPluginRegistry* plugins, const Vl::VNode* area) {
    const QString refused = plugins ? plugins->RefusalOf(area->level(), area->type()) : QString();
    return refused.isEmpty()
               ? Tr("this PC has no plug-in for areas of type %1").arg(area->type())
               : Tr("this PC has no plug-in for areas of type %1 (%2)").arg(area->type()).arg(refused);
}

// Only the area's plug-in knows whether the card has one of its own.
Vl::VCardShowing Showing(const VPluginRegistry* plugins, Vl::VNode* area) {
    Vl::IPcNodePlugin* plugin = plugins ? plugins->Find(area->level(), area->type()) : nullptr;
    if (!plugin)
        return {false, {NoEditorPlugin(plugins, area) + Tr(", so the screen is not sent")}};
    Vl::VCardShowing showing = plugin->CardShowing(area);
    // A plug-in may report an area as not shown without giving a reason; this supplies one, so
    // that the area does not drop out of the warning.
    if (!showing.shown && showing.problems.isEmpty())
        showing.problems << Tr("the card has no plug-in for this kind of area");
    return showing;
}

}  // namespace

QStringList Unshown(const VPluginRegistry* plugins, const QList<Vl::VNode*>& screens) {
    QStringList lines;
    for (const Vl::VNode* screen : screens) {
        for (const Vl::VNode* program : screen->children()) {
            QStringList program_lines;
            bool shown = false;
            for (Vl::VNode* area : program->children()) {
                const Vl::VCardShowing showing = Showing(plugins, area);
                // One area that shows is enough for its program, even if that area has problems of
                // its own to list.
                shown = shown || showing.shown;
                for (const QString& problem : showing.problems)
                    program_lines << Where(area) + QStringLiteral(": ") + problem;
                // "SetEffects" 0 is "No Border"; the card reads neither border key.
                if (area->GetAttributeToInt(QStringLiteral("SetEffects")) > 0)
                    program_lines << Where(area) + QStringLiteral(": ") +
                                         Tr("its border is drawn on the canvas only, never on the sign");
            }
            // The player passes over a program none of whose areas it can show.
            if (!shown && !program->children().isEmpty())
                program_lines.prepend(Where(program) + QStringLiteral(": ") +
                                      Tr("the card skips this program: none of its areas can be shown"));
            // The program's own line, if it has one, stands before those of its areas.
            lines += program_lines;
        }
    }
    return lines;
}

// Without a registry every area is listed.
QStringList Unmade(const VPluginRegistry* plugins, const Vl::VNode* screen) {
    QStringList lines;
    for (const Vl::VNode* program : screen->children())
        for (const Vl::VNode* area : program->children())
            if (!plugins || !plugins->Find(area->level(), area->type()))
                lines << Where(area) + QStringLiteral(": ") + NoEditorPlugin(plugins, area);
    return lines;
}

QString TooLarge(const Vl::VNode* screen, qint64 bytes) {
    // A file of exactly the limit still passes.
    if (!screen || bytes <= Vl::Wire::kMostScreenFileBytes)
        return QString();
    // Pages are what make a screen file long: each is an entry of its area.
    const Vl::VNode* longest = nullptr;
    int most = 0;
    for (const Vl::VNode* program : screen->children())
        for (const Vl::VNode* area : program->children()) {
            int entries = 0;
            for (const Vl::VList* list : area->lists())
                entries += list->items()->size();
            // Strictly more, so the first of equals is kept: of areas with 3, 40 and 40 entries
            // the second is named. When no area has entries, none is named.
            if (entries > most) {
                most = entries;
                longest = area;
            }
        }
    const QLocale locale;
    QString why = Tr("its screen file would have %1 bytes, more than the %2 a card reads")
                      .arg(locale.toString(bytes), locale.toString(Vl::Wire::kMostScreenFileBytes));
    if (longest)
        why += Tr(" (%1 makes %2 pages)").arg(Where(longest), locale.toString(most));
    return why;
}

// Empty lines would still give the heading and the question, so the caller has to check that there
// is something to warn of.
QString WarningText(const QStringList& lines, const QString& question) {
    return Tr("The card will not show all that is sent:") + QStringLiteral("\n\n") +
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + question;
}

}  // namespace VSendCheck
