#include "core/JobProcess.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <string_view>
#include <thread>
#include <vector>

#include "core/ConversionResult.h"
#include "core/ScratchFolder.h"
#include "core/StopFlag.h"
#include "platform/ProcessInfo.h"

extern char** environ;

namespace {

// The child's end of the socket pair.
constexpr int kChildFd = 3;
// No record of ours comes near this; a longer one means the stream is broken.
constexpr uint32_t kLongestRecord = 1u << 20;

// Record tags: the job (parent to child) ...
constexpr char kSource = 'S', kFolder = 'F', kFormat = 'f', kMode = 'm', kLayout = 'l',
               kSValue = 's', kNomin = 'n', kPassword = 'p', kWorkers = 'w',
               kEndOfJob = 'E';
// ... and the reports (child to parent).
constexpr char kProgress = 'P', kPages = 'N', kOutput = 'O', kDetail = 'D', kCancelled = 'C',
               kResult = 'R';

// One record: its tag, its length as four bytes (both ends are the same program on the same
// machine), its bytes.
std::string Record(char tag, std::string_view payload) {
  std::string record(1, tag);
  const auto length = static_cast<uint32_t>(payload.size());
  record.append(reinterpret_cast<const char*>(&length), sizeof length);
  record.append(payload);
  return record;
}

std::string Record(char tag, long long value) { return Record(tag, std::to_string(value)); }

bool SendAll(int fd, std::string_view data) {
  while (!data.empty()) {
    const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    data.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Takes the complete records off the front of `buffer`; false when the stream is broken.
template <typename OnRecord>
bool TakeRecords(std::string& buffer, OnRecord&& onRecord) {
  std::size_t at = 0;
  while (buffer.size() - at >= 5) {
    uint32_t length = 0;
    std::memcpy(&length, buffer.data() + at + 1, sizeof length);
    if (length > kLongestRecord) return false;
    if (buffer.size() - at - 5 < length) break;
    onRecord(buffer[at], std::string_view(buffer).substr(at + 5, length));
    at += 5 + length;
  }
  buffer.erase(0, at);
  return true;
}

long long ToNumber(std::string_view text) {
  long long value = 0;
  bool negative = !text.empty() && text.front() == '-';
  if (negative) text.remove_prefix(1);
  for (char c : text)
    if (c >= '0' && c <= '9') value = value * 10 + (c - '0');
  return negative ? -value : value;
}

// ---- the child ----

void OnChildStopSignal(int) { g_stopFlag.store(1); }

struct ChildJob {
  std::string source;
  std::string folder;
  ConversionSettings settings;
};

// Reads the job; false when the parent sent none (or broke off).
bool ReadJob(int fd, ChildJob& job) {
  std::string buffer;
  bool complete = false, broken = false;
  char chunk[4096];
  while (!complete && !broken) {
    const ssize_t n = ::read(fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    buffer.append(chunk, static_cast<std::size_t>(n));
    broken = !TakeRecords(buffer, [&](char tag, std::string_view payload) {
      switch (tag) {
        case kSource:
          job.source = payload;
          break;
        case kFolder:
          job.folder = payload;
          break;
        case kFormat:
          job.settings.outputFormat = static_cast<int32_t>(ToNumber(payload));
          break;
        case kMode:
          job.settings.conversionMode = static_cast<int32_t>(ToNumber(payload));
          break;
        case kLayout:
          job.settings.layout = static_cast<int32_t>(ToNumber(payload));
          break;
        case kSValue:
          job.settings.compilerSValue = static_cast<int32_t>(ToNumber(payload));
          break;
        case kNomin:
          job.settings.compilerNomin = static_cast<int32_t>(ToNumber(payload));
          break;
        case kPassword:
          job.settings.password = payload;
          break;
        case kWorkers:
          job.settings.pageWorkers = static_cast<int32_t>(ToNumber(payload));
          break;
        case kEndOfJob:
          complete = true;
          break;
        default:
          break;
      }
    });
  }
  // Anything after the end of the job is a stop; the watcher reads it.
  return complete && !broken;
}

// What the child's maker reports goes straight back to the parent.
class ReportingJob final : public IEBookConverterCallback {
 public:
  ReportingJob(int fd, const ChildJob& job) : fd_(fd), job_(job) {}
  HRESULT GetSourceFile(std::string& path) override {
    path = job_.source;
    return S_OK;
  }
  // A new percentage goes to the parent at most every kProgressEvery, and always at 100: each
  // message wakes the parent's reader and then its front end, which on a fast book (a thousand
  // pages in a third of a second) cost more than the progress is worth to a reader's eye.
  HRESULT ReportProgress(int32_t percent) override {
    if (percent == lastPercent_) return S_OK;
    const auto now = std::chrono::steady_clock::now();
    if (percent < 100 && lastPercent_ >= 0 && now - lastSent_ < kProgressEvery) return S_OK;
    SendAll(fd_, Record(kProgress, percent));
    lastPercent_ = percent;
    lastSent_ = now;
    return S_OK;
  }
  HRESULT GetSettings(ConversionSettings& settings) override {
    settings = job_.settings;
    return S_OK;
  }
  HRESULT GetOutputFolder(std::string& folder) override {
    folder = job_.folder;
    return S_OK;
  }
  HRESULT ReportOutputFile(const std::string& path) override {
    SendAll(fd_, Record(kOutput, path));
    return S_OK;
  }
  HRESULT ReportFailureDetail(const std::string& text) override {
    SendAll(fd_, Record(kDetail, text));
    return S_OK;
  }
  HRESULT ReportPageCount(int32_t pages) override {
    SendAll(fd_, Record(kPages, pages));
    return S_OK;
  }

 private:
  static constexpr std::chrono::milliseconds kProgressEvery{50};

  int fd_;
  const ChildJob& job_;
  int32_t lastPercent_ = -1;  // the last percentage sent
  std::chrono::steady_clock::time_point lastSent_;
};

// ---- the parent ----

// The descriptors of a spawn, closed on every path.
class SpawnedChild {
 public:
  ~SpawnedChild() {
    if (fd >= 0) ::close(fd);
    if (pid > 0) Reap();
  }
  int Reap() {
    int status = 0;
    while (pid > 0 && ::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    pid = -1;
    return status;
  }
  int fd = -1;
  pid_t pid = -1;
};

std::string DescribeChildEnd(int status) {
  if (WIFSIGNALED(status)) {
    const int signal = WTERMSIG(status);
    return "the conversion process was ended by signal " + std::to_string(signal) + " (" +
           strsignal(signal) + ")";
  }
  if (WIFEXITED(status))
    return "the conversion process exited with status " + std::to_string(WEXITSTATUS(status)) +
           " without a result";
  return "the conversion process ended without a result";
}

}  // namespace

bool IsJobProcessInvocation(int argc, char** argv) {
  return argc == 2 && argv[1] != nullptr && std::strcmp(argv[1], kJobProcessArgument) == 0;
}

int RunJobProcess(const BookMakerFactory& makers) {
  struct stat info;
  if (::fstat(kChildFd, &info) != 0 || !S_ISSOCK(info.st_mode)) {
    static constexpr char kMessage[] =
        "--job-process: this is how the program starts its own conversion processes; it is not "
        "for use by hand\n";
    [[maybe_unused]] const ssize_t written = ::write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
    return 2;
  }
  ::fcntl(kChildFd, F_SETFD, FD_CLOEXEC);  // the compiler the maker starts needs none of it
  KeepFreedMemoryForReuse();
  ChildJob job;
  if (!ReadJob(kChildFd, job)) return 2;

  struct sigaction action {};
  action.sa_handler = OnChildStopSignal;
  sigemptyset(&action.sa_mask);
  for (int signal : {SIGINT, SIGTERM, SIGHUP}) ::sigaction(signal, &action, nullptr);
  // The parent closing its side (a stop, or the parent gone) stops the job. The watcher blocks
  // in read until then and ends with the process.
  std::thread([] {
    char byte;
    for (;;) {
      const ssize_t n = ::read(kChildFd, &byte, 1);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
    }
    g_stopFlag.store(1);
  }).detach();

  std::unique_ptr<IEBookConverter> maker = makers ? makers(job.settings) : nullptr;
  HRESULT result = E_FAIL;
  int32_t cancelled = g_stopFlag.load();
  if (maker) {
    ReportingJob reporting(kChildFd, job);
    result = maker->Convert(&reporting);
    cancelled = maker->IsCancelled();
  }
  maker.reset();  // the maker's clean-up is done before the parent hears the result
  const bool sent = SendAll(
      kChildFd, Record(kCancelled, cancelled) + Record(kResult, static_cast<long long>(result)));
  return sent ? 0 : 1;
}

CProcessBookMaker::CProcessBookMaker(std::string program) : program_(std::move(program)) {}

int32_t CProcessBookMaker::IsCancelled() {
  return g_stopFlag.load() != 0 ? g_stopFlag.load() : childCancelled_;
}

HRESULT CProcessBookMaker::Convert(IEBookConverterCallback* job) {
  std::string source, folder;
  ConversionSettings settings;
  job->GetSourceFile(source);
  job->GetSettings(settings);
  job->GetOutputFolder(folder);

  int ends[2];
  if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    job->ReportFailureDetail(std::string("no socket for the conversion process: ") +
                             std::strerror(errno));
    return E_CONVERSION_CRASHED;
  }
  SpawnedChild child;
  child.fd = ends[0];

  posix_spawn_file_actions_t actions;
  posix_spawnattr_t attributes;
  posix_spawn_file_actions_init(&actions);
  posix_spawnattr_init(&attributes);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kChildFd);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  // The front end's standard output carries its results; the child writes nothing there.
  posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  posix_spawn_file_actions_addclosefrom_np(&actions, kChildFd + 1);
  // A process group of its own: a Ctrl+C at the terminal reaches the front end alone, which
  // stops its children in order. Signals handled or blocked here start out default there.
  sigset_t none, handled;
  sigemptyset(&none);
  sigemptyset(&handled);
  for (int signal : {SIGINT, SIGTERM, SIGHUP, SIGPIPE}) sigaddset(&handled, signal);
  posix_spawnattr_setsigmask(&attributes, &none);
  posix_spawnattr_setsigdefault(&attributes, &handled);
  posix_spawnattr_setpgroup(&attributes, 0);
  posix_spawnattr_setflags(&attributes,
                           POSIX_SPAWN_SETPGROUP | POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
  std::string argument = kJobProcessArgument;
  char* argv[] = {program_.data(), argument.data(), nullptr};
  const int spawned =
      ::posix_spawn(&child.pid, program_.c_str(), &actions, &attributes, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  posix_spawnattr_destroy(&attributes);
  ::close(ends[1]);
  if (spawned != 0) {
    child.pid = -1;
    job->ReportFailureDetail("the conversion process could not be started: " +
                             std::string(std::strerror(spawned)) + " (" + program_ + ")");
    return E_CONVERSION_CRASHED;
  }

  std::string request =
      Record(kSource, source) + Record(kFolder, folder) + Record(kFormat, settings.outputFormat) +
      Record(kMode, settings.conversionMode) + Record(kLayout, settings.layout) +
      Record(kSValue, settings.compilerSValue) + Record(kNomin, settings.compilerNomin) +
      Record(kWorkers, settings.pageWorkers) + Record(kPassword, settings.password) +
      Record(kEndOfJob, "");
  const bool requested = SendAll(child.fd, request);
  std::fill(request.begin(), request.end(), '\0');  // the password goes from memory too

  bool haveResult = false, stopAsked = false, killed = false;
  HRESULT result = E_CONVERSION_CRASHED;
  std::string buffer, text;
  char chunk[8192];
  auto stopAskedAt = std::chrono::steady_clock::now();
  while (requested) {
    if (g_stopFlag.load() != 0 && !stopAsked) {
      ::shutdown(child.fd, SHUT_WR);
      stopAsked = true;
      stopAskedAt = std::chrono::steady_clock::now();
    }
    if (stopAsked && !killed &&
        std::chrono::steady_clock::now() - stopAskedAt >
            std::chrono::milliseconds(kStopGraceMilliseconds)) {
      ::kill(-child.pid, SIGKILL);
      killed = true;
    }
    pollfd ready{child.fd, POLLIN, 0};
    const int polled = ::poll(&ready, 1, 100);
    if (polled < 0 && errno != EINTR) break;
    if (polled <= 0) continue;
    const ssize_t n = ::read(child.fd, chunk, sizeof chunk);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    buffer.append(chunk, static_cast<std::size_t>(n));
    const bool whole = TakeRecords(buffer, [&](char tag, std::string_view payload) {
      switch (tag) {
        case kProgress:
          job->ReportProgress(static_cast<int32_t>(ToNumber(payload)));
          break;
        case kPages:
          job->ReportPageCount(static_cast<int32_t>(ToNumber(payload)));
          break;
        case kOutput:
          text = payload;
          job->ReportOutputFile(text);
          break;
        case kDetail:
          text = payload;
          job->ReportFailureDetail(text);
          break;
        case kCancelled:
          childCancelled_ = static_cast<int32_t>(ToNumber(payload));
          break;
        case kResult:
          result = static_cast<HRESULT>(ToNumber(payload));
          haveResult = true;
          break;
        default:
          break;
      }
    });
    if (!whole) {
      ::kill(-child.pid, SIGKILL);
      break;
    }
  }
  ::close(child.fd);
  child.fd = -1;
  const int status = child.Reap();
  if (haveResult) return result;
  // A child that died leaves its scratch folder behind: it goes now, as at the next start.
  RemoveStaleScratchFolders();
  if (stopAsked) return E_ABORT;
  job->ReportFailureDetail(DescribeChildEnd(status));
  return E_CONVERSION_CRASHED;
}

BookMakerFactory ProcessBookMakers(std::string program) {
  return [program = std::move(program)](const ConversionSettings&) {
    return std::make_unique<CProcessBookMaker>(program);
  };
}
