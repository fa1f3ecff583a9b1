// The text console over the graphics screen: an 80-column grid of 8x16
// cells, output at the text cursor in the console's own colour, and line
// input echoed at the cursor (Backspace edits, Enter ends). Extraction works
// like a stream: integers and words skip blanks and line ends, and the rest
// of a typed line waits for the next read.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace platform {

inline constexpr int console_color = 7;  // light grey

// Moves the text cursor to 1-based cell (col 1..80, row 1..30): (30, 25) is
// pixel (232, 384). A cell outside the grid is ignored.
void gotoxy(int col, int row);
// The text cursor's cell, 1-based.
int wherex();
int wherey();
// Writes text at the cursor, each cell glyph on black; '\n' goes to column 1
// of the next row, and so does writing past column 80. Rows past 30 are
// clipped, not scrolled.
void cout(std::string_view text);

// Reads an integer: optional sign and digits after blanks and line ends.
// Values outside 16 bits saturate to -32768 or 32767. An answer that does not
// begin with a number leaves `target` unchanged, drops the rest of that line
// and returns false; later reads work normally. Returns false also when input
// has ended.
bool cin_int(int16_t& target);
// Reads one word: blanks and line ends skipped, ends at the next blank or
// line end (no length limit). Empty when input has ended.
std::string cin_word();

// Forgets typed-ahead text and puts the cursor at (1, 1) (a new session).
void console_reset();

}  // namespace platform
