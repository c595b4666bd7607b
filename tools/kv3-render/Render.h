#pragma once

#include "Options.h"

namespace kv3render
{
/** Renders the stems (or the demo), writes the outputs and prints the report. Returns the exit code. */
int runRender (const Options& options);

/** Renders the demo material without writing anything and prints the real-time factor. */
int runBench (const Options& options);
} // namespace kv3render
