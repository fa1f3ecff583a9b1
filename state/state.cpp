/*
 * Defines the shared variables and their start values. The values stand twice, in the definitions
 * and in reset_state, so a changed default must be changed in both.
 */
#include "state/state.h"

namespace ecg {

int16_t t = 0;
int16_t leadz = 1;
int16_t ha = 4;
int16_t p3 = 0;
int16_t tolead = 0;
int16_t i = 0;
int16_t a = 0;
int16_t rmax = 0;
int16_t rtime = 0;
double rmax_val = 0.0;
double rtime_val = 0.0;
std::string chosen_file;
int16_t sim_leadz = -1, sim_ha = -1, sim_p3 = -1;

Buffer leads{};
Buffer xr{};
Buffer h{};
Buffer s1{}, s2{};
Buffer s3{}, s4{};
Buffer dc{};

void reset_state() {
  t = 0;
  leadz = 1;
  ha = 4;
  p3 = 0;
  tolead = 0;
  i = 0;
  a = 0;
  rmax = 0;
  rtime = 0;
  rmax_val = 0.0;
  rtime_val = 0.0;
  chosen_file.clear();
  sim_leadz = sim_ha = sim_p3 = -1;
  // Zeroes the arrays in place through pointers.
  for (Buffer* b : {&leads, &xr, &h, &s1, &s2, &s3, &s4, &dc}) b->fill(0.0f);
}

}  // namespace ecg
