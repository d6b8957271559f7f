// A fleet's targets, one a line: the forms the target options take, written
// as KIND:ADDRESS so a file can be made by any script or inventory tool.
//
//   tcp:HOST[:PORT]   serial:PATH[@BAUD]   device:PATH   usb:VID:PID[:SERIAL]
//   virtual[:PROFILE]   HOST[:PORT] (a network printer, as tcp: names it)
//
// Blank lines and comments (a '#' at the start or after a blank) are skipped,
// and so is a byte-order mark before the first line.
#pragma once

#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "cli/CommandLine.h"

namespace morvane::cli {

// One line, without its line end. Nothing for a blank or comment line; false
// with a message for a bad line.
bool ParseTargetLine(std::string_view line, std::optional<TargetRequest>* out, std::string* error);

// Every target of `stream`, each with its line number as index; false with a
// message naming `name` and the line of the first bad one, read no further
// than that line's first byte past what a line may hold.
bool ReadTargets(std::FILE* stream, const std::string& name, std::vector<TargetRequest>* out, std::string* error);

// The targets of the file at `path`, or of standard input for "-".
bool ReadTargetsFile(const std::string& path, std::vector<TargetRequest>* out, std::string* error);

}  // namespace morvane::cli
