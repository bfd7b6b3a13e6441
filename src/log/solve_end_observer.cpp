/*
 * Passes the end of a solve to one registered callback, with the trace from memory or, failing
 * that, read back from the named file.
 */
#include "log/solve_end_observer.h"

#include <cstdio>

namespace verrin {
namespace {
SolveEndObserver solveEndObserver = nullptr;
void* solveEndObserverUser = nullptr;
}  // namespace

void setSolveEndObserver(SolveEndObserver observer, void* user) {
    solveEndObserver = observer;
    solveEndObserverUser = user;
}

bool solveEndObserverSet() { return solveEndObserver != nullptr; }

void notifySolveEnd(const char* label, double result, const std::string* trace,
                    const char* fileToRead) {
    if (solveEndObserver == nullptr) return;
    if (trace != nullptr) {
        solveEndObserver(solveEndObserverUser, label, result, trace->data(), trace->size());
        return;
    }
    std::string text;
    bool haveText = false;
    if (fileToRead != nullptr) {
        if (std::FILE* file = std::fopen(fileToRead, "rb")) {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                for (std::size_t i = 0; i < got; ++i) {
                    // Binary mode delivers CR LF as stored, so every CR is dropped to leave "\n".
                    if (buffer[i] != '\r') text += buffer[i];
                }
            }
            std::fclose(file);
            haveText = true;
        }
    }
    // An empty file gives a non-null pointer with size 0, one that did not open gives null. The
    // text is local, so the pointer ends with this call.
    solveEndObserver(solveEndObserverUser, label, result, haveText ? text.data() : nullptr,
                     text.size());
}

}  // namespace verrin
