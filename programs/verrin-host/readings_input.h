// A readings file as the host reads it: by the wide name the user gave, its
// faults in one message for a box or the console. Whether its readings suffice
// for a calibration is the calibration input's check (calibration_input.h).
#pragma once

#include <string>

#include "readings/readings_file.h"

namespace verrin::host {

// Reads path (as given by the user, wide) into file. False with a message for
// the operator in problem (UTF-8) when it cannot be read or has bad lines.
bool readCalibrationReadings(const std::wstring& path, tools::ReadingsFile& file,
                             std::string& problem);

}  // namespace verrin::host
