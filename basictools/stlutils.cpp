/*
 * Two string helpers built on repeated std::string searches: tokenize splits text at runs of
 * separator characters, and replace_all rewrites every occurrence of a substring.
 */
#include "stlutils.h"

namespace Velmora {
namespace stlutils {

void tokenize(const std::string& text, std::vector<std::string>& tokens, const std::string& separators)
{
    std::string::size_type start = text.find_first_not_of(separators);
    std::string::size_type end = text.find_first_of(separators, start);
    while (start != std::string::npos || end != std::string::npos)
    {
        // When no separator follows the token, end is npos and substr takes the rest of the text.
        tokens.push_back(text.substr(start, end == std::string::npos ? std::string::npos : end - start));
        start = text.find_first_not_of(separators, end);
        end = text.find_first_of(separators, start);
    }
}

std::string replace_all(const std::string& text, const std::string& what, const std::string& with)
{
    std::string result = text;
    std::string::size_type pos = 0;
    while ((pos = result.find(what, pos)) != std::string::npos)
    {
        result.replace(pos, what.size(), with);
        // Resuming after the inserted text keeps the replacement from being matched again; "aaa"
        // with "a" to "aa" gives "aaaaaa".
        pos += with.size();
    }
    return result;
}

} // namespace stlutils
} // namespace Velmora
