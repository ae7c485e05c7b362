// The server context a fuzz target drives. libFuzzer ends the process with
// exit(); a disk job of the last input may still run then, and the
// context's threads must be joined before exit frees what they read.
#pragma once

#include <cstdlib>
#include <memory>
#include <utility>

#include "server.h"
#include "vl/card/backends.h"
#include "vl/card/commandrunner.h"

// Kept until exit, then ended by a handler registered after everything the
// target made before (backends, command runner), so it runs first.
template <class T>
T* KeepUntilExit(std::unique_ptr<T> made) {
    static std::unique_ptr<T> kept;
    kept = std::move(made);
    std::atexit([] { kept.reset(); });
    return kept.get();
}

// A context on the given backends, with the services when asked; ended at exit.
inline VServerContext* StartFuzzContext(Vl::Card::VCardBackends& backends, bool services) {
    auto ctx = std::make_unique<VServerContext>(backends, Vl::Card::VCommandRunner::instance());
    if (services)
        ctx->CreateServices();
    return KeepUntilExit(std::move(ctx));
}
