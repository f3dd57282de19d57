/*
 * Turns the argument words into a SKU and a list of quoted relaunch words, and provides the quote
 * and unquote pair and the usage text for the updater's start-up and relaunch.
 */
#include "CommandLine.h"

namespace Velmora {
namespace Updater {

std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& parameters)
{
    CommandLine result;
    bool expectSku = false;
    bool inRelaunchArguments = false;
    for (const std::string& parameter : parameters)
    {
        if (inRelaunchArguments)
        {
            // This branch is tested first, so once "--" is seen even option names become plain
            // relaunch words.
            result.relaunchCommandLine.push_back(QuoteRelaunchWord(parameter));
        }
        else if (expectSku)
        {
            result.sku = parameter;
            expectSku = false;
        }
        else if (parameter == "--product-sku")
        {
            expectSku = true;
        }
        else if (parameter == "--")
        {
            inRelaunchArguments = true;
        }
        // Other words (for example options the system adds when it starts an application)
        // are ignored.
    }
    // If expectSku is still set, "--product-sku" was the last word. E.g. {"--product-sku"} fails,
    // while {"--product-sku","a","--","x"} gives sku "a" and one relaunch word, x in quotes.
    if (expectSku || result.sku.empty())
        return std::nullopt;
    return result;
}

std::string QuoteRelaunchWord(const std::string& word)
{
    if (word.empty())
        return "\"\"";
    std::string quoted = word;
    if (quoted.front() != '"')
        quoted.insert(quoted.begin(), '"');
    // E.g. abc becomes "abc", and a word that already starts with a quote gets only the closing
    // one.
    if (word.back() != '"')
        quoted.push_back('"');
    return quoted;
}

std::string UnquoteRelaunchPath(const std::string& word)
{
    std::string path = word;
    if (!path.empty() && path.front() == '"')
        path.erase(path.begin());
    if (!path.empty() && path.back() == '"')
        path.pop_back();
    return path;
}

void WriteUsage(std::ostream& out)
{
    out << "Usage: updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]" << std::endl;
    out << "Example: updater --product_sku myproduct -- \"/Application/Velmora/My Product.app\" myarg1 myarg2"
        << std::endl;
}

} // namespace Updater
} // namespace Velmora
