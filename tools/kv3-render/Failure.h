#pragma once

#include <stdexcept>
#include <string>

namespace kv3render
{
/** A problem with the user's input or environment: reported as one line and a non-zero exit. */
struct Failure : std::runtime_error
{
    using std::runtime_error::runtime_error;
};
} // namespace kv3render
