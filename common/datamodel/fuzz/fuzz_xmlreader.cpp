// libFuzzer target: the XML node reader must survive any input, and what
// it read must write out and read back to the same bytes.
#include <QByteArray>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "vnode.h"
#include "vxmldataaccess.h"

namespace {

QByteArray RoundTrip(const QByteArray& in, bool* read) {
    QByteArray copy = in;
    Vl::VXmlDataAccess access;
    std::unique_ptr<Vl::VNode> root(access.ReadNode(copy, nullptr));
    *read = root != nullptr;
    QByteArray out;
    if (root)
        access.WriteNode(root.get(), out);
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const QByteArray input(reinterpret_cast<const char*>(data), int(size));
    bool read = false;
    const QByteArray first = RoundTrip(input, &read);
    if (!read)
        return 0;
    // The first pass normalises what XML cannot keep (a raw carriage return
    // in element text reads back as a line feed); from then on it is stable.
    const QByteArray second = RoundTrip(first, &read);
    if (!read) {
        fprintf(stderr, "written tree does not read back:\n%s\n", first.constData());
        abort();
    }
    const QByteArray third = RoundTrip(second, &read);
    if (third != second) {
        fprintf(stderr, "write/read not stable:\n%s\n---\n%s\n", second.constData(), third.constData());
        abort();
    }
    return 0;
}
