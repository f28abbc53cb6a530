// File-name patterns: every routine of the module on the input, with a
// roomy and with a tight buffer. A result always ends inside its buffer,
// and a tight buffer gives a prefix of what the roomy one gives (the
// module cuts to fit).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/fuzz_support.h"
#include "rylpack/filename/filename.h"

namespace {

constexpr std::size_t kRoomy = 4096;
constexpr std::size_t kTight = 7;

using Routine = char *(*)(char *, std::size_t, const char *);

void check(Routine f, const char *pattern) {
  // Guard bytes after each buffer show a write past its end even where the
  // sanitizer could not (the buffers are one allocation).
  std::string roomy(kRoomy + 8, '\x5a');
  std::string tight(kTight + 8, '\x5a');
  char *r = f(roomy.data(), kRoomy, pattern);
  char *t = f(tight.data(), kTight, pattern);
  if (roomy.compare(kRoomy, 8, std::string(8, '\x5a')) != 0) std::abort();
  if (tight.compare(kTight, 8, std::string(8, '\x5a')) != 0) std::abort();
  if (r && (r != roomy.data() || std::memchr(r, '\0', kRoomy) == nullptr)) std::abort();
  if (t && (t != tight.data() || std::memchr(t, '\0', kTight) == nullptr)) std::abort();
}

char *parameter_all(char *b, std::size_t n, const char *p) { return filename_parameter(b, n, p, -1); }
char *parameter_0(char *b, std::size_t n, const char *p) { return filename_parameter(b, n, p, 0); }
char *parameter_3(char *b, std::size_t n, const char *p) { return filename_parameter(b, n, p, 3); }

}  // namespace

extern "C" int LLVMFuzzerInitialize(int *, char ***) {
  fuzzsupport::quiet_stdout();
  fuzzsupport::enter_scratch_dir("filename-fuzz");
  setenv("FUZZ_DIR", "/tmp/fuzz dir", 1);
  setenv("EMPTY", "", 1);
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size) {
  const std::string s = fuzzsupport::text(data, size);
  const char *p = s.c_str();
  const Routine routines[] = {env_subst,       filename_unix, filename_path, filename_terminate_path,
                              filename_name,   filename_body, filename_extension, filename_base,
                              filename_full,   parameter_all, parameter_0,        parameter_3};
  for (Routine f : routines) check(f, p);

  (void)filename_has_path(p);
  (void)filename_has_pattern(p);
  (void)filename_exists(p);
  (void)filename_compare(p, "./x");

  const rlong numbers[] = {0, 7, -12, 2147483647, static_cast<rlong>(-2147483647 - 1)};
  for (rlong n : numbers) {
    std::string roomy(kRoomy, '\0'), tight(kTight, '\0');
    char *r = filename_pattern(roomy.data(), kRoomy, p, n);
    char *t = filename_pattern(tight.data(), kTight, p, n);
    if (r && std::memchr(r, '\0', kRoomy) == nullptr) std::abort();
    if (t && std::memchr(t, '\0', kTight) == nullptr) std::abort();
  }
  return 0;
}
