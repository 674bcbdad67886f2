// Files that get their name only once they are complete. A render's output
// is written into a file no name points to (O_TMPFILE) and linked into place
// at the end, so whatever stops the program first (an error, Ctrl-C, a
// plug-in that crashes, SIGKILL) leaves nothing behind. Where the file system
// has no unnamed files, a hidden name beside the target stands in, removed on
// the way out by every signal that can be caught.
#pragma once

#include <string>
#include <vector>

namespace plinka::render {

class PendingFile {
 public:
  PendingFile() = default;
  ~PendingFile();  // discard()
  PendingFile(const PendingFile&) = delete;
  PendingFile& operator=(const PendingFile&) = delete;

  // An unnamed file in the folder of `path`, or the hidden named one where
  // the file system cannot make that. `error` names `path` and says why.
  bool open(const std::string& path, std::string& error);
  // Always the hidden named file: what open() falls back on.
  bool openNamed(const std::string& path, std::string& error);

  int fd() const { return fd_; }
  // All of `bytes`, at the end of what was written; `error` says why not.
  bool write(const std::vector<unsigned char>& bytes, std::string& error);
  const std::string& path() const { return path_; }

  // On disk, then under its name (replacing what was there), then closed.
  // Anything writing through fd() must be done. On failure the file is gone.
  bool commit(std::string& error);
  // Closes and forgets the file; a named stand-in is removed.
  void discard();

 private:
  bool linkIntoPlace(std::string& why);

  int fd_ = -1;
  std::string path_;
  std::string tempPath_;  // the named stand-in; empty for an unnamed file
};

// A scratch file in the folder of `path` that never has a name (a named one
// is removed at once where the file system insists): read and written, gone
// with the process. -1 with `error` set on failure.
int openScratch(const std::string& path, std::string& error);

// Removes a named stand-in on SIGINT, SIGTERM, SIGHUP and SIGXFSZ, and once
// one is in use, on the crash signals too (SIGABRT, SIGSEGV, SIGBUS, SIGFPE,
// SIGILL); then the signal ends the program as it would have.
void installInterruptCleanup();

}  // namespace plinka::render
