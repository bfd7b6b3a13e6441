"""Python binding of the Verrin probe calibration library and its analysis
library.

    import verrin
    result = verrin.calibrate("examples/sample-readings.csv", target=0.05)
    print(result.probe, result.verdict, result.reasons, result.accepted)

The calibration library (libverrin.so.1 or Verrin.dll) is the one named by the
environment variable VERRIN_LIBRARY (a path), else the one next to this
module, else the one on the system's library path; the analysis library
(libverrin_analysis.so or VerrinAnalysis.dll) likewise under
VERRIN_ANALYSIS_LIBRARY, and also in the calibration library's folder.
"""

from ._library import LibraryNotFound
from .advisor import Advice, TouchSuggestion, advise, cell_directions
from .analysis import (ArticulationResult, CheckResult, ConeSeatDecision, Conformity,
                       ConvertedPoses, Coverage,
                       PivotResult, PoseError, articulation_test, check_calibration,
                       convert_poses, decide_conformity, pivot, rotation_to_zxz,
                       starting_values)
from .calibration import (MAX_READINGS, MIN_READINGS, CalibrationResult, FitStatistics,
                          calibrate, library_path)
from .readings import (Ball, Readings, ReadingsError, analysis_library_path, parse_readings,
                       read_readings)
from .uncertainty_budget import (Contribution, Region, UncertaintyResult, calibration_uncertainty,
                          uncertainty)
from .verification import (VerificationFigure, VerificationGroup, VerificationRecording,
                           VerificationResult, read_verification_recording, verify_length,
                           verify_location, verify_size_form)

__version__ = "1.0.0"
__all__ = ["ArticulationResult", "Ball", "CalibrationResult", "CheckResult", "ConeSeatDecision",
           "Conformity",
           "ConvertedPoses", "Coverage", "FitStatistics", "LibraryNotFound", "MAX_READINGS",
           "MIN_READINGS", "PivotResult", "PoseError", "Readings", "ReadingsError",
           "analysis_library_path", "articulation_test", "calibrate", "check_calibration",
           "convert_poses", "decide_conformity", "library_path", "parse_readings", "pivot",
           "read_readings", "rotation_to_zxz", "starting_values"]
__all__ += ["Contribution", "Region", "UncertaintyResult", "calibration_uncertainty",
            "uncertainty"]
__all__ += ["VerificationFigure", "VerificationGroup", "VerificationRecording",
            "VerificationResult", "read_verification_recording", "verify_length",
            "verify_location", "verify_size_form"]
__all__ += ["Advice", "TouchSuggestion", "advise", "cell_directions"]
