// Editor for a text area's document, formatting tool bars above it.
// It keeps the bound area's document in the HTML file named by "FileName",
// saves it by itself and re-renders the area's preview after each change.
#pragma once

#include <QPointer>
#include <QTextCharFormat>
#include <QWidget>

#include <functional>

#include "documentwrite.h"
#include "vnode.h"
#include "vofficeconverter.h"

class QAction;
class QActionGroup;
class QComboBox;
class QFontComboBox;
class QIcon;
class QLabel;
class QToolBar;

namespace Vl {
class VNode;
namespace VNodeSubtitle {

class DocumentLoader;
struct LoadedDocument;
class PreviewRenderer;
class VEditer;

class TextEdit : public QWidget {
    Q_OBJECT

public:
    explicit TextEdit(QWidget* parent = nullptr);
    ~TextEdit() override;

    // Saves the document of the node bound so far when it was edited, then
    // shows `node`'s. An edit that cannot be written stays that node's: it
    // is kept, shown again when the node is bound again, and written by the
    // next save of it or of the project.
    void SetNode(Vl::VNode* node);
    Vl::VNode* node() const { return node_; }
    VEditer* editor() const { return editer_; }
    QString fileName() const { return file_name_; }
    // The bound node's document is still being read beside the window.
    bool loading() const { return loading_; }
    // A save of the editor's is still being written beside the window.
    bool writing() const;
    // What the editor says about the document it shows; hidden when all is
    // as usual.
    QLabel* notice() const { return notice_; }

    // How word-processor documents become HTML: converts `source` into the
    // (empty, private) folder `out_dir`. The default runs the office suite;
    // tests install a fake. Returns the converter it replaces; an empty one
    // brings the office suite back.
    using Converter =
        std::function<Vl::VOfficeConverter::Result(const QString& source, const QString& out_dir)>;
    static Converter SetConverter(Converter converter);

public slots:
    bool fileSave();
    // Writes the document when it holds an edit not saved yet, and the
    // edits of areas bound earlier that could not be written.
    void SavePending();
    void Translate();
    void OnAttributeChanged(const QString& attribute);
    void InsertImage();
    void InsertImage(int width, int height, QString filename);
    void InsertTable();
    void InsertTable(int row, int col);

    // Loading (open replaces the document, import inserts at the cursor).
    void fileOpen();
    void Import();
    bool Load(QString file, bool clear);

    // Page preview of the bound area (texteditpreview.cpp).
    void TextChange();
    void ResetPreview();
    void NextPage();
    void PrePage();

private slots:
    void fileNew();
    void textBold();
    void textUnderline();
    void textItalic();
    void textFamily(const QString& f);
    void textSize(const QString& p);
    void textColor();
    void EditorBgColor();
    void textAlign(QAction* a);
    void currentCharFormatChanged(const QTextCharFormat& format);
    void cursorPositionChanged();
    void clipboardDataChanged();
    void OnColorFlip();
    void OnBlackWhiteFlip();
    // The preview of node is made: the page label shows it.
    void PreviewRendered(Vl::VNode* node, int page, int count);
    void ContentAlignBottom();
    void ContentAlignCenter();
    void ContentAlignTop();

protected:
    void leaveEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    // The editor's words in the user's language.
    static QString Tr(const char* text);
    // A square of colour, for the colour actions.
    static QIcon Swatch(const QColor& color);
    void SetupFileToolBar();
    void SetupFormatToolBar();
    void MergeFormat(const QTextCharFormat& format);
    void UpdateFontControls(const QFont& font);
    void UpdateColorIcon(const QColor& color);
    void UpdateAlignment(Qt::Alignment alignment);
    void SetFileName(const QString& name);
    void SetMissing(bool missing);
    bool LoadFile(const QString& path);
    // The document is read beside the window (texteditload.cpp): the
    // editor shows it is loading, takes no edit and writes nothing until
    // ShowLoaded puts the document in, or says why it cannot.
    void LoadAside(const QString& path);
    void ShowLoaded(const LoadedDocument& loaded);
    // The file could not be read: nothing is shown and nothing may be
    // written over it; the editor says why.
    void ShowUnreadable(const QString& why);
    // Edits change the document shown (not while it loads, nor one shown
    // only to be read).
    bool Editable() const;
    // Sets the editing area read-only or not, and the file actions as
    // Editable says.
    void SetReadOnly(bool read_only);
    // Drops a load under way; the editor is left empty and unchanged.
    void StopLoading();
    // The editor takes edits again after a document shown only to be read.
    void EndViewOnly();
    // The editor's actions follow doc's undo and modified state.
    void FollowDocument(QTextDocument* doc);
    // Shows the bytes of a document file, HTML or plain text.
    void ShowBytes(const QByteArray& bytes);
    // Keeps the edit of the bound node, which could not be written.
    void KeepUnsaved();
    // Shows the kept edit of node, if there is one; true when it did.
    bool ShowUnsaved(Vl::VNode* node);
    // Writes the kept edits; each that fails again stays and is reported.
    void SaveUnsaved();
    void SetContentAlign(int value, QAction* checked);
    void ApplyEditorBackground(const QColor& color);
    // Replaces the foreground of every text fragment by what `flip` makes
    // of it; fragments for which it returns an invalid colour stay.
    void FlipColors(const std::function<QColor(const QColor&)>& flip);
    // What a save does with the document as it stands.
    enum class SaveStep { kNothing, kRefused, kWrite };
    // The checks both saves make, and the file name the document goes to.
    SaveStep PrepareSave();
    // Saves as fileSave does, the encoding and writing beside the window;
    // false when nothing may be written. A write that fails is said, and
    // its edit kept as fileSave keeps it.
    bool SaveAside();
    void Written(const DocumentWriter::Written& written);
    // Reads a plain-text or HTML file into the document.
    bool Read(const QString& file, bool clear);
    // True when `sender` (null for a direct call) may act on the bound node.
    bool FromBoundNode(QObject* sender) const;
    int MaxLineSpacing();

    QPointer<Vl::VNode> node_;
    QString file_name_;
    // Edits of areas bound earlier that could not be written, each as its
    // document file would hold it.
    struct Unsaved {
        QPointer<Vl::VNode> node;
        QString path;
        QByteArray bytes;
    };
    QList<Unsaved> unsaved_;
    // The node's file exists but could not be read: nothing is shown and
    // nothing may be written over it.
    bool unreadable_ = false;
    // The node's file is not there: shown empty with a note, and written
    // only once the document holds something.
    bool missing_ = false;
    bool refresh_ = true;
    // The next preview follows a binding: it leaves a preview file that
    // holds the same picture as it is.
    bool keep_shown_preview_ = false;
    int current_page_ = -1;
    int page_count_ = 0;
    PreviewRenderer* preview_ = nullptr;
    DocumentLoader* loader_ = nullptr;
    DocumentWriter* writer_ = nullptr;
    // The bound node's document is being read beside the window.
    bool loading_ = false;
    // The document has a paragraph too long to edit: the editor shows it in
    // parts, takes no edit and writes nothing; the previews are made from
    // these bytes of its file.
    bool view_only_ = false;
    QByteArray view_bytes_;
    QLabel* notice_ = nullptr;

    VEditer* editer_ = nullptr;
    QLabel* page_label_ = nullptr;
    QToolBar* file_bar_ = nullptr;
    QToolBar* format_bar_ = nullptr;
    QFontComboBox* combo_font_ = nullptr;
    QComboBox* combo_size_ = nullptr;

    QAction* action_open_ = nullptr;
    QAction* action_import_ = nullptr;
    QAction* action_save_ = nullptr;
    QAction* action_undo_ = nullptr;
    QAction* action_redo_ = nullptr;
    QAction* action_cut_ = nullptr;
    QAction* action_copy_ = nullptr;
    QAction* action_paste_ = nullptr;
    QAction* action_bold_ = nullptr;
    QAction* action_italic_ = nullptr;
    QAction* action_underline_ = nullptr;
    QAction* action_left_ = nullptr;
    QAction* action_center_ = nullptr;
    QAction* action_right_ = nullptr;
    QAction* action_justify_ = nullptr;
    QAction* action_content_bottom_ = nullptr;
    QAction* action_content_center_ = nullptr;
    QAction* action_content_top_ = nullptr;
    QAction* action_color_ = nullptr;
    QAction* action_color_flip_ = nullptr;
    QAction* action_black_white_flip_ = nullptr;
    QAction* action_previous_page_ = nullptr;
    QAction* action_next_page_ = nullptr;
    QAction* action_editor_bg_ = nullptr;
};

}  // namespace VNodeSubtitle
}  // namespace Vl
