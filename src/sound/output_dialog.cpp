/*
 * Runs the window in which the user picks the music output with its ports, lines and rates.
 * output_dialog prints the current settings into text buffers, the toolkit edits those buffers,
 * and the handler called when a field is left parses its text back into output_settings or
 * sound_state. Device, quality and surround go further: their handlers call switch_output, which
 * hands the settings to the driver. The callbacks get no pointer to the window, so they reach the
 * controls through the single output_window object.
 */
#include "sound/output_dialog.h"

#include <cstdio>
#include <cstring>

#include "platform/bios.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "sound/output_settings.h"
#include "ui/parse_number.h"
#include "ui/ui.h"

namespace kv {

namespace {

constexpr uint16_t T = HELP_DIALOGS;
constexpr uint8_t TEXT_ATTR = 0x70;


// Folds ASCII letters only. Any other byte, the terminating zero included, comes back unchanged.
uint8_t upper(char c) { return static_cast<uint8_t>((c >= 'a' && c <= 'z') ? c - 'a' + 'A' : c); }

uint16_t device_count() { return DEVICE_COUNT; }
// Declared ahead because the initializers in OutputWindow name these handlers, while their bodies
// need the finished output_window.
const char* device_text(uint16_t i);
void device_moved(uint16_t i);
ListAnswer device_entered(uint16_t i);
void port1_left(KeyCode);
void port2_left(KeyCode);
void sb_port_left(KeyCode);
void irq_left(KeyCode);
void dma_left(KeyCode);
void speed_left(KeyCode);
void shell_speed_left(KeyCode);
void quality_chosen(uint8_t);
void surround_chosen(uint8_t);

// No hot letters: the mark's index lies just past each text.
const RadioItem QUALITY_ITEMS[] = {{"normal", 6, "Standard output quality", T},
                                   {"1 bit", 5, "One bit quality conversion mode", T},
                                   {"2 bits", 6, "Two bits quality conversion mode", T}};
const RadioItem SURROUND_ITEMS[] = {{"none", 4, nullptr, T}, {"method 1", 8, nullptr, T}, {"method 2", 8, nullptr, T}};

// The window's fields and controls; the list keeps its selected device.
struct OutputWindow {
  // Field texts: the longest a value can print, whatever the field shows.
  char port1_text[6] = {}, port2_text[6] = {}, sb_port_text[6] = {}, irq_text[4] = {}, dma_text[4] = {},
       speed_text[6] = {}, shell_speed_text[6] = {};
  char device_line[40] = {};  // the list's row, until it asks again

  // Moving through the list only changes the "used values" line; the output itself is switched by
  // on_enter.
  ListBox device_list = {.x = 1, .y = 1, .label = "outputs", .hot = 0, .width = 25, .height = 7,
                         .count_fn = device_count, .text_fn = device_text, .on_change = device_moved,
                         .on_enter = device_entered,
                         .help_line = "Select output device through which music is played", .help_topic = T};
  // The buffer pointer leads into the same OutputWindow, as in the other input lines, so a copy of
  // the struct would go on editing the original's texts. Four characters are enough for "378h" as
  // well as "LPT1".
  InputLine port1_input = {.x = 32, .y = 4, .label = "port1:", .hot = 4, .field_x = 40, .field_y = 4,
                           .buffer = port1_text, .max_length = 4, .on_exit = port1_left,
                           .help_line = "Enter value for port #1 (LPT1, LPT2, ... also accepted)", .help_topic = T};
  InputLine port2_input = {.x = 48, .y = 4, .label = "port2:", .hot = 4, .field_x = 54, .field_y = 4,
                           .buffer = port2_text, .max_length = 4, .on_exit = port2_left,
                           .help_line = "Enter value for port #2 (LPT1, LPT2, ... also accepted)", .help_topic = T};
  InputLine sb_port_input = {.x = 32, .y = 6, .label = "sbport:", .hot = 2, .field_x = 40, .field_y = 6,
                             .buffer = sb_port_text, .max_length = 4, .on_exit = sb_port_left,
                             .help_line = "Enter port of Sound Blaster (enter DET for autodetection)",
                             .help_topic = T};
  InputLine irq_input = {.x = 48, .y = 6, .label = "IRQn:", .hot = 0, .field_x = 53, .field_y = 6, .buffer = irq_text,
                         .max_length = 1, .on_exit = irq_left,
                         .help_line = "Enter number of IRQ on which is your SB PRO installed (3, 5, 7)",
                         .help_topic = T};
  InputLine dma_input = {.x = 58, .y = 6, .label = "DMAn:", .hot = 1, .field_x = 63, .field_y = 6, .buffer = dma_text,
                         .max_length = 1, .on_exit = dma_left,
                         .help_line = "Enter number of DMA channel on which is your SB PRO installed (1, 2, 3)",
                         .help_topic = T};
  InputLine speed_input = {.x = 32, .y = 8, .label = "mixing speed:", .hot = 7, .field_x = 46, .field_y = 8,
                           .buffer = speed_text, .max_length = 5, .on_exit = speed_left,
                           .help_line = "Enter mixing speed", .help_topic = T};
  InputLine shell_speed_input = {.x = 32, .y = 10, .label = "DOS shell mixing speed:", .hot = 0, .field_x = 56,
                                 .field_y = 10, .buffer = shell_speed_text, .max_length = 5,
                                 .on_exit = shell_speed_left, .help_line = "Enter DOS shell mixing speed",
                                 .help_topic = T};
  // The selection pointer is the record's own field, here and for surround, so a choice needs no
  // copying before the settings are handed over.
  RadioGroup quality_group = {.x = 1, .y = 12, .width = 15, .title = "Quality mode:",
                              .selection = &output_settings.quality, .on_select = quality_chosen,
                              .items = QUALITY_ITEMS};
  RadioGroup surround_group = {.x = 20, .y = 12, .width = 17, .title = "Surround sound:",
                               .selection = &output_settings.surround, .on_select = surround_chosen,
                               .items = SURROUND_ITEMS};
  Button ok_button = {.x = 47, .y = 14, .text = "   OK   ", .hot = 3, .help_line = "Accept selected output device",
                      .help_topic = T};
};
OutputWindow output_window;
const ProgramStateRecord output_window_record{"output window", StateLayer::FEATURES,
                                              [] { reset_record(output_window); }};

// Member addresses can stand in a constexpr table only because output_window has static storage;
// it cannot become a local of output_dialog.
constexpr DialogItem OUTPUT_ITEMS[] = {&output_window.device_list, &output_window.port1_input,
                                       &output_window.port2_input, &output_window.sb_port_input,
                                       &output_window.irq_input, &output_window.dma_input,
                                       &output_window.speed_input, &output_window.shell_speed_input,
                                       &output_window.quality_group, &output_window.surround_group,
                                       &output_window.ok_button};
const Dialog OUTPUT_DIALOG{OUTPUT_ITEMS};

// The hexadecimal text is written first and replaced when one of the four BIOS port words equals
// the port: with 378h in the second word, port 0x378 becomes "LPT2". The lowest matching number
// wins.
void fill_port_text(char* out, size_t size, uint16_t port) {
  std::snprintf(out, size, "%xh", port);
  for (int n = 1; n <= 4; ++n) {
    // An empty BIOS slot holds 0, so without the second test a port of 0 would show up as an LPT
    // name.
    if (bios_word(static_cast<uint16_t>(BDA_LPT_PORTS + 2 * (n - 1))) == port && port != 0) {
      std::snprintf(out, size, "LPT%d", n);
      break;
    }
  }
}

// Padding the name to 25 characters lets a short one wipe out a longer one already on the screen.
// The remainder keeps the index inside the table whatever the record holds.
void show_output_line() {
  char line[48];
  std::snprintf(line, sizeof line, "    output: %-25s", OUTPUT_DEVICES[output_settings.device % DEVICE_COUNT].name);
  put_string(32, 1, line, TEXT_ATTR);
}

// The scope object lives until the function returns, so the driver gets its new settings while the
// player is suspended.
void switch_output() {
  PlayerSuspendScope suspended;
  apply_current_output();
}

// Returns one shared buffer that the next call overwrites, so a row has to be used before another
// is asked for. Presence is tested on each call, which is how a redraw renews the marks.
const char* device_text(uint16_t i) {
  char* line = output_window.device_line;
  std::snprintf(line, sizeof output_window.device_line, "%c %s", device_present(static_cast<uint8_t>(i)) ? '*' : ' ',
                OUTPUT_DEVICES[i].name);
  return line;
}

// The padding to 20 characters clears what a longer text of the previous device left behind.
void device_moved(uint16_t i) {
  char line[48];
  std::snprintf(line, sizeof line, "used values: %-20s", OUTPUT_DEVICES[i].used_values);
  put_string(32, 2, line, TEXT_ATTR);
}

// Entering a device that is not usable leaves both the record and the running output as they were.
ListAnswer device_entered(uint16_t i) {
  if (i < DEVICE_COUNT && device_usable(static_cast<uint8_t>(i))) {
    output_settings.device = static_cast<uint8_t>(i);
    switch_output();
    // Has to follow the switch: apply_current_output may have put the PC speaker into the record
    // instead of the chosen device, and the line shows what the record says.
    show_output_line();
  }
  return ListAnswer::STAY;  // the dialog stays open
}

// Only the record changes here. The driver gets the port with the next switch_output, and the same
// holds for the IRQ and DMA fields.
void port1_left(KeyCode) { output_settings.port1 = port_from_text(output_window.port1_text); }
void port2_left(KeyCode) { output_settings.port2 = port_from_text(output_window.port2_text); }

void sb_port_left(KeyCode) {
  // "DET" in any case stores 0, the value that stands for the detected card. The letter tests stop
  // at the first mismatch, so a shorter text is not read past its end.
  const char* text = output_window.sb_port_text;
  if (upper(text[0]) == 'D' && upper(text[1]) == 'E' && upper(text[2]) == 'T')
    sound_state.sb_port = 0;
  else
    sound_state.sb_port = parse_number(text);
  // Asks device_text for the rows again, so that the presence marks are worked out with the new
  // port.
  redraw_list(output_window.device_list, false);
}

void irq_left(KeyCode) {
  OutputWindow& w = output_window;
  const uint16_t v = parse_number(w.irq_text);
  // device_usable accepts a Sound Blaster output on these three lines only, so no other number
  // gets into the record from here.
  if (v == 3 || v == 5 || v == 7) {
    output_settings.irq = static_cast<uint8_t>(v);
  } else {
    // A refused entry gives way to the stored line: typing 4 while the record holds 7 brings back
    // "7". The handler changes the buffer itself, so it must also draw the field.
    std::snprintf(w.irq_text, sizeof w.irq_text, "%d", output_settings.irq);
    draw_input(w.irq_input);
  }
}

void dma_left(KeyCode) {
  OutputWindow& w = output_window;
  const uint16_t v = parse_number(w.dma_text);
  if (v <= 3) {
    output_settings.dma = static_cast<uint8_t>(v);
  } else {
    // As with the IRQ, a number above 3 is dropped and the stored channel is shown again.
    std::snprintf(w.dma_text, sizeof w.dma_text, "%d", output_settings.dma);
    draw_input(w.dma_input);
  }
}

// Raises a rate that is too low instead of refusing it: "4000" is stored as 5000.
uint16_t speed_of(const char* text) {
  const uint16_t v = parse_number(text);
  return v < MIXING_SPEED_MIN ? MIXING_SPEED_MIN : v;
}
// Stores the rate without touching the player; output_dialog compares it with the old one at the
// end and passes it on once.
void speed_left(KeyCode) { output_settings.mixing_speed = speed_of(output_window.speed_text); }
void shell_speed_left(KeyCode) { output_settings.dos_shell_mixing_speed = speed_of(output_window.shell_speed_text); }

// The argument can be ignored because switch_output takes the choice from the record.
void quality_chosen(uint8_t) { switch_output(); }
void surround_chosen(uint8_t) { switch_output(); }

}  // namespace

uint16_t port_from_text(const char* text) {
  // The digit picks the 16-bit word: for "LPT2", '2' - '1' is 1, so the word 2 bytes past
  // BDA_LPT_PORTS is read. "LPT5" fails the range test and goes to parse_number.
  if (upper(text[0]) == 'L' && upper(text[1]) == 'P' && upper(text[2]) == 'T' && text[3] >= '1' && text[3] <= '4')
    return bios_word(static_cast<uint16_t>(BDA_LPT_PORTS + 2 * (text[3] - '1')));
  return parse_number(text);
}

void output_dialog() {
  OutputSettings& s = output_settings;
  OutputWindow& w = output_window;
  // Ports first with "%xh"; a port the BIOS lists shows as its LPT name.
  count_parallel_ports();
  // The texts are printed anew at each opening, since the settings may have changed since the last
  // one. The port count just taken is what the presence tests rely on when the list is drawn.
  fill_port_text(w.port1_text, sizeof w.port1_text, s.port1);
  fill_port_text(w.port2_text, sizeof w.port2_text, s.port2);
  std::snprintf(w.sb_port_text, sizeof w.sb_port_text, "%xh", sound_state.sb_port);
  std::snprintf(w.irq_text, sizeof w.irq_text, "%u", s.irq);
  std::snprintf(w.dma_text, sizeof w.dma_text, "%u", s.dma);
  std::snprintf(w.speed_text, sizeof w.speed_text, "%u", s.mixing_speed);
  std::snprintf(w.shell_speed_text, sizeof w.shell_speed_text, "%u", s.dos_shell_mixing_speed);
  // Kept so that the player's rate is set only if the value really differs, not whenever the field
  // was visited.
  const uint16_t speed_before = s.mixing_speed;

  WindowScope window(70, 16, "Output");
  put_string(54, 8, "Hz", TEXT_ATTR);
  put_string(64, 10, "Hz", TEXT_ATTR);
  show_output_line();
  draw_dialog(OUTPUT_DIALOG);
  // Fills the "used values" line for the entry the list has kept from last time, since no move has
  // happened yet to do it.
  device_moved(w.device_list.selected);
  run_dialog(OUTPUT_DIALOG, 0);
  // The DOS shell speed has no such step: it is only stored in the record.
  if (s.mixing_speed != speed_before) player_set_mixing_rate(s.mixing_speed);
}

}  // namespace kv
