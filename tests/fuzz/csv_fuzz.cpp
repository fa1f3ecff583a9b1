// The text recording path: the input is a CSV file through `import` (its
// first byte choosing the command line: none, a rate and unit, ADC counts,
// a column and a lead) and the same lines fed to the reader as a serial
// port feeds it, stray lines skipped.
#include <cstdint>
#include <string>
#include <string_view>

#include "tests/fuzz/fuzz_support.h"
#include "tools/import/import.h"
#include "tools/import/text.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  if (size == 0) return 0;
  ecg::import::Options o;
  o.input = ecg::fuzz::scratch() + "/x.csv";
  o.output = ecg::fuzz::scratch() + "/out.dat";
  switch (data[0] % 4) {
    case 1:
      o.text.rate_hz = 250;
      o.text.unit = "mV";
      break;
    case 2:
      o.text.rate_hz = 0.5 + data[0];
      o.text.unit = "adc";
      o.text.adc_bits = 10;
      o.text.vref_v = 5;
      o.text.gain = 1100;
      break;
    case 3:
      o.text.column = "2";
      o.text.lead = 1;
      o.text.unit = "uV";
      break;
    default:
      break;
  }
  if (!ecg::fuzz::write_file(o.input, data + 1, size - 1)) return 0;
  ecg::fuzz::NullStream out, err;
  ecg::import::run_import(o, out, err);

  ecg::import::TextReader port(ecg::import::TextReader::Strays::skip);
  const std::string_view text(reinterpret_cast<const char*>(data + 1), size - 1);
  for (std::size_t at = 0; at <= text.size();) {
    const std::size_t nl = std::min(text.find('\n', at), text.size());
    (void)port.feed(text.substr(at, nl - at));
    at = nl + 1;
  }
  o.text.rate_hz = 125;
  if (!o.text.unit) o.text.unit = "mV";
  auto source = ecg::import::text_source(port, o.text, "port");
  if (source) {
    o.source = std::move(*source);
    ecg::import::run_import(o, out, err);
  }
  return 0;
}
