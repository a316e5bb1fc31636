// The user's data is for the user alone: folders 0700 and files 0600, made
// so when they are created and tightened when they are found looser (files
// written by earlier versions were 0755 / 0644).
#pragma once

#include <filesystem>

// Creates the folder and any missing parents 0700, and tightens the folder
// itself when it exists; false when it cannot be made a folder.
bool ensure_private_directory(const std::filesystem::path& folder);

// Tightens an existing file to 0600; a missing file is left missing.
void tighten_private_file(const std::filesystem::path& file);

// Creates the file empty with 0600 when it is missing, else tightens it.
bool ensure_private_file(const std::filesystem::path& file);

// The mode new private files are created with.
inline constexpr unsigned kPrivateFileMode = 0600;
