// The readings-file functions of verrin_analysis.h: the verrin command's own
// reader (host-support/readings, compiled into this library), its findings
// copied into the caller's buffers. A caller that reads files through here
// refuses and words bad lines exactly as the command does. Nothing leaves by
// exception: memory that runs out gives 0 and no counts.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>

#include "api/record_layout.h"
#include "readings/readings_file.h"

namespace {

using verrin::tools::ReadingsFile;

// Clears the outputs; false when the buffers do not match their capacities.
bool prepare(VerrinReadingsFile* out) {
    if (out == nullptr) return false;
    const bool bad = out->readingCapacity < 0 || out->errorCapacity < 0 ||
                     (out->readingCapacity > 0 && out->readings == nullptr) ||
                     (out->errorCapacity > 0 && out->errors == nullptr);
    out->readingCount = out->errorCount = out->badLineCount = 0;
    out->hasProbe = out->hasSphere = out->hasTruthProbe = out->hasTruthSphere = 0;
    out->probe = out->sphere = out->truthProbe = out->truthSphere = BallValues{};
    out->reserved = 0;
    return !bad;
}

// Cut to fit with its zero, never inside a UTF-8 sequence: a reason quotes the
// file's own bytes, which a caller may decode.
void copyReason(const std::string& reason, char (&out)[VERRIN_READINGS_REASON_SIZE]) {
    std::size_t n = std::min(reason.size(), sizeof out - 1);
    if (n < reason.size()) {
        while (n > 0 && (static_cast<unsigned char>(reason[n]) & 0xC0u) == 0x80u) --n;
    }
    std::memcpy(out, reason.data(), n);
    out[n] = '\0';
}

void copyBall(const std::optional<BallValues>& from, BallValues& to, int& has) {
    has = from ? 1 : 0;
    if (from) to = *from;
}

void fill(const ReadingsFile& file, VerrinReadingsFile* out) {
    const std::size_t readings =
        std::min(file.readings.size(), static_cast<std::size_t>(out->readingCapacity));
    std::copy_n(file.readings.begin(), readings, out->readings);
    if (out->lines != nullptr) std::copy_n(file.lineNumbers.begin(), readings, out->lines);
    const std::size_t errors =
        std::min(file.errors.size(), static_cast<std::size_t>(out->errorCapacity));
    for (std::size_t i = 0; i < errors; ++i) {
        out->errors[i].line = file.errors[i].line;
        copyReason(file.errors[i].reason, out->errors[i].reason);
    }
    out->readingCount = static_cast<int>(file.readings.size());
    out->errorCount = static_cast<int>(file.errors.size());
    out->badLineCount = static_cast<int>(file.badLineCount);
    copyBall(file.probe, out->probe, out->hasProbe);
    copyBall(file.sphere, out->sphere, out->hasSphere);
    copyBall(file.truthProbe, out->truthProbe, out->hasTruthProbe);
    copyBall(file.truthSphere, out->truthSphere, out->hasTruthSphere);
}

}  // namespace

static_assert(VERRIN_READINGS_MAX_FILE_BYTES == verrin::tools::maxReadingsFileBytes);
static_assert(VERRIN_READINGS_KEPT_BAD_LINES == verrin::tools::keptBadLines);

extern "C" {

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinReadReadingsFile(const char* path,
                                                                    VerrinReadingsFile* out) {
    if (!prepare(out) || path == nullptr) return 0;
    try {
        fill(verrin::tools::readReadingsFile(path), out);
        return 1;
    } catch (...) {
        prepare(out);
        return 0;
    }
}

VERRIN_ANALYSIS_API int VERRIN_ANALYSIS_CALL VerrinParseReadings(const char* text, size_t length,
                                                                 VerrinReadingsFile* out) {
    if (!prepare(out) || (text == nullptr && length > 0)) return 0;
    try {
        fill(verrin::tools::parseReadings(std::string_view(text == nullptr ? "" : text, length)),
             out);
        return 1;
    } catch (...) {
        prepare(out);
        return 0;
    }
}

}  // extern "C"
