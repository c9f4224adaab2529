#pragma once

namespace kv {

// The program: start-up, main loop, shut-down. Returns the exit code.
int korvelin_main(int argc, char** argv);

// The start-up steps once the front end, the sound hardware and the exit
// hook are in place and `startup` holds the parsed command line: toolkit,
// module, driver, the command-line module, the desktop, silent standard
// output, the break handler and the player's timer. Then main_loop runs.
void start_program();
// The shut-down steps, without ending the process.
void stop_program();

}  // namespace kv
