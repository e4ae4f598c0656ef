/*
 * Joins, splits and cleans POSIX paths as text, and finds the program and home directories that
 * the prefixes ':' and '~' stand for. NormalizePath replaces the prefix and tidies the components;
 * ExpandPath builds on it, makes the result absolute and resolves "..". No symbolic link is
 * followed in the paths given.
 */
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <mutex>
#include <vector>

#include "platform/vscore/utils/file.h"
#include "platform/vscore/utils/strings.h"

namespace utils {

std::string GetPathSeparator() { return "/"; }

// Exactly one slash ends up at the joint: "/a//" and "//b" give "/a/b". An absolute second path is
// therefore still appended, not taken in place of the first.
std::string JoinPath(const std::string& a, const std::string& b) {
  if (a.empty()) return b;
  if (b.empty()) return a;
  std::size_t aEnd = a.size();
  while (aEnd > 1 && a[aEnd - 1] == '/') --aEnd;
  std::size_t bStart = 0;
  while (bStart < b.size() && b[bStart] == '/') ++bStart;
  std::string head = a.substr(0, aEnd);
  if (head != "/") head += '/';
  return head + b.substr(bStart);
}

std::string Basename(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  if (end == 1 && path[0] == '/') return "/";
  // For "/a/b/" end is 4, the slash is found at 2, and one character from 3 on gives "b".
  const std::size_t slash = path.rfind('/', end - 1);
  return slash == std::string::npos ? path.substr(0, end) : path.substr(slash + 1, end - slash - 1);
}

std::string Dirname(const std::string& path) {
  std::size_t end = path.size();
  while (end > 1 && path[end - 1] == '/') --end;
  const std::size_t slash = end == 0 ? std::string::npos : path.rfind('/', end - 1);
  if (slash == std::string::npos) return ".";
  // Repeated slashes before the last component go too, so "/a//b" gives "/a"; reaching 0 means the
  // parent is the root.
  std::size_t dirEnd = slash;
  while (dirEnd > 0 && path[dirEnd - 1] == '/') --dirEnd;
  return dirEnd == 0 ? "/" : path.substr(0, dirEnd);
}

namespace {

// Removes empty and "." components; with resolveParents, ".." takes away the
// component before it (never above the root).
std::string CleanComponents(const std::string& path, bool resolveParents) {
  const bool absolute = !path.empty() && path[0] == '/';
  std::vector<std::string> parts;
  for (const auto& part : SplitString(path, '/', false)) {
    if (part == ".") continue;
    if (resolveParents && part == "..") {
      // A ".." already kept cannot be cancelled by another, so "../../a" stays as it is, while
      // "a/../.." becomes "..".
      if (!parts.empty() && parts.back() != "..") {
        parts.pop_back();
        continue;
      }
      if (absolute) continue;
    }
    parts.push_back(part);
  }
  std::string out = absolute ? "/" : "";
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) out += '/';
    out += parts[i];
  }
  if (out.empty()) out = ".";
  return out;
}

}  // namespace

std::string NormalizePath(const std::string& path) {
  if (path.empty()) return path;
  std::string expanded = path;
  if (path[0] == ':') {
    expanded = JoinPath(GetProgramExeDir(), path.substr(1));
  } else if (path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
    expanded = JoinPath(GetHomeDirectory(), path.substr(1));
  }
  // ".." is kept here because removing it as text can change the target when the component before
  // it is a symbolic link.
  return CleanComponents(expanded, false);
}

std::string ExpandPath(const std::string& path) {
  if (path.empty()) return path;
  std::string normalized = NormalizePath(path);
  if (normalized[0] != '/') normalized = JoinPath(GetCurrentDir(), normalized);
  return CleanComponents(normalized, true);
}

std::string GetProgramExeFullPath() {
  std::vector<char> buffer(4096);
  for (;;) {
    const ssize_t n = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
    if (n < 0) return std::string();
    // readlink cuts a long result without an error and adds no terminator, so a completely filled
    // buffer may be incomplete and is doubled for another try.
    if (static_cast<std::size_t>(n) < buffer.size()) return std::string(buffer.data(), static_cast<std::size_t>(n));
    buffer.resize(buffer.size() * 2);
  }
}

namespace {

// std::mutex has a constexpr constructor, so this lock is usable even during static
// initialisation.
std::mutex g_exeDirMutex;

// Made on first use: the program directory is asked during static
// initialisation too (tables the desktop builds before main).
std::string& ExeDirOverride() {
  static std::string dir;
  return dir;
}

}  // namespace

// An empty directory removes the override. The added slash keeps the rule that GetProgramExeDir
// returns a path ending in '/'.
void SetProgramExeDirForTesting(const std::string& dir) {
  std::lock_guard<std::mutex> lock(g_exeDirMutex);
  ExeDirOverride() = dir;
  if (!dir.empty() && dir.back() != '/') ExeDirOverride() += '/';
}

std::string GetProgramExeDir() {
  {
    std::lock_guard<std::mutex> lock(g_exeDirMutex);
    if (!ExeDirOverride().empty()) return ExeDirOverride();
  }
  const std::string full = GetProgramExeFullPath();
  if (full.empty()) return "./";
  const std::string dir = Dirname(full);
  return dir == "/" ? dir : dir + "/";
}

std::string GetHomeDirectory() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset and falls through to the password database.
  if (home && *home) return home;
  std::vector<char> buffer(16384);
  struct passwd entry;
  struct passwd* result = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) == 0 && result && result->pw_dir)
    return result->pw_dir;
  return std::string();
}

}  // namespace utils
