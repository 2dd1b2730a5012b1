// The pulse-inspect command: reads one analytics record serialised with the binary
// protocol from a file and prints it as JSON (field names as keys, only set fields,
// bytes as base64, integers exactly). Single-threaded; used by the program's main and by
// the tests.
#pragma once

#include <ostream>
#include <span>
#include <string>

#include "analytics/util/PAJsonValue.h"

// Exit status: 0 printed, 1 the file could not be read or decoded (or, with --key, the
// envelope failed a check), 2 bad usage.
int pulseInspectMain(std::span<const std::string> args, std::ostream& out, std::ostream& err);

// The keyed-coding form of a record as a JSON value: bytes become base64 texts.
PAJsonValue pulseInspectValue(const nlohmann::ordered_json& coded);
