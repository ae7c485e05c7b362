#include "vl/card/framesink.h"

#include "vl/card/cardroot.h"

namespace Vl {
namespace Card {

bool VWindowSystemFrameSink::Open(std::string* error) {
    if (error)
        *error = "the window system draws fb0 itself";
    return false;
}

VFbFileFrameSink::VFbFileFrameSink() : fb_(new VFbMapping) {}

VFbFileFrameSink::~VFbFileFrameSink() = default;

bool VFbFileFrameSink::Open(std::string* error) {
    return fb_->IsOpen() || fb_->Open(VCardRoot::Path(FbDevice(0)), error);
}

bool VFbFileFrameSink::IsOpen() const { return fb_->IsOpen(); }

const FbGeometry& VFbFileFrameSink::geometry() const { return fb_->geometry(); }

uint8_t* VFbFileFrameSink::Line(int y) {
    return fb_->data() + size_t(y) * size_t(fb_->geometry().line_length);
}

}  // namespace Card
}  // namespace Vl
