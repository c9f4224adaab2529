#pragma once
// The whole program as before its start-up: no front end, every registered
// record of program state reset. Fixtures start from here and end here, so
// no test sees what an earlier one left, in any order.
#include "platform/frontend.h"
#include "platform/program_state.h"

namespace kvtest {

inline void fresh_program() {
  kv::platform_close_front_end();
  kv::reset_program_state();
}

}  // namespace kvtest
