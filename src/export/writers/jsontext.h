// JSON values written out as the export writes every JSON document.
#pragma once
#include <string>

#include <nlohmann/json.hpp>

namespace qexport {

// The text of value as nlohmann-json's dump with an indent of 2 lays it out,
// as if it stood at the given depth (every line after the first indented by
// 2 * depth more), every string, key or value, written by jsonstring. The
// library holds names as quelorn printed them, bytes outside UTF-8 included,
// which its own dump refuses with an exception.
std::string jsontext(const nlohmann::ordered_json& value, int depth);

}  // namespace qexport
