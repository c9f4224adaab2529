#pragma once

namespace kv {

// The program: start-up, main loop, shut-down. Returns the exit code.
int korvelin_main(int argc, char** argv);

}  // namespace kv
