// Binding the editor to an area and its document file: reading it, saving
// it, and keeping an edit that could not be written.
#include "textedit.h"

#include <QBuffer>
#include <QCloseEvent>
#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QTextDocumentWriter>
#include <QTimer>

#include <algorithm>

#include "documentload.h"
#include "documentwrite.h"
#include "textdecode.h"
#include "vappconfig.h"
#include "vediter.h"
#include "vl/file/vwholefile.h"
#include "vnode.h"
#include "vnotify.h"
#include "vpagepreview.h"
#include "workfiles.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

// A document that could not be written: logged and told to the host.
void NotWritten(const QString& path, const QString& reason) {
    qDebug() << QStringLiteral("[textedit.cpp::WriteDocument] Save Error[%1]: %2").arg(path, reason);
    emit Vl::VNotify::instance()->WriteFailed(path, reason);
}

// Written aside and renamed over the old file, so a crash mid-write leaves
// the earlier text rather than half of it.
bool WriteDocument(const QString& path, const QByteArray* bytes) {
    QString reason = QStringLiteral("the document cannot be encoded");
    if (bytes && Vl::VWholeFile::Save(path, *bytes, &reason))
        return true;
    NotWritten(path, reason);
    return false;
}

}  // namespace

void TextEdit::SetNode(Vl::VNode* node) {
    StopLoading();
    // Its document still being written would be read as it was before, and
    // a write that failed leaves its edit to keep.
    if (node && writer_->Writing(node))
        writer_->Flush();
    refresh_ = false;
    QFile::remove(Vl::VAppConfig::WorkDir() + QStringLiteral("SubPreviewImage.png"));
    // Selecting an area writes nothing: only an edited document is saved,
    // beside the window when another area comes.
    if (node_ && node != node_ && editer_->document()->isModified()) {
        if (!SaveAside())
            KeepUnsaved();
    } else if (node_ && editer_->document()->isModified() && !fileSave()) {
        // The same area bound again after its text could not be written:
        // reading its file back would throw that text away.
        if (node == node_) {
            refresh_ = true;
            return;
        }
        KeepUnsaved();
    }
    // Whatever is left of the edit belongs to no document of the next area:
    // the area went without its notice, or the edit is kept above.
    editer_->document()->setModified(false);
    EndViewOnly();
    node_ = node;
    if (node)
        connect(node, &Vl::VNode::AttributeChanged, this, &TextEdit::OnAttributeChanged,
                Qt::UniqueConnection);
    if (!ShowUnsaved(node)) {
        if (node && node->HaveAttribute(QStringLiteral("FileName")))
            LoadFile(DocumentPath(node));
        else
            fileNew();
    }
    // The margin is the area's, not an edit of its text.
    const bool modified = editer_->document()->isModified();
    editer_->document()->setDocumentMargin(node ? node->GetAttributeToInt(QStringLiteral("BlockMargin")) : 0);
    editer_->document()->setModified(modified);
    const int align = node ? node->GetAttributeToInt(QStringLiteral("ContentAlign")) : 0;
    if (align == int(Qt::AlignBottom))
        ContentAlignBottom();
    else if (align == int(Qt::AlignTop))
        ContentAlignTop();
    else
        ContentAlignCenter();
    refresh_ = true;
    // Selecting an area shows its first page; the canvas keeps playing the
    // preview it has when that page is what it shows.
    keep_shown_preview_ = true;
    QTimer::singleShot(0, this, &TextEdit::TextChange);
}

void TextEdit::SetFileName(const QString& name) {
    file_name_ = name;
    unreadable_ = false;
    SetMissing(false);
    SetReadOnly(false);
    if (node_)
        node_->SetAttribute(QStringLiteral("FileName"), name, false);
    editer_->document()->setModified(false);
}

bool TextEdit::LoadFile(const QString& path) {
    if (!QFileInfo::exists(path)) {
        // Likely a project moved without its documents: an empty file
        // here would pass for the document, so nothing is written until
        // the user writes a text of their own.
        qWarning("[textedit.cpp::LoadFile] the document %s is missing", qUtf8Printable(path));
        editer_->clear();
        file_name_ = path;
        unreadable_ = false;
        SetMissing(true);
        SetReadOnly(false);
        editer_->document()->setModified(false);
        return false;
    }
    // Opened, read and parsed beside the window, whatever its size: a FIFO
    // or a device would hold the window in open or read for good.
    LoadAside(path);
    return true;
}

void TextEdit::ShowUnreadable(const QString& why) {
    // Neither the earlier document nor a save may pass for this file.
    editer_->clear();
    editer_->document()->setModified(false);
    unreadable_ = true;
    SetMissing(false);
    SetReadOnly(true);
    editer_->setPlaceholderText(why);
}

void TextEdit::ShowBytes(const QByteArray& bytes) {
    bool rich = false;
    const QString text = DocumentText(bytes, &rich);
    if (rich) {
        editer_->setHtml(text);
        KeepExplicitFontSizes(editer_->document());
    } else {
        editer_->setPlainText(text);
    }
}

void TextEdit::KeepUnsaved() {
    // Nothing was written, so nothing is kept: a file that could not be
    // read or shown only to be read, or an empty text where the document is
    // missing.
    if (unreadable_ || view_only_ || (missing_ && editer_->document()->isEmpty()))
        return;
    QByteArray bytes;
    if (!EncodeDocument(editer_->document(), file_name_, &bytes))
        return;
    unsaved_.append({node_, file_name_, bytes});
}

bool TextEdit::ShowUnsaved(Vl::VNode* node) {
    const auto kept = std::find_if(unsaved_.begin(), unsaved_.end(),
                                   [node](const Unsaved& u) { return node && u.node == node; });
    if (kept == unsaved_.end())
        return false;
    const Unsaved edit = *kept;
    unsaved_.erase(kept);
    file_name_ = edit.path;
    unreadable_ = false;
    SetMissing(false);
    SetReadOnly(false);
    ShowBytes(edit.bytes);
    editer_->document()->setModified(true);
    return true;
}

void TextEdit::SaveUnsaved() {
    for (auto it = unsaved_.begin(); it != unsaved_.end();) {
        if (!it->node) {
            it = unsaved_.erase(it);
            continue;
        }
        // Its project may have been saved into another folder since: its
        // document went with it.
        if (!it->node->GetAttribute(QStringLiteral("FileName")).isEmpty())
            it->path = DocumentPath(it->node);
        if (WriteDocument(it->path, &it->bytes))
            it = unsaved_.erase(it);
        else
            ++it;
    }
}

bool TextEdit::FromBoundNode(QObject* sender) const { return node_ && (!sender || sender == node_.data()); }

void TextEdit::OnAttributeChanged(const QString& attribute) {
    if (!FromBoundNode(sender()))
        return;
    if (attribute == QLatin1String("DeleteNode")) {
        // The node goes away (its file with the deletion, once it is
        // saved): nothing is written for it again.
        StopLoading();
        EndViewOnly();
        disconnect(node_, nullptr, this, nullptr);
        node_ = nullptr;
        file_name_.clear();
        editer_->clear();
        editer_->document()->setModified(false);
    } else if (attribute == QLatin1String("Width") || attribute == QLatin1String("Height") ||
               attribute == QLatin1String("DisplayEffects") ||
               attribute == QLatin1String("HeadCloseToTail")) {
        current_page_ = -1;
        QTimer::singleShot(0, this, &TextEdit::ResetPreview);
    }
}

void TextEdit::SavePending() {
    // Those written beside the window first: one that failed is written
    // again below.
    writer_->Flush();
    if (node_ && editer_->document()->isModified())
        fileSave();
    SaveUnsaved();
    // What the host does next may copy the preview pictures.
    preview_->Flush();
}

void TextEdit::SetMissing(bool missing) {
    missing_ = missing;
    editer_->setPlaceholderText(missing ? Tr("The document %1 is missing.").arg(file_name_) : QString());
}

TextEdit::SaveStep TextEdit::PrepareSave() {
    // The editor is empty and takes no edit until the document is in:
    // nothing to write, and the file is the document.
    if (loading_ || view_only_)
        return SaveStep::kNothing;
    if (unreadable_) {
        qDebug() << QStringLiteral("[textedit.cpp::fileSave] Save Error[%1]").arg(file_name_);
        return SaveStep::kRefused;
    }
    // An empty document never takes the place of one that is missing.
    if (missing_ && editer_->document()->isEmpty())
        return SaveStep::kRefused;
    // The project may have been saved into another folder since binding:
    // its documents went with it.
    if (node_ && !node_->GetAttribute(QStringLiteral("FileName")).isEmpty())
        file_name_ = DocumentPath(node_);
    if (file_name_.isEmpty())
        SetFileName(
            Vl::VAppConfig::GetUniqueName(Vl::VAppConfig::WorkDir(), QStringLiteral("Subtitle.html"), 0));
    return SaveStep::kWrite;
}

bool TextEdit::fileSave() {
    const SaveStep step = PrepareSave();
    if (step != SaveStep::kWrite)
        return step == SaveStep::kNothing;
    // A write asked for earlier would land over this one.
    writer_->Flush();
    QByteArray bytes;
    const bool encoded = EncodeDocument(editer_->document(), file_name_, &bytes);
    // The text stays in the editor, still marked as changed.
    if (!WriteDocument(file_name_, encoded ? &bytes : nullptr))
        return false;
    editer_->document()->setModified(false);
    SetMissing(false);
    return true;
}

bool TextEdit::SaveAside() {
    const SaveStep step = PrepareSave();
    if (step != SaveStep::kWrite)
        return step == SaveStep::kNothing;
    writer_->Write(node_, file_name_, CopyForThread(editer_->document()));
    // Marked as changed again should the write fail.
    editer_->document()->setModified(false);
    return true;
}

bool TextEdit::writing() const { return writer_->Busy(); }

void TextEdit::Written(const DocumentWriter::Written& written) {
    const bool shown = written.node && written.node == node_ && written.path == file_name_;
    if (written.ok) {
        if (shown)
            SetMissing(false);
        return;
    }
    NotWritten(written.path, written.reason);
    // The edit is not lost: still shown, the next save writes it; else it
    // is kept as one that could not be written on leaving its area.
    if (shown && !loading_)
        editer_->document()->setModified(true);
    else if (written.node && !written.bytes.isEmpty())
        unsaved_.append({written.node, written.path, written.bytes});
}

void TextEdit::fileNew() {
    if (editer_->document()->isModified())
        fileSave();
    editer_->clear();
    SetFileName(QString());
}

void TextEdit::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    // Nobody owns a document without a node; it is not written anywhere.
    if (node_)
        SaveAside();
}

void TextEdit::closeEvent(QCloseEvent* event) {
    if (editer_->document()->isModified()) {
        fileSave();
        event->accept();
    } else {
        event->ignore();
    }
}

}  // namespace VNodeSubtitle
}  // namespace Vl
