#pragma once

#include <string>
#include <vector>

namespace Velmora {
namespace stlutils {

// Appends to `tokens` every maximal run of characters of `text` that holds none of
// `separators`; no empty tokens. `tokens` is not cleared first. No I/O.
void tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& separators);

// Replaces every occurrence of `what` (non-empty) by `with`, resuming the search after each
// inserted replacement, so text formed by a replacement is not replaced again. No I/O.
std::string replace_all(const std::string& text, const std::string& what, const std::string& with);

} // namespace stlutils
} // namespace Velmora
