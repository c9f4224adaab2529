/*
 * Supplies the fixed texts of the help panel: explanations of effect parameters and the list of
 * piano keys. effect_info_lines picks one row of 16 line pointers from three tables, by command,
 * by the digit being edited and, for command 14, by the sub-command in the parameter. The rows are
 * constant data, so the caller gets a pointer into them and nothing is built or copied.
 * NOTES_PANEL is more than display text, since the mouse code reads its key letters back.
 */
#include "editor/help_texts.h"

namespace kv {

namespace {

// Lines of the effect information panel, 11 characters at most; missing
// lines are blank.
constexpr const char* INFO_FIRST_DIGIT[16][16] = {
    {"this will", "play'nother", "note with", "current.", "", "first digit", "<0,F> is a",
     "pitch of", "2nd note", "according", "to current", "in destinat", "in halftons"},
    {"CP =", "slide up", "speed", "", " <00, FF>", "", "lower num=", "slower spd"},
    {"CP =", "slide down", "speed", "", " <00, FF>", "", "lower num=", "slower spd"},
    {"CP =", "speed of", "sliding to", "specified", "note", "", " <00, FF>", "", "dest. note",
     "is the curr", "note"},
    {"pitch vibrt", "", "first digit", "is the spd", "of vibrato", "<0,F>", "0 for old", "speed,",
     "1 is slower", "spd, F is", "fastest spd"},
    {"this comm.", "will cont.", "current", "slide2note", "but with", "vol. slide", "", "1st digit",
     "is the spd", "to slide up"},
    {"this comm.", "will cont.", "current", "vibrato but", "with volume", "slide", "", "1st digit",
     "is the spd", "to slide vl", "up"},
    {"volme vibrt", "", "first digit", "is the spd", "of VolVibr", "<0,F>", "0 for old", "speed,",
     "1 is slower", "spd, F is", "fastest spd"},
    {},
    {"CR = sample", "offset for", "current ch.", "(high byte)", "", " <00, max>", "", "sets poss.",
     "of sample", "to  CR00*2"},
    {"slides volm", "", "1st digit", "<0,F> spd", "to slide up", "0 for no sl", "F for fast"},
    {"CR = poss.", "in pattern", "sequence to", "jump to", "", "<00, patt>"},
    {"CR = volume", "of voice.", "", " <00, 40>", "", "00 is silen", "40 is max", "volume"},
    {"stops curr.", "and will", "continue", "next patt.", "in pattern", "sequence"},
    {"0?SetFilter", "1:FineSldUp", "2:FineSldDw", "3?GlisdCntr", "4:VibWavFrm", "5:StFineTun",
     "6?PatrnLoop", "7:TrmWavFrb", "8?not_exist", "9:RetrigNte", "A:FineVlsUp", "B:FineVlsDw",
     "C:CutNote", "D?NoteDelay", "E?PtrnDelay", "F?InvrtLoop"},
    {"CR = speed", "of song.", "", " <00, 1F>", "", "lower numb.", "is faster", "speed of", "song",
     "", "speed is in", "50-th of", "sec."},
};
// Laid out like the first table: the row is the command and the position in the row is the panel
// line. An empty string keeps a line blank in the middle of a text, while entries left out at the
// end become nullptr, as does the whole row of command 8. The compiler does not check the
// 11-character limit, so count the characters when changing a line.
constexpr const char* INFO_SECOND_DIGIT[16][16] = {
    {"this will", "play anther", "note with", "current.", "", "second digt", "<0,F> is a",
     "pitch of", "3rd note", "according", "current", "in destinat", "in halftons"},
    {"CP =", "slide up", "speed", "", " <00, FF>", "", "lower num=", "slower spd"},
    {"CP =", "slide down", "speed", "", " <00, FF>", "", "lower num=", "slower spd"},
    {"CP =", "speed of", "sliding to", "specified", "note", "", " <00, FF>", "", "dest. note",
     "is the curr", "note"},
    {"pitch vibrt", "", "second digt", "is the dpth", "of vibrato", "<0,F>", "0 for old", "depth,",
     "1 is lower", "depth, F is", "max depth", "of vibrato"},
    {"this comm.", "will cont.", "current", "slide2note", "but with", "vol. slide", "", "2nd digit",
     "is the spd", "to slide", "down"},
    {"this comm.", "will cont.", "current", "vibrato but", "with volume", "slide", "", "2nd digit",
     "is the spd", "to slide vl", "down"},
    {"tremolo", "", "second digt", "is the dpth", "of tremolo", "<0,F>", "0 for old", "depth,",
     "1 is lower", "depth, F is", "max depth", "of tremolo"},
    {},
    {"CR = sample", "offset for", "current ch.", "(high byte)", "", " <00, max>", "", "sets poss.",
     "of sample", "to  CR00*2"},
    {"slides volm", "", "2nd digit", "<0,F> spd", "to slide", "down  0 for", "no slide,",
     "F for max", "slide spd"},
    {"CR = poss.", "in pattern", "sequence to", "jump", "", "<00, patt>"},
    {"CR = volume", "of voice.", "", " <00, 40>", "", "00 is silen", "40 is max", "volume"},
    {"stops curr.", "and will", "continue", "next patt.", "in pattern", "sequence"},
    {"Extended", "effect info", "", "1:FineSldUp", "2:FineSldDw", "4:VibWavFrm", "5:StFineTun",
     "7:TrmWavFrb", "9:RetrigNte", "A:FineVlsUp", "B:FineVlsDw", "C:CutNote"},
    {"CR = speed", "of song.", "", " <00, 1F>", "", "lower numb.", "is faster", "speed of", "song",
     "", "speed is in", "50-th of", "sec."},
};
// Here the row is the sub-command, not the command. The runs of empty strings push "NotSupportd"
// down to the sixteenth and last line, so a line added to such a text has to replace one of the
// empty ones; a seventeenth entry would not compile.
constexpr const char* INFO_EXTENDED[16][16] = {
    {"Set filter", "", "1 turn off", " filter", "0 turn on", " filter", "", "", "", "", "", "", "",
     "", "", "NotSupportd"},
    {"FineSlideUp", "", "digit is", "the speed", "to slide up"},
    {"FineSlideDw", "", "digit is", "the speed", "to slide", "down"},
    {"Glissando", "control", "", "1 to gls on", "0 to gl off", "", "", "", "", "", "", "", "", "",
     "", "NotSupportd"},
    {"VibratoWave", "form", "", "0:sine wave", "4:  -retrig", "1:ramp down", "5:  -retrig",
     "2:square", "6:  -retrig", "3:random", "7:  -retrig", "8:ramp up", "C:  -ratrig", "9:saw",
     "D:  -retrig"},
    {"SetFineTune", "", "digit is a", "signed fine", "tuning.", " 0=0  8=-8", " 1=1  9=-7",
     " 2=2  A=-6", " 3=3  B=-5", " 4=4  C=-4", " 5=5  D=-3", " 6=6  E=-2", " 7=7  F=-1"},
    {"PatternLoop", "", "put 0 for", "label, numb", "to jump to", "label X", "times befre",
     "continue", "", "", "", "", "", "", "", "NotSupportd"},
    {"TremoloWave", "form", "", "0:sine wave", "4:  -retrig", "1:ramp down", "5:  -retrig",
     "2:square", "6:  -retrig", "3:random", "7:  -retrig", "8:ramp up", "C:  -ratrig", "9:saw",
     "D:  -retrig"},
    {"undefined", "effect"},
    {"Retrig Note", "", "param is a", "tick to", "retrig at.", "count dep.", "on current", "speed"},
    {"Fine Volume", "Slide Up", "", "value is", "speed to sl", "up the volm", "", "this will",
     "not contin.", "durng whole", "note"},
    {"Fine Volume", "Slide Down", "", "value is", "speed to sl", "down the", "volume", "",
     "this will", "not contin.", "durng whole", "note"},
    {"Cut Note", "", "stops note", "after numb.", "of ticks.", "", "Note: just", "volume is",
     "turned down"},
    {"Note Delay", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "NotSupportd"},
    {"Pattern", "Delay", "", "", "", "", "", "", "", "", "", "", "", "", "", "NotSupportd"},
    {"Invert Loop", "", "", "", "", "", "", "", "", "", "", "", "", "", "", "NotSupportd"},
};

}  // namespace

// The result points to the first of 16 entries with static lifetime, so it stays valid and must
// not be freed. Entries can be nullptr and need a test before use as text, and reading beyond
// INFO_LINES would run out of the row.
const char* const* effect_info_lines(uint8_t command, bool second_digit, uint8_t parameter) {
  // Keeps the row index within 0 to 15 whatever the caller passes; 1E, for example, is treated as
  // command 14.
  command &= 0x0F;
  // The parameter plays no part for the first digit. For command 14 that row lists the
  // sub-commands, with line n describing sub-command n, which is the digit being chosen.
  if (!second_digit) return INFO_FIRST_DIGIT[command];
  // The sub-command is known by now from the high digit: parameter C5 selects row 12, "Cut Note".
  // Shifting a byte right by 4 leaves 0 to 15, so the index needs no check.
  if (command == 14) return INFO_EXTENDED[parameter >> 4];
  return INFO_SECOND_DIGIT[command];
}

const char* const NOTES_PANEL[12] = {
    "Z:C-? Q:C-?", "S:C#? 2:C#?", "X:D-? W:D-?", "D:D#? 3:D#?", "C:E-? E:E-?", "V:F-? R:F-?",
    "G:F#? 5:F#?", "B:G-? T:G-?", "H:G#? 6:G#?", "N:A-? Y:A-?", "J:A#? 7:A#?", "M:B-? U:B-?",
};

}  // namespace kv
