// Draws, in the editor, every picture the card assembles a clock's texts
// from (digits, characters, top text, weekdays, months), so the card shows
// the editor's fonts. One renderer per process.
#pragma once

#include <QFont>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QStringList>

namespace Vl {
class VNode;

class DrwClockIMage : public QObject {
    Q_OBJECT

public:
    static DrwClockIMage* instance();

    // Deletes the node's set and renders a complete new one under a fresh
    // "ImageNo". False when an image could not be written.
    bool RenderImages(Vl::VNode* node);
    // Deletes the node's current set.
    void RemoveImages(Vl::VNode* node);
    // The files of the node's current set.
    QStringList ImageFiles(Vl::VNode* node) const;

    // Suffixes of the files a render of node writes: every file of its
    // clock type except texts that are empty (an empty top text, no week
    // type), which have no image.
    QStringList ExpectedSuffixes(Vl::VNode* node);

private:
    struct Style {
        QString family;
        int size = 9;
        int color = 255;
    };
    // One file of a set: a text image, a cell strip or (number) a digit strip.
    struct Job {
        QString suffix;
        QString text;
        Style style;
        bool number = false;
    };

    DrwClockIMage() = default;
    // Reads the clock type, top text and the fonts of the node's type.
    void ReadParameters(Vl::VNode* node);
    QList<Job> Jobs(Vl::VNode* node);
    // A number no set in the folder uses and other than previous, the
    // number of the set just deleted, so every render makes a new one.
    QString NewImageNo(const QString& previous) const;
    bool DrawTextImage(const QString& text, const QString& imageNo, const Style& style,
                       const QString& suffix);
    bool DrawNumberStrip(const QString& imageNo, const Style& style, const QString& suffix);
    static QFont MakeFont(const Style& style);
    static int MaxDigitWidth(const QFontMetrics& metrics);
    QString Folder() const;

    QPainter painter_;
    Style top_text_style_, date_style_, time_style_, week_style_, lunar_style_, hour_style_;
    QString top_text_;
    QString prefix_;
    QString image_no_;
    int clock_type_ = 0;
};

}  // namespace Vl
