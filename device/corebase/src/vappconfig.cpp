/*
 * Answers where the programs' folders and files are and whether two files hold the same bytes.
 * Card paths are kept unresolved and go through CardPath each time they are asked for. The one
 * changeable value is the program folder, which the mutex guards; an empty one stands for the
 * flash folder.
 */
#include "vappconfig.h"

#include "vmd5.h"

#include "vl/card/cardroot.h"

#include <QCoreApplication>
#include <QDebug>
#include <QDir>
#include <QFileInfo>
#include <QMutexLocker>

#include <cstring>

namespace Vl {

namespace {

const char kFlashFactoryDir[] = "/home/root/dravo_data/factory/";
const char kStickBrightFile[] = "/home/root/usb_dev/vorel/luminance_file";
const char kFlashBrightFile[] = "/home/root/dravo_data/luminance_file";

QString CardPath(const QString& card_path) {
    return QString::fromStdString(Card::VCardRoot::Path(card_path.toStdString()));
}

}  // namespace

VAppConfig* VAppConfig::instance() {
    static VAppConfig* config = new VAppConfig;
    return config;
}

VAppConfig::VAppConfig() {
    // Each folder is made on its own; a missing parent is not made and a
    // failure shows later in whoever uses the folder.
    QDir().mkdir(WorkDir());
    // No folder has been set yet, so this makes the flash folder.
    QDir().mkdir(FactoryDir());
}

QString VAppConfig::AppDir() {
    // Qt needs the application object to exist before it can tell this path. The folder "/"
    // already ends with a slash and stays as it is.
    QString dir = QCoreApplication::applicationDirPath();
    if (!dir.endsWith(QLatin1Char('/')))
        dir += QLatin1Char('/');
    return dir;
}

QString VAppConfig::WorkDir() { return AppDir() + QStringLiteral("work/"); }

QString VAppConfig::FactoryDir() const {
    // The mutex is not recursive: code holding it must not call another method that locks it.
    QMutexLocker lock(&mutex_);
    return CardPath(factory_dir_.isEmpty() ? QString::fromLatin1(kFlashFactoryDir) : factory_dir_);
}

void VAppConfig::set_factory_dir(const QString& dir) {
    qDebug("set_factory_dir = [%s]\n", dir.toUtf8().constData());
    QMutexLocker lock(&mutex_);
    factory_dir_ = dir;
}

bool VAppConfig::PlayUSBFile() const {
    QMutexLocker lock(&mutex_);
    // Being non-empty is the whole test, so going back to flash is done with an empty dir, not
    // with the flash path.
    return !factory_dir_.isEmpty();
}

QString VAppConfig::BrightFile() const {
    const QString stick = CardPath(QString::fromLatin1(kStickBrightFile));
    // Looked up at each call, so the answer changes when a stick comes or goes.
    return QFileInfo::exists(stick) ? stick : CardPath(QString::fromLatin1(kFlashBrightFile));
}

bool VAppConfig::IsSameFile(const QString& a, const QString& b) const {
    if (!QFileInfo::exists(a) || !QFileInfo::exists(b))
        return false;
    // Each digest lives in its own object's buffer. One object for both would overwrite the first
    // digest with the second, and any two readable files would compare as equal.
    VMD5 md5a, md5b;
    const QByteArray path_a = a.toUtf8(), path_b = b.toUtf8();
    const char* digest_a = md5a.digestFile(path_a.constData());
    const char* digest_b = md5b.digestFile(path_b.constData());
    // A file that could not be read to its end counts as different.
    if (!digest_a || !digest_b)
        return false;
    const int ret = std::strcmp(digest_a, digest_b);
    if (ret != 0)
        qDebug("f1 = [%s], md51 = [%s], f2 = [%s], md52 = [%s], ret = [%d]", path_a.constData(), digest_a,
               path_b.constData(), digest_b, ret);
    return ret == 0;
}

}  // namespace Vl
