// An area's file survives its writer being killed at any moment: a child
// process saves two texts in turn, the test kills it at random points and
// then finds one whole text or the other, never a mix or a cut.
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

namespace {

QByteArray ReadAll(const QString& path) {
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

}  // namespace

class TstSaveTorture : public QObject {
    Q_OBJECT

private slots:
    void killedWriterLeavesWholeFile();
};

void TstSaveTorture::killedWriterLeavesWholeFile() {
    const quint32 seed = QRandomGenerator::global()->generate();
    qInfo("seed %u", seed);
    QRandomGenerator random(seed);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString target = dir.filePath("area.html");
    int kills_mid_loop = 0;
    for (int round = 0; round < 12; ++round) {
        QFile::remove(target);
        QFile::remove(target + ".a");
        QFile::remove(target + ".b");
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("VL_APP_DIR", dir.path());
        child.setProcessEnvironment(env);
        child.setProgram(QStringLiteral(VL_SAVER));
        child.setArguments({target});
        child.start();
        QVERIFY(child.waitForStarted());
        // Wait for a random number of finished saves, then kill after a
        // random fraction of a save.
        const int saves = int(random.bounded(1, 6));
        int seen = -1;
        while (seen < saves) {
            if (child.state() != QProcess::Running && !child.bytesAvailable())
                QFAIL(qPrintable(child.readAllStandardError()));
            if (!child.canReadLine() && !child.waitForReadyRead(30000))
                QFAIL("the saver stopped reporting");
            while (child.canReadLine()) {
                const QByteArray line = child.readLine();
                if (line.startsWith("saved"))
                    ++seen;
            }
        }
        QEventLoop wait;
        QTimer::singleShot(int(random.bounded(0, 30)), &wait, &QEventLoop::quit);
        wait.exec();
        child.kill();
        QVERIFY(child.waitForFinished(10000));
        ++kills_mid_loop;

        const QByteArray a = ReadAll(target + ".a");
        const QByteArray b = ReadAll(target + ".b");
        QVERIFY(!a.isEmpty() && !b.isEmpty() && a != b);
        const QByteArray now = ReadAll(target);
        QVERIFY2(now == a || now == b,
                 qPrintable(QString("round %1: %2 bytes, neither text").arg(round).arg(now.size())));
    }
    QCOMPARE(kills_mid_loop, 12);
}

QTEST_MAIN(TstSaveTorture)
#include "tst_savetorture.moc"
