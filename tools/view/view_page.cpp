/*
 * Finds the page script on disk, runs it as a child process and reduces the outcome to a bool plus
 * a message on stderr. write_page builds its candidate paths from the running program's folder and
 * passes the interpreter, script and output folder to run as separate arguments. The exit status
 * that comes back picks the message. When the child could not be run, the reason travels in errno,
 * so nothing may overwrite it between run and the message.
 */
#include "view/view_page.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

#ifdef _WIN32
#include <process.h>
#include <windows.h>
#else
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>
extern char** environ;
#endif

namespace velmora_view {
namespace {

// The folder of the running program, with its trailing separator ("" when unknown).
std::string program_folder() {
  std::vector<char> buffer(4096, '\0');
#ifdef _WIN32
  const DWORD n = GetModuleFileNameA(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  std::string path(buffer.data(), n);
#else
  const ssize_t n = readlink("/proc/self/exe", buffer.data(), buffer.size() - 1);
  // readlink adds no terminator and returns the length, or -1 on failure, so the string is cut by
  // the count and a failure gives an empty path.
  std::string path(buffer.data(), n > 0 ? static_cast<std::size_t>(n) : 0);
#endif
  const std::size_t slash = path.find_last_of("/\\");
  // Keeping the separator lets callers append a name directly: /opt/bin/tool gives /opt/bin/.
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

bool exists(const std::string& path) { return std::ifstream(path).good(); }

// Runs argv[0] found on PATH when it has no folder; the exit status, or -1 with errno set when
// it could not be started.
int run(const std::vector<std::string>& args) {
  // The pointers borrow the strings in args, which must stay unchanged until the child has been
  // started; the null entry marks the end of the vector.
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
#ifdef _WIN32
  std::fflush(nullptr);
  const intptr_t status = _spawnvp(_P_WAIT, argv[0], argv.data());
  return static_cast<int>(status);
#else
  std::fflush(nullptr);  // the child's output after the tool's own
  pid_t pid = 0;
  const int error = posix_spawnp(&pid, argv[0], nullptr, nullptr, argv.data(), environ);
  if (error != 0) {
    // posix_spawnp returns its error instead of setting errno, which write_page reads.
    errno = error;
    return -1;
  }
  int status = 0;
  // A signal can interrupt the wait while the child still runs, so EINTR waits again.
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  if (WIFEXITED(status)) {
    // posix_spawnp may report an exec failure as the child's status 127.
    if (WEXITSTATUS(status) == 127) errno = ENOENT;
    return WEXITSTATUS(status);
  }
  // A child ended by a signal has no exit status, so it is reported as one that could not be run.
  errno = EINTR;
  return -1;
#endif
}

}  // namespace

bool write_page(const std::string& folder, const std::string& tool, bool shared_plotly) {
  const std::string here = program_folder();
  std::string script;
  // The first hit wins, so a script beside the program is preferred to the installed one.
  for (const char* relative : {"", VELMORA_VIEW_INSTALL_FOLDER "/"}) {
    const std::string candidate = here + relative + "velmora_view.py";
    if (exists(candidate)) {
      script = candidate;
      break;
    }
  }
  if (script.empty()) {
    std::fprintf(stderr,
                 "%s: view.html not written: velmora_view.py is neither in %s nor in %s%s; "
                 "give --no-view to run without the page\n",
                 tool.c_str(), here.c_str(), here.c_str(), VELMORA_VIEW_INSTALL_FOLDER);
    return false;
  }
  const char* chosen = std::getenv("VELMORA_PYTHON");
  // A variable that is set but empty counts as unset.
  const std::string python = chosen && *chosen ? chosen : VELMORA_VIEW_PYTHON;
  std::vector<std::string> args = {python, script, folder};
  if (shared_plotly) args.push_back("--shared-plotly");
  const int status = run(args);
  if (status == 0) return true;
  if (status < 0 || status == 127) {
    std::fprintf(stderr,
                 "%s: view.html not written: cannot run %s (%s); install Debian's python3 and "
                 "python3-plotly, or give --no-view\n",
                 tool.c_str(), python.c_str(), std::strerror(errno));
  } else {
    // The script has said why (plotly.js missing is status 3).
    std::fprintf(stderr,
                 "%s: view.html not written (%s %s: exit status %d); give --no-view "
                 "to run without the page\n",
                 tool.c_str(), python.c_str(), script.c_str(), status);
  }
  return false;
}

}  // namespace velmora_view
