// vl-mkfirmware --version A.B.C.D [--type 0|1|2] OUT [CARD_PATH=FILE]...
//
// Makes a firmware package: the 8-byte header (type 0 player, 1 FPGA, 2
// both; the version) and a gzip tar archive holding update.sh and the
// files, each to be put at its card path ("/home/root/dravo/dravo=build/bin/
// dravo"). The script is plain commands that a card's shell runs and a
// simulated card plays: it copies the files into place, writes the new
// version into /home/root/dravo/version, marks a failed upgrade where the
// server looks for it, and restarts the card.
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>

#include <cstdio>

#include "vl/card/commandline.h"
#include "vl/file/vwholefile.h"
#include "vl/wire/upgrade.h"

namespace {

const char kUsage[] =
    "usage: vl-mkfirmware --version A.B.C.D [--type 0|1|2] OUT [CARD_PATH=FILE]...\n"
    "Makes a firmware package whose update.sh puts each FILE at its CARD_PATH.\n"
    "  --type  0 player (default), 1 FPGA, 2 both\n";
const option kOptions[] = {{"version", required_argument, nullptr, 'v'},
                           {"type", required_argument, nullptr, 't'},
                           {nullptr, 0, nullptr, 0}};

// Makes one shell word of a text: each inner quote closes the string, adds an escaped quote and
// opens it again, so it's becomes 'it'\''s'. Script needs this for card paths with spaces or
// quotes.
QString Quoted(const QString& s) {
    QString q = s;
    q.replace(QLatin1Char('\''), QStringLiteral("'\\''"));
    return QLatin1Char('\'') + q + QLatin1Char('\'');
}

QByteArray Script(const QString& version, const QStringList& cardPaths) {
    QString s = QStringLiteral(
                    "#!/bin/sh\n"
                    "# Firmware %1: puts the package's files in place, notes the new version\n"
                    "# and restarts the card. It starts where the package was unpacked:\n"
                    "# /tmp/VL_Firmware/bin from the network, /tmp/VL_Firmware from a stick.\n"
                    "cd /tmp/VL_Firmware/bin 2>/dev/null || cd /tmp/VL_Firmware || exit 1\n")
                    .arg(version);
    // Sources are relative to the folder entered by cd: /home/root/dravo/dravo is copied from
    // files/home/root/dravo/dravo, the layout Make builds. The three-argument arg() fills its
    // places in one pass, so a %1 inside a path is not taken for a placeholder.
    for (const QString& path : cardPaths)
        s += QStringLiteral("mkdir -p %1 && \\\n    cp -f %2 %3 && \\\n")
                 .arg(Quoted(QFileInfo(path).path()), Quoted(QStringLiteral("files") + path), Quoted(path));
    // Ends the && chain that the copies began. The version is noted only when every copy worked; a
    // failure skips on to the || branch, which writes 0 to server_upgrade_state. sync and reboot
    // stand outside the chain and run either way, and files copied before a failure stay in place.
    // Without files the chain starts at the first echo.
    s += QStringLiteral(
             "    echo %1 > /home/root/dravo/version && \\\n"
             "    echo 1 > /usr/share/info/dravo_state || \\\n"
             "    echo 0 > /usr/share/info/server_upgrade_state\n"
             "sync\n"
             "reboot\n")
             .arg(version);
    return s.toUtf8();
}

bool Fail(const QString& why) {
    std::fprintf(stderr, "vl-mkfirmware: %s\n", why.toLocal8Bit().constData());
    return false;
}

bool Make(const QString& out, const QString& version, quint32 type, const QStringList& files) {
    const quint32 word = Vl::Wire::VersionFileWord(version.toStdString());
    // The text must survive the trip into the word and back unchanged, so a spelling the word
    // cannot hold is refused. Script puts this text into the shell commands unquoted and relies on
    // this check.
    if (Vl::Wire::VersionWordText(word) != version.toStdString() || word == 0)
        return Fail(QStringLiteral("%1 is no version a.b.c.d").arg(version));
    // Removed with its contents when dir goes out of scope, on the error returns too.
    QTemporaryDir dir;
    if (!dir.isValid())
        return Fail(QStringLiteral("no temporary folder"));
    QStringList cardPaths;
    for (const QString& f : files) {
        // The first = splits, so FILE may contain more of them. Without one, eq is -1 and the
        // check below refuses the argument.
        const int eq = f.indexOf(QLatin1Char('='));
        const QString path = QDir::cleanPath(f.left(eq));
        if (eq <= 0 || !path.startsWith(QLatin1Char('/')) || path == QLatin1String("/") ||
            path.contains(QLatin1String("/../")))
            return Fail(QStringLiteral("%1 is no CARD_PATH=FILE").arg(f));
        const QString into = dir.path() + QStringLiteral("/files") + path;
        // QFile::copy does not overwrite, so naming the same card path twice fails here.
        if (!QDir().mkpath(QFileInfo(into).path()) || !QFile::copy(f.mid(eq + 1), into))
            return Fail(QStringLiteral("cannot take %1").arg(f.mid(eq + 1)));
        cardPaths << path;
    }
    const QString script = dir.path() + QStringLiteral("/update.sh");
    QString reason;
    if (!Vl::VWholeFile::Save(script, Script(version, cardPaths), &reason))
        return Fail(QStringLiteral("cannot write update.sh: %1").arg(reason));
    QFile::setPermissions(script, QFile::permissions(script) | QFileDevice::ExeOwner);

    QStringList members{QStringLiteral("update.sh")};
    // The files folder exists only if something was copied; naming it otherwise would make tar
    // fail.
    if (!cardPaths.isEmpty())
        members << QStringLiteral("files");
    QProcess tar;
    tar.setWorkingDirectory(dir.path());
    tar.start(QStringLiteral("tar"), QStringList{"--owner=0", "--group=0", "-czf", "-"} + members);
    // waitForFinished also returns false if tar could not start or runs longer than two minutes.
    // QProcess buffers the archive meanwhile, so it can be read whole afterwards.
    if (!tar.waitForFinished(120000) || tar.exitStatus() != QProcess::NormalExit || tar.exitCode() != 0)
        return Fail(QStringLiteral("tar: %1").arg(QString::fromLocal8Bit(tar.readAllStandardError())));
    const QByteArray archive = tar.readAllStandardOutput();

    Vl::Wire::FirmwareFileHeader header;
    header.type = type;
    header.version = word;
    const auto head = header.Encode();
    const QByteArray package =
        QByteArray(reinterpret_cast<const char*>(head.data()), int(head.size())) + archive;
    if (!Vl::VWholeFile::Save(out, package, &reason))
        return Fail(QStringLiteral("cannot write %1: %2").arg(out, reason));
    std::printf("%s\n", QFile::encodeName(out).constData());
    return true;
}

}  // namespace

int main(int argc, char** argv) {
    if (const auto end = Vl::Card::CheckCommandLine(argc, argv, {kUsage, kOptions}))
        return *end;
    QCoreApplication app(argc, argv);
    QString version, out;
    quint32 type = 0;
    QStringList files;
    const QStringList args = app.arguments();
    for (int i = 1; i < args.size(); ++i) {
        const QString& a = args[i];
        if (a == QLatin1String("--version") && i + 1 < args.size()) {
            version = args[++i];
        } else if (a == QLatin1String("--type") && i + 1 < args.size()) {
            bool ok = false;
            type = args[++i].toUInt(&ok);
            // A bad type empties version and moves i to the end, so the loop stops and the usage
            // check below answers.
            if (!ok || type > Vl::Wire::kFirmwareMaxType)
                version.clear(), i = int(args.size());
        } else if (out.isEmpty() && !a.startsWith(QLatin1Char('-'))) {
            out = a;
        } else if (!a.startsWith(QLatin1Char('-'))) {
            files << a;
        } else {
            // Reached by an unknown option, and by --version or --type standing last without a
            // value.
            version.clear(), i = int(args.size());
        }
    }
    if (version.isEmpty() || out.isEmpty()) {
        std::fputs(kUsage, stderr);
        return 2;
    }
    return Make(out, version, type, files) ? 0 : 1;
}
