// The user's data is for the user alone: folders 0700 and files 0600, made
// so when they are created and tightened when they are found looser (files
// written by earlier versions were 0755 / 0644).
#pragma once

#include <filesystem>
#include <string_view>

// Creates the folder and any missing parents 0700, and tightens the folder
// itself when it exists; false when it cannot be made a folder.
bool ensure_private_directory(const std::filesystem::path& folder);

// Tightens an existing file to 0600; a missing file is left missing.
void tighten_private_file(const std::filesystem::path& file);

// Creates the file empty with 0600 when it is missing, else tightens it.
bool ensure_private_file(const std::filesystem::path& file);

// Writes `bytes` to a temporary file beside `file` (0600), flushes it and
// renames it over `file`: a crash or a full disk never leaves half a file.
// False (and `file` unchanged) when any step fails.
bool replace_private_file(const std::filesystem::path& file, std::string_view bytes);

// The mode new private files are created with.
inline constexpr unsigned kPrivateFileMode = 0600;
