/*
 * Prints trace lines to standard output, each with the source file's base name, function and line
 * number. Every call flushes, so the lines before a crash are not lost in the buffer.
 */
#include "vl/card/log.h"

#include <cstdarg>
#include <cstring>
#include <string>

namespace Vl {
namespace Card {

// Returns a pointer into path, not a copy, so it lives only as long as path does.
const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

void LogLine(const char* file, const char* func, int line, const char* fmt, ...) {
    // Longer messages are cut to 1023 characters.
    char msg[1024];
    va_list ap;
    va_start(ap, fmt);
    std::vsnprintf(msg, sizeof msg, fmt, ap);
    va_end(ap);
    std::printf("[---%s::%s::%d---] %s\n", BaseName(file), func, line, msg);
    std::fflush(stdout);
}

void LogEnter(const char* file, const char* func, int line) {
    std::printf("Enter [%s:%s:%d]\n", BaseName(file), func, line);
    std::fflush(stdout);
}

void LogEnterBlock(const char* file, const char* func, int line) {
    std::printf("\nEnter::[%s:%s:%d]\n", BaseName(file), func, line);
    std::fflush(stdout);
}

void LogExit(const char* file, const char* func, int line) {
    std::printf("Exit [%s:%s:%d]\n", BaseName(file), func, line);
    std::fflush(stdout);
}

}  // namespace Card
}  // namespace Vl
