#pragma once
// The text user-interface toolkit, all of it.
#include "ui/dialog.h"
#include "ui/dos_files.h"
#include "ui/glyphs.h"
#include "ui/help.h"
#include "ui/keyboard.h"
#include "ui/menu.h"
#include "ui/pointer.h"
#include "ui/screen.h"
#include "ui/window.h"
