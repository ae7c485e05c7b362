/*
 * Lets the user number a table's cells by click or arrow key, shows the progress on the card and
 * turns the result into a setting file. Enter sizes the table from the wizard's entries, so they
 * must be filled first. CellClicked, also fed by eventFilter, numbers cells through Number, which
 * keeps the table, points_, undo_marks_ and the card's point count in step; Undo and Reset take
 * the same state back. When the last cell is numbered, CellClicked calls Send, which passes the
 * records and luminance limit to the card and, on a Yes, goes on to SaveSettingFile and Upload.
 */
#include "vpaintpoint.h"

#include <QDebug>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QPushButton>
#include <QTableWidget>
#include <QTextBrowser>
#include <QVBoxLayout>

#include "tcplink3.h"
#include "vappconfig.h"
#include "vdialogs.h"
#include "vl/file/vwholefile.h"
#include "vl/wire/settings.h"
#include "vsmartsetting.h"
#include "vsmartsettingfile.h"
#include "vtranslation.h"

namespace {

// Serves both as the translation context of the texts here and as the page's object name.
const char kContext[] = "VPaintPoint";
constexpr quint32 kSlantLine = 21;  // the card's tracing display
// 1048576 bytes; Upload refuses a larger file before reading it into memory.
constexpr int kMaxUploadBytes = 1 << 20;

QString Tr(const char* text) { return Vl::VTranslation::instance()->translate(kContext, text); }

}  // namespace

VPaintPoint::VPaintPoint(VSmartSetting* wizard) : wizard_(wizard) {
    InitPage(this, kContext, "Alignment Description", 583, 498);

    auto* info = new QTextBrowser;
    info->setObjectName(QStringLiteral("Info"));
    info->setPlainText(Tr("Left-click tracing point, you can use \nthe arrow keys to control point toward."));
    info->setEnabled(false);
    info->setMinimumHeight(50);
    info->setMaximumHeight(60);
    auto* undo = new QPushButton(Tr("Undo"));
    undo->setObjectName(QStringLiteral("Undo"));
    auto* reset = new QPushButton(Tr("Reset"));
    reset->setObjectName(QStringLiteral("Reset"));
    auto* send = new QPushButton(Tr("Send"));
    send->setObjectName(QStringLiteral("Send"));
    auto* row = new QHBoxLayout;
    row->setObjectName(QStringLiteral("horizontalLayout"));
    row->addWidget(info);
    row->addWidget(undo);
    row->addWidget(reset);
    row->addWidget(send);

    table_ = new QTableWidget;
    table_->setObjectName(QStringLiteral("PointTable"));
    // PointRecords reads the numbers back from the cell texts, so the user must not be able to
    // edit them.
    table_->setEditTriggers(QAbstractItemView::NoEditTriggers);
    // The filter sees key presses before the table does, which lets the arrow keys number cells.
    table_->installEventFilter(this);
    auto* layout = new QVBoxLayout(this);
    layout->setObjectName(QStringLiteral("verticalLayout"));
    layout->addLayout(row);
    layout->addWidget(table_, 1);

    connect(table_, &QTableWidget::cellClicked, this, &VPaintPoint::CellClicked);
    connect(undo, &QPushButton::clicked, this, &VPaintPoint::Undo);
    connect(reset, &QPushButton::clicked, this, &VPaintPoint::Reset);
    connect(send, &QPushButton::clicked, this, &VPaintPoint::Send);
    connect(this, &VPaintPoint::SmartSettingFinish, wizard, &VSmartSetting::SmartSettingFinish);
    // The bottom mark stays in the list for good: Undo stops while one entry is left.
    undo_marks_ << Cell(-1, -1);
}

void VPaintPoint::Enter() {
    wizard_->resize(640, 560);
    resize(wizard_->GetParentSize());
    const CommandData* geometry = Find(14);
    // A missing entry gives a table of 0 by 0, which has no cell to click.
    const quint32 g = geometry ? geometry->value : 0;
    const int lines = int(g & 0xFF), width = int((g >> 8) & 0xFF);
    SetTableSize(width, lines);
    const CommandData* scan = Find(4);
    // A missing or zero entry counts as 1, so the division below is defined; the cap keeps the
    // cast to int positive.
    const int s = scan && scan->value ? int(std::min<quint32>(scan->value, 0xFFFF)) : 1;
    // The number of first points to click before one click numbers a whole group. With 16 lines,
    // width 16 and entry 4 at 4 this is 16 * 16 / 4 = 64, so 64 single clicks are followed by 3
    // clicks of 64 cells each.
    line_count_ = lines * width / s;
    // Needs the new table size to be set, and tells the card that no point is numbered yet.
    Reset();
    ShowTitle();
}

void VPaintPoint::Stop() {
    // Returns the wizard to its smaller size and gives keys 31, 32 and 33 the opposite of the
    // values VScanMode::Apply sent.
    wizard_->resize(350, 350);
    Setting::Send(31, 1);
    Setting::Send(4, 16);
    Setting::Send(32, 1);
    Setting::Send(33, 0);
}

void VPaintPoint::Apply() { wizard_->resize(350, 350); }

void VPaintPoint::SetTableSize(int columns, int rows) {
    table_->setColumnCount(columns);
    table_->setRowCount(rows);
    for (int r = 0; r < rows; ++r)
        table_->setRowHeight(r, kCellHeight);
    for (int c = 0; c < columns; ++c)
        table_->setColumnWidth(c, kCellWidth);
}

void VPaintPoint::Reset() {
    undo_marks_ = {Cell(-1, -1)};
    line_starts_.clear();
    // takeItem hands the item over to the caller, so it has to be deleted here.
    for (const Cell& p : points_)
        delete table_->takeItem(p.first, p.second);
    points_.clear();
    starts_clicked_ = 0;
    all_starts_clicked_ = false;
    complete_ = false;
    // Arrow keys do nothing again until a cell is clicked.
    current_row_ = current_column_ = -1;
    Setting::Send(15, 0);
}

// Gives the cell the next number and tells the card the new count. It adds no separator to
// undo_marks_; the caller puts one in per click, since one click may number many cells.
void VPaintPoint::Number(int row, int column) {
    table_->setItem(row, column, new QTableWidgetItem(QString::number(points_.size() + 1)));
    points_ << Cell(row, column);
    undo_marks_ << Cell(row, column);
    Setting::Send(15, quint32(points_.size()));
}

void VPaintPoint::CellClicked(int row, int column) {
    // Stored before the check for a numbered cell, so that the arrow keys can walk across cells
    // that already have a number.
    current_row_ = row;
    current_column_ = column;
    if (table_->item(row, column))
        return;
    // Opens a new group in undo_marks_. It must come before the cells of this click, because Undo
    // takes cells off the end until it meets this mark.
    undo_marks_ << Cell(-1, -1);
    if (!all_starts_clicked_) {
        ++starts_clicked_;
        all_starts_clicked_ = starts_clicked_ == line_count_;
        // The pair is column first here, the reverse of points_; the code below reads second as
        // the row.
        line_starts_ << Cell(column, row);
        Number(row, column);
    } else {
        // The offset is measured from the first line's start and applied to each start. If that
        // start is row 0, column 0 and the click is on row 0, column 1, a line starting at row 4,
        // column 0 gets its next number at row 4, column 1.
        const int dr = row - line_starts_.first().second, dc = column - line_starts_.first().first;
        for (const Cell& start : line_starts_) {
            const int r = start.second + dr, c = start.first + dc;
            // An offset that leaves the table or meets a numbered cell for one of the lines ends
            // the click with a warning.
            if (r < 0 || c < 0 || r >= table_->rowCount() || c >= table_->columnCount() ||
                table_->item(r, c)) {
                Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Message"),
                                      Tr("Click the first point of a line wrong."));
                return;
            }
            Number(r, c);
        }
    }
    if (points_.size() == table_->rowCount() * table_->columnCount()) {
        complete_ = true;
        Send();
    }
}

// Takes back one click: cells come off the end of undo_marks_ and points_ together until the
// separator of that click is reached. A click after the first points is thus undone for all lines
// at once.
void VPaintPoint::Undo() {
    while (undo_marks_.size() > 1) {
        const Cell mark = undo_marks_.takeLast();
        if (mark == Cell(-1, -1))
            break;
        // The first line_count_ points are the line starts, so a point is one of them when the
        // list, still holding it, is no longer than that. With 64 lines, point 64 is a start and
        // point 65 is not.
        if (!points_.isEmpty() && points_.size() <= line_count_) {
            // A line's first point goes: its line is open again.
            --starts_clicked_;
            all_starts_clicked_ = false;
            if (!line_starts_.isEmpty())
                line_starts_.removeLast();
        }
        const Cell last = points_.takeLast();
        delete table_->takeItem(last.first, last.second);
    }
    if (undo_marks_.isEmpty())
        undo_marks_ << Cell(-1, -1);
    Setting::Send(15, quint32(points_.size()));
}

// Turns a key press into a click on the neighbouring cell, or on the row's end for Home and End.
// It works from the last clicked cell, so keys have no such effect before the first click.
bool VPaintPoint::eventFilter(QObject* watched, QEvent* event) {
    if (watched != table_ || event->type() != QEvent::KeyPress || current_row_ < 0 || current_column_ < 0)
        return QWidget::eventFilter(watched, event);
    int row = current_row_, column = current_column_;
    switch (static_cast<QKeyEvent*>(event)->key()) {
    case Qt::Key_PageUp:
    case Qt::Key_PageDown:
        // Swallowed, so the table does not page away from the traced cell.
        return true;
    case Qt::Key_Home:
        column = 0;
        break;
    case Qt::Key_End:
        column = table_->columnCount() - 1;
        break;
    case Qt::Key_Left:
        // At an edge the position stays as it is; that cell already has a number then, so
        // CellClicked changes nothing.
        column = std::max(column - 1, 0);
        break;
    case Qt::Key_Right:
        column = std::min(column + 1, table_->columnCount() - 1);
        break;
    case Qt::Key_Up:
        row = std::max(row - 1, 0);
        break;
    case Qt::Key_Down:
        row = std::min(row + 1, table_->rowCount() - 1);
        break;
    default:
        return QWidget::eventFilter(watched, event);
    }
    CellClicked(row, column);
    // Lets the table handle the key too, so its own current cell moves along.
    return false;
}

// Packs each numbered cell into one value: its row by row index in the high 16 bits, its number
// counted from 0 in the low bits. With 16 columns, row 2, column 3 and number 10 give index 35 and
// the value 35 << 16 | 9. Cells without a number are left out.
std::vector<Vl::Wire::SettingRecord> VPaintPoint::PointRecords() const {
    std::vector<Vl::Wire::SettingRecord> records;
    const int columns = table_->columnCount();
    for (int r = 0; r < table_->rowCount(); ++r) {
        for (int c = 0; c < columns; ++c) {
            if (const QTableWidgetItem* item = table_->item(r, c))
                records.push_back({SmartSettingFile::kPointKey,
                                   (quint32(columns * r + c) << 16) | (item->text().toUInt() - 1)});
        }
    }
    return records;
}

// Adds entry 74 and the card kind from the wizard to the five values passed in, so its result also
// depends on the wizard's present state.
unsigned int VPaintPoint::ComputeMaxLuminance(unsigned t, unsigned w, unsigned h, unsigned s, unsigned n) {
    SmartSettingFile::VRefreshInput in;
    in.t = t;
    in.w = w;
    in.h = h;
    in.s = s;
    in.n = n;
    in.extra = wizard_->table().Value(74);
    in.card_kind = wizard_->cardKind();
    return SmartSettingFile::ComputeMaxLuminance(in);
}

void VPaintPoint::Send() {
    // Blocks clicks on the page while commands go out and questions are open; each way out enables
    // it again.
    setEnabled(false);
    Tcplink3* link = wizard_->link();
    if (!complete_) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Message"),
                              Tr("Alignment Description of Failure, Please Redraw Point Again."));
        Reset();
        setEnabled(true);
        return;
    }
    // Key 2 goes to 0 before the point records and to 1 once they and the luminance are out.
    Setting::Send(2, 0);
    for (const Vl::Wire::SettingRecord& r : PointRecords())
        Setting::Send(r.key, r.value);
    const SmartSettingFile::VRefreshInput in =
        SmartSettingFile::RefreshInput(wizard_->table(), wizard_->cardKind());
    quint32 limit = ComputeMaxLuminance(in.t, in.w, in.h, in.s, in.n);
    // A limit that is zero or out of range falls back to 1, the lowest value, rather than leaving
    // the brightness unbounded.
    if (limit == 0 || limit > SmartSettingFile::kMaxLuminance)
        limit = 1;
    quint32 current = wizard_->table().Value(9);
    if (current == 0 || current > SmartSettingFile::kMaxLuminance)
        current = 1;
    // The luminance is only ever lowered here: with a limit of 80 and a current value of 100 the
    // card gets 80, with 60 it gets nothing.
    if (current > limit)
        Setting::Send(9, limit);
    link->SendServerCommand(kSlantLine, 1);
    Setting::Send(1, 0);
    Setting::Send(2, 1);
    const auto answer = Vl::VDialogs::Message(this, QMessageBox::Question, Tr("Message"),
                                              Tr("Alignment Description Ok And Save To File?"),
                                              QMessageBox::Yes | QMessageBox::No);
    if (answer == QMessageBox::Yes) {
        SaveSettingFile();
        link->SendServerCommand(kSlantLine, 0);
    } else {
        link->SendServerCommand(kSlantLine, 0);
        Setting::Send(1, 1);
        Reset();
    }
    setEnabled(true);
}

// The shared way out when no file was written: it tells the user, sets key 1 back to 1 after Send
// had put it to 0, and drops the tracing.
void VPaintPoint::NotSaved(const QString& why) {
    Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Message"),
                          Tr("Intelligent Setting has not been saved.") +
                              (why.isEmpty() ? QString() : QStringLiteral("\n") + why));
    Setting::Send(1, 1);
    Reset();
}

void VPaintPoint::SaveSettingFile() {
    const QString folder = Vl::VAppConfig::AppDir() + QStringLiteral("setting");
    QDir().mkpath(folder);
    const QString path = Vl::VDialogs::SaveFileName(this, Tr("Save File"), folder, Tr("ss files(*.ss)"));
    if (path.isEmpty()) {
        NotSaved();
        return;
    }
    // Written whole or not at all: a failed write leaves an earlier file as
    // it was and never reaches the card.
    const QByteArray bytes = SmartSettingFile::Compose(wizard_->table(), wizard_->cardKind(), PointRecords());
    QString reason;
    if (!Vl::VWholeFile::Save(path, bytes, &reason)) {
        NotSaved(QDir::toNativeSeparators(path) + QStringLiteral(": ") + reason);
        return;
    }
    qDebug() << "Smart ProcessEnd Screen type = " << wizard_->table().Value(22);
    const auto answer = Vl::VDialogs::Message(this, QMessageBox::Question, Tr("Message"), Tr("Finish?"),
                                              QMessageBox::Ok | QMessageBox::Cancel);
    // The file stays on disk here, but nothing is uploaded and the tracing starts over.
    if (answer != QMessageBox::Ok) {
        Setting::Send(1, 1);
        Reset();
        return;
    }
    // Unlike the exits above, a failed upload keeps the tracing, so pressing Send can repeat it
    // without new clicks.
    if (!Upload(path)) {
        Vl::VDialogs::Message(this, QMessageBox::Warning, Tr("Warning"),
                              Tr("The setting file did not reach the card, which keeps its own. "
                                 "Check the connection and press Send to try again."));
        return;
    }
    emit SmartSettingFinish(QFileInfo(path).absoluteFilePath());
    wizard_->close();
}

bool VPaintPoint::Upload(const QString& path) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > kMaxUploadBytes) {
        qDebug() << "smart setting file cannot be read for the upload:" << path;
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    // Lives until the function returns and so spans all the sends below; the caller shows its own
    // warning on failure.
    VSmartSetting::QuietFailures quiet(wizard_);
    Tcplink3* link = wizard_->link();
    // The card keeps file data only in a buffer opened just before; a new
    // buffer also drops whatever a failed attempt left in it.
    if (!link->SendServerCommand(Vl::Wire::kSetUploadStart))
        return false;
    const auto* data = reinterpret_cast<const uint8_t*>(bytes.constData());
    // The last piece carries the rest: 150 bytes go out as 62, 62 and 26.
    for (int at = 0; at < bytes.size(); at += kPieceBytes) {
        const int n = std::min(kPieceBytes, bytes.size() - at);
        if (!link->Send(Vl::Wire::SettingsMessage::UploadPiece(data + at, size_t(n)).Encode()))
            return false;
    }
    // Each command goes out only if the one before it succeeded, so a failure at the tracing
    // display keeps the save command from being sent.
    return link->SendServerCommand(kSlantLine, 0) && link->SendServerCommand(Vl::Wire::kSetSaveUpload) &&
           link->SendServerCommand(Vl::Wire::kSetPlayerCheck);
}
