/*
 * Words an errno value with std::strerror and wraps it through IoError::io.
 */
#include "io/io_error.hpp"

#include <cstring>

namespace pursly {

IoError IoError::from_errno(int err) { return io(std::strerror(err)); }

}  // namespace pursly
