// The editor's records under the program's one reset, which puts the
// dialogs' selections and the desktop back as a new process has them.
#include <cstring>

#include "editor/choosers.h"
#include "editor/patterns_editor.h"
#include "editor/sequence_editor.h"
#include "editor_fixture.h"
#include "platform/program_state.h"

namespace {

class EditorResetTest : public kvtest::EditorTest {};

const kv::StatusLine SOME_STATUS = {"# ~F1~ Help #", {}};

TEST_F(EditorResetTest, TheProgramsResetPutsTheDialogsBack) {
  kv::select_sequence_position(12);
  kv::select_p1(5);
  kv::select_p2(9);
  kv::sequence_editor_state.seq_block_start = 1;
  kv::patterns_editor_settings.update_sequence = 0;
  kv::set_desktop_menus(nullptr, nullptr, &SOME_STATUS);
  std::strcpy(kv::editor.goto_text, "7");

  stop();
  kv::reset_program_state();
  EXPECT_EQ(kv::sequence_selected(), 0);
  EXPECT_EQ(kv::selected_p1(), 0);
  EXPECT_EQ(kv::selected_p2(), 0);
  EXPECT_EQ(kv::sequence_editor_state.seq_block_start, kv::SEQ_MARK_UNSET);
  EXPECT_EQ(kv::patterns_editor_settings.update_sequence, 1);
  EXPECT_EQ(kv::desktop_status_line(), nullptr);
  EXPECT_STREQ(kv::editor.goto_text, "");

  // Rebuilt in place: the input lines still edit their own texts.
  start(kv::Adapter::VGA);
  fe->text("0");
  fe->key_code(kv::KEY_ENTER);
  kv::goto_pattern();
  EXPECT_STREQ(kv::editor.goto_text, "0");
  fe->text("12");
  fe->key_code(kv::KEY_ENTER);
  kv::set_active_parameter();
  EXPECT_EQ(kv::editor.active_parameter, 12);
}

}  // namespace
