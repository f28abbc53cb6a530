// Test helpers: scratch directories that clean up after themselves, and
// whole files read and written in one call.
#pragma once

#include <string>

namespace testsupport {

// The bytes of a file (empty when it cannot be read), and a file made of
// `bytes`, replacing any file of that name.
std::string read_file(const std::string &path);
void write_file(const std::string &path, const std::string &bytes);

// A fresh directory under the system's temporary directory, removed with
// everything in it when the object goes out of scope.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir &) = delete;
  TempDir &operator=(const TempDir &) = delete;
  const std::string &path() const { return path_; }
  std::string file(const std::string &name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

}  // namespace testsupport
