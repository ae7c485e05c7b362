/*
 * Provides picture areas to the program: creates their nodes, hands out the one properties panel,
 * and writes their pictures into a folder for sending. On the send notice ScaleForCard scales a
 * screen's pictures beside the window and keeps the PNG bytes in card_pictures_; Generator then
 * takes them from there through AddIn, or scales on the spot what is absent. GIFs are copied
 * unchanged by AddGif. Generator, Import and Export all replace the file names inside the node
 * they are given.
 */
#include "vnodephoto.h"

#include <QBuffer>
#include <algorithm>
#include <QDateTime>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMessageBox>
#include <QtConcurrent>

#include "areadeleting.h"
#include "areageometry.h"
#include "areakind.h"
#include "areanumbers.h"
#include "picturecheck.h"
#include "vappconfig.h"
#include "vcorefunctions.h"
#include "scaledpictures.h"
#include "vbackgroundjob.h"
#include "vcontrolwidget.h"
#include "vdialogs.h"
#include "vlist.h"
#include "vnode.h"
#include "vnotify.h"
#include "vshowwidget.h"
#include "vtranslation.h"
#include "vl/file/vwholefile.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodePhoto {

namespace {

// The same key as in vcontrolwidget.cpp, whose panel edits the list that is sent from here.
const QString kList = QStringLiteral("EffectsList");
const QString kFileName = QStringLiteral("FileName");

// Decides the way a picture is sent: a GIF is copied as a file, anything else is scaled and stored
// as PNG.
bool IsGif(const QString& path) { return path.endsWith(QLatin1String(".gif"), Qt::CaseInsensitive); }

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("VNodePhoto", text); }

// Tells the user which pictures stay behind, through the dialog handler
// (a send without a window prints it); the send goes on once it is read.
void ReportFailed(Vl::VNode* node, const QStringList& failed) {
    Vl::VDialogs::Message(
        nullptr, QMessageBox::Warning, Tr("Warning"),
        Tr("The picture area \"%1\" is sent without these pictures, which could not be read:")
                .arg(node->GetAttribute(QStringLiteral("name"))) +
            QLatin1Char('\n') + failed.join(QLatin1Char('\n')));
}

// Pictures up to this size are read whole (128 MB of pixels), as they
// always were; larger ones are first read at four times the area, which
// bounds the memory a poster-sized picture takes.
constexpr qint64 kWholePixels = 32 * 1024 * 1024;
// Applies to width and height alike: for an area of 200 by 100 a very large picture is read at 800
// by 400 at most, which leaves the smooth scaling enough pixels to work from.
constexpr int kOversample = 4;

// The picture the card gets, scaled smoothly to the area, as PNG bytes.
// Empty when it cannot be read or written.
QByteArray CardPicture(const QString& path, int width, int height) {
    // An area without width or height has no picture; the empty result is treated by AddIn as a
    // picture that failed.
    if (width <= 0 || height <= 0)
        return QByteArray();
    VRegularPicture source(path);
    QImageReader& reader = source.reader();
    const QSize whole = reader.size();
    // The cast comes first because the product can exceed an int: 50000 by 50000 is 2.5 billion. A
    // size the reader cannot tell is -1 by -1, whose product of 1 leads to a plain full read.
    // boundedTo cuts width and height separately, which does no harm because the scaling below
    // ignores the proportions too.
    if (qint64(whole.width()) * whole.height() > kWholePixels)
        reader.setScaledSize(whole.boundedTo(QSize(width, height) * kOversample));
    QImage picture = reader.read();
    if (picture.isNull())
        return QByteArray();
    picture = picture.scaled(width, height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    QByteArray png;
    QBuffer buffer(&png);
    if (!buffer.open(QIODevice::WriteOnly) || !picture.save(&buffer, "PNG"))
        return QByteArray();
    return png;
}

// One card picture per file (as it is now) and area size.
QString CardKey(const QString& path, int width, int height) {
    // The time of change and the length are part of the key, so a file edited under the same name
    // gets a new key and is scaled afresh instead of being sent in its old state.
    const QFileInfo info(path);
    return QStringLiteral("%1\n%2\n%3\n%4x%5")
        .arg(path)
        .arg(info.lastModified().toMSecsSinceEpoch())
        .arg(info.size())
        .arg(width)
        .arg(height);
}

}  // namespace

VNodePhoto::VNodePhoto() {
    connect(Vl::VNotify::instance(), &Vl::VNotify::SendScreen, this, &VNodePhoto::ScaleForCard);
    // What was scaled for deleted areas is never sent again.
    // The pictures are the user's own files: a deleted area frees none.
    Vl::Area::OnDeleting(
        this, Vl::Area::kPicture, Vl::Area::Files::kWork, [](Vl::VNode*) { return QStringList(); },
        [this](const QList<Vl::VNode*>& areas) {
            // GIFs have no entry, and remove does nothing for them. Another area with the same
            // picture and size loses the shared entry as well; that costs time but no picture,
            // since AddIn scales whatever it does not find.
            for (Vl::VNode* area : areas) {
                const int width = area->GetAttributeToInt(QStringLiteral("Width"));
                const int height = area->GetAttributeToInt(QStringLiteral("Height"));
                for (const QHash<QString, QString>* item : *EffectsList(area)->items())
                    card_pictures_.remove(CardKey(item->value(kFileName), width, height));
            }
            return QStringList();
        });
}
VNodePhoto::~VNodePhoto() = default;

Vl::VLevel VNodePhoto::level() { return Vl::VLevel(3); }

int VNodePhoto::type() { return Vl::Area::kPicture; }

QWidget* VNodePhoto::ShowWidget(Vl::VNode* node) { return new VShowWidget(node); }

QString VNodePhoto::name() { return Tr("Image"); }

QIcon VNodePhoto::icon() { return QIcon(QStringLiteral(":/vnodephoto/images/icon.png")); }

// A new area is 32 by 32 at the top left corner, fully opaque, with an empty picture list. The
// name is stored as text in the language of the moment and does not follow a later change of
// language.
Vl::VNode* VNodePhoto::Create() {
    auto* node = new Vl::VNode(Vl::EN_Area, Vl::Area::kPicture);
    node->SetAttribute(QStringLiteral("X"), 0, false);
    node->SetAttribute(QStringLiteral("Y"), 0, false);
    node->SetAttribute(QStringLiteral("Width"), 32, false);
    node->SetAttribute(QStringLiteral("Height"), 32, false);
    node->SetAttribute(QStringLiteral("name"), name(), false);
    node->SetAttribute(QStringLiteral("Alpha"), 100, false);
    node->SetList(kList, new Vl::VList(kList));
    return node;
}

// The panel is made at the first call and bound anew at each one, so a pointer returned for an
// earlier node now edits this node. LoadNode ignores a null node, which leaves the panel as it
// was.
QWidget* VNodePhoto::ControlWidget(Vl::VNode* node) {
    // One panel serves every picture node.
    if (!panel_)
        panel_ = new VControlWidget();
    panel_->LoadNode(node);
    return panel_;
}

// The panel goes first, because its code gives work to the picture thread that is ended next.
void VNodePhoto::Shutdown() {
    delete panel_.data();
    EndPictureThread();
}

Vl::VList* VNodePhoto::EffectsList(Vl::VNode* node) {
    if (!node->HaveList(kList))
        node->SetList(kList, new Vl::VList(kList));
    return node->GetList(kList);
}

// The rules are built at the first call and shared by all later ones, as they do not depend on the
// node.
QStringList VNodePhoto::NumberFaults(const Vl::VNode* node) {
    // Each picture has effects of its own; the panel reads its hold as a
    // decimal number cut toward zero, and offers no continuous effect.
    static const Vl::Area::NumberRules rules{
        {{"Alpha", 0, 100}},
        "EffectsList",
        QT_TRANSLATE_NOOP("Vl::Area", "picture"),
        Vl::Area::PageEffectRules(40, 0, 999999999, Vl::Area::Reading::kCutToWhole)};
    return Vl::Area::NumberFaults(node, rules);
}

// Asks for the list with GetList and not EffectsList, so a node without a list is not given one
// just by being looked at. Each picture with a problem adds a line of its own.
Vl::VCardShowing VNodePhoto::CardShowing(Vl::VNode* node) {
    Vl::VCardShowing showing{true, {}};
    if (const Vl::VList* list = node->GetList(kList))
        for (const QHash<QString, QString>* item : *list->items()) {
            const QString problem = PictureProblem(item->value(kFileName));
            if (!problem.isEmpty())
                showing.problems << problem;
        }
    return showing;
}

// Writes the area's pictures into dir and puts the written names into the node's items in place of
// the source paths. files records what has been written: a caller that passes the same list for
// several areas has equal pictures written once.
Vl::VGenerated VNodePhoto::Generator(Vl::VNode* node, QString dir, QList<QHash<QString, QString>*>* files) {
    if (!node)
        return {};
    QList<QHash<QString, QString>*> own_files;
    // Without a list from the caller a local one serves this area alone. qDeleteAll below frees
    // just the entries of the local list; those in a caller's list remain for the caller to free.
    if (!files)
        files = &own_files;
    Vl::VList* list = EffectsList(node);
    const int width = node->GetAttributeToInt(QStringLiteral("Width"));
    const int height = node->GetAttributeToInt(QStringLiteral("Height"));
    QStringList failed;
    Vl::VGenerated made;
    // An error in writing ends the loop, as made.ok() turns false. A picture that cannot be read
    // goes into failed instead, and the rest are still sent.
    for (int i = 0; made.ok() && i < list->items()->size(); ++i) {
        QHash<QString, QString>* item = list->items()->at(i);
        const QString path = item->value(kFileName);
        if (!QFileInfo(path).isFile())
            continue;
        if (IsGif(path))
            AddGif(path, dir, files, item, &failed, &made.error);
        else
            AddIn(path, width, height, files, list, i, dir, &failed, &made.error);
    }
    qDeleteAll(own_files);
    if (made.ok() && !failed.isEmpty())
        ReportFailed(node, failed);
    return made;
}

// Returns true when a new file was written. False covers reuse, an unreadable picture and a failed
// write, so the caller goes by failed and error to tell them apart.
bool VNodePhoto::AddIn(QString source, int width, int height, QList<QHash<QString, QString>*>* files,
                       Vl::VList* list, int item, QString dir, QStringList* failed, QString* error) {
    // A picture is reused when path, width and height all agree; the same file in an area of
    // another size needs its own PNG. DstFileName marks the entries made here, as those of AddGif
    // have no such key.
    for (const QHash<QString, QString>* entry : *files) {
        if (entry->value(kFileName) == source && entry->value(QStringLiteral("Width")).toInt() == width &&
            entry->value(QStringLiteral("Height")).toInt() == height &&
            entry->contains(QStringLiteral("DstFileName"))) {
            list->SetItemAttribute(item, kFileName, entry->value(QStringLiteral("DstFileName")));
            return false;
        }
    }
    // Read and scale first: a picture that fails takes no name, so the
    // next picture cannot end up under a name given out for this one. The
    // send notice has mostly scaled it already, beside the window.
    const QString key = CardKey(source, width, height);
    // An entry may hold empty bytes, from a picture that ScaleForCard could not read. It is found
    // here all the same, so the failure is reported without a second attempt.
    const QByteArray png =
        card_pictures_.contains(key) ? card_pictures_.value(key) : CardPicture(source, width, height);
    dir += QLatin1Char('/');
    QString name;
    // Takes the first free number: with Photo0.png and Photo1.png in the folder the name is
    // Photo2.png. This relies on each picture being saved before the next one looks for a name.
    for (int i = 0;; ++i) {
        name = QStringLiteral("Photo%1.png").arg(i);
        if (!QFileInfo::exists(dir + name))
            break;
    }
    if (png.isEmpty()) {
        qWarning("[vnodephoto.cpp] %s cannot be read", qUtf8Printable(source));
        failed->append(source);
        return false;
    }
    QString reason;
    // Unlike an unreadable picture, a failed write sets error, which stops Generator and
    // suppresses the message about failed pictures.
    if (!Vl::VWholeFile::Save(dir + name, png, &reason)) {
        *error = QStringLiteral("%1: %2").arg(QDir::cleanPath(dir + name), reason);
        return false;
    }
    auto* entry = new QHash<QString, QString>;
    entry->insert(kFileName, source);
    entry->insert(QStringLiteral("Width"), QString::number(width));
    entry->insert(QStringLiteral("Height"), QString::number(height));
    entry->insert(QStringLiteral("DstFileName"), name);
    files->append(entry);
    list->SetItemAttribute(item, kFileName, name);
    return true;
}

// The file is copied as it is, so the size of the area plays no part, and one copy serves areas of
// different sizes. In these entries SrcFileName is the source and FileName the written name,
// whereas AddIn keeps the source under FileName.
bool VNodePhoto::AddGif(QString source, QString dir, QList<QHash<QString, QString>*>* files,
                        QHash<QString, QString>* item, QStringList* failed, QString* error) {
    for (const QHash<QString, QString>* entry : *files) {
        if (entry->value(QStringLiteral("SrcFileName")) == source) {
            item->insert(kFileName, QFileInfo(entry->value(kFileName)).fileName());
            return false;
        }
    }
    // An unreadable source is a fault of this one picture and goes into failed; the send
    // continues.
    if (!QFileInfo(source).isReadable()) {
        failed->append(source);
        return false;
    }
    const QString target = Vl::VAppConfig::GetUniqueName(dir, QStringLiteral("Photo.gif"), 0);
    if (!Vl::CopyWhole(source, target, error))
        return false;
    const QString name = QFileInfo(target).fileName();
    item->insert(kFileName, name);
    auto* entry = new QHash<QString, QString>;
    entry->insert(QStringLiteral("SrcFileName"), source);
    entry->insert(kFileName, name);
    files->append(entry);
    return true;
}

// Sorts the screen's pictures into those already scaled for an earlier send and those still to do.
// A picture used twice at the same size makes one task, since both uses have the same key.
void VNodePhoto::ScaleForCard(Vl::VNode* screen) {
    const QList<Vl::VNode*> areas = Vl::Area::AreasOfKind(screen, Vl::Area::kPicture);
    struct Task {
        QString key, path;
        int width, height;
    };
    QList<Task> tasks;
    QHash<QString, QByteArray> kept;
    for (Vl::VNode* area : areas) {
        const int width = area->GetAttributeToInt(QStringLiteral("Width"));
        const int height = area->GetAttributeToInt(QStringLiteral("Height"));
        for (const QHash<QString, QString>* item : *EffectsList(area)->items()) {
            const QString path = item->value(kFileName);
            // GIFs are copied unscaled, and a missing file has nothing to scale.
            if (IsGif(path) || !QFileInfo(path).isFile())
                continue;
            const QString key = CardKey(path, width, height);
            if (card_pictures_.contains(key))
                kept.insert(key, card_pictures_.value(key));
            else if (std::none_of(tasks.cbegin(), tasks.cend(),
                                  [&key](const Task& t) { return t.key == key; }))
                tasks.append({key, path, width, height});
        }
    }
    // Only the pictures of the screen sent last are kept.
    card_pictures_ = kept;
    // When all pictures were kept from before, no job is started.
    if (tasks.isEmpty())
        return;
    QHash<QString, QByteArray> made;
    // A Cancel here cancels the send (the notice's group of conversions).
    Vl::VBackgroundJob::Run(nullptr, Tr("Preparing pictures for the card..."),
                            [&tasks, &made](const Vl::VBackgroundJob::CancelFlag& cancel) {
                                for (const Task& task : tasks) {
                                    // The flag is tested between pictures, so the one in work is
                                    // finished before a cancel takes effect.
                                    if (cancel)
                                        return;
                                    made.insert(task.key, QtConcurrent::run(PictureThread(), [task] {
                                                              return CardPicture(task.path, task.width,
                                                                                 task.height);
                                                          }).result());
                                }
                            });
    // After a cancel this holds the pictures finished so far, which a later send of the same
    // screen can use.
    card_pictures_.insert(made);
}

void VNodePhoto::ResizeNodeContent(QSize old_size, QSize new_size, Vl::VNode* node) {
    Vl::Area::RescaleAreas(old_size, new_size, node, Vl::Area::kPicture);
}

// Changes the node in place: each item's path is replaced by the name that ImportedName returns
// for it, while moved gathers the outcome over all the pictures. A null node gives an empty
// result.
Vl::VFilesMoved VNodePhoto::Import(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    if (!node)
        return moved;
    for (QHash<QString, QString>* item : *EffectsList(node)->items())
        item->insert(kFileName, Vl::ImportedName(dir, item->value(kFileName), &moved));
    return moved;
}

Vl::VFilesMoved VNodePhoto::Export(Vl::VNode* node, QString dir) {
    Vl::VFilesMoved moved;
    if (!node)
        return moved;
    // The reverse of Import: after this the items hold the names returned by ExportFile, no longer
    // the paths the user chose.
    for (QHash<QString, QString>* item : *EffectsList(node)->items())
        item->insert(kFileName, Vl::ExportFile(item->value(kFileName), dir, &moved));
    return moved;
}

}  // namespace VNodePhoto
}  // namespace Vl
