// Runs command lines for the tests and collects their exit status and
// output.
#pragma once

#include <sys/wait.h>

#include <cstdio>
#include <initializer_list>
#include <string>

namespace tooltest {

struct Run {
    int status = -1;
    std::string output;  // what the command writes on standard output
};

// `arg` as one word for the shell, whatever it holds.
inline std::string ShellQuote(const std::string& arg) {
    std::string quoted = "'";
    for (char c : arg) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
    return quoted + "'";
}

// Runs `command` as the shell reads it (redirections included).
inline Run RunShell(const std::string& command) {
    Run run;
    std::FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return run;
    char buffer[4096];
    for (size_t got; (got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0;) run.output.append(buffer, got);
    const int wait = pclose(pipe);
    run.status = WIFEXITED(wait) ? WEXITSTATUS(wait) : -1;
    return run;
}

// Each argument is quoted for the shell; standard error joins the output.
inline Run RunTool(const std::string& program, std::initializer_list<std::string> args) {
    std::string command = ShellQuote(program);
    for (const std::string& arg : args) command += " " + ShellQuote(arg);
    return RunShell(command + " 2>&1");
}

}  // namespace tooltest
