/*
 * Lays out the options of a usage text in two columns, measuring the longest name first so that
 * the descriptions line up.
 */
#include "tools/zorbel/OptionHelp.h"

#include <algorithm>

namespace Zorbel {

std::string OptionList(std::initializer_list<OptionHelp> options) {
    std::size_t width = 0;
    for (const OptionHelp& option : options) width = std::max(width, option.name.size());
    // With "--points FILE" as the longest name, 13 characters, further lines are indented by 17
    // blanks.
    const std::string indent(2 + width + 2, ' ');
    std::string list;
    for (const OptionHelp& option : options) {
        list += "  ";
        list += option.name;
        list.append(width + 2 - option.name.size(), ' ');
        std::string_view text = option.text;
        for (std::size_t newline; (newline = text.find('\n')) != std::string_view::npos;) {
            list += text.substr(0, newline + 1);
            list += indent;
            text.remove_prefix(newline + 1);
        }
        list += text;
        list += '\n';
    }
    return list;
}

}  // namespace Zorbel
