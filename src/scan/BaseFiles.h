// The files of a Squish or JAM base as the scans name them.
#pragma once

#include <string>

namespace zantu {

// A base file's host path without its extension (".sqd", ".jhr"): the base as the progress
// line names it.
std::string BaseNameOf(const std::string& baseFilePath);
// For a base file that could not be opened: "Can't read " and the directory on its way that may
// not be searched, when there is one (StopWithReadError); otherwise the path followed by " does
// not exist!" (StopWithError).
[[noreturn]] void StopWithMissingFile(const std::string& path);

}  // namespace zantu
