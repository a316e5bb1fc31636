// Where pellio-cli takes the password from: a file, an environment
// variable, or a prompt without echo; never the command line, which any
// user can read with ps.
#pragma once

#include <optional>
#include <string>

// From the first line of the file (owner-only permissions recommended).
std::optional<std::string> password_from_file(const std::string& path);
std::optional<std::string> password_from_environment(const char* variable);
// Asks on the terminal with echo off; nullopt without a terminal.
std::optional<std::string> password_from_prompt(const std::string& question);
