/*
 * Constant tables tie the menu entries, global keys and status line to the functions they start.
 * An entry names either a function directly or a small trampoline that looks up a slot when it is
 * called, so the tables stay fixed while other parts of the program fill or replace the slots at
 * run time. The pull-down records are the only part of the menus written to afterwards; the titles
 * point at them. install_main_menus hands the bar, keys and status line to the desktop.
 */
#include "shell/menus.h"

#include "editor/blocks.h"
#include "editor/choosers.h"
#include "editor/desktop.h"
#include "editor/trace.h"
#include "editor/track_scopes.h"
#include "samples/sample_view.h"
#include "platform/program_state.h"
#include "player/player_ops.h"
#include "ui/help.h"

namespace kv {

namespace {

// What each menu entry of another part of the program runs; the start-up
// fills the slots.
struct ProgramCommands {
  // Indexed by the enum's value, so COUNT must stay the last enumerator: a command added after it
  // would have no slot.
  Command slots[static_cast<int>(ProgramCommand::COUNT)] = {};
};
ProgramCommands program_commands;
const ProgramStateRecord program_commands_record{"program commands", StateLayer::SHELL,
                                                 [] { reset_record(program_commands); }};

// One trampoline per slot, so the static tables can name them.
template <ProgramCommand C>
void run_program_command() {
  // The slot is read at each call, so a command set or replaced later takes effect at once.
  // LOAD_MODULE is enumerator 1, so F3 and the Load entry both run slots[1].
  if (Command fn = program_commands.slots[static_cast<int>(C)]) fn();
}

#define PROGRAM(name) &run_program_command<ProgramCommand::name>

constexpr uint16_t T = HELP_MENUS;

// Copied by value into the tables, so it has to be defined above them. It takes up a row and is
// counted like an entry.
const MenuItem SEPARATOR = {"", 0, ITEM_SEPARATOR, nullptr, nullptr, T};

// The number after the text is the index, from 0, of the entry's hot letter: Save uses 0, its S,
// and Save as uses 5, the a of "as". The key names at the right are only text; HOT_KEYS decides
// what F3 does, so changing a key means changing both.
const MenuItem FILE_ITEMS[] = {
    {"New", 0, ITEM_ENABLED, PROGRAM(NEW_MODULE), "Free memory and start work on NEW module", T},
    {"Load           F3", 0, ITEM_ENABLED, PROGRAM(LOAD_MODULE), "Load module from disk", T},
    {"Save           F2", 0, ITEM_ENABLED, PROGRAM(SAVE_MODULE), "Save module to disk", T},
    {"Save as", 5, ITEM_ENABLED, PROGRAM(SAVE_MODULE_AS),
     "Save module under a different name, directory or drive", T},
    SEPARATOR,
    {"About", 0, ITEM_ENABLED, PROGRAM(ABOUT), "Informations about this program", T},
    SEPARATOR,
    {"DOS shell", 0, ITEM_ENABLED, PROGRAM(DOS_SHELL), "Temporarily exit to DOS", T},
    {"Quit        Alt-X", 0, ITEM_ENABLED, PROGRAM(QUIT), "Exit Korvelin", T},
};

// The first four entries all begin with Edit, so their letters come from later words: index 14 is
// the q of "sequence", and 5 gives s, l and e.
const MenuItem EDIT_ITEMS[] = {
    {"Edit patter sequence        F4", 14, ITEM_ENABLED, PROGRAM(SEQUENCE_EDITOR),
     "Edit pattern sequence", T},
    {"Edit samples                F6", 5, ITEM_ENABLED, PROGRAM(SAMPLE_EDITOR), "Edit samples", T},
    {"Edit libraries              F7", 5, ITEM_ENABLED, PROGRAM(LIBRARIES), "Edit libraries", T},
    {"Edit entire patterns        F9", 5, ITEM_ENABLED, PROGRAM(ENTIRE_PATTERNS),
     "Edit entire patterns", T},
    SEPARATOR,
    {"Trace module & edit    Ctrl-T", 0, ITEM_ENABLED, &trace_module_and_edit,
     "Trace module with editing", T},
    {"Play module & edit     Ctrl-F5", 0, ITEM_ENABLED, &play_module_and_edit,
     "Play module and trace it with editing", T},
    {"Play a.pat. & edit  Sh-Ctrl-P", 5, ITEM_ENABLED, &play_and_trace_pattern,
     "Play active pattern with editing", T},
    {"Loop a.pat. & edit  Sh-Ctrl-L", 1, ITEM_ENABLED, &loop_and_trace_pattern,
     "Loop active pattern with editing", T},
    SEPARATOR,
    {"Change module name", 0, ITEM_ENABLED, PROGRAM(CHANGE_MODULE_NAME), "Rename current module", T},
};

// Play module & trace takes index 1, its l, because P already belongs to Play module.
const MenuItem MODULE_ITEMS[] = {
    {"Play module              F5", 0, ITEM_ENABLED, &play_module,
     "Play module using pattern sequence", T},
    {"Control board        Ctrl-B", 0, ITEM_ENABLED, PROGRAM(CONTROL_BOARD),
     "Control board to control playing of module", T},
    {"Stop playing             F8", 0, ITEM_ENABLED, &stop_playing, "Stop playing all sounds",
     T},
    SEPARATOR,
    {"Trace module          Alt-T", 0, ITEM_ENABLED, &trace_module, "Trace module", T},
    {"Play module & trace  Alt-F5", 1, ITEM_ENABLED, &play_module_and_trace,
     "Play module with tracing", T},
    SEPARATOR,
    {"Show infopage         Alt-I", 0, ITEM_ENABLED, PROGRAM(INFO_PAGE),
     "Displays info screen about current playing module or part", T},
    {"Module info          Ctrl-N", 0, ITEM_ENABLED, PROGRAM(MODULE_INFO),
     "Show all basic informations about module in memory", T},
};

const MenuItem EDIT_COMMANDS_ITEMS[] = {
    {"Play active pattern    Alt-P", 0, ITEM_ENABLED, &play_active_pattern, "Play active pattern",
     T},
    {"Loop active pattern    Alt-L", 0, ITEM_ENABLED, &loop_active_pattern,
     "Play active pattern in loop", T},
    {"Create new pattern     Alt-N", 0, ITEM_ENABLED, &new_pattern, "Create new pattern", T},
    SEPARATOR,
    {"Play & trace ac. pat. Ctrl-P", 13, ITEM_ENABLED, &play_and_trace_pattern,
     "Play actice pattern with tracing", T},
    {"Loop & trace ac. pat. Ctrl-L", 1, ITEM_ENABLED, &loop_and_trace_pattern,
     "Loop active pattern with tracing", T},
    SEPARATOR,
    {"Set active sample      Alt-A", 11, ITEM_ENABLED, &choose_active_sample,
     "Select default sample", T},
    {"Set active command     Alt-C", 11, ITEM_ENABLED, &choose_active_command,
     "Select default command", T},
    {"Set ac. com. parameter Alt-R", 15, ITEM_ENABLED, &set_active_parameter,
     "Set active command parameters", T},
};

// The Ctrl-K sequences named here have no row in HOT_KEYS, so changes to that table do not affect
// them.
const MenuItem BLOCK_ITEMS[] = {
    {"Begin of block        Ctrl-KB", 0, ITEM_ENABLED, &mark_block_begin, "Mark begining of block",
     T},
    {"End of block          Ctrl-KK", 0, ITEM_ENABLED, &mark_block_end, "Mark end of block", T},
    {"Mark entire track     Ctrl-KE", 0, ITEM_ENABLED, &mark_entire_track,
     "Mark entire track as block", T},
    {"Copy block            Ctrl-KC", 0, ITEM_ENABLED, &copy_block, "Copy block to cursor position",
     T},
    {"Move block            Ctrl-KV", 0, ITEM_ENABLED, &move_block, "Move block to cursor position",
     T},
    {"Delete block          Ctrl-KY", 0, ITEM_ENABLED, &delete_block, "Delete marked block", T},
    {"Set samples in block  Ctrl-KS", 0, ITEM_ENABLED, &set_samples_in_block,
     "Set sample in all notes in block to active sample", T},
    {"Set commands in block Ctrl-KO", 0, ITEM_ENABLED, &set_commands_in_block,
     "Set in all notes in block active command with active command parameter", T},
};

// Every command here goes through a slot, so an entry works only once its slot has been filled.
const MenuItem SETUP_ITEMS[] = {
    {"Output             Alt-O", 0, ITEM_ENABLED, PROGRAM(OUTPUT_DEVICE), "Set current output device",
     T},
    {"Tracks & Volumes   Alt-V", 0, ITEM_ENABLED, PROGRAM(TRACKS_VOLUMES),
     "Enable or disable tracks & set volumes for tracks", T},
    {"Mixer", 0, ITEM_ENABLED, PROGRAM(MIXER), "SBPRO's mixer (master and voice volume, filter)", T},
    {"Tempo", 3, ITEM_ENABLED, PROGRAM(TEMPO), "Tempo of music", T},
    {"Editor", 0, ITEM_ENABLED, PROGRAM(EDITOR_SETTINGS), "Specify editor settings", T},
    {"Directories", 0, ITEM_ENABLED, PROGRAM(DIRECTORIES),
     "Set default directories for modules, samples, libraries, ...", T},
    {"Confirmations", 0, ITEM_ENABLED, PROGRAM(CONFIRMATIONS),
     "Specify confirmations of certain actions", T},
    SEPARATOR,
    {"Save", 0, ITEM_ENABLED, PROGRAM(SAVE_CONFIG), "Save configuration file to system directory",
     T},
};

// N comes from the array's type, so rows can be added or removed without a count to correct.
// Separators count too: FILE_ITEMS gives 9, seven commands and two separators.
template <size_t N>
constexpr uint8_t count_of(const MenuItem (&)[N]) {
  return static_cast<uint8_t>(N);
}

// The pull-downs: the toolkit keeps in each the entry chosen last and the
// width it computed at the first opening.
struct MainMenus {
  // -1 stands for no entry chosen yet, 0 for a width still to be computed. The count and the row
  // pointer must name the same table.
  PullDown file = {count_of(FILE_ITEMS), -1, 0, FILE_ITEMS};
  PullDown edit = {count_of(EDIT_ITEMS), -1, 0, EDIT_ITEMS};
  PullDown module = {count_of(MODULE_ITEMS), -1, 0, MODULE_ITEMS};
  PullDown edit_commands = {count_of(EDIT_COMMANDS_ITEMS), -1, 0, EDIT_COMMANDS_ITEMS};
  PullDown block = {count_of(BLOCK_ITEMS), -1, 0, BLOCK_ITEMS};
  PullDown setup = {count_of(SETUP_ITEMS), -1, 0, SETUP_ITEMS};
};
MainMenus main_menus;
// A reset works on the object in place, so the pointers in TITLES and the references below stay
// valid through it.
const ProgramStateRecord main_menus_record{"main menus", StateLayer::SHELL, [] { reset_record(main_menus); }};

// The first number is the title's column, with three blank columns between titles: File covers 2
// to 5, so Edit stands at 9, and a longer title moves all that follow. The second title beginning
// with E uses index 1, the d, as its hot letter.
const MenuTitle TITLES[MENU_TITLE_COUNT] = {
    {2, "File", 0, 161, &main_menus.file, "File-management commands (Load, Save, etc.)", T},
    {9, "Edit", 0, 146, &main_menus.edit, "Module-management commands (Pattern sequence, Library, Name)",
     T},
    {16, "Module", 0, 178, &main_menus.module, "Module playing commands", T},
    {25, "Edit commands", 1, 160, &main_menus.edit_commands, "Edit commands", T},
    {41, "Block", 0, 176, &main_menus.block, "Block commands", T},
    {49, "Setup", 0, 159, &main_menus.setup, "Configuration commands (Output, Confirmations, ...)", T},
};

// The bare numbers are 128 plus the PC scan code of the letter: P is 25, so Alt-P is 153.
// HOT_KEY_COUNT fixes the array's size, so a new row needs that constant raised too. Alt-Q and
// Alt-W have no menu entry; these rows are all that starts them here.
const HotKey HOT_KEYS[HOT_KEY_COUNT] = {
    {KEY_F2, PROGRAM(SAVE_MODULE)},
    {KEY_F3, PROGRAM(LOAD_MODULE)},
    {KEY_F4, PROGRAM(SEQUENCE_EDITOR)},
    {KEY_F5, &play_module},
    {KEY_F6, PROGRAM(SAMPLE_EDITOR)},
    {KEY_F7, PROGRAM(LIBRARIES)},
    {KEY_F8, &stop_playing},
    {KEY_F9, PROGRAM(ENTIRE_PATTERNS)},
    {KEY_ALT_X, PROGRAM(QUIT)},
    {153, &play_active_pattern},     // Alt-P
    {166, &loop_active_pattern},     // Alt-L
    {158, &choose_active_sample},    // Alt-A
    {174, &choose_active_command},   // Alt-C
    {147, &set_active_parameter},    // Alt-R
    {177, &new_pattern},             // Alt-N
    {151, PROGRAM(INFO_PAGE)},       // Alt-I
    {175, PROGRAM(TRACKS_VOLUMES)},  // Alt-V
    {152, PROGRAM(OUTPUT_DEVICE)},   // Alt-O
    {148, &trace_module},            // Alt-T
    {144, &toggle_scopes},           // Alt-Q
    {145, &sample_view_of_active},   // Alt-W
    {KEY_CTRL_T, &trace_module_and_edit},
    {KEY_CTRL_N, PROGRAM(MODULE_INFO)},
    {KEY_CTRL_B, PROGRAM(CONTROL_BOARD)},
    {KEY_ALT_F5, &play_module_and_trace},
    {KEY_CTRL_P, &play_and_trace_pattern},
    {KEY_CTRL_L, &loop_and_trace_pattern},
    {KEY_CTRL_F5, &play_module_and_edit},
    {0, nullptr},
};

}  // namespace

// References, not copies: what the toolkit records through a title is what these names show.
PullDown& FILE_MENU = main_menus.file;
PullDown& EDIT_MENU = main_menus.edit;
PullDown& MODULE_MENU = main_menus.module;
PullDown& EDIT_COMMANDS_MENU = main_menus.edit_commands;
PullDown& BLOCK_MENU = main_menus.block;
PullDown& SETUP_MENU = main_menus.setup;

const MenuBar MAIN_MENU_BAR = {MENU_TITLE_COUNT, 0, TITLES};
const HotKeyTable MAIN_HOT_KEYS = {HOT_KEY_COUNT, HOT_KEYS};

// The commands stand in the order of the keys marked with ~ in the text: F4 is the third key and
// SEQUENCE_EDITOR the third command. Eight keys are shown, so the last two of the ten places are
// null.
const StatusLine DESKTOP_STATUS_LINE = {
    " # ~F2~ Save ## ~F3~ Load ## ~F4~ Pat Seq ## ~F5~ Play ## ~F6~ Samples ## ~F7~ Lib ## ~F8~ "
    "Stop ## ~F10~ Menu #",
    {PROGRAM(SAVE_MODULE), PROGRAM(LOAD_MODULE), PROGRAM(SEQUENCE_EDITOR), &play_module,
     PROGRAM(SAMPLE_EDITOR), PROGRAM(LIBRARIES), &stop_playing, &activate_menu_bar, nullptr,
     nullptr},
};

#undef PROGRAM

// A later call for the same command replaces the earlier one, and nullptr empties the slot. A
// value of COUNT or above is ignored, which keeps the write inside the array.
void set_program_command(ProgramCommand which, Command fn) {
  if (which < ProgramCommand::COUNT) program_commands.slots[static_cast<int>(which)] = fn;
}

// The result is nullptr for an empty slot as well as for a value out of range, so test it before
// calling.
Command program_command(ProgramCommand which) {
  return which < ProgramCommand::COUNT ? program_commands.slots[static_cast<int>(which)] : nullptr;
}

void install_main_menus() { set_desktop_menus(&MAIN_MENU_BAR, &MAIN_HOT_KEYS, &DESKTOP_STATUS_LINE); }

}  // namespace kv
