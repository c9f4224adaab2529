#include "platform/sdl/sdl_frontend.h"

namespace kv {

std::unique_ptr<FrontEnd> make_sdl_front_end(std::string* error) {
  if (error) *error = "the sdl front end is not built yet";
  return nullptr;
}

}  // namespace kv
