#include "cli_run.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <thread>

#include "files.h"

extern char** environ;

namespace tarvil::testing {

namespace {

CliRun Run(const std::vector<std::string>& command, char* const* environment,
           const std::string& dir, std::chrono::milliseconds limit) {
  CliRun run;
  const std::string out_path = dir + "/cli.stdout";
  const std::string err_path = dir + "/cli.stderr";
  std::vector<std::string> args = command;
  std::vector<char*> argv;
  for (std::string& arg : args) argv.push_back(arg.data());
  argv.push_back(nullptr);

  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_addopen(&actions, 1, out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  posix_spawn_file_actions_addopen(&actions, 2, err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                   0600);
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environment);
  posix_spawn_file_actions_destroy(&actions);
  if (spawned != 0) {
    ADD_FAILURE() << "cannot start " << command[0] << ": " << strerror(spawned);
    return run;
  }

  const auto deadline = std::chrono::steady_clock::now() + limit;
  int wstatus = 0;
  for (;;) {
    const pid_t done = waitpid(pid, &wstatus, WNOHANG);
    if (done == pid) {
      run.finished = true;
      break;
    }
    if (done < 0 && errno != EINTR) {
      ADD_FAILURE() << "waitpid: " << strerror(errno);
      return run;
    }
    if (std::chrono::steady_clock::now() >= deadline) {
      kill(pid, SIGKILL);
      waitpid(pid, &wstatus, 0);
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  run.status = WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : 128 + WTERMSIG(wstatus);
  run.out = Slurp(out_path);
  run.err = Slurp(err_path);
  return run;
}

}  // namespace

CliRun RunCommand(const std::vector<std::string>& command, const std::string& dir,
                  std::chrono::milliseconds limit) {
  return Run(command, environ, dir, limit);
}

CliRun RunCommandWithEnvironment(const std::vector<std::string>& command,
                                 const std::vector<std::string>& environment,
                                 const std::string& dir, std::chrono::milliseconds limit) {
  std::vector<std::string> entries = environment;
  std::vector<char*> envp;
  for (std::string& entry : entries) envp.push_back(entry.data());
  envp.push_back(nullptr);
  return Run(command, envp.data(), dir, limit);
}

std::vector<nlohmann::json> JsonLines(const std::string& text) {
  std::vector<nlohmann::json> lines;
  size_t start = 0;
  while (start < text.size()) {
    const size_t end = text.find('\n', start);
    if (end == std::string::npos) {
      ADD_FAILURE() << "last line has no line break";
      break;
    }
    const std::string line = text.substr(start, end - start);
    nlohmann::json value = nlohmann::json::parse(line, nullptr, false);
    if (value.is_discarded()) {
      ADD_FAILURE() << "not JSON: " << line;
      break;
    }
    lines.push_back(std::move(value));
    start = end + 1;
  }
  return lines;
}

LockHolder::LockHolder(const std::string& path) {
  int ready[2];
  if (pipe2(ready, O_CLOEXEC) != 0) return;
  const char* name = path.c_str();
  pid_ = fork();
  if (pid_ == 0) {
    // The child does nothing but system calls: open, lock, report, wait to be killed.
    close(ready[0]);
    const int fd = open(name, O_RDONLY | O_CLOEXEC);
    const char answer = fd >= 0 && flock(fd, LOCK_EX) == 0 ? '1' : '0';
    if (write(ready[1], &answer, 1) != 1) _exit(1);
    for (;;) pause();
  }
  close(ready[1]);
  char answer = '0';
  if (pid_ > 0 && read(ready[0], &answer, 1) == 1) holding_ = answer == '1';
  close(ready[0]);
}

void LockHolder::Release() {
  if (pid_ > 0) {
    kill(pid_, SIGKILL);
    waitpid(pid_, nullptr, 0);
  }
  pid_ = -1;
  holding_ = false;
}

}  // namespace tarvil::testing
