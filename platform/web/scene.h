// What the page shows beside the canvas besides its pixels: the screen's
// text (for the screen-reader mirror), what the program reads (for the
// touch helpers) and the progress of long work. Each is sent only when it
// changed.
#pragma once

namespace platform::web {

// The lines of screen_text(), when they changed since they were last sent.
void send_screen_text();
// reading(), when it changed since it was last sent.
void send_reading();
// Whether long work, at step `done`, has run its slice: then the page
// should have its turn (yield_to_page).
bool slice_over(long done);
// Sends the progress and lets the page run for a moment.
void yield_to_page(long done, long total);

}  // namespace platform::web
