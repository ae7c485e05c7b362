/*
 * Turns the source sheet of an area into page image files and keeps the node's list of them in
 * step. Convert has a worker render the sheet, measures and cuts the picture on return, then
 * writes and lists the pages and inverts them if asked. The other methods check that list, rename
 * its entries or give up its files. Old pages are not deleted but reported through
 * Area::LeaveUnused; only a page whose writing failed is removed directly. Write failures and the
 * two counters are shared by the whole process, not kept per pipeline.
 */
#include "sheetpipeline.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImageReader>
#include <QPointer>
#include <QUuid>

#include "areadeleting.h"
#include "glyphwriter.h"
#include "sheetrenderer.h"
#include "vbackgroundjob.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vofficeconverter.h"
#include "vtranslation.h"
#include "vregularpicture.h"

namespace Vl {
namespace VSheetzone {

namespace {

const QString kFileList = QStringLiteral("FileList");
const QString kFileName = QStringLiteral("FileName");
// Left untranslated because it is the lookup key that Warn and the because lambda hand to the
// translator.
constexpr char kConversionFailed[] =
    "File conversion failed! Please check file width or document is too large!";
// Raised in Convert after the background job has returned, not by the worker's own code.
int g_cancels = 0;
int g_failures = 0;

// Why the last write of each page failed, for the send.
Vl::Area::GlyphWriter& Written() {
    // One writer for saving and asking: PageFailure can only tell of writes that went through this
    // same object.
    static Vl::Area::GlyphWriter written;
    return written;
}

// A page that cannot be written anew leaves no older page under its name:
// that one shows the area as it was set before (another alignment, the
// colours not inverted), and the send would carry it as this area's.
bool SavePage(const QString& path, const QImage& page) {
    QString reason;
    if (Written().Save(path, page, nullptr, &reason))
        return true;
    qWarning().noquote() << "Sheetzone: cannot write page" << path << reason;
    QFile::remove(path);
    return false;
}

}  // namespace

QString SheetPipeline::PageFailure(const QString& path) { return Written().Failure(path); }

SheetPipeline::SheetPipeline(SheetRenderer* renderer, Messages messages)
    : renderer_(renderer), messages_(messages) {}

// Both kinds of slash are refused on every platform, so "page.png" passes while "../page.png" and
// "a\b.png" do not.
bool SheetPipeline::IsPlainName(const QString& name) {
    return !name.isEmpty() && name != QLatin1String(".") && name != QLatin1String("..") &&
           !name.contains(QLatin1Char('/')) && !name.contains(QLatin1Char('\\'));
}

// A null node or a missing list gives no names. Since bad names are left out, an index into the
// result need not match the index of the list item.
QStringList SheetPipeline::PageNames(VNode* node) {
    QStringList names;
    VList* list = node ? node->GetList(kFileList) : nullptr;
    if (!list)
        return names;
    for (const auto* item : *list->items()) {
        const QString name = item->value(kFileName);
        if (IsPlainName(name))
            names.append(name);
        else
            qInfo().noquote() << "Sheetzone: page name skipped, not a plain file name:" << name;
    }
    return names;
}

bool SheetPipeline::PagesPresent(VNode* node, const QString& image_dir) {
    VList* list = node->GetList(kFileList);
    // A missing list means there is still work to do, unlike an empty one, which ends in true
    // below.
    if (!list)
        return false;
    const QDir dir(image_dir);
    for (const QString& name : PageNames(node)) {
        // A file that exists is not enough: when its last write failed, the page counts as absent
        // and gets made again.
        if (!QFileInfo::exists(dir.filePath(name)) || !PageFailure(dir.filePath(name)).isEmpty())
            return false;
    }
    return true;
}

bool SheetPipeline::PagesFit(VNode* node, QSize area, const QString& image_dir) {
    const bool continuous = node->GetAttributeToInt(QStringLiteral("ContinuousUpward")) != 0;
    const QDir dir(image_dir);
    for (const QString& name : PageNames(node)) {
        const QSize page = VRegularPicture::Size(dir.filePath(name));
        // The node's present mode decides. A strip is higher than the area by the height of its
        // picture, so strips left from continuous mode fail once the node is switched to paged.
        if (page.width() != area.width() || (!continuous && page.height() != area.height()))
            return false;
    }
    return true;
}

// Names are checked here too, since DropUnlisted passes on whatever list its caller kept.
QStringList SheetPipeline::PageFiles(const QStringList& names, const QString& image_dir) {
    const QDir dir(image_dir);
    QStringList files;
    for (const QString& name : names)
        if (IsPlainName(name))
            files << dir.filePath(name);
    return files;
}

void SheetPipeline::RemovePages(VNode* node, const QString& image_dir, bool keep_list) {
    // A saved project may still name them: the host decides when they go.
    const QStringList files = PageFiles(PageNames(node), image_dir);
    // The old paths are collected above, before either branch replaces or drops the names they are
    // built from.
    if (keep_list) {
        FreshNames(node, image_dir);
    } else if (VList* list = node->GetList(kFileList)) {
        // The list holds plain pointers, so the items are deleted first and the pointers cleared
        // right after.
        qDeleteAll(*list->items());
        list->items()->clear();
    }
    Area::LeaveUnused(node, files, Area::Files::kMadeAgain);
}

void SheetPipeline::FreshNames(VNode* node, const QString& image_dir) {
    VList* list = node ? node->GetList(kFileList) : nullptr;
    if (!list)
        return;
    const QDir dir(image_dir);
    // One identifier serves the whole call; the number after it tells the items apart.
    const QString batch = QUuid::createUuid().toString(QUuid::Id128);
    for (int i = 0; i < list->items()->size(); ++i) {
        QString name;
        // The empty name forces a first try. Stepping by the list size keeps items from ever
        // trying the same number: of three items, the second tries 1, 4, 7 and so on.
        for (int k = i; name.isEmpty() || QFileInfo::exists(dir.filePath(name)); k += list->items()->size())
            name = QStringLiteral("excelcopy-%1-%2.png").arg(batch).arg(k);
        list->SetItemAttribute(i, kFileName, name);
    }
}

// To be called once the node has its new list, with the names taken before. Old pages a and b
// against a new list of b and c give up only a.
void SheetPipeline::DropUnlisted(VNode* node, const QStringList& old, const QString& image_dir) {
    const QStringList listed = PageNames(node);
    QStringList unlisted;
    for (const QString& name : old)
        if (!listed.contains(name))
            unlisted << name;
    Area::LeaveUnused(node, PageFiles(unlisted, image_dir), Area::Files::kMadeAgain);
}

// Translates its text, whereas the QString overload shows what it is given; text already
// translated belongs in the other one.
void SheetPipeline::Warn(QWidget* parent, const char* text, bool* shown) {
    Warn(parent, VTranslation::instance()->translate("Sheetzone", text), shown);
}

void SheetPipeline::Warn(QWidget* parent, const QString& text, bool* shown) {
    // The caller's flag ties the warnings of one run together. Where two follow each other, kAll
    // shows both, kFirst the first and kNone neither.
    if (messages_ == Messages::kNone || (messages_ == Messages::kFirst && *shown))
        return;
    *shown = true;
    VDialogs::Message(VDialogs::DesktopWindow(parent), QMessageBox::Warning,
                      VTranslation::instance()->translate("Sheetzone", "Warning"), text);
}

int SheetPipeline::CancelCount() { return g_cancels; }

int SheetPipeline::FailCount() { return g_failures; }

// Up to the point where the old list items are deleted, each failure leaves the node and the
// stored results of the previous run as they were. The node must not be null.
bool SheetPipeline::Convert(VNode* node, QSize area, const QString& image_dir, QWidget* parent) {
    cancelled_ = false;
    const QString source = node->GetAttribute(QStringLiteral("SouceFilePath"));
    // A missing source returns quietly: no warning, and no failure counted.
    if (!QFileInfo(source).isFile())
        return false;

    SheetRenderer::Result rendered;
    // The worker gets this pointer and a copy of the path rather than the pipeline itself. Events
    // run meanwhile and may delete the node, hence the guarded pointer next to it.
    SheetRenderer* renderer = renderer_;
    const QPointer<VNode> alive(node);
    const auto outcome =
        VBackgroundJob::Run(parent,
                            VTranslation::instance()
                                ->translate("Sheetzone", "Converting %1...")
                                .arg(QFileInfo(source).fileName()),
                            [&rendered, renderer, source](const VBackgroundJob::CancelFlag& cancel) {
                                rendered = renderer->Render(source, cancel);
                            });
    // Either side may report the cancel, the job or the renderer. It is handled before the check
    // on the node, so it is counted even when the area is gone.
    if (outcome == VBackgroundJob::Outcome::kCancelled ||
        rendered.status == SheetRenderer::Status::Cancelled) {
        cancelled_ = true;
        ++g_cancels;
        return false;
    }
    // The area went while the sheet was converted.
    if (!alive)
        return false;
    bool shown = false;
    // Counted here once for all the failing cases of the switch below, which therefore do not
    // count again.
    if (rendered.status != SheetRenderer::Status::Rendered)
        ++g_failures;
    // The message, then why where the converter or the file tells.
    const auto because = [&rendered, &source](const char* text, const char* why) {
        VTranslation* tr = VTranslation::instance();
        QString message = tr->translate("Sheetzone", text);
        // The reasons take the program as %1 and the file as %2. Both go into one arg call, so a
        // file name that itself contains %1 is not replaced a second time.
        if (why)
            message +=
                QLatin1Char('\n') + tr->translate("Sheetzone", why)
                                        .arg(VOfficeConverter::Program(), QFileInfo(source).fileName());
        if (!rendered.said.isEmpty())
            message += QLatin1Char('\n') + tr->translate("Sheetzone", "It said: %1").arg(rendered.said);
        return message;
    };
    switch (rendered.status) {
    case SheetRenderer::Status::Rendered:
        break;
    case SheetRenderer::Status::ConverterMissing:
        // Shown without asking the flag, as nothing can have been shown yet. Setting it makes the
        // Warn below stay silent under kFirst, while kAll shows that one as well.
        if (messages_ != Messages::kNone) {
            shown = true;
            VDialogs::Message(
                VDialogs::DesktopWindow(parent), QMessageBox::Warning,
                VTranslation::instance()->translate("Sheetzone", "Warning"),
                VTranslation::instance()
                    ->translate("Sheetzone", "Please confirm that you have installed %1 (Debian package %2)!")
                    .arg(VOfficeConverter::Program(), VOfficeConverter::Package()));
        }
        Warn(parent, kConversionFailed, &shown);
        return false;
    case SheetRenderer::Status::ConverterEnded:
        // Nothing about the sheet: left alone, the same sheet converts.
        Warn(parent,
             VTranslation::instance()
                 ->translate("Sheetzone",
                             "File conversion failed! The converter %1 ended before it was done "
                             "(it was killed or crashed). Please try again.")
                 .arg(VOfficeConverter::Program()),
             &shown);
        return false;
    case SheetRenderer::Status::OpenFailed:
        Warn(parent, because("Error opening file!", "The converter %1 could not read %2."), &shown);
        Warn(parent, kConversionFailed, &shown);
        return false;
    case SheetRenderer::Status::NotASheet:
        Warn(parent, because(kConversionFailed, "The converter %1 did not read %2 as a spreadsheet."),
             &shown);
        return false;
    case SheetRenderer::Status::TimedOut:
        Warn(parent, because(kConversionFailed, "The converter %1 did not finish %2 in time."), &shown);
        return false;
    // Any other failure has no reason of its own to name; what the converter said is still added.
    default:
        Warn(parent, because(kConversionFailed, nullptr), &shown);
        return false;
    }

    const bool continuous = node->GetAttributeToInt(QStringLiteral("ContinuousUpward")) != 0;
    // Measured from the cell sizes and not from the picture, so that a page ends between two rows.
    const int content_width = ContentWidth(ColumnPixels(rendered.grid), area.width());
    const QList<int> heights = PageHeights(RowPixels(rendered.grid), area.height(), continuous);
    // The strip SlicePages would allocate is larger than the picture: one of 32700 pixels fits,
    // but with an area 100 high it makes 32800 and is refused.
    const QSize strip(area.width(), rendered.picture.height() + area.height());
    if (area.width() <= 0 || area.height() <= 0 || (continuous && !PictureFits(strip))) {
        ++g_failures;
        Warn(parent, kConversionFailed, &shown);
        return false;
    }
    // Stored only now that nothing can fail the run any more, so the getters describe the last
    // sheet that got this far.
    content_width_ = content_width;
    grid_ = rendered.grid;
    page_heights_ = heights;

    VList* list = node->GetList(kFileList);
    if (!list) {
        list = new VList(kFileList);
        node->SetList(kFileList, list);
    }
    qDeleteAll(*list->items());
    list->items()->clear();
    // In paged mode a sheet without used rows has no heights. That is a success with an empty
    // list, which PagesPresent accepts.
    if (heights.isEmpty())
        return true;

    PageLayout layout;
    layout.area = area;
    layout.align_h = node->GetAttributeToInt(QStringLiteral("AlignstyleH"));
    layout.align_v = node->GetAttributeToInt(QStringLiteral("AlignstyleV"));
    layout.continuous = continuous;
    const QList<QImage> pages = SlicePages(rendered.picture, content_width, heights, layout);
    for (int k = 0; k < pages.size(); ++k) {
        const QString path = VAppConfig::GetUniqueName(image_dir, QStringLiteral("excelfile.png"), k);
        // Listed all the same: the send stops on it and says why.
        SavePage(path, pages.at(k));
        // Only the bare name is listed: readers join it with image_dir themselves, and IsPlainName
        // would refuse a path.
        list->AddItem()->insert(kFileName, QFileInfo(path).fileName());
    }
    node->SetAttribute(QStringLiteral("Talready"), 1, false);
    // Includes pages that could not be written, since those are listed too.
    node->SetAttribute(QStringLiteral("pagcout"), list->items()->size(), false);
    // Has to come after the list is filled, because InvertPages finds the files through it.
    if (node->GetAttributeToInt(QStringLiteral("ReserveColor")) == 1)
        InvertPages(node, image_dir);
    return true;
}

// Works on the files, so each call flips them again: a second one brings opaque pixels back to
// their first colours. Call it once for each time the pages are written.
void SheetPipeline::InvertPages(VNode* node, const QString& image_dir) {
    const QDir dir(image_dir);
    for (const QString& name : PageNames(node)) {
        QImage page = VRegularPicture::Read(dir.filePath(name));
        // Also passes over pages whose file was removed after a failed write.
        if (page.isNull())
            continue;
        InvertColours(page);
        SavePage(dir.filePath(name), page);
    }
}

}  // namespace VSheetzone
}  // namespace Vl
