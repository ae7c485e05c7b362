// The pictures an area's renderer writes for the card (glyphs, sheet
// pages), with why the last write of each failed, so that a send can stop
// on one that is stale or missing and say why.
#pragma once

#include <QHash>
#include <QImage>
#include <QString>

namespace Vl {
namespace Area {

class GlyphWriter {
public:
    // Saves image at path whole in format ("PNG"). False, with the system's
    // reason in `reason` and kept for Failure, when it could not be written.
    bool Save(const QString& path, const QImage& image, const char* format, QString* reason = nullptr);
    // The glyph at path was not written, for `reason`.
    void Fail(const QString& path, const QString& reason) { failures_.insert(path, reason); }
    // The glyph at path is whole, or not drawn at all.
    void Forget(const QString& path) { failures_.remove(path); }
    // Why the last write of the glyph at path failed; empty when it did not.
    QString Failure(const QString& path) const { return failures_.value(path); }

    // Copies a drawn glyph into a send folder; one already there stays.
    // False, with the reason in `error`, when the copy failed.
    static bool Copy(const QString& source, const QString& target, QString* error);

private:
    QHash<QString, QString> failures_;
};

}  // namespace Area
}  // namespace Vl
