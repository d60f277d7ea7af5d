/*
 * Surrounds a run of the program with what a test needs: scratch files, locks held as a rival run
 * would hold them, child processes with captured output, and the text to compare with. RunZantu
 * builds an argument list and hands it to RunCommand, which forks, drains both output pipes, reaps
 * the child and returns a RunResult. The checks for the nobody user are themselves such runs,
 * judged by exit code. The deep path helpers share one walker that opens a directory at a time.
 * Problems creating a scratch directory, pipe or child throw, while lookups such as FilesIn and
 * LockWaitersOn answer with an empty list.
 */
#include "support/TestSupport.h"

#include <fcntl.h>
#include <poll.h>
#include <semaphore.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <thread>

namespace zantu::testing {

TempDir::TempDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern =
      std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/zantu-test-XXXXXX";
  // mkdtemp overwrites the six X's in place, so it needs a writable buffer that ends in a zero
  // byte.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  Root = buffer.data();
}

// The error_code overloads keep filesystem errors from throwing, since an exception leaving a
// destructor would end the whole test process.
TempDir::~TempDir() {
  std::error_code ignored;
  // Tests may leave read-only directories behind; make them writable before removing.
  for (auto it = std::filesystem::recursive_directory_iterator(Root, ignored);
       it != std::filesystem::recursive_directory_iterator(); it.increment(ignored)) {
    // The mode changes while the iterator stands on the directory, before increment tries to open
    // it. Links are left out because chmod follows them and could alter a directory outside Root.
    if (it->is_directory(ignored) && !it->is_symlink(ignored)) {
      ::chmod(it->path().c_str(), 0700);
    }
  }
  std::filesystem::remove_all(Root, ignored);
}

std::string TempDir::Path(std::string_view name) const {
  return name.empty() ? Root : Root + "/" + std::string(name);
}

void WriteFileBytes(const std::string& path, std::string_view bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) throw std::runtime_error("cannot write " + path);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

std::string ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + path);
  std::ostringstream all;
  // For an empty file this insertion sets failbit on the stream, yet str() still gives the empty
  // string.
  all << in.rdbuf();
  return all.str();
}

// lstat does not follow links, so a dangling symbolic link counts as existing, and so does a
// directory.
bool FileExists(const std::string& path) {
  struct stat info {};
  return ::lstat(path.c_str(), &info) == 0;
}

void MakeDirectory(const std::string& path) { std::filesystem::create_directories(path); }

// A directory that is missing or cannot be opened gives an empty list. Sorting makes the result
// comparable, as directory order is unspecified.
std::vector<std::string> FilesIn(const std::string& directory) {
  std::vector<std::string> names;
  std::error_code ignored;
  for (const auto& entry : std::filesystem::directory_iterator(directory, ignored)) {
    names.push_back(entry.path().filename().string());
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool IsTemporaryReportName(std::string_view name) {
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (!name.starts_with(".zantu-") || !name.ends_with(".tmp")) return false;
  // Takes off 7 characters in front and 4 behind. The two cannot overlap, so the size is at least
  // 11 and the subtraction cannot wrap. ".zantu-12-abcd1234.tmp" leaves "12-abcd1234": the dash is
  // at 2, and 11 - 2 - 1 = 8 characters follow it.
  name = name.substr(7, name.size() - 11);
  std::size_t dash = name.find('-');
  if (dash == 0 || dash == std::string_view::npos || name.size() - dash - 1 != 8) return false;
  for (char c : name.substr(0, dash)) {
    if (!isDigit(c)) return false;
  }
  for (char c : name.substr(dash + 1)) {
    if (!isDigit(c) && !(c >= 'a' && c <= 'z')) return false;
  }
  return true;
}

// Blocks until any other holder lets go. The lock belongs to the open file description, which
// forked children share; O_CLOEXEC closes their copy at exec, so a program started meanwhile does
// not keep the lock alive.
HeldLock::HeldLock(const std::string& path) {
  Descriptor = ::open(path.c_str(), O_RDONLY | O_CREAT | O_CLOEXEC, 0644);
  if (Descriptor >= 0 && ::flock(Descriptor, LOCK_EX) != 0) Release();
}

HeldLock::~HeldLock() { Release(); }

// Closing the descriptor drops the lock. Setting -1 makes a second call do nothing, so the
// destructor cannot close a number that has since been reused.
void HeldLock::Release() {
  if (Descriptor >= 0) ::close(Descriptor);
  Descriptor = -1;
}

std::vector<int> LockWaitersOn(const std::string& path) {
  std::vector<int> waiters;
  struct stat info {};
  if (::stat(path.c_str(), &info) != 0) return waiters;
  char file[64];
  // Written the way /proc/locks writes it: device numbers in hex with at least two digits, inode
  // in decimal. Device 253:1 with inode 1234 becomes "fd:01:1234".
  std::snprintf(file, sizeof file, "%02x:%02x:%llu", ::major(info.st_dev), ::minor(info.st_dev),
                static_cast<unsigned long long>(info.st_ino));
  std::ifstream locks("/proc/locks");
  for (std::string line; std::getline(locks, line);) {
    std::istringstream fields(line);
    std::vector<std::string> words;
    for (std::string word; fields >> word;) words.push_back(word);
    // "1: -> FLOCK  ADVISORY  WRITE <pid> <major>:<minor>:<inode> 0 EOF"
    if (words.size() > 6 && words[1] == "->" && words[6] == file) {
      // The "->" of a waiting request shifts the later fields one place right, which puts the
      // process id at index 5 and the file at 6.
      waiters.push_back(std::atoi(words[5].c_str()));
    }
  }
  return waiters;
}

// More waiters than count also satisfy the wait. The list is read before the clock, so waiters
// already present succeed without a sleep.
bool AwaitLockWaiters(const std::string& path, int count) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::minutes(1);
  while (LockWaitersOn(path).size() < static_cast<std::size_t>(count)) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return true;
}

std::string ZantuBinary() { return ZANTU_BINARY; }
std::string SourceDirectory() { return ZANTU_SOURCE_DIR; }

// With the source in /w/zantu the corpus is /w/shared/corpus-public. An absolute name would
// replace that path altogether, as /= does.
std::string CorpusPath(std::string_view name) {
  std::filesystem::path corpus =
      (std::filesystem::path(SourceDirectory()) / ".." / "shared" / "corpus-public")
          .lexically_normal();
  if (!name.empty()) corpus /= std::filesystem::path(name);
  std::string path = corpus.string();
  // No trailing slash for the corpus itself, which lexically_normal leaves after "..".
  if (path.size() > 1 && path.back() == '/') path.pop_back();
  return path;
}

std::string MissingCorpusReason(const std::string& path) {
  if (FileExists(path)) return {};
  return "no " + path + " (the corpus of real bases is ../shared/corpus-public beside the " +
         "source tree)";
}

bool CorpusRequired() {
  const char* required = std::getenv("ZANTU_REQUIRE_CORPUS");
  return required != nullptr && *required != '\0' && std::string_view(required) != "0";
}

namespace {

// Makes one read per call, so the caller can alternate between two streams. End of file or a real
// error clears open; an interrupted read leaves it set for another try.
void DrainInto(int fd, std::string& sink, bool& open) {
  char chunk[65536];
  ssize_t got = ::read(fd, chunk, sizeof chunk);
  if (got > 0) {
    sink.append(chunk, static_cast<std::size_t>(got));
  } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
    open = false;
  }
}

}  // namespace

RunResult RunCommand(const std::vector<std::string>& argv, const RunOptions& options) {
  std::vector<std::string> command;
  // The wrappers nest from the outside in: setpriv, then Prefix, then argv. User 65534 with Prefix
  // {"env"} gives "setpriv --reuid=65534 --regid=65534 --clear-groups -- env" followed by argv.
  if (options.RunAsUser) {
    std::string id = std::to_string(*options.RunAsUser);
    command = {"setpriv", "--reuid=" + id, "--regid=" + id, "--clear-groups", "--"};
  }
  command.insert(command.end(), options.Prefix.begin(), options.Prefix.end());
  command.insert(command.end(), argv.begin(), argv.end());

  int outPipe[2], errPipe[2], inPipe[2];
  if (::pipe(outPipe) != 0 || ::pipe(errPipe) != 0 || ::pipe(inPipe) != 0) {
    throw std::runtime_error("pipe failed");
  }
  pid_t child = ::fork();
  if (child < 0) throw std::runtime_error("fork failed");
  if (child == 0) {
    if (options.Detached) ::setsid();
    if (options.StandardInput) {
      ::dup2(inPipe[0], 0);
    } else {
      int devNull = ::open("/dev/null", O_RDONLY);
      ::dup2(devNull, 0);
    }
    // Opened before the change of directory below, so a relative path is taken from the test's own
    // directory. Exit code 125 marks a failure here, 126 one of chdir and 127 one of exec.
    if (!options.StandardOutputPath.empty()) {
      int out = ::open(options.StandardOutputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
      if (out < 0) _exit(125);
      ::dup2(out, 1);
    } else {
      ::dup2(outPipe[1], 1);
    }
    ::dup2(errPipe[1], 2);
    // A copy of inPipe[1] left open in the child would keep its standard input from ever reaching
    // end of file.
    for (int fd : {outPipe[0], outPipe[1], errPipe[0], errPipe[1], inPipe[0], inPipe[1]})
      ::close(fd);
    if (!options.WorkingDirectory.empty() && ::chdir(options.WorkingDirectory.c_str()) != 0)
      _exit(126);
    // putenv keeps the pointer instead of copying, which holds here because options stays alive
    // until exec. A PATH entry also affects the execvp lookup below.
    for (const std::string& entry : options.Environment) ::putenv(const_cast<char*>(entry.c_str()));
    ::signal(SIGPIPE, SIG_DFL);
    std::vector<char*> args;
    for (const std::string& word : command) args.push_back(const_cast<char*>(word.c_str()));
    args.push_back(nullptr);
    RemoveClockState(::getpid());  // left by an earlier process of this id
    ::execvp(args[0], args.data());
    // _exit skips the exit handlers and the buffered output that the child inherited from the test
    // process.
    _exit(127);
  }
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  ::close(inPipe[0]);
  if (options.StandardInput) {
    // Small inputs only: the pipe buffer holds them.
    [[maybe_unused]] ssize_t ignored =
        ::write(inPipe[1], options.StandardInput->data(), options.StandardInput->size());
  }
  ::close(inPipe[1]);

  RunResult result;
  result.Process = child;
  bool outOpen = true, errOpen = true;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(options.TimeoutSeconds);
  // Each stream ends when the last holder of its write end closes it, so a background process that
  // inherited one keeps the loop going up to the deadline. With StandardOutputPath set, the output
  // pipe ends as soon as the child closes its copies.
  while (outOpen || errOpen) {
    pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
    // The 100 ms limit lets the deadline be checked even while the child is silent.
    int ready = ::poll(fds, 2, 100);
    if (ready > 0) {
      // A closed pipe may report POLLHUP without POLLIN; the read then returns 0 and marks the
      // end.
      if (outOpen && (fds[0].revents & (POLLIN | POLLHUP | POLLERR)))
        DrainInto(outPipe[0], result.Output, outOpen);
      if (errOpen && (fds[1].revents & (POLLIN | POLLHUP | POLLERR)))
        DrainInto(errPipe[0], result.Errors, errOpen);
    }
    // Output gathered so far is kept. ExitCode becomes 137 (128 + 9 for SIGKILL) unless the child
    // had already ended by itself.
    if (std::chrono::steady_clock::now() > deadline) {
      result.TimedOut = true;
      ::kill(child, SIGKILL);
      break;
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  // The clock's state goes while the child is a zombie, whose id no other process can take.
  siginfo_t ended{};
  // WNOWAIT reports the end without reaping, so the id stays taken until the waitpid below.
  while (::waitid(P_PID, static_cast<id_t>(child), &ended, WEXITED | WNOWAIT) < 0 &&
         errno == EINTR) {
  }
  RemoveClockState(child);
  int status = 0;
  while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {
  }
  if (WIFEXITED(status)) {
    result.ExitCode = WEXITSTATUS(status);
  } else if (WIFSIGNALED(status)) {
    result.ExitCode = 128 + WTERMSIG(status);
  }
  return result;
}

RunResult RunZantu(const std::vector<std::string>& arguments, const RunOptions& options) {
  // ZANTU_TEST_WRAPPER runs the binary under a checking tool, for example
  // "valgrind -q --error-exitcode=99": its words go in front of the binary. Not for a run as
  // another user, who may not reach the build tree to hand it to the tool.
  std::vector<std::string> argv;
  const char* wrapper = std::getenv("ZANTU_TEST_WRAPPER");
  if (wrapper != nullptr && !options.RunAsUser) {
    // Split at whitespace alone, without quoting, so a wrapper word cannot contain a blank.
    std::istringstream words(wrapper);
    for (std::string word; words >> word;) argv.push_back(word);
  }
  argv.push_back(ZantuBinary());
  argv.insert(argv.end(), arguments.begin(), arguments.end());
  return RunCommand(argv, options);
}

std::string WhyNobodyCannotRunZantu() {
  // Worked out once per test process by a trial run, then reused by later calls.
  static const std::string reason = [] {
    if (::geteuid() != 0) return std::string("needs root to run the program as nobody");
    RunOptions options;
    options.RunAsUser = NobodyUser;
    options.WorkingDirectory = "/";
    // Through env, as the tests that change the clock start it: setpriv's own exec reaches a
    // binary in a private directory that a program run as nobody may not.
    options.Prefix = {"env"};
    if (RunZantu({"--version"}, options).ExitCode != 0) {
      return "nobody cannot run " + ZantuBinary() + " here";
    }
    return std::string();
  }();
  return reason;
}

std::string WhyNobodyCannotRead(const std::string& path) {
  std::string reason = WhyNobodyCannotRunZantu();
  if (!reason.empty()) return reason;
  RunOptions options;
  options.RunAsUser = NobodyUser;
  // Asked anew for each path, by a process that really runs as nobody, so private parent
  // directories count too.
  if (RunCommand({"test", "-r", path}, options).ExitCode != 0) {
    return "nobody may not read " + path + " here";
  }
  return std::string();
}

int ExitCodeInChild(const std::string& outputPath, const std::function<void()>& body) {
  // Output still buffered at the fork would exist in both processes and could be written twice.
  std::fflush(nullptr);
  pid_t child = ::fork();
  if (child == 0) {
    ::setsid();
    int output = ::open(outputPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (output < 0 || ::dup2(output, 1) < 0) ::_exit(99);
    // The child leaves through _exit, so body must flush whatever it writes through stdio.
    body();
    ::_exit(98);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

std::vector<std::string> QuotedWords(std::string_view text, std::string_view quotes) {
  std::vector<std::string> words;
  std::string word;
  char quote = 0;
  // Tells an empty quoted word from no word at all: a '' b gives three words, the middle one
  // empty, while a run of blanks adds none. Quotes may also sit inside a word, so a"b c"d is the
  // single word ab cd.
  bool any = false;
  for (char character : text) {
    if (quote == 0 && quotes.find(character) != std::string_view::npos) {
      quote = character;
      any = true;
    } else if (character == quote) {
      quote = 0;
    } else if (character == ' ' && quote == 0) {
      if (any) words.push_back(word);
      word.clear();
      any = false;
    } else {
      word += character;
      any = true;
    }
  }
  if (any) words.push_back(word);
  return words;
}

std::string Joined(const std::vector<std::string>& words) {
  std::string joined;
  // The brackets keep {"a b"}, "[a b]", apart from {"a", "b"}, "[a][b]".
  for (const std::string& word : words) joined += '[' + Escaped(word) + ']';
  return joined;
}

std::string DosPathOf(const std::string& hostPath) {
  std::string dosPath = "C:";
  // weakly_canonical accepts a path whose last parts do not exist yet. /tmp/Ab.txt, with no links
  // in it, becomes C:\TMP\AB.TXT.
  for (char byte : std::filesystem::weakly_canonical(hostPath).string()) {
    if (byte == '/') {
      dosPath += '\\';
    } else {
      dosPath += byte >= 'a' && byte <= 'z' ? static_cast<char>(byte - 'a' + 'A') : byte;
    }
  }
  return dosPath;
}

namespace {

// The directory of path open (O_PATH), reached from "/" a component at a time; name gets the
// last component.
int OpenDeepParent(const std::string& path, std::string& name, bool make) {
  int directory = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
  // The path must be absolute, as its first character is skipped as the leading slash. "/a//b/f"
  // opens a, passes over the empty component, opens b and leaves "f" in name.
  std::size_t start = 1;
  for (;;) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) break;
    std::string component = path.substr(start, end - start);
    start = end + 1;
    if (component.empty()) continue;
    // The result is ignored because the directory often exists already; a real failure shows in
    // the openat that follows.
    if (make) ::mkdirat(directory, component.c_str(), 0755);
    int next = ::openat(directory, component.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
    ::close(directory);
    if (next < 0) throw std::runtime_error("cannot reach " + path.substr(0, end));
    directory = next;
  }
  // Empty when path ends in a slash. The caller owns the returned descriptor and must close it.
  name = path.substr(start);
  return directory;
}

}  // namespace

// The added slash makes the last component a directory to create, not a name to hand back.
// relative must start with a slash of its own.
std::string MakeDeepDirectory(const std::string& root, const std::string& relative) {
  std::string name;
  ::close(OpenDeepParent(root + relative + "/", name, true));
  return root + relative;
}

void WriteDeepFile(const std::string& path, std::string_view bytes) {
  std::string name;
  int directory = OpenDeepParent(path, name, false);
  int file = ::openat(directory, name.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  ::close(directory);
  // A short write counts as a failure, as there is no loop to write the rest.
  if (file < 0 || ::write(file, bytes.data(), bytes.size()) != ssize_t(bytes.size())) {
    throw std::runtime_error("cannot write " + path);
  }
  ::close(file);
}

std::string ReadDeepFile(const std::string& path) {
  std::string name;
  int directory = OpenDeepParent(path, name, false);
  int file = ::openat(directory, name.c_str(), O_RDONLY | O_CLOEXEC);
  ::close(directory);
  std::string bytes;
  // A missing file reads as empty, whereas a missing directory on the way throws.
  if (file < 0) return bytes;
  char buffer[65536];
  for (ssize_t got; (got = ::read(file, buffer, sizeof buffer)) > 0;) bytes.append(buffer, got);
  ::close(file);
  return bytes;
}

std::string MessageProgressLine(int count, const std::string& displayPath) {
  return "Processing message " + std::to_string(count) + " of " + std::to_string(count) + " in " +
         displayPath + "\n";
}

std::string SquishProgressLine(const std::string& basePath, int count) {
  // No blank stands before "in" because the count field brings its own. The 18 characters in front
  // put the count at column 19.
  return "Processing origin " + SquishCountField(count) + "in " + basePath + "\n";
}

std::string SquishCountField(std::int64_t count) {
  std::string field = std::to_string(count);
  // Only pads, since resize would cut a longer number: 7 becomes "7" and four blanks, 12345 keeps
  // its digits and gains one blank.
  if (field.size() < 4) field.resize(4, ' ');
  return field + " ";
}

// Results are ignored, as a process that ran without the stopped clock has nothing to remove.
void RemoveClockState(pid_t process) {
  std::string id = std::to_string(process);
  ::sem_unlink(("/faketime_sem_" + id).c_str());
  ::shm_unlink(("/faketime_shm_" + id).c_str());
}

std::vector<std::string> FixedClock(const std::string& time) {
  // A sanitizer build refuses a preloaded library unless told to accept it.
  const char* asan = std::getenv("ASAN_OPTIONS");
  // Options already set are kept in front, because the new entry replaces the whole variable:
  // detect_leaks=0 becomes detect_leaks=0:verify_asan_link_order=0.
  std::string asanOptions = asan != nullptr && *asan != '\0' ? std::string(asan) + ":" : "";
  // $LIB is the dynamic loader's own: it expands to this machine's library directory.
  return {"LD_PRELOAD=/usr/$LIB/faketime/libfaketime.so.1", "FAKETIME=" + time,
          "ASAN_OPTIONS=" + asanOptions + "verify_asan_link_order=0"};
}

std::string Escaped(std::string_view bytes) {
  std::string out;
  // Unsigned, so that byte E9 prints as \xE9; a negative char would widen to FFFFFFE9.
  for (unsigned char byte : bytes) {
    if (byte == '\r') {
      out += "\\r";
    } else if (byte == '\n') {
      // Adds a real line break after the visible \n, so long output stays readable in a failure
      // message.
      out += "\\n\n";
    } else if (byte == '\\') {
      out += "\\\\";
    } else if (byte < 32 || byte >= 127) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "\\x%02X", byte);
      out += hex;
    } else {
      out += static_cast<char>(byte);
    }
  }
  return out;
}

}  // namespace zantu::testing
