#include "sound/output_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/bios.h"
#include "player/player_ops.h"
#include "sound/output_settings.h"
#include "ui/parse_number.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr uint8_t TEXT_ATTR = 0x70;


uint8_t upper(char c) { return static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c); }

// Field texts: the longest a value can print, whatever the field shows.
char port1_text[6], port2_text[6], sb_port_text[6], irq_text[4], dma_text[4], speed_text[6], shell_speed_text[6];
char device_line[40];

void fill_port_text(char* out, size_t size, uint16_t port) {
  std::snprintf(out, size, "%xh", port);
  for (int n = 1; n <= 4; ++n) {
    if (bios_word(static_cast<uint16_t>(BDA_LPT_PORTS + 2 * (n - 1))) == port && port != 0) {
      std::snprintf(out, size, "LPT%d", n);
      break;
    }
  }
}

void show_output_line() {
  char line[48];
  std::snprintf(line, sizeof line, "    output: %-25s", OUTPUT_DEVICES[output_settings.device % DEVICE_COUNT].name);
  put_string(32, 1, line, TEXT_ATTR);
}

void switch_output() {
  suspend_player();
  apply_current_output();
  resume_player();
}

uint16_t device_count() { return DEVICE_COUNT; }

const char* device_text(uint16_t i) {
  std::snprintf(device_line, sizeof device_line, "%c %s", device_present(static_cast<uint8_t>(i)) ? '*' : ' ',
                OUTPUT_DEVICES[i].name);
  return device_line;
}

void device_moved(uint16_t i) {
  char line[48];
  std::snprintf(line, sizeof line, "used values: %-20s", OUTPUT_DEVICES[i].used_values);
  put_string(32, 2, line, TEXT_ATTR);
}

uint8_t device_entered(uint16_t i) {
  if (i < DEVICE_COUNT && device_usable(static_cast<uint8_t>(i))) {
    output_settings.device = static_cast<uint8_t>(i);
    switch_output();
    show_output_line();
  }
  return 0;  // the dialog stays open
}

ListBox device_list = {1, 1, "outputs", 0, 25, 7, 0, 0, 0, device_count, device_text, device_moved,
                       device_entered, nullptr, "Select output device through which music is played", T};

void port1_left(KeyCode) { output_settings.port1 = port_from_text(port1_text); }
void port2_left(KeyCode) { output_settings.port2 = port_from_text(port2_text); }

void sb_port_left(KeyCode) {
  if (upper(sb_port_text[0]) == 'D' && upper(sb_port_text[1]) == 'E' && upper(sb_port_text[2]) == 'T')
    sound_state.sb_port = 0;
  else
    sound_state.sb_port = parse_number(sb_port_text);
  redraw_list(device_list, false);
}

void irq_left(KeyCode);
void dma_left(KeyCode);
InputLine irq_input = {48, 6, "IRQn:", 0, 53, 6, irq_text, 1, irq_left,
                       "Enter number of IRQ on which is your SB PRO installed (3, 5, 7)", T};
InputLine dma_input = {58, 6, "DMAn:", 1, 63, 6, dma_text, 1, dma_left,
                       "Enter number of DMA channel on which is your SB PRO installed (1, 2, 3)", T};

void irq_left(KeyCode) {
  const uint16_t v = parse_number(irq_text);
  if (v == 3 || v == 5 || v == 7) {
    output_settings.irq = static_cast<uint8_t>(v);
  } else {
    std::snprintf(irq_text, sizeof irq_text, "%d", output_settings.irq);
    draw_input(irq_input);
  }
}

void dma_left(KeyCode) {
  const uint16_t v = parse_number(dma_text);
  if (v <= 3) {
    output_settings.dma = static_cast<uint8_t>(v);
  } else {
    std::snprintf(dma_text, sizeof dma_text, "%d", output_settings.dma);
    draw_input(dma_input);
  }
}

uint16_t speed_of(const char* text) {
  const uint16_t v = parse_number(text);
  return v < MIXING_SPEED_MIN ? MIXING_SPEED_MIN : v;
}
void speed_left(KeyCode) { output_settings.mixing_speed = speed_of(speed_text); }
void shell_speed_left(KeyCode) { output_settings.dos_shell_mixing_speed = speed_of(shell_speed_text); }

InputLine port1_input = {32, 4, "port1:", 4, 40, 4, port1_text, 4, port1_left,
                         "Enter value for port #1 (LPT1, LPT2, ... also accepted)", T};
InputLine port2_input = {48, 4, "port2:", 4, 54, 4, port2_text, 4, port2_left,
                         "Enter value for port #2 (LPT1, LPT2, ... also accepted)", T};
InputLine sb_port_input = {32, 6, "sbport:", 2, 40, 6, sb_port_text, 4, sb_port_left,
                           "Enter port of Sound Blaster (enter DET for autodetection)", T};
InputLine speed_input = {32, 8, "mixing speed:", 7, 46, 8, speed_text, 5, speed_left, "Enter mixing speed", T};
InputLine shell_speed_input = {32, 10, "DOS shell mixing speed:", 0, 56, 10, shell_speed_text, 5, shell_speed_left,
                               "Enter DOS shell mixing speed", T};

void quality_chosen(uint8_t) { switch_output(); }
void surround_chosen(uint8_t) { switch_output(); }

// No hot letters: the mark's index lies just past each text.
const RadioItem QUALITY_ITEMS[] = {{"normal", 6, "Standard output quality", T},
                                   {"1 bit", 5, "One bit quality conversion mode", T},
                                   {"2 bits", 6, "Two bits quality conversion mode", T}};
const RadioItem SURROUND_ITEMS[] = {{"none", 4, nullptr, T}, {"method 1", 8, nullptr, T}, {"method 2", 8, nullptr, T}};
RadioGroup quality_group = {1, 12, 15, "Quality mode:", 3, &output_settings.quality, quality_chosen, QUALITY_ITEMS};
RadioGroup surround_group = {20, 12, 17, "Surround sound:", 3, &output_settings.surround, surround_chosen,
                             SURROUND_ITEMS};

Button ok_button = {47, 14, "   OK   ", 3, nullptr, "Accept selected output device", T};

const DialogItem OUTPUT_ITEMS[] = {
    {CONTROL_LIST, &device_list},       {CONTROL_INPUT, &port1_input},   {CONTROL_INPUT, &port2_input},
    {CONTROL_INPUT, &sb_port_input},    {CONTROL_INPUT, &irq_input},     {CONTROL_INPUT, &dma_input},
    {CONTROL_INPUT, &speed_input},      {CONTROL_INPUT, &shell_speed_input}, {CONTROL_RADIO, &quality_group},
    {CONTROL_RADIO, &surround_group},   {CONTROL_BUTTON, &ok_button},
};
const Dialog OUTPUT_DIALOG = {static_cast<uint8_t>(sizeof OUTPUT_ITEMS / sizeof OUTPUT_ITEMS[0]), OUTPUT_ITEMS};

}  // namespace

uint16_t port_from_text(const char* text) {
  if (upper(text[0]) == 'L' && upper(text[1]) == 'P' && upper(text[2]) == 'T' && text[3] >= '1' && text[3] <= '4')
    return bios_word(static_cast<uint16_t>(BDA_LPT_PORTS + 2 * (text[3] - '1')));
  return parse_number(text);
}

void output_dialog() {
  OutputSettings& s = output_settings;
  // Ports first with "%xh"; a port the BIOS lists shows as its LPT name.
  count_parallel_ports();
  fill_port_text(port1_text, sizeof port1_text, s.port1);
  fill_port_text(port2_text, sizeof port2_text, s.port2);
  std::snprintf(sb_port_text, sizeof sb_port_text, "%xh", sound_state.sb_port);
  std::snprintf(irq_text, sizeof irq_text, "%u", s.irq);
  std::snprintf(dma_text, sizeof dma_text, "%u", s.dma);
  std::snprintf(speed_text, sizeof speed_text, "%u", s.mixing_speed);
  std::snprintf(shell_speed_text, sizeof shell_speed_text, "%u", s.dos_shell_mixing_speed);
  const uint16_t speed_before = s.mixing_speed;

  open_window(70, 16, 0, 0, "Output", ui_colours[0], ui_colours[1], ui_colours[2], ui_colours[3], WINDOW_DIALOG,
              nullptr);
  put_string(54, 8, "Hz", TEXT_ATTR);
  put_string(64, 10, "Hz", TEXT_ATTR);
  show_output_line();
  draw_dialog(OUTPUT_DIALOG);
  device_moved(device_list.selected);
  run_dialog(OUTPUT_DIALOG, 0);
  if (s.mixing_speed != speed_before) player_set_mixing_rate(s.mixing_speed);
  close_window();
}

}  // namespace kv
