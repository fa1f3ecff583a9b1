/*
 * Turns record bytes into ecg values and back, and feeds a record file to a callback one record at
 * a time. decode and encode walk the same offsets and reach the leads through lead(), as the
 * plausibility checks and load_lead do. read_records gathers bytes until a record is whole, then
 * decodes it and hands it on. load_lead is where a chosen lead passes into the shared leads and
 * tolead.
 */
#include "records/record.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>

#include "records/codes.h"
#include "state/state.h"

namespace ecg {

namespace {

int16_t get16(std::span<const uint8_t, record_size> b, std::size_t at) {
  // The cast through uint16_t to int16_t restores the sign: bytes FB FF join to 65531 and come out
  // as -5.
  return static_cast<int16_t>(static_cast<uint16_t>(b[at] | (b[at + 1] << 8)));
}

void put16(RecordBytes& b, std::size_t at, int16_t v) {
  auto u = static_cast<uint16_t>(v);
  b[at] = static_cast<uint8_t>(u & 0xff);
  b[at + 1] = static_cast<uint8_t>(u >> 8);
}

}  // namespace

std::string ecg::name() const {
  const auto* end = std::find(dis_name.begin(), dis_name.end(), '\0');
  if (end == dis_name.end()) end = dis_name.begin() + (name_size - 1);
  return std::string(dis_name.begin(), end);
}

void ecg::set_name(const std::string& text) {
  // Clearing first removes the rest of a longer old name; as at most 29 bytes are then copied, the
  // last stays zero and ends the text.
  dis_name.fill('\0');
  std::memcpy(dis_name.data(), text.data(), std::min(text.size(), name_size - 1));
}

ecg decode(std::span<const uint8_t, record_size> bytes) {
  ecg r;
  std::memcpy(r.dis_name.data(), bytes.data(), name_size);
  r.age = get16(bytes, offset_age);
  r.sex = static_cast<char>(bytes[offset_sex]);
  for (int k = 0; k < 4; ++k) {
    Lead& l = lead(r, k + 1);
    l.count = get16(bytes, offset_lead[k]);
    // Samples follow the two count bytes. For V6 the last one starts at 1419 + 2 + 458 = 1879, so
    // it ends exactly at the record's end.
    for (int n = 0; n < samples_per_lead; ++n) l.samples[n] = get16(bytes, offset_lead[k] + 2 + 2 * n);
  }
  return r;
}

RecordBytes encode(const ecg& record) {
  RecordBytes b{};
  std::memcpy(b.data(), record.dis_name.data(), name_size);
  put16(b, offset_age, record.age);
  b[offset_sex] = static_cast<uint8_t>(record.sex);
  for (int k = 0; k < 4; ++k) {
    const Lead& l = lead(record, k + 1);
    put16(b, offset_lead[k], l.count);
    for (int n = 0; n < samples_per_lead; ++n) put16(b, offset_lead[k] + 2 + 2 * n, l.samples[n]);
  }
  return b;
}

namespace {

// The leads in record order.
constexpr Lead ecg::*record_leads[4] = {&ecg::l2, &ecg::v1, &ecg::v4, &ecg::v6};

}  // namespace

const Lead& lead(const ecg& record, int code) { return record.*record_leads[lead_order(code)]; }
Lead& lead(ecg& record, int code) { return record.*record_leads[lead_order(code)]; }

std::string record_oddity(const ecg& r) {
  for (char ch : r.name()) {
    // Plain char may be signed; without this cast, bytes from 0x80 up could be negative and count
    // as control characters.
    const auto c = static_cast<unsigned char>(ch);
    if (c < 0x20 || c == 0x7f) return "the name is not text";
  }
  for (const CodeName& l : lead_codes) {
    const int16_t count = lead(r, l.code).count;
    if (count < 0 || count > samples_per_lead)
      return std::string("the ") + l.name + " count " + std::to_string(count) + " is outside 0.." +
             std::to_string(samples_per_lead);
  }
  return "";
}

void RecordOddities::add(const ecg& record) {
  const std::string why = record_oddity(record);
  // odd grows only for an odd record, and only the first sets the text. records is not yet
  // incremented here, so numbering starts at 0.
  if (!why.empty() && odd++ == 0) first = "record " + std::to_string(records) + ": " + why;
  ++records;
}

std::string RecordOddities::text() const {
  if (odd == 0) return "";
  return first + "; " + std::to_string(odd) + " of " + std::to_string(records) + " records look wrong";
}

RecordOddities record_oddities(std::span<const uint8_t> bytes) {
  RecordOddities out;
  for (std::size_t at = 0; at + record_size <= bytes.size(); at += record_size)
    out.add(decode(std::span<const uint8_t, record_size>(bytes.data() + at, record_size)));
  return out;
}

void load_lead(const ecg& record, int16_t code) {
  const Lead& l = lead(record, code);
  // All samples are copied whatever the count says; tolead alone limits how many count as signal.
  for (int k = 1; k < samples_per_lead; ++k) leads[k] = static_cast<float>(l.samples[k]);
  tolead = static_cast<int16_t>(bounded_count(l.count));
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
    // A read may return less than asked, so each one continues at got until the record is full.
    const ssize_t n = ::read(fd, bytes.data() + got, record_size - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += static_cast<std::size_t>(n);
    if (got < record_size) continue;
    ++result.records;
    // The buffer is reused and the decoded record is a temporary, so the callback must copy
    // whatever it wants to keep.
    each(decode(bytes), bytes);
    got = 0;
  }
  // A file of 4000 bytes gives 2 records and a tail of 238.
  result.tail_bytes = got;
  ::close(fd);
  return result;
}

}  // namespace ecg
