// The one JSON encoder of the program: compact, and byte-exact for what the
// page and the saved files rely on. nlohmann::json (a sorted map) gives
// ascending keys; nlohmann::ordered_json gives record order.
//  - <, >, & are written as \u003c, \u003e, \u0026; U+2028/U+2029 escaped;
//  - invalid UTF-8 becomes \ufffd;
//  - floats in the shortest form that reads back, whole ones without ".0";
//  - null stays null (an absent list), [] stays [].
#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace marovane {

using json = nlohmann::json;
using ordered_json = nlohmann::ordered_json;

std::string encodeJSON(const json& value);
std::string encodeJSON(const ordered_json& value);

// Appends the escaped form of s, quotes included.
void appendJSONString(std::string& out, std::string_view s);
// Append numbers exactly as encodeJSON writes them (for hand-written
// encoders of hot replies).
void appendJSONNumber(std::string& out, double d);
void appendJSONNumber(std::string& out, int64_t n);

}  // namespace marovane
