// Sends what the settings dialogs do not to one card's settings session:
//
//   vl-cardset [--wait SECONDS] [--add ip:port] ID upload FILE [move|copy|discard]
//   vl-cardset ... ID frame KEY=VALUE... [--save]
//   vl-cardset ... ID read 4|8|9 [--out FILE]
//   vl-cardset ... ID percent N
//   vl-cardset ... ID logo FILE
//
// upload sends a setting.ss and has the card move it into place (default),
// copy it over the working file, or discard it. frame passes display
// frames through; with --save the card also keeps them in its setting.ss.
// read prints the records of the answer to command 4 or 8 ("key value"
// lines, the percent as key 253), or with 9 the percent and the card's
// whole setting.ss (written to --out). percent sets the luminance percent.
// logo sends a boot logo through the settings link (Tcplink) and prints
// the time from the request to the card's answer; the card has
// Tcplink::BootLogoWaitMs to answer once the logo's last byte went out.
// Exit status 0 when every message went out and every answer came.
#include "tcplink.h"
#include "vanswerassembler.h"
#include "vdevicedirectory.h"

#include <vl/file/vwholefile.h>
#include <vl/wire/session.h>
#include <vl/wire/settings.h>

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QHostAddress>
#include <QTcpSocket>
#include <QThread>

#include <csignal>
#include <cstdio>

namespace {

using Vl::Wire::SettingsMessage;

// This bounds each blocking wait for a write or an answer. Connecting and the log-in use
// Tcplink::kConnectTimeoutMs instead.
constexpr int kTimeoutMs = Tcplink::kAnswerTimeoutMs;
// 1 << 20 is 1048576 bytes, the limit handed to the assembler; Receive reports the assembler's
// failure as an answer that is too long.
constexpr int kMaxAnswer = 1 << 20;

// The QByteArray constructor copies the bytes, so the result stays valid after the vector is gone.
// Send relies on this when it passes the temporary from WrapSessionMessage.
QByteArray Bytes(const std::vector<uint8_t>& v) {
    return QByteArray(reinterpret_cast<const char*>(v.data()), int(v.size()));
}

// One settings session, used blocking.
class Session {
public:
    // Binds, connects and, for a wrapped target, logs in before any settings message may go out.
    // The target is stored first because Send later reads its wrapped flag to choose the message
    // form.
    bool Open(const VSettingsTarget& target) {
        target_ = target;
        // Port 0 lets the system pick a free port; only the source address is fixed, so the
        // connection starts from the target's local address on a computer with several.
        if (!socket_.bind(QHostAddress(target.local_ip), 0, QAbstractSocket::ReuseAddressHint))
            return Fail("cannot bind " + target.local_ip);
        socket_.connectToHost(QHostAddress(target.ip), target.port);
        if (!socket_.waitForConnected(Tcplink::kConnectTimeoutMs))
            return Fail("cannot connect: " + socket_.errorString());
        if (!target.wrapped)
            return true;
        const auto login = Vl::Wire::EncodeSessionLogIn(Vl::Wire::kSubTypeSettings);
        socket_.write(reinterpret_cast<const char*>(login.data()), int(login.size()));
        QByteArray back;
        // TCP may deliver the log-in answer in parts. Reading no more than the missing count
        // leaves later bytes in the socket for Receive. The timeout applies to each wait, not to
        // the whole loop.
        while (back.size() < int(Vl::Wire::kSessionLogInLength)) {
            if (!socket_.waitForReadyRead(Tcplink::kConnectTimeoutMs))
                return Fail("no log-in answer");
            back += socket_.read(int(Vl::Wire::kSessionLogInLength) - back.size());
        }
        uint8_t status = 0;
        // The status is looked at only after a successful decode, so the 0 set above is never
        // taken for the card's reply.
        if (!Vl::Wire::DecodeSessionLogInBack(reinterpret_cast<const uint8_t*>(back.constData()),
                                              size_t(back.size()), &status) ||
            status == Vl::Wire::kLogInRefused)
            return Fail("log-in refused");
        return true;
    }

    // Success means the whole message left Qt's buffer for the system, not that the card acted on
    // it. Only Receive shows an answer from the card.
    bool Send(const SettingsMessage& message) {
        const std::vector<uint8_t> m = message.Encode();
        const QByteArray out =
            target_.wrapped ? Bytes(Vl::Wire::WrapSessionMessage(Vl::Wire::kSubTypeSettings, m)) : Bytes(m);
        if (socket_.write(out) != out.size())
            return Fail("send failed");
        // write only queues the bytes, and no event loop runs during a session, so the queue has
        // to be drained here by waiting.
        while (socket_.bytesToWrite() > 0)
            if (!socket_.waitForBytesWritten(kTimeoutMs))
                return Fail("send failed: " + socket_.errorString());
        return true;
    }

    // The answer of the kind expected, whole.
    bool Receive(VAnswerAssembler::Kind kind, QByteArray* answer) {
        // Each answer gets a fresh assembler, since Start fixes the kind that tells when the
        // answer is whole.
        VAnswerAssembler assembler(kMaxAnswer);
        assembler.Start(kind);
        QElapsedTimer waited;
        waited.start();
        for (;;) {
            // Feeding comes before waiting because the answer may already be in Qt's buffer from
            // an earlier wait; waitForReadyRead reports only new data.
            const VAnswerAssembler::State state = assembler.Feed(socket_.readAll());
            if (state == VAnswerAssembler::kComplete) {
                *answer = assembler.answer();
                return true;
            }
            if (state == VAnswerAssembler::kFailed)
                return Fail("answer too long");
            // The elapsed check stops a card that keeps sending small parts without finishing. A
            // last wait can begin just before the limit, so the total can approach twice
            // kTimeoutMs.
            if (waited.elapsed() > kTimeoutMs || !socket_.waitForReadyRead(kTimeoutMs))
                return Fail("no answer");
        }
    }

    // Called after failed commands as well, so the result of the Send is not used and does not
    // change the exit status.
    void End() {
        Send(SettingsMessage::Command(Vl::Wire::kSetEnd));
        socket_.disconnectFromHost();
        // With nothing left to write, disconnectFromHost may finish at once, and Qt does not allow
        // waiting for disconnection on an unconnected socket.
        if (socket_.state() != QAbstractSocket::UnconnectedState)
            socket_.waitForDisconnected(1000);
    }

private:
    // Returns false so that callers can report and give up in one return statement.
    bool Fail(const QString& what) {
        fprintf(stderr, "vl-cardset: %s\n", qPrintable(what));
        return false;
    }

    VSettingsTarget target_;
    QTcpSocket socket_;
};

// Sends start, the pieces in file order, then the finishing command. The file is read whole before
// the start command, so one that cannot be opened leaves the card's upload state untouched.
bool Upload(Session* s, const QString& path, const QString& mode) {
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        fprintf(stderr, "vl-cardset: cannot read %s\n", qPrintable(path));
        return false;
    }
    const QByteArray data = file.readAll();
    // An absent mode arrives as an empty string and falls through to the last case, the same as
    // move.
    const uint32_t finish = mode == QLatin1String("copy")      ? Vl::Wire::kSetSaveUploadInPlace
                            : mode == QLatin1String("discard") ? Vl::Wire::kSetDiscardUpload
                                                               : Vl::Wire::kSetSaveUpload;
    if (!s->Send(SettingsMessage::Command(Vl::Wire::kSetUploadStart)))
        return false;
    const int piece = int(Vl::Wire::kSettingsMaxUploadPiece);
    // mid shortens the last part by itself: with a piece of 1000 and a file of 2500 bytes, at
    // takes 0, 1000 and 2000, and the parts are 1000, 1000 and 500 bytes long.
    for (int at = 0; at < data.size(); at += piece) {
        const QByteArray part = data.mid(at, piece);
        if (!s->Send(SettingsMessage::UploadPiece(reinterpret_cast<const uint8_t*>(part.constData()),
                                                  size_t(part.size()))))
            return false;
    }
    return s->Send(SettingsMessage::Command(finish));
}

// All pairs are parsed before the first message is sent, so one bad pair means no frame goes out.
bool Frames(Session* s, const QStringList& pairs, bool save) {
    QList<QPair<uint8_t, uint32_t>> frames;
    for (const QString& pair : pairs) {
        const QStringList kv = pair.split(QLatin1Char('='));
        bool key_ok = false, value_ok = false;
        // Base 0 follows the C prefixes: 0x10 is 16 and 010 is 8. value() yields an empty string
        // for a missing part, which fails to convert instead of reading out of range.
        const uint key = kv.value(0).toUInt(&key_ok, 0);
        const uint value = kv.value(1).toUInt(&value_ok, 0);
        // The size check turns away input such as 5=1=2, whose first two parts would convert. The
        // bound of 255 keeps the cast to uint8_t below from changing the key.
        if (kv.size() != 2 || !key_ok || !value_ok || key > 255) {
            fprintf(stderr, "vl-cardset: not a frame: %s (KEY=VALUE, KEY 0-255)\n", qPrintable(pair));
            return false;
        }
        frames << qMakePair(uint8_t(key), uint32_t(value));
    }
    // The save switch must be on before the first frame, and is turned off again after the last
    // one.
    if (save && !s->Send(SettingsMessage::Command(Vl::Wire::kSetRealTimeSaveOn)))
        return false;
    for (const auto& f : frames)
        if (!s->Send(SettingsMessage::Frame(f.first, f.second)))
            return false;
    return !save || s->Send(SettingsMessage::Command(Vl::Wire::kSetRealTimeSaveOff));
}

void PrintRecords(const std::vector<Vl::Wire::SettingRecord>& records) {
    for (const auto& r : records)
        printf("%u %u\n", r.key, r.value);
}

bool Read(Session* s, int which, const QString& out) {
    QByteArray answer;
    // A function rather than a stored pointer, because Receive replaces the contents of answer
    // later and the data address changes with it.
    const auto bytes = [&] { return reinterpret_cast<const uint8_t*>(answer.constData()); };
    std::vector<Vl::Wire::SettingRecord> records;
    if (which == 4) {
        if (!s->Send(SettingsMessage::Command(Vl::Wire::kSetReadParameters)) ||
            !s->Receive(VAnswerAssembler::kParameterBlock, &answer))
            return false;
        Vl::Wire::DecodeSettingsParameterBlock(bytes(), size_t(answer.size()), &records);
        PrintRecords(records);
        return true;
    }
    if (which == 8) {
        uint32_t percent = 0;
        // The order of the operands is the protocol: request, answer, decode, each run only if the
        // one before succeeded.
        if (!s->Send(SettingsMessage::Command(Vl::Wire::kSetReadLuminance)) ||
            !s->Receive(VAnswerAssembler::kLuminanceBlock, &answer) ||
            !Vl::Wire::DecodeSettingsLuminanceBlock(bytes(), size_t(answer.size()), &records, &percent))
            return false;
        PrintRecords(records);
        printf("%u %u\n", Vl::Wire::kSettingsPercentKey, percent);
        return true;
    }
    bool present = false;
    uint32_t percent = 0;
    std::string file;
    if (!s->Send(SettingsMessage::Command(Vl::Wire::kSetDumpSettingFile)) ||
        !s->Receive(VAnswerAssembler::kDump, &answer) ||
        !Vl::Wire::DecodeSettingsDump(bytes(), size_t(answer.size()), &present, &percent, &file))
        return false;
    // A card without the file is a valid answer, so this counts as success, and nothing is written
    // to --out.
    if (!present) {
        printf("no setting.ss\n");
        return true;
    }
    printf("%u %u\n", Vl::Wire::kSettingsPercentKey, percent);
    // The records are printed before the file is saved, so they are shown even if writing --out
    // fails.
    PrintRecords(Vl::Wire::SettingUnits(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    QString why;
    if (!out.isEmpty() && !Vl::VWholeFile::Save(out, QByteArray(file.data(), int(file.size())), &why)) {
        fprintf(stderr, "vl-cardset: cannot write %s: %s\n", qPrintable(out), qPrintable(why));
        return false;
    }
    return true;
}

bool Logo(const VDeviceDirectory* directory, const QString& id, const QString& path) {
    QObject owner;
    // Owned by owner, so the link is destroyed when this function returns, before main stops the
    // directory it was given.
    auto* link = new Tcplink(directory, &owner);
    bool ok = false;
    QEventLoop wait;
    // Using wait as the context object ends the connection when wait is destroyed, which happens
    // before ok, captured by reference, goes away.
    QObject::connect(link, &Tcplink::SendBootScreenSuccess, &wait, [&] {
        ok = true;
        wait.quit();
    });
    QObject::connect(link, &Tcplink::SendBootScreenFailure, &wait, &QEventLoop::quit);
    // Used only to choose the failure text. With a bound of 5000 ms, a failure after 5200 ms is
    // reported as no answer, and one after 300 ms as a refusal or a failed connection.
    const int bound_ms = Tcplink::BootLogoWaitMs(QFileInfo(path).size());
    QElapsedTimer sending;
    sending.start();
    // SendBootScreen takes only the path, so the card has to be set first.
    link->SetBootScreenId(id, 0);
    link->SendBootScreen(path);
    wait.exec();
    const qint64 spent_ms = sending.elapsed();
    printf("%s\nsend time %.3f s\n", ok ? "logo stored" : "logo failed", sending.nsecsElapsed() / 1e9);
    if (!ok)
        fprintf(stderr, "vl-cardset: %s\n",
                spent_ms >= bound_ms
                    ? qPrintable(QStringLiteral("no answer from the card within %1 s of the logo's last byte")
                                     .arg(bound_ms / 1000.0))
                    : "the card refused the logo, or the connection to it failed");
    return ok;
}

bool Known(const VDeviceDirectory* directory, const QString& id) {
    VSettingsTarget target;
    return VSettingsTarget::Find(directory, id, false, &target);
}

}  // namespace

int main(int argc, char** argv) {
    // A card that closes its end shows as a failed write.
    signal(SIGPIPE, SIG_IGN);
    QCoreApplication app(argc, argv);
    QCommandLineParser parser;
    const QCommandLineOption wait_option("wait", "How long to wait for the card to be found.", "SECONDS",
                                         "10");
    const QCommandLineOption add_option("add", "Also search this card address (repeatable).", "ip:port");
    const QCommandLineOption save_option("save", "frame: the card also keeps the values in its setting.ss.");
    const QCommandLineOption out_option("out", "read 9: write the card's setting.ss here.", "FILE");
    parser.addOptions({wait_option, add_option, save_option, out_option});
    // parse, unlike process, does not exit on a bad option, so the usage text and status 2 below
    // cover that case too.
    const bool parsed = parser.parse(app.arguments());
    const QStringList args = parser.positionalArguments();
    const QString command = args.value(1);
    // The size check comes first, which makes args[2] valid in the tests after it. percent stops
    // at 255 because it is sent as a single byte.
    const bool usable =
        parsed && args.size() >= 3 &&
        ((command == QLatin1String("upload") && args.size() <= 4) || command == QLatin1String("frame") ||
         (command == QLatin1String("read") && args.size() == 3 &&
          QStringList({"4", "8", "9"}).contains(args[2])) ||
         (command == QLatin1String("logo") && args.size() == 3) ||
         (command == QLatin1String("percent") && args.size() == 3 && args[2].toUInt() <= 255 &&
          !args[2].isEmpty()));
    if (!usable) {
        fprintf(stderr,
                "usage: vl-cardset [--wait SECONDS] [--add ip:port] ID upload FILE [move|copy|discard]\n"
                "       vl-cardset ... ID frame KEY=VALUE... [--save]\n"
                "       vl-cardset ... ID read 4|8|9 [--out FILE]\n"
                "       vl-cardset ... ID percent N\n"
                "       vl-cardset ... ID logo FILE\n");
        return 2;
    }
    const QString id = args[0];
    VDeviceDirectory directory;
    for (const QString& address : parser.values(add_option)) {
        const QStringList ipport = address.split(QLatin1Char(':'));
        directory.AddSearchAddress(ipport.value(0), ipport.value(1));
    }
    directory.Start();
    QElapsedTimer waited;
    waited.start();
    // Looks every 20 ms until the card appears or the time is up; the default of 10 gives 10000
    // ms. With --wait 0 the card is looked up once here without sleeping.
    while (!Known(&directory, id) && waited.elapsed() < parser.value(wait_option).toInt() * 1000)
        QThread::msleep(20);

    VSettingsTarget target;
    bool ok = VSettingsTarget::Find(&directory, id, false, &target);
    if (!ok) {
        // A search that cannot send finds nothing: say why.
        const QString fault = directory.SearchFault();
        fprintf(stderr, "vl-cardset: card %s not found%s\n", qPrintable(id),
                qPrintable(fault.isEmpty() ? QString() : QStringLiteral(": ") + fault));
    }
    if (ok && command == QLatin1String("logo")) {
        ok = Logo(&directory, id, args[2]);
        fflush(stdout);
        directory.Stop();
        return ok ? 0 : 1;
    }
    Session session;
    ok = ok && session.Open(target);
    // End is paired with a successful Open: it runs whether or not the command worked, and is
    // skipped if no session was opened.
    if (ok) {
        if (command == QLatin1String("upload"))
            ok = Upload(&session, args[2], args.value(3));
        else if (command == QLatin1String("frame"))
            ok = Frames(&session, args.mid(2), parser.isSet(save_option));
        else if (command == QLatin1String("read"))
            ok = Read(&session, args[2].toInt(), parser.value(out_option));
        else
            ok = session.Send(
                SettingsMessage::Command(Vl::Wire::kSetLuminancePercent, {uint8_t(args[2].toUInt())}));
        session.End();
    }
    fflush(stdout);
    directory.Stop();
    return ok ? 0 : 1;
}
