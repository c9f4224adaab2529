#include "platform/term/term_frontend.h"

namespace kv {

std::unique_ptr<FrontEnd> make_term_front_end(std::string* error) {
  if (error) *error = "the term front end is not built yet";
  return nullptr;
}

}  // namespace kv
