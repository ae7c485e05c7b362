// The window's file commands (new, open, save, save as) and the questions
// before closing.
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QMessageBox>
#include <QStatusBar>

#include "leftoversweep.h"
#include "mainwindow.h"
#include "nodetransfer.h"
#include "project.h"
#include "vdialogs.h"
#include "vnode.h"
#include "vnotify.h"
#include "vscreensetting.h"

bool VMainWindow::MaySaveAll() {
    QList<Vl::VNode*> changed;
    QStringList names;
    // Work that could not be written is asked about whatever the setting:
    // closing would lose it.
    QStringList failed = write_failures_;
    for (Vl::VNode* screen : screens_)
        if (saved_.Modified(screen)) {
            changed << screen;
            names << DisplayName(screen);
            failed += failed_saves_.value(screen);
        }
    failed.removeDuplicates();
    if (failed.isEmpty() && (changed.isEmpty() || !PromptSetting("SavePrompt")))
        return true;
    QString text =
        changed.isEmpty() ? tr("Edits could not be saved. Save them again before closing?")
        : changed.size() == 1
            ? tr("The screen %1 has changes that are not saved. Save them before closing?").arg(names.first())
            : tr("The screens %1 have changes that are not saved. Save them before closing?")
                  .arg(names.join(QStringLiteral(", ")));
    if (!failed.isEmpty())
        text += QStringLiteral("\n\n") + tr("These files could not be written:") + QLatin1Char('\n') +
                failed.join(QLatin1Char('\n'));
    switch (Vl::VDialogs::Message(this, failed.isEmpty() ? QMessageBox::Question : QMessageBox::Warning,
                                  tr("Save"), text,
                                  QMessageBox::Save | QMessageBox::Discard | QMessageBox::Cancel)) {
    case QMessageBox::Discard:
        return true;
    case QMessageBox::Save:
        for (Vl::VNode* screen : changed)
            if (!SaveScreen(screen, false))
                return false;
        return !changed.isEmpty() || WriteEdits();
    default:
        return false;
    }
}

bool VMainWindow::WriteEdits() {
    write_failures_.clear();
    emit Vl::VNotify::instance()->SaveEdits();
    if (write_failures_.isEmpty())
        return true;
    Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), write_failures_.join(QLatin1Char('\n')));
    return false;
}

void VMainWindow::closeEvent(QCloseEvent* event) {
    // The close button, too, takes what an editor still holds; what it
    // cannot write is asked about.
    write_failures_.clear();
    emit Vl::VNotify::instance()->SaveEdits();
    if (MaySaveAll())
        event->accept();
    else
        event->ignore();
}

Vl::VNode* VMainWindow::ScreenOfFile(const QString& path) const {
    const QString key = VProjectFile::FileKey(path);
    for (Vl::VNode* screen : screens_) {
        const QString file = screen->GetShadowAttribute(QStringLiteral("file"));
        if (!file.isEmpty() && VProjectFile::FileKey(file) == key)
            return screen;
    }
    return nullptr;
}

bool VMainWindow::OpenFile(const QString& path) {
    // A second screen of an open file would overwrite the first one's
    // edits when saved: the screen already open is shown instead.
    if (Vl::VNode* open = ScreenOfFile(path)) {
        Select(open);
        statusBar()->showMessage(
            tr("%1 is open already.")
                .arg(QDir::toNativeSeparators(open->GetShadowAttribute(QStringLiteral("file")))),
            5000);
        return true;
    }
    QString error;
    Vl::VNode* screen = VProjectFile::Open(path, *plugins_, &error);
    if (!screen) {
        QMessageBox::warning(this, tr("Warning"), error);
        return false;
    }
    AddScreen(screen);
    Select(screen);
    return true;
}

void VMainWindow::NewScreen() {
    if (!plugins_->Find(Vl::EN_Screen, 0)) {
        QMessageBox::warning(this, tr("Warning"), tr("The screen plug-in is not loaded."));
        return;
    }
    auto* dialog = new Vl::VScreenSetting(directory_, this);
    connect(dialog, &Vl::VScreenSetting::CreateScreen, this, &VMainWindow::CreateScreen);
    dialog->show();
}

void VMainWindow::CreateScreen(const Vl::ScreenSettingInfo& info) {
    Vl::IPcNodePlugin* plugin = plugins_->Find(Vl::EN_Screen, 0);
    if (!plugin)
        return;
    Vl::VNode* screen = plugin->Create();
    screen->SetAttribute(QStringLiteral("DeviceModel"), info.model, false);
    screen->SetAttribute(QStringLiteral("width"), info.width, false);
    screen->SetAttribute(QStringLiteral("height"), info.height, false);
    screen->SetAttribute(QStringLiteral("boot_logo"), info.boot_logo, false);
    AddScreen(screen);
    Select(screen);
}

void VMainWindow::Open() {
    const QStringList paths =
        Vl::VDialogs::OpenFileNames(this, tr("Open Screen"), QString(), tr("Screen files (*.qvx)"));
    for (const QString& path : paths)
        OpenFile(path);
}

void VMainWindow::Save() {
    if (Vl::VNode* screen = CurrentScreen())
        SaveScreen(screen, false);
}

void VMainWindow::SaveAs() {
    if (Vl::VNode* screen = CurrentScreen())
        SaveScreen(screen, true);
}

bool VMainWindow::SaveScreen(Vl::VNode* screen, bool choose) {
    QString path = screen->GetShadowAttribute(QStringLiteral("file"));
    if (choose || path.isEmpty()) {
        path = Vl::VDialogs::SaveFileName(
            this, tr("Save Screen"),
            path.isEmpty() ? screen->GetAttribute(QStringLiteral("name")) + ".qvx" : path,
            tr("Screen files (*.qvx)"));
        if (path.isEmpty())
            return false;
        // Two screens tied to one file would overwrite each other's edits.
        Vl::VNode* other = ScreenOfFile(path);
        if (other && other != screen) {
            Vl::VDialogs::Message(
                this, QMessageBox::Warning, tr("Warning"),
                tr("%1 is the file of the open screen \"%2\": saving there would overwrite that "
                   "screen's file. Save under another name.")
                    .arg(QDir::toNativeSeparators(path), other->GetAttribute(QStringLiteral("name"))));
            return false;
        }
    }
    const QString old_path = screen->GetShadowAttribute(QStringLiteral("file"));
    const QString from =
        (old_path.isEmpty() ? QDir::currentPath() : QFileInfo(old_path).absolutePath()) + QLatin1Char('/');
    write_failures_.clear();
    const VNodeTransfer::Carried carried =
        VNodeTransfer(plugins_).CarryFiles(screen, from, QFileInfo(path).absolutePath() + QLatin1Char('/'));
    QString error;
    QStringList failures;
    if (!carried.error.isEmpty())
        failures.append(carried.error);
    else if (!VProjectFile::Save(screen, path, &error))
        failures.append(error);
    // A Save As that failed leaves the project as it was: its names, its
    // files, its title; the copies it made go again.
    if (!failures.isEmpty()) {
        VNodeTransfer::Uncarry(carried);
        failed_saves_.insert(screen, failures);
    } else {
        failed_saves_.remove(screen);
    }
    // The documents as the editors show them, beside the file as it now is:
    // after a Save As into another folder, into the copies made there.
    emit Vl::VNotify::instance()->SaveEdits();
    failures += write_failures_;
    if (!failures.isEmpty()) {
        // Nothing counts as saved: the title keeps its mark.
        Vl::VDialogs::Message(this, QMessageBox::Warning, tr("Warning"), failures.join(QLatin1Char('\n')));
        UpdateTitle();
        return false;
    }
    saved_.Remember(screen);
    deleted_files_.Saved(screen);
    leftovers_->Start();
    screen->SetShadowAttribute(QStringLiteral("dirty"), QString());
    UpdateTitle();
    return true;
}
