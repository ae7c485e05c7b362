// Opening and importing files into the editor: text and HTML are read
// directly, word-processor documents go through a converter to HTML first.
#include "textedit.h"

#include <QDebug>
#include <QFile>
#include <QFileInfo>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTextCodec>
#include <QTextDocument>
#include <QTimer>

#include "vdialogs.h"
#include "textdecode.h"
#include "vediter.h"
#include "vtranslation.h"

namespace Vl {
namespace VNodeSubtitle {

namespace {

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate("TextEdit", text); }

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

Vl::VOfficeConverter::Result OfficeToHtml(const QString& source, const QString& out_dir) {
    return Vl::VOfficeConverter().Convert(source, QStringLiteral("html"), out_dir);
}

bool IsWordDocument(const QString& file) {
    const QString suffix = QFileInfo(file).suffix().toLower();
    return suffix == QLatin1String("doc") || suffix == QLatin1String("docx") ||
           suffix == QLatin1String("rtf");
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
    if (IsWordDocument(file)) {
        // Converted into a private folder that is gone once the text is in.
        QTemporaryDir converted;
        if (!converted.isValid())
            return false;
        const Converter& convert = CurrentConverter();
        const QString source = QFileInfo(file).absoluteFilePath();
        const Vl::VOfficeConverter::Result result =
            convert ? convert(source, converted.path()) : OfficeToHtml(source, converted.path());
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
        return Read(result.output, clear);
    }
    return Read(file, clear);
}

bool TextEdit::Read(const QString& file, bool clear) {
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        qDebug() << QStringLiteral("[texteditload.cpp::Load] open [%1] failse").arg(file);
        return false;
    }
    refresh_ = false;
    const QByteArray bytes = in.readAll();
    in.close();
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
    editer_->document()->setModified(true);
    refresh_ = true;
    current_page_ = -1;
    QTimer::singleShot(0, this, &TextEdit::ResetPreview);
    return true;
}

}  // namespace VNodeSubtitle
}  // namespace Vl
