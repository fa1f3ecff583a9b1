#include "records/forms.h"

namespace ecg {

void lead_ecg() {}
void noise_ecg() {}
void filter_choice() {}

}  // namespace ecg
