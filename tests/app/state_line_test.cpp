// The state line: the program's variables, screen, chosen file and last
// Simulate's codes as one JSON object, as ecg-tool's `state` prints it and
// the web page's lesson panel reads it.
#include <gtest/gtest.h>

#include "app/program.h"
#include "app/state_line.h"
#include "state/state.h"

namespace ecg {
namespace {

TEST(StateLine, NamesEveryFieldInOrder) {
  reset_state();
  set_current_screen("start");
  EXPECT_EQ(state_line(),
            "{\"leadz\":1,\"ha\":4,\"p3\":0,\"tolead\":0,\"rmax\":0,\"rtime\":0,\"rmax_val\":0,\"rtime_val\":0,\"t\":0,"
            "\"screen\":\"start\",\"file\":\"\",\"sim_leadz\":-1,\"sim_ha\":-1,\"sim_p3\":-1}");
  leadz = 3;
  rmax = 47;
  rmax_val = 47 * 0.02;  // not 0.94 in binary: the shortest text that reads back
  rtime_val = 0.624;
  chosen_file = "a \"b\".dat";
  set_current_screen("qrs report");
  sim_p3 = 2;
  EXPECT_EQ(state_line(),
            "{\"leadz\":3,\"ha\":4,\"p3\":0,\"tolead\":0,\"rmax\":47,\"rtime\":0,\"rmax_val\":0.9400000000000001,"
            "\"rtime_val\":0.624,\"t\":0,\"screen\":\"qrs report\",\"file\":\"a \\\"b\\\".dat\",\"sim_leadz\":-1,"
            "\"sim_ha\":-1,\"sim_p3\":2}");
  reset_state();
  set_current_screen("start");
}

}  // namespace
}  // namespace ecg
