#include "records/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <utility>

#include "state/state.h"

namespace ecg {

namespace {

int16_t get16(std::span<const uint8_t, record_size> b, std::size_t at) {
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

void put16(RecordBytes& b, std::size_t at, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  b[at] = static_cast<uint8_t>(u & 0xff);
  b[at + 1] = static_cast<uint8_t>(u >> 8);
}

Lead& lead_at(ecg& r, int k) {
  switch (k) {
    case 0: return r.l2;
    case 1: return r.v1;
    case 2: return r.v4;
    default: return r.v6;
  }
}

}  // namespace

std::string ecg::name() const {
  const auto* end = std::find(dis_name.begin(), dis_name.end(), '\0');
  if (end == dis_name.end()) end = dis_name.begin() + (name_size - 1);
  return std::string(dis_name.begin(), end);
}

void ecg::set_name(const std::string& text) {
  dis_name.fill('\0');
  std::memcpy(dis_name.data(), text.data(), std::min(text.size(), name_size - 1));
}

ecg decode(std::span<const uint8_t, record_size> bytes) {
  ecg r;
  std::memcpy(r.dis_name.data(), bytes.data(), name_size);
  r.age = get16(bytes, offset_age);
  r.sex = static_cast<char>(bytes[offset_sex]);
  for (int k = 0; k < 4; ++k) {
    Lead& lead = lead_at(r, k);
    lead.count = get16(bytes, offset_lead[k]);
    for (int n = 0; n < samples_per_lead; ++n)
      lead.samples[n] = get16(bytes, offset_lead[k] + 2 + 2 * n);
  }
  return r;
}

RecordBytes encode(const ecg& record) {
  RecordBytes b{};
  std::memcpy(b.data(), record.dis_name.data(), name_size);
  put16(b, offset_age, record.age);
  b[offset_sex] = static_cast<uint8_t>(record.sex);
  ecg copy = record;
  for (int k = 0; k < 4; ++k) {
    const Lead& lead = lead_at(copy, k);
    put16(b, offset_lead[k], lead.count);
    for (int n = 0; n < samples_per_lead; ++n)
      put16(b, offset_lead[k] + 2 + 2 * n, lead.samples[n]);
  }
  return b;
}

std::string record_oddity(const ecg& r) {
  for (char ch : r.name()) {
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return "the name is not text";
  }
  const std::pair<const char*, int16_t> counts[] = {
      {"II", r.l2.count}, {"V1", r.v1.count}, {"V4", r.v4.count}, {"V6", r.v6.count}};
  for (const auto& [lead, count] : counts)
    if (count < 0 || count > samples_per_lead)
      return std::string("the ") + lead + " count " + std::to_string(count) + " is outside 0.." +
             std::to_string(samples_per_lead);
  return "";
}

const Lead& select_lead(const ecg& record, int16_t leadz) {
  switch (leadz) {
    case 1: return record.l2;
    case 2: return record.v1;
    case 3: return record.v4;
    default: return record.v6;
  }
}

void load_lead(const ecg& record, int16_t code) {
  const Lead& lead = select_lead(record, code);
  for (int k = 1; k < samples_per_lead; ++k) leads[k] = static_cast<float>(lead.samples[k]);
  tolead = static_cast<int16_t>(bounded_count(lead.count));
}

ReadResult read_records(const std::string& path,
                        const std::function<void(const ecg&, const RecordBytes&)>& each) {
  ReadResult result;
  // Only a regular file is a record file: a folder would open and read as
  // empty, and a pipe or device could block or never end. The open itself
  // does not wait, and the check is made on what was opened.
  const int fd = ::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) return result;
  struct stat st {};
  if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    ::close(fd);
    return result;
  }
  result.opened = true;
  RecordBytes bytes;
  std::size_t got = 0;
  for (;;) {
    const ssize_t n = ::read(fd, bytes.data() + got, record_size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got < record_size) continue;
    ++result.records;
    each(decode(bytes), bytes);
    got = 0;
  }
  result.tail_bytes = got;
  ::close(fd);
  return result;
}

}  // namespace ecg
