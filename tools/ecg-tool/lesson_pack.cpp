// The SCORM package of a lesson (see lesson_pack.h). The manifest follows
// IMS Content Packaging as ADL's Content Aggregation Model profiles it (SCORM
// 1.2: IMS CP 1.1.2 and adlcp_rootv1p2; SCORM 2004 4th Edition: IMS CP 1.1.4
// and adlcp_v1p3): <metadata> with schema "ADL SCORM" and its
// schemaversion, a default <organization> of one <item>, and one <resource>
// of type webcontent and SCORM type sco whose <file> elements name every
// file of the zip. The zip (PKWARE APPNOTE, deflated, through libzip) is made in
// memory and written whole or not at all; its entries carry one fixed time,
// so the same lesson and site make the same bytes.
#include "tools/ecg-tool/lesson_pack.h"

#include <zip.h>

#include <algorithm>
#include <ctime>
#include <filesystem>
#include <memory>
#include <ostream>
#include <set>
#include <sstream>
#include <system_error>

#include "platform/atomic_file.h"
#include "text/xml.h"
#include "tools/base/tool.h"
#include "tools/ecg-tool/common.h"
#include "tools/ecg-tool/replay.h"
#include "tools/ecg-tool/subcommand.h"
#include "tools/output/output.h"

namespace fs = std::filesystem;

namespace ecg::tool {

namespace {

constexpr const char* manifest_name = "imsmanifest.xml";
constexpr const char* lesson_file = "lesson.txt";

// A file's address in an href: '/'-separated, every byte but the unreserved
// ones of RFC 3986 and '/' percent-encoded.
std::string href(const std::string& path) {
  std::string out;
  for (const char ch : path) {
    const auto c = static_cast<unsigned char>(ch);
    if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || ch == '-' || ch == '.' ||
        ch == '_' || ch == '~' || ch == '/') {
      out += ch;
    } else {
      static constexpr char hex[] = "0123456789ABCDEF";
      out += '%';
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// A file of the site or the lesson larger than this is no part of either.
constexpr std::size_t max_packed_file_bytes = 256u << 20;

// An xs:ID from a folder's name: a letter first, the rest letters, digits,
// '-', '_' and '.'.
std::string identifier_from(const std::string& name) {
  std::string id = "ecgsim-";
  for (const char ch : name) {
    const auto c = static_cast<unsigned char>(ch);
    const bool kept = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || ch == '-' ||
                      ch == '_' || ch == '.';
    id += kept ? ch : '-';
  }
  return id;
}

// The site's files, '/'-separated and sorted: all but the compressed copies
// a server sends (a platform serves the plain files), hidden files, and what
// the package writes itself.
std::vector<std::string> site_files(const fs::path& site, std::error_code& ec) {
  std::vector<std::string> files;
  const auto options = fs::directory_options::skip_permission_denied;
  for (fs::recursive_directory_iterator it(site, options, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    if (!name.empty() && name[0] == '.') {
      if (it->is_directory()) it.disable_recursion_pending();
      continue;
    }
    std::error_code ec2;
    if (!it->is_regular_file(ec2)) continue;
    const std::string rel = it->path().lexically_relative(site).generic_string();
    if (output::ends_in(rel, ".gz") || output::ends_in(rel, ".br") || rel == manifest_name ||
        rel.rfind(std::string(pack_lesson_dir) + "/", 0) == 0)
      continue;
    files.push_back(rel);
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One entry of the zip: its name and where its bytes are kept until the
// archive is closed.
struct Entry {
  std::string name;
  std::string bytes;
};

// The archive of `entries` in memory; empty with `why` set when libzip
// refuses.
std::string zip_bytes(const std::vector<Entry>& entries, std::string& why) {
  zip_error_t error;
  zip_error_init(&error);
  struct ErrorEnd {
    zip_error_t* e;
    ~ErrorEnd() { zip_error_fini(e); }
  } error_end{&error};
  zip_source_t* store = zip_source_buffer_create(nullptr, 0, 0, &error);
  if (!store) {
    why = zip_error_strerror(&error);
    return {};
  }
  zip_t* archive = zip_open_from_source(store, ZIP_TRUNCATE, &error);
  if (!archive) {
    why = zip_error_strerror(&error);
    zip_source_free(store);
    return {};
  }
  // The archive owns the store now: one more reference keeps it to read
  // back after the archive is closed.
  zip_source_keep(store);
  // 2000-01-01 00:00 UTC: one time for every entry, so a package is the
  // same bytes however often it is made.
  constexpr time_t fixed_time = 946684800;
  for (const Entry& e : entries) {
    zip_source_t* s = zip_source_buffer(archive, e.bytes.data(), e.bytes.size(), 0);
    const zip_int64_t k = s ? zip_file_add(archive, e.name.c_str(), s, ZIP_FL_ENC_UTF_8) : -1;
    if (k < 0) {
      if (s) zip_source_free(s);
      why = e.name + ": " + zip_strerror(archive);
      zip_discard(archive);
      zip_source_free(store);
      return {};
    }
    zip_file_set_mtime(archive, static_cast<zip_uint64_t>(k), fixed_time, 0);
  }
  if (zip_close(archive) != 0) {
    why = zip_strerror(archive);
    zip_discard(archive);
    zip_source_free(store);
    return {};
  }
  std::string bytes;
  zip_stat_t st;
  zip_stat_init(&st);
  if (zip_source_stat(store, &st) == 0 && (st.valid & ZIP_STAT_SIZE) != 0 && zip_source_open(store) == 0) {
    bytes.resize(st.size);
    const zip_int64_t n = zip_source_read(store, bytes.data(), bytes.size());
    if (n < 0 || static_cast<zip_uint64_t>(n) != st.size) bytes.clear();
    zip_source_close(store);
  }
  if (bytes.empty()) why = "the archive could not be read back";
  zip_source_free(store);
  return bytes;
}

}  // namespace

std::string default_site() { return ECG_WEB_SITE_DIR; }

std::string scorm_manifest(const PackManifest& m, Scorm version) {
  using text::xml_text;
  const bool v12 = version == Scorm::v1_2;
  const std::string title = xml_text(m.title);
  std::ostringstream x;
  x << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
    << "<manifest identifier=\"" << xml_text(m.identifier) << "\" version=\"1.0\"\n"
    << (v12 ? "          xmlns=\"http://www.imsproject.org/xsd/imscp_rootv1p1p2\"\n"
              "          xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_rootv1p2\">\n"
            : "          xmlns=\"http://www.imsglobal.org/xsd/imscp_v1p1\"\n"
              "          xmlns:adlcp=\"http://www.adlnet.org/xsd/adlcp_v1p3\">\n")
    << "  <metadata>\n"
    << "    <schema>ADL SCORM</schema>\n"
    << "    <schemaversion>" << (v12 ? "1.2" : "2004 4th Edition") << "</schemaversion>\n"
    << "  </metadata>\n"
    << "  <organizations default=\"ecgsim_org\">\n"
    << "    <organization identifier=\"ecgsim_org\">\n"
    << "      <title>" << title << "</title>\n"
    << "      <item identifier=\"ecgsim_item\" identifierref=\"ecgsim_sco\" isvisible=\"true\""
    << (v12 ? "" : std::string(" parameters=\"") + xml_text(pack_query) + "\"") << ">\n"
    << "        <title>" << title << "</title>\n"
    << "      </item>\n"
    << "    </organization>\n"
    << "  </organizations>\n"
    << "  <resources>\n"
    << "    <resource identifier=\"ecgsim_sco\" type=\"webcontent\" "
    << (v12 ? "adlcp:scormtype" : "adlcp:scormType") << "=\"sco\" href=\""
    << xml_text(v12 ? std::string(pack_page) + pack_query : std::string(pack_page)) << "\">\n";
  for (const std::string& f : m.files) x << "      <file href=\"" << xml_text(href(f)) << "\"/>\n";
  x << "    </resource>\n"
    << "  </resources>\n"
    << "</manifest>\n";
  return x.str();
}

int run_lesson_pack(const PackOptions& o, std::ostream& out, std::ostream& err) {
  if (auto why = output::name_problem(o.output, ".zip")) return fail(err, exit_usage, "-o '" + o.output + "'", *why);
  const fs::path dir(o.dir);
  const fs::path lesson = dir / lesson_file;
  std::error_code ec;
  if (!fs::is_regular_file(lesson, ec))
    return fail(err, exit_data, o.dir,
                fs::is_directory(dir, ec) ? "holds no lesson.txt; give a lesson's folder (ecg-tool lesson copy makes one)"
                                          : "is not a folder; give a lesson's folder (ecg-tool lesson copy makes one)");
  const std::string lesson_name = lesson.string();
  int status = exit_ok;
  std::istringstream no_input;
  const std::optional<Script> script = load_script(lesson_name, lesson_name, no_input, err, status);
  if (!script) return status;
  if ((status = check_lesson(*script, lesson_name, err)) != exit_ok) return status;
  if ((status = check_needs(*script, lesson_name, o.dir, err)) != exit_ok) return status;

  const fs::path site(o.site.empty() ? default_site() : o.site);
  if (!fs::is_regular_file(site / "index.html", ec))
    return fail(err, exit_data, site.string(),
                "holds no built web edition (no index.html); build it with make web (build-web/site/), or give "
                "--site DIR");

  // The lesson's own files: its text, the record files it needs and the
  // pictures its snap lines make, where they are there.
  std::vector<std::string> own{lesson_file};
  for (const Need& n : script->needs) own.push_back(n.file);
  for (const Command& c : script->commands)
    if (c.op == Op::snap && fs::is_regular_file(dir / c.text, ec)) own.push_back(c.text);
  std::sort(own.begin() + 1, own.end());
  own.erase(std::unique(own.begin() + 1, own.end()), own.end());

  std::vector<std::string> inputs;
  for (const std::string& f : own) inputs.push_back((dir / f).string());
  if (auto why = output::check_output(o.output, inputs, "lesson pack")) return fail(err, exit_data, o.output, *why);

  const std::vector<std::string> from_site = site_files(site, ec);
  if (ec) return fail(err, exit_data, site.string(), "cannot be read: " + ec.message());

  std::vector<Entry> entries(1 + from_site.size() + own.size());
  PackManifest m;
  fs::path named = fs::absolute(dir).lexically_normal();
  if (named.filename().empty()) named = named.parent_path();  // DIR given with a trailing '/'
  m.identifier = identifier_from(named.filename().string());
  m.title = script->title;
  std::size_t k = 1;
  for (const std::string& f : from_site) {
    entries[k].name = f;
    std::string unread;
    auto bytes = read_whole((site / f).string(), max_packed_file_bytes, unread);
    if (!bytes) return fail(err, exit_data, (site / f).string(), unread);
    entries[k].bytes = std::move(*bytes);
    m.files.push_back(f);
    ++k;
  }
  for (const std::string& f : own) {
    entries[k].name = std::string(pack_lesson_dir) + "/" + f;
    std::string unread;
    auto bytes = read_whole((dir / f).string(), max_packed_file_bytes, unread);
    if (!bytes) return fail(err, exit_data, (dir / f).string(), unread);
    entries[k].bytes = std::move(*bytes);
    m.files.push_back(entries[k].name);
    ++k;
  }
  entries[0] = {manifest_name, scorm_manifest(m, o.scorm)};

  std::string why;
  const std::string bytes = zip_bytes(entries, why);
  if (bytes.empty()) return fail(err, exit_data, o.output, "cannot make the zip: " + why);
  platform::AtomicFile file(absolute_path(o.output));
  if (!file.file() || !file.write(bytes.data(), bytes.size()) || !file.commit())
    return fail(err, exit_data, o.output, "cannot write: " + file.why());
  out << o.output << ": SCORM " << (o.scorm == Scorm::v1_2 ? "1.2" : "2004") << " package of \""
      << text_safe(script->title) << "\", " << m.files.size() << " files, launching " << pack_page << pack_query << '\n';
  out.flush();
  return exit_ok;
}

void add_lesson_pack(CLI::App* lesson, const Streams& io) {
  auto o = std::make_shared<PackOptions>();
  Subcommand p(*lesson, io, "pack", "Make a lesson and the web edition one SCORM package for a learning platform");
  p.text("DIR", o->dir, "the lesson's folder: lesson.txt, the record files it needs, its pictures", "DIR",
         Subcommand::Need::required);
  p.output(o->output, "the package to write", "OUT.zip");
  p.checked("--scorm", "the SCORM version of the package: 1.2 (the default) or 2004 (4th Edition)", "VERSION",
            "1.2 or 2004", [o](const std::string& typed) {
              if (typed != "1.2" && typed != "2004") return false;
              o->scorm = typed == "1.2" ? Scorm::v1_2 : Scorm::v2004;
              return true;
            });
  p.text("--site", o->site, "the built web edition (default: build-web/site of the clone this program was built in)",
         "DIR");
  p.run("A zip that Moodle, Canvas, Blackboard and other learning platforms import as a SCORM 1.2 (or 2004 4th "
        "Edition) package: imsmanifest.xml (one organization, one item, one sco resource listing every file), the web edition's "
        "files (make web builds them in build-web/site/; its .gz and .br copies left out) and the lesson under "
        "lesson/ (lesson.txt, the record files its needs lines name, the pictures of its snap lines that are "
        "there). The platform opens index.html?lesson=lesson/lesson.txt; the page finds the platform's SCORM "
        "run-time and reports the lesson's status, score, answers and time to it, and keeps the student's place "
        "there to come back to. The lesson is checked first as lesson check does, without the replay; the "
        "package is written whole or not at all.",
        [o, io] { return run_lesson_pack(*o, io.out, io.err); });
}

}  // namespace ecg::tool
