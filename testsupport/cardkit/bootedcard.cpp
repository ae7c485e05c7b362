/*
 * Runs a whole simulated card as separate processes on one loopback address, and the PC program
 * that sends to it. The constructor picks the address and ports and writes them into the card
 * root's settings; start() then launches the programs in order and waits for the player's log
 * line. The sender's environment and arguments are built from the same members, so card and sender
 * agree only while members and settings change together.
 */
#include "bootedcard.h"

#include "serverkit.h"

#include <QDir>
#include <QFile>

BootedCard::BootedCard(const QString& id, int width, int height)
    : root_(new VlTest::TempCardRoot(id, width, height)), id_(id) {
    address_ = VlTest::uniqueLoopbackAddress();
    tcpPort_ = VlTest::freePort(address_);
    udpPort_ = VlTest::freePort(address_);
    // watchdogPort_ starts at 0, so at least one port is asked for. Another is asked for while the
    // result is 0 or equals one of the card's two other ports, up to 20 times.
    for (int i = 0; i < 20 && (!watchdogPort_ || watchdogPort_ == tcpPort_ || watchdogPort_ == udpPort_); ++i)
        watchdogPort_ = VlTest::freePort(address_);
    const QString a = address_.toString();
    // Its interface as vl-mkcardroot gives it: the address it listens on,
    // in the /24 its PC has.
    for (const auto& kv :
         QList<QPair<QString, QString>>{{"bind_address", a},
                                        {"ip_address", a},
                                        {"netmask", "255.255.255.0"},
                                        {"server_address", a},
                                        {"broadcast_address", a},
                                        {"watchdog_address", a},
                                        {"tcp_port", QString::number(tcpPort_)},
                                        {"udp_port", QString::number(udpPort_)},
                                        {"watchdog_port", QString::number(watchdogPort_)},
                                        {"device_plugin_dir", qEnvironmentVariable("VL_DEVICE_PLUGIN_DIR")}})
        root_->setSetting(kv.first, kv.second);
}

void BootedCard::useOnePort() {
    udpPort_ = tcpPort_;
    root_->setSetting("udp_port", QString::number(udpPort_));
}

bool BootedCard::start() {
    const QString root = root_->path();
    const QString trouble = CardRootTrouble(root);
    if (!trouble.isEmpty()) {
        qWarning("%s", qPrintable(trouble));
        return false;
    }
    QProcessEnvironment env = VlTest::cardEnvironment(root);
    // Inserted last, so that a variable from setEnvironment() replaces one of the same name from
    // cardEnvironment().
    env.insert(env_);
    // The chain stops at the first failure and fixes the order: the serial sink must have printed
    // its "->" before the other programs start.
    return root_->isValid() &&
           sink_.start(VlTest::binary("vl-serialsink"),
                       {"--link", root + "/dev/ttyO0", "--log", root + "/serial.log"}, env) &&
           sink_.waitForOutput("->") &&
           watchdog_.start(VlTest::binary("vl-watchdog"),
                           {"--address", address_.toString(), "--port", QString::number(watchdogPort_),
                            "--log", root + "/watchdog.log"},
                           env) &&
           tick_.start(VlTest::binary("vl-ticksim"), {"--card-root", root, "--hz", "30"}, env) &&
           boot_.start(VlTest::binary("vl-cardboot"), {"--card-root", root}, env) &&
           logSays("dravo.log", "Login server success", 1, 15000);
}

QByteArray BootedCard::log(const QString& name) const {
    QFile f(root_->path() + QLatin1Char('/') + name);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Each poll counts from the start of the file, so text logged before the call counts too: to wait
// for a second log-in, pass 2. A file that does not exist yet reads as empty, and the wait goes
// on.
bool BootedCard::logSays(const QString& name, const QByteArray& text, int count, int timeout_ms) const {
    return VlTest::waitUntil([&] { return log(name).count(text) >= count; }, timeout_ms);
}

QProcessEnvironment BootedCard::pcEnvironment(const QString& work) const {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    const QHostAddress pc(address_.toIPv4Address() + 1);
    env.insert("VL_APP_DIR", work);
    env.insert("VL_SETTINGS_FILE", work + "/setting.ini");
    env.insert("VL_LINK_ADAPTERS", pc.toString() + "/255.255.255.0");
    env.insert("VL_LINK_BROADCAST", QHostAddress((address_.toIPv4Address() & 0xFFFFFF00u) | 0xFF).toString());
    env.insert("VL_LINK_SEARCH_PORT", QString::number(VlTest::freePort(pc)));
    env.insert("VL_LINK_CARD_PORT", QString::number(udpPort_));
    env.insert("VL_LINK_SESSION_PORT", QString::number(tcpPort_));
    QDir().mkpath(work + "/outputpath");
    return env;
}

void BootedCard::startSend(QProcess& send, const QString& work, const QString& folder,
                           const QStringList& relay) const {
    send.setProcessEnvironment(pcEnvironment(work));
    send.setProcessChannelMode(QProcess::MergedChannels);
    const QStringList direct{"--add", QStringLiteral("%1:%2").arg(address_.toString()).arg(udpPort_)};
    send.start(VlTest::binary("vl-send"),
               QStringList{"--wait", "20"} + (relay.isEmpty() ? direct : relay) + QStringList{id_, folder});
}

int BootedCard::send(const QString& work, const QString& folder, QByteArray* output,
                     const QStringList& relay) const {
    QProcess send;
    startSend(send, work, folder, relay);
    // After 60 seconds without an end the result is -1, but the output so far is still handed
    // over.
    const bool ended = send.waitForFinished(60000);
    if (output)
        *output = send.readAll();
    return ended ? send.exitCode() : -1;
}
