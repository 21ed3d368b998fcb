#pragma once
// Starting external programs with an argument vector, never through a shell.
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pursly {

struct ProcessOutput {
  int exit_status = -1;  // -1 when the program ended by a signal
  std::string out;       // everything it wrote on standard output
};

using EnvOverrides = std::vector<std::pair<std::string, std::string>>;

// Runs `program` (a path, or a bare name looked up on PATH) with `args` after argv[0] and the
// process environment plus `env`. Standard input is empty, standard error is discarded, standard
// output is captured; waits for the end. Nothing when the program cannot be started.
std::optional<ProcessOutput> run_and_capture(const std::string& program, const std::vector<std::string>& args,
                                             const EnvOverrides& env = {});

// Starts `program` with `args`, inheriting standard streams and environment, and returns at once.
// The child is reaped in the background so no zombie is left. False when it cannot be started.
bool spawn_detached(const std::string& program, const std::vector<std::string>& args);

}  // namespace pursly
