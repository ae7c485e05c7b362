// Prepares the send folders of screens: the plug-ins' generators run on a
// copy of each screen, whose tree is then written as the folder's
// "config.qvx".
#pragma once

#include <QHash>
#include <QList>
#include <QObject>
#include <QString>

#include <functional>

class VPluginRegistry;
namespace Vl {
class VNode;
}

class VSendPreparer : public QObject {
    Q_OBJECT
public:
    VSendPreparer(const VPluginRegistry* plugins, const QList<Vl::VNode*>* screens,
                  QObject* parent = nullptr);

    // Send folder of a screen, without a trailing "/": "<outputpath>/send/<n>",
    // n the screen's index, or "<n>-<k>" while transfers still read that one.
    QString SendFolder(Vl::VNode* screen) const;
    // Tells whether transfers still read a folder (the cluster-send dialog's
    // view by default).
    void set_folder_in_use(std::function<bool(const QString&)> in_use) { in_use_ = std::move(in_use); }
    // Generates one screen; false (and errorString()) when its folder could
    // not be made or its screen file not written.
    // Video areas convert in the background after the send notice: the
    // screen waits until each reads "already" "1", while a conversion runs,
    // at most this long (default 300 s).
    bool Prepare(Vl::VNode* screen);
    // Prepare's generation into folder, made beforehand: waits for the video
    // conversions, runs the generators on a copy of the screen and writes
    // the copy as the folder's "config.qvx". For a USB stick (usb) the copy
    // carries "ExportUsb" 1, so files a send takes from elsewhere (videos)
    // are copied into the folder too.
    bool Generate(Vl::VNode* screen, const QString& folder, bool usb = false);
    QString errorString() const { return error_; }
    void set_video_wait_ms(int ms) { video_wait_ms_ = ms; }

public slots:
    // Answers the cluster-send dialog's request: prepares each screen and
    // reports each one with ScreenReady (connected to the dialog's NodeReady).
    void PrepareScreens(QList<Vl::VNode*>& screens);

signals:
    void ScreenReady(Vl::VNode* screen);
    // What the send waits for, or why a screen failed; for a status line.
    void Status(const QString& text);

private:
    void GenerateTree(Vl::VNode* node, const QString& folder, QList<QHash<QString, QString>*>* files);
    bool WaitForVideos(Vl::VNode* screen);

    const VPluginRegistry* plugins_;
    const QList<Vl::VNode*>* screens_;
    QString error_;
    std::function<bool(const QString&)> in_use_;
    int video_wait_ms_ = 300000;
};
