// korvelin-defaultcfg OUT: writes the settings file that ships with the
// program, through the program's own writer, so it is always the image a
// Setup "Save" of those settings would give.
#include <cstdio>

#include "shell/config.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fputs("usage: korvelin-defaultcfg OUT\n", stderr);
    return 2;
  }
  // A fresh process holds every setting at its default.
  kv::shipped_config_settings();
  uint8_t image[kv::CONFIG_FILE_BYTES];
  kv::config_to_bytes(image);
  std::FILE* f = std::fopen(argv[1], "wb");
  if (!f) {
    std::perror(argv[1]);
    return 1;
  }
  const bool written = std::fwrite(image, 1, sizeof image, f) == sizeof image;
  if (std::fclose(f) != 0 || !written) {
    std::perror(argv[1]);
    std::remove(argv[1]);
    return 1;
  }
  return 0;
}
