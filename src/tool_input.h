// What the tools (rylinfo, rylcat, rylpng) say about a path given as a data
// file that cannot be one whatever its content: a folder, or an empty file.
// The data-file library opens both without complaint and finds no block in
// them, so that a tool would list nothing and report success.
#pragma once

#include <sys/stat.h>

#include <string>

// The reason, as the rest of a message line "<tool>: <path>: <reason>", or
// an empty text when the path is neither (a missing or unreadable path is
// left to the library, which names its own error).
inline std::string tool_input_problem(const std::string &path) {
  struct stat st;
  if (::stat(path.c_str(), &st) != 0) return {};
  if (S_ISDIR(st.st_mode))
    return "is a folder, not a data file; give the files inside it (for example " + path +
           "/*.ryl)";
  if (S_ISREG(st.st_mode) && st.st_size == 0)
    return "is empty (0 bytes), not a data file; a run that was stopped before it wrote its "
           "first image leaves such a file: run it again, or delete the file";
  return {};
}
