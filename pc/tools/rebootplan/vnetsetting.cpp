/*
 * Sends read and set requests for a card's reboot plan over a link made on first use. operation_
 * remembers the kind of the last request, and the link's bare success flag is worded from it
 * before it is passed on. Read bytes take a separate path: GetPloyBack decodes them into the
 * caller's record and then announces it. The device id has to be set before either request.
 */
#include "vnetsetting.h"

#include <QCoreApplication>
#include <QDebug>

#include "tcplink.h"

namespace {
QString T(const char* text) { return QCoreApplication::translate("VNetSetting", text); }
}  // namespace

VNetSetting::VNetSetting(const VDeviceDirectory* directory, QObject* parent)
    : QObject(parent), directory_(directory) {}

VNetSetting::~VNetSetting() {
    if (link_)
        link_->SetCloseFlag(true);
    qDebug() << "VNetSetting destroyed";
}

void VNetSetting::MakeLink() {
    if (link_)
        return;
    // The link lives in the worker thread; both signals arrive queued.
    link_ = new Tcplink(directory_, this);
    connect(link_, &Tcplink::Result, this, qOverload<bool>(&VNetSetting::Result));
    connect(link_, &Tcplink::GetRebootPloyBack, this, &VNetSetting::GetPloyBack);
    causes_ = new TcplinkCauses(this);
    causes_->Watch(link_);
}

void VNetSetting::SetDeviceId(const QString& id) { id_ = id; }

void VNetSetting::GetRebootPloy(Vl::Wire::VRebootSession* target) {
    MakeLink();
    operation_ = kReadBack;
    target_ = target;
    link_->GetRebootPloy(id_);
}

void VNetSetting::SetRebootPloy(const char* record) {
    MakeLink();
    operation_ = kSet;
    // The explicit length matters: a record may hold zero bytes, at which a plain char* conversion
    // would stop.
    link_->SetRebootPloy(id_, QByteArray(record, int(Vl::Wire::kRebootSessionLength)));
}

void VNetSetting::Result(bool result) {
    QString text;
    if (operation_ == kReadBack) {
        text = result ? T("Readback Success!") : T("Readback Failed!");
    } else if (operation_ == kSet) {
        text = result ? T("Successfully Set!") : T("Set Failed!");
    } else {
        qDebug() << "errno type: " << operation_;
        return;
    }
    // Taken on success too, so a cause never sticks to a later result.
    const QString told = causes_->WithLast(text);
    emit Result(result, result ? text : told);
}

void VNetSetting::GetPloyBack(QByteArray data) {
    // A wrong length, or an answer before any read was asked for, must not reach Decode, which
    // writes through target_.
    if (data.size() != int(Vl::Wire::kRebootSessionLength) || !target_) {
        qDebug() << "size error!";
        return;
    }
    Vl::Wire::VRebootSession::Decode(reinterpret_cast<const uint8_t*>(data.constData()), size_t(data.size()),
                                     target_);
    emit RebootPloy(target_);
}
