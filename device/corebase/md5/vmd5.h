// MD5 digest of a file as text (RFC 1321), the form the card's programs use to
// compare files: 32 lower-case hexadecimal digits.
#pragma once

class VMD5 {
public:
    VMD5();

    // Digest of the file's bytes, held in this object until its next call.
    // Null when the file cannot be read to its end: a digest of only the
    // first part would claim a match that is not there.
    const char* digestFile(const char* path);

private:
    unsigned char digest_[16];
    char text_[33];
};
