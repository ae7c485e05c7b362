/*
 * Plugs the video area into the editor: it makes the area's node, lends all areas one panel, tells
 * whether an area is ready to send and turns its playlist into files for the card. The constructor
 * calls Start, which makes the transcoder that the panel and the readiness check rely on; Shutdown
 * takes both down. Copy and Deleting keep the use counts in "Config.ini" right as items come and
 * go. For a send, Generator passes items with a digest to AddIn, which adds a file entry or shares
 * one. Export and Import deal with the source videos instead.
 */
#include "videozone.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QSet>
#include <QSettings>

#include "areadeleting.h"
#include "areakind.h"
#include "areanumbers.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "vcontrolvideowidget.h"
#include "videodigests.h"
#include "videomodel.h"
#include "videouses.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vshowvideowidget.h"
#include "vtranscoder.h"
#include "vtranslation.h"

namespace Vl {
namespace Videozone {

namespace {

QString Tr(const char* context, const char* text) {
    return Vl::VTranslation::instance()->translate(context, text);
}

QString Item(const Vl::VList::Item* item, const char* key) { return item->value(QLatin1String(key)); }

int ItemInt(const Vl::VList::Item* item, const char* key) { return Item(item, key).toInt(); }

// The name is joined without a separator, so OutputDir() has to end with one; the other paths
// built from it here rely on the same.
QString ConfigPath() { return Vl::VAppConfig::OutputDir() + QStringLiteral("Config.ini"); }

}  // namespace

Videozone::Videozone() { Start(nullptr); }

Videozone::~Videozone() {
    // A library unloaded after the application object is gone can no
    // longer destroy widgets.
    if (QCoreApplication::instance())
        Shutdown();
}

// Can be called repeatedly: once a transcoder exists nothing is made or connected again. Panel()
// depends on that.
void Videozone::Start(Vl::IEditorHost*) {
    // Conversions before a send must start even before any area is shown.
    if (transcoder_)
        return;
    transcoder_ = new VTranscoder;
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, transcoder_, &VTranscoder::BeginToSend);
    Vl::Area::OnDeleting(
        transcoder_, Vl::Area::kVideo, Vl::Area::Files::kMadeAgain,
        [](Vl::VNode* area) {
            // This callback only lists the files the area names and changes no count. The giving
            // back happens in Deleting, through the second callback.
            QStringList files;
            if (Vl::VList* list = Playlist(area))
                for (const Vl::VList::Item* item : *list->items()) {
                    const QString file = UsedFile(area, item);
                    if (!file.isEmpty())
                        files << Vl::VAppConfig::OutputDir() + file;
                }
            return files;
        },
        [this](const QList<Vl::VNode*>& areas) { return Deleting(areas); });
}

// Suppose two doomed areas share a file counted twice. The first gives back one use and frees
// nothing; the second holds the last one, finds no holder outside the doomed set, and the file is
// returned once.
QStringList Videozone::Deleting(const QList<Vl::VNode*>& areas) {
    // All of them go: none keeps another's file in use.
    QSet<const Vl::VNode*> doomed;
    // The set must be complete before the first item is given back, or an area later in the list
    // would still seem to need the file.
    for (const Vl::VNode* area : areas)
        doomed.insert(area);
    const Leaving leaving = [&doomed](const Vl::VNode* area, const Vl::VList::Item*) {
        return doomed.contains(area);
    };
    QSettings counts(ConfigPath(), QSettings::IniFormat);
    QStringList freed;
    for (Vl::VNode* area : areas) {
        // The conversion is stopped before the area's uses are given back, so it is no longer
        // working on a file that is about to be freed.
        if (transcoder_->IsRunning() && transcoder_->ActiveArea() == area)
            transcoder_->Stop();
        if (Vl::VList* list = Playlist(area))
            for (Vl::VList::Item* item : *list->items()) {
                const QString file = GiveBackUse(&counts, area, item, leaving);
                if (!file.isEmpty())
                    freed << Vl::VAppConfig::OutputDir() + file;
            }
        if (Vl::VNode* program = area->GetRelationNode(Vl::EN_Program))
            program->SetAttribute(QStringLiteral("NotAddMusic"), 0, false);
    }
    return freed;
}

// The panel goes first because it was built with the transcoder. The transcoder is then stopped
// before it is deleted, so no conversion is left running behind it.
void Videozone::Shutdown() {
    delete panel_.data();
    if (transcoder_)
        transcoder_->Stop();
    delete transcoder_.data();
}

VTranscoder* Videozone::transcoder() const { return transcoder_.data(); }

// The panel is made on first demand, and Start runs before it so that there is a transcoder to
// hand over.
VControlvideoWidget* Videozone::Panel() {
    Start(nullptr);
    if (!panel_)
        panel_ = new VControlvideoWidget(transcoder_);
    return panel_;
}

bool Videozone::PlaysSound(Vl::VNode* node) { return IsVideoArea(node); }

// A conversion for another area goes on undisturbed.
void Videozone::StopWork(Vl::VNode* node) {
    if (transcoder_ && transcoder_->IsRunning() && transcoder_->ActiveArea() == node)
        transcoder_->Stop();
}

// Areas that are done, and nodes that are not video areas, get a default answer with nothing to
// wait for. Otherwise the state is working while a conversion or a digest is under way, and idle
// when neither is.
Vl::VSendReadiness Videozone::ReadyToSend(Vl::VNode* node) {
    Vl::VSendReadiness readiness;
    // An area the transcoder has not looked at yet counts as waiting: the
    // send notice makes it look.
    if (!IsVideoArea(node) || node->GetShadowAttribute(QStringLiteral("already")) == QLatin1String("1"))
        return readiness;
    const bool working = node->GetAttributeToInt(QStringLiteral("transcoding")) == 1 ||
                         transcoder_->digests()->IsRunning(node);
    readiness.state = working ? Vl::VSendReadiness::kWorking : Vl::VSendReadiness::kIdle;
    const QString name = node->GetAttribute(QStringLiteral("name"));
    readiness.waiting_for = Tr("VControlvideoWidget", "the video conversion of %1").arg(name);
    // Stuck: the user is told what to do about it.
    const QString why = working ? QString() : transcoder_->WhyNotReady(node);
    // Both texts go in through one arg call: a "%2" inside the area's name is then left alone
    // instead of being replaced by the reason.
    if (!why.isEmpty())
        readiness.waiting_for = Tr("VControlvideoWidget", "the video conversion of %1 (%2)").arg(name, why);
    return readiness;
}

QStringList Videozone::NumberFaults(const Vl::VNode* node) {
    // The playlist reads a volume as a decimal number cut toward zero.
    static const Vl::Area::NumberRules rules{{},
                                             "tempList",
                                             QT_TRANSLATE_NOOP("Vl::Area", "video"),
                                             {{"volume", 0, 100, Vl::Area::Reading::kCutToWhole}}};
    return Vl::Area::NumberFaults(node, rules);
}

Vl::VCardShowing Videozone::CardShowing(Vl::VNode* node) {
    Q_UNUSED(node);
    return {false, {Tr("Videozone", "video areas are not played")}};
}

QWidget* Videozone::ShowWidget(Vl::VNode* node) { return node ? new VShowvideoWidget(node) : nullptr; }

QString Videozone::name() { return Tr("Videozone", "Video"); }

QIcon Videozone::icon() { return QIcon(QStringLiteral(":/images/video.png")); }

// All areas share this one widget, and loading a node binds it to that area. A pointer returned
// earlier therefore shows the new area too.
QWidget* Videozone::ControlWidget(Vl::VNode* node) {
    Panel()->LoadNode(node);
    return panel_;
}

// The rescaling lives in the panel, so the panel is created here even if no area has been shown
// yet.
void Videozone::ResizeNodeContent(QSize oldScreen, QSize newScreen, Vl::VNode* node) {
    Panel()->RescaleVideoAreas(oldScreen.width(), oldScreen.height(), newScreen.width(), newScreen.height(),
                               node);
}

// Sets the starting values of a 32 by 32 area at the origin. Other code reads these attributes by
// name, so a key that is renamed here must change there as well.
Vl::VNode* Videozone::Create() {
    auto* node = new Vl::VNode(Vl::EN_Area, Vl::Area::kVideo);
    const auto number = [node](const char* key, int value, bool force = false) {
        node->SetAttribute(QLatin1String(key), value, force);
    };
    node->SetShadowAttribute(QStringLiteral("first"), QStringLiteral("true"));
    node->SetAttribute(QStringLiteral("name"), Tr("VNodeVideo", "Video"), false);
    number("x", 0);
    number("y", 0);
    number("width", 32);
    number("height", 32);
    number("Locking", 0);
    number("Locking/false", 1);
    number("groupVideolist/false", 0);
    number("width/false", 1);
    number("height/false", 1);
    number("button/false", 1);
    number("videoplaylistrowcunt", 0);
    number("moveup/false", 0);
    number("movedown/false", 0);
    node->SetAttribute(QStringLiteral("Lockingstr"), QStringLiteral("Set Size"), false);
    // The empty playlist is attached right away, so files can be added to a new area without a
    // further step.
    node->SetList(QStringLiteral("tempList"), new Vl::VList(QStringLiteral("tempList")));
    // Until this becomes "1", ReadyToSend treats the area as waiting, even though its playlist is
    // still empty.
    node->SetShadowAttribute(QStringLiteral("already"), QStringLiteral("0"));
    number("SYMBOL_music", 0);
    number("erroEnd", 1);
    number("oldwidth", 0);
    number("oldheight", 0);
    number("oldx", -1, true);
    number("oldy", -1, true);
    number("sizesymbel", 1);
    number("KeepProportions", 0);
    number("keepProportions/true", 1);
    number("tableWidget_transcode", 0);
    number("verticalLayout", 0);
    // With 0 here, the first attempt to add files shows the warning about the locked size.
    number("waringSymbol", 0);
    number("transcoding", 0);
    return node;
}

// Changes the items in place: marks are removed and file names rewritten for the card. Run on the
// project being edited, it would drop the record of which uses its items hold. The first failed
// copy ends the loop, with earlier items already rewritten and their entries already in files.
Vl::VGenerated Videozone::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) {
    Vl::VList* list = Playlist(node);
    if (!list || !files)
        return {};
    const int x = node->GetAttributeToInt(QStringLiteral("x"));
    const int y = node->GetAttributeToInt(QStringLiteral("y"));
    const int width = node->GetAttributeToInt(QStringLiteral("width"));
    const int height = node->GetAttributeToInt(QStringLiteral("height"));
    const QString suffix = OutputSuffix(node);
    // absolutePath() gives the folder without a closing separator, the same form as the source's
    // folder below, so the two texts can be compared.
    const QString output_dir = QDir(Vl::VAppConfig::OutputDir()).absolutePath();
    Vl::VNode* screen = node->GetRelationNode(Vl::EN_Screen);
    const int export_usb = screen ? screen->GetAttributeToInt(QStringLiteral("ExportUsb")) : 0;
    for (int i = 0; i < list->items()->size(); ++i) {
        Vl::VList::Item* item = list->items()->at(i);
        // The editor's own bookkeeping; the card has no use for it.
        item->remove(QLatin1String(kCountedFile));
        const QString digest = Item(item, "md5Value");
        // Without a digest the item names no file: the card gets nothing
        // for it rather than a path built from project text.
        if (!IsDigest(digest)) {
            item->insert(QStringLiteral("AbsoluteathName"), QString());
            continue;
        }
        const QString file_name = Item(item, "FileName");
        // An item without its own resolution takes the area's size, written as "64_32" for 64 by
        // 32.
        QString resolution = Item(item, "resolution");
        if (resolution.isEmpty())
            resolution = QString::number(width) + QLatin1Char('_') + QString::number(height);
        const QFileInfo source(file_name);
        // A source that already lies in the output folder is used under its own base name; any
        // other is represented by its converted file, named from digest, suffix and size.
        const QString output = source.absolutePath() == output_dir
                                   ? Vl::VAppConfig::OutputDir() + source.baseName() + QStringLiteral(".mp4")
                                   : Vl::VAppConfig::OutputDir() + OutputName(digest, suffix, width, height);
        Vl::VGenerated made;
        AddIn(node, digest, export_usb, file_name, output, ItemInt(item, "w"), ItemInt(item, "h"), x, y,
              files, list, i, dir, width, height, suffix, resolution, &made.error);
        if (!made.ok())
            return made;
    }
    return {};
}

// Returns true when a new entry was added and false when the item shares an existing one. A failed
// copy does not show in this result, only in error, which is why Generator looks there.
bool Videozone::AddIn(Vl::VNode* node, QString digest, int export_usb, QString file_name, QString output,
                      int w, int h, int x, int y, QList<QHash<QString, QString>*>* files, Vl::VList* list,
                      int index, QString dir, int width, int height, QString suffix, QString resolution,
                      QString* error) {
    Q_UNUSED(file_name);
    Vl::VList::Item* item = list->items()->at(index);
    const QString size_part =
        QString::number(width) + QLatin1Char('_') + QString::number(height) + QStringLiteral(".mp4");
    const QString exported = QFileInfo(output).baseName() + QStringLiteral(".mp4");
    bool added = true;
    // An entry is shared when it leads to the same output file and has the same w and h. The item
    // then takes the card name built from that entry's digest, so one video listed twice is sent
    // once.
    for (const QHash<QString, QString>* entry : *files) {
        const QString listed = Vl::VAppConfig::OutputDir() +
                               QFileInfo(entry->value(QStringLiteral("FileName"))).baseName() +
                               QStringLiteral(".mp4");
        if (listed != output || entry->value(QStringLiteral("w")).toInt() != w ||
            entry->value(QStringLiteral("h")).toInt() != h)
            continue;
        item->insert(QStringLiteral("AbsoluteathName"),
                     entry->value(QStringLiteral("md5Value")) + suffix + size_part);
        added = false;
        break;
    }
    if (added) {
        const QString card_name = digest + suffix + size_part;
        // The entry is handed over to files and is not deleted here.
        auto* entry = new QHash<QString, QString>;
        entry->insert(QStringLiteral("FileName"), output);
        entry->insert(QStringLiteral("md5Value"), digest);
        entry->insert(QStringLiteral("w"), QString::number(w));
        entry->insert(QStringLiteral("h"), QString::number(h));
        // The converted video stays in the output folder; the send carries
        // it from there, and a card that holds it already is not sent it.
        entry->insert(QLatin1String(Vl::kSendFilePath), Vl::VAppConfig::OutputDir() + card_name);
        entry->insert(QLatin1String(Vl::kSendFileName), card_name);
        files->append(entry);
        item->insert(QStringLiteral("AbsoluteathName"), card_name);
    }
    if (export_usb == 1) {
        // A file of that name already there holds the same video (the name
        // is made of digest, suffix and size): it is kept.
        const QString target = dir + exported;
        // The exported item names its video without a folder, and does so even when the copy below
        // fails.
        item->insert(QStringLiteral("FileName"), QFileInfo(target).fileName());
        QString why;
        if (!QFileInfo::exists(target) && !Vl::CopyWhole(output, target, &why) && error)
            *error = why;
    }

    const float ratio = SourceRatio(Item(item, "SouWidth"), Item(item, "SouHeight"), width, height);
    const bool keep = node->GetAttributeToInt(QStringLiteral("KeepProportions")) == 1;
    // The placement is worked out for each item, also when its file entry is shared, because it is
    // stored on the item and not on the entry.
    const Placement p = ComputePlacement(h, x, y, width, height, keep, ratio, resolution);
    list->SetItemAttribute(index, QStringLiteral("tdisp_x"), p.tdisp_x);
    list->SetItemAttribute(index, QStringLiteral("tdisp_y"), p.tdisp_y);
    list->SetItemAttribute(index, QStringLiteral("disp_x"), p.disp_x);
    list->SetItemAttribute(index, QStringLiteral("disp_y"), p.disp_y);
    return added;
}

Vl::VFilesMoved Videozone::Copy(Vl::VNode* node) {
    Vl::VList* list = Playlist(node);
    if (!list)
        return {};
    // The copy's items are new uses of their files, whatever the original
    // holds.
    QSettings counts(ConfigPath(), QSettings::IniFormat);
    for (Vl::VList::Item* item : *list->items()) {
        // The copied item still carries the original's mark. If it stayed, HoldUse would find the
        // file already held and count nothing, and deleting one area could free a file the other
        // still needs.
        item->remove(QLatin1String(kCountedFile));
        HoldUse(&counts, node, item);
    }
    return {};
}

// Copies the source videos, not the converted ones. A missing source is listed and skipped, its
// item keeping the old name, while a failed copy ends the export. Items handled before that
// already carry their new names.
Vl::VFilesMoved Videozone::Export(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    Vl::VList* list = Playlist(node);
    if (!list)
        return moved;
    for (Vl::VList::Item* item : *list->items()) {
        const QString source = Item(item, "FileName");
        if (!moved.error.isEmpty())
            break;
        if (!QFileInfo(source).isFile()) {
            moved.missing << source;
            continue;
        }
        const QString digest = Item(item, "md5Value");
        // Placeholder digests would give every such item one name, and the
        // second would point at the first one's video. A digest's name
        // already there holds the same video.
        const QString target = IsDigest(digest)
                                   ? dir + digest + QLatin1Char('.') + QFileInfo(source).suffix()
                                   : Vl::VAppConfig::GetUniqueName(dir, QFileInfo(source).fileName(), 0);
        if (!QFileInfo::exists(target) && !Vl::CopyWhole(source, target, &moved.error))
            break;
        // Only the bare file name is stored, so the exported folder can be moved; Import joins it
        // with the folder again.
        item->insert(QStringLiteral("FileName"), QFileInfo(target).fileName());
    }
    return moved;
}

// The counterpart of Export: each name is resolved against dir, and problems are gathered in
// moved. No uses are counted here.
Vl::VFilesMoved Videozone::Import(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    Vl::VList* list = Playlist(node);
    if (!list)
        return moved;
    for (Vl::VList::Item* item : *list->items())
        item->insert(QStringLiteral("FileName"), Vl::ImportedName(dir, Item(item, "FileName"), &moved));
    return moved;
}

}  // namespace Videozone
}  // namespace Vl
