// Opening and importing files into the editor: text and HTML are read
// directly, word-processor documents go through a converter to HTML first.
#include "textedit.h"

#include <QAction>
#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QTemporaryDir>
#include <QTextBlock>
#include <QTextCodec>
#include <QTextCursor>
#include <QTextDocument>
#include <QTimer>
#include <QUrl>
#include <memory>
#include <vector>

#include "documentload.h"
#include "vbackgroundjob.h"
#include "vdialogs.h"
#include "textdecode.h"
#include "vediter.h"
#include "vpagepreview.h"
#include "vl/file/vregularfile.h"
#include "vregularpicture.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

const char kFilter[] =
    "All Support(*.doc *.docx *.rtf *.html *.txt);;Word(*.doc "
    "*.docx);;RTF(*.rtf);;HTML(*.html);;TXT(*.txt);;All(*.*)";

// Writer documents need the writer part of the office suite, not the
// spreadsheet part the converter names by default.
const char kWriterPackage[] = "libreoffice-writer-nogui";

TextEdit::Converter& CurrentConverter() {
    static TextEdit::Converter converter;
    return converter;
}

Vl::VOfficeConverter::Result OfficeToHtml(const QString& source, const QString& out_dir,
                                          const std::atomic_bool* cancel) {
    return Vl::VOfficeConverter().Convert(source, QStringLiteral("html"), out_dir, cancel);
}

bool IsWordDocument(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("doc") || suffix == QLatin1String("docx") ||
           suffix == QLatin1String("rtf");
}

// The file a picture's source names when it is a relative path that stays
// inside `folder`; empty for anything else, which is then never opened.
QString FileInside(const QString& folder, const QString& source) {
    const QUrl url(source);
    if (url.isEmpty() || !url.scheme().isEmpty() || QDir::isAbsolutePath(url.path()))
        return QString();
    const QString root = QFileInfo(folder).canonicalFilePath();
    const QString file = QFileInfo(QDir(folder).filePath(url.path())).canonicalFilePath();
    if (root.isEmpty() || !file.startsWith(root + QLatin1Char('/')))
        return QString();
    return file;
}

// The converter writes pictures beside its HTML in a folder that is removed
// after the import; each picture between `from` and `to` that comes from
// that folder is renamed to a data URI holding its pixels, as pasted ones are.
void KeepPictures(QTextDocument* doc, const QString& folder, int from, int to) {
    struct Found {
        int position;
        int length;
        QTextImageFormat format;
        QImage image;
    };
    std::vector<Found> found;
    for (QTextBlock block = doc->findBlock(from); block.isValid() && block.position() <= to;
         block = block.next()) {
        for (auto it = block.begin(); !it.atEnd(); ++it) {
            const QTextFragment fragment = it.fragment();
            if (fragment.position() + fragment.length() <= from || fragment.position() >= to ||
                !fragment.charFormat().isImageFormat())
                continue;
            const QString file = FileInside(folder, fragment.charFormat().toImageFormat().name());
            const QImage image = file.isEmpty() ? QImage() : Vl::VRegularPicture::Read(file);
            if (!image.isNull())
                found.push_back(
                    {fragment.position(), fragment.length(), fragment.charFormat().toImageFormat(), image});
        }
    }
    // Changed only after the walk: a changed fragment may merge with its
    // neighbours, which would spoil the iteration.
    for (Found& f : found) {
        const QString name = VEditer::PastedImageName(f.image);
        doc->addResource(QTextDocument::ImageResource, QUrl(name), f.image);
        f.format.setName(name);
        QTextCursor cursor(doc);
        cursor.setPosition(f.position);
        cursor.setPosition(f.position + f.length, QTextCursor::KeepAnchor);
        cursor.setCharFormat(f.format);
    }
}

}  // namespace

TextEdit::Converter TextEdit::SetConverter(Converter converter) {
    Converter old = CurrentConverter();
    CurrentConverter() = std::move(converter);
    return old;
}

void TextEdit::fileOpen() {
    const QString name = Vl::VDialogs::OpenFileName(this, Tr("Open File..."), QString(), Tr(kFilter));
    if (!name.isEmpty())
        Load(name, true);
}

void TextEdit::Import() {
    Load(Vl::VDialogs::OpenFileName(nullptr, Tr("Import Word"), QString(), Tr(kFilter)), false);
}

bool TextEdit::Load(QString file, bool clear) {
    // The document being read would take the place of what comes now; one
    // shown only to be read takes nothing.
    if (!Editable()) {
        qDebug() << QStringLiteral("[texteditload.cpp::Load] %1 not read: the document takes no edit now")
                        .arg(file);
        return false;
    }
    if (IsWordDocument(file)) {
        // Converted into a private folder that is gone once the text is in.
        QTemporaryDir converted;
        if (!converted.isValid())
            return false;
        const Converter convert = CurrentConverter();
        const QString source = QFileInfo(file).absoluteFilePath();
        const QString out_dir = converted.path();
        Vl::VOfficeConverter::Result result;
        // Off the window's thread: the editor keeps painting, and Cancel
        // stops the converter. A cancelled import changes nothing.
        const auto outcome = Vl::VBackgroundJob::Run(
            this, Tr("Converting %1...").arg(QFileInfo(file).fileName()),
            [&result, &convert, source, out_dir](const Vl::VBackgroundJob::CancelFlag& cancel) {
                result = convert ? convert(source, out_dir) : OfficeToHtml(source, out_dir, &cancel);
            });
        if (outcome == Vl::VBackgroundJob::Outcome::kCancelled ||
            result.status == Vl::VOfficeConverter::Status::Cancelled)
            return false;
        if (result.status == Vl::VOfficeConverter::Status::Missing) {
            Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                                  Tr("The document converter \"%1\" was not found. Install the Debian "
                                     "package %2 (or set \"OfficeProgram\").")
                                      .arg(Vl::VOfficeConverter::Program(), QLatin1String(kWriterPackage)));
            return false;
        }
        if (result.status != Vl::VOfficeConverter::Status::Converted) {
            Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                                  Tr("Open ") + file + Tr(" Error!"));
            qDebug() << "[texteditload.cpp::Load] document == NULL" << result.log;
            return false;
        }
        QTextDocument* doc = editer_->document();
        const QTextCursor at = editer_->textCursor();
        const int from = clear ? 0 : at.selectionStart();
        const int kept = clear ? 0 : doc->characterCount() - (at.selectionEnd() - from);
        if (!Read(result.output, clear))
            return false;
        KeepPictures(doc, converted.path(), from, from + doc->characterCount() - kept);
        return true;
    }
    return Read(file, clear);
}

bool TextEdit::Read(const QString& file, bool clear) {
    QByteArray bytes;
    QString why;
    // A FIFO or a device picked in the dialog would hold the window.
    const Vl::VRegularFile::Status read =
        Vl::VRegularFile::Read(file, DocumentLoader::kMaxBytes, &bytes, &why);
    if (read != Vl::VRegularFile::Status::kRead) {
        qDebug() << QStringLiteral("[texteditload.cpp::Load] open [%1] failse: %2").arg(file, why);
        // What was picked and will never open is said; a file that is not
        // there (a cancelled dialog) only logged.
        if (read == Vl::VRegularFile::Status::kNotRegular || read == Vl::VRegularFile::Status::kTooLarge)
            Vl::VDialogs::Message(nullptr, QMessageBox::Warning, Tr("Warning"),
                                  QStringLiteral("%1: %2").arg(QDir::toNativeSeparators(file), why));
        return false;
    }
    refresh_ = false;
    bool rich = false;
    const QString text = DecodeImported(bytes, &rich);
    if (clear) {
        if (rich)
            editer_->setHtml(text);
        else
            editer_->setPlainText(text);
    } else {
        QTextCursor cursor = editer_->textCursor();
        if (rich)
            cursor.insertHtml(text);
        else
            cursor.insertText(text);
    }
    if (rich)
        KeepExplicitFontSizes(editer_->document());
    editer_->document()->setModified(true);
    refresh_ = true;
    current_page_ = -1;
    QTimer::singleShot(0, this, &TextEdit::ResetPreview);
    return true;
}

void TextEdit::LoadAside(const QString& path) {
    file_name_ = path;
    unreadable_ = false;
    SetMissing(false);
    editer_->clear();
    editer_->document()->setModified(false);
    loading_ = true;
    SetReadOnly(true);
    editer_->setPlaceholderText(Tr("Loading %1...").arg(QFileInfo(path).fileName()));
    loader_->Start(path, editer_->document());
}

void TextEdit::ShowLoaded(const LoadedDocument& loaded) {
    std::unique_ptr<QTextDocument> doc(loaded.doc);
    std::unique_ptr<QTextDocument> preview(loaded.copy);
    if (!loading_)
        return;
    loading_ = false;
    const QString shown_path = QDir::toNativeSeparators(file_name_);
    using Status = Vl::VRegularFile::Status;
    // Removed after it was read: saved, the text read would bring it back.
    const bool gone = loaded.status == Status::kRead && !QFileInfo::exists(file_name_);
    if (gone || loaded.status == Status::kMissing || loaded.status == Status::kRemoved) {
        // Gone since it was selected: nothing is written there until the
        // user writes a text of their own.
        qWarning("[texteditload.cpp::ShowLoaded] the document %s was removed while it loaded",
                 qUtf8Printable(file_name_));
        SetReadOnly(false);
        SetMissing(true);
        editer_->setPlaceholderText(Tr("The document %1 was removed while it loaded.").arg(shown_path));
        return;
    }
    if (loaded.status == Status::kTooLarge) {
        qWarning("[texteditload.cpp::ShowLoaded] the document %s is too large: %s",
                 qUtf8Printable(file_name_), qUtf8Printable(loaded.reason));
        ShowUnreadable(Tr("The document %1 is %2 MB: the editor opens documents of up to %3 MB.")
                           .arg(shown_path)
                           .arg(double(loaded.size) / (1024 * 1024), 0, 'f', 1)
                           .arg(DocumentLoader::kMaxBytes / (1024 * 1024)));
        return;
    }
    if (loaded.status != Status::kRead) {
        qWarning("[texteditload.cpp::ShowLoaded] open [%s] failse: %s", qUtf8Printable(file_name_),
                 qUtf8Printable(loaded.reason));
        ShowUnreadable(Tr("The document %1 cannot be opened: %2.").arg(shown_path, loaded.reason));
        return;
    }
    const int margin = node_ ? node_->GetAttributeToInt(QStringLiteral("BlockMargin")) : 0;
    doc->setDocumentMargin(margin);
    preview->setDocumentMargin(margin);
    doc->setModified(false);
    doc->setParent(editer_);
    const QPointer<QTextDocument> old = editer_->document();
    const bool refresh = refresh_;
    refresh_ = false;
    // The editor drops a document of its own making; one of ours goes here.
    editer_->setDocument(doc.release());
    if (old && old->parent() == editer_)
        old->deleteLater();
    FollowDocument(editer_->document());
    SetMissing(false);
    view_only_ = loaded.longest_paragraph > DocumentLoader::kEditableParagraph;
    SetReadOnly(view_only_);
    if (view_only_) {
        view_bytes_ = loaded.bytes;
        notice_->setText(Tr("A paragraph of this document has %1 characters: paragraphs of more than %2 "
                            "characters are shown here in parts and cannot be edited. The document stays as "
                            "it is, and the sign shows it whole.")
                             .arg(loaded.longest_paragraph)
                             .arg(DocumentLoader::kEditableParagraph));
        notice_->show();
    }
    refresh_ = refresh;
    // The first page of this document is what the canvas shows already.
    current_page_ = -1;
    keep_shown_preview_ = false;
    if (refresh_ && node_)
        preview_->Request(node_, std::move(preview), current_page_, true);
}

void TextEdit::StopLoading() {
    if (!loading_)
        return;
    loading_ = false;
    loader_->Stop();
    // Read-only does not stop an alignment from changing the empty
    // document shown meanwhile; saved, it would replace the one not read.
    editer_->document()->setModified(false);
    SetReadOnly(false);
    SetMissing(false);
}

void TextEdit::EndViewOnly() {
    if (!view_only_)
        return;
    view_only_ = false;
    view_bytes_.clear();
    notice_->hide();
    notice_->clear();
    SetReadOnly(false);
}

bool TextEdit::Editable() const { return !loading_ && !view_only_ && !unreadable_; }

void TextEdit::SetReadOnly(bool read_only) {
    editer_->setReadOnly(read_only);
    // A file picked for a document that takes no edit would go nowhere, and
    // such a document has nothing to save.
    action_open_->setEnabled(Editable());
    action_import_->setEnabled(Editable());
    action_save_->setEnabled(Editable() && editer_->document()->isModified());
}

void TextEdit::FollowDocument(QTextDocument* doc) {
    connect(doc, &QTextDocument::modificationChanged, action_save_, &QAction::setEnabled);
    connect(doc, &QTextDocument::undoAvailable, action_undo_, &QAction::setEnabled);
    connect(doc, &QTextDocument::redoAvailable, action_redo_, &QAction::setEnabled);
    action_save_->setEnabled(doc->isModified());
    action_undo_->setEnabled(doc->isUndoAvailable());
    action_redo_->setEnabled(doc->isRedoAvailable());
}

}  // namespace VNodeSubtitle
}  // namespace Vl
