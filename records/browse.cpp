#include "records/browse.h"

namespace ecg {

void browse() {}

}  // namespace ecg
