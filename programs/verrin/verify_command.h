// The options simulate takes for --verify, and the recording it writes.
#pragma once

#include <CLI/CLI.hpp>
#include <cstdint>
#include <string>

#include "simulation/verification_simulator.h"

namespace verrin::cli {

struct VerifySimulationOptions {
    std::string kind;  // empty: not a verification recording
    int groups = 0;
    int points = 25;
    double diameter = 25.4;
    double length = 500.0;
    tools::VerificationErrors errors;
};

void addVerifySimulationOptions(CLI::App* command, VerifySimulationOptions& options);

// The recording's text, or false with error.
bool writeVerifySimulation(const VerifySimulationOptions& options, const BallValues& probe,
                           const tools::SimulationNoise& noise, std::uint64_t seed,
                           std::string& text, std::string& error);

}  // namespace verrin::cli
