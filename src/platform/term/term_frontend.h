#pragma once
#include <memory>
#include <string>

#include "platform/frontend.h"

namespace kv {

// nullptr, with the reason in *error, when it cannot start here.
std::unique_ptr<FrontEnd> make_term_front_end(std::string* error);

}  // namespace kv
