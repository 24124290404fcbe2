#include "app/generated_files.h"

#include <algorithm>
#include <sstream>
#include <string_view>

#include "app/options.h"
#include "inputs/key_map.h"

namespace hsim {
namespace {

// The options whose value is `value`, as a bash case pattern: "--a|--b".
std::string OptionsTaking(std::string_view value) {
    std::string pattern;
    for (const OptionSpec& spec : OptionTable())
        if (spec.value == value && spec.choices.empty()) pattern += (pattern.empty() ? "" : "|") + std::string(spec.name);
    return pattern;
}

}  // namespace

std::string BashCompletionText() {
    std::string flags, valued;
    for (const OptionSpec& spec : OptionTable()) (spec.value.empty() ? flags : valued) += " " + std::string(spec.name);
    std::ostringstream out;
    out << "# bash completion for hsim, made from its option table by the build (hsim-gen); do not edit.\n"
           "_hsim() {\n"
           "    local cur=${COMP_WORDS[COMP_CWORD]} prev= i devices=()\n"
           "    (( COMP_CWORD > 0 )) && prev=${COMP_WORDS[COMP_CWORD-1]}\n"
           "    # --option=value: bash splits it at the '=' (COMP_WORDBREAKS).\n"
           "    if [[ $cur == = ]]; then cur=; elif [[ $prev == = ]] && (( COMP_CWORD > 1 )); then\n"
           "        prev=${COMP_WORDS[COMP_CWORD-2]}\n"
           "    elif [[ $cur == --*=* ]]; then prev=${cur%%=*}; cur=${cur#*=}; fi\n"
           "    case $prev in\n";
    for (const OptionSpec& spec : OptionTable()) {
        if (spec.choices.empty()) continue;
        out << "    " << spec.name << ") mapfile -t COMPREPLY < <(compgen -W '" << spec.choices << "' -- \"$cur\"); return ;;\n";
    }
    if (const std::string files = OptionsTaking("FILE"); !files.empty())
        out << "    " << files << ")\n"
            << "        compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -f -- \"$cur\"); return ;;\n";
    if (const std::string dirs = OptionsTaking("DIR"); !dirs.empty())
        out << "    " << dirs << ")\n"
            << "        compopt -o filenames 2>/dev/null; mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"); return ;;\n";
    if (const std::string names = OptionsTaking("NAME"); !names.empty())
        out << "    " << names << ")\n"
            << "        # The names of the profiles the line's --devices FILE (or hsim's own) holds.\n"
               "        for (( i = 1; i < COMP_CWORD - 1; ++i )); do\n"
               "            case ${COMP_WORDS[i]} in\n"
               "            --devices) [[ ${COMP_WORDS[i+1]} == = ]] && (( ++i )); devices=(--devices \"${COMP_WORDS[i+1]}\") ;;\n"
               "            --devices=*) devices=(--devices \"${COMP_WORDS[i]#*=}\") ;;\n"
               "            esac\n"
               "        done\n"
               "        mapfile -t COMPREPLY < <(compgen -W \"$(\"${COMP_WORDS[0]}\" \"${devices[@]}\" --list-devices 2>/dev/null |\n"
               "            while read -r i _; do [[ $i == devices ]] || echo \"$i\"; done)\" -- \"$cur\"); return ;;\n";
    out << "    ";
    bool first = true;
    for (const OptionSpec& spec : OptionTable()) {
        if (spec.value.empty() || !spec.choices.empty() || spec.value == "FILE" || spec.value == "DIR" ||
            spec.value == "NAME")
            continue;
        out << (first ? "" : "|") << spec.name;
        first = false;
    }
    out << ") return ;;  # a number or a size: nothing to offer\n"
           "    esac\n"
           "    if [[ $cur == -* ]]; then\n"
           "        mapfile -t COMPREPLY < <(compgen -W '"
        << flags.substr(1) << valued << "' -- \"$cur\")\n"
           "        return\n"
           "    fi\n"
           "    # The module: a shared object, or a folder on the way to one.\n"
           "    compopt -o filenames 2>/dev/null\n"
           "    mapfile -t COMPREPLY < <(compgen -d -- \"$cur\"; compgen -f -X '!*.so' -- \"$cur\")\n"
           "}\n"
           "complete -F _hsim hsim\n";
    return out.str();
}

std::string DefaultKeyMapText() {
    std::string text =
        "# The default key map of hsim's window in the --keymap format: ACTION KEY,\n"
        "# a line a desktop key. hsim has this map built in; to change it, copy this\n"
        "# file, keep or change the lines you want and run hsim --keymap FILE (each\n"
        "# line changes the built-in map). ACTION is a handset key (up, select, 0-9,\n"
        "# star, pound, soft1, ...), suspend, resume, stop, or none to unbind the key;\n"
        "# KEY is an SDL key name, after Shift+ for the shifted key. Only a line that\n"
        "# starts with '#' is a comment ('#' is a key too). hsim --list-keys lists\n"
        "# the map in use and the keys the window keeps for itself.\n";
    std::istringstream lines(KeyMap::Default().ListText());
    for (std::string line; std::getline(lines, line) && line != "window keys:";) {
        // "  KEY NAME        action": the action is the last word.
        const size_t last = line.find_last_of(' ');
        const std::string action = line.substr(last + 1);
        std::string key = line.substr(0, last);
        key.erase(0, key.find_first_not_of(' '));
        key.erase(key.find_last_not_of(' ') + 1);
        std::string left = action;
        left.resize(std::max<size_t>(left.size() + 1, 10), ' ');
        text += left + key + "\n";
    }
    return text;
}

}  // namespace hsim
