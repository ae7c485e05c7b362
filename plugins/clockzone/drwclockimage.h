// Draws, in the editor, every picture the card assembles a clock's texts
// from (digits, characters, top text, weekdays, months), so the card shows
// the editor's fonts. One renderer per process.
#pragma once

#include <QFont>
#include <QHash>
#include <QPointer>
#include <QImage>
#include <QList>
#include <QPair>
#include <QObject>
#include <QPainter>
#include <QString>
#include <QStringList>

#include "glyphwriter.h"

namespace Vl {
class VNode;

class DrwClockIMage : public QObject {
    Q_OBJECT

public:
    static DrwClockIMage* instance();

    // Renders the node's set. A set on disk that shows the same keeps its
    // "ImageNo" and files; any other is left unused and the new one written
    // under a number taken from what it shows, so an unchanged clock gives
    // the same files every time and a changed one new names. False when an
    // image could not be written.
    bool RenderImages(Vl::VNode* node);
    // Why the last RenderImages failed, in words for the user; empty when
    // it did not.
    const QString& failure() const { return failure_; }
    // The node leaves its current set unused, unless another clock area
    // holds it: the host deletes it once nothing saved names it.
    void RemoveImages(Vl::VNode* node);
    // The files of the node's current set.
    QStringList ImageFiles(Vl::VNode* node) const;

    // Suffixes of the files a render of node writes: every file of its
    // clock type except texts that are empty (an empty top text, no week
    // type), which have no image.
    QStringList ExpectedSuffixes(Vl::VNode* node);
    // Why the last render that wrote the glyph file at path failed to;
    // empty once one wrote or kept it.
    QString Failure(const QString& path) const { return glyphs_.Failure(path); }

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
    // One image of a set, by its suffix.
    using Image = QPair<QString, QImage>;
    // The set's images as the node asks for them; texts that are empty have
    // none. False when a digit strip could not be drawn.
    bool DrawSet(Vl::VNode* node, QList<Image>* images);
    // True when the set of image_no in the folder holds exactly images.
    bool SetOnDiskIs(const QString& image_no, const QList<Image>& images) const;
    // The number images' digest points to, or the next one after it that
    // no other clock area of this editor holds and whose files in the
    // folder are either none or exactly images (left by an earlier run).
    // avoid (the number of a set just deleted because it showed something
    // else, whose files the card may still hold) is never taken.
    QString NewImageNo(Vl::VNode* node, const QList<Image>& images, const QString& avoid) const;
    // True when another clock area of this editor holds the set image_no.
    bool HeldByOther(const QString& image_no, Vl::VNode* node) const;
    QImage DrawTextImage(const QString& text, const Style& style);
    QImage DrawNumberStrip(const Style& style);
    static QFont MakeFont(const Style& style);
    static int MaxDigitWidth(const QFontMetrics& metrics);
    QString Folder() const;
    // The files of set image_no are whole and what the node shows.
    void ForgetFailures(const QString& image_no);

    QPainter painter_;
    Style top_text_style_, date_style_, time_style_, week_style_, lunar_style_, hour_style_;
    QString top_text_;
    QString prefix_;
    QString image_no_;
    int clock_type_ = 0;
    // The clock area holding each number rendered or kept in this editor:
    // duplicated areas start out naming the same set.
    QHash<QString, QPointer<Vl::VNode>> holders_;
    // The glyph files written, with why the last write of each failed.
    Vl::Area::GlyphWriter glyphs_;
    // Why the last render could not make the whole set; empty when it did.
    QString failure_;
};

}  // namespace Vl
