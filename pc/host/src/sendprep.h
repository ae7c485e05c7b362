// Prepares the send folders of screens: the plug-ins' generators run on a
// copy of each screen, whose tree is then written as the folder's
// "config.qvx".
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>
#include <memory>

#include "vl/file/vwholefile.h"
#include "vl/pc/pcnodeplugin.h"

class QEventLoop;
class VPluginRegistry;

class VSendPreparer : public QObject {
    Q_OBJECT
public:
    VSendPreparer(const VPluginRegistry* plugins, const QList<Vl::VNode*>* screens,
                  QObject* parent = nullptr);

    // Send folder of a screen, without a trailing "/": "<outputpath>/send/<n>",
    // n the screen's index, or "<n>-<k>" while transfers still read that one.
    QString SendFolder(Vl::VNode* screen) const;
    // Tells whether transfers still read a folder (the send queues' view by
    // default).
    void set_folder_in_use(std::function<bool(const QString&)> in_use) { in_use_ = std::move(in_use); }
    // Generates one screen; false (and errorString()) when an area of it
    // has no plug-in here, or its folder could not be made or its screen
    // file not written.
    // Some nodes get ready in the background after the send notice (video
    // conversions): the screen waits while the plug-ins say a node of it is
    // being worked on, at most this long (default 300 s).
    // The folder made goes to *folder.
    bool Prepare(Vl::VNode* screen, QString* folder = nullptr);
    // Prepare's generation into folder, made beforehand: waits until every
    // node is ready to send, runs the generators on a copy of the screen and
    // writes the copy as the folder's "config.qvx", and the files its sends
    // carry from elsewhere for the device link. For a USB stick (usb) the
    // copy carries "ExportUsb" 1, so that those files are copied into the
    // folder instead.
    bool Generate(Vl::VNode* screen, const QString& folder, bool usb = false);
    QString errorString() const { return error_; }
    // Sends the notice that makes the plug-ins bring the screen's files up
    // to date (VNotify::SendScreen); false (and errorString()) when the
    // user cancelled their work.
    bool Notify(Vl::VNode* screen);
    void set_ready_wait_ms(int ms) { ready_wait_ms_ = ms; }
    int ready_wait_ms() const { return ready_wait_ms_; }
    // Ends the wait of a Generate at once (the user's Cancel): it fails as
    // cancelled, before anything is generated.
    void CancelWait();

public slots:
    // Answers the cluster-send dialog's request: prepares each screen and
    // reports each one with ScreenReady, for the send queue.
    void PrepareScreens(QList<Vl::VNode*>& screens);

signals:
    // The screen's send folder; empty when it could not be prepared, and
    // failure then says why.
    void ScreenReady(Vl::VNode* screen, const QString& folder, const QString& failure);
    // What the send waits for, or why a screen failed; for a status line.
    void Status(const QString& text);

private:
    // False (and errorString()) when an area of screen has no plug-in to
    // make its files: the card would get the area without them.
    bool AllMade(Vl::VNode* screen);
    // Generate, once AllMade holds.
    bool Make(Vl::VNode* screen, const QString& folder, bool usb);
    // Stops at the first node whose files could not all be made.
    Vl::VGenerated GenerateTree(Vl::VNode* node, const QString& folder,
                                QList<QHash<QString, QString>*>* files);
    // Asks every node's plug-in whether it is ready to send (see
    // Vl::IPcNodePlugin::ReadyToSend).
    bool WaitUntilReady(Vl::VNode* screen);

    // The folder of the send folders, from the first send on: their files
    // are not synced, the ones their sends write later included.
    std::unique_ptr<Vl::VWholeFile::ScratchFolder> send_area_;
    const VPluginRegistry* plugins_;
    const QList<Vl::VNode*>* screens_;
    QString error_;
    std::function<bool(const QString&)> in_use_;
    int ready_wait_ms_ = 300000;
    bool wait_cancelled_ = false;
    QEventLoop* waiting_ = nullptr;
};
