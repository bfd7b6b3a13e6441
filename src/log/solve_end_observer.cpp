#include "log/solve_end_observer.h"

#include <cstdio>
#include <string>

namespace verrin {
namespace {
SolveEndObserver solveEndObserver = nullptr;
void* solveEndObserverUser = nullptr;
}  // namespace

void setSolveEndObserver(SolveEndObserver observer, void* user) {
    solveEndObserver = observer;
    solveEndObserverUser = user;
}

void notifySolveEnd(const char* label, double result, const LogFileName& name) {
    if (solveEndObserver == nullptr) return;
    char path[LogFileName::capacity];
    std::string trace;
    bool haveTrace = false;
    if (name.copyTo(path)) {
        if (std::FILE* file = std::fopen(path, "rb")) {
            char buffer[4096];
            std::size_t got;
            while ((got = std::fread(buffer, 1, sizeof buffer, file)) > 0) {
                for (std::size_t i = 0; i < got; ++i) {
                    if (buffer[i] != '\r') trace += buffer[i];
                }
            }
            std::fclose(file);
            haveTrace = true;
        }
    }
    solveEndObserver(solveEndObserverUser, label, result, haveTrace ? trace.data() : nullptr,
                     trace.size());
}

}  // namespace verrin
