#include "host/library/library_journal.h"

#include <cerrno>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>

#include "common/base/digest.h"
#include "common/base/json_input.h"
#include "host/library/library_index.h"

namespace orvina {

namespace {

constexpr std::size_t checkDigits = 16;

// A record is a few hundred bytes; tag texts are not limited, so allow a
// generous line while keeping a damaged file from costing much.
const JsonInputLimits lineLimits{1u << 20, 4};

std::string journalPath(const std::string& root) { return joinPath(root, journalFileName); }

std::string lineFor(const std::string& json) {
    std::string line = sha256Hex(json).substr(0, checkDigits);
    line += ' ';
    line += json;
    line += '\n';
    return line;
}

std::string headerLine(const std::string& baseDigest) {
    std::string json = "{\"base\":";
    appendJsonString(json, baseDigest);
    json += '}';
    return lineFor(json);
}

// The JSON of one line whose check matches, or nullopt.
std::optional<nlohmann::json> checkedLine(std::string_view line) {
    if (line.size() < checkDigits + 2 || line[checkDigits] != ' ') return std::nullopt;
    std::string_view json = line.substr(checkDigits + 1);
    if (sha256Hex(json).compare(0, checkDigits, line.substr(0, checkDigits)) != 0) return std::nullopt;
    auto parsed = parseJsonInput(json, lineLimits);
    if (!parsed.ok()) return std::nullopt;
    return std::move(parsed.value());
}

std::optional<JournalRecord> recordFrom(const nlohmann::json& value) {
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    JournalRecord record;
    if (auto remove = value.find("remove"); remove != value.end()) {
        if (!remove->is_string()) return std::nullopt;
        record.kind = JournalRecord::Kind::remove;
        record.id = remove->get<std::string>();
        return record;
    }
    auto add = value.find("add");
    if (add == value.end() || !add->is_object()) return std::nullopt;
    record.kind = JournalRecord::Kind::add;
    for (const auto& [key, field] : trackFields(record.track)) {
        auto found = add->find(std::string(key));
        if (found == add->end() || !found->is_string()) return std::nullopt;
        *field = found->get<std::string>();
    }
    return record;
}

}  // namespace

std::string encodeJournalRecord(const JournalRecord& record) {
    std::string json;
    if (record.kind == JournalRecord::Kind::remove) {
        json = "{\"remove\":";
        appendJsonString(json, record.id);
        json += '}';
        return lineFor(json);
    }
    json = "{\"add\":{";
    bool first = true;
    for (const auto& [key, field] : trackFields(record.track)) {
        if (!first) json += ',';
        first = false;
        appendJsonString(json, key);
        json += ':';
        appendJsonString(json, *field);
    }
    json += "}}";
    return lineFor(json);
}

namespace {

// The journal's records; with `indexDigest`, none unless the journal continues that index.
Result<std::vector<JournalRecord>> readRecords(const std::string& root, const std::string* indexDigest) {
    auto bytes = readFileIfExists(journalPath(root), libraryIndexByteLimit);
    if (!bytes.ok()) return wrapError("read library journal", bytes.error());
    std::vector<JournalRecord> records;
    if (!bytes.value()) return records;
    std::string_view text = *bytes.value();

    bool header = true;
    while (!text.empty()) {
        auto end = text.find('\n');
        if (end == std::string_view::npos) break;  // a line cut short by a crash
        auto value = checkedLine(text.substr(0, end));
        text.remove_prefix(end + 1);
        if (!value) break;
        if (header) {
            auto base = value->find("base");
            if (!value->is_object() || base == value->end() || !base->is_string() ||
                (indexDigest && base->get<std::string>() != *indexDigest))
                return std::vector<JournalRecord>{};  // stale: library.json holds these changes already
            header = false;
            continue;
        }
        auto record = recordFrom(*value);
        if (!record) break;
        records.push_back(std::move(*record));
    }
    return records;
}

}  // namespace

Result<std::vector<JournalRecord>> readJournal(const std::string& root, const std::string& indexDigest) {
    return readRecords(root, &indexDigest);
}

Result<std::vector<JournalRecord>> readJournalWhateverItsBase(const std::string& root) {
    return readRecords(root, nullptr);
}

void applyJournal(TrackStore& tracks, const std::vector<JournalRecord>& records) {
    for (const auto& record : records) {
        if (record.kind == JournalRecord::Kind::add) {
            if (!tracks.contains(record.track.ID)) (void)tracks.append(record.track);
            continue;
        }
        std::size_t position = tracks.find(record.id);
        if (position != TrackStore::npos) tracks.erase(position);
    }
}

Result<void> LibraryJournal::append(const std::string& root, const std::string& baseDigest,
                                    const std::vector<JournalRecord>& records) {
    if (!acceptsAppends_) return makeError("the library journal must be folded into library.json first");
    std::string bytes;
    bool starting = file_.get() < 0;
    if (starting) bytes = headerLine(baseDigest);
    for (const auto& record : records) bytes += encodeJournalRecord(record);

    auto fail = [&](Error error) -> Result<void> {
        // What reached the file is unknown now: appending after it could
        // leave records behind a damaged line, where a reader never looks.
        acceptsAppends_ = false;
        (void)file_.close();
        return wrapError("write library journal", error);
    };
    if (starting) {
        int fd = ::open(journalPath(root).c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_APPEND | O_CLOEXEC, 0600);
        if (fd < 0) return fail(systemError("open", journalPath(root), errno));
        file_ = FileDescriptor(fd);
    }
    auto written = writeAll(file_.get(), bytes.data(), bytes.size());
    if (!written.ok()) return fail(written.error());
    if (::fdatasync(file_.get()) != 0) return fail(systemError("fdatasync", journalPath(root), errno));
    // A new file's name must survive a power cut as well as its bytes.
    if (starting) {
        auto synced = syncFolder(root);
        if (!synced.ok()) return fail(synced.error());
    }
    return success();
}

void LibraryJournal::discard(const std::string& root) {
    (void)file_.close();
    // Should the delete fail, an emptied journal says nothing either. One left
    // whole would be ignored as stale in most cases, but not when the index
    // was written back to the very bytes of its base (a track added, then
    // removed): its adds would come back.
    if (::unlink(journalPath(root).c_str()) != 0 && errno != ENOENT) {
        int fd = ::open(journalPath(root).c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC | O_NOFOLLOW);
        if (fd >= 0) {
            (void)::fdatasync(fd);
            ::close(fd);
        }
    }
    acceptsAppends_ = true;
}

}  // namespace orvina
