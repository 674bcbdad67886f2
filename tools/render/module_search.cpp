/*
 * Builds an ordered list of places where plinka.so may live, then takes the first one that exists
 * and is not a folder. moduleCandidates only joins strings, so it can be called with any program
 * path, VST_PATH text and home folder; findModule supplies the real ones from /proc/self/exe, the
 * environment and the password database. When nothing is found, the error names the folder of
 * every candidate in search order.
 */
#include "tools/render/module_search.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <climits>
#include <cstdlib>

namespace plinka::render {

namespace {

constexpr const char* kModuleName = "plinka.so";

std::string folderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  // "/usr/bin/render" gives "/usr/bin", "/render" gives "/" (a slash at 0 keeps the root), and a
  // bare "render" gives ".".
  return slash == std::string::npos ? "." : path.substr(0, slash == 0 ? 1 : slash);
}

std::string join(const std::string& folder, const std::string& name) {
  // With no doubled slash, "/" and "plinka.so" give "/plinka.so"; an empty folder gives the bare
  // name.
  return folder.empty() || folder.back() == '/' ? folder + name : folder + "/" + name;
}

std::string homeFolder() {
  // HOME wins when set and not empty; otherwise the password entry for this user; otherwise empty,
  // which drops the ~/.vst candidate.
  if (const char* home = std::getenv("HOME"); home && *home) return home;
  if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir) return pw->pw_dir;
  return {};
}

}  // namespace

std::vector<std::string> moduleCandidates(const std::string& programPath, const char* vstPath,
                                          const std::string& home) {
  std::vector<std::string> out;
  if (!programPath.empty()) out.push_back(join(folderOf(programPath), kModuleName));
  if (vstPath) {
    const std::string list(vstPath);
    // Running while at <= size takes the entry after the last colon; an empty entry ("a::b" or a
    // trailing colon) has colon == at and adds nothing.
    for (std::size_t at = 0; at <= list.size();) {
      const std::size_t colon = std::min(list.find(':', at), list.size());
      if (colon > at) out.push_back(join(list.substr(at, colon - at), kModuleName));
      at = colon + 1;
    }
  }
  if (!home.empty()) out.push_back(join(join(home, ".vst"), kModuleName));
  out.push_back(join("/usr/local/lib/vst", kModuleName));
  out.push_back(join("/usr/lib/vst", kModuleName));
  return out;
}

bool findModule(std::string& path, std::string& error) {
  // The installed program's own folder, not the working folder.
  std::string self;
  char buffer[PATH_MAX];
  // readlink does not terminate the buffer, so only the n bytes it reports are used; on failure
  // self stays empty and no candidate is placed beside the program.
  const ssize_t n = ::readlink("/proc/self/exe", buffer, sizeof buffer - 1);
  if (n > 0) self.assign(buffer, static_cast<std::size_t>(n));
  const std::vector<std::string> candidates = moduleCandidates(self, std::getenv("VST_PATH"), homeFolder());
  std::string looked;
  for (const std::string& c : candidates) {
    struct stat st;
    // stat follows links, so a link to the module counts, while a folder named plinka.so is passed
    // over.
    if (::stat(c.c_str(), &st) == 0 && !S_ISDIR(st.st_mode)) {
      path = c;
      return true;
    }
    looked += (looked.empty() ? "" : ", ") + folderOf(c);
  }
  error = std::string("no ") + kModuleName + " found; looked in " + looked + "; name the module with --plugin";
  return false;
}

}  // namespace plinka::render
