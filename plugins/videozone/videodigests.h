// Digests of playlist sources, each batch in a thread of its own
// (vvideomd5thread) and for the area it was started for: the results reach
// that area's items whichever area the panel shows when they come in, and
// an item that gets its digest holds a use of its converted file
// (videouses.h). While digests run for an area its attribute "digesting"
// reads 1; it goes back to 0 when the last one is in, so that whoever waits
// on the area's changes (a send) hears of it.
#pragma once

#include <QHash>
#include <QObject>
#include <QString>
#include <QStringList>

namespace Vl {
class VNode;

namespace Videozone {

class VDigests : public QObject {
    Q_OBJECT

public:
    explicit VDigests(QObject* parent = nullptr);
    // Stops the threads still running and waits for them: what they had
    // not finished is digested again when next asked for (StartMissing).
    ~VDigests() override;

    // Digests files for area's items. With drop_unreadable (files the user
    // has just added) the first item of a file that cannot be read leaves
    // the playlist; otherwise it stays without a digest.
    void Start(Vl::VNode* area, const QStringList& files, bool drop_unreadable);
    // Digests the sources of area's items that have no digest, unless one
    // runs for them already or they could not be read and are unchanged.
    void StartMissing(Vl::VNode* area);
    bool IsRunning(const Vl::VNode* area) const;
    // True when path could not be read and has not changed since.
    bool IsUnreadable(const QString& path) const;

signals:
    // An item of area left the playlist at row: its file cannot be read.
    void ItemDropped(Vl::VNode* area, int row);
    // The last digest running for area is in.
    void Done(Vl::VNode* area);

private:
    void Arrived(Vl::VNode* area, const QString& path, const QString& digest, bool drop_unreadable);

    QHash<const Vl::VNode*, QStringList> running_;  // sources being digested, by area
    QHash<QString, QString> unreadable_;            // source -> its state when it failed
};

}  // namespace Videozone
}  // namespace Vl
