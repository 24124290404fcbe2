// Runs a command line and collects its exit status and output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace tooltest {

struct Run {
    int status = -1;
    std::string output;  // standard output and error together
};

// Each argument is quoted for the shell.
inline Run RunTool(const std::string& program, std::initializer_list<std::string> args) {
    std::string command = "'" + program + "'";
    for (const std::string& arg : args) {
        std::string quoted;
        for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        command += " '" + quoted + "'";
    }
    command += " 2>&1";
    Run run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
    const int wait = pclose(pipe);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return run;
}

}  // namespace tooltest
