// Byte formats are read only by the wire library's codecs: no product
// source outside common/wire includes the raw accessors or reads a record
// field at an offset by hand. Tests, fuzz targets, benchmarks and stand-ins
// may.
#include <QtTest>

#include <QDirIterator>
#include <QRegularExpression>

// Guards the rule above in two steps. The patterns pair first proves on sample lines what the
// RawRead expression catches and what it lets through; then productSourcesUseTheCodecs walks the
// source tree, keeps the paths IsProductFile accepts and matches each of their lines against the
// same expression.
class TestWireBoundary : public QObject {
    Q_OBJECT
private slots:
    void patterns_data();
    void patterns();
    void productSourcesUseTheCodecs();
};

namespace {

// What reads a field at an offset without the codecs.
const QRegularExpression& RawRead() {
    // The word boundary and the required width keep names such as GetUniqueName out, while a
    // qualified Vl::Wire::GetU16( still matches. Casts to 8-bit pointers are left alone, since
    // they only view bytes as bytes. The object is static so that the expression is not built anew
    // for each scanned line.
    static const QRegularExpression re(
        QStringLiteral(R"(#\s*include\s*[<"]vl/wire/bytes\.h[>"])"
                       R"(|\bGet(U8|U16|U32|U64|S16|S32|S64)\s*\()"
                       R"(|reinterpret_cast<\s*const\s+(u?int(16|32|64)_t|q(u)?int(16|32|64))\s*\*\s*>)"
                       R"(|qFromLittleEndian\s*<)"));
    return re;
}

// Takes a path relative to the source root with forward slashes; an absolute path would match no
// top folder and count as not product.
bool IsProductFile(const QString& relative) {
    static const QStringList kTopFolders = {QStringLiteral("common/"), QStringLiteral("device/"),
                                            QStringLiteral("pc/"), QStringLiteral("plugins/")};
    static const QStringList kNotProduct = {QStringLiteral("tests"), QStringLiteral("fuzz"),
                                            QStringLiteral("bench"), QStringLiteral("cardsim")};
    if (relative.startsWith(QStringLiteral("common/wire/")))
        return false;
    if (std::none_of(kTopFolders.begin(), kTopFolders.end(),
                     [&relative](const QString& top) { return relative.startsWith(top); }))
        return false;
    const QStringList parts = relative.split(QLatin1Char('/'));
    return std::none_of(parts.begin(), parts.end() - 1,
                        [](const QString& part) { return kNotProduct.contains(part); });
}

}  // namespace

void TestWireBoundary::patterns_data() {
    QTest::addColumn<QString>("line");
    QTest::addColumn<bool>("raw");
    QTest::newRow("the accessors' header") << "#include \"vl/wire/bytes.h\"" << true;
    QTest::newRow("a word at an offset") << "const uint32_t n = GetU32(p + 4);" << true;
    QTest::newRow("qualified") << "Vl::Wire::GetU16(data + 2)" << true;
    QTest::newRow("a typed pointer into bytes") << "*reinterpret_cast<const uint32_t*>(p + 8)" << true;
    QTest::newRow("Qt's endian helper") << "qFromLittleEndian<quint32>(p)" << true;
    // The false rows matter as much as the true ones: a wider expression would flag ordinary
    // product code.
    QTest::newRow("a codec") << "SettingFile::Decode(p, n, &file)" << false;
    QTest::newRow("a name that only begins alike") << "AppConfig::GetUniqueName(dir)" << false;
    QTest::newRow("a byte pointer") << "reinterpret_cast<const uint8_t*>(data.constData())" << false;
}

void TestWireBoundary::patterns() {
    QFETCH(QString, line);
    QFETCH(bool, raw);
    QCOMPARE(RawRead().match(line).hasMatch(), raw);
}

void TestWireBoundary::productSourcesUseTheCodecs() {
    const QDir root(QStringLiteral(VL_SOURCE_DIR));
    QStringList found;
    int scanned = 0;
    QDirIterator it(root.path(), {QStringLiteral("*.cpp"), QStringLiteral("*.h"), QStringLiteral("*.c")},
                    QDir::Files, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        const QString relative = root.relativeFilePath(path);
        if (!IsProductFile(relative))
            continue;
        QFile f(path);
        // A file that cannot be read fails the test instead of being passed over unchecked.
        QVERIFY2(f.open(QIODevice::ReadOnly), qPrintable(path));
        ++scanned;
        int number = 0;
        while (!f.atEnd()) {
            const QString line = QString::fromUtf8(f.readLine());
            ++number;
            // Matching is line by line, and text inside a source comment counts too.
            if (RawRead().match(line).hasMatch())
                found << QStringLiteral("%1:%2: %3").arg(relative).arg(number).arg(line.trimmed());
        }
    }
    // Without this floor a wrong VL_SOURCE_DIR would scan nothing, find nothing and pass.
    QVERIFY2(scanned > 100, "the product sources were not found");
    QVERIFY2(found.isEmpty(),
             qPrintable(QStringLiteral("raw reads outside common/wire:\n") + found.join('\n')));
}

// No GUI application is needed. The moc include below is, because the Q_OBJECT class is declared
// in this source file.
QTEST_GUILESS_MAIN(TestWireBoundary)
#include "tst_wire_boundary.moc"
