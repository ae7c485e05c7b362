// Bytes of an opened or imported file through the editor's decoding: the
// encoding guess, the HTML charset lookup, the HTML test and the document
// that takes the text.
#include <QGuiApplication>
#include <QTextDocument>

#include <cstdint>
#include <cstdlib>

#include "textdecode.h"

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv) {
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    static QGuiApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray bytes(reinterpret_cast<const char*>(data), int(size));
    bool rich = false;
    const QString text = Vl::VNodeSubtitle::DecodeImported(bytes, &rich);
    QTextDocument doc;
    doc.setTextWidth(200);
    if (rich)
        doc.setHtml(text);
    else
        doc.setPlainText(text);
    doc.size();  // lays the text out
    return 0;
}
