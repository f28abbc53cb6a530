// filename: file-name texts with parameters, environment references, home
// directories and number patterns.
#include "rylpack/filename/filename.h"
#include "rylpack/strlib/strlib.h"

#include <dirent.h>
#include <signal.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

// Working texts hold at most this many characters; longer ones are cut.
constexpr std::size_t kWorkLen = 4095;
// unix_name turns every backslash into this separator.
constexpr char DirSeparator = '/';
constexpr char ExtSeparator = '.';
// full_name hands back a name equal to this unchanged, without resolving a directory.
constexpr const char *DUMMYFILENAME = "/dev/null";

// The common exit of the public routines: a null or zero-size buffer gives null even when the text
// was taken apart. Otherwise strlib_copy writes the result, which the tests expect cut to buflen -
// 1 characters ("abc" in 4 bytes).
char *put(char *buffer, std::size_t buflen, const std::string &s) {
  if (!buffer || buflen == 0) return nullptr;
  return strlib_copy(buffer, buflen, s.c_str());
}

// Every routine starts from this copy, so anything past kWorkLen characters is dropped before
// parsing: a 10000-character text is read as its first 4095.
std::string work_text(const char *text) {
  std::size_t n = std::strlen(text);
  return std::string(text, n > kWorkLen ? kWorkLen : n);
}

// Item parno of a text (see filename_parameter); false when absent.
bool parameter(const std::string &t, int parno, std::string *item) {
  if (parno < -1) return false;
  // Only commas after the last ']' split, so the key in a[Title,2].ryl stays inside item 0.
  std::size_t from = t.rfind(']');
  if (from == std::string::npos) from = 0;
  std::vector<std::size_t> commas;
  for (std::size_t i = from; i < t.size(); ++i)
    if (t[i] == ',') commas.push_back(i);
  // The rest after the first splitting comma: "img.ryl,1,10,2" gives "1,10,2".
  if (parno == -1) {
    if (commas.empty()) return false;
    *item = t.substr(commas[0] + 1);
    return true;
  }
  std::size_t n = static_cast<std::size_t>(parno);
  // Item n runs from just after comma n-1 to comma n or the end. With commas at 7, 9 and 12 in
  // "img.ryl,1,10,2", item 2 is the range 10 to 12, "10", and item 4 fails because there are only
  // three commas. A trailing comma gives an empty last item.
  if (n > commas.size()) return false;
  std::size_t b = n == 0 ? 0 : commas[n - 1] + 1;
  std::size_t e = n < commas.size() ? commas[n] : t.size();
  *item = t.substr(b, e - b);
  return true;
}

// The home directory of a user (the current one for an empty name), from
// the user database. False for an unknown user or an empty home.
bool home_of(const std::string &user, std::string *home) {
  // The buffer starts at the size the system suggests, or 16384 when it gives none, and doubles on
  // ERANGE until it reaches 1 << 22 bytes; past that, ERANGE falls through as a failure.
  long hint = sysconf(_SC_GETPW_R_SIZE_MAX);
  std::size_t size = hint > 0 ? static_cast<std::size_t>(hint) : 16384;
  for (;;) {
    std::vector<char> buf(size);
    passwd pw{};
    passwd *found = nullptr;
    // An empty name looks up the real user id, which makes a bare '~' the caller's own home.
    int rc = user.empty() ? getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found)
                          : getpwnam_r(user.c_str(), &pw, buf.data(), buf.size(), &found);
    if (rc == ERANGE && size < (1u << 22)) {
      size *= 2;
      continue;
    }
    if (rc != 0 || !found || !pw.pw_dir || !*pw.pw_dir) return false;
    *home = pw.pw_dir;
    return true;
  }
}

// Reads a variable or user name at in[i]: "{name}" or a run up to '/',
// '$' or ','. The comma ends a name as well because it separates the
// parameters, so that "$FILE,1,10" names a variable FILE. False for an
// unclosed brace.
bool read_name(const std::string &in, std::size_t *i, std::string *name) {
  std::size_t j = *i;
  // A braced name stops at '}', '/' or '$', so "${A/b" fails as unclosed. A plain run may be
  // empty, as in "$/", which subst keeps as a literal '$'.
  if (j < in.size() && in[j] == '{') {
    std::size_t k = j + 1;
    while (k < in.size() && in[k] != '}' && in[k] != '/' && in[k] != '$') ++k;
    if (k >= in.size() || in[k] != '}') return false;
    *name = in.substr(j + 1, k - j - 1);
    *i = k + 1;
    return true;
  }
  while (j < in.size() && in[j] != '/' && in[j] != '$' && in[j] != ',') ++j;
  *name = in.substr(*i, j - *i);
  *i = j;
  return true;
}

// Walks the text once, copying plain characters and expanding $name, ~user and braces as it meets
// them. An unset variable, an unknown user, or an unclosed or stray brace fails the whole text.
// After each step the output is cut at kWorkLen, and the rest of the text is then not read.
bool subst(const std::string &in, std::string *out) {
  out->clear();
  std::size_t i = 0;
  while (i < in.size()) {
    char c = in[i];
    if (c == '$') {
      ++i;
      std::string name;
      if (!read_name(in, &i, &name)) return false;
      if (name.empty()) {
        *out += '$';
        continue;
      }
      const char *value = std::getenv(name.c_str());
      if (!value) return false;
      *out += value;
    } else if (c == '~' && out->empty()) {
      // '~' is expanded only while nothing has been written, so "a~b.ryl" keeps its tilde.
      ++i;
      std::string user, home;
      if (!read_name(in, &i, &user)) return false;
      if (!home_of(user, &home)) return false;
      *out += home;
    } else if (c == '{') {
      // depth lets braces nest: "x{a{b}c}y" gives "xa{b}cy", and the inner braces are copied as
      // they are. A '/' or '$' anywhere inside fails.
      int depth = 1;
      std::size_t k = i + 1;
      for (; k < in.size(); ++k) {
        if (in[k] == '/' || in[k] == '$') return false;
        if (in[k] == '{') ++depth;
        if (in[k] == '}' && --depth == 0) break;
      }
      if (k >= in.size()) return false;
      out->append(in, i + 1, k - i - 1);
      i = k + 1;
    } else if (c == '}') {
      return false;
    } else {
      *out += c;
      ++i;
    }
    if (out->size() >= kWorkLen) {
      out->resize(kWorkLen);
      break;
    }
  }
  return true;
}

// Substitution comes before splitting, so a comma inside a variable's value splits items too. Only
// item 0 is kept, with each '\' made '/'.
bool unix_name(const char *pattern, std::string *out) {
  if (!pattern) return false;
  std::string s, item;
  if (!subst(work_text(pattern), &s)) return false;
  if (!parameter(s, 0, &item)) return false;
  for (char &c : item)
    if (c == '\\') c = DirSeparator;
  *out = item;
  return true;
}

// Position of the '.' that starts the extension of the last path
// component, or npos. A dot in a directory name is not an extension.
std::size_t extension_dot(const std::string &name) {
  // In "run.1/img" the last '.' (at 3) lies before the last separator (at 5), so there is no
  // extension. '\' counts as well, because callers pass item 0 unconverted.
  std::size_t dot = name.rfind(ExtSeparator);
  if (dot == std::string::npos) return dot;
  std::size_t sep = name.find_last_of("/\\");
  if (sep != std::string::npos && sep > dot) return std::string::npos;
  return dot;
}

// Item 0 with no substitution and no backslash conversion; body and extension use it, so "$X/a.Z"
// gives ".Z" even with X unset.
bool item0(const char *pattern, std::string *out) {
  if (!pattern) return false;
  return parameter(work_text(pattern), 0, out);
}

// The absolute name of the directory of a unix name, without a final '/'
// (empty for the root), resolved without changing the working directory.
bool resolve(const std::string &dir, std::string *out) {
  // The path must name an existing directory; realpath then removes '.', '..' and links. The root
  // comes back empty, so the '/' that full_name adds gives "/x.ryl" rather than "//x.ryl".
  struct stat st {};
  if (stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) return false;
  std::unique_ptr<char, decltype(&std::free)> real(realpath(dir.c_str(), nullptr), &std::free);
  if (!real) return false;
  *out = real.get();
  if (*out == "/") out->clear();
  return true;
}

bool full_name(const char *pattern, std::string *out) {
  std::string u;
  if (!unix_name(pattern, &u)) return false;
  // "/dev/null" comes back as it is, with no directory resolved.
  if (u == DUMMYFILENAME) {
    *out = u;
    return true;
  }
  std::size_t sep = u.rfind(DirSeparator);
  // A name without '/' resolves against ".", the working directory, and "/x" splits into "/" and
  // "x". Only the directory has to exist, not the file.
  std::string dir = sep == std::string::npos ? "." : (sep == 0 ? "/" : u.substr(0, sep));
  std::string name = sep == std::string::npos ? u : u.substr(sep + 1);
  std::string abs;
  if (!resolve(dir, &abs)) return false;
  *out = abs + DirSeparator + name;
  return true;
}

// Deleter that closes the directory stream on every return from filename_exists.
struct DirCloser {
  void operator()(DIR *d) const { closedir(d); }
};

}  // namespace

char *filename_parameter(char *buffer, std::size_t buflen, const char *pattern, int parno) {
  std::string item;
  if (!pattern || !parameter(work_text(pattern), parno, &item)) return nullptr;
  return put(buffer, buflen, item);
}

char *env_subst(char *buffer, std::size_t buflen, const char *filepattern) {
  std::string out;
  if (!filepattern || !subst(work_text(filepattern), &out)) return nullptr;
  return put(buffer, buflen, out);
}

char *filename_unix(char *buffer, std::size_t buflen, const char *pattern) {
  std::string u;
  if (!unix_name(pattern, &u)) return nullptr;
  return put(buffer, buflen, u);
}

char *filename_path(char *buffer, std::size_t buflen, const char *pattern) {
  std::string u;
  if (!unix_name(pattern, &u)) return nullptr;
  std::size_t sep = u.rfind(DirSeparator);
  // The directory part keeps its '/': "/d/a.ryl" gives "/d/".
  return put(buffer, buflen, sep == std::string::npos ? std::string("./") : u.substr(0, sep + 1));
}

char *filename_terminate_path(char *buffer, std::size_t buflen, const char *path) {
  std::string u;
  if (!unix_name(path, &u)) return nullptr;
  if (u.empty()) u = "./";
  if (u.back() != DirSeparator) u += DirSeparator;
  return put(buffer, buflen, u);
}

char *filename_name(char *buffer, std::size_t buflen, const char *pattern) {
  std::string u;
  if (!unix_name(pattern, &u)) return nullptr;
  std::size_t sep = u.rfind(DirSeparator);
  return put(buffer, buflen, sep == std::string::npos ? u : u.substr(sep + 1));
}

char *filename_body(char *buffer, std::size_t buflen, const char *pattern) {
  std::string t;
  if (!item0(pattern, &t)) return nullptr;
  std::size_t dot = extension_dot(t);
  return put(buffer, buflen, dot == std::string::npos ? t : t.substr(0, dot));
}

char *filename_extension(char *buffer, std::size_t buflen, const char *pattern) {
  std::string t;
  if (!item0(pattern, &t)) return nullptr;
  std::size_t dot = extension_dot(t);
  return put(buffer, buflen, dot == std::string::npos ? std::string() : t.substr(dot));
}

char *filename_base(char *buffer, std::size_t buflen, const char *pattern) {
  std::string u;
  if (!unix_name(pattern, &u)) return nullptr;
  std::size_t sep = u.rfind(DirSeparator);
  // The extension is sought only in the last component, so "/d.x/a" gives "a" and "/d/a.ryl.gz"
  // gives "a.ryl".
  if (sep != std::string::npos) u = u.substr(sep + 1);
  std::size_t dot = u.rfind(ExtSeparator);
  return put(buffer, buflen, dot == std::string::npos ? u : u.substr(0, dot));
}

char *filename_full(char *buffer, std::size_t buflen, const char *pattern) {
  std::string full;
  if (!full_name(pattern, &full)) return nullptr;
  return put(buffer, buflen, full);
}

int filename_has_path(const char *filename) {
  return filename && std::strchr(filename, DirSeparator) ? 1 : 0;
}

int filename_has_pattern(const char *filename) {
  return filename && std::strchr(filename, '%') ? 1 : 0;
}

char *filename_pattern(char *buffer, std::size_t buflen, const char *pattern, rlong number) {
  if (!buffer || buflen == 0 || !pattern) return nullptr;
  // The pattern is cut to the buffer first, so only the '%' that fit get digits: "i%%%%%.ryl" in 5
  // bytes becomes "i%%%" and then "i042".
  strlib_copy(buffer, buflen, pattern);
  char *first = std::strchr(buffer, '%');
  if (!first) return buffer;
  char *last = std::strrchr(buffer, '%');
  long long v = number;  // wide enough for the magnitude of the smallest rlong
  bool negative = v < 0;
  std::string digits = std::to_string(negative ? -v : v);
  std::size_t k = digits.size();
  // Each '%' between the first and the last, even when not adjacent, takes the next digit from the
  // right; once the digits run out the rest get '0', and digits left over are dropped. 17 in
  // "%%%%" gives "0017", and 123456 gives "3456".
  for (char *p = last; p >= first; --p) {
    if (*p != '%') continue;
    *p = k > 0 ? digits[--k] : '0';
  }
  // The sign replaces the leftmost place: -5 in "%%%%" first fills "0005" and then becomes "-005".
  if (negative) *first = '-';
  return buffer;
}

int filename_exists(const char *filename) {
  std::string u;
  if (!unix_name(filename, &u)) return 0;
  std::size_t sep = u.rfind(DirSeparator);
  std::string dir = sep == std::string::npos ? "." : (sep == 0 ? "/" : u.substr(0, sep));
  std::string name = sep == std::string::npos ? u : u.substr(sep + 1);
  // Lists the directory and compares entry names exactly, so case matters, and a directory counts
  // because its parent lists it (".../sub" gives 1).
  std::unique_ptr<DIR, DirCloser> d(opendir(dir.c_str()));
  if (!d) return 0;
  while (dirent *ent = readdir(d.get()))
    if (name == ent->d_name) return 1;
  return 0;
}

int filename_compare(const char *filename1, const char *filename2) {
  std::string a, b;
  // Each failure leaves an empty name, so two unresolvable names compare equal.
  if (!full_name(filename1, &a)) a.clear();
  if (!full_name(filename2, &b)) b.clear();
  return std::strcmp(a.c_str(), b.c_str());
}

char *filename_host(char *buffer, std::size_t buflen) {
  if (!buffer || buflen == 0) return nullptr;
  char host[256] = "";
  // Keeping the last byte out of gethostname and forcing a terminator keeps host a string even
  // when the name is cut; an empty name falls back to "localhost".
  if (gethostname(host, sizeof host - 1) != 0 || !host[0]) std::strcpy(host, "localhost");
  host[sizeof host - 1] = '\0';
  return strlib_copy(buffer, buflen, host);
}

// Checks host, then process, then owner, and returns the first reason that applies. A process
// counts as gone only when kill with signal 0 fails with ESRCH; success or any other error, such
// as EPERM, keeps the file. A pid of 0 or below, or this process's own pid, is kept too.
const char *filename_leftover_kept(long pid, const char *host, unsigned owner) {
  char here[256];
  filename_host(here, sizeof here);
  if (!host || std::strcmp(host, here) != 0) return "it was made on another host";
  if (pid <= 0 || pid == static_cast<long>(getpid()) ||
      !(kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH))
    return "its process still runs (or its number was taken again)";
  if (owner != geteuid()) return "it belongs to another user";
  return nullptr;
}

const char *filename_version() { return "filename : V1.15 Tessmor 2015-11-26"; }
