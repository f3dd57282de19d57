#pragma once

#include <optional>
#include <ostream>
#include <string>
#include <vector>

namespace Velmora {
namespace Updater {

// What the updater's command line asks for:
//   updater --product-sku SKU [-- RELAUNCH_ARG [RELAUNCH_ARG ...]]
struct CommandLine
{
    std::string sku;
    // The words after "--", each enclosed in double quotes (QuoteRelaunchWord).
    std::vector<std::string> relaunchCommandLine;
};

// Walks the process arguments after argument 0, in order. "--product-sku" takes the next word
// as the SKU (a later one replaces an earlier one); after "--" every word, "--" and
// "--product-sku" included, is a relaunch word; any other word before "--" is ignored.
// Returns nothing when the SKU is missing or empty, or "--product-sku" is the last word
// (the caller prints the usage). Pure: no I/O.
std::optional<CommandLine> ParseCommandLine(const std::vector<std::string>& parameters);

// `word` enclosed in double quotes: a quote is added in front unless the word starts with one
// and at the end unless it ends with one; an empty word becomes two quotes. Pure.
std::string QuoteRelaunchWord(const std::string& word);

// The program path of a stored relaunch word: one leading double quote removed, then one
// trailing double quote if anything is left. Pure.
std::string UnquoteRelaunchPath(const std::string& word);

// Writes the two usage lines to `out`, each followed by a newline and a flush.
void WriteUsage(std::ostream& out);

} // namespace Updater
} // namespace Velmora
