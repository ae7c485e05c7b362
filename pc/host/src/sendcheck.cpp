#include "sendcheck.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QImageReader>

#include "vlist.h"
#include "vnode.h"

namespace VSendCheck {

namespace {

QString Tr(const char* text) { return QCoreApplication::translate("VSendCheck", text); }

// The card plays text, picture and spreadsheet pages and draws clocks;
// every other area kind has no card plug-in here.
bool CardShows(int type) { return type == 1 || type == 2 || type == 3 || type == 8; }

QString KindReason(int type) {
    switch (type) {
    case 0:
        return Tr("video areas are not played");
    case 4:
    case 7:
        return Tr(
            "temperature and humidity areas show nothing on the sign: their card plug-ins and "
            "sensors are outside this system");
    default:
        return Tr("the card has no plug-in for this kind of area");
    }
}

QString Where(const Vl::VNode* node) {
    QStringList names;
    for (; node; node = node->parent())
        names.prepend(node->GetAttribute(QStringLiteral("name")));
    return names.join(QStringLiteral(" / "));
}

// A picture the generator cannot scale is sent under its PC path, which
// the card does not have: the slot stays black.
QString PictureProblem(const QString& file) {
    if (!QFileInfo(file).isFile())
        return Tr("the picture %1 is missing: its slot stays black").arg(file);
    if (!QImageReader(file).canRead())
        return Tr("%1 is not a picture: its slot stays black").arg(file);
    return QString();
}

}  // namespace

QStringList Unshown(const QList<Vl::VNode*>& screens) {
    QStringList lines;
    for (const Vl::VNode* screen : screens) {
        for (const Vl::VNode* program : screen->children()) {
            QStringList program_lines;
            bool shown = false;
            for (const Vl::VNode* area : program->children()) {
                if (!CardShows(area->type())) {
                    program_lines << Where(area) + QStringLiteral(": ") + KindReason(area->type());
                    continue;
                }
                shown = true;
                const Vl::VList* pictures =
                    area->type() == 1 ? area->GetList(QStringLiteral("EffectsList")) : nullptr;
                if (!pictures)
                    continue;
                for (const Vl::VList::Item* item : *pictures->items()) {
                    const QString problem = PictureProblem(item->value(QStringLiteral("FileName")));
                    if (!problem.isEmpty())
                        program_lines << Where(area) + QStringLiteral(": ") + problem;
                }
            }
            // The player passes over a program none of whose areas it can show.
            if (!shown && !program->children().isEmpty())
                program_lines.prepend(Where(program) + QStringLiteral(": ") +
                                      Tr("the card skips this program: none of its areas can be shown"));
            lines += program_lines;
        }
    }
    return lines;
}

QString WarningText(const QStringList& lines, const QString& question) {
    return Tr("The card will not show all that is sent:") + QStringLiteral("\n\n") +
           lines.join(QLatin1Char('\n')) + QStringLiteral("\n\n") + question;
}

}  // namespace VSendCheck
