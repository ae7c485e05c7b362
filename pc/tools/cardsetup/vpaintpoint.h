// The last page: the user traces the order in which the module's points are
// driven by clicking the table's cells. The first points of all lines come
// first; after that one click numbers the next point of every line at the
// same offset. A full table goes to the card, and on the user's word into
// the setting file, which is uploaded as the card's own.
#pragma once

#include <QList>
#include <QPair>
#include <QString>
#include <QWidget>

#include <vector>

#include "cardsetup_global.h"
#include "vl/wire/setting.h"
#include "vsettingpages.h"

class QPushButton;
class QTableWidget;
class VSmartSetting;

class CARDSETUP_EXPORT VPaintPoint : public QWidget, public Setting {
    Q_OBJECT
public:
    static constexpr int kCellWidth = 30;
    static constexpr int kCellHeight = 24;
    static constexpr int kPieceBytes = 62;  // file bytes per upload message

    explicit VPaintPoint(VSmartSetting* wizard);

    void Enter() override;
    void Apply() override;
    void Stop() override;

    void SetTableSize(int columns, int rows);
    unsigned int ComputeMaxLuminance(unsigned t, unsigned w, unsigned h, unsigned s, unsigned n);
    // The traced cells as point records, rows top to bottom.
    std::vector<Vl::Wire::SettingRecord> PointRecords() const;
    QTableWidget* table() const { return table_; }
    int lineCount() const { return line_count_; }
    bool complete() const { return complete_; }
    int pointCount() const { return points_.size(); }

public slots:
    void CellClicked(int row, int column);
    void Undo();
    void Reset();
    void Send();

signals:
    void SmartSettingFinish(QString filename);

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    using Cell = QPair<int, int>;
    void Number(int row, int column);
    void SaveSettingFile();
    // The saved file to the card as its setting file; false when any part
    // did not go out (the card then keeps its own file).
    bool Upload(const QString& path);
    // why: the file and the system's reason when a write failed.
    void NotSaved(const QString& why = QString());

    VSmartSetting* wizard_;
    QTableWidget* table_ = nullptr;
    QList<Cell> points_;       // {row, column}, n-th holds number n
    QList<Cell> undo_marks_;   // {-1, -1} starts each click
    QList<Cell> line_starts_;  // {column, row}
    int line_count_ = 0;
    int starts_clicked_ = 0;
    bool all_starts_clicked_ = false;
    bool complete_ = false;
    int current_row_ = -1;
    int current_column_ = -1;
};
