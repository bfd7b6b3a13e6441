// A readings file checked for a calibration.
#pragma once

#include <string>

#include "readings_file.h"

namespace verrin::host {

// Reads path (as given by the user, wide) into file. False with a message for
// the operator in problem (UTF-8) when it cannot be read, has bad lines or
// holds fewer readings than a calibration needs.
bool readCalibrationReadings(const std::wstring& path, tools::ReadingsFile& file,
                             std::string& problem);

}  // namespace verrin::host
