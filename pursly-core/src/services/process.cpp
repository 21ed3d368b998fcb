/*
 * Starts other programs through posix_spawnp, with no shell reading the arguments. run_and_capture
 * blocks until the child has ended and returns its standard output and exit status; spawn_detached
 * returns once the child is started and leaves a thread to collect it. Both build their arguments
 * with make_argv and reap the child through wait_for.
 */
#include "services/process.hpp"

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>
#include <thread>

extern char** environ;

namespace pursly {
namespace {

// The pointers borrow from program and args, which must outlive the result. The closing null marks
// the end for posix_spawnp.
std::vector<char*> make_argv(const std::string& program, const std::vector<std::string>& args) {
  std::vector<char*> argv;
  argv.reserve(args.size() + 2);
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const auto& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  return argv;
}

// The current environment with each override replacing a variable of the same name.
std::vector<std::string> make_env(const EnvOverrides& env) {
  std::vector<std::string> out;
  for (char** e = environ; e && *e; ++e) {
    std::string_view entry(*e);
    bool replaced = false;
    for (const auto& [key, value] : env) {
      // Requiring "=" right after the key keeps an override of "PATH" from removing
      // "PATH_EXTRA=1".
      if (entry.size() > key.size() && entry.compare(0, key.size(), key) == 0 && entry[key.size()] == '=') {
        replaced = true;
        break;
      }
    }
    if (!replaced) out.emplace_back(entry);
  }
  for (const auto& [key, value] : env) out.push_back(key + "=" + value);
  return out;
}

// Gives the exit code, or -1 when a signal ended the child or waiting failed.
int wait_for(pid_t pid) {
  int status = 0;
  while (waitpid(pid, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

class FileActions {
 public:
  FileActions() { posix_spawn_file_actions_init(&fa_); }
  ~FileActions() { posix_spawn_file_actions_destroy(&fa_); }
  FileActions(const FileActions&) = delete;
  FileActions& operator=(const FileActions&) = delete;
  posix_spawn_file_actions_t* get() { return &fa_; }

 private:
  posix_spawn_file_actions_t fa_;
};

}  // namespace

std::optional<ProcessOutput> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                             const EnvOverrides& env) {
  int pipe_fds[2];
  // Close-on-exec keeps both pipe ends out of started programs; the copy made by dup2 as standard
  // output lacks the flag and stays open.
  if (pipe2(pipe_fds, O_CLOEXEC) != 0) return std::nullopt;

  FileActions actions;
  posix_spawn_file_actions_addopen(actions.get(), STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  posix_spawn_file_actions_adddup2(actions.get(), pipe_fds[1], STDOUT_FILENO);
  posix_spawn_file_actions_addopen(actions.get(), STDERR_FILENO, "/dev/null", O_WRONLY, 0);

  auto argv = make_argv(program, args);
  auto env_strings = make_env(env);
  std::vector<char*> envp;
  envp.reserve(env_strings.size() + 1);
  for (auto& s : env_strings) envp.push_back(s.data());
  envp.push_back(nullptr);

  pid_t pid = 0;
  int rc = posix_spawnp(&pid, program.c_str(), actions.get(), nullptr, argv.data(), envp.data());
  // The parent's write end has to go before reading starts, or read would never report the end of
  // the output.
  close(pipe_fds[1]);
  if (rc != 0) {
    close(pipe_fds[0]);
    return std::nullopt;
  }

  ProcessOutput result;
  char buf[8192];
  for (;;) {
    ssize_t n = read(pipe_fds[0], buf, sizeof buf);
    if (n > 0) {
      result.out.append(buf, static_cast<std::size_t>(n));
    } else if (n == 0 || errno != EINTR) {
      break;
    }
  }
  close(pipe_fds[0]);
  // Waiting comes after draining the pipe: a child blocked on a full pipe would never exit.
  result.exit_status = wait_for(pid);
  return result;
}

bool spawn_detached(const std::string& program, const std::vector<std::string>& args) {
  auto argv = make_argv(program, args);
  pid_t pid = 0;
  if (posix_spawnp(&pid, program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return false;
  try {
    std::thread([pid] { wait_for(pid); }).detach();
  } catch (const std::system_error&) {
    // No thread for the reaper: the finished child stays a zombie until we exit.
  }
  return true;
}

}  // namespace pursly
