/*
 * Vets record files, copies them into a temporary folder, and turns command-line values, names and
 * numbers into checked or printable forms. A command can call check_record_file first, which
 * prints its own message and returns a nonzero status to pass on. WorkingCopy::make then builds
 * the folder and enters it through ScopedCwd as its last step, so relative paths change meaning
 * from then on. The destructors undo this in reverse: leave the folder, then delete it. Filesystem
 * calls take an error_code, so their failures become messages or fallbacks, not exceptions.
 */
#include "tools/ecg-tool/common.h"

#include <algorithm>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <ostream>
#include <sstream>

#include "lab/sheet.h"
#include "platform/atomic_file.h"
#include "platform/system.h"
#include "platform/temp_files.h"
#include "records/codes.h"
#include "records/record.h"
#include "text/utf8.h"

namespace fs = std::filesystem;

namespace ecg::tool {

const char* format_name(Format f) {
  switch (f) {
    case Format::text: return "text";
    case Format::csv: return "csv";
    case Format::json: return "json";
  }
  // Reached only for a value that is none of the enumerators. With no default in the switch, a
  // compiler can still warn when a new format lacks a case.
  return "text";
}

std::string format_list(std::initializer_list<Format> allowed) {
  std::string out;
  std::size_t k = 0;
  for (Format f : allowed) {
    // The separator goes before each name but the first, and the last one gets " or ": three
    // formats give "text, csv or json", two give "csv or json".
    if (k > 0) out += k + 1 == allowed.size() ? " or " : ", ";
    out += format_name(f);
    ++k;
  }
  return out;
}

std::string record_choice(const std::string& file) {
  std::error_code ec;
  const std::uintmax_t size = fs::is_regular_file(file, ec) ? fs::file_size(file, ec) : 0;
  // Integer division drops an incomplete tail, so three records and a few stray bytes count as 3.
  // An error or a file that is not regular gives 0 and the message without a range.
  const std::uintmax_t count = ec ? 0 : size / record_size;
 if (count == 0) return "a whole number, 1 or more";
  return "a whole number from 1 to " + std::to_string(count) + " (" + file + " holds " +
         std::to_string(count) + (count == 1 ? " complete record)" : " complete records)");
}

std::optional<int16_t> parse_code(std::string_view s) {
  auto v = parse_whole(s, INT16_MIN, INT16_MAX);
  if (!v) return std::nullopt;
  // The cast cannot lose anything, because parse_whole has already refused values outside the
  // 16-bit range.
  return static_cast<int16_t>(*v);
}

std::optional<int16_t> parse_lead(std::string_view s) {
  // Names are tried before numbers. lead_index counts from 0 and the codes from 1, so index 2
  // becomes code 3.
  if (auto k = lead_index(s)) return static_cast<int16_t>(*k + 1);
  return parse_code(s);
}

void remark_codes(const Codes& c, const GivenCodes& given, std::ostream& err) {
  if (given.lead && (c.leadz < 1 || c.leadz > 4)) remark(err, "lead " + std::to_string(c.leadz) + " is read as V6");
  if (given.noise && (c.ha < 0 || c.ha > 4)) remark(err, "noise " + std::to_string(c.ha) + " is read as 4, no noise");
  if (!given.filter) return;
  const std::string f = "filter " + std::to_string(c.p3);
  // The order matters: a code above 4 that gets rewritten is described by its passes, and only one
  // that is not rewritten reaches the last remark. The noise code takes part in that decision, and
  // codes 0 to 4 that run as they stand get no remark.
  if (c.p3 < 0)
    remark(err, f + " is read as 0, no filter");
  else if (filter_steps(c.ha, c.p3, FilterPlan{}).rewritten())
    remark(err, f + " runs " + lab::passes_text(c.ha, c.p3));
  else if (c.p3 > 4)
    remark(err, f + " designs no filter: the pass flattens the first record's trace to its mean");
}

int check_record_file(const std::string& path, std::ostream& err, OddRecords odd) {
  std::error_code ec;
  const fs::file_status st = fs::status(path, ec);
  if (!fs::exists(st)) return fail(err, exit_data, path, "no such file");
  if (!fs::is_regular_file(st)) return fail(err, exit_data, path, "not a regular file");
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail(err, exit_data, path, "cannot read its size: " + ec.message());
  // Opened only to learn whether the file can be read; no byte is taken from this stream.
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(err, exit_data, path, "cannot open for reading");
  if (size > max_record_file_bytes)
    return fail(err, exit_data, path,
                "too large (" + std::to_string(size) + " bytes, at most " + std::to_string(max_record_file_bytes) +
                    ": " + std::to_string(max_records_in_file) + " records, the most any record file holds)");
  if (size < record_size)
    return fail(err, exit_data, path,
                "no complete record (" + std::to_string(size) + " bytes, a record is " + std::to_string(record_size) +
                    ")");
  // With OddRecords::read the contents are not looked at, but the checks on type, size and
  // readability above still hold.
  if (odd == OddRecords::read) return exit_ok;
  RecordOddities odd_records;
  const ReadResult read = read_records(path, [&](const ecg& r, const RecordBytes&) { odd_records.add(r); });
  if (!read.opened) return fail(err, exit_data, path, "cannot open for reading");
  if (odd_records.odd > 0)
    return fail(err, exit_data, path,
                "does not look like a record file (" + odd_records.text() + "); --force reads it anyway");
  return exit_ok;
}

ScopedCwd::~ScopedCwd() { leave(); }

void ScopedCwd::leave() {
  // An empty old_ means there is nothing to restore, so leave() may be called early and again by
  // the destructor without a second change of directory.
  if (old_.empty()) return;
  std::error_code ec;
  fs::current_path(old_, ec);
  old_.clear();
}

bool ScopedCwd::enter(const std::string& dir, std::string& why) {
  std::error_code ec;
  const std::string here = fs::current_path(ec).string();
  if (ec) {
    why = "cannot tell the current directory: " + ec.message();
    return false;
  }
  fs::current_path(dir, ec);
  if (ec) {
    why = ec.message();
    return false;
  }
  // Stored only after the change succeeded, and only the first time. Entering A and then B still
  // returns to where the caller was before A.
  if (old_.empty()) old_ = here;
  return true;
}

WorkingCopy::~WorkingCopy() {
  if (dir_.empty()) return;
  // The cwd_ member would restore the directory by itself, but only after this body has run, which
  // is too late for the removal below.
  cwd_.leave();  // a folder is left before it is removed
  std::error_code ec;
  fs::remove_all(dir_, ec);
  platform::forget_temp_file(slot_);
}

int WorkingCopy::make(const std::string& record_file, std::ostream& err, long long record) {
  std::error_code ec;
  const fs::path source = fs::absolute(record_file, ec);
  fs::path base = fs::temp_directory_path(ec);
  if (ec) base = "/tmp";
  std::string pattern = (base / "ecg-tool.XXXXXX").string();
  if (!platform::make_temp_folder(pattern, slot_)) return fail(err, exit_data, pattern, "cannot make a temporary folder");
  // Set as soon as the folder exists, so that the destructor removes it when any later step of
  // make() fails.
  dir_ = pattern;
  const fs::path copy = fs::path(dir_) / working_file;
  if (record <= 0) {
    fs::copy_file(source, copy, ec);
    if (ec) return fail(err, exit_data, record_file, "cannot copy to " + copy.string() + ": " + ec.message());
  } else {
    RecordBytes chosen{};
    long long seen = 0;
    const ReadResult read = read_records(source.string(), [&](const ecg&, const RecordBytes& bytes) {
      // Counts on past the chosen record, so that seen ends as the file's total for the message
      // below. Asking for record 4 of 3 leaves chosen zeroed and seen at 3, and make() returns
      // before writing it.
      if (++seen == record) chosen = bytes;
    });
    if (!read.opened) return fail(err, exit_data, record_file, "cannot open for reading");
    if (record > seen)
      return fail(err, exit_data, record_file,
                  "no record " + std::to_string(record) + " (the file holds " + std::to_string(seen) +
                      (seen == 1 ? " complete record)" : " complete records)"));
    std::ofstream out(copy, std::ios::binary);
    out.write(reinterpret_cast<const char*>(chosen.data()), static_cast<std::streamsize>(chosen.size()));
    // Closed before the test, so that a failure while flushing the last bytes is caught as well.
    out.close();
    if (!out) return fail(err, exit_data, copy.string(), "cannot write");
  }
  std::string why;
  if (!cwd_.enter(dir_, why)) return fail(err, exit_data, dir_, why);
  return exit_ok;
}

std::string absolute_path(const std::string& path) {
  if (path.empty()) return path;
  std::error_code ec;
  fs::path p = fs::absolute(path, ec);
  return ec ? path : p.string();
}

std::optional<std::string> read_whole(const std::string& path, std::size_t max_bytes, std::string& why) {
  std::error_code ec;
  if (!fs::is_regular_file(path, ec)) {
    why = fs::exists(path, ec) ? "is not a regular file" : "does not exist";
    return std::nullopt;
  }
  const auto size = fs::file_size(path, ec);
  // On an error file_size returns the largest possible value, so ec also decides which message is
  // given. The limit is applied before any content is loaded into memory.
  if (ec || size > max_bytes) {
    why = ec ? "cannot be measured: " + ec.message() : "is larger than " + std::to_string(max_bytes) + " bytes";
    return std::nullopt;
  }
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  // A file that could not be opened ends here, with its fail bit set and no end of file. An empty
  // file does not: inserting nothing marks s, not in, and the result is an empty string.
  if (!in && !in.eof()) {
    why = "cannot be read";
    return std::nullopt;
  }
  return s.str();
}

int write_whole(const std::string& path, const std::string& text, std::ostream& err) {
  platform::AtomicFile file(absolute_path(path));
  // commit() is reached only when the write succeeded, so a partial text is not committed.
  if (!file.write(text.data(), text.size()) || !file.commit())
    return fail(err, exit_data, path, "cannot write: " + file.why());
  return exit_ok;
}

uint32_t one_clock(const std::optional<uint32_t>& seed) {
  if (seed) return *seed;
  // A clock fixed by an earlier run would otherwise be returned again in place of the present
  // time. A given seed returns above and leaves the clock alone.
  platform::clear_fixed_time();
  return static_cast<uint32_t>(platform::time());
}

namespace {

// RFC 4180: a field with a comma, a quote, a line break or blanks at its
// ends in quotes, its quotes doubled.
std::string csv_quoted(const std::string& field) {
  if (field.find_first_of(",\"\r\n") == std::string::npos &&
      (field.empty() || (field.front() != ' ' && field.back() != ' ')))
    return field;
  std::string out = "\"";
  for (char ch : field) {
    // A quote is written twice, so the field a"b becomes "a""b" with its outer quotes.
    if (ch == '"') out += '"';
    out += ch;
  }
  return out + '"';
}

}  // namespace

// text_safe comes first and turns line breaks into '?', so here only commas, quotes and outer
// blanks can lead to quoting.
std::string csv_field(std::string_view bytes) { return csv_quoted(text_safe(bytes)); }

std::string csv_text(std::string_view utf8) {
  return csv_quoted(text::valid_utf8(utf8) ? std::string(utf8) : text_safe(utf8));
}

std::string float9(float v, Format f) {
  return text::significant(v, 9, f == Format::json ? text::NonFinite::null : text::NonFinite::words);
}

}  // namespace ecg::tool
