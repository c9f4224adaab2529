/*
 * Holds the editor's one shared state record, registers its reset with the program state, and
 * keeps the table of effect names indexed by command number, from which effect_hot_letter derives
 * the entry keys.
 */
#include "editor/editor_state.h"

#include <cctype>
#include <cstring>

#include "platform/program_state.h"

namespace kv {

EditorState editor;

// In place: the go-to dialog's input line edits editor.goto_text.
void reset_editor_state() { reset_record(editor); }

namespace {
const ProgramStateRecord editor_record{"editor", StateLayer::FEATURES, reset_editor_state};
}  // namespace

const EffectName EFFECTS[16] = {
    {"arpeggion", "arpeggion", 0, "ARP"},
    {"portamento up", "port up", 5, {'P', 'R', '\x18', 0}},
    {"portamento down", "port down", 5, {'P', 'R', '\x19', 0}},
    {"tone portamento", "tone port", 2, "TON"},
    {"vibrato", "vibrato", 1, "VIB"},
    {"t_port & v_slide", "tport&vsl", 3, "T&S"},
    {"vib & v_slid", "vib&vslid", 6, "V&S"},
    {"tremor", "tremor", 0, "TRM"},
    {"undefined", "undefined", 9, "UDF"},
    {"sample offset", "sampleofs", 7, "SOF"},
    {"volume slide", "vol slide", 1, "VLS"},
    {"position jump", "jump", 0, "JMP"},
    {"volume", "volume", 0, "VOL"},
    {"break", "break", 0, "BRK"},
    {"extra command", "extracomm", 0, "ECM"},
    {"speed", "speed", 0, "SPD"},
};

char effect_hot_letter(uint8_t command) {
  if (command > 15) return 0;
  const EffectName& e = EFFECTS[command];
  // Index 9 lies past the end of a name of at most 9 characters, so it means no letter. For
  // command 1, index 5 of "port up" gives 'U'.
  if (e.hot >= std::strlen(e.short_name)) return 0;
  return static_cast<char>(std::toupper(static_cast<unsigned char>(e.short_name[e.hot])));
}

}  // namespace kv
