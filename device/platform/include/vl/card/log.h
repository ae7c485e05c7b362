// The device programs' log lines.
#pragma once

#include <cstdio>

namespace Vl {
namespace Card {

// "[---file::function::line---] message\n" on standard output.
void LogLine(const char* file, const char* func, int line, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));
// "Enter [file:function:line]", "\nEnter::[file:function:line]", "Exit [file:function:line]".
void LogEnter(const char* file, const char* func, int line);
void LogEnterBlock(const char* file, const char* func, int line);
void LogExit(const char* file, const char* func, int line);
const char* BaseName(const char* path);

}  // namespace Card
}  // namespace Vl

#define VL_LOG(...) ::Vl::Card::LogLine(__FILE__, __func__, __LINE__, __VA_ARGS__)
#define VL_ENTER() ::Vl::Card::LogEnter(__FILE__, __func__, __LINE__)
#define VL_EXIT() ::Vl::Card::LogExit(__FILE__, __func__, __LINE__)
