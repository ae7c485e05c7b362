// MD5 digest of a file as text (RFC 1321), the form the card's programs use to
// compare files: 32 lower-case hexadecimal digits.
#pragma once

class VMD5 {
public:
    VMD5();

    // Digest of the file's bytes. The text lives inside this object and stays
    // valid until the next call on it. Null when the file cannot be opened or
    // a read fails part-way (a digest of a prefix would be wrong).
    const char* digestFile(const char* path);

private:
    unsigned char digest_[16];
    char text_[33];
};
